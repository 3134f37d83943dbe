// DEDA2Module and its voice on hand-made tables and on the built-in ones.
#include "MODTestSupport.h"

#include "core/CanvasColor.h"
#include "instruments/DEDA2Module.h"
#include "instruments/DEDAVoice.h"
#include "instruments/DedaTables.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using modtest::InstrumentRig;
using modtest::NotePlayer;
using DedaRig = InstrumentRig<DEDA2Module>;

namespace
{
constexpr int kRate = 48000;

// A kind-2 raw record whose harmonic h holds level(h) in every frame.
template <typename Level>
void Record(std::vector<uint8_t>& out, int note, int bank, Level level)
{
    out.insert(out.end(), {uint8_t(note), uint8_t(bank), 2, 0, 128, 4, 0});
    // One harmonic is written as 1024 equal bytes, so the tests may ask for any table frame. The
    // level is narrowed to a byte and has to stay at or below 255; the largest from the bank
    // formula is 100 + 20 + 127 = 247.
    for (int c = 0; c < 128; ++c)
        out.insert(out.end(), 1024, uint8_t(c == 0 ? 0 : level(c)));
    out.insert(out.end(), {0, 4, 0, 1, 4, 0});
    out.insert(out.end(), 2048, 0);
}

// Bank 0 has note 40, bank 1 note 60, bank 2 note 80; each row's harmonic h
// holds 100 + 10 x bank + h.
void SpreadBanks(DedaTables& tables)
{
    // The notes lie 20 semitones apart while a lookup reaches five, so a played note finds at most
    // one bank.
    std::vector<uint8_t> stream;
    for (int bank = 0; bank < 3; ++bank)
        Record(stream, 40 + 20 * bank, bank, [bank](int h) { return 100 + 10 * bank + h; });
    DedaTables::Read(tables, stream.data(), stream.size());
}

// Compares harmonics 1 to 99 and leaves out 0 and those from 100 up. In bank 1, harmonic 5 has to
// be 100 + 10 + 5 = 115, so a row blended from two of these banks fails.
bool RowIs(const uint8_t* row, int bank)
{
    for (int h = 1; h < 100; ++h)
        if (row[h] != 100 + 10 * bank + h)
            return false;
    return true;
}

bool RowIsSilent(const uint8_t* row)
{
    return std::all_of(row, row + 128, [](uint8_t v) { return v == 0; });
}

// A frame voice on note with the given partial amplitudes.
FrameVoice Voice(int note, float partial)
{
    FrameVoice v;
    v.Start(1, note, static_cast<float>(note), 90.0f, 0.5f, 0, 0);
    for (FramePartial& p : v.partials)
        p.amplitude = partial;
    return v;
}

float Peak(const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    return peak;
}
} // namespace

// At 0 and 1 the rows have to come back byte for byte. In the middle, 155 + 7.5 comes out as 163,
// and 255 stays at 255 instead of wrapping round.
TEST(DEDA2Module, MorphIsRowAAtZeroAndRowBAtOne)
{
    uint8_t a[128], b[128], out[128];
    for (int i = 0; i < 128; ++i)
    {
        a[i] = static_cast<uint8_t>(i * 2);
        b[i] = static_cast<uint8_t>(255 - i);
    }
    MorphSpectrumRows(a, b, 0.0f, out);
    EXPECT_TRUE(std::equal(a, a + 128, out));
    MorphSpectrumRows(a, b, 1.0f, out);
    EXPECT_TRUE(std::equal(b, b + 128, out));
    // Two equal rows at the middle: 2 sin(pi / 4) in gain, +3 dB = 7.5 steps.
    MorphSpectrumRows(b, b, 0.5f, out);
    EXPECT_EQ(out[100], 155 + 8);
    EXPECT_EQ(out[0], 255);
}

