// The "Record Wav" module: what it records, when and where it writes the WAV
// file (judged by soxi), its name, a name that is taken, a write that fails,
// the full buffers, the panel's switch and the audio pass's allocations.
#include "tests/modules/midi/MidiModuleTestSupport.h"

#include "core/SignalBlock.h"
#include "core/ThreadRole.h"
#include "core/juce/UserDataDirectory.h"
#include "modules/audio/RecordWavModule.h"
#include "tests/support/AllocationCounter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <thread>

namespace
{
// Tests a recorder that keeps audio frames in memory and writes them to a WAV file when it is
// destroyed. The fixture starts a test with a new recorder, its switch on, its clock fixed and its
// folder empty. Feed sends numbered samples through ProcessAudioFrame, so a sample's value tells
// its place in the input. A test that looks at the file has to reset the recorder first and then
// read the folder, with soxi for the header or JUCE's reader for the samples. TearDown destroys
// the recorder before it deletes the folder, since the destruction may still write there.
juce::Time EndedAt14h05On8October2024()
{
    return juce::Time(2024, 9, 8, 14, 5, 0, 0, true); // months count from 0
}

// soxi's report of a file: its "key : value" lines.
std::map<std::string, std::string> Soxi(const juce::File& file)
{
    juce::ChildProcess soxi;
    std::map<std::string, std::string> fields;
    if (!soxi.start(juce::StringArray{"soxi", file.getFullPathName()}, juce::ChildProcess::wantStdOut))
        return fields;
    juce::StringArray lines;
    lines.addLines(soxi.readAllProcessOutput());
    // Each line is cut at its first colon only, because a value can hold colons itself: in
    // "Duration : 00:00:00.92 = 44101 samples" the time and the count both stay in the value.
    // Lines without a colon are passed over.
    for (const juce::String& line : lines)
        if (line.contains(":"))
            fields[line.upToFirstOccurrenceOf(":", false, false).trim().toStdString()] =
                line.fromFirstOccurrenceOf(":", false, false).trim().toStdString();
    return fields;
}

// The resident memory of this process in bytes (Linux).
int64_t ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        // The first two numbers of statm are the total and the resident size, both in pages.
        // Unless both are read the result is 0, which the memory test refuses before it compares
        // anything.
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<int64_t>(resident) * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

juce::File TempFolder()
{
    return GetUserDataFolder().getChildFile("Temp");
}

class RecordWavTest : public ::testing::Test
{
protected:
    // Some tests call this a second time by hand to start another recording. They reset the old
    // recorder first; otherwise the assignment below would destroy it after the folder was
    // emptied, and its file would turn up in the new run.
    void SetUp() override
    {
        TempFolder().deleteRecursively();
        next = 0;
        recorder = std::make_unique<RecordWavModule>(apis.proxy);
        recorder->clock = &EndedAt14h05On8October2024;
        recorder->Prepare(false, 48000, 128);
        Switch(1.0);
    }
    void TearDown() override
    {
        recorder.reset();
        TempFolder().deleteRecursively();
    }
    void Switch(double v)
    {
        recorder->modulations[RecordWavModule::kRecord].SetValue(v);
        apis.parent.Publish();
    }
    // Frames of a stereo (or mono) block; sample k of the recording is k / 1e6
    // on the left and -k / 1e6 on the right.
    void Feed(int frames, bool mono = false)
    {
        // The samples go on from next, so a lost, doubled or misplaced block shows as a wrong
        // value: the first sample of the third 128-frame block is 256 / 1e6.
        SignalBlock block(frames);
        if (mono)
        {
            auto* area = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
            for (int k = 0; k < frames; ++k)
                area->samples[k] = static_cast<float>(next + k) / 1e6f;
        }
        else
        {
            auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
            for (int k = 0; k < frames; ++k)
            {
                area->left[k] = static_cast<float>(next + k) / 1e6f;
                area->right[k] = -area->left[k];
            }
        }
        EXPECT_EQ(recorder->ProcessAudioFrame(block, &frame), &frame);
        // next also advances while the switch is off, so the recording jumps over the values fed
        // meanwhile and a test can see the gap.
        next += frames;
    }
    void FeedFrames(int total, bool mono = false)
    {
        // Blocks have 128 frames and the last one takes the rest: 44101 frames are 344 blocks of
        // 128 and one of 69.
        for (; total > 0; total -= 128)
            Feed(std::min(total, 128), mono);
    }
    std::vector<juce::File> Recordings() const
    {
        std::vector<juce::File> files;
        for (const auto& entry : juce::RangedDirectoryIterator(TempFolder(), false, "*"))
            files.push_back(entry.getFile());
        return files;
    }
    std::string Log()
    {
        std::string text;
        char c = 0;
        while (apis.parent.ReadLog(&c))
            text += c;
        return text;
    }

