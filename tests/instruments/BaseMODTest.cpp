/*
 * Drives a test module block by block and checks what it does with notes, knobs and audio. A
 * NotePlayer builds each block's frame, the rig runs it, and the tests then read the slots, the
 * per-voice logs, the converted frame or the output samples. A note lasts as long as it is played
 * again after every Next(); a frame without it releases its slot, which stays until its envelope
 * has decayed. Other tests paint the panel with made-up mouse states, and the last one runs the
 * module inside a host.
 */
#include "MODTestSupport.h"

#include "core/OndrelFrame.h"
#include "core/ByteBuffer.h"
#include "core/Texture.h"
#include "framework/ConnectionRecord.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/PortType.h"
#include "instruments/BaseMOD.h"

#include <gtest/gtest.h>

#include <cmath>

using modtest::NotePlayer;
using modtest::Rig;

namespace
{
constexpr float kModRate = 48000.0f;

// Runs from -0.05 to 0.077 over a block of 128 samples with a different value at each, so a
// shifted or scaled sample shows up in an exact comparison.
float Ramp(int k)
{
    return 0.001f * static_cast<float>(k) - 0.05f;
}

// Plays one note for a number of blocks.
void Hold(Rig& rig, NotePlayer& player, int id, float pitch, int blocks, float amplitude = 80.0f)
{
    // Each block needs Next() before Play(); repeating the same id is what keeps the note held
    // instead of starting another.
    for (int b = 0; b < blocks; ++b)
    {
        player.Next();
        player.Play(id, pitch, amplitude);
        rig.Silent(player.Frame());
    }
}

// Runs one silent block whose frame holds no note, which releases whatever was held before.
void End(Rig& rig, NotePlayer& player)
{
    player.Next();
    rig.Silent(player.Frame());
}
} // namespace

TEST(BaseMOD, DefaultsCaptionsAndPorts)
{
    Rig rig(false);
    const ParameterRecord* r = rig.mod.modulations;
    EXPECT_EQ(r[BaseMOD::kPower].Value(), 1.0);
    EXPECT_EQ(r[BaseMOD::kStrike].kind, 1);
    EXPECT_EQ(r[BaseMOD::kPressure].kind, 2);
    EXPECT_EQ(r[BaseMOD::kBrightness].kind, 3);
    EXPECT_NEAR(r[BaseMOD::kGlide].Value(), 0.5, 1e-6);
    EXPECT_NEAR(r[BaseMOD::kRelease].Value(), 0.06, 1e-6);
    EXPECT_STREQ(rig.mod.Caption(BaseMOD::kStrike), "STRIKE");
    Rig banked(true);
    EXPECT_STREQ(banked.mod.Caption(BaseMOD::kStrike), "MORPH");
    // Covers the parameters from 0 up to and including kRelease; each must report itself as a
    // setting port.
    for (int i = 0; i <= BaseMOD::kRelease; ++i)
        EXPECT_EQ(rig.apis.parent.GetPortType(rig.apis.parent.host, i), kPortSetting) << i;
    EXPECT_EQ(rig.mod.GetPanelStyle().width, 3.0f);
    ByteBuffer writer;
    EXPECT_FALSE(rig.mod.SaveState(writer, nullptr));
    EXPECT_EQ(writer.size, 0);
}

