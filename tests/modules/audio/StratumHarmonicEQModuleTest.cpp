// The harmonic equaliser, constructed directly (no factory name makes it):
// its 13 parameters with their texts, the four programs and the attack time
// they set, the per-note tables ProcessFrame fills (the louder partial on a
// note decides; harmonics above note 127 have no entry), its state by name,
// the slider boxes at the loudest voice and an audio pass that gives the
// signal back and allocates nothing.
#include "tests/modules/midi/MidiModuleTestSupport.h"

#include "core/SignalBlock.h"
#include "framework/ModuleKinds.h"
#include "modules/audio/HarmonicEQEntryPoints.h"
#include "modules/audio/StratumHarmonicEQModule.h"
#include "modules/audio/VoiceSliders.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using HarmonicEQModule = miditest::ModuleTest<StratumHarmonicEQModule>;

namespace
{
// A voice record for ProcessFrame: its fundamental and its 8 partial amplitudes.
struct EqVoice
{
    // In Hz; it decides which note the voice's partials land on.
    float fundamental;
    // Entry h - 1 is the amplitude of harmonic h, so partials[1] belongs to twice the fundamental.
    float partials[8];
};

// Runs the table's ProcessFrame on the voices and reads both tables back.
void EqRun(StratumHarmonicEQModule& m, const std::vector<EqVoice>& voices, std::vector<float>& frequencies,
           std::vector<float>& gains)
{
    // Notes and ages are the same for each voice. The tables follow the fundamentals: a voice at
    // 110 Hz fills note 45 although its note here says 60.
    std::vector<uint8_t> notes(voices.size(), 60);
    std::vector<float> ages(voices.size(), 0.1f), fundamentals;
    std::vector<const float*> rows;
    // The loop variable has to be a reference. rows keeps pointers to the partials inside voices,
    // and a copy would be gone before processFrame reads them.
    for (const EqVoice& v : voices)
    {
        fundamentals.push_back(v.fundamental);
        rows.push_back(v.partials);
    }
    // processFrame builds the tables inside the module and processEq copies them out, so the order
    // matters.
    m.entries.processFrame(int32_t(voices.size()), notes.data(), ages.data(), fundamentals.data(), rows.data());
    // Filled with -1, which is neither a frequency nor a gain. An entry that processEq did not
    // write therefore differs from 0, which the tests below read as "no entry".
    frequencies.assign(128, -1.0f);
    gains.assign(128, -1.0f);
    m.entries.processEq(frequencies.data(), gains.data());
}

// The gain the table is expected to hold for a level in dB.
float EqGain(float db)
{
    // Divides by 40, not 20, so this is the square root of the amplitude ratio: 12 dB gives 1.995
    // and not 3.98, and -12 dB gives 0.501.
    return std::pow(10.0f, db / 40.0f);
}
} // namespace

TEST_F(HarmonicEQModule, ThirteenParametersStartingWithQAndTheirTexts)
{
    auto m = Make();
    EXPECT_EQ(m->name, "Stratum Harmonic EQ");
    EXPECT_EQ(m->kind, kModuleKindAudio);
    // An ASSERT, because the names are indexed up to 12 below.
    ASSERT_EQ(m->GetParameterCount(), 13);
    EXPECT_EQ(m->parameterNames[0], "Q");
    EXPECT_EQ(m->parameterNames[1], "1. Fundamental");
    EXPECT_EQ(m->parameterNames[5], "5. Third");
    EXPECT_EQ(m->parameterNames[10], "10th harmonic");
    EXPECT_EQ(m->parameterNames[11], "Attack");
    EXPECT_EQ(m->parameterNames[12], "Release");
    EXPECT_EQ(m->entries.getNumPrograms(), 4);
    EXPECT_STREQ(m->entries.getProgramName(3), "Pluck");
    // The programs have the indices 0 to 3; one past the last gives null, not an empty name.
    EXPECT_EQ(m->entries.getProgramName(4), nullptr);
    EXPECT_EQ(m->entries.getEditorWidth(), 32);
    // These two entries stay null, so code that uses the table has to check them before a call.
    EXPECT_EQ(m->entries.processVoice, nullptr);
    EXPECT_EQ(m->entries.processTransient, nullptr);

    struct Case
    {
        int parameter;
        double value;
        float db;
        const char* text;
    };
    // The level is 48 x value - 24: 0.75 gives 12 dB and 0.66 gives 7.68 dB. The text rounds to
    // whole dB, hence "8 dB" for the last case.
    const Case cases[] = {{1, 0.75, 12.0f, "12 dB"},
                          {2, 0.0, -24.0f, "-24 dB"},
                          {10, 0.5, 0.0f, "0 dB"},
                          {3, 1.0, 24.0f, "24 dB"},
                          {4, 0.66, 7.68f, "8 dB"}};
    for (const Case& c : cases)
    {
        m->SetParameter(c.parameter, c.value);
        // GainDb takes no module, yet follows what m was given: the gains are shared and not kept
        // per instance.
        EXPECT_NEAR(HarmonicEQ::GainDb(c.parameter), c.db, 1e-4f) << c.parameter;
        EXPECT_NEAR(m->GetParameter(c.parameter), c.value, 1e-6) << c.parameter;
        EXPECT_EQ(m->FormatParameterText(c.parameter), c.text) << c.parameter;
    }
    m->SetParameter(HarmonicEQ::kAttack, 0.334);
    // The text has a scale of its own: 0.334 reads 347 ms, while attackMs for the same value is
    // 334.
    EXPECT_EQ(m->FormatParameterText(HarmonicEQ::kAttack), "347 ms");
    // Q and Release were not touched above and still stand at 0.
    EXPECT_DOUBLE_EQ(m->GetParameter(0), 0.0);
    EXPECT_DOUBLE_EQ(m->GetParameter(12), 0.0);
}