    // Declared before the recorder and therefore destroyed after it, because the recorder is built
    // with this object's proxy.
    miditest::Apis apis;
    std::unique_ptr<RecordWavModule> recorder;
    OndrelFrame frame;
    int next = 0;
};
} // namespace

TEST_F(RecordWavTest, TheNameTellsDateHourAndMinute)
{
    // Year, month and day take two digits each, with the month counted from 1, but hour and minute
    // get no leading zero: 14:05 becomes "14 5" and midnight "0 0".
    EXPECT_EQ(RecordWavModule::RecordingName(EndedAt14h05On8October2024()), "rec 241008 14 5.wav");
    EXPECT_EQ(RecordWavModule::RecordingName(juce::Time(2031, 0, 2, 0, 0, 0, 0, true)), "rec 310102 0 0.wav");
    EXPECT_EQ(RecordWavModule::RecordingName(juce::Time(2026, 11, 31, 23, 59, 0, 0, true)), "rec 261231 23 59.wav");
}

// The limit is a count of frames and does not follow the sample rate: the recorder is prepared for
// 48000 Hz, yet 44100 frames (about 0.92 s) leave no file and 44101 do.
TEST_F(RecordWavTest, OneSecondAt44100IsNotWrittenOneFrameMoreIsAFloatWavThatSoxiReads)
{
    FeedFrames(44100);
    recorder.reset();
    EXPECT_TRUE(Recordings().empty());

    SetUp();
    FeedFrames(44101);
    EXPECT_EQ(recorder->GetRecordedFrames(), 44101);
    recorder.reset();
    const std::vector<juce::File> files = Recordings();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].getFileName(), "rec 241008 14 5.wav");
    auto soxi = Soxi(files[0]);
    EXPECT_EQ(soxi["Channels"], "2");
    EXPECT_EQ(soxi["Sample Rate"], "48000");
    EXPECT_EQ(soxi["Sample Encoding"], "32-bit Floating Point PCM");
    EXPECT_NE(soxi["Duration"].find("= 44101 samples"), std::string::npos) << soxi["Duration"];

    // The samples come back as they were recorded.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(files[0].createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    juce::AudioBuffer<float> audio(2, 44101);
    ASSERT_TRUE(reader->read(&audio, 0, 44101, 0, true, true));
    // The picks cover the first frame, the border between the first two blocks (127 and 128) and
    // the last frame, 44100, which came in the short block. Exact equality can be asked for
    // because 32-bit float samples are stored unchanged.
    for (int k : {0, 1, 127, 128, 30000, 44100})
    {
        EXPECT_EQ(audio.getSample(0, k), static_cast<float>(k) / 1e6f) << k;
        EXPECT_EQ(audio.getSample(1, k), -static_cast<float>(k) / 1e6f) << k;
    }
}