// The three banks share note 60, so pressure alone decides. It moves from bank 0 to bank 1 up to
// 0.5 and on to bank 2 at 1; at 0.25 the row is a mixture that equals neither end. Frame 10 is
// arbitrary, as these records do not change over time.
TEST(DEDA2Module, PressureAtOneHalfPlaysBankOneAlone)
{
    DedaTables tables;
    std::vector<uint8_t> stream;
    for (int bank = 0; bank < 3; ++bank)
        Record(stream, 60, bank, [bank](int h) { return 100 + 10 * bank + h; });
    DedaTables::Read(tables, stream.data(), stream.size());
    uint8_t row[128];
    DedaSpectrumRow(tables, 60, 10, 0.5f, row);
    EXPECT_TRUE(RowIs(row, 1));
    DedaSpectrumRow(tables, 60, 10, 0.0f, row);
    EXPECT_TRUE(RowIs(row, 0));
    DedaSpectrumRow(tables, 60, 10, 1.0f, row);
    EXPECT_TRUE(RowIs(row, 2));
    DedaSpectrumRow(tables, 60, 10, 0.25f, row);
    EXPECT_FALSE(RowIs(row, 1));
    EXPECT_FALSE(RowIs(row, 0));
}

// A bank is in reach when its note is at most five semitones away: 45 reaches 40, 46 does not. The
// one bank in reach plays unblended, even when it is outside the pair that the pressure selects:
// note 40 at 0.75 gives bank 0, and note 84 at 0.25 gives bank 2.
TEST(DEDA2Module, AFarNoteUsesTheOtherBankOfItsPairOrSilence)
{
    DedaTables tables;
    SpreadBanks(tables);
    struct Case
    {
        int note;
        float pressure;
        int bank; // -1: silence
    };
    const Case cases[] = {
        {41, 0.25f, 0},  {45, 0.25f, 0},  {46, 0.25f, -1}, {60, 0.25f, 1}, {55, 0.25f, 1}, {54, 0.25f, -1},
        {60, 0.75f, 1},  {78, 0.75f, 2},  {70, 0.75f, -1}, {40, 0.75f, 0}, {84, 0.25f, 2}, {85, 0.75f, 2},
        {86, 0.75f, -1}, {30, 0.25f, -1}, {65, 0.75f, 1},  {75, 0.25f, 2},
    };
    for (const Case& c : cases)
    {
        uint8_t row[128];
        DedaSpectrumRow(tables, c.note, 300, c.pressure, row);
        if (c.bank < 0)
            EXPECT_TRUE(RowIsSilent(row)) << c.note << " at " << c.pressure;
        else
            EXPECT_TRUE(RowIs(row, c.bank)) << c.note << " at " << c.pressure;
    }
    // On a tie the lower note is taken.
    std::vector<uint8_t> stream;
    Record(stream, 50, 1, [](int) { return 20; });
    Record(stream, 54, 1, [](int) { return 40; });
    // Reading again replaces the earlier tables: bank 1 no longer has note 60, so asking for 60
    // gives -1, with 54 six semitones away. Note 52 is the tie, 2 from both 50 and 54.
    DedaTables::Read(tables, stream.data(), stream.size());
    EXPECT_EQ(NearestDedaNote(tables, 1, 52), 50);
    EXPECT_EQ(NearestDedaNote(tables, 1, 59), 54);
    EXPECT_EQ(NearestDedaNote(tables, 1, 60), -1);
}

