// The scripted harmonic effect runtime with tables made here: a table that
// changes nothing gives the input back, a frame without voices goes through
// ProcessTransient alone, ProcessFrame sees every voice of a full frame, a
// voice changing note every frame leaves released renderers that fade and go,
// the rate before and after Prepare, and no allocation per block.
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "modules/audio/ScriptedNHXEffect.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// What the test tables saw (their entries are plain functions).
struct Seen
{
    int prepares = 0;
    int32_t preparedRate = 0;
    int32_t preparedHarmonics = 0;
    int voiceCalls = 0;
    int frameCalls = 0;
    int32_t frameCount = 0;
    std::vector<uint8_t> notes;
    std::vector<float> ages, fundamentals;
    std::vector<std::vector<float>> rows;
    std::vector<double> envelopes;
    std::vector<double> roundedEnvelopes;
};
Seen seen;

void PrepareEntry(uint8_t, int32_t rate, int32_t harmonics, int32_t*, int32_t*, double*)
{
    ++seen.prepares;
    seen.preparedRate = rate;
    seen.preparedHarmonics = harmonics;
}
void UnchangedVoice(uint8_t, int32_t, double*, const double*)
{
    ++seen.voiceCalls;
}
double DoubledTransient(double x, double rounded, double envelope)
{
    seen.roundedEnvelopes.push_back(rounded);
    seen.envelopes.push_back(envelope);
    return 2.0 * x;
}
void CountFrame(int32_t count, const uint8_t*, const float*, const float*, const float* const*)
{
    ++seen.frameCalls;
    seen.frameCount = count;
}
void RecordFrame(int32_t count, const uint8_t* notes, const float* ages, const float* fundamentals,
                 const float* const* rows)
{
    ++seen.frameCalls;
    seen.frameCount = count;
    seen.notes.assign(notes, notes + count);
    seen.ages.assign(ages, ages + count);
    seen.fundamentals.assign(fundamentals, fundamentals + count);
    seen.rows.clear();
    for (int v = 0; v < count; ++v)
        seen.rows.emplace_back(rows[v], rows[v] + 8);
}

EffectEntryPoints Table(bool voice, bool transient, bool frame)
{
    EffectEntryPoints t;
    t.prepare = &PrepareEntry;
    t.processVoice = voice ? &UnchangedVoice : nullptr;
    t.processTransient = transient ? &DoubledTransient : nullptr;
    t.processFrame = frame ? &RecordFrame : nullptr;
    return t;
}

std::unique_ptr<ScriptedNHXEffect> MakeEffect(const EffectEntryPoints& table, double rate = 44100.0)
{
    seen = Seen();
    auto effect = std::make_unique<ScriptedNHXEffect>();
    effect->entries = table;
    effect->Prepare(rate);
    return effect;
}

// A played-guitar-like input: two tones and a little noise.
float Input(int64_t at)
{
    const double t = double(at) / 44100.0;
    const uint32_t noise = uint32_t(at) * 2654435761u;
    return float(0.3 * std::sin(2.0 * M_PI * 220.0 * t) + 0.1 * std::sin(2.0 * M_PI * 661.0 * t) +
                 0.02 * (double(noise >> 8) / double(1 << 24) - 0.5));
}

SignalBlock::MonoArea* FillMono(SignalBlock& block, int64_t& at)
{
    auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
    for (int i = 0; i < 128; ++i)
        mono->samples[i] = Input(at++);
    return mono;
}

void AddVoice(OndrelFrame& frame, int32_t note, int32_t age)
{
    FrameVoice* voice = frame.notes.AppendVoice();
    voice->Start(frame.notes.count, note, float(note), 80.0f, 0.5f, 0, 0);
    voice->age = age;
}
} // namespace

TEST(ScriptedNHXEffect, ATableThatChangesNothingGivesTheInputOnBothChannels)
{
    for (bool withVoiceEntry : {false, true})
    {
        SCOPED_TRACE(withVoiceEntry ? "ProcessVoice leaves the harmonics" : "no ProcessVoice");
        auto effect = MakeEffect(Table(withVoiceEntry, false, false));
        OndrelFrame frame;
        frame.durationInMs = 2.902494f;
        AddVoice(frame, 57, 1);
        AddVoice(frame, 64, 1);
        SignalBlock block(128);
        int64_t at = 0;
        double tonalSeen = 0.0;
        for (int b = 0; b < 40; ++b)
        {
            const int64_t first = at;
            FillMono(block, at);
            effect->Process(block, &frame);
            SignalBlock::StereoArea* out = block.Stereo();
            ASSERT_NE(out, nullptr);
            for (int i = 0; i < 128; ++i)
            {
                ASSERT_EQ(out->left[i], out->right[i]) << b << " " << i;
                ASSERT_NEAR(out->left[i], Input(first + i), 1e-6) << b << " " << i;
            }
            for (FrameVoice& v : frame.notes.voices)
                ++v.age;
            tonalSeen = std::max(tonalSeen, effect->RendererAt(0).voiceGain);
        }
        EXPECT_EQ(effect->RendererCount(), 2);
        // The gains reached 1 and the harmonics were really taken out and put back.
        EXPECT_GE(tonalSeen, 1.0);
        EXPECT_EQ(seen.voiceCalls, withVoiceEntry ? 2 * 40 * 128 : 0);
    }
}

