// "All Notes": the ".stereo" reader against truncated and forged files, the
// names that override the stored note and velocity, the walk over notes
// 36..86, nearest-velocity playback block by block, the velocity reel, the
// state text, and an audio pass that allocates nothing.
#include "core/ByteBuffer.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "core/Texture.h"
#include "instruments/samplers/AllNotesModule.h"
#include "instruments/samplers/RipperTakeList.h"
#include "instruments/samplers/StereoFileReader.h"
#include "support/AllocationCounter.h"
#include "tests/effects/EffectModuleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Named, not anonymous: the unity build puts these files together with
// others that have helpers of the same names.
namespace allnotestest
{
using effecttest::ParsedState;
using effecttest::TempFolder;

StereoSample Take(int note, int velocity, int frames, float left, float right)
{
    StereoSample t;
    t.note = note;
    t.velocity = velocity;
    for (int i = 0; i < frames; ++i)
    {
        t.left.push_back(left + 0.0001f * float(i));
        t.right.push_back(right - 0.0001f * float(i));
    }
    return t;
}

std::vector<uint8_t> Encoded(const StereoSample& take)
{
    ByteBuffer buffer;
    Ripper::TakeList::Encode(take, buffer);
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
}

void WriteFile(const juce::File& file, const std::vector<uint8_t>& bytes)
{
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
}

// Not inlined: inlined into the copies of the unity build, g++ 12 warns of a
// write past a vector it takes for empty.
__attribute__((noinline)) void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        bytes[at + size_t(k)] = uint8_t(v >> (8 * k));
}

// The module over a host's API, run in stereo blocks of `frames`.
struct Player
{
    explicit Player(int frames = 256, const LoadData& data = LoadData{})
        : apis(44100, frames), module(apis.proxy, data), block(frames)
    {
        block.Reserve();
    }
    // One block; the generated frame (null while the walk is off).
    OndrelFrame* Run()
    {
        block.MakeCleared(SignalBlock::kStereo);
        return module.ProcessAudioFrame(block, &input);
    }
    const SignalBlock::StereoArea& Out() { return *block.AsStereo(); }
    // Runs until the walk's voice of note `note` has age 1 (at most `limit`
    // blocks); the number of blocks run.
    int RunUntilVoice(int note, int limit)
    {
        for (int b = 1; b <= limit; ++b)
        {
            OndrelFrame* f = Run();
            if (f != nullptr && f->notes.count == 1 && f->notes.voices[0].note == note && f->notes.voices[0].age == 1)
                return b;
        }
        return -1;
    }

    effecttest::Apis apis;
    AllNotesModule module;
    SignalBlock block;
    OndrelFrame input;
};

TEST(StereoFileReader, RefusesTruncatedAndForgedFiles)
{
    const std::vector<uint8_t> good = Encoded(Take(40, 90, 10, 0.5f, -0.5f));
    ASSERT_EQ(good.size(), 16u + 80u);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool read;
        int frames;
    };
    std::vector<Case> cases;
    cases.push_back({"whole", good, true, 10});
    cases.push_back({"empty", {}, false, 0});
    cases.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 11), false, 0});
    cases.push_back({"left cut", std::vector<uint8_t>(good.begin(), good.begin() + 30), false, 0});
    cases.push_back({"no right count", std::vector<uint8_t>(good.begin(), good.begin() + 52), false, 0});
    cases.push_back({"right cut", std::vector<uint8_t>(good.begin(), good.end() - 4), false, 0});
    std::vector<uint8_t> huge = good;
    PutWord(huge, 8, 0xffffffffu);
    cases.push_back({"left count forged to 2^32-1", huge, false, 0});
    std::vector<uint8_t> wraps = good;
    PutWord(wraps, 8, 0x40000000u); // 4 x n wraps a 32-bit offset to 0
    cases.push_back({"left count forged to wrap", wraps, false, 0});
    std::vector<uint8_t> longRight = good;
    PutWord(longRight, 52, 1000);
    cases.push_back({"right count beyond the file", longRight, false, 0});
    std::vector<uint8_t> shortRight = good;
    PutWord(shortRight, 52, 9);
    cases.push_back({"right shorter than left", shortRight, false, 0});
    std::vector<uint8_t> trailing = good;
    trailing.insert(trailing.end(), 7, uint8_t(0xab));
    cases.push_back({"bytes after the right channel", trailing, true, 10});

    for (const Case& c : cases)
    {
        StereoSample s;
        // Exactly the case's bytes on the heap, so that ASan sees any read past
        // them (an empty case gets a zero-length block; memcpy is not given
        // the empty vector's null data).
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.bytes.size()]);
        if (!c.bytes.empty())
            std::memcpy(bytes.get(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(ReadStereoFile(bytes.get(), c.bytes.size(), s), c.read) << c.what;
        if (!c.read)
            continue;
        EXPECT_EQ(s.note, 40) << c.what;
        EXPECT_EQ(s.velocity, 90) << c.what;
        ASSERT_EQ(int(s.left.size()), c.frames) << c.what;
        ASSERT_EQ(int(s.right.size()), c.frames) << c.what;
        EXPECT_FLOAT_EQ(s.left[9], 0.5009f) << c.what;
        EXPECT_FLOAT_EQ(s.right[9], -0.5009f) << c.what;
    }
}

