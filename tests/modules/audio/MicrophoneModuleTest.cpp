// The second audio input: a device type of the test's own hands the module a
// known sine; the audio pass, the meter, the switch, the channel choice and
// the device reels are judged by what reaches the rack block.
#include "SineInputDeviceType.h"

#include "modules/audio/AudioInputDevices.h"
#include "modules/audio/MicrophoneModule.h"
#include "tests/effects/EffectModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Tests look devices up by these names, and the same name goes to Deliver to reach the opened
// device.
constexpr const char* kMic = "Sine Mic";              // sine on its first channel
constexpr const char* kSecondMic = "Second Sine Mic"; // sine on its second channel
constexpr float kAmplitude = 0.5f;
} // namespace

// Outside the anonymous namespace: the tests derive from it.
class Microphone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both devices have two inputs and differ in which one carries the sine, so a read of the
        // wrong channel shows up as silence.
        AddType("Sine Test", kMic, 2, 0, kAmplitude);
        AddType("Sine Test Two", kSecondMic, 2, 1, kAmplitude);
    }
    void TearDown() override
    {
        // This covers the types a test adds itself, as they go through AddType too. The modules
        // are locals of the test bodies, so they are gone before the types of their devices are
        // taken away.
        for (int id : types)
            AudioInputDevices::RemoveDeviceType(id);
    }
    // The lambda copies the two pointers, not their text, so type and device must stay valid for
    // as long as the type is registered.
    void AddType(const char* type, const char* device, int channels, int sineChannel, float amplitude)
    {
        types.push_back(AudioInputDevices::AddDeviceType(
            [=] { return std::make_unique<SineInputDeviceType>(type, device, channels, sineChannel, amplitude); }));
    }
    // One rack block of 128 frames through the module; its samples.
    std::vector<float> Block(MicrophoneModule& m)
    {
        SignalBlock block(128);
        block.Reserve();
        m.ProcessAudioFrame(block, &frame);
        const SignalBlock::MonoArea* mono = block.Mono();
        // A block that does not come back as mono gives an empty vector, which can never equal the
        // 128 zeros that the silence checks compare with.
        return mono != nullptr ? std::vector<float>(mono->samples, mono->samples + 128) : std::vector<float>();
    }

    std::vector<int> types;
    effecttest::Apis apis;
    OndrelFrame frame;
};

TEST_F(Microphone, StartsWithoutADeviceOnChannelOneAtUnityGain)
{
    MicrophoneModule m(apis.proxy);
    EXPECT_EQ(m.GetDevice(), nullptr);
    EXPECT_EQ(m.GetChannelIndex(), 0);
    EXPECT_EQ(m.GetChannelCount(), 0);
    EXPECT_DOUBLE_EQ(m.modulations[MicrophoneModule::kGain].Value(), 0.5);
    EXPECT_EQ(m.kind, 1);
    // Without a device the pass still has to deliver a mono block of zeros; leaving the block
    // without an area would fail here.
    EXPECT_EQ(Block(m), std::vector<float>(128, 0.0f));
}

TEST_F(Microphone, GainIsTheKnobSquaredTimesFour)
{
    struct Case
    {
        double knob;
        float factor;
    };
    // The factor is 4 x knob squared: 0.25 gives 4 x 0.0625 = 0.25. The knob is limited to 1
    // first, so 1.5 gives 4 and not 4 x 2.25 = 9.
    const Case cases[] = {{0.5, 1.0f}, {1.0, 4.0f}, {0.25, 0.25f}, {0.0, 0.0f}, {1.5, 4.0f}};
    for (const Case& c : cases)
    {
        // A new module for each case opens the device again, so the expected sine counts from
        // sample 0 and no samples of the previous case are waiting.
        MicrophoneModule m(apis.proxy);
        m.SetAudioInputDevice(kMic);
        ASSERT_NE(m.GetDevice(), nullptr);
        m.modulations[MicrophoneModule::kGain].SetValue(c.knob);
        ASSERT_TRUE(SineInputDeviceType::Deliver(kMic, 128));
        const std::vector<float> out = Block(m);
        ASSERT_EQ(out.size(), 128u);
        for (int i = 0; i < 128; ++i)
            ASSERT_NEAR(out[size_t(i)], c.factor * SineInputDeviceType::Sine(kAmplitude, i), 1e-6f)
                << "knob " << c.knob << " sample " << i;
    }
}

