// Voice tracking on the work frame and publication into the result frame of
// the cello and violin note stage.
#include "tests/trackers/FinalTrackerTestSupport.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/base/DFTModule.h"
#include "trackers/final/VoicePublication.h"
#include "trackers/final/VoiceTracking.h"

#include <gtest/gtest.h>

using finaltest::Spectrum;

namespace
{
constexpr float kFrameMs = 256.0f / 48000.0f * 1000.0f;

FrameVoice& AddVoice(NoteList& list, int32_t id, float pitch, float amplitude, int age = 1)
{
    FrameVoice& v = *list.AppendVoice();
    v.Start(id, static_cast<int32_t>(std::lround(pitch)), pitch, amplitude, 0.5f, 0, 0);
    for (int i = 1; i < age; ++i)
        v.PushFrame(pitch, amplitude, 0.5f, kFrameMs);
    return v;
}

struct Tracking
{
    // Medium and short spectra holding tones at the given notes.
    explicit Tracking(std::initializer_list<std::pair<float, float>> tones)
    {
        for (const auto& [note, height] : tones)
            spectrum.Note(note, height);
        view = spectrum.View();
    }
    void Track(const Hypothesis& chosen) { TrackVoices(chosen, Inputs(), frame.notes, paths); }
    VoiceTrackingInputs Inputs() { return VoiceTrackingInputs{view, view, &dft, kFrameMs}; }

    trackertest::TrackerAPI api;
    DFTModule dft{api};
    Spectrum spectrum;
    SpectrumView view;
    OndrelFrame frame;
    PathMap paths;
};

TEST(FinalTrackerVoices, ContinueOrRestartOnTheNeighbouringSemitone)
{
    struct Case
    {
        float note;
        bool restarts;
    };
    for (const Case& c : {Case{60.4f, false}, Case{60.6f, true}, Case{59.6f, false}, Case{59.4f, true}})
    {
        SCOPED_TRACE(c.note);
        Tracking t({{c.note, 0.1f}});
        AddVoice(t.frame.notes, 5000, 60.0f, 50.0f, 12);
        t.Track(Hypothesis{c.note});
        ASSERT_EQ(t.frame.notes.count, 1);
        const FrameVoice& v = t.frame.notes.voices[0];
        EXPECT_EQ(v.id, c.restarts ? 15000 : 5000);
        EXPECT_EQ(v.age, c.restarts ? 1 : 13);
        EXPECT_FLOAT_EQ(v.pitch.Newest(), c.note);
        const float loudness = MeasurePartials(static_cast<float>(NoteToFrequency(c.note)), t.view.bins,
                                               4096.0 / t.view.sampleRate, 1.0, nullptr);
        EXPECT_FLOAT_EQ(v.amplitude.Newest(), loudness);
    }
}

TEST(FinalTrackerVoices, FadedVoiceIsReleasedWithItsPaths)
{
    Tracking t({{60.0f, 0.1f}});
    const float loudness = MeasurePartials(static_cast<float>(NoteToFrequency(60.0)), t.view.bins,
                                           4096.0 / t.view.sampleRate, 1.0, nullptr);
    // Eight hops ago the voice was a little more than twice as loud.
    FrameVoice& v = AddVoice(t.frame.notes, 5000, 60.0f, 2.01f * loudness, 4);
    for (int i = 0; i < 8; ++i)
        v.PushFrame(60.0f, loudness, 0.5f, kFrameMs);
    t.paths.Set(Hypothesis{}, PathEntry{});
    t.paths.Set(Hypothesis{60.3f}, PathEntry{});
    t.paths.Set(Hypothesis{55.0f, 59.6f}, PathEntry{});
    t.paths.Set(Hypothesis{67.0f}, PathEntry{});
    const int32_t before = NextVoiceId.load();
    t.Track(Hypothesis{60.0f});
    EXPECT_EQ(t.frame.notes.count, 0);
    EXPECT_EQ(NextVoiceId.load(), before); // no voice started for the note in its place
    ASSERT_EQ(t.paths.size(), 2);
    EXPECT_TRUE(t.paths[0].key.Empty());
    EXPECT_EQ(t.paths[1].key.notes[0], 67.0f);

    // Just under twice: it goes on.
    Tracking u({{60.0f, 0.1f}});
    FrameVoice& w = AddVoice(u.frame.notes, 6000, 60.0f, 1.99f * loudness, 4);
    for (int i = 0; i < 8; ++i)
        w.PushFrame(60.0f, loudness, 0.5f, kFrameMs);
    u.Track(Hypothesis{60.0f});
    EXPECT_EQ(u.frame.notes.count, 1);
}

TEST(FinalTrackerVoices, StartsReleasesAndPruning)
{
    // A new note starts a voice of age 1 with the next id.
    Tracking t({{60.0f, 0.1f}, {67.0f, 0.05f}, {72.0f, 0.02f}});
    const int32_t id = NextVoiceId.load();
    t.Track(Hypothesis{60.0f});
    ASSERT_EQ(t.frame.notes.count, 1);
    EXPECT_EQ(t.frame.notes.voices[0].id, id);
    EXPECT_EQ(t.frame.notes.voices[0].age, 1);
    EXPECT_EQ(t.frame.notes.voices[0].note, 60);

    // Three notes: the quietest of three voices goes.
    t.Track(Hypothesis{60.0f, 67.0f, 72.0f});
    ASSERT_EQ(t.frame.notes.count, 2);
    EXPECT_EQ(t.frame.notes.voices[0].note, 60);
    EXPECT_EQ(t.frame.notes.voices[1].note, 67);

    // A note above 3000 Hz keeps nothing and starts nothing.
    const int32_t before = NextVoiceId.load();
    t.Track(Hypothesis{105.0f}); // 3520 Hz
    EXPECT_EQ(t.frame.notes.count, 0);
    EXPECT_EQ(NextVoiceId.load(), before);

    // Silence releases every voice.
    t.Track(Hypothesis{60.0f});
    ASSERT_EQ(t.frame.notes.count, 1);
    t.Track(Hypothesis{});
    EXPECT_EQ(t.frame.notes.count, 0);

    // A note too quiet to start takes no id.
    Tracking quiet({});
    const int32_t unused = NextVoiceId.load();
    quiet.Track(Hypothesis{60.0f});
    EXPECT_EQ(quiet.frame.notes.count, 0);
    EXPECT_EQ(NextVoiceId.load(), unused);
}

// Publication: work frames built by hand, tones at 60 and 67 in the medium
// spectrum.
struct Publishing
{
    Publishing() { view = spectrum.Note(60.0f, 0.1f).Note(67.0f, 0.1f).View(); }
    void Hop()
    {
        for (int i = 0; i < work.notes.count; ++i)
        {
            FrameVoice& v = work.notes.voices[i];
            if (hops > 0)
                v.PushFrame(v.pitch.Newest(), v.amplitude.Newest(), 0.5f, kFrameMs);
        }
        ++hops;
        PublishVoices(work, result, view);
    }
    bool Published(int32_t id) { return result.notes.FindVoice(id) != nullptr; }

