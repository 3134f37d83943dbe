/*
 * Checks the stage that follows the voices of an earlier tracker stage and, when enabled, restarts
 * one under a new id on a fresh attack. A test builds input voices by hand, and each pass first
 * lets a front end analyse one hop of synthetic audio, then runs the stage on those voices and
 * that spectrum. Voices are changed between hops to show what does and doesn't cause a restart.
 * Further tests cover the note loudness table, a front end without spectra, heap use during
 * passes, and the helper that checks peaks against a spectrum.
 */
#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/poststages/RetriggerTrackerModule2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <vector>

using trackertest::FedFrontEnd;
using trackertest::Signal;

namespace
{
// Deterministic white noise: energy in every bin.
Signal Noise(float amplitude)
{
    // The value depends on the sample index alone, so repeated runs hear identical noise. The low
    // 16 bits, divided by 32768 and less 1, give a range from -1 up to just below 1 before
    // scaling.
    return [amplitude](int64_t i) {
        uint32_t x = static_cast<uint32_t>(i) * 2654435761u + 12345u;
        x ^= x >> 13;
        x *= 0x5bd1e995u;
        x ^= x >> 15;
        return amplitude * (static_cast<float>(x & 0xffff) / 32768.0f - 1.0f);
    };
}

// An input voice as an earlier stage hands it on.
FrameVoice InputVoice(int32_t id, int32_t note, float pitch, int32_t age, float partialLevel, int32_t extra = 0)
{
    FrameVoice v;
    v.Start(id, note, pitch, 50.0f, 0.5f, 0, extra);
    // Set after Start so that the caller's age stands; a test can present a voice that is already
    // many hops old.
    v.age = age;
    for (int k = 0; k < kFramePartialCount; ++k)
        v.partials[k].amplitude = v.partials[k].rawAmplitude = partialLevel;
    return v;
}

// Couples a fed front end with the stage under test. The stage receives the front end's api and a
// raw pointer to its DFT, so front must stay declared before stage: it is then built first and
// destroyed last.
struct Rig
{
    explicit Rig(const Signal& signal) : front(48000, signal, 20)
    {
        stage = std::make_unique<RetriggerTrackerModule2>(front.api, front.dft.get());
        stage->Prepare(false, 48000, 256);
    }
    // One hop: the front end analyses, then the stage follows input.
    const OndrelFrame* Pass()
    {
        // The front end has to run first, so that the stage finds the spectrum of the current hop
        // and not of the one before.
        front.Feed(1);
        return stage->ProcessAudioFrame(front.block, &input);
    }
    // Replaces the input voices by copies of the given ones. Tests keep their own vector, change
    // ages, partials and pitch histories there, and call this again before each pass.
    void SetVoices(const std::vector<FrameVoice>& voices)
    {
        input.notes.count = 0;
        for (const FrameVoice& v : voices)
            *input.notes.AppendVoice() = v;
    }

    FedFrontEnd front;
    std::unique_ptr<RetriggerTrackerModule2> stage;
    OndrelFrame input;
};

// Notes of the live voices in slot order, so a comparison checks the order as well as the content.
std::vector<int32_t> Notes(const OndrelFrame& frame)
{
    std::vector<int32_t> notes;
    for (int i = 0; i < frame.notes.LiveCount(); ++i)
        notes.push_back(frame.notes.voices[i].note);
    return notes;
}
} // namespace

TEST(RetriggerTracker, WithoutReattackFollowsInputVoicesOneToOneUpToEight)
{
    Rig rig(Noise(0.1f));
    std::vector<FrameVoice> voices;
    for (int i = 0; i < 10; ++i)
        voices.push_back(InputVoice(100 + i, 40 + i, float(40 + i), 1, 0.01f, 7 + i));
    rig.SetVoices(voices);

    // Read before the first pass, so the ids taken by the stage can be counted: ten input voices
    // move the counter by ten although only eight are output.
    const int32_t firstId = NextVoiceId.load();
    const OndrelFrame* out = rig.Pass();
    ASSERT_EQ(out, &rig.stage->Output());
    EXPECT_EQ(out->flags, 2u);
    EXPECT_NEAR(out->durationInMs, 256.0 / 48.0, 1e-4);
    EXPECT_EQ(Notes(*out), (std::vector<int32_t>{40, 41, 42, 43, 44, 45, 46, 47}));
    std::vector<int32_t> ids;
    for (int i = 0; i < 8; ++i)
    {
        const FrameVoice& v = out->notes.voices[i];
        EXPECT_EQ(v.age, 1);
        EXPECT_EQ(v.extra, 7 + i);
        EXPECT_GE(v.id, firstId);
        ids.push_back(v.id);
    }
    EXPECT_EQ(NextVoiceId.load(), firstId + 10) << "the ninth and tenth voices also took ids";

    // Thirty hops with growing partials and note changes: never a restart.
    for (int hop = 2; hop <= 30; ++hop)
    {
        for (int i = 0; i < 10; ++i)
        {
            voices[size_t(i)].age = hop;
            // Repeated each hop, this takes the partials from 0.01 to more than 1000 by hop 30.
            // Together with the pitch moving by up to two semitones, it offers strong grounds for
            // a restart, yet the ids must stay.
            for (auto& p : voices[size_t(i)].partials)
                p.amplitude *= 1.5f;
            voices[size_t(i)].pitch.Push(float(40 + i + (hop % 3)));
        }
        rig.SetVoices(voices);
        out = rig.Pass();
        ASSERT_EQ(out->notes.count, 8);
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(out->notes.voices[i].id, ids[size_t(i)]) << "hop " << hop;
    }

    // A voice that leaves makes room for the ninth in the same hop.
    voices.erase(voices.begin() + 2);
    // Removing note 42 closes the gap: note 43 moves to index 2 with its old id, and note 48
    // enters at index 7. Its output age is 1 although its input age is 30, because the stage
    // counts from the hop in which it took the voice.
    rig.SetVoices(voices);
    out = rig.Pass();
    EXPECT_EQ(Notes(*out), (std::vector<int32_t>{40, 41, 43, 44, 45, 46, 47, 48}));
    EXPECT_EQ(out->notes.voices[7].age, 1);
    EXPECT_EQ(out->notes.voices[2].id, ids[3]);
}

