// The "Gain" module: knob values and their texts, muting, smoothing of the
// notes and the audio, the switch, the meter, the saved state and the audio
// thread's allocations.
#include "tests/modules/midi/MidiModuleTestSupport.h"

#include "core/CanvasColor.h"
#include "core/SignalBlock.h"
#include "modules/audio/GainModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using miditest::InputStream;
using miditest::ParsedState;
using miditest::SavedText;

namespace
{
// Exercises the module the way a player does, one frame at a time: the note pass moves the
// smoothed gain one step towards its target and scales the voices, then the audio pass applies
// that same gain to the block and updates the meter. Block runs both passes in this order on a
// constant level and returns the resulting left sample. SetUp builds a new module for each test,
// and tests that need the smoothing to start again from unity replace it with another one.
class GainTest : public miditest::ModuleTest<GainModule>
{
protected:
    void SetUp() override
    {
        gain = Make();
        apis.parent.Publish(); // as the player does after a load
    }
    // One block of both passes with every sample at level; the block's left
    // channel value afterwards.
    float Block(float level, SignalBlock::Kind kind = SignalBlock::kStereo)
    {
        // The smoothing advances here and not in the audio pass, so this call must come first and
        // exactly once per block. A second call would move the gain two steps.
        gain->ProcessNoteFrame(&in.frame);
        auto* area = block.MakeCleared(kind);
        // The kind passed to MakeCleared decides the layout of the area, so the cast has to follow
        // it.
        if (kind == SignalBlock::kMono)
            std::fill_n(static_cast<SignalBlock::MonoArea*>(area)->samples, 128, level);
        else
        {
            std::fill_n(static_cast<SignalBlock::StereoArea*>(area)->left, 128, level);
            std::fill_n(static_cast<SignalBlock::StereoArea*>(area)->right, 128, level);
        }
        gain->ProcessAudioFrame(block, &in.frame);
        // The audio pass turns a mono block into a stereo one, so the stereo view is read in both
        // cases. The value -1 cannot arise from the non-negative levels used here and marks a
        // block without that view.
        return block.Stereo() != nullptr ? block.Stereo()->left[0] : -1.0f;
    }

    std::unique_ptr<GainModule> gain;
    InputStream in;
    SignalBlock block{128};
};
} // namespace

TEST_F(GainTest, DefaultsAndTheKnobsDecibels)
{
    EXPECT_DOUBLE_EQ(gain->modulations[GainModule::kEnable].Value(), 1.0);
    EXPECT_FLOAT_EQ(static_cast<float>(gain->modulations[GainModule::kGain].Value()), 0.8f);
    // The knob is linear in decibels, 50 * value - 40: 0.8 gives 0 dB, 1.0 gives 10 dB and 0.5
    // gives -15 dB.
    EXPECT_NEAR(GainModule::DecibelsOf(0.8), 0.0, 1e-5);
    EXPECT_NEAR(GainModule::TargetGain(0.8), 1.0, 1e-6);
    EXPECT_EQ(GainModule::ValueText(0.8), "0dB");
    EXPECT_EQ(GainModule::ValueText(1.0), "10dB");
    EXPECT_EQ(GainModule::ValueText(1.7), "10dB"); // clamped
    EXPECT_EQ(apis.parent.ports[5][GainModule::kEnable], 3);
    EXPECT_EQ(gain->kind, 2);
    EXPECT_FLOAT_EQ(gain->GetPanelStyle().width, 1.5f);
    // A new module starts at unity: no fade-in.
    EXPECT_DOUBLE_EQ(gain->GetSmoothedGain(), 1.0);
}