TEST_F(HarmonicEQModule, ProgramsSetGainsFadeInAndOnceTheEffectIsPreparedItsAttack)
{
    auto m = Make();
    // Prepare makes this module's attackMs the attack target. The programs below write through
    // that target, so it has to come first.
    m->Prepare(false, 48000, 128);
    EXPECT_EQ(m->attackMs, 334); // round(fade-in x 1000)
    EXPECT_EQ(HarmonicEQ::AttackTarget(), &m->attackMs);

    m->entries.setCurrentProgram(1); // "Harmonic"
    // Entry 0 is a filler that lets the index be the harmonic's number, which is also its
    // parameter's number.
    const float harmonic[11] = {0, 12.0f, 12.0f, 7.68f, 0, -12.0f, -12.0f, -12.0f, 0, 0, 0};
    for (int h = 1; h <= 10; ++h)
        EXPECT_NEAR(HarmonicEQ::GainDb(h), harmonic[h], 1e-5f) << h;
    EXPECT_FLOAT_EQ(HarmonicEQ::FadeIn(), 0.33f);
    // The program's fade-in reaches the attack time at once: 0.33 x 1000 = 330.
    EXPECT_EQ(m->attackMs, 330);

    m->entries.setCurrentProgram(2); // "Feedback": the others back to 0 dB
    EXPECT_FLOAT_EQ(HarmonicEQ::GainDb(1), 24.0f);
    EXPECT_FLOAT_EQ(HarmonicEQ::GainDb(2), 0.0f);
    EXPECT_FLOAT_EQ(HarmonicEQ::GainDb(3), 24.0f);
    EXPECT_EQ(m->attackMs, 400);

    m->entries.setCurrentProgram(3); // "Pluck"
    // Eight harmonics, as many as a voice has partials, go to the bottom of the range; the ninth
    // is checked at 0 dB below.
    for (int h = 1; h <= 8; ++h)
        EXPECT_FLOAT_EQ(HarmonicEQ::GainDb(h), -24.0f) << h;
    EXPECT_FLOAT_EQ(HarmonicEQ::GainDb(9), 0.0f);
    EXPECT_FLOAT_EQ(HarmonicEQ::FadeIn(), 0.0f);
    EXPECT_EQ(m->attackMs, 0);

    // "Natural" restores the fade-in and the gains but leaves the attack time.
    m->SetParameter(HarmonicEQ::kAttack, 0.123);
    // 123 is neither Pluck's 0 nor the 334 that Natural's fade-in would give, so the check after
    // the program change can tell whether the attack was written.
    EXPECT_EQ(m->attackMs, 123);
    m->entries.setCurrentProgram(0);
    // From here the two disagree until something writes the attack again: attackMs is 123 while
    // the fade-in is 0.334.
    EXPECT_EQ(m->attackMs, 123);
    EXPECT_FLOAT_EQ(HarmonicEQ::FadeIn(), 0.334f);
    for (int h = 1; h <= 10; ++h)
        EXPECT_FLOAT_EQ(HarmonicEQ::GainDb(h), 0.0f) << h;
}

