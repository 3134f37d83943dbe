/*
 * Drives an ExternalAudioSystem with hand-made blocks and checks what reaches the engine's player
 * and the output. The fixture wires engine, system and a recording player together; a test sets
 * the sample rate, calls ProcessBlock directly or through Run, then reads the values the player
 * stored during that call. Input-file tests install recordings made by sox, which a reader thread
 * decodes ahead of the blocks, so long runs wait for it. Later tests cover swapping files under a
 * running audio thread, annotation parsing, the MIDI output route and the release of replaced
 * files.
 */
#include "engine/ExternalAudioSystem.h"
#include "engine/OndrelEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace
{
class SilentLogger : public juce::Logger
{
    void logMessage(const juce::String&) override {}
};

// A player that records what the engine hands it and marks the output.
class CapturePlayer : public OndrelActor
{
public:
    int Process(SignalBlock& in, SignalBlock::StereoArea& out, int program, const ControllerList& ctl,
                juce::AudioPlayHead* head, int, int, int64_t filePosition, int64_t fileLength,
                int referenceNote) override
    {
        // The recorded fields describe the latest call. The two payloads are the exception: mono
        // and buses keep their old contents when a block arrives in another form, so tests check
        // kind before trusting them.
        ++calls;
        kind = in.kind;
        frames = in.frames;
        // Copies the whole kMaxFrames array rather than the first frames samples, so that a test
        // can also look at the samples behind the block, such as mono[128] after 128 frames.
        if (auto* m = in.Mono())
            mono.assign(m->samples, m->samples + SignalBlock::kMaxFrames);
        if (auto* b = in.StereoBuses())
            buses = *b;
        lastProgram = program;
        controllers = ctl;
        playHead = head;
        position = filePosition;
        length = fileLength;
        note = referenceNote;
        // Only this one sample is written. A 1 here means the player ran, and zeros everywhere
        // else mean the system itself cleared the output.
        out.left[0] = 1.0f;
        return 0;
    }

    int calls = 0;
    int kind = -1;
    int frames = 0;
    std::vector<float> mono;
    SignalBlock::StereoBusArea buses{};
    // The system passes -1 for "no value", so the fields start at -2: an expectation of -1 cannot
    // pass unless Process was really called.
    int lastProgram = -2;
    ControllerList controllers;
    juce::AudioPlayHead* playHead = nullptr;
    int64_t position = -2, length = -2;
    int note = -2;
};

// Reports a fixed position. The odd value 10.5 turning up in engine.transport shows that the
// host's play head was read.
class HostPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setPpqPosition(10.5);
        info.setBpm(100.0);
        return info;
    }
};

// The clock value and the random number keep test processes that run side by side out of each
// other's folders. The fixture's destructor deletes the folder.
juce::File TempFolder()
{
    auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("tonvik_audio_system_" + juce::String(juce::Time::getMillisecondCounter()) + "_" +
                                 juce::String(juce::Random::getSystemRandom().nextInt()));
    dir.createDirectory();
    return dir;
}

// Runs sox with the given arguments; fails the test when it does not succeed.
void Sox(const juce::String& args)
{
    const juce::String command = "sox " + args + " 2>&1";
    // ASSERT macros need a function returning void and leave only that function, so the caller
    // carries on after a failed conversion with the test already marked as failed.
    ASSERT_EQ(std::system(command.toRawUTF8()), 0) << command;
}

// A float WAV with constant left and right values, converted by sox from raw
// samples.
juce::File ConstantRecording(const juce::File& dir, float left, float right, int frames)
{
    // The file names are fixed, so a second call with the same folder overwrites the first
    // recording.
    const auto raw = dir.getChildFile("constant.raw");
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i)
        samples.insert(samples.end(), {left, right});
    raw.replaceWithData(samples.data(), samples.size() * sizeof(float));
    const auto wav = dir.getChildFile("constant.wav");
    // Raw samples have no header, so rate, encoding, width and channel count must be spelled out
    // for the input. The second encoding option applies to the output and keeps it in floating
    // point, so values such as 0.375 are not rounded to an integer format.
    Sox("-t raw -r 44100 -e floating-point -b 32 -c 2 " + raw.getFullPathName().quoted() + " -e floating-point " +
        wav.getFullPathName().quoted());
    return wav;
}

