// The "Test Synth": its pad voices' pitch (GLIDE, notes outside the tables,
// another rate than the tables'), the onset fade, the two channels, the
// panel, and no allocation while notes are held. The module's tables take a
// while to make, so the tests share one module made at 44.1 kHz and leave it
// without voices.
#include "MODTestSupport.h"

#include "core/Texture.h"
#include "instruments/StringsModule.h"
#include "instruments/StringsPadVoice.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>
#include <vector>

using modtest::NotePlayer;

namespace
{
struct PadRig
{
    PadRig() : apis(44100, 128), module(apis.proxy) {}
    ParameterRecord& Audio(int i) { return apis.parent.audio[size_t(apis.parent.host) * 100 + size_t(i)]; }

    // One block of n frames with a silent stereo input; the left and right
    // outputs are appended.
    void Block(OndrelFrame* frame, int n = 128)
    {
        block.frames = n;
        block.MakeCleared(SignalBlock::kStereo);
        module.ProcessAudioFrame(block, frame);
        const SignalBlock::StereoArea* out = block.Stereo();
        left.insert(left.end(), out->left, out->left + n);
        right.insert(right.end(), out->right, out->right + n);
    }
    // Ends every note and waits until no slot is left.
    void Drain()
    {
        Audio(BaseMOD::kRelease).SetValue(0.0);
        NotePlayer none;
        for (int b = 0; b < 20 && !module.Slots().empty(); ++b)
            Block(none.Frame());
        Audio(BaseMOD::kRelease).SetValue(0.06);
        Audio(BaseMOD::kGlide).SetValue(0.5);
        left.clear();
        right.clear();
    }

    modtest::Apis apis;
    StringsModule module;
    SignalBlock block{128};
    std::vector<float> left, right;
};

PadRig* rig = nullptr;

// The frequency of the strongest band between low and high Hz: the power
// centroid of a Hann-windowed 65,536-point spectrum around its strongest
// bin (the pad's bands are a few cents wide).
double BandFrequency(const std::vector<float>& signal, size_t start, double rate, double low, double high)
{
    constexpr int kOrder = 16;
    constexpr int kN = 1 << kOrder;
    juce::dsp::FFT fft(kOrder);
    std::vector<float> data(2 * kN, 0.0f);
    for (int i = 0; i < kN && start + size_t(i) < signal.size(); ++i)
        data[size_t(i)] = signal[start + size_t(i)] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / kN));
    fft.performFrequencyOnlyForwardTransform(data.data());
    const int first = static_cast<int>(low * kN / rate);
    const int last = static_cast<int>(high * kN / rate);
    int best = first;
    for (int k = first; k <= last; ++k)
        if (data[size_t(k)] > data[size_t(best)])
            best = k;
    double sum = 0.0, weighted = 0.0;
    for (int k = best - 8; k <= best + 8; ++k)
    {
        const double p = double(data[size_t(k)]) * double(data[size_t(k)]);
        sum += p;
        weighted += p * k;
    }
    return weighted / sum * rate / kN;
}

// Plays one note (id 1) for warm-up blocks and then long enough for one
// spectrum at rate; returns its fundamental in semitones from note 69's
// 440 Hz, looked for within four semitones of expected.
double PlayedSemitones(float pitch, double rate, double expectedNote)
{
    NotePlayer player(128.0f * 1000.0f / static_cast<float>(rate));
    const int blocks = 20 + (1 << 16) / 128 + 1;
    for (int b = 0; b < blocks; ++b)
    {
        player.Next();
        player.Play(1, pitch);
        rig->Block(player.Frame());
    }
    const double expected = NoteToFrequency(expectedNote);
    const double hz = BandFrequency(rig->left, 20 * 128, rate, expected * 0.79, expected * 1.26);
    return 12.0 * std::log2(hz / 440.0);
}

// The fundamental a table holds: a table repeats every 262,144 samples at
// four times the rate, so its lines sit on multiples of 4 x 44.1 kHz /
// 262,144 (0.67 Hz); a low note's narrow band falls on one or two of them.
// The power centroid of the band's Gaussian over those lines.
double TableFundamental(int note)
{
    const double spacing = 4.0 * 44100.0 / StringsModule::kTableSize;
    const double f = NoteToFrequency(note);
    const double half = (std::pow(2.0, 11.0 / 1200.0) - 1.0) * f / 2.0;
    double sum = 0.0, weighted = 0.0;
    for (int k = int((f - 6.0 * half) / spacing) - 1; k <= int((f + 6.0 * half) / spacing) + 1; ++k)
    {
        const double x = (k * spacing - f) / half;
        sum += std::exp(-2.0 * x * x);
        weighted += std::exp(-2.0 * x * x) * k * spacing;
    }
    return weighted / sum;
}

