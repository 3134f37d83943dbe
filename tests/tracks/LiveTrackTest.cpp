/*
 * Follows recorded notes from voices in a frame, through the table of open notes and the event
 * queue, into the track's sorted list, and recorded sound from a writer into a WAV held in memory.
 * A track is started before it is armed, and a note reaches the queue when it ends, is struck
 * again or is flushed by a stop. The tests drain the queue themselves, so they can look at it
 * before and after. The queue is also run on its own with a producer and a consumer thread, where
 * old events may be lost but never mixed.
 */
#include "tracks/LiveAudio.h"
#include "tracks/LiveTrack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace
{
// Each field is derived from n, so an event put together from two different pushes shows up as a
// mismatch. The note stays within 1 to 127: n = 126 gives 127 and n = 127 gives 1 again.
TrackEvent Numbered(int n)
{
    TrackEvent e;
    e.start = n;
    e.chordTime = n;
    e.note = 1 + n % 127;
    e.level = n * 3;
    e.frames = -n;
    return e;
}

// A frame with voices (note, age, newest amplitude).
OndrelFrame FrameOf(std::initializer_list<std::tuple<int, int, float>> voices, float durationMs = 2.0f)
{
    OndrelFrame f;
    f.notes.count = 0;
    f.durationInMs = durationMs;
    for (const auto& [note, age, amplitude] : voices)
    {
        FrameVoice& v = f.notes.voices[f.notes.count++];
        v.Start(1000 + note, note, static_cast<float>(note), amplitude, 0.5f, 0, 0);
        // Set after Start, so that the caller's age is the one that stands.
        v.age = age;
    }
    return f;
}

// Collects what the command prints on standard output and ignores its exit status. If the pipe
// cannot be opened the result is empty, which fails the comparisons made with it.
std::string RunTool(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        pclose(pipe);
    }
    return output;
}
} // namespace

TEST(TrackEventFifo, FullQueueDropsItsOldestEvents)
{
    auto fifo = std::make_unique<TrackEventFifo>();
    for (int n = 1; n <= 129; ++n)
        EXPECT_TRUE(PushTrackEvents(*fifo, Numbered(n)));
    // Of 129 events the first two have been dropped, and each push still reported success. Reading
    // therefore starts at 3.
    EXPECT_EQ(fifo->GetNumReady(), 127);
    TrackEvent e;
    for (int n = 3; n <= 129; ++n)
    {
        ASSERT_TRUE(fifo->Pop(e));
        EXPECT_EQ(e.start, n);
        EXPECT_EQ(e.level, 3 * n);
        EXPECT_EQ(e.frames, -n);
        // Numbered does not set this field, so its default has to come through the queue too.
        EXPECT_EQ(e.string, -1);
    }
    EXPECT_FALSE(fifo->Pop(e));
}

// The producer keeps dropping from a full queue while a consumer reads: the
// consumer only ever gets whole events, in order, each at most once.
TEST(TrackEventFifo, DroppingStaysSafeAgainstTheConsumer)
{
    auto fifo = std::make_unique<TrackEventFifo>();
    constexpr int kEvents = 400000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int n = 1; n <= kEvents; ++n)
            PushTrackEvents(*fifo, Numbered(n));
        // Set only after the final push, which lets the consumer treat it as the promise that
        // nothing more will arrive.
        done = true;
    });
    int last = 0, received = 0, faults = 0;
    TrackEvent e;
    // The flag is read before the count. Once it is true the producer has finished, so an empty
    // queue is final; the other order could miss events pushed between the two reads.
    while (!done.load() || fifo->GetNumReady() > 0)
    {
        if (!fifo->Pop(e))
            continue;
        ++received;
        // A start not above the last one means a repeat or a wrong order. The other fields must
        // all follow from that same start, or the event is a mixture.
        if (e.start <= last || e.chordTime != e.start || e.level != 3 * e.start || e.frames != -e.start ||
            e.note != 1 + e.start % 127)
            ++faults;
        last = e.start;
    }
    producer.join();
    EXPECT_EQ(faults, 0);
    EXPECT_EQ(last, kEvents); // the newest event is never the one dropped
    // How many events get through depends on thread timing, so only a lower bound can be checked.
    EXPECT_GT(received, 0);
}