// Member order matters: the engine takes the logger and the system takes the engine, so each must
// be declared after what it refers to.
struct Fixture : ::testing::Test
{
    SilentLogger logger;
    OndrelEngine engine{logger};
    std::shared_ptr<CapturePlayer> player = std::make_shared<CapturePlayer>();
    ExternalAudioSystem system{engine, "Tonvik"};
    SignalBlock::StereoArea out{};
    juce::MidiBuffer midi;
    juce::File dir = TempFolder();

    Fixture()
    {
        engine.players.push_back(player);
        engine.SetAudioSystem(&system);
        out.count = 128;
    }
    ~Fixture() override
    {
        // Members are destroyed in reverse order, so the system goes before the engine. Detaching
        // it here keeps the engine from holding a pointer to a destroyed system.
        engine.SetAudioSystem(nullptr);
        dir.deleteRecursively();
    }

    // One block of c channels, channel k holding value(k).
    void Run(
        int channels, int frames, float (*value)(int) = [](int k) { return float(k + 1); })
    {
        juce::AudioBuffer<float> in(channels, frames);
        for (int k = 0; k < channels; ++k)
            juce::FloatVectorOperations::fill(in.getWritePointer(k), value(k), frames);
        // Stale output of 5 in all 256 places makes clearing visible: a zero found afterwards was
        // written during the call.
        std::fill(out.left, out.left + 256, 5.0f);
        std::fill(out.right, out.right + 256, 5.0f);
        system.ProcessBlock(in, out, midi, nullptr);
    }

    // Waits until the reader thread has decoded at least frames frames.
    void WaitForReadAhead(int frames)
    {
        // Gives up after 30,000 sleeps of at least a millisecond and returns without failing; the
        // caller's own checks then show the missing data.
        for (int i = 0; i < 30000 && system.GetInputFileStatus().bufferedFrames < frames; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};
} // namespace

TEST_F(Fixture, RefusedBlocksStaySilentAndLeaveTheEngineIdle)
{
    struct Case
    {
        int rate, channels, frames;
        bool runs;
    };
    // The cases sit on both sides of each limit: 999 against 1000 Hz, 257 against 256 frames, and
    // no channels at all. The 256-frame block advances the engine's counter although the player is
    // not called.
    for (const Case& c : {Case{999, 1, 128, false}, Case{1000, 1, 128, true}, Case{44100, 1, 257, false},
                          Case{44100, 1, 256, true}, Case{44100, 0, 128, false}})
    {
        system.SetSampleRate(c.rate);
        // Read after SetSampleRate, so that the difference covers the block alone and not anything
        // the rate change does to the counter.
        const int counterBefore = engine.blockCounter.load();
        const int callsBefore = player->calls;
        // A refused block leaves its event behind, so without this the next case would start with
        // two.
        midi.clear();
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 0);
        Run(c.channels, c.frames);
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.frames << " frames");
        EXPECT_EQ(engine.blockCounter.load() - counterBefore, c.runs ? 1 : 0);
        EXPECT_EQ(midi.isEmpty(), c.runs); // a refused block leaves the MIDI in place
        // Starts at 1 because the player marks left[0] when it runs; that sample is checked
        // separately below.
        for (int i = 1; i < 256; ++i)
            ASSERT_TRUE(out.left[i] == 0.0f && out.right[i] == 0.0f);
        // Only 128-frame blocks reach the player.
        EXPECT_EQ(player->calls - callsBefore, c.runs && c.frames == 128 ? 1 : 0);
        EXPECT_EQ(out.left[0], c.runs && c.frames == 128 ? 1.0f : 0.0f);
    }
    // Suspending is visible in two places: the rate reads 0 and the engine's block counter goes to
    // -1.
    system.Suspend();
    EXPECT_EQ(system.GetSampleRate(), 0);
    EXPECT_EQ(engine.blockCounter.load(), -1);
}