// The target is one pointer shared by all instances and points into a module, so it must not
// outlive that module.
TEST_F(HarmonicEQModule, AnEffectThatGoesAwayIsNoLongerTheAttackTarget)
{
    auto kept = Make();
    {
        // Declared before the module that uses its proxy, so it is destroyed after it.
        miditest::Apis otherApis;
        StratumHarmonicEQModule gone(otherApis.proxy, LoadData{});
        kept->Prepare(false, 48000, 128);
        gone.Prepare(false, 48000, 128);
        // Both were prepared, and the later Prepare takes the target.
        EXPECT_EQ(HarmonicEQ::AttackTarget(), &gone.attackMs);
    }
    // The target becomes null. It does not fall back to kept, although kept is still alive and
    // prepared.
    EXPECT_EQ(HarmonicEQ::AttackTarget(), nullptr);
    kept->SetParameter(HarmonicEQ::kAttack, 0.5); // writes nowhere
    // Still the value from its first Prepare. The new fade-in of 0.5 is stored all the same, and
    // the next Prepare turns it into 500.
    EXPECT_EQ(kept->attackMs, 334);
    kept->Prepare(false, 48000, 128);
    EXPECT_EQ(kept->attackMs, 500);
    // Another instance going away leaves the kept one's target alone.
    {
        miditest::Apis otherApis;
        StratumHarmonicEQModule other(otherApis.proxy, LoadData{});
        // kept is prepared last and other never, so the target is not other's when other is
        // destroyed. A destructor that cleared the target without comparing it would fail here.
        kept->Prepare(false, 48000, 128);
    }
    EXPECT_EQ(HarmonicEQ::AttackTarget(), &kept->attackMs);
}

TEST_F(HarmonicEQModule, TheLouderPartialOnANoteDecidesItsFrequencyAndGain)
{
    auto m = Make();
    m->Prepare(false, 48000, 128);
    // The level formula turned round: (-12 + 24) / 48 = 0.25, and for +12 dB 0.75. Opposite gains
    // show which harmonic won a note.
    m->SetParameter(1, (-12.0 + 24.0) / 48.0); // harmonic 1 at -12 dB
    m->SetParameter(2, (12.0 + 24.0) / 48.0);  // harmonic 2 at +12 dB
    // A at 110 Hz: its second harmonic (220 Hz) lands on note 57, where B's
    // fundamental (221 Hz) lands too.
    struct Case
    {
        // The amplitudes of the two partials that meet on note 57.
        float aSecond, bFirst;
        float frequency, gain;
    };
    // With 0.8 against 0.5 A's second harmonic wins, giving 220 Hz and harmonic 2's gain. With 0.3
    // against 0.5 B's fundamental wins, giving 221 Hz and harmonic 1's gain.
    const Case cases[] = {{0.8f, 0.5f, 220.0f, EqGain(12.0f)}, {0.3f, 0.5f, 221.0f, EqGain(-12.0f)}};
    for (const Case& c : cases)
    {
        const EqVoice a{110.0f, {0.9f, c.aSecond, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}};
        const EqVoice b{221.0f, {c.bFirst, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}};
        // Both orders of the voices must give the same tables, so amplitude decides and not which
        // voice comes first or last.
        for (const auto& voices : {std::vector<EqVoice>{a, b}, std::vector<EqVoice>{b, a}})
        {
            std::vector<float> frequencies, gains;
            EqRun(*m, voices, frequencies, gains);
            EXPECT_FLOAT_EQ(frequencies[57], c.frequency);
            EXPECT_FLOAT_EQ(gains[57], c.gain);
            // Only A's fundamental lands on note 45, so this entry is the same in both cases.
            EXPECT_FLOAT_EQ(frequencies[45], 110.0f);
            EXPECT_FLOAT_EQ(gains[45], EqGain(-12.0f));
        }
    }
    EXPECT_EQ(HarmonicEQ::NoteOf(440.0), 69);
    // 0.5 Hz would be about note -48; the result is held at 0, which keeps it usable as a table
    // index.
    EXPECT_EQ(HarmonicEQ::NoteOf(0.5), 0);
}

