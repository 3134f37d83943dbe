// The microtonal part of the retuning module: notes at the tuned pitch of
// their nearest key, a restart with a new id when a new tuning moves a
// sounding note's key, the ninth note dropped, real Scala files loaded and
// refused (wrong extension, bad step, pipes, tunings that cannot be built),
// the saved steps and map round-tripping (steps below the root too), a state
// that cannot be tuned, a tuning replaced whole under a playing audio
// thread, and no allocation per frame.
#include "RetuningTestSupport.h"

#include "modules/midi/MicrotonalModule.h"
#include "modules/midi/tunings/ScalaText.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <thread>

using miditest::InputStream;
using miditest::ParsedState;
using retuningtest::TuningFolder;
using retuningtest::TwelveWith;

namespace
{
// Middle C at 261.63 Hz, A4 at 432 Hz: equal steps, every key 31.77 cents flat.
const char* const kA432 = "! a432.kbm\n0\n0\n127\n60\n69\n432.0\n0\n";

// Each test gets a fresh module, a folder for tuning files and a hand-built input stream. The
// usual path is to write a Scala file, load it with LoadResource, strike or bend voices in s and
// run Block; s.Next() goes between two blocks so that the input voices age. Much of it rests on
// one scale, TwelveWith(4, "460.0"): its fourth degree above middle C lies at 460 cents, so key 64
// sounds at 60 + 4.6 = 64.6 while key 65 stays at 65.0. A pitch of 64.6 therefore means the file
// is in force, and 64.0 that it is not.
class MicrotonalTest : public ::testing::Test
{
protected:
    retuningtest::Apis apis;
    // Built from apis.proxy, so apis has to stay declared above it: members are constructed in
    // declaration order.
    MicrotonalModule module{apis.proxy};
    TuningFolder files;
    InputStream s;