TEST_F(Fixture, LiveChannelLayouts)
{
    system.SetSampleRate(48000);

    Run(1, 128, [](int) { return 0.3f; });
    EXPECT_EQ(player->kind, SignalBlock::kMono);
    EXPECT_FLOAT_EQ(player->mono[127], 0.3f);
    // Without an input file, position, length and reference note are all passed as -1.
    EXPECT_EQ(player->position, -1);
    EXPECT_EQ(player->length, -1);
    EXPECT_EQ(player->note, -1);

    // Two channels are summed, not averaged.
    Run(2, 128, [](int k) { return k == 0 ? 0.5f : 0.25f; });
    EXPECT_EQ(player->kind, SignalBlock::kMono);
    EXPECT_EQ(player->frames, 128);
    EXPECT_FLOAT_EQ(player->mono[0], 0.75f);
    EXPECT_FLOAT_EQ(player->mono[127], 0.75f);
    EXPECT_EQ(player->mono[128], 0.0f);

    // Three to five channels match neither the mono nor the bus layout, so the player gets a block
    // of kind kNone.
    for (int c : {3, 4, 5})
    {
        Run(c, 128);
        EXPECT_EQ(player->kind, SignalBlock::kNone) << c;
    }

    // Channel k goes to bus k / 2, left when k is even and right when odd. Channel 5 therefore
    // holds 6 on the right of bus 2, and bus 3, which six channels do not reach, must be zero.
    Run(6, 128);
    ASSERT_EQ(player->kind, SignalBlock::kStereoBuses);
    EXPECT_EQ(player->buses.bus[0].left[0], 1.0f);
    EXPECT_EQ(player->buses.bus[0].right[0], 2.0f);
    EXPECT_EQ(player->buses.bus[2].right[127], 6.0f);
    EXPECT_EQ(player->buses.bus[3].left[0], 0.0f);
    EXPECT_EQ(player->buses.bus[3].right[0], 0.0f);

    Run(8, 128);
    ASSERT_EQ(player->kind, SignalBlock::kStereoBuses);
    EXPECT_EQ(player->buses.bus[3].left[64], 7.0f);
    EXPECT_EQ(player->buses.bus[3].right[127], 8.0f); // channel 7: bus 3 right
    EXPECT_EQ(player->buses.bus[3].right[128], 0.0f);
}

TEST_F(Fixture, ControllersProgramChangesAndPlayHead)
{
    system.SetSampleRate(44100);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 3);
    midi.addEvent(juce::MidiMessage::programChange(1, 5), 10);
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 11);
    midi.addEvent(juce::MidiMessage::controllerEvent(16, 10, 64), 20);
    midi.addEvent(juce::MidiMessage::programChange(3, 9), 30);
    HostPlayHead host;
    juce::AudioBuffer<float> in(1, 128);
    in.clear();
    system.ProcessBlock(in, out, midi, &host);
    // Controllers are collected from every MIDI channel used here, 1 and 16, in event order and
    // without their channel; the note-on is not among them. Of the two program changes the later
    // wins: 9, not 5.
    ASSERT_EQ(player->controllers.size(), 2u);
    EXPECT_EQ(player->controllers[0], std::make_pair(7, 100));
    EXPECT_EQ(player->controllers[1], std::make_pair(10, 64));
    EXPECT_EQ(player->lastProgram, 9);
    EXPECT_EQ(player->playHead, &host);
    EXPECT_EQ(engine.transport.ppqPosition, 10.5);
    EXPECT_TRUE(midi.isEmpty());

    // The first call emptied the MIDI buffer, so this block carries no changes: the program is
    // back to -1 and the list is empty, not repeated.
    system.ProcessBlock(in, out, midi, nullptr);
    EXPECT_EQ(player->lastProgram, -1);
    EXPECT_TRUE(player->controllers.empty());
}