TEST(AllNotes, DamagedFilesAreSkippedAndTheRestLoads)
{
    TempFolder folder;
    const std::vector<uint8_t> good = Encoded(Take(40, 90, 10, 0.5f, -0.5f));
    WriteFile(folder.File("40_90.stereo"), good);
    WriteFile(folder.File("41_90.stereo"), std::vector<uint8_t>(good.begin(), good.begin() + 40));
    std::vector<uint8_t> forged = good;
    PutWord(forged, 8, 0x7fffffffu);
    WriteFile(folder.File("sub/42_90.stereo"), forged);
    WriteFile(folder.File("notes.txt"), good); // not a ".stereo" file

    std::vector<std::string> skipped;
    const auto set = LoadAllNotesFolder(folder.folder, skipped);
    ASSERT_EQ(set->records.size(), 1u);
    EXPECT_EQ(set->records[0].note, 40);
    EXPECT_EQ(set->records[0].length, 10);
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_NE(skipped[0].find("41_90.stereo"), std::string::npos);
    EXPECT_NE(skipped[1].find("42_90.stereo"), std::string::npos);
}

TEST(AllNotes, TheFileNameOverridesTheStoredNoteAndVelocity)
{
    TempFolder folder;
    WriteFile(folder.File("60_100.stereo"), Encoded(Take(62, 80, 300, 0.1f, 0.2f)));
    WriteFile(folder.File("loud.stereo"), Encoded(Take(62, 80, 300, 0.1f, 0.2f)));
    WriteFile(folder.File("70.stereo"), Encoded(Take(63, 81, 300, 0.1f, 0.2f)));
    Player p;
    EXPECT_EQ(p.module.LoadFolder(folder.folder.getFullPathName().toStdString()), "");
    const auto set = p.module.GetInstalledSamples();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->records.size(), 3u); // sorted by path
    struct Case
    {
        int note, velocity;
    };
    const Case expected[] = {{60, 100}, {63, 81}, {62, 80}};
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ(set->records[k].note, expected[k].note) << k;
        EXPECT_EQ(set->records[k].velocity, expected[k].velocity) << k;
        EXPECT_EQ(set->records[k].length, 300) << k;
    }
}

TEST(AllNotes, WalkStepsThroughTheNotesOnItsClock)
{
    Player p;
    EXPECT_EQ(p.Run(), nullptr); // off: no frame, block left alone
    p.module.PressWalk();
    ASSERT_TRUE(p.module.IsWalking());
    // Right after construction the first note starts after 1323 blocks.
    EXPECT_EQ(p.RunUntilVoice(36, 5000), 1323);
    // It sounds for 1124 blocks, then the frame is empty for 200.
    for (int b = 1; b < 1124; ++b)
    {
        OndrelFrame* f = p.Run();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->notes.count, 1) << b;
        ASSERT_EQ(f->notes.voices[0].age, b + 1);
        EXPECT_EQ(f->notes.voices[0].velocity, 81.0f);
    }
    for (int b = 0; b < 200; ++b)
        ASSERT_EQ(p.Run()->notes.count, 0) << b;
    // Each step lasts 1324 blocks.
    EXPECT_EQ(p.RunUntilVoice(37, 5000), 1);
    EXPECT_EQ(p.RunUntilVoice(38, 5000), 1324);
    // Pressed again it stops at once; a third press restarts at 36 once the
    // running step has run out, silently (the stopped voice is gone).
    p.module.PressWalk();
    EXPECT_EQ(p.Run(), nullptr);
    p.module.PressWalk();
    for (int b = 1; b < 1324; ++b)
        ASSERT_EQ(p.Run()->notes.count, 0) << b;
    EXPECT_EQ(p.RunUntilVoice(36, 1), 1);
}

