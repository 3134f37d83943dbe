// A VST2 plug-in file whose plug-in throws a std::exception at the host's
// first direct call (effIdentify, which JUCE does not guard): what a broken
// plug-in's listing throws to a scan.
#include <pluginterfaces/fst/aeffect.h>

#include <stdexcept>

namespace
{
VstIntPtr Dispatch(AEffect*, int, int, VstIntPtr, void*, float)
{
    throw std::runtime_error("the throwing plug-in refuses to be listed");
}

AEffect effect{};
} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback)
{
    effect.magic = kEffectMagic;
    effect.dispatcher = Dispatch;
    return &effect;
}