TEST_F(Fixture, FileInputIsAveraged)
{
    system.SetSampleRate(44100);
    const auto wav = ConstantRecording(dir, 0.5f, 0.25f, 1000);
    EXPECT_TRUE(system.SetInputFile(wav));
    // No wait is needed before this block: the frames it reads are already there when SetInputFile
    // returns.
    Run(2, 128, [](int) { return 9.0f; }); // the live input is replaced
    EXPECT_EQ(player->kind, SignalBlock::kMono);
    // (0.5 + 0.25) / 2 = 0.375. The live value of 9 must not show up in it.
    EXPECT_FLOAT_EQ(player->mono[0], 0.375f);
    EXPECT_FLOAT_EQ(player->mono[127], 0.375f);
    // The position handed over is the one after the block, so the first block reports 128 and not
    // 0.
    EXPECT_EQ(player->position, 128);
    EXPECT_EQ(player->length, 1000);
    EXPECT_EQ(player->note, -1); // no annotation text
}

TEST_F(Fixture, RecordingWithReferenceNotesLoops)
{
    system.SetSampleRate(44100);
    const auto wav = dir.getChildFile("take.wav");
    // Two seconds at 44,100 Hz make 88,200 frames. The sweeps run in opposite directions, so the
    // mix keeps changing and a misplaced loop point would show.
    Sox("-n -r 44100 -c 2 -e floating-point -b 32 " + wav.getFullPathName().quoted() +
        " synth 2 sine 100:3000 sine 3000:50");
    // The annotation text shares the recording's name with the extension .sfz. The first region
    // spreads its keys over several lines and the second keeps them on one; both forms must parse.
    wav.withFileExtension(".sfz").replaceWithText(
        "<group> lovol=0\n<region>\noffset=0\nend=44100\npitch_keycenter=60\n"
        "<region> offset=44100 end=88200 pitch_keycenter=62 sample=\"take one.wav\"\n");
    ASSERT_TRUE(system.SetInputFile(wav));

    std::vector<float> stream;
    const int blocks = 800; // past the end of the first pass
    for (int b = 1; b <= blocks; ++b)
    {
        // The test runs blocks faster than real time and could overtake the reader thread, which
        // would spoil the sample-exact comparison below.
        WaitForReadAhead(128);
        Run(1, 128);
        ASSERT_EQ(player->position, int64_t(b) * 128);
        ASSERT_EQ(player->length, 88200);
        const int64_t p = player->position;
        // The position keeps counting past the end while the audio loops, and the notes do not
        // loop with it. Block 344 ends at 44,032 and gives 60, block 345 at 44,160 gives 62, and
        // block 690 at 88,320 gives -1.
        const int want = p < 44100 ? 60 : (p < 88200 ? 62 : -1);
        ASSERT_EQ(player->note, want) << "position " << p;
        stream.insert(stream.end(), player->mono.begin(), player->mono.begin() + 128);
    }
    // Frames 88,200 on repeat the recording from its start.
    float peak = 0.0f;
    // 800 blocks are 102,400 frames, so 14,200 are compared. Since 88,200 is no multiple of 128,
    // the wrap falls inside block 690, after its first 8 frames.
    for (int t = 0; t < blocks * 128 - 88200; ++t)
    {
        ASSERT_EQ(stream[88200 + t], stream[t]) << t;
        peak = std::max(peak, std::abs(stream[t]));
    }
    // These two checks rule out a false pass: silence or a constant signal would also repeat
    // perfectly.
    EXPECT_GT(peak, 0.5f);
    EXPECT_NE(stream[1000], stream[2000]);
    EXPECT_EQ(system.GetInputFileStatus().position, int64_t(blocks) * 128);
}