// The expected frames run forward to 599, back to 100 as 1199 - F (700 gives 499), then forward
// again as F - 1000 (1599 gives 599), after which 599 is held. The piano has no way back and holds
// 599 once it gets there.
TEST(DEDA2Module, TableFramesLoopBackOnceOrHoldForThePiano)
{
    struct Case
    {
        int frame; // F before folding
        int played, piano;
    };
    const Case cases[] = {{1, 1, 1},        {599, 599, 599},  {600, 599, 599},  {700, 499, 599}, {1099, 100, 599},
                          {1100, 100, 599}, {1599, 599, 599}, {1600, 599, 599}, {5000, 599, 599}};
    for (const Case& c : cases)
    {
        // 128-sample blocks: F = age / 2 + 1.
        const int age = 2 * (c.frame - 1);
        EXPECT_EQ(DedaTableFrame(age, 128, false), c.played) << c.frame;
        EXPECT_EQ(DedaTableFrame(age, 128, true), c.piano) << c.frame;
    }
    // Two blocks of 128 samples share a table frame, so age 1 is still in frame 1. At 64 samples
    // four blocks share one: 9 / 4 is 2, plus 1 gives frame 3.
    EXPECT_EQ(DedaTableFrame(1, 128, false), 1);
    EXPECT_EQ(DedaTableFrame(9, 64, false), 3);
    EXPECT_EQ(DedaTableFrame(599, 256, false), 599);
    EXPECT_EQ(DedaTableFrame(600, 256, false), 599);
}

// Names are matched with case, so "sax" gets no resource, just like Cello, and both have empty
// tables. The piano flag does not decide the other defaults: E-Piano has it set, yet shares
// spread, release and bend range with Sax.
TEST(DEDA2Module, InstrumentsPickTheirDataAndDefaults)
{
    struct Case
    {
        const char* name;
        const char* resource;
        bool piano;
        double spread, release;
        int bendRange;
    };
    const Case cases[] = {
        {"Sax", "baritonesax_deda", false, 0.2, 0.1, 4},
        {"Piano", "steinway_deda", true, 0.1, 0.5, 0},
        {"E-Piano", "rhodes_deda", true, 0.2, 0.1, 4},
        {"Trombone", "basstrombone_deda", false, 0.2, 0.1, 4},
        {"Clarinet", "clarinetsustain_deda", false, 0.2, 0.1, 4},
        {"French Horn", "frenchhornsustain_deda", false, 0.2, 0.1, 4},
        {"Bassoon", "bassoonsustain_deda", false, 0.2, 0.1, 4},
        {"Cello", nullptr, false, 0.2, 0.1, 4},
        {"sax", nullptr, false, 0.2, 0.1, 4},
    };
    for (const Case& c : cases)
    {
        DedaRig rig(kRate, c.name, 1.0f);
        const DEDA2Module& m = rig.mod;
        if (c.resource == nullptr)
            EXPECT_EQ(DEDA2Module::ResourceFor(c.name), nullptr) << c.name;
        else
            EXPECT_STREQ(DEDA2Module::ResourceFor(c.name), c.resource) << c.name;
        EXPECT_EQ(m.Tables().IsEmpty(), c.resource == nullptr) << c.name;
        EXPECT_EQ(m.IsPiano(), c.piano) << c.name;
        EXPECT_NEAR(m.modulations[DEDA2Module::kSpread].Value(), c.spread, 1e-6) << c.name;
        EXPECT_NEAR(m.modulations[BaseMOD::kRelease].Value(), c.release, 1e-6) << c.name;
        EXPECT_EQ(m.BendRange(), c.bendRange) << c.name;
        EXPECT_STREQ(rig.mod.Caption(BaseMOD::kStrike), "MORPH");
    }
    DedaRig epiano(kRate, "E-Piano", 2.0f);
    EXPECT_EQ(epiano.mod.Gain(), 2.0f);
}

TEST(DEDA2Module, TheSecondPanelTextureCarriesTheNotice)
{
    DedaRig rig(kRate, "Sax", 1.0f);
    rig.mod.BuildPanel("Sax MOD");
    ASSERT_NE(rig.mod.bodyTexture, nullptr);
    EXPECT_TRUE(rig.mod.bodyTexture->HasLabel("This is just an experiment. It will be removed in future versions."));
}