TEST(AllNotes, TheNearestVelocityPlaysBlockByBlock)
{
    TempFolder folder;
    WriteFile(folder.File("36_60.stereo"), Encoded(Take(36, 60, 4000, 0.6f, -0.6f)));
    WriteFile(folder.File("36_100.stereo"), Encoded(Take(36, 100, 1000, 1.0f, -1.0f)));
    Player p;
    p.module.LoadFolder(folder.folder.getFullPathName().toStdString());
    p.module.PressWalk();
    ASSERT_EQ(p.RunUntilVoice(36, 5000), 1323);
    // Velocity 81 lies 19 from 100 and 21 from 60: the 1000-frame recording
    // sounds in the voice's blocks 1, 2 and 3 (frames 0..767), then nothing.
    for (int age = 1; age <= 5; ++age)
    {
        if (age > 1)
            p.Run();
        const SignalBlock::StereoArea& out = p.Out();
        ASSERT_EQ(out.count, 256);
        for (int i = 0; i < 256; i += 51)
        {
            const int frame = (age - 1) * 256 + i;
            const float left = age <= 3 ? 1.0f + 0.0001f * float(frame) : 0.0f;
            const float right = age <= 3 ? -1.0f - 0.0001f * float(frame) : 0.0f;
            EXPECT_FLOAT_EQ(out.left[i], left) << age << " " << i;
            EXPECT_FLOAT_EQ(out.right[i], right) << age << " " << i;
        }
    }
}

// The running engine's blocks hold 128 frames: each block plays the next 128
// frames of the recording, none skipped.
TEST(AllNotes, ShortBlocksPlayTheRecordingWithoutGaps)
{
    TempFolder folder;
    WriteFile(folder.File("36_81.stereo"), Encoded(Take(36, 81, 1000, 0.5f, 0.25f)));
    Player p(128);
    p.module.LoadFolder(folder.folder.getFullPathName().toStdString());
    p.module.PressWalk();
    ASSERT_GT(p.RunUntilVoice(36, 5000), 0);
    std::vector<float> played;
    for (int age = 1; age <= 9; ++age)
    {
        if (age > 1)
            p.Run();
        played.insert(played.end(), p.Out().left, p.Out().left + 128);
    }
    // Blocks 1..7 (frames 0..895) sound; block 8 would end at frame 1023.
    for (int i = 0; i < 7 * 128; ++i)
        ASSERT_FLOAT_EQ(played[size_t(i)], 0.5f + 0.0001f * float(i)) << i;
    for (size_t i = 7 * 128; i < played.size(); ++i)
        ASSERT_EQ(played[i], 0.0f) << i;
}

