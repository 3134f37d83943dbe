// Every built-in module of the host family (made by its name, as a patch's
// slot heading makes it) restored from mutated state text: the first byte
// picks the module, the rest is the text, parsed as a saved slot is. The
// module is made with that state, restored from it once more and saved.
#include "FuzzSupport.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "engine/OndrelEngine.h"
#include "engine/VSTHostProcessor.h"
#include "framework/HostProcessorFamily.h"
#include "framework/ModuleFactory.h"
#include "tests/framework/ModuleTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
class QuietLogger : public juce::Logger
{
public:
    void logMessage(const juce::String&) override {}
};

// The module API of the harness: its own parameter tables, no log kept.
class QuietAPI : public moduletest::TestModuleAPI
{
public:
    QuietAPI() : moduletest::TestModuleAPI(7) {}
    void LogText(const char*, bool) override {}
};

struct Rig
{
    QuietLogger logger;
    OndrelEngine engine{logger};
    std::vector<juce::String> names; // the family rows the factory makes by name
};

Rig& TheRig()
{
    static Rig rig;
    if (rig.names.empty())
        for (const HostFamilyRow& row : GetHostFamily())
            if (row.byName && row.maker != nullptr)
                rig.names.push_back(row.name);
    return rig;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Initialise();
    TheRig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return -1;
    Rig& rig = TheRig();
    const juce::String& name = rig.names[data[0] % rig.names.size()];
    const std::unique_ptr<StateTextNode> root =
        StateTextParser::Parse(reinterpret_cast<const char*>(data + 1), static_cast<int32_t>(size - 1));
    LoadData loadData;
    loadData.state = root.get();
    loadData.begin = data + 1;
    loadData.end = data + size;
    // An API per input: it keeps every texture a module asks for.
    QuietAPI api;
    std::unique_ptr<VSTHostProcessor> processor =
        CreateModuleProcessorByName(api, name, loadData, rig.engine, PluginHostID(7));
    if (processor == nullptr)
        return 0;
    if (root != nullptr)
        processor->LoadState(loadData);
    ByteBuffer saved;
    processor->SaveState(saved, nullptr);
    processor->TakeDirtyFlag();
    processor.reset();
    return 0;
}