TEST_F(Fixture, InstallingAndRemovingInputFiles)
{
    system.SetSampleRate(44100);
    // With no file installed there is nothing to remove, hence false.
    EXPECT_FALSE(system.SetInputFile(juce::File()));

    // A missing recording is installed all the same: silence, length 0, and
    // the notes of its annotation text.
    const auto missing = dir.getChildFile("missing.wav");
    missing.withFileExtension(".sfz").replaceWithText("<region> offset=0 end=200 pitch_keycenter=40");
    EXPECT_FALSE(system.SetInputFile(missing));
    Run(1, 128);
    EXPECT_EQ(player->mono[5], 0.0f);
    EXPECT_EQ(player->length, 0);
    EXPECT_EQ(player->position, 128);
    // Position 128 lies inside the region from 0 to 200, so the note arrives even though there is
    // no audio.
    EXPECT_EQ(player->note, 40);
    Run(1, 128);
    EXPECT_EQ(player->note, -1); // position 256 is past the region

    // Neither is a file that no format decodes.
    const auto text = dir.getChildFile("notes.wav");
    text.replaceWithText("not audio");
    EXPECT_FALSE(system.SetInputFile(text));

    // Removal returns true although both installs returned false: a file that cannot be decoded
    // still occupies the input until it is removed.
    EXPECT_TRUE(system.SetInputFile(juce::File()));
    EXPECT_FALSE(system.SetInputFile(juce::File()));
    EXPECT_FALSE(system.GetInputFileStatus().installed);
    Run(1, 128, [](int) { return 0.25f; });
    EXPECT_FLOAT_EQ(player->mono[0], 0.25f);
    EXPECT_EQ(player->position, -1);
}

TEST_F(Fixture, RecordingFormats)
{
    for (const char* ext : {"wav", "aif", "flac", "ogg", "mp3"})
    {
        const auto file = dir.getChildFile(juce::String("tone.") + ext);
        Sox("-n -r 44100 -c 1 " + file.getFullPathName().quoted() + " synth 0.5 sine 440");
        ASSERT_TRUE(system.SetInputFile(file)) << ext;
        const auto status = system.GetInputFileStatus();
        // Half a second at 44,100 Hz is 22,050 frames, and the other formats must match it
        // exactly. MP3 works in whole frames and adds encoder padding, so its length may be off by
        // up to 2400.
        EXPECT_NEAR(double(status.length), 22050.0, std::string(ext) == "mp3" ? 2400.0 : 0.0) << ext;
        EXPECT_GT(status.bufferedFrames, 1024) << ext;
    }
}

TEST_F(Fixture, SwappingFilesWhileBlocksRun)
{
    system.SetSampleRate(44100);
    const auto wav = ConstantRecording(dir, 0.5f, 0.5f, 5000);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // Only this thread runs blocks and reads the player's fields, so those need no lock. The stop
    // flag and the failure count are shared with the test thread and are atomic.
    std::thread audio([&] {
        juce::AudioBuffer<float> in(1, 128);
        in.clear();
        SignalBlock::StereoArea o{};
        juce::MidiBuffer m;
        while (!stop.load())
        {
            o.count = 128;
            system.ProcessBlock(in, o, m, nullptr);
            // Input file or live input: 0.5 from the file, 0 live.
            if (!(player->mono.empty() || player->mono[0] == 0.0f || player->mono[0] == 0.5f))
                ++bad;
        }
    });
    for (int i = 0; i < 40; ++i)
    {
        // Every third step removes the file and the others install it, so the swaps cover file to
        // file, file to live and live to file.
        system.SetInputFile(i % 3 == 2 ? juce::File() : wav);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    audio.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(ReferenceRegions, AnnotationText)
{
    const auto regions =
        AudioSystemFile::ParseRegions("offset=5 end=9 pitch_keycenter=1\n" // before any region: ignored
                                      "<region>\toffset=10\r\nend=20 pitch_keycenter=+61 lokey=3\n"
                                      "<group> offset=99\n" // closes the region; keys ignored
                                      "<region> sample=\"a b offset=7.wav\" offset=-4 end=x12 pitch_keycenter=64abc\n"
                                      "<group> <Region> offset=1 end = 3\n" // case and blanks matter
                                      "<region>");
    // Tabs, line ends and spaces all separate keys. A leading plus is accepted, 64abc reads as 64,
    // and x12 has no leading digits and reads as 0. <Region> with a capital opens nothing, so its
    // keys are dropped, and the bare last <region> counts with all values 0.
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].start, 10);
    EXPECT_EQ(regions[0].end, 20);
    EXPECT_EQ(regions[0].note, 61);
    EXPECT_EQ(regions[1].start, -4);
    EXPECT_EQ(regions[1].end, 0);
    EXPECT_EQ(regions[1].note, 64);
    EXPECT_EQ(regions[2].start, 0);
    EXPECT_EQ(regions[2].end, 0);
    EXPECT_TRUE(AudioSystemFile::ParseRegions("").empty());
}

