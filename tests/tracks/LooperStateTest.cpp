// The looper's saved state: its keys, the recording entry beside it, and
// loading from missing, damaged or hostile entries.
#include "LooperTestSupport.h"

#include "framework/ArchiveFileTree.h"
#include "framework/ParameterCables.h"
#include "tracks/LoopRecordingFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace looptest;
using LiveTracks::LiveTracksModule;

namespace
{
// An archive folder that can refuse writes, notes the names asked for and
// can run something while a file is read.
class WatchedTree : public ArchiveFileTree
{
public:
    bool WriteBuffer(const juce::String& name, const ByteBuffer& buffer) override
    {
        return !refuseWrites && ArchiveFileTree::WriteBuffer(name, buffer);
    }
    bool Exists(const juce::String& name) const override
    {
        asked.push_back(name.toStdString());
        return ArchiveFileTree::Exists(name);
    }
    juce::String ReadFile(const juce::String& name, ByteBuffer& out) override
    {
        if (duringRead)
            duringRead();
        return ArchiveFileTree::ReadFile(name, out);
    }
    bool refuseWrites = false;
    mutable std::vector<std::string> asked; // every name looked up
    std::function<void()> duringRead;
};

std::vector<std::string> StateKeys(const StateTextNode& node)
{
    std::vector<std::string> keys;
    for (int c = 0; c < node.childCount; ++c)
        keys.push_back(node.Child(c)->name);
    return keys;
}

ByteBuffer EntryOf(const LiveTracksModule& m)
{
    ByteBuffer b;
    m.WriteRecording(b);
    return b;
}

bool SameBytes(const ByteBuffer& a, const ByteBuffer& b)
{
    return a.size == b.size && std::equal(a.data, a.data + a.size, b.data);
}

// A second looper on its own API pair, restored from the state and folder.
struct Restored
{
    Restored(const std::string& lines, FileTree* folder) : proxy(&parent, 5)
    {
        state = ParseState(lines);
        LoadData data;
        data.state = state.get();
        data.folder = folder;
        looper = std::make_unique<LooperModule>(proxy, 30, data);
    }
    TransportAPI parent;
    SecretModuleAPI proxy;
    std::unique_ptr<StateTextNode> state;
    std::unique_ptr<LooperModule> looper;
};
} // namespace

TEST(LooperState, KeysInOrderAndTheEntryBesideThem)
{
    Rig rig;
    RecordTwoNotes(rig);
    ArchiveFileTree folder;
    const auto state = ParseState(SavedText(*rig.looper, &folder));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(StateKeys(*state), (std::vector<std::string>{"length", "samplerate", "bpm", "buffersize", "notes"}));
    EXPECT_EQ(state->GetValue("length", false), "1378");
    EXPECT_EQ(state->GetValue("samplerate", false), "44100");
    EXPECT_EQ(state->GetValue("bpm", false), "120.00");
    EXPECT_EQ(state->GetValue("buffersize", false), "128");
    EXPECT_EQ(state->GetValue("notes", true), "looper 5.bin");
    ByteBuffer stored;
    ASSERT_TRUE(folder.ReadFile("looper 5.bin", stored).isEmpty());
    EXPECT_TRUE(SameBytes(stored, EntryOf(*rig.looper)));
    EXPECT_EQ(stored.size, 8 + (8 + 26 * 100) + (8 + 26 * 50) + 2 * (4 + 1378));
}

TEST(LooperState, CablesOnlyForCabledSwitchesAndNotesOnlyOnceWritten)
{
    Rig rig;
    RecordTwoNotes(rig);
    ASSERT_TRUE(rig.parent.ConnectParameters(7, 2, 5, LiveTracksModule::kPlayback));
    ASSERT_TRUE(rig.parent.ConnectParameters(8, 1, 5, LiveTracksModule::kRecordInputB));
    WatchedTree folder;
    folder.refuseWrites = true;
    const std::string text = SavedText(*rig.looper, &folder);
    const auto state = ParseState(text);
    ASSERT_NE(state, nullptr) << text;
    EXPECT_EQ(StateKeys(*state),
              (std::vector<std::string>{"length", "samplerate", "bpm", "buffersize", "playback", "inputB"}));
    const StateTextNode* playback = state->FindChild("playback");
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(playback->value, "Cable");
    EXPECT_EQ(playback->GetInt("host", 0), 7);
    EXPECT_EQ(playback->GetInt("parameter", 0), 2);

    // Without a folder nothing is written.
    ByteBuffer none;
    EXPECT_FALSE(rig.looper->SaveState(none, nullptr));
    EXPECT_EQ(none.size, 0);
}