TEST(BaseMOD, PowerOffPassesTheInputAndReleasedSlotsDecayOncePowerReturns)
{
    Rig rig(false);
    NotePlayer player;
    Hold(rig, player, 7, 60.0f, 3);
    ASSERT_EQ(rig.mod.Slots().size(), 1u);
    const int32_t id = rig.mod.Slots()[0].id;
    modtest::VoiceLog& log = rig.mod.logs[id];
    const int renders = log.renders;

    // A power value of 0.3 already counts as off, so the switch need not be at exactly 0.
    rig.Audio(BaseMOD::kPower).SetValue(0.3);
    for (int b = 0; b < 3; ++b)
    {
        player.Next();
        // The note is still held in the first block with the power off, yet its slot must be
        // released there too. From the second block on the note is gone.
        if (b == 0)
            player.Play(7, 60.0f);
        rig.Block(player.Frame(), Ramp);
        for (int k = 0; k < 128; ++k)
        {
            ASSERT_EQ(rig.left[k], Ramp(k)) << k;
            ASSERT_EQ(rig.right[k], -0.5f * Ramp(k)) << k;
        }
        ASSERT_EQ(rig.mod.Slots().size(), 1u);
        EXPECT_TRUE(rig.mod.Slots()[0].released);
    }
    // With the power off the voice is not rendered at all, so its slot waits with its envelope
    // until the power returns.
    EXPECT_EQ(log.renders, renders);
    EXPECT_EQ(rig.mod.KnobLevel(BaseMOD::kPressure), 0.0f);

    rig.Audio(BaseMOD::kPower).SetValue(1.0);
    double previous = rig.mod.Slots()[0].envelope;
    // RELEASE 0.06: 1 % in 0.06 s, so down to the erase level of 0.001 in
    // ln(envelope / 0.001) / ln(100) x 2881 samples, erased a block later.
    const double samples = std::log(previous / 0.001) / 4.605170185988091 * (0.06 * kModRate + 1.0);
    // Worked through for an envelope of 1: ln(1000) / ln(100) is 1.5, times 2881 gives about 4322
    // samples, or 33.8 blocks. That rounds up to 34, and the block that erases the slot makes 35.
    const int expected = static_cast<int>(std::ceil(samples / 128.0)) + 1;
    int blocks = 0;
    // The limit of 1000 blocks ends the loop if the slot never goes away. Next() is not called
    // here, so the last frame, which has no note, is used again.
    while (!rig.mod.Slots().empty() && blocks < 1000)
    {
        rig.Block(player.Frame(), Ramp);
        if (!rig.mod.Slots().empty())
        {
            EXPECT_LT(rig.mod.Slots()[0].envelope, previous);
            previous = rig.mod.Slots()[0].envelope;
        }
        ++blocks;
    }
    EXPECT_GT(log.releasedRenders, 0);
    EXPECT_TRUE(rig.mod.Slots().empty());
    EXPECT_NEAR(blocks, expected, 1);
}

TEST(BaseMOD, AVoicesFirstBlockStartsAtPressureAndBrightnessWithoutARamp)
{
    Rig rig(false);
    NotePlayer player;
    player.Next();
    player.Play(3, 57.0f, 90.0f, 0.3f);
    const OndrelFrame* out = rig.Silent(player.Frame());
    ASSERT_EQ(out->notes.count, 1);
    const FrameVoice& v = out->notes.voices[0];
    const float pressure = rig.Audio(BaseMOD::kPressure).VoiceValue(&v, 0, kModRate, 4.0f);
    const float brightness = rig.Audio(BaseMOD::kBrightness).VoiceValue(&v, 0, kModRate, 4.0f);
    ASSERT_GT(pressure, 0.5f);
    ASSERT_GT(brightness, 0.1f);
    const modtest::VoiceLog& log = rig.mod.logs[v.id];
    ASSERT_EQ(log.amplitude.size(), 128u);
    EXPECT_FLOAT_EQ(log.amplitude.front(), pressure);
    EXPECT_FLOAT_EQ(log.amplitude.back(), pressure);
    const double p = 57.0;
    // Brightness moves the cutoff linearly in semitones from the played note up to note 128, and
    // the division turns Hz into cycles per sample. A brightness of 0.5 would give 57 + 71 x 0.5 =
    // note 92.5.
    const float cutoff = static_cast<float>(NoteToFrequency(p + (128.0 - p) * brightness) / kModRate);
    EXPECT_FLOAT_EQ(log.cutoff.front(), cutoff);
    EXPECT_FLOAT_EQ(log.cutoff.back(), cutoff);
    EXPECT_FLOAT_EQ(rig.mod.KnobLevel(BaseMOD::kPressure), pressure);
    EXPECT_FLOAT_EQ(rig.mod.KnobLevel(BaseMOD::kBrightness), brightness);

    // The next block ramps from there towards the new pressure.
    player.Next();
    player.Play(3, 57.0f, 30.0f, 0.3f);
    out = rig.Silent(player.Frame());
    const float next = rig.Audio(BaseMOD::kPressure).VoiceValue(&out->notes.voices[0], 128, kModRate, 4.0f);
    EXPECT_FLOAT_EQ(log.amplitude.front(), pressure);
    // The ramp would reach the new pressure at sample 128, which belongs to the following block,
    // so the last sample is 127/128 of the way. Going from 0.8 to 0.4 it would end at 0.403125.
    EXPECT_NEAR(log.amplitude.back(), pressure + 127.0f * (next - pressure) / 128.0f, 1e-6);
    // The voice sounds at its note (glide 0.5: no offset) with amount 0.135.
    EXPECT_NEAR(log.lastFrequency, NoteToFrequency(57.0) / kModRate, 1e-6);
    EXPECT_NEAR(log.lastAmount, 0.135, 1e-6);
}