TEST_F(HarmonicEQModule, HarmonicsAboveNote127HaveNoEntryAndLeaveTheOthersAlone)
{
    auto m = Make();
    m->Prepare(false, 48000, 128);
    // The two harmonics get opposite gains, so each entry shows which one filled it.
    m->SetParameter(1, (12.0 + 24.0) / 48.0);
    m->SetParameter(2, (-12.0 + 24.0) / 48.0);
    // A low note (23) first, then notes 97 to 127, every partial at full level.
    std::vector<EqVoice> voices;
    // Equal temperament from A = 440 Hz on note 69, the inverse of NoteOf.
    auto add = [&voices](int note) {
        EqVoice v{float(440.0 * std::pow(2.0, (note - 69) / 12.0)), {}};
        for (float& p : v.partials)
            p = note == 23 ? 1.0f : 0.9f;
        voices.push_back(v);
    };
    // Its eighth harmonic is three octaves up, on note 59. None of the later voices reaches that
    // low, so only a misplaced write could disturb its entries.
    add(23);
    // From note 116 on even the second harmonic lies above 127. Note 99's fifth harmonic, 5 x 2489
    // = 12445 Hz, is the first in this list that rounds to note 127.
    for (int note = 97; note <= 127; ++note)
        add(note);
    ASSERT_EQ(voices.size(), 32u);
    std::vector<float> frequencies, gains;
    EqRun(*m, voices, frequencies, gains);
    // The low note's own entries: harmonic 1 on 23, harmonic 2 on 35.
    EXPECT_NEAR(frequencies[23], voices[0].fundamental, 1e-3f);
    EXPECT_FLOAT_EQ(gains[23], EqGain(12.0f));
    EXPECT_NEAR(frequencies[35], 2.0f * voices[0].fundamental, 1e-3f);
    EXPECT_FLOAT_EQ(gains[35], EqGain(-12.0f));
    // Note 127 holds the first of the equally loud partials on it.
    EXPECT_GT(frequencies[127], 12000.0f);
    // Every entry that holds a frequency holds one that lands on its note.
    for (int n = 0; n < 128; ++n)
        if (frequencies[n] != 0.0f)
        {
            // A partial above the range that was clamped or wrapped into the table would sit on a
            // note its frequency does not belong to. Entries at 0 are skipped as empty.
            EXPECT_EQ(HarmonicEQ::NoteOf(frequencies[n]), n) << n;
        }
}

TEST_F(HarmonicEQModule, TheStateKeepsTheThirteenParametersByNameWithCables)
{
    auto m = Make();
    m->SetParameter(1, 0.75);
    m->SetParameter(7, 0.25);
    m->SetParameter(HarmonicEQ::kAttack, 0.5);
    const std::string text = miditest::SavedText(*m);
    // Names that contain spaces are quoted, values have two decimals, and parameters left alone
    // are written too.
    EXPECT_EQ(text, "Q : 0.00\n\"1. Fundamental\" : 0.75\n\"2. Octave\" : 0.50\n\"3. Fifth\" : 0.50\n"
                    "\"4. Octave\" : 0.50\n\"5. Third\" : 0.50\n\"6th harmonic\" : 0.50\n\"7th harmonic\" : 0.25\n"
                    "\"8th harmonic\" : 0.50\n\"9th harmonic\" : 0.50\n\"10th harmonic\" : 0.50\nAttack : 0.50\n"
                    "Release : 0.00\n");

    // Parameter 3 is a cable here, so it carries a block with its host and parameter in place of a
    // number.
    const std::string saved = "Q : 0.00\n\"1. Fundamental\" : 0.25\n\"2. Octave\" : 0.50\n\"3. Fifth\" : Cable\n"
                              "{\n   host : 12\n   parameter : 3\n}\n\"4. Octave\" : 0.50\n\"5. Third\" : 0.50\n"
                              "\"6th harmonic\" : 0.50\n\"7th harmonic\" : 0.50\n\"8th harmonic\" : 1.00\n"
                              "\"9th harmonic\" : 0.50\n\"10th harmonic\" : 0.50\nAttack : 0.20\nRelease : 0.00\n";
    miditest::ParsedState state(saved);
    // A second set of Apis, so that the loaded module does not share m's proxy.
    miditest::Apis loadApis;
    StratumHarmonicEQModule loaded(loadApis.proxy, state.data);
    // 48 x 0.25 - 24 = -12 dB, and 1.00 below is the top of the range, 24 dB. Loading thus reaches
    // the shared gains as well.
    EXPECT_NEAR(HarmonicEQ::GainDb(1), -12.0f, 1e-4f);
    EXPECT_NEAR(HarmonicEQ::GainDb(8), 24.0f, 1e-4f);
    EXPECT_NEAR(HarmonicEQ::FadeIn(), 0.2f, 1e-6f);
    EXPECT_EQ(loaded.modulations[3].kind, kCableKind);
    // Saving gives the same text back character for character, the cable's block included.
    EXPECT_EQ(miditest::SavedText(loaded), saved);
}