TEST(LooperState, ALoopUnderHalfABeatIsNeitherPlayedNorSaved)
{
    Rig rig;
    rig.Play(16.0);
    rig.Set(LiveTracksModule::kRecord, 1.0);
    rig.Blocks(5);
    rig.played.Strike(1, 60.0f);
    rig.Blocks(20);
    rig.played.End(1);
    rig.RunUntil(16.4);
    rig.Set(LiveTracksModule::kRecord, 0.0);
    rig.Block();
    ASSERT_EQ(rig.looper->loopLength.load(), 0);
    ASSERT_EQ(rig.looper->events.Size(), 1);
    for (int b = 0; b < 400; ++b)
        EXPECT_EQ(rig.Block().notes.count, 0);
    WatchedTree folder;
    const auto state = ParseState(SavedText(*rig.looper, &folder));
    EXPECT_EQ(state->FindChild("notes"), nullptr);
    EXPECT_FALSE(folder.Exists("looper 5.bin"));
}

TEST(LooperState, ASavedLoopComesBackWithTheSameEntryAndCable)
{
    Rig rig;
    RecordTwoNotes(rig);
    ASSERT_TRUE(rig.parent.ConnectParameters(7, 2, 5, LiveTracksModule::kRecord));
    ArchiveFileTree folder;
    const std::string text = SavedText(*rig.looper, &folder);

    Restored back(text, &folder);
    const LiveTracksModule& m = *back.looper;
    EXPECT_EQ(m.loopLength.load(), 1378);
    EXPECT_EQ(m.savedBpm.load(), 120.0);
    EXPECT_EQ(m.savedSampleRate.load(), 44100);
    ASSERT_EQ(m.events.Size(), 2);
    EXPECT_TRUE(SameBytes(EntryOf(m), EntryOf(*rig.looper)));
    EXPECT_EQ(back.parent.FindParameter(m.modulations[LiveTracksModule::kRecord]), std::make_pair(7, 2));
    EXPECT_EQ(SavedText(*back.looper, &folder), text);
}

TEST(LooperState, LoadingChecksFormatTempoAndEntries)
{
    ArchiveFileTree folder;
    ByteBuffer wrong;
    wrong.WriteUInt32(2);
    wrong.WriteUInt32(0);
    ASSERT_TRUE(folder.WriteBuffer("looper 5.bin", wrong));

    // A format other than 1 fails the load (the constructor then takes the raw blob).
    {
        Restored r("length : 100\nnotes : \"looper 5.bin\"\nrecord : Cable\n{\nhost : 7\nparameter : 2\n}\n", &folder);
        EXPECT_FALSE(r.looper->LoadState(LoadData{r.state.get(), nullptr, nullptr, &folder}));
        EXPECT_EQ(r.parent.FindParameter(r.looper->modulations[LiveTracksModule::kRecord]), std::make_pair(-1, -1));
    }
    // A missing entry is reported and the rest still loads.
    {
        Restored r("length : 100\nbpm : 0\nnotes : \"looper 6.bin\"\nrecord : Cable\n{\nhost : 7\nparameter : 2\n}\n",
                   &folder);
        EXPECT_EQ(r.parent.TakeMessage(), "Cannot load file: looper 6.bin");
        EXPECT_EQ(r.looper->savedBpm.load(), 10.0);
        EXPECT_EQ(r.looper->loopLength.load(), 100);
        EXPECT_EQ(r.parent.FindParameter(r.looper->modulations[LiveTracksModule::kRecord]), std::make_pair(7, 2));
        EXPECT_EQ(r.looper->LoadResource("/tmp/a.wav"), "no resources accepted");
    }
    // Other names are not files of the patch.
    {
        Restored r("notes : \"take.txt\"\n", &folder);
        EXPECT_EQ(r.parent.TakeMessage(), "");
    }
}

TEST(LooperState, ADamagedEntryAddsNothingAndIsReported)
{
    Rig rig;
    RecordTwoNotes(rig);
    ArchiveFileTree folder;
    const std::string text = SavedText(*rig.looper, &folder);
    ByteBuffer entry;
    ASSERT_TRUE(folder.ReadFile("looper 5.bin", entry).isEmpty());
    entry.size -= 2000; // cut inside the tables
    ArchiveFileTree damaged;
    ASSERT_TRUE(damaged.WriteBuffer("looper 5.bin", entry));

    Restored r(text, &damaged);
    EXPECT_EQ(r.looper->events.Size(), 0);
    const std::string message = r.parent.TakeMessage();
    EXPECT_NE(message.find("Damaged looper recording looper 5.bin"), std::string::npos) << message;
    EXPECT_EQ(r.looper->loopLength.load(), 1378);
}

// A ".bin" value is one entry name of the patch's folder, never a path.
TEST(LooperState, AnEntryNameThatIsAPathIsNeverRead)
{
    for (const char* name : {"../looper 5.bin", "/tmp/looper 5.bin", "sub/looper 5.bin", "..\\\\looper.bin"})
    {
        WatchedTree folder;
        Restored r(std::string("notes : \"") + name + "\"\n", &folder);
        EXPECT_TRUE(folder.asked.empty()) << name;
        EXPECT_EQ(r.looper->events.Size(), 0);
    }
    WatchedTree folder;
    Restored r("notes : \"looper 5.bin\"\n", &folder);
    EXPECT_EQ(folder.asked, (std::vector<std::string>{"looper 5.bin"}));
}