TEST(BaseMOD, ReleaseZeroFallsToOnePercentPerSampleAndErasesAtTheNextBlock)
{
    Rig rig(false);
    rig.Audio(BaseMOD::kRelease).SetValue(0.0);
    NotePlayer player;
    Hold(rig, player, 9, 64.0f, 2);
    ASSERT_EQ(rig.mod.Slots().size(), 1u);
    const int32_t id = rig.mod.Slots()[0].id;
    // Read before End(), because the released block already lowers the envelope.
    const double held = rig.mod.Slots()[0].envelope;
    End(rig, player);
    ASSERT_EQ(rig.mod.Slots().size(), 1u);
    EXPECT_TRUE(rig.mod.Slots()[0].released);
    const modtest::VoiceLog& log = rig.mod.logs[id];
    EXPECT_EQ(log.releasedRenders, 1);
    // This is 0.01: with a release of 0 the fall to one percent takes a single sample. A held
    // level of 1 would give 0.01 and then 0.0001, below the erase level by the second sample.
    const double factor = std::exp(-4.605170185988091);
    EXPECT_NEAR(log.amplitude[0], held * factor, 1e-7);
    EXPECT_NEAR(log.amplitude[1] / log.amplitude[0], factor, 1e-4);
    EXPECT_LT(log.amplitude[1], 0.001f);
    End(rig, player);
    EXPECT_TRUE(rig.mod.Slots().empty());
    // The slot outlives the block in which it fell silent, but the next block erases it without
    // rendering it again.
    EXPECT_EQ(log.releasedRenders, 1);
}

TEST(BaseMOD, RenderingTwiceAtStartRunsAVoicesFirstBlockTwiceOnly)
{
    for (bool twice : {false, true})
    {
        Rig rig(false);
        rig.mod.renderTwiceAtStart = twice;
        NotePlayer player;
        Hold(rig, player, 2, 55.0f, 3);
        ASSERT_EQ(rig.mod.Slots().size(), 1u);
        const modtest::VoiceLog& log = rig.mod.logs[rig.mod.Slots()[0].id];
        // Three blocks give 3 renders and 384 samples; with the first block run twice they give 4
        // renders and 512 samples.
        const int extra = twice ? 1 : 0;
        EXPECT_EQ(log.renders, 3 + extra) << twice;
        EXPECT_EQ(log.updates, 3 + extra) << twice;
        EXPECT_EQ(log.samples, 128 * (3 + extra)) << twice;
    }
}

TEST(BaseMOD, ReleaseKnobShowsSecondsWithOneDecimal)
{
    // The text is five times the knob value, rounded to one decimal: 0.06 gives 0.3 s, and 0.01
    // gives 0.05, shown as 0.1 s.
    struct Case
    {
        double value;
        const char* text;
    } cases[] = {{0.06, "0.3s"}, {1.0, "5.0s"}, {0.0, "0.0s"}, {0.5, "2.5s"}, {0.01, "0.1s"}, {0.3, "1.5s"}};
    for (const Case& c : cases)
        EXPECT_EQ(BaseMOD::ReleaseText(c.value), c.text) << c.value;

    Rig rig(false);
    for (const Case& c : {cases[0], cases[1]})
    {
        rig.mod.modulations[BaseMOD::kRelease].SetValue(c.value);
        Texture* t = rig.mod.parameterTextures[BaseMOD::kRelease];
        // Without clearing, a label left by an earlier drawing could satisfy the checks below.
        t->Clear();
        rig.mod.DrawParameter(BaseMOD::kRelease, t, true);
        EXPECT_TRUE(t->HasLabel(c.text)) << c.text;
        EXPECT_TRUE(t->HasLabel("RELEASE"));
    }
}