    OndrelFrame& Block() { return *module.ProcessNoteFrame(&s.frame); }
};

TEST_F(MicrotonalTest, TheDefaultTuningPassesNotesAtTheirNearestSemitone)
{
    EXPECT_FALSE(module.IsLoaded());
    // The bend lands in the same frame as the strike, so the module first sees the voice at 60.3.
    // The nearest key is 60, and the output is that key's pitch, 60.0, with the 0.3 left out.
    s.Strike(1, 60.0f).SetCurrentPitch(60.3f);
    const OndrelFrame& out = Block();
    ASSERT_EQ(out.notes.count, 1);
    EXPECT_EQ(out.notes.voices[0].note, 60);
    EXPECT_NEAR(out.notes.voices[0].pitch.Newest(), 60.0f, 1e-3f);
    EXPECT_EQ(out.notes.voices[0].age, 1);
    EXPECT_NE(out.notes.voices[0].id, 1); // a voice of its own
}

TEST_F(MicrotonalTest, AScaleThatPutsKey64At64Point6MovesTheNoteUp)
{
    // Degree 4 above middle C at 460 cents: key 64 sounds at 64.6.
    EXPECT_EQ(module.LoadResource(files.Write("wide.scl", TwelveWith(4, "460.0"))), "");
    EXPECT_TRUE(module.IsLoaded());
    s.Strike(1, 64.0f);
    const OndrelFrame& out = Block();
    ASSERT_EQ(out.notes.count, 1);
    // The note number follows the tuned pitch and not the key that was struck: 64.6 rounds to 65.
    EXPECT_EQ(out.notes.voices[0].note, 65);
    EXPECT_NEAR(out.notes.voices[0].pitch.Newest(), 64.6f, 1e-3f);
}

TEST_F(MicrotonalTest, ABendFollowsTheNearestKeyWhileTheNoteStays)
{
    ASSERT_EQ(module.LoadResource(files.Write("wide.scl", TwelveWith(4, "460.0"))), "");
    s.Strike(1, 62.0f);
    // The id is copied out as a number before the module runs again, so the comparison below does
    // not depend on the first block's frame.
    const int32_t id = Block().notes.voices[0].id;
    s.Next();
    s.Bend(1, 63.7f); // nearest key 64
    const OndrelFrame& out = Block();
    ASSERT_EQ(out.notes.count, 1);
    EXPECT_EQ(out.notes.voices[0].id, id);
    // Only the pitch moves. The bend to 63.7 picks key 64 and its 64.6, but a voice that keeps its
    // id also keeps the note number it started with, here 62.
    EXPECT_EQ(out.notes.voices[0].note, 62);
    EXPECT_NEAR(out.notes.voices[0].pitch.Newest(), 64.6f, 1e-3f);
}

TEST_F(MicrotonalTest, ANewTuningRestartsASoundingNoteWithANewIdInTheSameBlock)
{
    s.Strike(1, 64.0f);
    const int32_t first = Block().notes.voices[0].id;
    s.Next();
    // A block without a new tuning keeps the id, so the change of id further down can only come
    // from the load.
    EXPECT_EQ(Block().notes.voices[0].id, first);

    ASSERT_EQ(module.LoadResource(files.Write("wide.scl", TwelveWith(4, "460.0"))), "");
    // By now the input voice is three frames old. An output age of 1 therefore shows a true
    // restart and not an age passed through from the input.
    s.Next();
    const OndrelFrame& out = Block();
    ASSERT_EQ(out.notes.count, 1);
    EXPECT_NE(out.notes.voices[0].id, first);
    EXPECT_EQ(out.notes.voices[0].note, 65);
    EXPECT_EQ(out.notes.voices[0].age, 1);
    EXPECT_NEAR(out.notes.voices[0].pitch.Newest(), 64.6f, 1e-3f);
}

TEST_F(MicrotonalTest, TheNinthNoteAndNotesOutsideTheKeysAreDropped)
{
    // Ids 1 to 9 take keys 50 to 58. Eight voices fit, so the late one at 58 is lost and the eight
    // already placed keep sounding.
    for (int k = 0; k < 9; ++k)
        s.Strike(1 + k, float(50 + k));
    s.Strike(20, 5.0f);
    const OndrelFrame& out = Block();
    EXPECT_EQ(miditest::Notes(out), (std::vector<int32_t>{50, 51, 52, 53, 54, 55, 56, 57}));
}

TEST_F(MicrotonalTest, ResourceFilesAreCheckedByExtensionAndContent)
{
    ::mkfifo(files.Path("pipe.scl").c_str(), 0600);
    // A folder with the right extension gets past the name check, so it has to be refused when it
    // is read, with the loading message and not the format one.
    files.folder.getChildFile("folder.scl").createDirectory();
    struct Case
    {
        std::string path;
        const char* message;
        bool changesKey64;
    };
    // The message tells which check refused the file. The first two hold a valid scale, so their
    // extension alone gives "Wrong file format"; the next five have a good extension but no usable
    // content. The huge file is one byte over the limit, and the last row shows that the case of
    // the extension does not matter.
    const Case cases[] = {
        {files.Write("notes.txt", TwelveWith(4, "460.0")), "Wrong file format", false},
        {files.Write("noext", TwelveWith(4, "460.0")), "Wrong file format", false},
        {files.Write("bad.scl", TwelveWith(3, "abc")), "Error loading tuning file", false},
        {files.Path("missing.scl"), "Error loading tuning file", false},
        {files.Path("pipe.scl"), "Error loading tuning file", false}, // never waits on a writer
        {files.Path("folder.scl"), "Error loading tuning file", false},
        {files.Write("huge.scl", std::string(Tunings::kMaxTuningTextBytes + 1, '!')), "Error loading tuning file",
         false},
        {files.Write("wide.Scl", TwelveWith(4, "460.0")), "", true},
    };
    for (const Case& c : cases)
    {
        // A new module for each row, so that a tuning loaded by one case cannot carry over into
        // the next. After a refusal key 64 must still read the default 64.0.
        MicrotonalModule fresh(apis.proxy);
        EXPECT_EQ(fresh.LoadResource(c.path), c.message) << c.path;
        EXPECT_NEAR(fresh.RetunedPitch(64), c.changesKey64 ? 64.6f : 64.0f, 1e-3f) << c.path;
        EXPECT_EQ(fresh.IsLoaded(), c.changesKey64) << c.path;
    }
}

TEST_F(MicrotonalTest, AKeyboardMapMovesTheReference)
{
    EXPECT_EQ(module.LoadResource(files.Write("a432.KBM", kA432)), "");
    // Pitch counts semitones with 69 at 440 Hz, so 432 Hz lies 12 * log2(432 / 440), about -0.318,
    // away. Key 69 should read 68.682 and key 60 should read 59.682, as only the reference moved
    // and the steps stayed equal.
    const float flat = float(12.0 * std::log2(432.0 / 440.0));
    EXPECT_NEAR(module.RetunedPitch(69), 69.0f + flat, 1e-3f);
    EXPECT_NEAR(module.RetunedPitch(60), 60.0f + flat, 1e-3f);
}

TEST_F(MicrotonalTest, AFileThatCannotBeTunedIsKeptForItsPartnerWhileTheTuningStays)
{
    // Octave degree 19 needs a scale of at least 19 steps.
    const std::string map = "! nineteen.kbm\n0\n0\n127\n60\n60\n261.6255653\n19\n";
    EXPECT_EQ(module.LoadResource(files.Write("nineteen.kbm", map)), "Error loading tuning file");
    // The refused map is stored although it is not in use: the mapping already says 19 while key
    // 61 still sounds at 61.0 from the old tuning.
    EXPECT_EQ(module.GetMapping().octaveDegree, 19);
    EXPECT_NEAR(module.RetunedPitch(61), 61.0f, 1e-3f);

    std::vector<std::string> steps;
    // Nineteen equal steps, the last at 1200 cents, which gives the stored map the degree 19 it
    // asks for.
    for (int i = 1; i <= 19; ++i)
        steps.push_back(std::to_string(1200.0 * i / 19));
    EXPECT_EQ(module.LoadResource(files.Write("19edo.scl", retuningtest::ScaleText(steps))), "");
    // Loading the scale completes the pair without the map being loaded again. Key 61 is now one
    // step of 12 / 19, about 0.632, above key 60.
    EXPECT_NEAR(module.RetunedPitch(61), 60.0f + 12.0f / 19.0f, 1e-3f);
}

TEST_F(MicrotonalTest, StepsBelowTheRootAndUnmappedKeysRoundTrip)
{
    const std::string scale = retuningtest::ScaleText({"-20.0", "701.955", "2/1"});
    const std::string map = "! map.kbm\n3\n0\n127\n60\n60\n261.5\n3\n0\n1\nx\n";
    ASSERT_EQ(module.LoadResource(files.Write("below.scl", scale)), "");
    ASSERT_EQ(module.LoadResource(files.Write("map.kbm", map)), "");
    const std::string saved = miditest::SavedText(module);
    // Values are saved with two decimals, so 701.955 becomes 701.96, and the unmapped key "x" is
    // written as "_".
    EXPECT_EQ(saved, "cents 1 : -20.00\n"
                     "cents 2 : 701.96\n"
                     "cents 3 : 1200.00\n"
                     "key count : 3\n"
                     "first key : 0\n"
                     "last key : 127\n"
                     "middle key : 60\n"
                     "tuning constant : 60\n"
                     "tuning freq : 261.50\n"
                     "degrees : 3\n"
                     "key 0 : 0\n"
                     "key 1 : 1\n"
                     "key 2 : _\n");

    ParsedState state(saved);
    MicrotonalModule restored(apis.proxy);
    ASSERT_TRUE(restored.LoadState(state.data));
    EXPECT_TRUE(restored.IsLoaded());
    const Tunings::Scale back = restored.GetScale();
    ASSERT_EQ(back.tones.size(), 3u);
    EXPECT_NEAR(back.tones[0].cents, -20.0, 1e-4);
    EXPECT_NEAR(back.tones[1].cents, 701.96, 1e-3);
    // An unmapped key is held as -1 in the table, whichever of the two spellings it was read from.
    EXPECT_EQ(restored.GetMapping().keys, (std::vector<int32_t>{0, 1, -1}));
    // Rounding to two decimals moves a step by at most 0.005 cents, or 0.00005 semitones, which
    // the tolerance of 0.0002 covers.
    for (int n = 40; n < 90; ++n)
        EXPECT_NEAR(restored.RetunedPitch(n), module.RetunedPitch(n), 2e-4f) << n;
    // Saving the restored module gives the same text again, so repeated saves and loads do not
    // drift.
    EXPECT_EQ(miditest::SavedText(restored), saved);
}

TEST_F(MicrotonalTest, AStateThatCannotBeTunedIsReportedAndTheTuningStays)
{
    // Starting from 64.6 and not the default 64.0 shows that a failed state neither resets the
    // tuning nor applies part of itself.
    ASSERT_EQ(module.LoadResource(files.Write("wide.scl", TwelveWith(4, "460.0"))), "");
    ::mkfifo(files.Path("pipe.kbm").c_str(), 0600);
    const std::string pipe = "file : \"" + files.Path("pipe.kbm") + "\"\n";
    for (const std::string& text : {std::string("key count : 3\n"),                        // no steps
                                    std::string("cents 1 : 1200.0\nkey count : 100000\n"), // beyond the table
                                    std::string("cents 1 : 1200.0\nkey count : -1\n"),
                                    std::string("cents 1 : 1200.0\ndegrees : 7\n"), // degree beyond one step
                                    pipe})
    {
        ParsedState state(text);
        // Cleared for each state, so that the check below demands exactly one message from this
        // load.
        apis.parent.messages.clear();
        EXPECT_FALSE(module.LoadState(state.data)) << text;
        EXPECT_EQ(apis.parent.messages, (std::vector<std::string>{"Error loading tuning file"})) << text;
        EXPECT_NEAR(module.RetunedPitch(64), 64.6f, 1e-3f) << text;
    }
}

TEST_F(MicrotonalTest, AStateNamingAFileLoadsIt)
{
    ParsedState state("file : \"" + files.Write("wide.scl", TwelveWith(4, "460.0")) + "\"\n");
    ASSERT_TRUE(module.LoadState(state.data));
    EXPECT_TRUE(module.IsLoaded());
    EXPECT_NEAR(module.RetunedPitch(64), 64.6f, 1e-3f);
}

TEST_F(MicrotonalTest, ATuningIsReplacedWholeWhileTheAudioThreadPlays)
{
    // The two scales differ at key 64 only in its degree, 460 or 400 cents. A block that mixed
    // them would show note 65 at 64.0 or note 64 at 64.6, and the loop below would catch it.
    const std::string wide = files.Write("wide.scl", TwelveWith(4, "460.0"));
    const std::string plain = files.Write("plain.scl", TwelveWith(4, "400.0"));
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int k = 0; k < 300; ++k)
            EXPECT_EQ(module.LoadResource(k % 2 == 0 ? wide : plain), "");
        done.store(true);
    });
    s.Strike(1, 64.0f);
    int frames = 0;
    // At least ten blocks are played even when the loader finishes first.
    while (!done.load() || frames < 10)
    {
        const OndrelFrame& out = Block();
        // The key and the pitch always come from one tuning.
        ASSERT_EQ(out.notes.count, 1);
        const FrameVoice& v = out.notes.voices[0];
        if (v.note == 65)
            ASSERT_NEAR(v.pitch.Newest(), 64.6f, 1e-3f);
        else
            ASSERT_NEAR(v.pitch.Newest(), 64.0f, 1e-3f);
        s.Next();
        ++frames;
    }
    loader.join();
}

