/*
 * Checks the note data that one audio frame carries: voices with short histories, the list that
 * holds them, and how one frame follows another. A voice is started, then pushed or updated once
 * per frame, and each step advances its rings and its age together. Lists add voices through a
 * strict path and a looser one. Tracking copies voices from a source frame and records their ids,
 * and KeepOnly then drops voices whose ids were not recorded, so it has to run last. Partials feed
 * both loudness and brightness, and many expected values below follow from those two formulas.
 */
#include "core/OndrelFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace
{
// The last three arguments of Start are brightness, flag and extra, so a voice from here has
// brightness 0.5 and both others 0.
FrameVoice StartedVoice(int id, int note, float pitch, float velocity = 100.0f)
{
    FrameVoice v;
    v.Start(id, note, pitch, velocity, 0.5f, 0, 0);
    return v;
}

// Harmonic numbers count from 1, so {5, 1.0f} lands in partials[4]. Numbers outside 1 to
// kFramePartialCount would write outside the array, since nothing checks them.
void SetHarmonics(FramePartial (&partials)[kFramePartialCount], std::initializer_list<std::pair<int, float>> amps)
{
    // Resetting first means harmonics that are not listed hold defaults, even when a test fills
    // the same array several times.
    for (FramePartial& p : partials)
        p = FramePartial();
    for (auto [h, a] : amps)
    {
        partials[h - 1].amplitude = a;
        partials[h - 1].rawAmplitude = a;
    }
}
} // namespace

// Later tests count on these values: CopyContext, for example, must leave the target's flags at 0
// and its program change at -1.
TEST(OndrelFrame, NewFrameHasItsDefaults)
{
    OndrelFrame f;
    EXPECT_EQ(f.lowestNote, 40);
    EXPECT_EQ(f.highestNote, 88);
    EXPECT_EQ(f.notes.count, 0);
    EXPECT_EQ(f.flags, 0u);
    EXPECT_EQ(f.programChange, -1);
    EXPECT_TRUE(f.controllers.empty());
    EXPECT_EQ(f.contextByte1, 20);
    EXPECT_EQ(f.contextByte2, 127);
    EXPECT_EQ(f.durationInMs, 0.0f);
    EXPECT_EQ(f.playHead, nullptr);
    EXPECT_EQ(f.settings.setting0, 0);
    EXPECT_EQ(f.settings.setting1, 1.0f);
    EXPECT_EQ(f.settings.setting2, 50.0);
    EXPECT_EQ(f.settings.setting3, 1000.0);
    EXPECT_EQ(f.settings.setting4, 1.0f);
    for (float g : f.settings.harmonicGains)
        EXPECT_EQ(g, 1.0f);
    EXPECT_EQ(f.settings.sustainProfile, nullptr);
    EXPECT_EQ(f.settings.fadeInMs, 10.0f);
    EXPECT_FLOAT_EQ(f.settings.profileLevel, 0.1f);
    EXPECT_EQ(f.settings.releaseMs, 100.0f);
    const uint8_t* zeros = f.settings.reserved1;
    EXPECT_TRUE(std::all_of(zeros, zeros + sizeof(f.settings.reserved1), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(f.settings.analysisFrequencies, nullptr);
    EXPECT_EQ(f.settings.analysisMagnitudes, nullptr);
    EXPECT_EQ(f.settings.analysisPhases, nullptr);
    EXPECT_EQ(f.settings.analysisSpare, nullptr);
    // All 16 voices cleared.
    const auto* bytes = reinterpret_cast<const uint8_t*>(f.notes.voices);
    // Compares raw bytes, so any padding inside the voices has to be zero as well.
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(f.notes.voices), [](uint8_t b) { return b == 0; }));
}