TEST_F(RecordWavTest, AMonoRackGivesTwoIdenticalChannels)
{
    FeedFrames(50000, true);
    recorder.reset();
    const std::vector<juce::File> files = Recordings();
    ASSERT_EQ(files.size(), 1u);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(files[0].createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->lengthInSamples, 50000);
    juce::AudioBuffer<float> audio(2, 50000);
    ASSERT_TRUE(reader->read(&audio, 0, 50000, 0, true, true));
    for (int k = 0; k < 50000; ++k)
        ASSERT_EQ(audio.getSample(0, k), audio.getSample(1, k)) << k;
    EXPECT_EQ(audio.getSample(0, 49999), 49999.0f / 1e6f);
}

TEST_F(RecordWavTest, OnlyWhileTheSwitchIsOnAndOnlyMonoOrStereo)
{
    FeedFrames(1000);
    // The switch counts as on from 0.5 upwards: samples 0 to 999 are recorded, 1000 to 1999 are
    // fed at 0.49 and left out, and 2000 to 2999 are recorded again.
    Switch(0.49);
    FeedFrames(1000);
    Switch(0.5);
    FeedFrames(1000);
    SignalBlock buses(128);
    buses.MakeCleared(SignalBlock::kStereoBuses);
    recorder->ProcessAudioFrame(buses, &frame);
    EXPECT_EQ(recorder->GetRecordedFrames(), 2000);
    EXPECT_EQ(recorder->GetChannel(0)[1000], 2000.0f / 1e6f); // recording appends
}

// The earlier file stays as it was; the new recording takes " (2)".
TEST_F(RecordWavTest, AnExistingRecordingOfTheSameNameStaysIntact)
{
    ASSERT_TRUE(TempFolder().createDirectory());
    const juce::File earlier = TempFolder().getChildFile("rec 241008 14 5.wav");
    const juce::String earlierText = "an earlier recording of the same minute";
    ASSERT_TRUE(earlier.replaceWithText(earlierText));
    FeedFrames(44101 + 500);
    recorder.reset();

    EXPECT_EQ(earlier.loadFileAsString(), earlierText);
    const juce::File second = TempFolder().getChildFile("rec 241008 14 5 (2).wav");
    ASSERT_TRUE(second.existsAsFile());
    auto soxi = Soxi(second);
    EXPECT_NE(soxi["Duration"].find("= 44601 samples"), std::string::npos) << soxi["Duration"];

    // A third one in the same minute: " (3)".
    SetUp();
    ASSERT_TRUE(TempFolder().createDirectory());
    ASSERT_TRUE(earlier.replaceWithText(earlierText));
    ASSERT_TRUE(TempFolder().getChildFile("rec 241008 14 5 (2).wav").replaceWithText("second"));
    FeedFrames(44200);
    recorder.reset();
    EXPECT_EQ(earlier.loadFileAsString(), earlierText);
    EXPECT_EQ(TempFolder().getChildFile("rec 241008 14 5 (2).wav").loadFileAsString(), "second");
    EXPECT_NE(Soxi(TempFolder().getChildFile("rec 241008 14 5 (3).wav"))["Duration"].find("= 44200 samples"),
              std::string::npos);
}

// No message is shown for a failed write, but the log names the file.
TEST_F(RecordWavTest, AFailedWriteIsLoggedWithItsPath)
{
    Log();
    // A plain file with the folder's name keeps the folder from being created, so the write fails
    // without any change of permissions.
    ASSERT_TRUE(TempFolder().replaceWithText("a file where the folder should be"));
    FeedFrames(44101);
    recorder.reset();
    const std::string log = Log();
    const std::string path = TempFolder().getChildFile("rec 241008 14 5.wav").getFullPathName().toStdString();
    EXPECT_NE(log.find("Could not write the recording " + path), std::string::npos) << log;
    EXPECT_EQ(apis.parent.TakeMessage(), "");
    TempFolder().deleteFile();
}