const StringsModule::PadVoice* OnlyVoice()
{
    if (rig->module.Slots().size() != 1)
        return nullptr;
    return dynamic_cast<const StringsModule::PadVoice*>(rig->module.Slots()[0].generator.get());
}
} // namespace

// Outside the anonymous namespace: the tests derive from it.
class StringsModuleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (rig == nullptr)
            rig = new PadRig;
    }
    void SetUp() override
    {
        rig->module.Prepare(true, 44100, 128);
        rig->Drain();
    }
    void TearDown() override { rig->Drain(); }
};

TEST_F(StringsModuleTest, TablesCoverNotes28To91AtFourTimesTheRate)
{
    EXPECT_EQ(rig->module.TableRate(), 44100.0);
    EXPECT_EQ(rig->module.Table(27), nullptr);
    EXPECT_EQ(rig->module.Table(92), nullptr);
    for (int note : {28, 60, 91})
        ASSERT_NE(rig->module.Table(note), nullptr) << note;
    // Harmonics up to 20 kHz over the next note's frequency.
    EXPECT_EQ(StringsModule::HarmonicsOf(69).size(), size_t(int(20000.0 / NoteToFrequency(70)) - 1));
    EXPECT_FLOAT_EQ(StringsModule::HarmonicsOf(40)[2].amplitude, 1e-5f / 3.0f);
    EXPECT_FLOAT_EQ(StringsModule::HarmonicsOf(40)[2].bandwidth, 11.0f);
    EXPECT_EQ(rig->module.modulations[BaseMOD::kStrike].x1, 0.5f);
    EXPECT_STREQ(rig->module.Caption(BaseMOD::kStrike), "STRIKE");
}

// GLIDE 0.5 plays the note's own pitch, 0 and 1 a semitone below and above.
TEST_F(StringsModuleTest, GlideHalfPlaysTheExactPitchAndItsEndsASemitoneAway)
{
    struct Case
    {
        double glide;
        double semitones;
    };
    for (const Case& c : {Case{0.5, 0.0}, Case{0.0, -1.0}, Case{1.0, 1.0}})
    {
        rig->Audio(BaseMOD::kGlide).SetValue(c.glide);
        EXPECT_NEAR(PlayedSemitones(69.0f, 44100.0, 69.0 + c.semitones), c.semitones, 0.05) << c.glide;
        rig->Drain();
    }
}

// Notes below 28 and above 91 read the tables of 28 and 91, transposed: they
// sound the end table's fundamental times the ratio of the notes.
TEST_F(StringsModuleTest, NotesOutsideTheTablesPlayTheEndTablesTransposed)
{
    struct Case
    {
        float note;
        int table;
    };
    for (const Case& c : {Case{24.0f, 28}, Case{96.0f, 91}})
    {
        NotePlayer player(128.0f / 44.1f);
        player.Next();
        player.Play(1, c.note);
        rig->Block(player.Frame());
        const StringsModule::PadVoice* voice = OnlyVoice();
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->TableNote(), c.table);
        EXPECT_NEAR(voice->Step(), NoteToFrequency(c.note) / NoteToFrequency(c.table), 1e-9);
        rig->Drain();
        const double expected = TableFundamental(c.table) * NoteToFrequency(c.note) / NoteToFrequency(c.table);
        EXPECT_NEAR(PlayedSemitones(c.note, 44100.0, c.note), 12.0 * std::log2(expected / 440.0), 0.05) << c.note;
        // Within the table's own line spacing of the note itself.
        EXPECT_NEAR(expected, NoteToFrequency(c.note), 0.5 * 4.0 * 44100.0 / StringsModule::kTableSize) << c.note;
        rig->Drain();
    }
}

// Tables made at 44.1 kHz played at 48 kHz keep their pitch: the read step
// makes up the rate (unscaled they would sound 1.47 semitones sharp).
TEST_F(StringsModuleTest, AModuleMadeAt44100PreparedAt48000PlaysNote69At440Hz)
{
    rig->module.Prepare(true, 48000, 128);
    EXPECT_NEAR(PlayedSemitones(69.0f, 48000.0, 69.0), 0.0, 0.05);
    const StringsModule::PadVoice* voice = OnlyVoice();
    ASSERT_NE(voice, nullptr);
    EXPECT_NEAR(voice->Step(), 44100.0 / 48000.0, 1e-9);
}

