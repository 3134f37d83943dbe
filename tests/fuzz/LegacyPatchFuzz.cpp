// The legacy ".opatch" import, reached as a host project reaches it: the
// plug-in's state names the file, the queued load command imports it on its
// thread. Afterwards the command queue must be free again.
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Initialise();
    fuzz::Plugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return -1;
    Tvk2AudioProcessor& plugin = fuzz::Plugin();
    const juce::File file = fuzz::Home().getChildFile("fuzz.opatch");
    if (!file.replaceWithData(data, size))
        return -1;
    const std::string state =
        std::string(Tvk2AudioProcessor::kStatePrefix) + file.getFullPathName().toStdString() + std::string(1, '\0');
    plugin.setStateInformation(state.data(), static_cast<int>(state.size()));
    fuzz::RunWaitingCommands(plugin.GetController());
    if (!plugin.GetController().IsIdle())
    {
        std::fprintf(stderr, "the command queue stays busy after the import\n");
        std::abort();
    }
    return 0;
}