TEST(RetriggerTracker, ReattackRestartsInPlaceWithIdPlus10000)
{
    struct Case
    {
        const char* name;
        bool enabled;
        int hop;          // the hop in which the input changes
        float growth;     // factor on the input partials from that hop
        float pitchAfter; // input pitch from that hop
        int32_t noteAfter;
    };
    const Case cases[] = {
        {"partials grow on an old voice", true, 16, 3.0f, 60.0f, 60},
        {"a young voice moves to another note", true, 3, 1.0f, 62.0f, 62},
        {"switch off", false, 16, 3.0f, 60.0f, 60},
        {"switch off, note move", false, 3, 1.0f, 62.0f, 60},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The audio is the same steady tone throughout, so only the change in the input voice can
        // bring about the restart.
        Rig rig(trackertest::Harmonics(NoteToFrequency(60.0), 0.2, 8, 48000.0));
        rig.stage->retriggerEnabled = c.enabled;
        FrameVoice v = InputVoice(77, 60, 60.0f, 1, 0.01f);
        int32_t id = 0;
        for (int hop = 1; hop <= c.hop + 1; ++hop)
        {
            v.age = hop;
            if (hop >= c.hop)
            {
                for (auto& p : v.partials)
                    p.amplitude = 0.01f * c.growth;
                v.pitch.Push(c.pitchAfter);
            }
            else
                v.pitch.Push(60.0f);
            rig.SetVoices({v});
            const OndrelFrame* out = rig.Pass();
            ASSERT_EQ(out->notes.count, 1);
            const FrameVoice& u = out->notes.voices[0];
            // The stage gives its own id, not the input's 77, so the first output id is the base
            // for the later comparisons.
            if (hop == 1)
                id = u.id;
            if (hop < c.hop || !c.enabled)
            {
                // With the switch off, the voice keeps its id and note 60 and goes on ageing, even
                // when the input pitch has moved to 62.
                EXPECT_EQ(u.id, id) << "hop " << hop;
                EXPECT_EQ(u.age, hop);
                EXPECT_EQ(u.note, 60);
            }
            else if (hop == c.hop)
            {
                // A restart reuses the same slot: the count stays 1, the id rises by 10000 and the
                // age begins again at 1.
                EXPECT_EQ(u.id, id + 10000);
                EXPECT_EQ(u.age, 1);
                EXPECT_EQ(u.note, c.noteAfter);
            }
            else
            {
                EXPECT_EQ(u.id, id + 10000) << "followed on under its new id, not restarted again";
                EXPECT_EQ(u.age, 2);
            }
        }
    }
}