TEST(ScriptedNHXEffect, AFrameWithoutVoicesGoesThroughProcessTransientAlone)
{
    auto effect = MakeEffect(Table(true, true, false));
    OndrelFrame frame;
    SignalBlock block(128);
    int64_t at = 0;
    double envelope = 0.0;
    const double attack = std::exp(-4.605170185988091 / (44100.0 * 10.0 * 0.001));
    const double release = std::exp(-4.605170185988091 / (1000.0 * 44100.0 * 0.001));
    for (int b = 0; b < 4; ++b)
    {
        const int64_t first = at;
        FillMono(block, at);
        effect->Process(block, &frame);
        for (int i = 0; i < 128; ++i)
        {
            const float x = Input(first + i);
            EXPECT_FLOAT_EQ(block.Stereo()->left[i], 2.0f * x);
            EXPECT_FLOAT_EQ(block.Stereo()->right[i], 2.0f * x);
            const double m = std::fabs(double(x));
            envelope = (envelope - m) * (m > envelope ? attack : release) + m;
        }
    }
    EXPECT_EQ(seen.voiceCalls, 0);
    EXPECT_EQ(effect->RendererCount(), 0);
    ASSERT_EQ(seen.envelopes.size(), 4u * 128u);
    EXPECT_NEAR(seen.envelopes.back(), envelope, 1e-12);
    EXPECT_EQ(seen.roundedEnvelopes.back(), double(float(seen.envelopes.back())));
}

TEST(ScriptedNHXEffect, ProcessFrameGetsEveryVoiceOfAFullFrame)
{
    auto effect = MakeEffect(Table(false, false, true));
    OndrelFrame frame;
    frame.durationInMs = 2.902494f;
    for (int v = 0; v < kMaxFrameVoices; ++v)
    {
        AddVoice(frame, 40 + v, 1 + 3 * v);
        frame.notes.voices[v].SetCurrentPitch(40.0f + float(v) + 0.25f);
        for (int p = 0; p < kFramePartialCount; ++p)
            frame.notes.voices[v].partials[p].amplitude = float(v) + 0.1f * float(p);
    }
    ASSERT_EQ(frame.notes.count, 16);
    SignalBlock block(128);
    int64_t at = 0;
    FillMono(block, at);
    effect->Process(block, &frame);
    ASSERT_EQ(seen.frameCalls, 1);
    ASSERT_EQ(seen.frameCount, 16);
    for (int v = 0; v < 16; ++v)
    {
        EXPECT_EQ(seen.notes[v], 40 + v);
        EXPECT_FLOAT_EQ(seen.ages[v], float(1 + 3 * v) * 2.902494f * 0.001f);
        EXPECT_FLOAT_EQ(seen.fundamentals[v], float(NoteToFrequency(40.0 + v + 0.25)));
        for (int h = 0; h < 8; ++h)
            EXPECT_FLOAT_EQ(seen.rows[v][h], float(v) + 0.1f * float(h));
    }
    // Without voices the entry still hears of the (empty) frame.
    OndrelFrame empty;
    effect->Process(block, &empty);
    EXPECT_EQ(seen.frameCalls, 2);
    EXPECT_EQ(seen.frameCount, 0);
}

