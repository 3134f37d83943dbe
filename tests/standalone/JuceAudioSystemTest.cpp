/*
 * Checks JuceAudioSystem against a real juce::AudioDeviceManager that drives a silent device, so
 * the results do not depend on sound hardware. Each test opens its own manager and puts a system
 * on top of it; both work on the same device state, so a change made through one shows in the
 * other. Setters return an error text that is empty on success, and the getters then read back
 * what the device really took. The manager is declared before the system, so it outlives it.
 */
#include "engine/JuceAudioSystem.h"
#include "engine/SilentAudioDeviceType.h"
#include "standalone/TempHome.h"

#include <gtest/gtest.h>

namespace
{
// Builds an expected channel set from zero-based numbers: {2, 3} sets bits 2 and 3, the value 12.
juce::BigInteger Bits(std::initializer_list<int> channels)
{
    juce::BigInteger bits;
    for (int c : channels)
        bits.setBit(c);
    return bits;
}

// A device manager whose only type is the silent test device.
struct SilentManager
{
    explicit SilentManager(juce::Array<double> rates = {44100.0, 48000.0})
    {
        // The type has to be registered before it can be selected by name on the next line.
        manager.addAudioDeviceType(std::make_unique<SilentAudioDeviceType>(rates, 8, 8));
        manager.setCurrentAudioDeviceType(SilentAudioDeviceType::kTypeName, false);
        // Asking for one input and two outputs is why tests start with input 0 and outputs 0 and 1
        // active.
        const juce::String error = manager.initialise(1, 2, nullptr, true);
        // EXPECT, since the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(error.isEmpty()) << error;
    }
    ~SilentManager() { manager.closeAudioDevice(); }
    juce::AudioDeviceManager manager;
};
} // namespace

TEST(JuceAudioSystem, ReportsTheOpenDevice)
{
    SilentManager silent;
    JuceAudioSystem system(silent.manager);
    EXPECT_EQ(system.GetDeviceTypeName(), SilentAudioDeviceType::kTypeName);
    // The old entry shows that the list is replaced, not appended to.
    juce::StringArray names{"stale"};
    system.GetDeviceNames(true, names);
    EXPECT_EQ(names, juce::StringArray(SilentAudioDeviceType::kDeviceName));
    EXPECT_EQ(system.GetCurrentDeviceName(true), SilentAudioDeviceType::kDeviceName);
    EXPECT_EQ(system.GetCurrentDeviceName(false), SilentAudioDeviceType::kDeviceName);
    EXPECT_EQ(system.GetInputChannelNames().size(), 8);
    EXPECT_EQ(system.GetOutputChannelNames().size(), 8);
    EXPECT_EQ(system.GetActiveInputChannels(), Bits({0}));
    EXPECT_EQ(system.GetActiveOutputChannels(), Bits({0, 1}));
    EXPECT_EQ(system.GetSampleRate(), 44100);
    EXPECT_EQ(system.GetBufferSize(), 256);
    EXPECT_EQ(system.ReservedQuery(), 0);
    EXPECT_FALSE(system.HasControlPanel());
}

TEST(JuceAudioSystem, ChannelSettersSelectExactlyTheNamedChannels)
{
    SilentManager silent;
    JuceAudioSystem system(silent.manager);

    // The argument is the pair's first channel, not a pair index: 2 selects channels 2 and 3.
    EXPECT_EQ(system.SetOutputChannelPair(2), "");
    EXPECT_EQ(system.GetActiveOutputChannels(), Bits({2, 3}));
    EXPECT_EQ(system.SetOutputChannelPair(6), "");
    EXPECT_EQ(system.GetActiveOutputChannels(), Bits({6, 7}));

    EXPECT_EQ(system.SetInputChannel(5), "");
    EXPECT_EQ(system.GetActiveInputChannels(), Bits({5}));
    EXPECT_EQ(system.GetActiveOutputChannels(), Bits({6, 7})); // the other side is kept
}

TEST(JuceAudioSystem, ApplySetupUsesMasksAndTheStandardRate)
{
    SilentManager silent;
    JuceAudioSystem system(silent.manager);
    // Leaves the starting rate, so that 44100 after the first case proves that ApplySetup set it.
    ASSERT_EQ(system.SetSampleRateAndBufferSize(48000, 64), "");
    ASSERT_EQ(system.GetSampleRate(), 48000);

    struct Case
    {
        int inputMask, outputMask, bufferSize;
        juce::BigInteger inputs, outputs;
    };
    // Bit n of a mask stands for channel n: 63 selects inputs 0 to 5, and 12 (8 + 4) selects
    // outputs 2 and 3.
    const Case cases[] = {
        {1, 3, 128, Bits({0}), Bits({0, 1})},
        {3, 3, 64, Bits({0, 1}), Bits({0, 1})},
        {63, 12, 256, Bits({0, 1, 2, 3, 4, 5}), Bits({2, 3})},
        {255, 3, 128, Bits({0, 1, 2, 3, 4, 5, 6, 7}), Bits({0, 1})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.inputMask);
        EXPECT_EQ(system.ApplySetup(SilentAudioDeviceType::kDeviceName, c.inputMask, SilentAudioDeviceType::kDeviceName,
                                    c.outputMask, c.bufferSize),
                  "");
        EXPECT_EQ(system.GetActiveInputChannels(), c.inputs);
        EXPECT_EQ(system.GetActiveOutputChannels(), c.outputs);
        EXPECT_EQ(system.GetSampleRate(), 44100);
        EXPECT_EQ(system.GetBufferSize(), c.bufferSize);
    }
}