TEST_F(Microphone, MeterReadsZeroAtMinusSixtyDecibelsAndOneAtZero)
{
    struct Case
    {
        const char* device;
        float rmsDb;
        float meter;
    };
    // The meter is 1 + dB / 60, limited at the bottom: -20 dB gives 2/3, and -80 dB would give
    // -1/3 but reads 0. At 0 dB rms the sine peaks at 1.414, so the reading of 1 also needs
    // samples above full scale to arrive unclipped.
    const Case cases[] = {{"Mic 0 dB", 0.0f, 1.0f},
                          {"Mic -20 dB", -20.0f, 2.0f / 3.0f},
                          {"Mic -60 dB", -60.0f, 0.0f},
                          {"Mic -80 dB", -80.0f, 0.0f}};
    for (const Case& c : cases)
    {
        // A whole number of periods: the sine's rms is its amplitude / sqrt 2.
        AddType(c.device, c.device, 1, 0, std::sqrt(2.0f) * std::pow(10.0f, c.rmsDb / 20.0f));
        MicrophoneModule m(apis.proxy);
        m.SetAudioInputDevice(c.device);
        ASSERT_TRUE(SineInputDeviceType::Deliver(c.device, 128)) << c.device;
        Block(m);
        EXPECT_NEAR(m.GetMeterLevel(), c.meter, 1e-3f) << c.device;
        Block(m); // nothing waiting
        // The meter belongs to the last block alone: one pass without input takes it straight to
        // 0, with no hold or decay.
        EXPECT_EQ(m.GetMeterLevel(), 0.0f) << c.device;
    }
}

TEST_F(Microphone, TheSecondChannelReachesTheRackAndTheFirstIsThenSilent)
{
    MicrophoneModule m(apis.proxy);
    m.SetAudioInputDevice(kSecondMic);
    ASSERT_NE(m.GetDevice(), nullptr);
    EXPECT_EQ(m.GetChannelCount(), 2);
    // The channel is chosen before Deliver because the samples are taken from the channel that is
    // set when the device callback runs.
    m.channelSelector.DoAction(1);
    EXPECT_EQ(m.channelSelector.SelectedIndex(), 1);
    ASSERT_TRUE(SineInputDeviceType::Deliver(kSecondMic, 128));
    const std::vector<float> second = Block(m);
    for (int i = 0; i < 128; ++i)
        ASSERT_NEAR(second[size_t(i)], SineInputDeviceType::Sine(kAmplitude, i), 1e-6f) << i;

    m.channelSelector.DoAction(0); // the next callback reads the first channel
    ASSERT_TRUE(SineInputDeviceType::Deliver(kSecondMic, 128));
    EXPECT_EQ(Block(m), std::vector<float>(128, 0.0f));
}

TEST_F(Microphone, TwoQueuedBuffersAreDrainedInOneBlock)
{
    MicrophoneModule m(apis.proxy);
    m.SetAudioInputDevice(kMic);
    ASSERT_TRUE(SineInputDeviceType::Deliver(kMic, 128));
    ASSERT_TRUE(SineInputDeviceType::Deliver(kMic, 128));
    // 256 samples wait but a block holds 128. The older half is dropped and samples 128 to 255 are
    // expected, so that a backlog does not turn into lasting delay.
    const std::vector<float> out = Block(m);
    for (int i = 0; i < 128; ++i)
        ASSERT_NEAR(out[size_t(i)], SineInputDeviceType::Sine(kAmplitude, 128 + i), 1e-6f) << i;
    EXPECT_EQ(Block(m), std::vector<float>(128, 0.0f)); // nothing was left behind
}