TEST(LiveTrack, StartSetsTheTempoGrid)
{
    LiveTrack track;
    // A sixteenth lasts 60000 / tempo / 4 ms: 150 at tempo 100, the state before any Start, and
    // 125 at 120.
    EXPECT_FLOAT_EQ(track.GetSixteenthMs(), 150.0f);
    EXPECT_EQ(track.GetTempo(), 100);
    EXPECT_EQ(track.GetSeekIndex(), -1);
    EXPECT_GE(track.GetEventCapacity(), 100000u);
    EXPECT_FALSE(track.isThreadRunning());
    track.Start(120);
    EXPECT_FLOAT_EQ(track.GetSixteenthMs(), 125.0f);
    EXPECT_EQ(track.GetTempo(), 120);
    track.Start(100);
    EXPECT_FLOAT_EQ(track.GetSixteenthMs(), 150.0f);
    EXPECT_DOUBLE_EQ(track.GetPosition(), 0.0);
}

TEST(LiveTrack, RecordsNoteStartsLevelsAndEnds)
{
    LiveTrack track;
    track.Start(100);
    track.ArmRecording();
    // Comes after Start, which puts the position at 0.
    track.Seek(-10);

    track.ProcessFrame(FrameOf({{40, 1, 90.0f}, {45, 1, 0.5f}}));
    EXPECT_EQ(track.CountOpenNotes(), 2);
    // A note starts at the position before the frame advances it: -10 here, although the track
    // then stands at -8.
    EXPECT_EQ(track.OpenNote(40).start, -10);
    EXPECT_EQ(track.OpenNote(40).frames, 1);
    EXPECT_EQ(track.OpenNote(40).level, 0);
    EXPECT_DOUBLE_EQ(track.GetPosition(), -8.0);

    // Second frame sets the level (at least 1); 45 ends after it.
    track.ProcessFrame(FrameOf({{40, 2, 80.4f}, {45, 2, 0.5f}}));
    EXPECT_EQ(track.OpenNote(40).level, 80);
    EXPECT_EQ(track.OpenNote(45).level, 1);
    // Note 45 is missing from this frame, which ends it: its slot is cleared and its event queued.
    track.ProcessFrame(FrameOf({{40, 3, 70.0f}}));
    EXPECT_EQ(track.OpenNote(45).note, 0);
    EXPECT_EQ(track.GetEventQueue().GetNumReady(), 1);

    // 40 struck again: its earlier note is sent, the slot starts over.
    track.ProcessFrame(FrameOf({{40, 1, 60.0f}}));
    EXPECT_EQ(track.GetEventQueue().GetNumReady(), 2);
    EXPECT_EQ(track.OpenNote(40).start, -4);

    // The thread's pass files events of level above 0 by start.
    EXPECT_TRUE(track.DrainQueues());
    // Only the two finished notes are filed; the second strike of 40 is still open.
    const auto events = track.CopyEvents();
    ASSERT_EQ(events.size(), 2u);
    // Equal starts keep the order in which the notes ended.
    EXPECT_EQ(events[0].note, 45);
    EXPECT_EQ(events[0].level, 1);
    EXPECT_EQ(events[1].note, 40);
    EXPECT_EQ(events[1].start, -10);
    EXPECT_EQ(events[1].frames, 3);
    EXPECT_EQ(events[1].level, 80);
}

