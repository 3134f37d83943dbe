// The plug-in's setStateInformation with what a host hands back: the first
// byte chooses the form of the rest, which is given as it is (even) or first
// packed into one zstd frame (odd), so the fuzzer reaches the patch reader
// through the archive image of a DAW state. The queued load runs to its end.
#include "FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Initialise();
    fuzz::Plugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return -1;
    Tvk2AudioProcessor& plugin = fuzz::Plugin();
    const std::string state = fuzz::PlainOrPacked(data, size);
    plugin.setStateInformation(state.data(), static_cast<int>(state.size()));
    fuzz::RunWaitingCommands(plugin.GetController());
    return 0;
}