TEST_F(Microphone, ABurstKeepsItsNewestSamplesEachScaledOnce)
{
    struct Case
    {
        int delivered;
    };
    // Neither 192 nor 300 is a multiple of the block size, so the drain has to cope with a
    // remainder: of 192 samples, 64 to 191 are expected. Of 2000 the FIFO keeps the first 1024,
    // which makes it 896 to 1023.
    const Case cases[] = {{192}, {300}, {1023}, {2000}};
    for (const Case& c : cases)
    {
        MicrophoneModule m(apis.proxy);
        m.SetAudioInputDevice(kMic);
        // At x4 a sample scaled twice would come out at x16; at the default unity gain the mistake
        // would not show.
        m.modulations[MicrophoneModule::kGain].SetValue(1.0);
        ASSERT_TRUE(SineInputDeviceType::Deliver(kMic, c.delivered));
        // What fitted into the FIFO of 1024; its newest 128 samples.
        const int kept = std::min(c.delivered, MicrophoneModule::kFifoCapacity);
        const std::vector<float> out = Block(m);
        for (int i = 0; i < 128; ++i)
            ASSERT_NEAR(out[size_t(i)], 4.0f * SineInputDeviceType::Sine(kAmplitude, kept - 128 + i), 1e-6f)
                << c.delivered << " delivered, sample " << i;
        EXPECT_EQ(Block(m), std::vector<float>(128, 0.0f)) << c.delivered;
    }
}

TEST_F(Microphone, SwitchBelowHalfBypassesAndOutputsSilence)
{
    MicrophoneModule m(apis.proxy);
    m.SetAudioInputDevice(kMic);
    struct Case
    {
        double value;
        bool bypassed;
    };
    // The threshold itself counts as on: 0.49 bypasses and 0.5 does not.
    const Case cases[] = {{0.0, true}, {0.49, true}, {0.5, false}, {1.0, false}};
    for (const Case& c : cases)
    {
        m.modulations[MicrophoneModule::kSwitch].SetValue(c.value);
        EXPECT_EQ(m.IsBypassed(), c.bypassed) << c.value;
        ASSERT_TRUE(SineInputDeviceType::Deliver(kMic, 128));
        const std::vector<float> out = Block(m);
        float peak = 0.0f;
        for (float s : out)
            peak = std::max(peak, std::fabs(s));
        if (c.bypassed)
            EXPECT_EQ(peak, 0.0f) << c.value;
        else
            EXPECT_NEAR(peak, kAmplitude, 1e-3f) << c.value;
        // All cases share one module, so the switch goes back on before the extra pass, which
        // empties the FIFO for the next case.
        m.modulations[MicrophoneModule::kSwitch].SetValue(1.0);
        Block(m); // what a bypassed block left behind
    }
}

TEST_F(Microphone, TheAudioPassAllocatesNothing)
{
    MicrophoneModule m(apis.proxy);
    m.SetAudioInputDevice(kMic);
    SignalBlock block(128);
    block.Reserve();
    ASSERT_TRUE(SineInputDeviceType::Deliver(kMic, 700));
    // Counting starts after the device is opened and the block reserved, as those may allocate.
    // The 700 waiting samples take the first pass through a long drain, and the other seven find
    // the FIFO empty.
    tonvik::test::ScopedAllocationCount count;
    for (int i = 0; i < 8; ++i)
        m.ProcessAudioFrame(block, &frame);
    EXPECT_EQ(count.Allocations(), 0);
}

TEST_F(Microphone, ADeviceOfALaterTypeIsOpenedWithEveryInputChannel)
{
    MicrophoneModule m(apis.proxy);
    m.SetAudioInputDevice(kSecondMic);
    ASSERT_NE(m.GetDevice(), nullptr);
    // The device belongs to the type registered second, so the search by name must go on past the
    // types before it.
    EXPECT_EQ(m.GetDevice()->getTypeName(), "Sine Test Two");
    // 3 is binary 11: both inputs are open although the module still stands on channel 0. That
    // lets the channel reel switch without opening the device again.
    EXPECT_EQ(SineInputDeviceType::OpenedChannels(kSecondMic).toInteger(), 3);
}