    Spectrum spectrum;
    SpectrumView view;
    OndrelFrame work, result;
    int hops = 0;
};

TEST(FinalTrackerPublication, OneVoiceEntersAtOnce)
{
    Publishing p;
    p.work.durationInMs = kFrameMs;
    p.work.lowestNote = 36;
    AddVoice(p.work.notes, 7000, 60.0f, 40.0f);
    p.Hop();
    ASSERT_EQ(p.result.notes.count, 1);
    EXPECT_EQ(p.result.notes.voices[0].id, 7000);
    EXPECT_EQ(p.result.notes.voices[0].age, 1);
    EXPECT_EQ(p.result.lowestNote, 36);
    EXPECT_EQ(p.result.durationInMs, kFrameMs);
    p.Hop();
    EXPECT_EQ(p.result.notes.voices[0].age, 2);

    // Released in the work frame: gone from the result in the same hop.
    p.work.notes.count = 0;
    p.Hop();
    EXPECT_EQ(p.result.notes.count, 0);

    // Note 10 and loudness above 10000 never enter.
    AddVoice(p.work.notes, 7001, 10.0f, 40.0f);
    p.Hop();
    p.work.notes.count = 0;
    AddVoice(p.work.notes, 7002, 60.0f, 10001.0f);
    p.Hop();
    EXPECT_EQ(p.result.notes.count, 0);
}

TEST(FinalTrackerPublication, TwoNewVoicesEnterOneAtATimeOnceEstablished)
{
    Publishing p;
    AddVoice(p.work.notes, 8000, 60.0f, 40.0f);
    AddVoice(p.work.notes, 8001, 67.0f, 40.0f);
    p.Hop(); // both age 1: none
    EXPECT_EQ(p.result.notes.count, 0);
    p.Hop(); // age 2: one
    EXPECT_EQ(p.result.notes.count, 1);
    EXPECT_TRUE(p.Published(8000));
    p.Hop(); // the other
    EXPECT_EQ(p.result.notes.count, 2);
    EXPECT_TRUE(p.Published(8001));
    EXPECT_EQ(p.result.notes.voices[0].age, 2); // ages count from the hop of entry
    EXPECT_EQ(p.result.notes.voices[1].age, 1);

    // A restart gives a new id: the old one is dropped and the new one waits
    // for admission like any newcomer (one hop at least).
    FrameVoice& second = p.work.notes.voices[1];
    second.Restart(67.0f, 40.0f, kFrameMs);
    PublishVoices(p.work, p.result, p.view);
    EXPECT_FALSE(p.Published(8001));
    EXPECT_FALSE(p.Published(18001));
    p.Hop();
    EXPECT_TRUE(p.Published(18001));
}

TEST(FinalTrackerPublication, OnEmptyResultOnlyTheLouderMayEnter)
{
    Publishing p;
    AddVoice(p.work.notes, 9000, 60.0f, 20.0f, 3);
    AddVoice(p.work.notes, 9001, 67.0f, 40.0f, 3);
    p.Hop();
    ASSERT_EQ(p.result.notes.count, 1);
    EXPECT_TRUE(p.Published(9001));

    // A second voice whose own harmonics are all shared (the octave above)
    // does not enter next to the first.
    Publishing octave;
    octave.view = octave.spectrum.Note(48.0f, 0.1f).View();
    AddVoice(octave.work.notes, 9100, 48.0f, 40.0f, 3);
    AddVoice(octave.work.notes, 9101, 60.0f, 40.0f, 3);
    for (int i = 0; i < 4; ++i)
        octave.Hop();
    EXPECT_TRUE(octave.Published(9100));
    EXPECT_FALSE(octave.Published(9101));
}
} // namespace