// The first block of a note fades in over a quarter of its period, or over
// 256 samples when the period is 1,028 samples or more: against the same
// voice one frame older, the first samples are scaled by frame / length.
TEST_F(StringsModuleTest, TheFirstBlockFadesInOverAQuarterPeriod)
{
    struct Case
    {
        int note;
        int length;
    };
    const Case cases[] = {{69, 25}, {28, 256}, {29, 252}, {40, 133}};
    for (const Case& c : cases)
    {
        const double f0 = NoteToFrequency(c.note);
        EXPECT_EQ(StringsModule::PadVoice::FadeLength(44100.0, f0), c.length) << c.note;
        FrameVoice first;
        first.Start(1, c.note, float(c.note), 90.0f, 0.5f, 0, 0);
        FrameVoice later = first;
        later.age = 2;
        StringsModule::PadVoice a(rig->module, first), b(rig->module, later);
        a.UpdateParameters(first, 0.0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f);
        b.UpdateParameters(later, 0.0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f);
        std::vector<float> amplitude(128, 0.6f), cutoff(128, 0.05f);
        SignalBlock::StereoArea outA{}, outB{};
        outA.count = outB.count = 128;
        a.Render(&first, outA, amplitude.data(), cutoff.data(), 128);
        b.Render(&later, outB, amplitude.data(), cutoff.data(), 128);
        double energy = 0.0;
        for (int j = 0; j < 128; ++j)
        {
            const float ramp = j < c.length ? float(j) / float(c.length) : 1.0f;
            ASSERT_FLOAT_EQ(outA.left[j], outB.left[j] * ramp) << c.note << " " << j;
            ASSERT_FLOAT_EQ(outA.right[j], outB.right[j] * ramp) << c.note << " " << j;
            energy += outB.left[j] * outB.left[j];
        }
        EXPECT_GT(energy, 1e-6) << c.note;
    }
}

// The right channel is the left channel read 100,000 table samples later:
// a voice that starts there gives on its left what the first gives on its
// right, and the two channels do not cancel in a mono sum.
TEST_F(StringsModuleTest, TheChannelsDifferOnlyByTheirReadOffset)
{
    FrameVoice v;
    v.Start(1, 57, 57.0f, 90.0f, 0.5f, 0, 0);
    v.age = 3;
    StringsModule::PadVoice a(rig->module, v), b(rig->module, v);
    b.SetPosition(StringsModule::PadVoice::kStartPosition + StringsModule::PadVoice::kRightOffset);
    std::vector<float> amplitude(128, 0.7f), cutoff(128, 0.1f);
    double mono = 0.0, side = 0.0;
    for (int block = 0; block < 20; ++block)
    {
        a.UpdateParameters(v, 0.0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f);
        b.UpdateParameters(v, 0.0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f);
        SignalBlock::StereoArea outA{}, outB{};
        outA.count = outB.count = 128;
        a.Render(&v, outA, amplitude.data(), cutoff.data(), 128);
        b.Render(&v, outB, amplitude.data(), cutoff.data(), 128);
        for (int j = 0; j < 128; ++j)
        {
            ASSERT_EQ(outB.left[j], outA.right[j]) << block << " " << j;
            mono += double(outA.left[j] + outA.right[j]) * double(outA.left[j] + outA.right[j]);
            side += double(outA.left[j] - outA.right[j]) * double(outA.left[j] - outA.right[j]);
        }
    }
    EXPECT_GT(side, 0.0);
    EXPECT_GT(mono, 0.1 * side);
}

TEST_F(StringsModuleTest, ThePanelExplainsTheFourDimensions)
{
    rig->module.BuildPanel("Test Synth");
    EXPECT_TRUE(rig->module.headerTexture->HasLabel("FOR TESTING YOUR SETUP  "));
    for (const char* text :
         {"This synth is a baseline test for how other 3rd party instruments should respond.",
          "All instruments will have these 4 dimensions of MIDI Polyphonic Expression (MPE), on the left side. They "
          "can be wired with MODULATORS.",
          "Every INSTRUMENT will interpret this as it wants, but STRIKE has to do with the note attack, whereas "
          "PRESSURE transmit during the sustain of the note.",
          "BRIGHTNESS is typically a filter. GLIDE is always a pitch/vibrato modulation."})
        EXPECT_TRUE(rig->module.bodyTexture->HasLabel(text)) << text;
}

TEST_F(StringsModuleTest, HeldNotesAllocateNothing)
{
    NotePlayer player(128.0f / 48.0f);
    rig->module.Prepare(true, 48000, 128);
    const float notes[6] = {40.0f, 45.0f, 50.0f, 55.0f, 59.0f, 64.0f};
    auto play = [&](int b) {
        player.Next();
        for (int i = 0; i < 6; ++i)
            player.Play(i + 1, notes[i] + 0.3f * static_cast<float>(std::sin(0.1 * b + i)), 60.0f + float(b % 40));
    };
    for (int b = 0; b < 4; ++b)
    {
        play(b);
        rig->Block(player.Frame());
    }
    ASSERT_EQ(rig->module.Slots().size(), 6u);
    tonvik::test::ScopedAllocationCount count;
    for (int b = 4; b < 104; ++b)
    {
        play(b);
        rig->block.MakeCleared(SignalBlock::kStereo);
        rig->module.ProcessAudioFrame(rig->block, player.Frame());
    }
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_EQ(count.Frees(), 0);
    EXPECT_EQ(rig->module.Slots().size(), 6u);
}