// The drift is measured from the pitch the note started at, not from the previous block. 63.9 is
// 3.9 away from 60 and keeps its id; 64.6 is only 0.7 above that but 4.6 from the start, so it
// restarts as note 65.
TEST(BaseMOD, APitchDriftingMoreThanFourSemitonesRestartsWithANewId)
{
    Rig rig(false);
    NotePlayer player;
    Hold(rig, player, 4, 60.0f, 2);
    const int32_t first = rig.mod.ConvertedFrame().notes.voices[0].id;
    for (float pitch : {61.0f, 62.5f, 63.9f})
    {
        Hold(rig, player, 4, pitch, 1);
        ASSERT_EQ(rig.mod.ConvertedFrame().notes.count, 1);
        EXPECT_EQ(rig.mod.ConvertedFrame().notes.voices[0].id, first) << pitch;
    }
    Hold(rig, player, 4, 64.6f, 1);
    ASSERT_EQ(rig.mod.ConvertedFrame().notes.count, 1);
    const FrameVoice& restarted = rig.mod.ConvertedFrame().notes.voices[0];
    EXPECT_NE(restarted.id, first);
    EXPECT_EQ(restarted.note, 65);
    // The old voice is still fading in its own slot while the new one sounds, so one held note
    // occupies two slots.
    ASSERT_EQ(rig.mod.Slots().size(), 2u);
    EXPECT_TRUE(rig.mod.FindSlot(first)->released);
    EXPECT_FALSE(rig.mod.FindSlot(restarted.id)->released);
    EXPECT_EQ(rig.mod.created, 2);
}

TEST(BaseMOD, TurningAPlainKnobGivesStrikeAndPressureTheirSourceBack)
{
    struct Case
    {
        int parameter;
        int kindAfter;
    } cases[] = {{BaseMOD::kStrike, 1}, {BaseMOD::kPressure, 2}, {BaseMOD::kBrightness, 0}, {BaseMOD::kGlide, 0}};
    for (const Case& c : cases)
    {
        Rig rig(false);
        rig.apis.parent.dpi = 254.0f;
        BaseMOD& mod = rig.mod;
        // Replaces the default source with a plain value, the state from which the drag has to
        // bring strike and pressure back to kinds 1 and 2. Brightness and glide stay plain and
        // take the dragged value.
        mod.modulations[c.parameter] = ParameterRecord(0);
        mod.modulations[c.parameter].SetValue(0.25);
        const Sprite panel(900, 300);
        // The four knobs are stacked in steps of 0.22 from 0.11, so parameter 2 starts at 0.11 and
        // parameter 5 at 0.77. The press goes to the middle of the knob.
        const Sprite knob =
            rig.apis.proxy.LayoutRect(panel, 0.0f, 0.11f + 0.22f * (c.parameter - 2), 0.33f, 0.22f, 1.0f);
        MouseState press;
        press.mx = static_cast<int>(knob.xx + knob.ww / 2);
        press.my = static_cast<int>(knob.yy + knob.hh / 2);
        press.pressed = 1;
        press.justPressed = 1;
        mod.PaintBody(panel, press, nullptr);
        MouseState drag = press;
        // The press and the drag are painted as two separate calls, as a real gesture would
        // arrive; only the first has justPressed set.
        drag.justPressed = 0;
        drag.dragging = 1;
        drag.dx = 100;
        mod.PaintBody(panel, drag, nullptr);
        EXPECT_EQ(mod.modulations[c.parameter].kind, c.kindAfter) << c.parameter;
        if (c.kindAfter == 0)
        {
            EXPECT_GT(mod.modulations[c.parameter].Value(), 0.25) << c.parameter;
        }
        // The knob's socket is registered and its texture shows the level.
        bool registered = false;
        for (const ConnectionRecord& w : rig.apis.proxy.GetConnections())
            registered = registered || (w.parameter == c.parameter && w.portType == kPortSetting);
        EXPECT_TRUE(registered) << c.parameter;
    }
}