TEST_F(HarmonicEQModule, EightBoxesAtTheLoudestVoicesValuesInTheirArea)
{
    auto m = Make();
    m->BuildPanel("Harmonic EQ");
    m->Prepare(false, 48000, 128);
    OndrelFrame frame;
    // The length in ms of 128 samples at 48 kHz.
    frame.durationInMs = 128.0f / 48.0f;
    frame.notes.AppendVoice()->Start(7001, 45, 45.0f, 20.0f, 0.5f, 0, 0);
    // The louder voice comes second, so picking simply the first voice would fail.
    frame.notes.AppendVoice()->Start(7002, 52, 52.0f, 90.0f, 0.5f, 0, 0);
    SignalBlock block(128);
    block.MakeCleared(SignalBlock::kStereo);
    m->ProcessAudioFrame(block, &frame);
    EXPECT_EQ(m->loudest.id, 7002);
    // The audio pass above sets loudest only; shown follows when the frame is handed over.
    m->ObserveFrame(&frame);
    EXPECT_EQ(m->shown.id, 7002);

    const Sprite panel(800, 400);
    MouseState idle;
    // Drops what was drawn before, so that the counts below cover this one paint.
    apis.proxy.ClearSprites();
    m->PaintBody(panel, idle, nullptr);
    // The area as fractions of the panel, written out here independently of the module.
    const float areaY = 0.27f * panel.hh, areaH = 0.39f * panel.hh;
    const float areaX = 0.05f * panel.ww, areaW = 0.9f * panel.ww;
    for (int p = 1; p <= 8; ++p)
    {
        int found = 0;
        for (const Sprite& s : apis.proxy.GetSprites())
            if (s.texture == m->parameterTextures[p] && m->parameterTextures[p] != nullptr)
            {
                ++found;
                const float v = float(m->GetParameter(p));
                // y grows downwards, so a value of 1 puts the centre at the top of the area and
                // 0.5 halfway down.
                EXPECT_NEAR(s.yy + s.hh * 0.5f, areaY + (1.0f - v) * areaH, 0.01f) << p;
                // Columns start every 1/8 and are 1/9 wide: for p = 3 the centre is at 0.25 +
                // 0.056 = 0.306 of the area's width.
                EXPECT_NEAR(s.xx + s.ww * 0.5f, areaX + ((p - 1) * 0.125f + 0.5f / 9.0f) * areaW, 0.01f) << p;
            }
        // A parameter without a texture cannot be told apart among the sprites, so for it no match
        // is expected.
        EXPECT_EQ(found, m->parameterTextures[p] != nullptr ? 1 : 0) << p;
    }
}

TEST_F(HarmonicEQModule, AHeldNoteComesBackAsItWentInAndTheBlocksAllocateNothing)
{
    auto m = Make();
    m->Prepare(false, 48000, 128);
    OndrelFrame frame;
    frame.durationInMs = 128.0f / 48.0f;
    FrameVoice* voice = frame.notes.AppendVoice();
    voice->Start(7101, 57, 57.0f, 80.0f, 0.5f, 0, 0);
    // Falling amplitudes, 0.5, 0.25, 0.167 and so on, give the voice eight partials for the
    // tables.
    for (int h = 0; h < 8; ++h)
        voice->partials[h].amplitude = 0.5f / float(h + 1);
    SignalBlock block(128);
    // Done before counting, so that MakeCleared inside the counted blocks finds its memory.
    block.Reserve();
    double error = 0.0, energy = 0.0;
    // Runs on across the blocks. Restarting the sine in each block would put a jump at every
    // boundary.
    int64_t at = 0;
    auto run = [&](bool measure) {
        auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
        // Keeps the input, because the module works in place and the block holds its output
        // afterwards.
        float in[128];
        for (int i = 0; i < 128; ++i, ++at)
            in[i] = stereo->left[i] = stereo->right[i] =
                float(0.3 * std::sin(2.0 * M_PI * 220.0 * double(at) / 48000.0));
        m->ProcessAudioFrame(block, &frame);
        // The test ages the voice itself, one step per block, as for a note that is held.
        ++voice->age;
        if (measure)
            for (int i = 0; i < 128; ++i)
            {
                error += std::pow(double(block.Stereo()->left[i] - in[i]), 2.0);
                energy += double(in[i]) * in[i];
            }
    };
    // 40 blocks, about 107 ms, pass unmeasured so that the start of the note does not count.
    for (int b = 0; b < 40; ++b)
        run(false);
    tonvik::test::ScopedAllocationCount count;
    for (int b = 0; b < 40; ++b)
        run(true);
    EXPECT_EQ(count.Allocations(), 0);
    // Relative to the signal's energy: 1e-8 is an error 80 dB below it.
    EXPECT_LT(error, 1e-8 * energy);
    std::vector<float> frequencies(128), gains(128);
    m->entries.processEq(frequencies.data(), gains.data());
    // The voice's pitch of 57 is 220 Hz. The vectors above are made after the count was checked,
    // so they do not disturb it.
    EXPECT_NEAR(frequencies[57], 220.0f, 0.01f);
}