// Start writes slots 1 to 16 and leaves the index on 16. Slot 0 and slots 17 to 19 stay zero,
// which is why Back(15) reads slot 1 and still finds the pitch, while Back(16) reads slot 0 and
// finds 0.
TEST(OndrelFrame, StartFillsSixteenRingEntries)
{
    FrameVoice v = StartedVoice(5, 64, 64.3f, 90.0f);
    EXPECT_EQ(v.age, 1);
    EXPECT_EQ(v.id, 5);
    EXPECT_EQ(v.note, 64);
    EXPECT_EQ(v.velocity, 90.0f);
    EXPECT_EQ(v.pitch.Newest(), 64.3f);
    EXPECT_EQ(v.pitch.Back(15), 64.3f);
    EXPECT_EQ(v.pitch.Back(16), 0.0f);
    // The spare ring gets the same index as the others although its sixteen values are zero, so
    // the four rings stay in step.
    for (const FrameRing* r : {&v.pitch, &v.amplitude, &v.brightness, &v.spare})
    {
        EXPECT_EQ(r->index, 16);
        EXPECT_EQ(r->entries[0], 0.0f);
        EXPECT_EQ(r->entries[17], 0.0f);
        EXPECT_EQ(r->entries[19], 0.0f);
    }
    EXPECT_EQ(v.amplitude.entries[1], 90.0f);
    EXPECT_EQ(v.brightness.entries[16], 0.5f);
    EXPECT_EQ(v.spare.entries[8], 0.0f);

    // A start reuses a voice that held other data: everything is replaced.
    v.partials[3].amplitude = 7.0f;
    v.spare.entries[2] = 3.0f;
    // Non-zero flag and extra show which argument goes where: flag comes before extra.
    v.Start(6, 50, 50.0f, 10.0f, 0.25f, 1, 9);
    EXPECT_EQ(v.partials[3].amplitude, 0.0f);
    EXPECT_EQ(v.spare.entries[2], 0.0f);
    EXPECT_EQ(v.extra, 9);
    EXPECT_EQ(v.flag, 1);
}

// A ring has 20 slots. Starting from index 16, the seven pushes write slots 17, 18, 19, 0, 1, 2
// and 3.
TEST(OndrelFrame, RingWrapsAfterTwentyPushes)
{
    FrameVoice v = StartedVoice(1, 60, 60.0f);
    for (int i = 0; i < 7; ++i)
        v.PushFrame(61.0f + i, 50.0f, 0.5f, 2.9f);
    EXPECT_EQ(v.age, 8);
    EXPECT_EQ(v.pitch.index, 3); // 16 + 7 wraps to 3
    EXPECT_EQ(v.pitch.Newest(), 67.0f);
    // Back must wrap too: 3 - 6 gives slot 17, the first push, and 3 - 7 gives slot 16, the last
    // entry that Start filled.
    EXPECT_EQ(v.pitch.Back(6), 61.0f);
    EXPECT_EQ(v.pitch.Back(7), 60.0f);
    // Replaces the newest pitch without moving the index, so the pitch ring keeps step with the
    // others.
    v.SetCurrentPitch(70.0f);
    EXPECT_EQ(v.pitch.entries[3], 70.0f);
    EXPECT_EQ(v.pitch.index, 3);
}

// Restart reuses the voice's slot but gives it a new identity by adding 10000 to the id, so 7
// becomes 10007 and followers see a different note.
TEST(OndrelFrame, RestartBeginsANewNoteInPlace)
{
    FrameVoice v = StartedVoice(7, 60, 60.0f);
    v.PushFrame(60.1f, 80.0f, 0.7f, 2.9f);
    FramePartial p[kFramePartialCount];
    SetHarmonics(p, {{5, 1.0f}});
    // Both are set to non-zero values so the checks can tell them apart: Restart clears flag but
    // keeps extra.
    v.extra = 3;
    v.flag = 1;
    v.Restart(62.5f, 110.0f, 2.9f, p);
    EXPECT_EQ(v.id, 10007);
    EXPECT_EQ(v.age, 1);
    EXPECT_EQ(v.note, 63); // 62.5 rounds away from zero
    EXPECT_EQ(v.velocity, 110.0f);
    EXPECT_EQ(v.flag, 0);
    EXPECT_EQ(v.extra, 3);
    EXPECT_EQ(v.pitch.Newest(), 62.5f);
    // Pitch history is overwritten at least 17 entries deep, so nothing of the old note's pitch
    // shows through at this depth.
    EXPECT_EQ(v.pitch.Back(16), 62.5f);
    EXPECT_EQ(v.amplitude.Newest(), 110.0f);
    EXPECT_EQ(v.brightness.Newest(), 0.5f); // brightness of the new partials
    EXPECT_EQ(v.brightness.Back(1), 0.7f);  // brightness ring is not refilled
}