TEST(BaseMOD, KnobColumnShowsTheLevelsOfHeldVoices)
{
    Rig rig(false);
    NotePlayer player;
    player.Next();
    player.Play(1, 52.0f, 40.0f);
    player.Play(2, 59.0f, 100.0f);
    rig.Silent(player.Frame());
    const Sprite panel(900, 300);
    MouseState mouse;
    // Drops sprites from earlier drawing, so the meters read below come from this one paint. Each
    // sprite is matched to its parameter by its texture.
    rig.apis.proxy.ClearSprites();
    rig.mod.PaintBody(panel, mouse, nullptr);
    float shown[24] = {};
    for (const Sprite& s : rig.apis.proxy.GetSprites())
        for (int i = 2; i <= 5; ++i)
            if (s.texture == rig.mod.parameterTextures[i])
                shown[i] = s.meter;
    EXPECT_FLOAT_EQ(shown[BaseMOD::kPressure], rig.mod.KnobLevel(BaseMOD::kPressure));
    EXPECT_GT(shown[BaseMOD::kPressure], 0.5f);
    EXPECT_EQ(shown[BaseMOD::kGlide], 0.0f);
}

TEST(BaseMOD, BeforePrepareAndWithoutAVoiceTheOutputStaysANumber)
{
    // The first two cases play notes before the rig is prepared, the last two are prepared but get
    // no voice. Slots exist in the unprepared cases, while a note without a voice leaves none.
    struct Case
    {
        bool renderers, prepared, voices;
    } cases[] = {{true, false, true}, {false, false, true}, {true, true, false}, {false, true, false}};
    for (const Case& c : cases)
    {
        Rig rig(c.renderers, 1.0f, 48000, c.prepared);
        rig.mod.makesNoVoice = !c.voices;
        NotePlayer player;
        for (int b = 0; b < 20; ++b)
        {
            player.Next();
            player.Play(1, 50.0f);
            player.Play(2, 57.0f);
            rig.Block(player.Frame(), Ramp);
            for (int k = 0; k < 128; ++k)
            {
                // Without renderers the output must be exactly 0. With them the limit is 0.2, as
                // the input itself peaks at 0.077.
                ASSERT_TRUE(std::isfinite(rig.left[k]) && std::isfinite(rig.right[k])) << b << " " << k;
                // Only the residual (the input's left channel) can sound.
                ASSERT_LE(std::fabs(rig.left[k]), c.renderers ? 0.2f : 0.0f) << b << " " << k;
            }
        }
        EXPECT_EQ(rig.mod.Slots().size(), c.voices ? 2u : 0u);
    }
}

TEST(BaseMOD, ReachedThroughAModuleHostAsTheRackRunsIt)
{
    effecttest::RateAPI parent(48000, 128);
    ModuleHostProcessor host(parent, "Test MOD", 5);
    auto* mod = new modtest::TestMOD(*host.GetModuleAPI(), true);
    // The module is handed to the host before Prepare(), which is how the sample rate checked
    // below reaches it.
    host.SetModule(mod);
    host.Prepare(48000, 128);
    parent.Publish();
    NotePlayer player;
    SignalBlock block(128);
    for (int b = 0; b < 4; ++b)
    {
        player.Next();
        player.Play(11, 45.0f);
        // The input is a cleared mono block, so the peak found in the stereo area afterwards can
        // only come from the voice.
        block.MakeCleared(SignalBlock::kMono);
        OndrelFrame* out = host.ProcessAudioFrame(block, player.Frame());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->notes.count, 1);
    }
    EXPECT_EQ(mod->SampleRate(), 48000.0);
    EXPECT_EQ(mod->Bank().Renderers().size(), 1u);
    ASSERT_NE(block.Stereo(), nullptr);
    float peak = 0.0f;
    for (int k = 0; k < 128; ++k)
        peak = std::fmax(peak, std::fabs(block.Stereo()->left[k]));
    EXPECT_GT(peak, 0.01f);
}