TEST_F(Fixture, MidiOutputRoute)
{
    EXPECT_EQ(system.GetMidiOutputName(), "");
    EXPECT_EQ(system.GetMidiOutput(), nullptr);

    MidiOutputDevice::Ptr own = new MidiOutputDevice(nullptr, "Tonvik out 2");
    EXPECT_TRUE(system.SetMidiOutput(own));
    // The record's own name is "Tonvik out 2", but the route reports it as "Virtual MIDI"; a
    // record such as "Synth port" is reported under its own name.
    EXPECT_EQ(system.GetMidiOutputName(), "Virtual MIDI");

    MidiOutputDevice::Ptr other = new MidiOutputDevice(nullptr, "Synth port");
    system.SetMidiOutput(other);
    EXPECT_EQ(system.GetMidiOutputName(), "Synth port");
    MidiOutputDevice::Ptr sameName = new MidiOutputDevice(nullptr, "Synth port");
    system.SetMidiOutput(sameName);
    EXPECT_EQ(system.GetMidiOutput(), other); // the current record stays
    system.SetMidiOutput(nullptr);
    EXPECT_EQ(system.GetMidiOutput(), nullptr);

    // Selecting the virtual output makes the route's own port.
    EXPECT_TRUE(system.SelectMidiOutput("Virtual MIDI"));
    ASSERT_NE(system.GetMidiOutput(), nullptr);
    EXPECT_EQ(system.GetMidiOutput()->name, "Tonvik out");
    EXPECT_EQ(system.GetMidiOutputName(), "Virtual MIDI");
    auto before = system.GetMidiOutput();
    system.SelectMidiOutput("Virtual MIDI");
    // Selecting the name already in use keeps the same record and does not make a second port.
    EXPECT_EQ(system.GetMidiOutput(), before);

    // A name no listed device carries: a record without a port.
    system.SelectMidiOutput("No such port");
    ASSERT_NE(system.GetMidiOutput(), nullptr);
    EXPECT_EQ(system.GetMidiOutput()->output, nullptr);
    EXPECT_EQ(system.GetMidiOutputName(), "No such port");
    system.SelectMidiOutput("");
    EXPECT_EQ(system.GetMidiOutput(), nullptr);
}

namespace
{
// Keeps the lines written to JUCE's logger from any thread while it lives.
class CapturedLog : public juce::Logger
{
public:
    // JUCE holds one current logger for the whole process and does not own it, so the previous one
    // is remembered and put back before this object goes away.
    CapturedLog() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger(previous); }
    void logMessage(const juce::String& message) override
    {
        const juce::ScopedLock hold(lock);
        lines.add(message);
    }
    juce::StringArray Lines() const
    {
        // Returns a copy made under the lock, so the caller can walk the lines while other threads
        // add more.
        const juce::ScopedLock hold(lock);
        return lines;
    }

private:
    juce::Logger* previous;
    juce::CriticalSection lock;
    juce::StringArray lines;
};