TEST_F(MicrotonalTest, FramesAllocateNothing)
{
    ASSERT_EQ(module.LoadResource(files.Write("wide.scl", TwelveWith(4, "460.0"))), "");
    int64_t allocations = 0;
    for (int f = 0; f < 40; ++f)
    {
        // A voice is added every fifth frame and, once more than four sound, the oldest is ended
        // three frames later, so the module meets starts, ends and one to five voices. The strike
        // at frame 0 also ensures that voices[0] exists for the bend below.
        if (f % 5 == 0)
            s.Strike(100 + f, float(55 + f % 12));
        if (f % 5 == 3 && s.frame.notes.count > 4)
            s.End(s.frame.notes.voices[0].id);
        {
            // The count covers Block alone, because the stream's own End builds a vector and would
            // be counted too.
            tonvik::test::ScopedAllocationCount count;
            Block();
            allocations += count.Allocations();
        }
        s.Next();
        // The five bends run from 63.4, nearest key 63, to 63.8, nearest key 64, so the tuned key
        // changes while the voice sounds.
        s.Bend(s.frame.notes.voices[0].id, 63.4f + 0.1f * float(f % 5)); // across key 64 and back
    }
    EXPECT_EQ(allocations, 0);
}

TEST_F(MicrotonalTest, TheTickStripShowsOneMarkPerKeyAtItsTunedPitch)
{
    ASSERT_EQ(module.LoadResource(files.Write("wide.scl", TwelveWith(4, "460.0"))), "");
    module.BuildPanel("Retuning");
    EXPECT_FALSE(module.tickTexture->IsEmpty());
    const Sprite panel(1280, 400);
    MouseState mouse;
    // Cleared after the panel is built, so that the sprites read below come from this one paint.
    apis.proxy.ClearSprites();
    module.PaintBody(panel, mouse, nullptr);
    std::vector<Sprite> ticks;
    for (const Sprite& sprite : apis.proxy.GetSprites())
        if (sprite.texture == module.tickTexture)
            ticks.push_back(sprite);
    ASSERT_EQ(ticks.size(), 128u);
    // The strip is 0.8 of the panel, 1024 pixels, for 128 keys, which makes 8 pixels a semitone.
    // Key 64 at 64.6 is drawn 516.8 pixels in and key 65 at 520, closer together than two equal
    // semitones.
    const Sprite strip = panel.SubRect(0.1f, 0.33f, 0.8f, 0.22f);
    EXPECT_NEAR(ticks[64].xx, strip.xx + strip.ww * 64.6f / 128.0f, 0.01f);
    EXPECT_NEAR(ticks[65].xx, strip.xx + strip.ww * 65.0f / 128.0f, 0.01f);
    EXPECT_NEAR(ticks[0].xx, strip.xx + strip.ww * 1.0f / 128.0f, 0.01f); // limited to 1..127
    EXPECT_NEAR(ticks[64].ww, strip.ww * 0.006f, 0.01f);
}
} // namespace