// Brightness is the weighted mean harmonic number, minus 4, times 0.5, and not below 0. Harmonic 5
// alone gives (5 - 4) x 0.5 = 0.5.
TEST(OndrelFrame, BrightnessFromPartials)
{
    FramePartial p[kFramePartialCount];
    SetHarmonics(p, {});
    // With no amplitude the weights sum to zero, and the result has to be 0 rather than the NaN of
    // a division by zero.
    EXPECT_EQ(PartialBrightness(p), 0.0f);
    SetHarmonics(p, {{5, 1.0f}});
    EXPECT_FLOAT_EQ(PartialBrightness(p), 0.5f);
    // A lone harmonic is its own mean whatever its amplitude, and 4 is exactly where brightness
    // starts.
    SetHarmonics(p, {{4, 0.3f}});
    EXPECT_FLOAT_EQ(PartialBrightness(p), 0.0f);
    SetHarmonics(p, {{1, 1.0f}});
    EXPECT_FLOAT_EQ(PartialBrightness(p), 0.0f); // never negative
    // Fourth-root weights: harmonics 3 and 7 at amplitudes 1 and 16 weigh 1 : 2.
    SetHarmonics(p, {{3, 1.0f}, {7, 16.0f}});
    // The mean is 17 / 3, about 5.67, which gives a brightness of about 0.83.
    EXPECT_FLOAT_EQ(PartialBrightness(p), float(((3.0 + 14.0) / 3.0 - 4.0) * 0.5));

    // This overload indexes by harmonic number directly, so amps[5] is harmonic 5, whereas the
    // partials array is shifted by one.
    float amps[12] = {99.0f}; // entry 0 ignored
    amps[5] = 1.0f;
    EXPECT_FLOAT_EQ(HarmonicBrightness(amps), 0.5f);

    FrameVoice v;
    v.SetPartials(p);
    EXPECT_EQ(v.Brightness(), PartialBrightness(p));
    // Loudness is the square root of the summed amplitudes, 1 + 16, times 200: about 824.6.
    EXPECT_FLOAT_EQ(v.Loudness(), float(std::sqrt(17.0) * 200.0));
}

TEST(OndrelFrame, Conversions)
{
    EXPECT_FLOAT_EQ(FrequencyToNote(440.0f), 69.0f);
    // The logarithmic formula would give about -48 for 0.5 Hz, but the result is exactly 0, so
    // callers don't see a negative note here.
    EXPECT_EQ(FrequencyToNote(0.5f), 0.0f);
    EXPECT_NEAR(FrequencyToNote(82.4069f), 40.0f, 1e-4);
    EXPECT_DOUBLE_EQ(NoteToFrequency(69.0), 440.0);
    EXPECT_NEAR(NoteToFrequency(40.0), 82.40689, 1e-4);
}