TEST(JuceAudioSystem, RateAndBufferSetters)
{
    SilentManager silent;
    JuceAudioSystem system(silent.manager);
    ASSERT_EQ(system.SetBufferSize(128), "");
    EXPECT_EQ(system.GetBufferSize(), 128);

    // A size of 0 changes the rate only.
    ASSERT_EQ(system.SetSampleRateAndBufferSize(48000, 0), "");
    EXPECT_EQ(system.GetSampleRate(), 48000);
    EXPECT_EQ(system.GetBufferSize(), 128);

    ASSERT_EQ(system.SetSampleRateAndBufferSize(44100, 64), "");
    EXPECT_EQ(system.GetSampleRate(), 44100);
    EXPECT_EQ(system.GetBufferSize(), 64);
}

TEST(JuceAudioSystem, SetDeviceNamesOnACombinedDeviceFillsTheEmptySideAndResets)
{
    SilentManager silent;
    JuceAudioSystem system(silent.manager);
    // Moves rate, buffer size and outputs off their defaults; otherwise the reset checked below
    // could not be seen.
    ASSERT_EQ(system.SetSampleRateAndBufferSize(48000, 64), "");
    ASSERT_EQ(system.SetOutputChannelPair(4), "");

    EXPECT_EQ(system.SetDeviceNames(SilentAudioDeviceType::kDeviceName, ""), "");
    const auto setup = silent.manager.getAudioDeviceSetup();
    EXPECT_EQ(setup.inputDeviceName, SilentAudioDeviceType::kDeviceName);
    EXPECT_EQ(setup.outputDeviceName, SilentAudioDeviceType::kDeviceName);
    EXPECT_EQ(system.GetSampleRate(), 44100);
    EXPECT_EQ(system.GetBufferSize(), 256);
    EXPECT_EQ(system.GetActiveOutputChannels(), Bits({0, 1})); // the default channels again
}

TEST(JuceAudioSystem, SampleRateIsRoundedToWholeHertz)
{
    // With this as the single rate, cutting off the fraction would give 44099, while rounding
    // gives 44100.
    SilentManager silent(juce::Array<double>{44099.6});
    JuceAudioSystem system(silent.manager);
    // Makes sure the device itself keeps the fraction, so the rounding happens in GetSampleRate.
    ASSERT_DOUBLE_EQ(silent.manager.getCurrentAudioDevice()->getCurrentSampleRate(), 44099.6);
    EXPECT_EQ(system.GetSampleRate(), 44100);
}

TEST(JuceAudioSystem, WithoutADeviceEverythingIsEmpty)
{
    SilentManager silent;
    JuceAudioSystem system(silent.manager);
    // Closed after the system was built, so the getters must ask the manager anew instead of
    // keeping earlier values.
    silent.manager.closeAudioDevice();
    EXPECT_EQ(system.GetCurrentDeviceName(true), "");
    EXPECT_EQ(system.GetCurrentDeviceName(false), "");
    EXPECT_TRUE(system.GetActiveInputChannels().isZero());
    EXPECT_TRUE(system.GetActiveOutputChannels().isZero());
    EXPECT_TRUE(system.GetInputChannelNames().isEmpty());
    EXPECT_EQ(system.GetSampleRate(), 0);
    EXPECT_EQ(system.GetBufferSize(), 0);
    EXPECT_FALSE(system.HasControlPanel());
    EXPECT_EQ(system.ShowControlPanel(), "Control panel not avaiable for your audio driver");

    // Restarting brings the last device back.
    system.RestartDevice();
    EXPECT_EQ(system.GetCurrentDeviceName(true), SilentAudioDeviceType::kDeviceName);
}

TEST(JuceAudioSystem, ADeviceWithoutItsOwnPanelReportsTheError)
{
    SilentManager silent;
    JuceAudioSystem system(silent.manager);
    // A device is open here, so the text differs from the one given when there is none.
    EXPECT_EQ(system.ShowControlPanel(), "Error opening the audio driver's control window");
}

TEST(JuceAudioSystem, UnknownDeviceNameComesBackAsTheManagersError)
{
    SilentManager silent;
    JuceAudioSystem system(silent.manager);
    // Checks just that some error comes back, leaving its wording to the manager.
    const juce::String error = system.ApplySetup("No Such Device", 1, "No Such Device", 3, 128);
    EXPECT_TRUE(error.isNotEmpty());
}
