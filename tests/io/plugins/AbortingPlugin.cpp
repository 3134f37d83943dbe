// A VST2 plug-in file that aborts the process as soon as a host asks it for
// its plug-in: what a broken plug-in does to a scan.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void* VSTPluginMain(void*)
{
    std::abort();
}