// Knob 0 and 0.01 (a float a hair below) mute: the notes go in the first
// frame and the audio falls by 0.98 a frame; 0.02 keeps the notes at -39 dB.
TEST_F(GainTest, TheKnobsBottomMutesAndOneStepAboveIsMinus39Decibels)
{
    struct Case
    {
        float knob;
        const char* text;
        double target;
    };
    const Case cases[] = {{0.0f, "MUTE", 0.0}, {0.01f, "MUTE", 0.0}, {0.02f, "-39dB", DBToGain(-39.0f, -100.0f)}};
    for (const Case& c : cases)
    {
        // A new module puts the smoothed gain back to 1, which the one-step formula below takes
        // for granted.
        gain = Make();
        apis.parent.Publish();
        in = InputStream();
        in.Strike(1, 45.0f, 80.0f);
        in.Strike(2, 52.0f, 60.0f);
        Set(*gain, GainModule::kGain, c.knob);
        EXPECT_EQ(GainModule::ValueText(static_cast<float>(c.knob)), c.text) << c.knob;
        EXPECT_NEAR(GainModule::TargetGain(static_cast<float>(c.knob)), c.target, 1e-6) << c.knob;

        OndrelFrame* out = gain->ProcessNoteFrame(&in.frame);
        ASSERT_NE(out, nullptr);
        // One step keeps 0.98 of the old gain, here 1, and adds 0.02 of the target. At -39 dB the
        // target is about 0.0112 and the step ends near 0.9802.
        const double s1 = 0.98 + 0.02 * c.target;
        if (c.target == 0.0)
        {
            // Notes vanish on the target alone: the smoothed gain is still 0.98 in this frame.
            EXPECT_EQ(out->notes.count, 0) << c.knob;
        }
        else
        {
            ASSERT_EQ(out->notes.count, 2) << c.knob;
            // Velocity follows the square root of the gain, so 80 becomes about 79.2.
            EXPECT_NEAR(out->notes.voices[0].velocity, 80.0 * std::sqrt(s1), 1e-3);
        }
        EXPECT_EQ(in.frame.notes.count, 2); // the input frame is not touched

        // The note pass above has already moved the gain one step, so the audio series starts with
        // another new module.
        gain = Make();
        Set(*gain, GainModule::kGain, c.knob);
        double expected = 1.0;
        for (int k = 1; k <= 40; ++k)
        {
            expected = expected * 0.98 + 0.02 * c.target;
            // A muted knob still leaves about 0.446 of the level after 40 frames, so the audio
            // fades while the notes have long gone.
            ASSERT_NEAR(Block(0.5f), 0.5 * expected, 1e-5) << c.knob << " frame " << k;
        }
        if (c.target == 0.0)
        {
            EXPECT_NEAR(gain->GetSmoothedGain(), std::pow(0.98, 40), 1e-9);
        }
    }
}

TEST_F(GainTest, SwitchedOffFramesPassUnchangedAndTheAudioGlidesBackToUnity)
{
    Set(*gain, GainModule::kGain, 0.0);
    for (int k = 0; k < 50; ++k)
        Block(1.0f);
    // After 50 muted frames the gain is about 0.364, the starting point of the glide back.
    const double muted = gain->GetSmoothedGain();
    EXPECT_NEAR(muted, std::pow(0.98, 50), 1e-9);

    // An amplitude of 0.25 lies below the floor of 1 that an active module applies, so finding it
    // unchanged shows that the switch bypasses the floor as well as the gain.
    in.Strike(7, 47.3f, 90.0f).SetCurrentAmplitude(0.25f);
    in.Voice(7).partials[3].amplitude = 0.7f;
    Set(*gain, GainModule::kEnable, 0.0);
    for (int k = 1; k <= 60; ++k)
    {
        const OndrelFrame* out = gain->ProcessNoteFrame(&in.frame);
        ASSERT_EQ(out->notes.count, 1);
        const FrameVoice& v = out->notes.voices[0];
        EXPECT_EQ(v.velocity, 90.0f);
        EXPECT_EQ(v.amplitude.Newest(), 0.25f);
        EXPECT_EQ(v.partials[3].amplitude, 0.7f);
        auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
        area->left[0] = 1.0f;
        gain->ProcessAudioFrame(block, &in.frame);
        // With the switch off the target is unity whatever the knob says, and the distance to it
        // shrinks by 0.98 per frame: from about 0.636 at the start to about 0.189 after 60 frames.
        EXPECT_NEAR(block.Stereo()->left[0], 1.0 - (1.0 - muted) * std::pow(0.98, k), 1e-5) << k;
    }
}

// A cable may set the switch to exactly 0.5: the panel lights it, the note
// pass counts it as off.
TEST_F(GainTest, ASwitchAtExactlyHalfIsDrawnLitButTreatedAsOff)
{
    // The knob mutes, so a note that survives the pass proves that the module counts as off.
    Set(*gain, GainModule::kGain, 0.0);
    Set(*gain, GainModule::kEnable, 0.5);
    in.Strike(1, 50.0f);
    EXPECT_EQ(gain->ProcessNoteFrame(&in.frame)->notes.count, 1);

    MouseState mouse;
    apis.proxy.ClearSprites();
    gain->PaintBody(Sprite(300, 600), mouse, nullptr);
    Texture* switchTexture = gain->parameterTextures[GainModule::kEnable];
    ASSERT_NE(switchTexture, nullptr);
    int drawn = 0;
    // The switch is found by its texture, since the panel draws other sprites too, and its lit
    // state travels in the sprite's meter field.
    for (const Sprite& s : apis.proxy.GetSprites())
        if (s.kind == kSpriteTexture && s.texture == switchTexture)
        {
            ++drawn;
            EXPECT_EQ(s.meter, 1.0f);
        }
    // Without this count the test would pass if the switch were not drawn at all.
    EXPECT_EQ(drawn, 1);

    Set(*gain, GainModule::kEnable, 0.49);
    apis.proxy.ClearSprites();
    gain->PaintBody(Sprite(300, 600), mouse, nullptr);
    for (const Sprite& s : apis.proxy.GetSprites())
        if (s.kind == kSpriteTexture && s.texture == switchTexture)
        {
            EXPECT_EQ(s.meter, 0.0f);
        }
}

