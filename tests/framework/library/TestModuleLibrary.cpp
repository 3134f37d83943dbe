// A module library as a third party would build one: a module class on the
// OndrelModule base and the two C entry points. The base class and the event
// hook are resolved from the program that opens the library.
#include "framework/ModuleKinds.h"
#include "framework/OndrelModule.h"

extern "C" void TonvikTestModuleEvent(const char* event);

namespace
{
class LibraryModule : public OndrelModule
{
public:
    explicit LibraryModule(ModuleAPI& moduleApi) : OndrelModule(moduleApi, kModuleKindAudio) {}
    ~LibraryModule() override { TonvikTestModuleEvent("module deleted"); }

    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override
    {
        if (SignalBlock::MonoArea* mono = block.AsMono())
            for (float& sample : mono->samples)
                sample *= 0.5f;
        return frame;
    }
    int Notify() override { return 7; }
};

__attribute__((destructor)) void LibraryUnloaded()
{
    TonvikTestModuleEvent("library unloaded");
}
} // namespace

extern "C" __attribute__((visibility("default"))) VelmarModule* CreateVelmarModule(ModuleAPI* api, const LoadData*)
{
    if (api == nullptr)
        return nullptr;
    TonvikTestModuleEvent("module created");
    return new LibraryModule(*api);
}

extern "C" __attribute__((visibility("default"))) void DestroyVelmarModule(VelmarModule* module)
{
    TonvikTestModuleEvent("destroy entry");
    delete static_cast<OndrelModule*>(module);
}
