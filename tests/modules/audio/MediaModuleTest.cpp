// The media players: tempos that fit a loop, the beat-aligned start and
// restart, stopping and switching, the folder's file reel, the saved state
// and the files that cannot be played, all on files made with sox.
#include "MediaTestSupport.h"

#include "core/ByteBuffer.h"
#include "modules/audio/BackingMediaModule.h"
#include "modules/audio/LoopMediaModule.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>

using namespace mediatest;

// The fixture lives outside the anonymous namespace: the tests derive from it.
class MediaTest : public ::testing::Test
{
protected:
    // Each module gets its own proxy of the API, as its host gives it.
    ModuleAPI& Proxy()
    {
        proxies.push_back(std::make_unique<SecretModuleAPI>(&apis.parent, 5));
        return *proxies.back();
    }
    std::unique_ptr<LoopMediaModule> Loop(const juce::File& file)
    {
        return std::make_unique<LoopMediaModule>(Proxy(), engine, file);
    }
    std::unique_ptr<BackingMediaModule> Backing(const std::string& entries)
    {
        const miditest::ParsedState state(entries);
        return std::make_unique<BackingMediaModule>(Proxy(), engine, state.data);
    }
    void SetSwitch(MediaModule& module, double value)
    {
        module.modulations[MediaModule::kEnable].SetValue(value);
        apis.parent.Publish();
    }
    // count passes with the transport playing from song position s at 120
    // BPM; the left channel of every block, one after the other.
    std::vector<float> Play(MediaModule& module, double s, int count)
    {
        std::vector<float> left;
        for (int b = 0; b < count; ++b)
        {
            apis.parent.SetTransport(true, s + b * kMediaBeatsPerBlock);
            const SignalBlock::StereoArea& out = MediaPass(module, block);
            left.insert(left.end(), out.left, out.left + 128);
        }
        return left;
    }

    MediaQuietLogger logger;
    OndrelEngine engine{logger};
    MediaApis apis;
    std::vector<std::unique_ptr<SecretModuleAPI>> proxies;
    MediaWorkFolder work;
    SignalBlock block{128};
};

namespace
{

// The index of the first block of each run of sound after silence.
std::vector<int> BlockOnsets(const std::vector<float>& left)
{
    std::vector<int> onsets;
    bool before = false;
    for (size_t b = 0; b * 128 < left.size(); ++b)
    {
        bool now = false;
        for (size_t i = b * 128; i < (b + 1) * 128; ++i)
            now = now || std::fabs(left[i]) > 1e-4f;
        if (now && !before)
            onsets.push_back(int(b));
        before = now;
    }
    return onsets;
}
} // namespace