// With no table data the Cello still makes a slot for its note but adds no sound of its own.
// Samples are compared exactly, not within a tolerance, so both rigs need the same input, notes
// and rate.
TEST(DEDA2Module, CelloGivesOnlyTheBanksResidual)
{
    DedaRig cello(kRate, "Cello", 1.0f);
    modtest::Rig bank(true, 0.0f, kRate); // the same bank, silent voices
    NotePlayer a, b;
    const double f = NoteToFrequency(52) / kRate;
    int sample = 0;
    float loudest = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        a.Next();
        a.Play(3, 52.0f, 90.0f);
        b.Next();
        b.Play(3, 52.0f, 90.0f);
        // sample goes up after both rigs have run, so they get the same input and the sine
        // continues across blocks without a jump.
        auto in = [&](int k) { return 0.3f * static_cast<float>(std::sin(2.0 * M_PI * f * (sample + k))); };
        cello.Block(a.Frame(), in);
        bank.Block(b.Frame(), in);
        sample += 128;
        ASSERT_EQ(cello.mod.Slots().size(), 1u);
        for (int k = 0; k < 128; ++k)
        {
            ASSERT_EQ(cello.left[k], bank.left[k]) << block << " " << k;
            ASSERT_EQ(cello.right[k], cello.left[k]) << block << " " << k; // the residual alone, on both sides
        }
        loudest = std::max(loudest, Peak(cello.left));
    }
    // Without this the comparison would also pass if both rigs were silent.
    EXPECT_GT(loudest, 0.0f);
}

// partials counts from 0 and Amplitudes from 1, so harmonic h is limited to h times partials[h -
// 1]: 4 x 0.5 = 2 for harmonic 4, but 5 x 0.004 = 0.02 for harmonic 5. Where the partial is 0 the
// harmonic may not rise above 0 in any of the 30 blocks.
TEST(DEDA2Module, TheFirstElevenHarmonicsStayUnderTheMeasuredPartials)
{
    DedaRig rig(kRate, "Sax", 1.0f);
    rig.Audio(BaseMOD::kPressure) = ParameterRecord(0);
    rig.Audio(BaseMOD::kPressure).SetValue(0.5);
    auto voice = std::static_pointer_cast<DEDA2Module::DEDAVoice>(rig.mod.CreateVoice(Voice(52, 0.0f)));
    float amp[128], cut[128];
    std::fill(amp, amp + 128, 1.0f);
    std::fill(cut, cut + 128, 0.1f);
    SignalBlock::StereoArea block{};
    block.count = 128;
    const float partials[] = {0.02f, 0.001f, 0.0f, 0.5f, 0.004f, 0.0001f, 0.03f, 0.0f, 0.002f, 0.01f, 0.0f};
    FrameVoice v = Voice(52, 0.0f);
    for (int h = 0; h < 11; ++h)
        v.partials[h].amplitude = partials[h];
    for (int b = 0; b < 30; ++b)
    {
        voice->Render(&v, block, amp, cut, 128);
        for (int h = 1; h <= 11; ++h)
            ASSERT_LE(voice->Amplitudes()[h], h * partials[h - 1]) << b << " harmonic " << h;
        v.PushFrame(52.0f, 90.0f, 0.5f, 2.67f);
    }
    EXPECT_GT(voice->Amplitudes()[1], 0.0f);
    EXPECT_GT(Peak(std::vector<float>(block.left, block.left + 128)), 0.0f);

    // All partials 0: level 0, silence.
    auto quiet = std::static_pointer_cast<DEDA2Module::DEDAVoice>(rig.mod.CreateVoice(Voice(52, 0.0f)));
    FrameVoice zero = Voice(52, 0.0f);
    for (int b = 0; b < 10; ++b)
    {
        // The area still holds the first voice's output, and Render works on what a block already
        // contains, so it is cleared for the peaks to be the quiet voice's own.
        std::fill(block.left, block.left + 256, 0.0f);
        std::fill(block.right, block.right + 256, 0.0f);
        quiet->Render(&zero, block, amp, cut, 128);
        EXPECT_EQ(quiet->Level(), 0.0);
        EXPECT_EQ(Peak(std::vector<float>(block.left, block.left + 128)), 0.0f) << b;
        EXPECT_EQ(Peak(std::vector<float>(block.right, block.right + 128)), 0.0f) << b;
        zero.PushFrame(52.0f, 90.0f, 0.5f, 2.67f);
    }
}

