// The library of a VST3 bundle whose factory throws a std::exception when a
// host asks for it: what a broken plug-in's listing throws to a scan.
#include <stdexcept>

extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*)
{
    return true;
}

extern "C" __attribute__((visibility("default"))) bool ModuleExit()
{
    return true;
}

extern "C" __attribute__((visibility("default"))) void* GetPluginFactory()
{
    throw std::runtime_error("the throwing VST3 plug-in has no factory to give");
}
