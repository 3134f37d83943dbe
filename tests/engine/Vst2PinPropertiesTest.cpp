// The built VST2 plug-in answers a host's pin queries (effGetInputProperties,
// effGetOutputProperties) inside the host's VstPinProperties. Hosts hand the
// plug-in a struct of their own, usually on their stack, laid out as VST2
// hosts have it: label, flags, arrangement type, short label and 48 reserved
// bytes (128 in all). JUCE's wrapper writes a terminated short label of up to
// kVstMaxShortLabelLen + 1 bytes, one more than the short label holds ("Output
// L" and its terminator); the reserve takes it. The plug-in is called here
// directly through its entry point, the struct once on this test's stack
// (AddressSanitizer reports a write past it) and once inside a guarded buffer
// (any build sees a write past it).
#include "PluginHostSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#if defined(TONVIK_VST2_BINARY)

// The headers the build prepares from Debian's fst-dev, as the plug-in and
// JUCE's host see them.
namespace pinvst2
{
#include <pluginterfaces/vst2.x/aeffectx.h>
}

namespace
{
using pinvst2::AEffect;
using pinvst2::VstIntPtr;
using pinvst2::VstPinProperties;

VstIntPtr HostCallback(AEffect*, int opcode, int, VstIntPtr, void*, float)
{
    return opcode == pinvst2::audioMasterVersion ? 2400 : 0;
}

// The plug-in library opened and one instance of it made through its entry
// point, closed again at the end.
class DirectVst2
{
public:
    explicit DirectVst2(const char* path)
    {
        library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        using Entry = AEffect* (*)(pinvst2::audioMasterCallback);
        if (auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain")))
            effect = entry(HostCallback);
        if (effect != nullptr)
            Dispatch(pinvst2::effOpen, 0, nullptr);
    }
    ~DirectVst2()
    {
        if (effect != nullptr)
            Dispatch(pinvst2::effClose, 0, nullptr);
        if (library != nullptr)
            dlclose(library);
    }

    VstIntPtr Dispatch(int opcode, int index, void* pointer)
    {
        return effect->dispatcher(effect, opcode, index, 0, pointer, 0.0f);
    }

    void* library = nullptr;
    AEffect* effect = nullptr;
};

// The short label as a host reads it: at most its eight bytes.
std::string ShortLabel(const VstPinProperties& pin)
{
    return std::string(pin.shortLabel, strnlen(pin.shortLabel, sizeof pin.shortLabel));
}

struct Pin
{
    bool input;
    int index;
    const char* label;
};
} // namespace

TEST(Vst2PinProperties, PreparedStructHasTheUsualLayout)
{
    EXPECT_EQ(offsetof(VstPinProperties, shortLabel), 72u);
    EXPECT_EQ(sizeof(VstPinProperties), 128u);
}

TEST(Vst2PinProperties, PluginWritesItsPinsInsideTheHostsStruct)
{
    plugintest::PrivateHome home;
    DirectVst2 plugin(TONVIK_VST2_BINARY);
    ASSERT_NE(plugin.library, nullptr) << dlerror();
    ASSERT_NE(plugin.effect, nullptr);
    // Until a host sets the speaker arrangement the counts are the most the
    // plug-in takes; the pins are those of its current layout, a mono
    // input and a stereo output.
    ASSERT_GE(plugin.effect->numInputs, 1);
    ASSERT_GE(plugin.effect->numOutputs, 2);

    const Pin pins[] = {{true, 0, "Input"}, {false, 0, "Output L"}, {false, 1, "Output R"}};
    for (const Pin& pin : pins)
    {
        SCOPED_TRACE(pin.label);
        const int opcode = pin.input ? pinvst2::effGetInputProperties : pinvst2::effGetOutputProperties;

        VstPinProperties onStack;
        std::memset(&onStack, 0, sizeof onStack);
        ASSERT_EQ(plugin.Dispatch(opcode, pin.index, &onStack), 1);
        EXPECT_STREQ(onStack.label, pin.label);
        EXPECT_EQ(ShortLabel(onStack), pin.label);

        constexpr unsigned char kGuard = 0xA5;
        std::array<unsigned char, sizeof(VstPinProperties) + 16> guarded;
        guarded.fill(kGuard);
        std::memset(guarded.data(), 0, sizeof(VstPinProperties));
        ASSERT_EQ(plugin.Dispatch(opcode, pin.index, guarded.data()), 1);
        for (size_t i = sizeof(VstPinProperties); i < guarded.size(); ++i)
            EXPECT_EQ(guarded[i], kGuard) << "byte " << i << " past the struct written";
    }
    // Past the last pin the plug-in answers no.
    VstPinProperties none;
    std::memset(&none, 0, sizeof none);
    EXPECT_EQ(plugin.Dispatch(pinvst2::effGetOutputProperties, 2, &none), 0);
}

#endif