TEST(MediaTempos, TheFirstFiveTemposAtWhichTheLengthIsWholeBeats)
{
    struct Case
    {
        double seconds;
        std::vector<int32_t> tempos;
    };
    const Case cases[] = {
        {4.0, {60, 75, 90, 105, 120}},
        {2.0, {60, 90, 120, 150, 180}},
        {3.0, {60, 80, 100, 120, 140}},
        {4.004, {60, 75, 90, 105, 120}}, // within 0.01 beat
        {4.05, {74, 89, 148, 163}},      // fewer than five fit
        {0.2, {}},                       // no whole beat below 200 BPM
        {0.41, {145, 146, 147}},         // within 0.01 beat of 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaModule::Player::CandidateTempos(c.seconds), c.tempos) << c.seconds;
    EXPECT_EQ(LoopMediaModule::TempoLine({60, 75, 90, 105, 120}), "BPM:  60 75 90 105 120");
}

// A 4-second loop offers 60 to 120 BPM on its panel and, at 120 BPM, starts
// again on the beat every 8 beats (1500 blocks).
TEST_F(MediaTest, AFourSecondLoopShowsItsTemposAndRepeatsEveryEightBeats)
{
    // A 10 ms tone, then silence to 4 s.
    const juce::File file = MakeSound(work / "loop.wav", "-r 48000 -c 1 -b 16", "0.01 sine 1000 pad 0 3.99");
    auto loop = Loop(file);
    ASSERT_NE(loop->GetPlayer(), nullptr);
    EXPECT_DOUBLE_EQ(loop->GetLength(), 4.0);
    loop->BuildPanel("Backing Loop");
    ASSERT_NE(loop->bodyTexture, nullptr);
    EXPECT_TRUE(loop->bodyTexture->HasLabel("BPM:  60 75 90 105 120"));
    apis.parent.Publish();

    const std::vector<float> left = Play(*loop, 4.0, 3200);
    const std::vector<int> onsets = BlockOnsets(left);
    ASSERT_EQ(onsets.size(), 3u);
    EXPECT_EQ(onsets[0], 0);
    // The restart comes in the block after the file ran out, one block into
    // the beat, so the file plays from its 128th sample there.
    for (size_t k = 1; k < onsets.size(); ++k)
    {
        const double s = 4.0 + onsets[k] * kMediaBeatsPerBlock;
        EXPECT_NEAR(s, 4.0 + 8.0 * double(k), kMediaBeatsPerBlock) << k;
        EXPECT_EQ(onsets[k] - onsets[k - 1], k == 1 ? 1501 : 1500) << k;
    }
}

// Song position 10.3 at 120 BPM starts the file 0.15 s in; 10.7 waits for
// the beat at 11.0 (block 57) and starts 0.002 s in. Files at 48 kHz come out
// as sox decodes them, sample for sample.
TEST_F(MediaTest, TheFileStartsOnTheMostRecentBeat)
{
    const juce::File file = MakeSound(work / "song.wav", "-r 48000 -c 1 -b 16", "2 sine 300:900 vol 0.8");
    const std::vector<float> reference = SoxSamples(file);
    ASSERT_EQ(reference.size(), 96000u);
    struct Case
    {
        double start;
        int silentBlocks;
        int firstSample; // of the file, in the first sounding block
    };
    const Case cases[] = {{10.3, 0, 7200}, {10.7, 57, 96}, {12.0, 0, 0}};
    for (const Case& c : cases)
    {
        auto loop = Loop(file);
        apis.parent.Publish();
        const std::vector<float> left = Play(*loop, c.start, c.silentBlocks + 4);
        for (int i = 0; i < c.silentBlocks * 128; ++i)
            ASSERT_EQ(left[size_t(i)], 0.0f) << c.start << " sample " << i;
        for (int i = 0; i < 4 * 128; ++i)
            ASSERT_NEAR(left[size_t(c.silentBlocks * 128 + i)], reference[size_t(c.firstSample + i)], 1e-4f)
                << c.start << " sample " << i;
        EXPECT_TRUE(loop->GetPlayer()->IsPlaying());
    }
}

// A 44.1 kHz file plays at the engine's 48 kHz: the length stays in seconds
// and a 1 kHz tone keeps its pitch (zero crossings over 0.5 s).
TEST_F(MediaTest, AFileAtAnotherRateIsResampled)
{
    const juce::File file = MakeSound(work / "tone.wav", "-r 44100 -c 2 -b 16", "1 sine 1000 vol 0.5");
    auto loop = Loop(file);
    EXPECT_NEAR(loop->GetLength(), 1.0, 1e-9);
    apis.parent.Publish();
    const std::vector<float> left = Play(*loop, 4.0, 200);
    int crossings = 0;
    for (size_t i = 1000; i < 1000 + 24000; ++i)
        crossings += (left[i - 1] < 0.0f) != (left[i] < 0.0f) ? 1 : 0;
    EXPECT_NEAR(crossings, 1000, 2);
}

// Stopping the engine sets the file back to 0; starting again plays it from
// its start at once, even in the middle of a beat. The switch off passes the
// chain's audio as stereo; on, the file or silence.
TEST_F(MediaTest, StoppingRewindsAndTheSwitchPassesTheChain)
{
    const juce::File file = MakeSound(work / "song.wav", "-r 48000 -c 1 -b 16", "2 sine 300:900 vol 0.8");
    const std::vector<float> reference = SoxSamples(file);
    auto loop = Loop(file);
    apis.parent.Publish();
    Play(*loop, 4.0, 10);
    EXPECT_EQ(loop->GetPlayer()->GetSamplesPlayed(), 1280);
    EXPECT_NEAR(loop->GetPosition(), 1280.0 / kMediaRate, 1e-12);

    apis.parent.SetTransport(false, 6.3);
    const SignalBlock::StereoArea& stopped = MediaPass(*loop, block, 0.25f);
    EXPECT_EQ(stopped.left[5], 0.0f); // silence while on
    EXPECT_EQ(loop->GetPlayer()->GetSamplesPlayed(), 0);
    EXPECT_EQ(loop->GetPosition(), 0.0);

    const std::vector<float> again = Play(*loop, 6.7, 2);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR(again[size_t(i)], reference[size_t(i)], 1e-4f) << i;

    SetSwitch(*loop, 0.0);
    apis.parent.SetTransport(true, 7.0);
    const SignalBlock::StereoArea& off = MediaPass(*loop, block, 0.25f);
    for (int i = 0; i < 128; i += 17)
    {
        EXPECT_EQ(off.left[i], 0.25f) << i;
        EXPECT_EQ(off.right[i], 0.25f) << i;
    }
    EXPECT_EQ(loop->GetPlayer()->GetSamplesPlayed(), 0); // switched off: back to the start
    SetSwitch(*loop, 1.0);
    const SignalBlock::StereoArea& on = MediaPass(*loop, block, 0.25f);
    EXPECT_NEAR(on.left[3], reference[3], 1e-4f);
    EXPECT_EQ(on.left[3], on.right[3]);
}

// A folder with a.WAV, b.mp3 and c.txt offers the two music files; choosing
// one opens it and the reel then shows it.
TEST_F(MediaTest, TheFolderReelListsTheMusicFiles)
{
    MakeSound(work / "a.WAV", "-r 48000 -c 1 -b 16", "0.2 sine 440");
    MakeSound(work / "b.mp3", "-r 44100 -c 1", "0.2 sine 440");
    ASSERT_TRUE((work / "c.txt").replaceWithText("not music"));
    auto backing = Backing("folder : \"" + work.folder.getFullPathName().toStdString() + "\"\n");
    EXPECT_EQ(backing->GetFolder(), work.folder);
    auto& reel = backing->GetSelector();
    ASSERT_EQ(reel.GetNumItems(), 2);
    std::vector<std::string> names{reel.GetItemName(0), reel.GetItemName(1)};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.WAV", "b.mp3"}));
    EXPECT_EQ(reel.GetItemName(2), "");
    EXPECT_EQ(backing->GetPlayer(), nullptr);
    EXPECT_EQ(reel.SelectedIndex(), 0);

    const int mp3 = reel.GetItemName(0) == "b.mp3" ? 0 : 1;
    reel.DoAction(mp3);
    ASSERT_NE(backing->GetPlayer(), nullptr);
    EXPECT_EQ(backing->GetPlayer()->GetFile().getFileName(), "b.mp3");
    EXPECT_NEAR(backing->GetLength(), 0.2, 0.06); // the MP3 encoder pads its frames
    EXPECT_EQ(reel.SelectedIndex(), mp3);
    EXPECT_TRUE(reel.OnClicked());

    // An empty folder gives an empty reel.
    backing->SetFolder((work / "none").getFullPathName());
    EXPECT_EQ(reel.GetNumItems(), 0);
}

// State: "enable", "folder" and "file" come back as they were saved; a file
// value without quotes, an engine rate below 1 and an unreadable file open
// nothing playable.
TEST_F(MediaTest, TheStateRoundTripsAndBadFilesOpenNothing)
{
    const juce::File song = MakeSound(work / "song.wav", "-r 48000 -c 1 -b 16", "0.5 sine 440");
    const std::string folderPath = work.folder.getFullPathName().toStdString();
    const std::string songPath = song.getFullPathName().toStdString();
    auto backing = Backing("enable : 0.00\nfolder : \"" + folderPath + "\"\nfile : \"" + songPath + "\"\n");
    ASSERT_NE(backing->GetPlayer(), nullptr);
    EXPECT_EQ(backing->GetPlayer()->GetFile(), song);
    EXPECT_DOUBLE_EQ(backing->modulations[MediaModule::kEnable].Value(), 0.0);
    EXPECT_EQ(apis.parent.ports[5][MediaModule::kEnable], 3);
    const std::string saved = miditest::SavedText(*backing);
    EXPECT_EQ(saved, "enable : 0.00\nfolder : \"" + folderPath + "\"\nfile : \"" + songPath + "\"\n");
    backing.reset();
    auto restored = Backing(saved);
    EXPECT_EQ(miditest::SavedText(*restored), saved);

    // A new module starts on, with nothing open, and saves an empty folder.
    auto fresh = Backing("");
    EXPECT_DOUBLE_EQ(fresh->modulations[MediaModule::kEnable].Value(), 1.0);
    EXPECT_EQ(miditest::SavedText(*fresh), "enable : 1.00\nfolder : \"\"\n");
    ByteBuffer writer;
    EXPECT_FALSE(Loop(song)->SaveState(writer, nullptr));

    EXPECT_EQ(Backing("file : " + songPath + "\n")->GetPlayer(), nullptr);
    EXPECT_EQ(Backing("file : \"\"\n")->GetPlayer(), nullptr);
    apis.parent.rate = 0;
    EXPECT_EQ(Backing("file : \"" + songPath + "\"\n")->GetPlayer(), nullptr);
    auto noRate = Loop(song);
    EXPECT_EQ(noRate->GetPlayer(), nullptr);
    apis.parent.rate = kMediaRate;

    // Text that no format reads: a silent player of length 0, no progress bar.
    const juce::File text = work / "notes.wav";
    ASSERT_TRUE(text.replaceWithText("these are not samples"));
    auto unreadable = Loop(text);
    ASSERT_NE(unreadable->GetPlayer(), nullptr);
    EXPECT_EQ(unreadable->GetLength(), 0.0);
    apis.parent.Publish();
    const std::vector<float> left = Play(*unreadable, 4.0, 3);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float x) { return x == 0.0f; }));
    EXPECT_FALSE(unreadable->GetPlayer()->IsPlaying());
    unreadable->BuildPanel("Backing Loop");
    unreadable->api.ClearSprites();
    MouseState mouse;
    unreadable->PaintBody(Sprite(300, 200), mouse, nullptr);
    ASSERT_NE(unreadable->GetProgressTexture(), nullptr);
    for (const Sprite& s : unreadable->api.GetSprites())
        EXPECT_NE(s.texture, unreadable->GetProgressTexture());

    // A readable file draws its bar at the share played.
    auto playing = Loop(song);
    playing->BuildPanel("Backing Loop");
    Play(*playing, 4.0, 94); // 0.25 s of 0.5 s
    playing->api.ClearSprites();
    playing->PaintBody(Sprite(300, 200), mouse, nullptr);
    int bars = 0;
    for (const Sprite& s : playing->api.GetSprites())
        if (s.texture == playing->GetProgressTexture())
        {
            ++bars;
            EXPECT_NEAR(s.ww, 300.0f * 0.9f * (94.0f * 128.0f / kMediaRate / 0.5f), 0.5f);
        }
    EXPECT_EQ(bars, 1);
}