// On a straight ramp, linear interpolation gives back the exact frequency, so each expected
// amplitude is the harmonic's frequency / 1000 times the gain of 2. The first harmonic reads
// between bins 1900 and 1901 and gives 3.8005.
TEST(OndrelFrame, MeasurePartialsInterpolatesHarmonics)
{
    // A spectrum with 1 bin per Hz whose value is the bin number / 1000.
    std::vector<float> spectrum(20010);
    // The ramp runs a few bins past 20000, so a harmonic just below the limit still has an upper
    // neighbour to read.
    for (size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = float(i) / 1000.0f;
    FramePartial p[kFramePartialCount];
    // Chosen so that the tenth harmonic stays below 20 kHz and the eleventh goes over it.
    const float f0 = 1900.25f;
    const float loudness = MeasurePartials(f0, spectrum.data(), 1.0, 2.0, p);
    double sum = 0.0;
    for (int h = 1; h <= 11; ++h)
    {
        const double hz = h * double(f0);
        const double expected = hz < 20000.0 ? hz / 1000.0 * 2.0 : 0.0;
        EXPECT_NEAR(p[h - 1].amplitude, expected, 1e-3) << h;
        EXPECT_EQ(p[h - 1].amplitude, p[h - 1].rawAmplitude);
        // The frequency is stored even for the eleventh harmonic, whose amplitude is forced to 0.
        EXPECT_DOUBLE_EQ(p[h - 1].frequency, hz);
        sum += p[h - 1].amplitude;
    }
    EXPECT_GT(p[9].amplitude, 0.0f);  // 19002.5 Hz
    EXPECT_EQ(p[10].amplitude, 0.0f); // 20902.75 Hz lies above 20 kHz
    EXPECT_NEAR(loudness, std::sqrt(sum) * 200.0, 1e-2);
    // A null output array is allowed when just the loudness is wanted, and it must not change the
    // result.
    EXPECT_EQ(MeasurePartials(f0, spectrum.data(), 1.0, 2.0, nullptr), loudness);
}

// Update has two phases set by the voice's age. Young voices take the measured partials as they
// are, and from age 10 the old ones are held and decay.
TEST(OndrelFrame, UpdateCopiesPartialsThenHoldsThemDecaying)
{
    FrameVoice v = StartedVoice(1, 57, 57.0f);
    FramePartial bright[kFramePartialCount];
    SetHarmonics(bright, {{6, 4.0f}});
    for (int i = 0; i < 8; ++i)
        v.Update(57.0f, 30.0f, 5.8f, bright, 0.5f);
    // Start left the age at 1, and eight updates bring it to 9.
    EXPECT_EQ(v.age, 9);
    EXPECT_EQ(v.partials[5].amplitude, 4.0f);
    EXPECT_FLOAT_EQ(v.brightness.Newest(), 1.0f);

    // Age 9: still copied in whole.
    FramePartial dull[kFramePartialCount];
    // The strong first harmonic pulls the weighted mean down to about 2.47, so the brightness of
    // this set is clamped to 0.
    SetHarmonics(dull, {{6, 3.0f}, {1, 100.0f}});
    // A frequency that does not fit the pitch shows that the partial was copied and not recomputed
    // from note 57.
    dull[0].frequency = 123.0;
    v.Update(57.0f, 30.0f, 5.8f, dull, 0.5f);
    EXPECT_EQ(v.age, 10);
    EXPECT_EQ(v.partials[0].frequency, 123.0);
    EXPECT_EQ(v.partials[5].amplitude, 3.0f);

    // From age 10 on: frequencies follow the pitch, amplitudes only decay by
    // the factor, brightness never rises.
    SetHarmonics(bright, {{6, 4.0f}, {11, 50.0f}});
    // Note 69 puts the fundamental at 440 Hz. The larger amplitudes passed in here must not raise
    // the held ones.
    v.Update(69.0f, 31.0f, 5.8f, bright, 0.5f);
    EXPECT_EQ(v.age, 11);
    EXPECT_NEAR(v.partials[0].frequency, 440.0, 1e-3);
    EXPECT_NEAR(v.partials[2].frequency, 1320.0, 1e-3);
    EXPECT_EQ(v.partials[5].amplitude, 1.5f);  // min(4, 3 x 0.5)
    EXPECT_EQ(v.partials[10].amplitude, 0.0f); // min(50, 0 x 0.5)
    // The raw amplitude still takes the new measurement, although the held amplitude beside it
    // stays at 0.
    EXPECT_EQ(v.partials[10].rawAmplitude, 50.0f);
    const float before = v.brightness.Back(1);
    EXPECT_LE(v.brightness.Newest(), before);
    EXPECT_EQ(v.pitch.Newest(), 69.0f);
    // Pitch and loudness are not held: their rings take the new values in both phases.
    EXPECT_EQ(v.amplitude.Newest(), 31.0f);
}

TEST(OndrelFrame, UpdateFromSpectrumMeasuresAtThePitch)
{
    // At 440 bins per harmonic the eleventh lies at bin 4840, well inside the array.
    std::vector<float> spectrum(8192, 0.0f);
    // 2 bins per Hz; 220 Hz fundamental (note 57) sits at bin 440.
    spectrum[440] = 9.0f;
    FrameVoice v = StartedVoice(1, 57, 57.0f);
    v.UpdateFromSpectrum(57.0f, spectrum.data(), 2.0f, 1.0f, 5.8f, 0.9f);
    EXPECT_NEAR(v.partials[0].amplitude, 9.0f, 1e-3);
    EXPECT_NEAR(v.partials[0].frequency, 220.0, 1e-3);
    EXPECT_NEAR(v.amplitude.Newest(), 600.0f, 0.1f); // sqrt(9) x 200
    // One call counts as one frame, just as with Update.
    EXPECT_EQ(v.age, 2);
}

// Accepted notes run from 11 to 127, and velocities from just above 0 up to and including 10000.
// NaN is refused too. Accepts and AddVoice have to agree on each case.
TEST(NoteList, AddVoiceLimits)
{
    struct Case
    {
        int note;
        float velocity;
        bool accepted;
    };
    const Case cases[] = {{10, 100.0f, false},  {11, 100.0f, true},    {127, 100.0f, true},
                          {128, 100.0f, false}, {60, 0.0f, false},     {60, -1.0f, false},
                          {60, 10000.0f, true}, {60, 10000.5f, false}, {60, NAN, false}};
    for (const Case& c : cases)
    {
        // A new list per case keeps the voice limit out of the result.
        NoteList list;
        EXPECT_EQ(list.Accepts(c.note, c.velocity), c.accepted) << c.note << " " << c.velocity;
        EXPECT_EQ(list.AddVoice(1, c.note, c.velocity, 0), c.accepted) << c.note << " " << c.velocity;
        EXPECT_EQ(list.count, c.accepted ? 1 : 0);
    }

    NoteList list;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(list.AddVoice(100 + i, 40 + i, 80.0f, 1));
    // A valid note is refused here purely because the list already holds 8 voices.
    EXPECT_FALSE(list.Accepts(60, 80.0f));
    EXPECT_FALSE(list.AddVoice(200, 60, 80.0f, 0)); // a ninth voice
    EXPECT_EQ(list.count, 8);
    const FrameVoice& added = list.voices[3];
    // AddVoice leaves the age at 0, while Start sets it to 1, so a voice added this way reaches 1
    // at its first ageing step.
    EXPECT_EQ(added.age, 0);
    EXPECT_EQ(added.id, 103);
    EXPECT_EQ(added.flag, 1);
    EXPECT_EQ(added.extra, 0);
    // The note number, 40 + 3, serves as the pitch through all sixteen started entries.
    EXPECT_EQ(added.pitch.Back(15), 43.0f);
    EXPECT_EQ(added.brightness.Newest(), 0.5f);

    // Writers that append themselves go on to 16 and stop there.
    for (int i = 8; i < 16; ++i)
    {
        FrameVoice* v = list.AppendVoice();
        ASSERT_NE(v, nullptr);
        // AppendVoice just hands out a slot, so the caller has to start the voice.
        v->Start(100 + i, 60, 60.0f, 50.0f, 0.5f, 0, 0);
    }
    EXPECT_EQ(list.count, 16);
    // The 16 slots are a fixed limit: null comes back and the count does not move, so callers must
    // check the pointer.
    EXPECT_EQ(list.AppendVoice(), nullptr);
    EXPECT_EQ(list.count, 16);
    EXPECT_FALSE(list.AddVoice(300, 60, 80.0f, 0));
}

TEST(NoteList, Searches)
{
    NoteList list;
    EXPECT_EQ(list.FindNearestPitch(60.0f), nullptr);
    EXPECT_EQ(list.FindYoungest(), nullptr);
    EXPECT_EQ(list.FindOldest(), nullptr);

    const float pitches[] = {50.0f, 62.0f, 58.0f, 62.0f};
    const int ages[] = {5, 3, 9, 3};
    for (int i = 0; i < 4; ++i)
    {
        FrameVoice* v = list.AppendVoice();
        v->Start(10 + i, int(pitches[i]), pitches[i], 80.0f, 0.5f, 0, 0);
        // Set after Start, which would put the age back to 1.
        v->age = ages[i];
    }
    EXPECT_EQ(list.FindVoice(12)->pitch.Newest(), 58.0f);
    EXPECT_EQ(list.FindVoice(99), nullptr);
    EXPECT_EQ(list.FindNearestPitch(60.0f)->id, 11); // 62 and 58 tie: first wins
    EXPECT_EQ(list.FindNearestPitch(61.0f)->id, 11);
    EXPECT_EQ(list.FindNearestPitch(98.0f)->id, 11);   // 36 away
    // The nearest voice has to be less than 48 semitones away: 110 - 62 is exactly 48 and fails,
    // while 50 - 2.01 passes.
    EXPECT_EQ(list.FindNearestPitch(110.0f), nullptr); // 48 away
    EXPECT_EQ(list.FindNearestPitch(2.01f)->id, 10);   // 47.99 away
    EXPECT_EQ(list.FindYoungest()->id, 13);            // ages 3 tie: last wins
    EXPECT_EQ(list.FindOldest()->id, 12);
    list.voices[1].age = 9;
    EXPECT_EQ(list.FindOldest()->id, 11); // first wins a tie
    list.voices[1].age = 1000000;
    list.voices[3].age = 1000001;
    // The ages are now 5, 1000000, 9 and 1000001, so the voice with age 5 wins.
    EXPECT_EQ(list.FindYoungest()->id, 10);
    list.AgeAll();
    EXPECT_EQ(list.voices[0].age, 6);
    EXPECT_EQ(list.GetNumLiveVoices(), 4);
    EXPECT_EQ(list.GetLiveVoiceAtIndex(2), &list.voices[2]);
    // An index equal to the count is past the end and gives null.
    EXPECT_EQ(list.GetLiveVoiceAtIndex(4), nullptr);
}

// A follower adds a source voice when that voice has age 1, and afterwards matches it by id.
TEST(OndrelFrame, FollowingAnotherFrame)
{
    OndrelFrame source;
    source.durationInMs = 2.9f;
    FrameVoice* a = source.notes.AppendVoice();
    a->Start(501, 52, 52.2f, 0.5f, 0.3f, 1, 7); // newest amplitude 0.5 -> followed as 1.0
    FrameVoice* old = source.notes.AppendVoice();
    old->Start(502, 55, 55.0f, 70.0f, 0.4f, 0, 2);
    old->age = 5; // not new: is not added
    FramePartial p[kFramePartialCount];
    SetHarmonics(p, {{2, 3.0f}});
    a->SetPartials(p);

    OndrelFrame mine;
    // Tracking must leave this voice alone, and it stays until KeepOnly finds its id missing.
    mine.notes.AddVoice(900, 60, 50.0f, 0); // a voice of its own, not in the source
    std::vector<int32_t> seen;
    mine.TrackFrame(source, seen);
    ASSERT_EQ(mine.notes.count, 2);
    const FrameVoice* followed = mine.notes.FindVoice(501);
    ASSERT_NE(followed, nullptr);
    EXPECT_EQ(followed->age, 1); // added with age 0, brought to 1 in the same pass
    EXPECT_EQ(followed->extra, 7);
    EXPECT_EQ(followed->flag, 1);
    EXPECT_EQ(followed->pitch.Newest(), 52.2f);
    EXPECT_EQ(followed->amplitude.Newest(), 1.0f);
    EXPECT_EQ(followed->brightness.Newest(), 0.3f);
    EXPECT_EQ(followed->partials[1].amplitude, 3.0f);
    EXPECT_EQ(mine.notes.FindVoice(502), nullptr);
    // Voice 502 was not added, so its id is not recorded either.
    EXPECT_EQ(seen, std::vector<int32_t>{501});

    // Next frame: the source voice moves on; a second source adds 502 only
    // through its own voice of age 1, and KeepOnly ends what nobody carries.
    source.notes.voices[0].PushFrame(52.4f, 40.0f, 0.2f, 2.9f);
    // Ids are gathered anew for each frame. Without the clear, a voice that had ended would still
    // be listed and kept.
    seen.clear();
    mine.TrackFrame(source, seen);
    FrameVoice single;
    single.Start(503, 64, 64.0f, 90.0f, 0.5f, 0, 0);
    // Adds 503 to the same list behind 501, so several sources can be tracked before one KeepOnly
    // call.
    mine.TrackVoice(single, 2.9f, seen);
    EXPECT_EQ(mine.notes.FindVoice(501)->age, 2);
    EXPECT_EQ(mine.notes.FindVoice(501)->pitch.Newest(), 52.4f);
    EXPECT_EQ(mine.notes.FindVoice(501)->amplitude.Newest(), 40.0f);
    mine.KeepOnly(seen);
    ASSERT_EQ(mine.notes.count, 2);
    EXPECT_EQ(mine.notes.voices[0].id, 501); // order kept, 900 removed
    EXPECT_EQ(mine.notes.voices[1].id, 503);
    EXPECT_EQ(mine.notes.voices[1].age, 1);

    // An empty list means nobody carries a voice any more, so the whole list is emptied.
    mine.KeepOnly(std::vector<int32_t>{});
    EXPECT_EQ(mine.notes.count, 0);
}

// CopyContext takes the note range, context bytes, play head and controllers. Notes, flags,
// program change and duration belong to the single frame and stay as they were.
TEST(OndrelFrame, CopyContextAndCopyByValue)
{
    OndrelFrame a;
    a.lowestNote = 28;
    a.highestNote = 91;
    a.contextByte1 = 3;
    a.contextByte2 = 4;
    a.durationInMs = 5.8f;
    a.flags = 256;
    a.programChange = 7;
    // The pointer is just copied and compared here, not followed.
    a.playHead = reinterpret_cast<juce::AudioPlayHead*>(&a); // any address will do
    a.controllers.push_back(1, 64);
    a.controllers.push_back(7, 100);
    a.notes.AddVoice(1, 60, 80.0f, 0);

    OndrelFrame b;
    b.CopyContext(a);
    EXPECT_EQ(b.lowestNote, 28);
    EXPECT_EQ(b.highestNote, 91);
    EXPECT_EQ(b.contextByte1, 3);
    EXPECT_EQ(b.contextByte2, 4);
    EXPECT_EQ(b.playHead, a.playHead);
    ASSERT_EQ(b.controllers.size(), 2);
    EXPECT_EQ(b.controllers[1].controller, 7);
    EXPECT_EQ(b.controllers[1].value, 100);
    EXPECT_EQ(b.notes.count, 0);
    EXPECT_EQ(b.flags, 0u);
    EXPECT_EQ(b.programChange, -1);
    EXPECT_EQ(b.durationInMs, 0.0f);
    // Copying a frame onto itself must not clear the controllers before reading them.
    b.CopyContext(b);
    EXPECT_EQ(b.controllers.size(), 2);

    OndrelFrame c = a; // by value: everything, and independent afterwards
    // Equal bytes require the controllers to be stored inside the frame, because a separately
    // allocated copy would have a different pointer.
    EXPECT_EQ(std::memcmp(&c, &a, sizeof(OndrelFrame)), 0);
    c.controllers.push_back(10, 1);
    c.notes.voices[0].PushFrame(61.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(a.controllers.size(), 2);
    EXPECT_EQ(a.notes.voices[0].pitch.Newest(), 60.0f);
}

TEST(OndrelFrame, ControllerListKeepsNewestValueWhenFull)
{
    FrameControllerList list;
    for (int i = 0; i < FrameControllerList::kCapacity; ++i)
        EXPECT_TRUE(list.push_back(i, i));
    EXPECT_EQ(list.size(), FrameControllerList::kCapacity);
    // False means that no entry was added, not that the value was lost: here the newer value
    // replaces the old one.
    EXPECT_FALSE(list.push_back(5, 99));  // merged into controller 5
    EXPECT_FALSE(list.push_back(500, 1)); // dropped
    EXPECT_EQ(list.size(), FrameControllerList::kCapacity);
    EXPECT_EQ(list[5].value, 99);
    int sum = 0;
    for (const ControllerChange& c : list)
        sum += c.controller;
    // The controllers 0 to 127 sum to 8128, so the dropped 500 has not displaced one of them.
    EXPECT_EQ(sum, 127 * 128 / 2);
    list.clear();
    EXPECT_TRUE(list.empty());
}

TEST(OndrelFrame, VoiceIdsAreUniqueAcrossThreads)
{
    constexpr int kThreads = 8, kPerThread = 20000;
    std::vector<std::vector<int32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    // Read before the threads start, so it marks the lowest id they can draw.
    const int32_t first = NextVoiceId.load();
    // A lower bound and not an exact value, since ids drawn earlier in the same process move the
    // counter on.
    EXPECT_GE(first, 1001);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&taken, t] {
            // Each thread fills its own vector, and the outer one is not resized, so the counter
            // is the sole shared data that changes.
            taken[t].reserve(kPerThread);
            // Mixes both ways of drawing an id, which must share one counter to stay unique.
            for (int i = 0; i < kPerThread; ++i)
                taken[t].push_back(i % 2 ? NextVoiceId++ : TakeVoiceId());
        });
    for (std::thread& th : threads)
        th.join();
    std::set<int32_t> all;
    for (const auto& ids : taken)
        all.insert(ids.begin(), ids.end());
    // The set drops duplicates, so one id handed out twice would leave fewer than 160000.
    EXPECT_EQ(all.size(), size_t(kThreads * kPerThread));
    EXPECT_EQ(*all.begin(), first);
    // With the smallest and largest ids fixed and no duplicates, the range has no gaps.
    EXPECT_EQ(*all.rbegin(), first + kThreads * kPerThread - 1);
}

namespace
{
// Overrides just the release operations, so the other calls reach the base class defaults.
class CountingRenderer : public OndrelFrame::VoiceRenderer
{
public:
    int released = 0;
    void Release() override { ++released; }
    bool IsFinished() override { return released > 0; }
    int32_t GetReleaseTime() override { return released; }
};
} // namespace

TEST(OndrelFrame, VoiceRendererBaseOperations)
{
    CountingRenderer r;
    OndrelFrame::VoiceRenderer& base = r;
    FrameVoice v;
    double out[12] = {};
    double chained = 0.0, tonal = 0.0;
    base.Start();
    // The default Update accepts a null second argument.
    base.Update(v, nullptr);
    EXPECT_EQ(base.GetLevel(), 0.0);
    // The default sample functions return false.
    EXPECT_FALSE(base.GenerateSample(v, 1, 0.5, 0.5, out, chained));
    EXPECT_FALSE(base.ProcessSample(v, 1, 0.5, 0.5, tonal, chained));
    EXPECT_FALSE(base.IsFinished());
    base.Release();
    EXPECT_TRUE(base.IsFinished());
    EXPECT_EQ(base.GetReleaseTime(), 1);
}