TEST(AllNotes, ASecondFolderReplacesTheRecordingsButTheReelKeepsEveryVelocity)
{
    TempFolder first, second;
    WriteFile(first.File("40_60.stereo"), Encoded(Take(40, 60, 300, 0.1f, 0.1f)));
    WriteFile(first.File("40_90.stereo"), Encoded(Take(40, 90, 300, 0.1f, 0.1f)));
    WriteFile(second.File("41_30.stereo"), Encoded(Take(41, 30, 300, 0.1f, 0.1f)));
    Player p;
    EXPECT_EQ(p.module.velocitySelector.GetNumItems(), 1);
    EXPECT_EQ(p.module.velocitySelector.GetItemName(0), "100");
    p.module.LoadFolder(first.folder.getFullPathName().toStdString());
    p.module.LoadFolder(second.folder.getFullPathName().toStdString());
    const auto set = p.module.GetInstalledSamples();
    ASSERT_EQ(set->records.size(), 1u);
    EXPECT_EQ(set->records[0].note, 41);
    EXPECT_EQ(p.module.GetFolder(), second.folder.getFullPathName().toStdString());
    const std::vector<std::string> expected = {"30", "60", "90", "100"};
    ASSERT_EQ(p.module.velocitySelector.GetNumItems(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p.module.velocitySelector.GetItemName(i), expected[size_t(i)]) << i;
    EXPECT_EQ(p.module.velocitySelector.GetItemName(4), "?");
    EXPECT_EQ(p.module.velocitySelector.GetItemName(-1), "?");
}

TEST(AllNotes, AResourceLoadsTheFolderThatHoldsIt)
{
    TempFolder folder;
    WriteFile(folder.File("45_70.stereo"), Encoded(Take(45, 70, 300, 0.1f, 0.1f)));
    Player p;
    const std::string missing = folder.File("gone.stereo").getFullPathName().toStdString();
    EXPECT_EQ(p.module.LoadResource(missing), missing + " doesnt exist");
    EXPECT_EQ(p.module.GetInstalledSamples(), nullptr);
    EXPECT_EQ(p.module.LoadResource(folder.File("45_70.stereo").getFullPathName().toStdString()), "");
    EXPECT_EQ(p.module.GetFolder(), folder.folder.getFullPathName().toStdString());
    ASSERT_NE(p.module.GetInstalledSamples(), nullptr);
    EXPECT_EQ(p.module.GetInstalledSamples()->records.size(), 1u);
}

TEST(AllNotes, TheStateKeepsEnableAndTheFolder)
{
    TempFolder folder;
    WriteFile(folder.File("45_70.stereo"), Encoded(Take(45, 70, 300, 0.1f, 0.1f)));
    const std::string path = folder.folder.getFullPathName().toStdString();
    std::string saved;
    {
        Player p;
        p.module.modulations[0].SetValue(0.75);
        p.module.LoadFolder(path);
        saved = effecttest::SavedText(p.module);
    }
    EXPECT_EQ(saved, "enable : 0.75\nfolder : \"" + path + "\"\n");

    ParsedState state(saved);
    Player back(256, state.data);
    EXPECT_EQ(back.module.GetFolder(), path);
    EXPECT_FLOAT_EQ(back.module.modulations[0].x1, 0.75f);
    ASSERT_NE(back.module.GetInstalledSamples(), nullptr);
    EXPECT_EQ(back.module.GetInstalledSamples()->records.size(), 1u);

    // An unquoted or empty folder loads nothing.
    for (const std::string& entry : {"folder : " + path + "\n", std::string("folder : \"\"\n")})
    {
        ParsedState other(entry);
        Player none(256, other.data);
        EXPECT_EQ(none.module.GetInstalledSamples(), nullptr) << entry;
        EXPECT_EQ(none.module.GetFolder(), "") << entry;
    }
}

TEST(AllNotes, IsAMidiModuleWithANarrowPanel)
{
    Player p;
    EXPECT_TRUE(p.module.IsMidiEffect());
    EXPECT_EQ(p.module.GetPanelStyle().width, 1.0f);
    OndrelFrame f;
    EXPECT_EQ(p.module.ProcessNoteFrame(&f), &f);
}

// The panel: the velocity reel in its cell, the WALK button lit while the
// walk runs; a press on the button switches the walk, a muted press or one
// beside it does not.
TEST(AllNotes, APressOnWalkSwitchesTheWalk)
{
    Player p;
    p.module.BuildPanel("All Notes");
    const Sprite panel(Sprite(1000, 600), 0.1f, 0.1f, 0.2f, 0.8f);
    const Sprite button = AllNotesModule::WalkButtonCell(p.apis.proxy, panel);
    auto paint = [&](MouseState mouse) {
        p.apis.proxy.ClearSprites();
        p.module.PaintBody(panel, mouse, nullptr);
    };
    auto walkSprite = [&]() -> const Sprite* {
        for (const Sprite& s : p.apis.proxy.GetSprites())
            if (s.kind == kSpriteTexture && s.texture != nullptr && s.texture->HasLabel("WALK"))
                return &s;
        return nullptr;
    };
    MouseState press;
    press.mx = int32_t(button.xx + button.ww / 2);
    press.my = int32_t(button.yy + button.hh / 2);
    press.pressed = 1;
    press.justPressed = 1;

    MouseState away;
    away.mx = away.my = -1000;
    paint(away);
    const Sprite* walk = walkSprite();
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->xx, button.xx);
    EXPECT_EQ(walk->ww, button.ww);
    EXPECT_EQ(walk->meter, 0.0f);
    bool reel = false;
    for (const Sprite& s : p.apis.proxy.GetSprites())
        reel |= std::fabs(s.yy - (panel.yy + 0.15f * panel.hh)) < 0.5f && std::fabs(s.ww - 0.8f * panel.ww) < 0.5f;
    EXPECT_TRUE(reel);

    MouseState muted = press;
    muted.mute = 1;
    paint(muted);
    EXPECT_FALSE(p.module.IsWalking());
    MouseState beside = press;
    beside.my = int32_t(button.yy - 5);
    paint(beside);
    EXPECT_FALSE(p.module.IsWalking());

    paint(press);
    EXPECT_TRUE(p.module.IsWalking());
    ASSERT_NE(walkSprite(), nullptr);
    EXPECT_EQ(walkSprite()->meter, 1.0f);
    paint(press);
    EXPECT_FALSE(p.module.IsWalking());
}

TEST(AllNotes, TheWalkAllocatesNothing)
{
    TempFolder folder;
    WriteFile(folder.File("36_81.stereo"), Encoded(Take(36, 81, 200000, 0.1f, 0.1f)));
    Player p;
    p.module.LoadFolder(folder.folder.getFullPathName().toStdString());
    p.module.PressWalk();
    p.Run(); // adopts the recordings
    tonvik::test::ScopedAllocationCount count;
    for (int b = 0; b < 3000; ++b)
        p.Run();
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_EQ(count.Frees(), 0);
}
} // namespace allnotestest