TEST_F(GainTest, AQuietVoiceLeavesAtTheRootOfTheGainAndPartialsAtTheGain)
{
    Set(*gain, GainModule::kGain, 0.5); // -15 dB
    // The voice amplitude of 0.4 is first raised to 1. With a smoothed gain of about 0.9836,
    // amplitude and velocity are then scaled by its root, about 0.9917, and the partials by the
    // full gain.
    FrameVoice& v = in.Strike(3, 55.0f, 64.0f);
    v.SetCurrentAmplitude(0.4f);
    v.partials[0].amplitude = 2.0f;
    v.partials[0].rawAmplitude = 3.0f;
    const OndrelFrame* out = gain->ProcessNoteFrame(&in.frame);
    const double s = gain->GetSmoothedGain();
    EXPECT_NEAR(s, 0.98 + 0.02 * DBToGain(-15.0f, -100.0f), 1e-6);
    const FrameVoice& o = out->notes.voices[0];
    EXPECT_NEAR(o.amplitude.Newest(), std::sqrt(s), 1e-6); // floor of 1 before the gain
    EXPECT_NEAR(o.velocity, 64.0 * std::sqrt(s), 1e-4);
    EXPECT_NEAR(o.partials[0].amplitude, 2.0 * s, 1e-6);
    EXPECT_NEAR(o.partials[0].rawAmplitude, 3.0 * s, 1e-6);
}

TEST_F(GainTest, AMonoBlockLeavesStereoAndTheMeterShowsItsLevel)
{
    EXPECT_FLOAT_EQ(Block(0.5f, SignalBlock::kMono), 0.5f);
    ASSERT_EQ(block.kind, SignalBlock::kStereo);
    // The last sample of the right channel shows that the mono signal was copied over the whole
    // block.
    EXPECT_EQ(block.Stereo()->right[127], 0.5f);
    // Left plus right at 1.0: 0 dB on a scale from -40 (0) to +10 (1).
    EXPECT_NEAR(gain->GetMeterLevel(), 0.8f, 1e-6f);
    // The meter maps decibels as (dB + 40) / 50. Silence counts as -100 dB and lands at -1.2, so
    // whoever draws the meter has to expect values below 0.
    Block(0.0f);
    EXPECT_NEAR(gain->GetMeterLevel(), -1.2f, 1e-6f); // -100 dB, stored as it comes
}

TEST_F(GainTest, TheSavedStateKeepsValuesAndCables)
{
    Set(*gain, GainModule::kGain, 0.5);
    // Values are written with two decimals and in parameter order.
    EXPECT_EQ(SavedText(*gain), "enable : 1.00\ngain : 0.50\n");

    // Loading goes by name: the order is reversed here, one entry is a cable with its own braces,
    // and the unknown last entry must not disturb the others.
    ParsedState state("gain : 0.25\nenable : Cable\n{\n   host : 12\n   parameter : 3\n}\nother : 1\n");
    GainModule loaded(api, state.data);
    EXPECT_FLOAT_EQ(static_cast<float>(loaded.modulations[GainModule::kGain].Value()), 0.25f);
    EXPECT_EQ(loaded.modulations[GainModule::kEnable].kind, 111);
    EXPECT_FALSE(loaded.LoadState(LoadData{}));
}

TEST_F(GainTest, TheAudioPassesAllocateNothing)
{
    // Memory is set aside before counting starts, so the loop measures steady running and not the
    // first use.
    block.Reserve();
    for (int k = 0; k < 16; ++k)
        in.Strike(k + 1, 40.0f + k, 70.0f);
    Block(0.3f); // first use of the block's slabs
    tonvik::test::ScopedAllocationCount count;
    // Mono and stereo blocks alternate so that the conversion is counted as well, and the knob
    // moves halfway so that the smoothing is caught in motion.
    for (int k = 0; k < 2000; ++k)
    {
        if (k == 1000)
            Set(*gain, GainModule::kGain, 0.3);
        Block(0.3f, k % 2 == 0 ? SignalBlock::kMono : SignalBlock::kStereo);
        in.Next();
    }
    EXPECT_EQ(count.Allocations(), 0);
}