TEST(RetriggerTracker, LoudnessHoldCoversTheNoteAndItsNeighboursOnly)
{
    struct Case
    {
        int32_t note;
        float pitch;
        std::set<int> touched;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rounded pitch selects the entry, not the note: note 20 with pitch 1.0 touches 0, 1 and
    // 2. An entry is written only if both neighbours fit in 0 to 127, so pitch 127 (neighbour 128)
    // and pitch 0.2 (neighbour -1) touch nothing. NaN and huge pitches are ignored as well.
    const Case cases[] = {
        {60, 60.0f, {59, 60, 61}},
        {126, 126.0f, {125, 126, 127}},
        {20, 1.0f, {0, 1, 2}},
        {127, 127.0f, {}},
        {20, 0.2f, {}},
        {20, -5.0f, {}},
        {20, nan, {}},
        {20, 1.0e9f, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pitch);
        // A new rig for each case, so that entries left by an earlier pitch can't appear in the
        // set.
        Rig rig(Noise(0.1f));
        rig.stage->retriggerEnabled = true;
        for (int hop = 1; hop <= 3; ++hop)
        {
            FrameVoice v = InputVoice(5, c.note, c.pitch, hop, 0.01f);
            rig.SetVoices({v});
            rig.Pass();
            std::set<int> touched;
            for (int n = 0; n < 128; ++n)
                if (rig.stage->noteLoudnessHold[n] != 0.0f)
                    touched.insert(n);
            EXPECT_EQ(touched, c.touched) << "hop " << hop;
        }
    }
}

TEST(RetriggerTracker, FirstPassResetsEvenWithoutSpectra)
{
    trackertest::TrackerAPI api;
    DFTModule dft(api); // never prepared: no spectra
    RetriggerTrackerModule2 stage(api, &dft);
    stage.Prepare(false, 44100, 256);
    OndrelFrame input;
    input.notes.AddVoice(3, 64, 10.0f, 0);
    SignalBlock block(256);
    // Without spectra the stage hands back the input frame itself. Its own output is still reset,
    // with flags 2, a hop of 256 / 44.1, about 5.8 ms, and no voices, so the input's note 64 is
    // not copied there.
    EXPECT_EQ(stage.ProcessAudioFrame(block, &input), &input);
    EXPECT_EQ(stage.Output().flags, 2u);
    EXPECT_NEAR(stage.Output().durationInMs, 256.0 / 44.1, 1e-4);
    EXPECT_EQ(stage.Output().notes.count, 0);
}

TEST(RetriggerTracker, PassAllocatesNothing)
{
    Rig rig(Noise(0.1f));
    rig.stage->retriggerEnabled = true;
    std::vector<FrameVoice> voices;
    for (int i = 0; i < 12; ++i)
        voices.push_back(InputVoice(300 + i, 45 + 2 * i, float(45 + 2 * i), 1, 0.01f));
    rig.SetVoices(voices);
    // The first pass stays outside the count; the guarantee covers the hops after it.
    rig.Pass();
    int64_t allocations = 0;
    {
        tonvik::test::ScopedAllocationCount count;
        // Hops 2 to 39 mix steady stretches with pitch steps at multiples of 7, partial jumps at
        // multiples of 9 and a voice leaving at hop 20. The loop's own code must not allocate
        // either: the vector is only changed in place or shortened.
        for (int hop = 2; hop < 40; ++hop)
        {
            for (auto& v : voices)
            {
                v.age = hop;
                v.pitch.Push(v.pitch.Newest() + (hop % 7 == 0 ? 1.0f : 0.0f));
                for (auto& p : v.partials)
                    p.amplitude *= (hop % 9 == 0 ? 4.0f : 1.0f);
            }
            if (hop == 20)
                voices.erase(voices.begin());
            rig.SetVoices(voices);
            rig.Pass();
        }
        // Taken before the check below, so nothing the test framework allocates there can enter
        // the number.
        allocations = count.Allocations();
    }
    EXPECT_EQ(allocations, 0);
}

TEST(RetriggerTracker, PeaksConfirmedBySpectrum)
{
    trackertest::TrackerAPI api;
    DFTModule dft(api);
    dft.noiseFloor = -80.0;
    const double rate = 48000.0;
    // Bins are 48000 / 4096, about 11.72 Hz, apart. A peak at bin 100.5 lies between two bins of
    // 0.1, so the spectrum reads 0.1 there; 0.12 is 1.2 times that and passes, 0.2 is twice that
    // and fails. The value 1e-5 is -100 dB, under the floor of -80.
    std::vector<float> spectrum(4096, 0.0f);
    spectrum[100] = 0.1f;
    spectrum[101] = 0.1f;
    spectrum[200] = 1e-5f; // below the floor
    spectrum[201] = 1e-5f;
    const auto at = [&](double bin) { return float(bin * rate / 4096.0); };
    const std::vector<SpectralPeak> peaks{
        {at(100.5), 0.1f},  // confirmed
        {at(100.5), 0.12f}, // within 1.3
        {at(100.5), 0.2f},  // twice the spectrum
        {at(200.5), 1e-5f}, // not above the noise floor
        {at(100.5), 0.1f},  // confirmed again
        {at(3000.0), 0.1f}, // above 20 kHz
    };
    std::vector<SpectralPeak> out;
    ConfirmPeaksAgainstSpectrum(dft, peaks, spectrum.data(), 4096, rate, out, 20000.0f);
    // Peaks keep their input order and repeats are not merged, so the 0.12 peak stands second of
    // three.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].magnitude, 0.12f);
    out.clear();
    // The limit of bin 100, about 1171.9 Hz, lies just under the lowest peak at bin 100.5, so even
    // peaks that match the spectrum are left out.
    ConfirmPeaksAgainstSpectrum(dft, peaks, spectrum.data(), 4096, rate, out, at(100.0));
    EXPECT_TRUE(out.empty()) << "above the highest frequency";
}