TEST(LiveTrack, StoppingFlushesOpenNotes)
{
    LiveTrack track;
    track.Start(100);
    track.ArmRecording();
    // One frame leaves the notes at level 0. They are queued by the stop all the same, because
    // level is judged only when the queue is drained.
    track.ProcessFrame(FrameOf({{40, 1, 50.0f}, {52, 1, 50.0f}, {64, 1, 50.0f}}));
    ASSERT_EQ(track.CountOpenNotes(), 3);
    track.Stop();
    EXPECT_FALSE(track.IsRecording());
    EXPECT_FALSE(track.IsPlaying());
    EXPECT_EQ(track.CountOpenNotes(), 0);
    EXPECT_TRUE(track.GetFlushFlag());
    EXPECT_DOUBLE_EQ(track.GetPosition(), 0.0);
    ASSERT_EQ(track.GetEventQueue().GetNumReady(), 3);
    TrackEvent e;
    for (int note : {40, 52, 64})
    {
        ASSERT_TRUE(track.GetEventQueue().Pop(e));
        EXPECT_EQ(e.note, note);
    }
    // Stopping a track that is not recording sends nothing.
    track.Stop();
    EXPECT_EQ(track.GetEventQueue().GetNumReady(), 0);
}

TEST(LiveAudio, StartRecordingSetsTheCountInWritePosition)
{
    LiveAudio audio(48000);
    audio.StartRecording(2400);
    // The count-in lies before sample 0: 2400 ms at 48 samples per ms is 115200 samples.
    EXPECT_EQ(audio.GetWritePosition(), -115200);
    EXPECT_TRUE(audio.IsRecording());
    LiveAudio other(44100);
    other.StartRecording(1999);
    EXPECT_EQ(other.GetWritePosition(), -88156); // 88,155.9 rounded
}

TEST(LiveAudio, RewindWithoutRecordingChangesOnlyTheFlags)
{
    LiveAudio audio(44100);
    audio.Rewind();
    EXPECT_FALSE(audio.IsRecording());
    EXPECT_EQ(audio.GetReader(), nullptr);
    // Not even a WAV header has been written.
    EXPECT_EQ(audio.GetData().getSize(), 0u);
    EXPECT_EQ(audio.GetWritePosition(), 0);
}

TEST(LiveAudio, RecordingBecomesAValidStereo16BitWav)
{
    LiveAudio audio(48000);
    audio.StartRecording(2400);
    ASSERT_NE(audio.GetWriter(), nullptr);
    // Nothing in the system writes samples; a few here show the data is real.
    juce::AudioBuffer<float> samples(2, 480);
    for (int i = 0; i < 480; ++i)
    {
        samples.setSample(0, i, 0.5f);
        samples.setSample(1, i, -0.25f);
    }
    ASSERT_TRUE(audio.GetWriter()->writeFromAudioSampleBuffer(samples, 0, 480));
    // The writer has to be closed before the data is read, since a WAV header gets its final
    // length only when the writer flushes or is destroyed.
    audio.Rewind();
    EXPECT_EQ(audio.GetWriter(), nullptr);
    ASSERT_NE(audio.GetReader(), nullptr);
    EXPECT_EQ(audio.GetReader()->numChannels, 2u);
    EXPECT_EQ(audio.GetReader()->bitsPerSample, 16u);
    EXPECT_EQ(audio.GetReader()->sampleRate, 48000.0);
    EXPECT_EQ(audio.GetReader()->lengthInSamples, 480);

    // The outside tool agrees.
    juce::TemporaryFile file(".wav");
    ASSERT_TRUE(file.getFile().replaceWithData(audio.GetData().getData(), audio.GetData().getSize()));
    const std::string path = file.getFile().getFullPathName().toStdString();
    // Needs soxi on the path; without it the output is empty and the comparison fails. The quotes
    // keep a path with spaces in one piece.
    EXPECT_EQ(RunTool("soxi -c '" + path + "'"), "2\n");
    EXPECT_EQ(RunTool("soxi -b '" + path + "'"), "16\n");
    EXPECT_EQ(RunTool("soxi -r '" + path + "'"), "48000\n");
    EXPECT_EQ(RunTool("soxi -s '" + path + "'"), "480\n");
    EXPECT_EQ(RunTool("soxi -t '" + path + "'"), "wav\n");
}