// Oscillators are sounded in chunks of 16 samples, so a block of 12 gets none, even with partials
// at 0.3. What the block holds is still multiplied by amp, on the right 0.5 x -2 = -1. The
// envelope arrays end at 12, so Render may not read past the length it is given.
TEST(DEDA2Module, ABlockUnderSixteenSamplesGetsOnlyTheEnvelope)
{
    DedaRig rig(kRate, "Sax", 1.0f);
    auto voice = rig.mod.CreateVoice(Voice(52, 0.3f));
    SignalBlock::StereoArea block{};
    block.count = 12;
    float amp[12], cut[12];
    for (int i = 0; i < 12; ++i)
    {
        block.left[i] = 1.0f + i;
        block.right[i] = -2.0f;
        amp[i] = 0.5f;
        cut[i] = 0.1f;
    }
    FrameVoice v = Voice(52, 0.3f);
    voice->Render(&v, block, amp, cut, 12);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(block.left[i], 0.5f * (1.0f + i)) << i;
        EXPECT_EQ(block.right[i], -1.0f) << i;
    }
}

// The groups are set up once and copied, so both versions start from the same state and then
// advance their own. Eight chunks of 16 samples make one block of 128, which gives a drift between
// the two time to show. The tolerance leaves room for rounding in the float sums.
TEST(DEDA2Module, FourLaneAndPlainOscillatorsAgree)
{
    using Voice = DEDA2Module::DEDAVoice;
    static Voice::Group a[Voice::kGroups], b[Voice::kGroups];
    for (int g = 0; g < Voice::kGroups; ++g)
    {
        float h[4], f[4], amp[4];
        for (int l = 0; l < 4; ++l)
        {
            h[l] = float(4 * g + l);
            f[l] = std::min(0.99f, h[l] * 0.0017f);
            amp[l] = 0.01f / (1.0f + h[l]);
        }
        Voice::UpdateOscillatorGroup(a[g], h, f, amp, 0.04f);
        b[g] = a[g];
    }
    float la[16], ra[16], lb[16], rb[16];
    for (int chunk = 0; chunk < 8; ++chunk)
    {
        Voice::SoundGroups(a, Voice::kGroups, la, ra);
        Voice::SoundGroupsScalar(b, Voice::kGroups, lb, rb);
        for (int k = 0; k < 16; ++k)
        {
            ASSERT_NEAR(la[k], lb[k], 1e-5f) << chunk << " " << k;
            ASSERT_NEAR(ra[k], rb[k], 1e-5f) << chunk << " " << k;
        }
    }
}

// Three blocks run before counting so that the voices are already set up. The inner scope ends the
// count before the vector for Peak is made, and that peak shows that the module was not silent.
TEST(DEDA2Module, HeldNotesAllocateNothing)
{
    DedaRig rig(kRate, "Sax", 1.0f);
    NotePlayer player;
    auto block = [&](int b) {
        player.Next();
        player.Play(1, 45.0f);
        player.Play(2, 52.0f);
        auto* area = static_cast<SignalBlock::StereoArea*>(rig.block.MakeCleared(SignalBlock::kStereo));
        for (int k = 0; k < 128; ++k)
            area->left[k] = area->right[k] = 0.2f * static_cast<float>(std::sin(0.02 * (b * 128 + k)));
        rig.mod.ProcessAudioFrame(rig.block, player.Frame());
    };
    for (int b = 0; b < 3; ++b)
        block(b);
    ASSERT_EQ(rig.mod.Slots().size(), 2u);
    {
        tonvik::test::ScopedAllocationCount count;
        for (int b = 3; b < 203; ++b)
            block(b);
        EXPECT_EQ(count.Allocations(), 0);
    }
    const SignalBlock::StereoArea* out = rig.block.AsStereo();
    EXPECT_GT(Peak(std::vector<float>(out->left, out->left + 128)), 0.0f);
}