TEST(ScriptedNHXEffect, AVoiceChangingNoteEveryFrameLeavesRenderersThatFadeAndGo)
{
    auto effect = MakeEffect(Table(true, false, false));
    SignalBlock block(128);
    int64_t at = 0;
    OndrelFrame frame;
    frame.durationInMs = 2.902494f;
    AddVoice(frame, 20, 1);

    // Block 0 makes the renderer of note 20; from block 1 on the note moves.
    const ScriptedVoiceRenderer* first = nullptr;
    double gainAtRelease = 0.0;
    int releasedAt = -1, silentAt = -1, goneAt = -1;
    for (int b = 0; b < 200 && goneAt < 0; ++b)
    {
        frame.notes.voices[0].note = 20 + (b % 100);
        frame.notes.voices[0].age = b + 1;
        FillMono(block, at);
        effect->Process(block, &frame);
        if (b == 0)
            first = &effect->RendererAt(0);
        // Every block made one new renderer, last in the list.
        ASSERT_EQ(effect->RendererAt(effect->RendererCount() - 1).voice.note, 20 + (b % 100)) << b;
        bool present = false;
        for (int r = 0; r < effect->RendererCount(); ++r)
            present = present || &effect->RendererAt(r) == first;
        if (!present)
        {
            goneAt = b;
            break;
        }
        if (b == 1)
        {
            ASSERT_TRUE(first->IsReleased());
            releasedAt = b;
            gainAtRelease = first->voiceGain / std::pow(first->releaseCoefficient, 128);
        }
        // 100 ms after the release (4410 samples): 80 dB down.
        if (releasedAt >= 0 && (b - releasedAt + 1) * 128 >= 4410 && (b - releasedAt) * 128 < 4410)
        {
            EXPECT_LE(first->voiceGain, gainAtRelease * 1e-4 * 1.0001) << b;
        }
        if (silentAt < 0 && first->voiceGain < 1e-9)
            silentAt = b;
        if (silentAt < 0)
        {
            EXPECT_FALSE(first->finished);
        }
    }
    ASSERT_GE(silentAt, 0);
    EXPECT_EQ(goneAt, silentAt + 1);
    // From its gain at the release down to 1e-9 at 80 dB per 100 ms (about
    // 225 ms from a gain of 1; this renderer had reached less in one block).
    ASSERT_GT(gainAtRelease, 0.3);
    const double expectedMs = 100.0 * 20.0 * std::log10(gainAtRelease / 1e-9) / 80.0;
    EXPECT_NEAR((silentAt - releasedAt + 1) * 128 / 44.1, expectedMs, 128 / 44.1);
}

TEST(ScriptedNHXEffect, TheRateReads64100BeforePrepareAndPrepareZeroUses44100)
{
    ScriptedNHXEffect effect;
    EXPECT_EQ(effect.sampleRate, 64100.0);
    seen = Seen();
    effect.entries = Table(false, false, false);
    effect.Prepare(0.0);
    EXPECT_EQ(effect.sampleRate, 44100.0);
    EXPECT_EQ(seen.prepares, 1);
    EXPECT_EQ(seen.preparedRate, 44100);
    EXPECT_EQ(seen.preparedHarmonics, 8);
    EXPECT_DOUBLE_EQ(effect.envelopeAttack, std::exp(-4.605170185988091 / 441.0));
    EXPECT_DOUBLE_EQ(effect.envelopeRelease, std::exp(-4.605170185988091 / 44100.0));
    effect.Prepare(48000.0);
    EXPECT_EQ(effect.sampleRate, 48000.0);
    EXPECT_EQ(seen.preparedRate, 48000);
}

TEST(ScriptedNHXEffect, TheAudioPassAllocatesNothing)
{
    EffectEntryPoints table = Table(true, true, false);
    table.processFrame = &CountFrame;
    auto effect = MakeEffect(table);
    SignalBlock block(128);
    block.Reserve();
    int64_t at = 0;
    OndrelFrame frame;
    frame.durationInMs = 2.902494f;
    for (int v = 0; v < kMaxFrameVoices; ++v)
        AddVoice(frame, 30 + v, 1);
    FillMono(block, at);
    effect->Process(block, &frame);
    seen.envelopes.reserve(1 << 20);
    seen.roundedEnvelopes.reserve(1 << 20);
    tonvik::test::ScopedAllocationCount count;
    for (int b = 0; b < 300; ++b)
    {
        // Half the voices move to new notes every block: renderers come and go.
        for (int v = 0; v < kMaxFrameVoices; ++v)
        {
            frame.notes.voices[v].age = b + 2;
            if (v % 2 == 0)
                frame.notes.voices[v].note = 30 + v + (b % 50);
        }
        FillMono(block, at);
        effect->Process(block, &frame);
    }
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_EQ(seen.frameCalls, 301);
    EXPECT_LE(effect->RendererCount(), ScriptedNHXEffect::kPoolSize);
}

TEST(ScriptedNHXEffect, HarmonicsAboveHalfTheRateKeepTheOutputFinite)
{
    // Note 115 (about 6.3 kHz): harmonics 4 to 8 lie at or above 22.05 kHz.
    auto effect = MakeEffect(Table(true, false, false));
    OndrelFrame frame;
    frame.durationInMs = 2.902494f;
    AddVoice(frame, 115, 1);
    SignalBlock block(128);
    int64_t at = 0;
    for (int b = 0; b < 400; ++b)
    {
        const int64_t first = at;
        FillMono(block, at);
        effect->Process(block, &frame);
        for (int i = 0; i < 128; ++i)
        {
            ASSERT_TRUE(std::isfinite(block.Stereo()->left[i])) << b << " " << i;
            ASSERT_NEAR(block.Stereo()->left[i], Input(first + i), 1e-5) << b << " " << i;
        }
        ++frame.notes.voices[0].age;
    }
}
