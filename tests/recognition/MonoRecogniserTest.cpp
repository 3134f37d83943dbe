/*
 * Drives the monophonic recogniser with synthetic signals and checks the hops it reports, the
 * voices it leaves in the frame and its onset scores. A signal is built as raw samples, cut into
 * blocks by Feed, and the callback inspects the report, the frame and the recogniser after each
 * analysed hop. One recogniser and one frame must serve a whole signal, because voices continue
 * from hop to hop. The onset scoring is also tested without audio, from two hand-filled histories.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/OndrelFrame.h"
#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "tests/recognition/ToneGenerator.h"

namespace
{
std::unique_ptr<GuitarMonoRecognitionProcessor> MakeMono(int rate)
{
    auto mono = std::make_unique<GuitarMonoRecognitionProcessor>(10, rate);
    mono->SetTrackingMode(2, 2);
    return mono;
}

// Feeds a signal in 256-sample blocks scaled by 0.1 as the tracker module
// does; calls onHop after every analysed hop.
template <typename OnHop>
void Feed(GuitarMonoRecognitionProcessor& mono, const std::vector<float>& signal, OndrelFrame& frame, OnHop onHop)
{
    float block[256];
    // A tail shorter than 256 samples is dropped, so callers need signals long enough for the last
    // hop they want to check.
    for (size_t start = 0; start + 256 <= signal.size(); start += 256)
    {
        for (int i = 0; i < 256; ++i)
            block[i] = 0.1f * signal[start + (size_t)i];
        HopReport report;
        // A false return means no hop was completed, so the report holds nothing to check and the
        // callback is skipped.
        if (mono.Process(block, 256, 0, &frame, &report))
            onHop(report);
    }
}

// A plucked tone: harmonics 1/h decaying slowly, after some silence.
std::vector<float> Pluck(double hz, int rate, double seconds, double silence = 0.1)
{
    const int lead = (int)(silence * rate);
    const int n = (int)(seconds * rate);
    std::vector<float> out((size_t)(lead + n), 0.0f);
    const std::vector<float> tone = HarmonicTone(hz, 10, 1.0, rate, n);
    // The tone starts at its own sample 0 once the silence ends, and the decay is counted from
    // there: 0.4 s after the pluck the level is exp(-0.6), about 0.55.
    for (int i = 0; i < n; ++i)
        out[(size_t)(lead + i)] = tone[(size_t)i] * (float)std::exp(-1.5 * i / (double)rate);
    return out;
}

// Live voice of a frame with the given note, or null.
const FrameVoice* VoiceOf(const OndrelFrame& frame, int note)
{
    // The result points into the frame, so it holds only until the next hop rewrites the voices.
    for (int i = 0; i < frame.notes.count; ++i)
        if (frame.notes.voices[i].note == note)
            return &frame.notes.voices[i];
    return nullptr;
}
} // namespace

TEST(MonoRecogniser, HopSizeFollowsTheRateAndUnsupportedRatesNeverAnalyse)
{
    struct Case
    {
        int rate;
        // Samples per analysis, or 0 for a rate at which Process must refuse to work.
        int hop;
    };
    for (const Case& c : {Case{44100, 256}, Case{88200, 512}, Case{48000, 256}, Case{46000, 0}})
    {
        auto mono = MakeMono(c.rate);
        OndrelFrame frame;
        frame.notes.count = 3; // must stay untouched when nothing is analysed
        const std::vector<float> silence(256, 0.0f);
        int hops = 0;
        for (int call = 1; call <= 16; ++call)
        {
            HopReport report;
            // An impossible level serves as a marker: if it is still -1 afterwards, Process left
            // the report alone.
            report.inputRms = -1.0f;
            const bool analysed = mono->Process(silence.data(), 256, 0, &frame, &report);
            if (c.hop == 0)
            {
                EXPECT_FALSE(analysed);
                EXPECT_EQ(report.inputRms, -1.0f);
                continue;
            }
            // With a hop of 512, calls 1, 3, 5 and so on only collect samples and the even calls
            // analyse; with 256 every call does.
            EXPECT_EQ(analysed, (call * 256) % c.hop == 0) << c.rate << " call " << call;
            if (analysed)
            {
                ++hops;
                // Supported rates drop the made-up count of 3 here; only the unsupported rate
                // keeps it for the check after the loop.
                frame.notes.count = 0;
                EXPECT_EQ(report.mask, 0u);
                // 256 samples at 44100 and 512 at 88200 both last 5.805 ms, while 256 at 48000
                // last 5.333 ms.
                EXPECT_NEAR(report.hopPeriodMs, 1000.0 * c.hop / c.rate, 1e-3);
            }
        }
        if (c.hop == 0)
        {
            // An unsupported rate has no spectrum processor at all, so the pointer must be tested
            // before use.
            EXPECT_FALSE(mono->GetSpectrumProcessor());
            EXPECT_EQ(frame.notes.count, 3);
        }
        else
        {
            EXPECT_EQ(hops, 16 * 256 / c.hop);
            EXPECT_EQ(mono->GetSpectrumProcessor()->GetHopSize(), c.hop);
        }
    }
    // The window scales with the rate and loses its fraction: 1152 * 48000 / 44100 = 1253.9,
    // expected as 1253.
    EXPECT_EQ(MakeMono(48000)->GetSpectrumProcessor()->GetWindowLength(), 1253);
    EXPECT_EQ(MakeMono(44100)->GetSpectrumProcessor()->GetWindowLength(), 1152);
}

TEST(MonoRecogniser, LevelsAndOpenStrings)
{
    auto mono = MakeMono(44100);
    EXPECT_EQ(mono->GetNoteLevel(60), 0.0f);
    EXPECT_EQ(mono->GetMeterLevel(), 0.0f);
    EXPECT_EQ(mono->GetGate(), 0.15f);
    // Filled beforehand to show that the old contents are replaced, not appended to.
    std::vector<int> strings{1, 2, 3};
    mono->GetOpenStrings(38, strings);
    EXPECT_EQ(strings, (std::vector<int>{38, 45, 50, 55, 59, 64}));
}

// Onset scores from hand-made histories: 0.5 for a steady rise of the
// sharpened sum by more than 20 %, 0.6 when the compressed sum's rise is also
// among the three largest, 0.1 for such a rise alone.
TEST(MonoRecogniser, OnsetScoresFromTheHistories)
{
    NoteHistoryRing compressed, sharpened;
    const float zeros[64] = {};
    for (int i = 0; i < 20; ++i)
    {
        compressed.Push(zeros);
        sharpened.Push(zeros);
    }
    // Oldest first: four hops.
    float c[4][64] = {}, s[4][64] = {};
    // A flat 1.0 everywhere gives each slot a level without any rise, so only the notes changed
    // below can score.
    for (int k = 0; k < 4; ++k)
        for (int slot = 0; slot < 64; ++slot)
            s[k][slot] = c[k][slot] = 1.0f;
    // Note 60: both rise steadily (sharpened by 1.33 in all) -> 0.6.
    // Note 50: only the sharpened sum rises -> 0.5.
    // Note 45: sharpened rises by just 15 % -> nothing; compressed rises -> 0.1.
    // Notes 70, 71, 72: compressed rises, smaller products than 60 and 45 -> 71 and 72 miss the top three.
    const float steady[4] = {1.0f, 1.1f, 1.2f, 1.33f};
    const float small[4] = {1.0f, 1.05f, 1.1f, 1.15f};
    for (int k = 0; k < 4; ++k)
    {
        // Rows are indexed by note - 28, so 64 slots cover notes 28 to 91; the scores are indexed
        // by the note itself and therefore need 92 entries.
        s[k][60 - 28] = c[k][60 - 28] = steady[k];
        s[k][50 - 28] = steady[k];
        s[k][45 - 28] = small[k];
        // Over the four hops the compressed rows climb to 2.5 for note 45, 1.33 for 60, 1.03 for
        // 70 and 1.015 for 71. The first three fill the top places, which leaves 71 with nothing.
        c[k][45 - 28] = 1.0f + 0.5f * (float)k;
        c[k][70 - 28] = 1.0f + 0.01f * (float)k;
        c[k][71 - 28] = 1.0f + 0.005f * (float)k;
    }
    for (int k = 0; k < 4; ++k)
    {
        compressed.Push(c[k]);
        sharpened.Push(s[k]);
    }
    float scores[92];
    GuitarMonoRecognitionProcessor::ComputeOnsetScores(compressed, sharpened, scores);
    EXPECT_FLOAT_EQ(scores[60], 0.6f);
    EXPECT_FLOAT_EQ(scores[50], 0.5f);
    EXPECT_FLOAT_EQ(scores[45], 0.1f);
    EXPECT_FLOAT_EQ(scores[70], 0.1f);
    EXPECT_FLOAT_EQ(scores[71], 0.0f);
    // Both ends of the range, a plain note and the two neighbours of 60: a rise must not leak into
    // other slots.
    for (int n : {28, 40, 59, 61, 91})
        EXPECT_EQ(scores[n], 0.0f) << n;
}

// After an attack the held onset score stays at its peak for 11 hops.
TEST(MonoRecogniser, OnsetScoreIsHeldElevenHops)
{
    auto mono = MakeMono(44100);
    OndrelFrame frame;
    const std::vector<float> signal = Pluck(NoteToFrequency(57.0), 44100, 0.4);
    std::vector<float> raw, held;
    // Both values are taken in the same callback, so raw[i] and held[i] belong to the same hop.
    Feed(*mono, signal, frame, [&](const HopReport&) {
        raw.push_back(mono->onsetScoreHistory.Get(57, 0));
        held.push_back(mono->GetOnsetScores()[57]);
    });
    float peak = 0.0f;
    int lastRaw = -1;
    for (size_t i = 0; i < raw.size(); ++i)
        if (raw[i] > 0.0f)
        {
            lastRaw = (int)i;
            peak = std::max(peak, raw[i]);
        }
    // Without an onset the comparisons below would only match zeros with zeros.
    ASSERT_GE(lastRaw, 0);
    EXPECT_GE(peak, 0.5f);
    for (size_t i = 0; i < raw.size(); ++i)
    {
        // The held score is the largest raw score of the current hop and the ten before it, with
        // the window cut short at the start of the signal.
        float expected = 0.0f;
        for (int k = 0; k < 11 && (int)i - k >= 0; ++k)
            expected = std::max(expected, raw[i - (size_t)k]);
        EXPECT_EQ(held[i], expected) << i;
    }
    // The signal must run on long enough after the last onset to see the hold expire: at lastRaw +
    // 10 that hop is still in the window, at lastRaw + 11 it has just left.
    ASSERT_LT((size_t)lastRaw + 11, held.size());
    EXPECT_GT(held[(size_t)lastRaw + 10], 0.0f);
    EXPECT_EQ(held[(size_t)lastRaw + 11], 0.0f);
}

TEST(MonoRecogniser, PluckedToneGivesOneVoiceAndAGateAboveItLetsNothingIn)
{
    const std::vector<float> signal = Pluck(NoteToFrequency(57.0), 44100, 0.6);
    {
        auto mono = MakeMono(44100);
        OndrelFrame frame;
        int maxVoices = 0;
        std::vector<int32_t> ids;
        // Ids are collected over all hops because a voice that ended and restarted would still
        // show a count of 1 but add a second id.
        Feed(*mono, signal, frame, [&](const HopReport&) {
            maxVoices = std::max(maxVoices, frame.notes.count);
            for (int i = 0; i < frame.notes.count; ++i)
                if (std::find(ids.begin(), ids.end(), frame.notes.voices[i].id) == ids.end())
                    ids.push_back(frame.notes.voices[i].id);
        });
        EXPECT_EQ(maxVoices, 1);
        EXPECT_EQ(ids.size(), 1u);
        const FrameVoice* v = VoiceOf(frame, 57);
        ASSERT_NE(v, nullptr);
        // Note 57 lies between the open strings 55 and 59, and 55 has index 3 in the list of six.
        EXPECT_EQ(v->extra, 3);
        EXPECT_NEAR(v->pitch.Newest(), 57.0f, 0.1f);
        EXPECT_GT(mono->GetTriggerLevel(), 0.0f);
    }
    {
        auto mono = MakeMono(44100);
        mono->SetGate(100.0f);
        OndrelFrame frame;
        Feed(*mono, signal, frame, [&](const HopReport& report) {
            EXPECT_EQ(report.mask, 0u);
            EXPECT_EQ(frame.notes.count, 0);
            // Equivalent to a trigger level below 100, the gate set above, so the tone really
            // stays under it.
            EXPECT_LT(mono->GetTriggerLevel() * 10.0f, 1000.0f);
        });
    }
}

// A bend from 60 to 61: the voice keeps note 60 while its pitch reaches 61.
TEST(MonoRecogniser, BendKeepsTheNoteWhileThePitchFollows)
{
    const int rate = 44100;
    const int lead = rate / 10, attack = rate / 5, glide = rate / 4, hold = rate / 5;
    std::vector<float> signal((size_t)(lead + attack + glide + hold), 0.0f);
    double phase = 0.0;
    std::vector<float> pitchAt(signal.size(), 60.0f);
    for (size_t i = (size_t)lead; i < signal.size(); ++i)
    {
        const int t = (int)i - lead;
        const float pitch = t < attack ? 60.0f : (t < attack + glide ? 60.0f + (float)(t - attack) / glide : 61.0f);
        pitchAt[i] = pitch;
        // The phase is summed sample by sample, since multiplying a changing frequency by the
        // elapsed time would bend the pitch further than intended.
        phase += 2.0 * M_PI * NoteToFrequency(pitch) / rate;
        float x = 0.0f;
        for (int h = 1; h <= 10; ++h)
            x += (float)(std::sin(h * phase) / h);
        signal[i] = x * (float)std::exp(-1.0 * t / (double)rate);
    }
    auto mono = MakeMono(rate);
    OndrelFrame frame;
    int32_t id = -1;
    float highest = 0.0f;
    Feed(*mono, signal, frame, [&](const HopReport&) {
        // Hops in the leading silence have no voice yet. A voice lost for good later on is caught
        // by the count check after the feed.
        if (frame.notes.count == 0)
            return;
        // A failed ASSERT leaves only this callback, so the remaining hops are still fed.
        ASSERT_EQ(frame.notes.count, 1);
        const FrameVoice& v = frame.notes.voices[0];
        // The first voice seen sets the reference id; -1 stands for none so far.
        if (id < 0)
            id = v.id;
        EXPECT_EQ(v.id, id);
        EXPECT_EQ(v.note, 60);
        highest = std::max(highest, v.pitch.Newest());
    });
    EXPECT_GE(id, 0);
    // The highest pitch is bounded on both sides, so an overshoot past 61.15 fails as well as a
    // bend that stops short.
    EXPECT_NEAR(highest, 61.0f, 0.15f);
    ASSERT_EQ(frame.notes.count, 1);
    EXPECT_NEAR(frame.notes.voices[0].pitch.Newest(), 61.0f, 0.15f);
}

// A damped note: once the filter lets the note go while the spectrum still
// shows it, the note is kept and its age keeps counting, so the voice lives
// on through the release instead of being struck again every other hop.
TEST(MonoRecogniser, ReleasedNoteKeepsItsVoiceThroughTheRelease)
{
    const int rate = 44100;
    for (double note : {51.0, 63.0, 70.0})
    {
        const int lead = rate / 10, held = rate / 3, release = rate / 4;
        std::vector<float> signal((size_t)(lead + held + release), 0.0f);
        const std::vector<float> tone = HarmonicTone(NoteToFrequency(note), 10, 1.0, rate, held + release);
        for (int i = 0; i < held + release; ++i)
        {
            // Both branches meet at exp(-0.5), about 0.61, when the hold ends after a third of a
            // second, so the damping starts without a click. From there the level falls by a
            // factor e every 30 ms.
            const double envelope = i < held
                                        ? std::exp(-1.5 * i / rate)
                                        : std::exp(-1.5 * held / rate) * std::exp(-(double)(i - held) / (0.03 * rate));
            signal[(size_t)(lead + i)] = tone[(size_t)i] * (float)envelope;
        }
        auto mono = MakeMono(rate);
        OndrelFrame frame;
        std::vector<int32_t> ids;
        int keptHops = 0;
        Feed(*mono, signal, frame, [&](const HopReport& report) {
            for (int i = 0; i < frame.notes.count; ++i)
                if (std::find(ids.begin(), ids.end(), frame.notes.voices[i].id) == ids.end())
                    ids.push_back(frame.notes.voices[i].id);
            // Counts the hops whose report still has a note although the last result is 0, which
            // is the case under test.
            keptHops += report.mask != 0 && mono->GetLastResult() == 0;
        });
        // Guards the id check: one id would prove little if no hop had taken the kept-note path.
        EXPECT_GT(keptHops, 0) << note << ": the release never reached the kept-note case";
        EXPECT_EQ(ids.size(), 1u) << note;
    }
}