// A fresh voice of each age plays the row of its table frame: the same row
// gives the same harmonics.
TEST(DEDA2Module, VoicesPlayTheFrameOfTheirAge)
{
    // Each call makes a fresh voice from a frame voice whose age is already set, so no earlier
    // frame can influence the amplitudes and they can be compared for exact equality.
    auto harmonics = [](DedaRig& rig, int frame) {
        rig.Audio(BaseMOD::kPressure) = ParameterRecord(0);
        rig.Audio(BaseMOD::kPressure).SetValue(0.5);
        FrameVoice v = Voice(60, 0.05f);
        v.age = 2 * (frame - 1); // 128-sample blocks: two per table frame
        auto voice = std::static_pointer_cast<DEDA2Module::DEDAVoice>(rig.mod.CreateVoice(v));
        SignalBlock::StereoArea block{};
        block.count = 128;
        float amp[128], cut[128];
        std::fill(amp, amp + 128, 1.0f);
        std::fill(cut, cut + 128, 0.1f);
        voice->Render(&v, block, amp, cut, 128);
        return std::vector<float>(voice->Amplitudes(), voice->Amplitudes() + 128);
    };
    DedaRig piano(kRate, "Piano", 1.0f);
    // The piano holds 599, while Sax turns back: 1099 plays 1199 - 1099 = 100. The unequal pairs
    // show that the compared frames really differ; without them the equal pairs would prove
    // little.
    EXPECT_EQ(harmonics(piano, 600), harmonics(piano, 599));
    EXPECT_EQ(harmonics(piano, 1099), harmonics(piano, 599));
    EXPECT_EQ(harmonics(piano, 3000), harmonics(piano, 599));
    EXPECT_NE(harmonics(piano, 100), harmonics(piano, 599));
    DedaRig sax(kRate, "Sax", 1.0f);
    EXPECT_EQ(harmonics(sax, 1099), harmonics(sax, 100));
    EXPECT_EQ(harmonics(sax, 700), harmonics(sax, 499));
    EXPECT_EQ(harmonics(sax, 3000), harmonics(sax, 599));
    EXPECT_NE(harmonics(sax, 1099), harmonics(sax, 599));
}

// The panel: the knob column, then the power switch across the bottom, lit
// while the instrument plays.
TEST(DEDA2Module, ThePowerSwitchShowsWhetherTheInstrumentPlays)
{
    DedaRig rig(kRate, "Sax", 1.0f);
    rig.mod.BuildPanel("Sax MOD");
    const Sprite panel(900, 300);
    for (const auto& [power, lit] : {std::pair<double, float>{1.0, 1.0f}, {0.3, 0.0f}})
    {
        rig.mod.modulations[BaseMOD::kPower].SetValue(power);
        MouseState mouse;
        // Drops the sprites of the pass before, so that the count below covers a single painting.
        rig.apis.proxy.ClearSprites();
        rig.mod.PaintBody(panel, mouse, nullptr);
        int switches = 0;
        // The switch is recognised by its texture. The null check keeps sprites without one from
        // matching if the power texture is missing.
        for (const Sprite& s : rig.apis.proxy.GetSprites())
            if (s.texture != nullptr && s.texture == rig.mod.parameterTextures[BaseMOD::kPower])
            {
                ++switches;
                EXPECT_EQ(s.meter, lit) << power;
            }
        EXPECT_EQ(switches, 1) << power;
    }
}