// Replaces the input file again and again inside one block, where no replaced
// file can be deleted yet, so that every retire slot fills.
class SwappingPlayer : public OndrelActor
{
public:
    SwappingPlayer(ExternalAudioSystem& s, const juce::File& folder) : system(s), dir(folder) {}
    int Process(SignalBlock&, SignalBlock::StereoArea&, int, const ControllerList&, juce::AudioPlayHead*, int, int,
                int64_t, int64_t, int) override
    {
        // Each install after the first retires the take before it, so 66 installs retire 65. All
        // of it happens inside Process, while the block that may hold those files is still
        // running.
        for (int k = 1; k <= swaps; ++k)
            system.SetInputFile(dir.getChildFile("take-" + juce::String(k) + ".wav"));
        // Later blocks then swap nothing, which keeps the number of retired files fixed.
        swaps = 0;
        return 0;
    }

    // 64 takes fill the slots, one more overflows, and the last stays installed.
    int swaps = 66;

private:
    ExternalAudioSystem& system;
    juce::File dir;
};

// How many of this process's open descriptors refer to file.
int OpenDescriptorsOf(const juce::File& file)
{
    const std::filesystem::path wanted(file.getFullPathName().toStdString());
    int count = 0;
    std::error_code error;
    // The links in /proc/self/fd name the file behind each descriptor. The error codes stop a
    // missing folder, or a descriptor closed during the walk, from throwing; such entries are
    // simply not counted.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
    {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == wanted)
            ++count;
    }
    return count;
}
} // namespace

TEST_F(Fixture, AFileNoRetireSlotTakesIsNamedInTheLogAndFreedOnceNoBlockCanHoldIt)
{
    CapturedLog log;
    Sox("-n -r 44100 -c 1 " + dir.getChildFile("take.wav").getFullPathName().quoted() + " synth 0.1 sine 440");
    // Each take is a separate copy because descriptors are told apart by path; one shared file
    // would make the retired takes look the same as the installed one.
    for (int k = 1; k <= 66; ++k)
        ASSERT_TRUE(dir.getChildFile("take.wav").copyFileTo(dir.getChildFile("take-" + juce::String(k) + ".wav")));
    const juce::File overflowed = dir.getChildFile("take-65.wav");
    system.SetSampleRate(44100);
    engine.players.front() = std::make_shared<SwappingPlayer>(system, dir);
    Run(1, 128); // 66 installs retire takes 1 to 65; the 64 slots hold 1 to 64

    juce::StringArray overflows;
    // The log line may come from another thread after the block has ended, so the test polls for
    // it. Lines are gathered only while none has been found, so no line is counted twice.
    for (int i = 0; i < 30000 && overflows.isEmpty(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (const auto& line : log.Lines())
            if (line.contains("Every retire slot was taken"))
                overflows.add(line);
    }
    EXPECT_EQ(overflows.size(), 1) << overflows.joinIntoString("\n");
    EXPECT_TRUE(overflows.joinIntoString("\n").contains(overflowed.getFullPathName()));

    // The block has ended: the reader thread deletes every retired take, the
    // one outside the slots too, and their files close. Take 66 stays in use.
    const juce::File first = dir.getChildFile("take-1.wav");
    for (int i = 0; i < 30000 && OpenDescriptorsOf(overflowed) + OpenDescriptorsOf(first) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(OpenDescriptorsOf(overflowed), 0);
    EXPECT_EQ(OpenDescriptorsOf(first), 0);
    // Besides showing that the installed take stays open, a count of 1 proves that descriptors can
    // be read here at all; otherwise the zeros above would mean nothing.
    EXPECT_EQ(OpenDescriptorsOf(dir.getChildFile("take-66.wav")), 1);
    system.SetInputFile(juce::File());
}