// A block that would fill the buffers is dropped whole and the switch turns
// off; switched on again it turns off at the next such block. What was
// recorded is still written.
TEST_F(RecordWavTest, ABlockThatWouldFillTheBuffersIsDroppedAndTheSwitchTurnsOff)
{
    SignalBlock block(256);
    auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
    std::fill_n(area->left, 256, 0.125f);
    std::fill_n(area->right, 256, -0.125f);
    const int full = RecordWavModule::kCapacity / 256; // 103,359 blocks: 26,459,904 frames
    for (int k = 0; k < full; ++k)
        recorder->ProcessAudioFrame(block, &frame);
    ASSERT_EQ(recorder->GetRecordedFrames(), full * 256);
    // The last block that fits leaves the switch on. The recording is now 96 frames short of
    // 26,460,000, which would be ten minutes at 44100 Hz.
    ASSERT_DOUBLE_EQ(recorder->modulations[RecordWavModule::kRecord].Value(), 1.0);

    SignalBlock last(96); // would reach 26,460,000 exactly
    last.MakeCleared(SignalBlock::kStereo);
    // Reaching the capacity exactly already counts as filling the buffers, so a recording stays at
    // least one frame below it.
    recorder->ProcessAudioFrame(last, &frame);
    EXPECT_EQ(recorder->GetRecordedFrames(), full * 256);
    EXPECT_DOUBLE_EQ(recorder->modulations[RecordWavModule::kRecord].Value(), 0.0);

    Switch(1.0);
    recorder->ProcessAudioFrame(last, &frame);
    EXPECT_EQ(recorder->GetRecordedFrames(), full * 256);
    EXPECT_DOUBLE_EQ(recorder->modulations[RecordWavModule::kRecord].Value(), 0.0);

    recorder.reset();
    const std::vector<juce::File> files = Recordings();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(Soxi(files[0])["Duration"].find("= 26459904 samples"), std::string::npos);
}

TEST_F(RecordWavTest, ThePaintSnapsTheSwitchToOffOrOnEvenWhenCabled)
{
    const Texture* switchTexture = recorder->parameterTextures[RecordWavModule::kRecord];
    ASSERT_NE(switchTexture, nullptr);
    const auto paint = [&] {
        MouseState mouse;
        // Sprites of earlier paints are cleared, so the meter can only come from this paint; -1
        // means that the switch was not drawn at all.
        apis.proxy.ClearSprites();
        recorder->PaintBody(Sprite(400, 600), mouse, nullptr);
        float meter = -1.0f;
        for (const Sprite& s : apis.proxy.GetSprites())
            if (s.kind == kSpriteTexture && s.texture == switchTexture)
                meter = s.meter;
        return meter;
    };
    ParameterRecord& record = recorder->modulations[RecordWavModule::kRecord];
    struct Case
    {
        double value;
        double snapped;
    };
    // The paint writes the snapped value back into the record. Its border is the same as the audio
    // pass's: 0.5 is on and 0.49 is off.
    for (const Case c : {Case{0.5, 1.0}, Case{0.49, 0.0}, Case{0.8, 1.0}, Case{0.0, 0.0}})
    {
        record.SetValue(c.value);
        EXPECT_FLOAT_EQ(paint(), static_cast<float>(c.snapped)) << c.value;
        EXPECT_DOUBLE_EQ(record.Value(), c.snapped) << c.value;
    }

    // A cable from host 3 that sits at 0.5: drawn lit, the cable stays.
    ASSERT_TRUE(apis.parent.ConnectParameters(3, 0, 5, RecordWavModule::kRecord));
    ASSERT_EQ(record.kind, kCableKind);
    apis.parent.Record(3, 0).SetValue(0.5);
    EXPECT_FLOAT_EQ(paint(), 1.0f);
    // Snapping must not put a plain value in place of the cable, or the switch would stop
    // following host 3.
    EXPECT_EQ(record.kind, kCableKind);
    EXPECT_EQ(record.x1, 1.0f);
}