// The audio passes allocate nothing: playing, restarting after the end,
// rewinding on a stop and switching, for a file read as it is, one that is
// resampled and an MP3.
TEST_F(MediaTest, TheAudioPassesAllocateNothing)
{
    const juce::File files[] = {
        MakeSound(work / "same.wav", "-r 48000 -c 1 -b 16", "0.3 sine 440"),
        MakeSound(work / "other.wav", "-r 44100 -c 2 -b 24", "0.3 sine 440"),
        MakeSound(work / "small.mp3", "-r 44100 -c 1", "0.3 sine 440"),
    };
    for (const juce::File& file : files)
    {
        auto loop = Loop(file);
        apis.parent.Publish();
        block.Reserve();
        Play(*loop, 4.0, 1); // first use of the block's slabs
        std::vector<float> left;
        left.reserve(200 * 128);
        double s = 4.0 + kMediaBeatsPerBlock;
        tonvik::test::ScopedAllocationCount count;
        for (int k = 0; k < 600; ++k, s += kMediaBeatsPerBlock)
        {
            apis.parent.SetTransport(k % 250 < 200, s);
            if (k == 300 || k == 320)
                SetSwitch(*loop, k == 300 ? 0.0 : 1.0);
            const SignalBlock::StereoArea& out = MediaPass(*loop, block);
            if (k < 200)
                left.insert(left.end(), out.left, out.left + 128);
        }
        EXPECT_EQ(count.Allocations(), 0) << file.getFileName();
        EXPECT_EQ(BlockOnsets(left).size(), 2u) << file.getFileName(); // 0.3 s loops in 0.53 s
    }
}

// A CAF file opens through the engine's formats (their CAF reader) and plays
// as sox decodes it.
TEST_F(MediaTest, ACafFileOpensThroughTheEngineFormats)
{
    const juce::File file = MakeSound(work / "take.caf", "-r 48000 -c 1 -b 16", "0.25 sine 330 vol 0.7");
    const std::vector<float> reference = SoxSamples(file);
    auto loop = Loop(file);
    EXPECT_DOUBLE_EQ(loop->GetLength(), 0.25);
    apis.parent.Publish();
    const std::vector<float> left = Play(*loop, 4.0, 8);
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_NEAR(left[i], reference[i], 1e-4f) << i;
}