// A new recording hands the whole arena out again: notes recorded after the
// arena once filled are kept.
TEST(LooperState, ANewRecordingRewindsTheArena)
{
    // 19 notes of 9,998 frames fill all but 121,976 of the 10,000,000 bytes.
    ByteBuffer entry;
    entry.WriteUInt32(1);
    entry.WriteUInt32(19);
    for (int t = 0; t < 19; ++t)
    {
        entry.WriteUInt32(uint32_t(10 + t));
        entry.WriteUInt32(9998);
        for (int k = 0; k < 9998 * 13; ++k)
            entry.WriteUInt16BigEndian(6000);
    }
    ArchiveFileTree folder;
    ASSERT_TRUE(folder.WriteBuffer("looper 5.bin", entry));
    Rig rig;
    const auto state = ParseState("length : 20000\nnotes : \"looper 5.bin\"\n");
    ASSERT_TRUE(rig.looper->LoadState(LoadData{state.get(), nullptr, nullptr, &folder}));
    ASSERT_EQ(rig.looper->events.Size(), 19);

    rig.Play(16.0);
    rig.Set(LiveTracksModule::kRecord, 1.0);
    rig.Blocks(3);
    rig.played.Strike(1, 60.0f);
    rig.Blocks(2300); // 2,300 frames need 128,800 free bytes
    rig.played.End(1);
    rig.Block();
    ASSERT_EQ(rig.looper->events.Size(), 1);
    EXPECT_EQ(rig.looper->events[0].length, 2300);
}

// Loading into a looper the audio thread runs: while the entry is read, the
// audio pass hands the input frame back and leaves the loop alone.
TEST(LooperState, LoadingIntoARunningLooperPassesFramesThrough)
{
    Rig rig;
    RecordTwoNotes(rig);
    ArchiveFileTree saved;
    const auto state = ParseState(SavedText(*rig.looper, &saved));
    WatchedTree folder;
    ByteBuffer entry;
    ASSERT_TRUE(saved.ReadFile("looper 5.bin", entry).isEmpty());
    ASSERT_TRUE(folder.WriteBuffer("looper 5.bin", entry));
    rig.Blocks(10);
    ASSERT_FALSE(rig.passedInput);

    int passes = 0, passedThrough = 0;
    folder.duringRead = [&] {
        for (int b = 0; b < 5; ++b)
        {
            ++passes;
            passedThrough += rig.looper->ProcessNoteFrame(&rig.played.frame) == &rig.played.frame ? 1 : 0;
        }
    };
    ASSERT_TRUE(rig.looper->LoadState(LoadData{state.get(), nullptr, nullptr, &folder}));
    EXPECT_EQ(passes, 5);
    EXPECT_EQ(passedThrough, 5);
    EXPECT_EQ(rig.looper->events.Size(), 4);
    rig.Block();
    EXPECT_FALSE(rig.passedInput);
}

// An audio thread playing the loop the whole time while the loader thread
// loads the entry again and again and saves: every load lands whole, every
// save reads back, and the audio thread never waits for either.
TEST(LooperState, LoadsAndSavesWhileTheAudioThreadPlays)
{
    Rig rig;
    RecordTwoNotes(rig);
    ArchiveFileTree saved;
    const auto state = ParseState(SavedText(*rig.looper, &saved));
    ASSERT_NE(state, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread audio([&] {
        while (!stop.load())
        {
            rig.looper->ProcessNoteFrame(&rig.played.frame);
            rig.parent.Advance();
            passes.fetch_add(1);
        }
    });
    for (int k = 0; k < 20; ++k)
    {
        // Halfway the loads wait for a pass of the audio thread (at most
        // 30 s, reached only by a failing run): a loaded machine may not run
        // it before every load is done.
        if (k == 10)
        {
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (passes.load() == 0 && std::chrono::steady_clock::now() < bound)
                std::this_thread::yield();
        }
        ASSERT_TRUE(rig.looper->LoadState(LoadData{state.get(), nullptr, nullptr, &saved}));
        ArchiveFileTree again;
        ByteBuffer writer;
        ASSERT_TRUE(rig.looper->SaveState(writer, &again));
        ByteBuffer entry;
        ASSERT_TRUE(again.ReadFile("looper 5.bin", entry).isEmpty());
        LiveTracks::LoopEventList events(64);
        std::vector<uint8_t> arena(1 << 22);
        ByteVector::StackAllocator room(arena.data(), int64_t(arena.size()));
        std::vector<float> a(LiveTracks::LoopRecordingFile::kTableEntries), b(a.size());
        std::string why;
        EXPECT_EQ(LiveTracks::LoopRecordingFile::Read(entry.data, entry.size, room, events, a.data(), b.data(), why),
                  LiveTracks::LoopRecordingFile::ReadResult::kRead)
            << why;
        EXPECT_EQ(events.Size(), 2 * (k + 2));
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(passes.load(), 0);
    EXPECT_EQ(rig.looper->events.Size(), 2 + 2 * 20);
}