TEST_F(RecordWavTest, FacesAndDefaults)
{
    RecordWavModule fresh(apis.proxy);
    EXPECT_EQ(fresh.kind, 1);
    EXPECT_DOUBLE_EQ(fresh.modulations[RecordWavModule::kRecord].Value(), 0.0);
    EXPECT_FLOAT_EQ(static_cast<float>(fresh.modulations[RecordWavModule::kGain].Value()), 0.85f);
    EXPECT_EQ(apis.parent.ports[5][RecordWavModule::kRecord], 3);
    EXPECT_EQ(RecordWavModule::GainText(static_cast<float>(0.85)), "0dB"); // the stored float: 59.50001 - 60
    EXPECT_EQ(RecordWavModule::GainText(0.6), "-18dB");
    EXPECT_EQ(RecordWavModule::GainText(0.0), "-60dB");
    ByteBuffer writer;
    EXPECT_FALSE(fresh.SaveState(writer, nullptr));
}

// The file is written where the module is destroyed, which the running
// program does on the message thread; a destruction on the audio thread
// stops the program in a test build instead of writing there.
TEST_F(RecordWavTest, TheFileIsNeverWrittenOnTheAudioThread)
{
    if (!TONVIK_THREAD_ROLE_CHECKS)
        GTEST_SKIP() << "thread-role checks are compiled out of this build";
    FeedFrames(44101);
    // In the threadsafe style the child process starts the test program anew and runs this test up
    // to the death statement, instead of going on from a bare fork, which is unreliable once
    // threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([this] {
                     const ThreadRoleScope mark(ThreadRole::Audio);
                     recorder.reset();
                 }).join(),
                 "WriteWavFile ran on the audio thread");
    std::thread([this] {
        const ThreadRoleScope mark(ThreadRole::Message);
        recorder.reset();
    }).join();
    // Had the child process written its recording as well, this one would be a second file with "
    // (2)" in its name.
    EXPECT_EQ(Recordings().size(), 1u);
}

// The 212 MB are reserved by the constructing thread as zero pages: they
// cost memory only as the recording writes them.
TEST_F(RecordWavTest, TheBuffersTakeMemoryOnlyAsTheyAreRecorded)
{
    const int64_t before = ResidentBytes();
    ASSERT_GT(before, 0);
    auto idle = std::make_unique<RecordWavModule>(apis.proxy);
    const int64_t built = ResidentBytes();
    EXPECT_LT(built - before, 8 << 20) << "a recorder that recorded nothing holds " << (built - before) << " bytes";

    idle->Prepare(false, 44100, 128);
    idle->modulations[RecordWavModule::kRecord].SetValue(1.0);
    apis.parent.Publish();
    SignalBlock block(128);
    block.MakeCleared(SignalBlock::kStereo);
    // 6890 blocks are 881,920 frames; at 4 bytes and two channels that is about 7.06 MB, above the
    // 6 MiB expected below. The samples are zeros, but storing them still makes the pages
    // resident.
    for (int k = 0; k < 44100 * 20 / 128; ++k) // 20 s: 2 x 3.5 MB written
        idle->ProcessAudioFrame(block, &frame);
    EXPECT_GT(ResidentBytes() - built, 6 << 20);
}

TEST_F(RecordWavTest, TheAudioPassAllocatesNothing)
{
    SignalBlock stereo(128), mono(128);
    stereo.MakeCleared(SignalBlock::kStereo);
    mono.MakeCleared(SignalBlock::kMono);
    // Counting starts after both blocks have been made, so only the recorder's own work is
    // counted.
    tonvik::test::ScopedAllocationCount count;
    for (int k = 0; k < 4000; ++k)
        recorder->ProcessAudioFrame(k % 2 == 0 ? stereo : mono, &frame);
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_EQ(recorder->GetRecordedFrames(), 4000 * 128);
}
