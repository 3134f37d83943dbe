// The retuning module: wheel-mode pitches (default, a raised step, bends
// between keys, 7 steps over 12 semitones), restarts and dropped notes,
// dragging handles (values, into the centre, cables turned back into values,
// a long press on one handle), labels, the import button, the wheel state and
// its bounds, file mode after a real import and after a saved file-mode
// state, the factory's three names, and no allocation per frame.
#include "RetuningTestSupport.h"

#include "engine/VSTHostProcessor.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "modules/midi/RetuningModule.h"
#include "tests/framework/FactoryTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

using miditest::InputStream;
using miditest::ParsedState;
using retuningtest::TuningFolder;
using retuningtest::TwelveWith;

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Each test gets a new fixture, and `apis` stands before `module` because the module is built on
// its proxy. The module is host 5; the tests use host 7 as the source of cables. Pointer tests
// work in window pixels of `panel`.
class RetuningTest : public ::testing::Test
{
protected:
    const Sprite panel{1200, 800};
    retuningtest::Apis apis;
    RetuningModule module{apis.proxy, LoadData{}};
    InputStream s;
    TuningFolder files;

    // Publishes first, as the tests change parameters directly and expect the very next frame to
    // follow them. Copy what is needed from the result before calling again, as the restart test
    // does with the note's id.
    OndrelFrame& Block()
    {
        apis.parent.Publish();
        return *module.ProcessNoteFrame(&s.frame);
    }
    // Repeats the wheel's place in the module's own panel layout. If the layout moves, this must
    // move with it, or the presses miss the handles.
    Sprite Wheel() const { return panel.SubRect(0.07f, 0.28f, 0.86f, 0.62f); }
    // Window pixels of a point of the wheel (fractions of it).
    static void At(const Sprite& area, float rx, float ry, int& x, int& y)
    {
        x = int(std::lround(area.xx + rx * area.ww));
        y = int(std::lround(area.yy + ry * area.hh));
    }
    // The centre of step i's handle (active, at its current value).
    void HandleCentre(int i, int& x, int& y)
    {
        // A value of 0.5 leaves the handle on its step, 0 puts it one step lower and 1 one step
        // higher. For 12 steps, step 3 at 0.75 lies at 3 + 0.25 * 2 = 3.5 semitones, which is 3.5
        // / 12 of a turn or 105 degrees clockwise from the top.
        const int n = module.StepCount();
        const double size = 12.0 / n;
        const double a = (12.0 * i / n + (module.modulations[i].Value() - 0.5) * 2.0 * size) / 12.0 * 2.0 * kPi;
        // Active handles ride at radius 0.5 of the wheel area, switched-off ones on the inner
        // circle at 0.1.
        const float r = module.IsStepActive(i) ? 0.5f : 0.1f;
        // Sine goes with x and minus cosine with y, because angle 0 is at the top and window y
        // grows downwards.
        At(Wheel(), 0.5f + r * float(std::sin(a)), 0.5f - r * float(std::cos(a)), x, y);
    }
    // Painting is also how the module receives the pointer, so each call is one step of a gesture.
    // Clearing first leaves only this paint's sprites for SpriteOf to find.
    void Paint(MouseState& mouse)
    {
        apis.proxy.ClearSprites();
        module.PaintBody(panel, mouse, nullptr);
    }
    // Press on step i's handle, drag to the wheel point (rx, ry), release.
    void Drag(int i, float rx, float ry)
    {
        MouseState mouse;
        HandleCentre(i, mouse.mx, mouse.my);
        mouse.pressed = 1;
        mouse.justPressed = 1;
        Paint(mouse);
        int x = 0, y = 0;
        At(Wheel(), rx, ry, x, y);
        mouse.justPressed = 0;
        mouse.dragging = 1;
        // While dragging, mx and my stay at the press point and dx and dy carry the whole distance
        // from it.
        mouse.dx = x - mouse.mx;
        mouse.dy = y - mouse.my;
        Paint(mouse);

        MouseState released;
        released.mx = mouse.mx;
        released.my = mouse.my;
        released.dragRelease = 1;
        Paint(released);
    }
    // Returns null when the texture was not painted. The pointer leads into the API's sprite list,
    // so it must not be kept across another Paint.
    const Sprite* SpriteOf(const Texture* texture)
    {
        for (const Sprite& sprite : apis.proxy.GetSprites())
            if (sprite.texture == texture)
                return &sprite;
        return nullptr;
    }
};

TEST_F(RetuningTest, TheDefaultWheelPassesEveryNoteAtItsOwnPitch)
{
    EXPECT_EQ(module.StepCount(), 12);
    EXPECT_EQ(module.KeyCentre(), 40);
    EXPECT_FALSE(module.IsFileMode());
    // The key struck is 52 and the pitch then stands 0.3 above it: the key must stay 52 while the
    // offset survives in the pitch.
    s.Strike(1, 52.0f).SetCurrentPitch(52.3f);
    const OndrelFrame& out = Block();
    ASSERT_EQ(out.notes.count, 1);
    EXPECT_EQ(out.notes.voices[0].note, 52);
    EXPECT_NEAR(out.notes.voices[0].pitch.Newest(), 52.3f, 1e-4f);
    EXPECT_EQ(out.notes.voices[0].age, 1);
    for (double x : {28.0, 40.0, 45.25, 63.9, 88.5, 127.0})
        EXPECT_NEAR(module.Retune(x), x, 1e-4) << x;
}

TEST_F(RetuningTest, ARaisedStepMovesItsPitchClassAndBendsGoHalfWay)
{
    // Value 1.0 raises the step by one whole step, here a semitone: 47 becomes 48, and likewise in
    // every octave.
    module.modulations[7].SetValue(1.0); // step 7 above E is B
    struct Case
    {
        float pitch;
        int32_t note;
        float out;
    };
    const Case cases[] = {
        {47.0f, 48, 48.0f}, {59.0f, 60, 60.0f}, {83.0f, 84, 84.0f}, // B, an octave up, two
        {45.0f, 45, 45.0f}, {48.0f, 48, 48.0f},                     // A and C stay
        {46.5f, 46, 47.0f}, // bent half-way from A# (46) to B (48): half-way between the retuned pitches
    };
    int32_t id = 1;
    // The note is struck on the whole key and then bent, so 46.5 is key 46 bent up by a half. Key
    // 46 stays at 46 and key 47 goes to 48, so the result is 47.0, while the note number remains
    // 46.
    for (const Case& c : cases)
        s.Strike(id++, std::floor(c.pitch)).SetCurrentPitch(c.pitch);
    const OndrelFrame& out = Block();
    ASSERT_EQ(out.notes.count, int(std::size(cases)));
    for (int k = 0; k < out.notes.count; ++k)
    {
        EXPECT_EQ(out.notes.voices[k].note, cases[k].note) << cases[k].pitch;
        EXPECT_NEAR(out.notes.voices[k].pitch.Newest(), cases[k].out, 1e-4f) << cases[k].pitch;
    }
}

TEST_F(RetuningTest, SevenStepsShareTwelveSemitonesAndShowCents)
{
    // Keys count steps, so seven neighbouring keys now cover the octave at 12 / 7, about 1.714
    // semitones each. Key 47 is therefore already step 0 of the next span, at 40 + 12 = 52.
    module.SetStepCount(7);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(module.Retune(40 + i), 40.0 + 12.0 * i / 7, 1e-4) << i;
    EXPECT_NEAR(module.Retune(47), 52.0, 1e-4);            // step 0 of the next span
    EXPECT_NEAR(module.Retune(39), 40.0 - 12.0 / 7, 1e-4); // step 6 of the span below
    // 39.2 belongs to key 39, one below the centre. The step must wrap to 6, where a plain C++
    // remainder of -1 by 7 would give -1.
    EXPECT_EQ(module.StepOf(39.2), 6);
    EXPECT_EQ(module.StepOf(26.0), 0); // two spans below
    // Cents above the key centre, rounded to whole numbers: step 2 is 2 * 1200 / 7 = 342.86, shown
    // as 343.
    const char* labels[] = {"0", "171", "343", "514", "686", "857", "1029"};
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(module.StepLabel(i), labels[i]);
        // No paint comes before this check, so SetStepCount itself has to redraw the labels.
        // SetKeyCentre is held to the same below.
        EXPECT_TRUE(module.parameterTextures[i]->HasLabel(labels[i])) << i;
    }
    module.SetStepCount(12);
    EXPECT_EQ(module.StepLabel(0), "E");
    EXPECT_EQ(module.StepLabel(7), "B");
    module.SetKeyCentre(45);
    EXPECT_EQ(module.StepLabel(0), "A");
    EXPECT_TRUE(module.parameterTextures[0]->HasLabel("A"));
}

// A sounding note whose step moves to another key cannot just be renumbered: it has to end and
// start again as a new note, hence the new id and an age of 1.
TEST_F(RetuningTest, AMovedStepRestartsItsNoteWithANewIdAndOutsideNotesAreDropped)
{
    s.Strike(1, 47.0f);
    s.Strike(2, 10.0f); // retuned pitch 10: below the keys
    const OndrelFrame& first = Block();
    ASSERT_EQ(first.notes.count, 1);
    // Copied now, because the next Block call produces a new frame.
    const int32_t id = first.notes.voices[0].id;
    s.Next();
    module.modulations[7].SetValue(1.0);
    const OndrelFrame& out = Block();
    ASSERT_EQ(out.notes.count, 1);
    EXPECT_NE(out.notes.voices[0].id, id);
    EXPECT_EQ(out.notes.voices[0].note, 48);
    EXPECT_EQ(out.notes.voices[0].age, 1);

    // With the note still held from above these make nine notes within the keys, one more than the
    // output passes on.
    for (int k = 0; k < 8; ++k)
        s.Strike(10 + k, float(60 + k));
    s.Next();
    EXPECT_EQ(Block().notes.count, 8); // the ninth sounding note is dropped
}

TEST_F(RetuningTest, DraggingAHandleSetsItsValueAndTurnsACableBackIntoAValue)
{
    // The source is set to 0.5 so that the cabled handle stands exactly on step 3, where the drag
    // expects to catch it.
    apis.parent.Record(7, 2).SetValue(0.5); // the cable holds step 3 in its place
    ASSERT_TRUE(apis.parent.ConnectParameters(7, 2, 5, 3));
    ASSERT_EQ(module.modulations[3].kind, kCableKind);
    // Step 3 of 12 sits at 3 semitones; half a step further is half-way up.
    const double a = 3.5 / 12.0 * 2.0 * kPi;
    // Half a step is a quarter of the value range, which spans two steps: 0.5 + 0.5 / 2 = 0.75.
    // The tolerance allows for rounding to whole pixels.
    Drag(3, 0.5f + 0.5f * float(std::sin(a)), 0.5f - 0.5f * float(std::cos(a)));
    EXPECT_EQ(module.modulations[3].kind, 0);
    EXPECT_NEAR(module.modulations[3].Value(), 0.75, 0.01);
    EXPECT_TRUE(module.IsStepActive(3));
    EXPECT_EQ(module.draggedStep, -1);

    // Beyond a whole step the value stops at 0.
    const double below = 1.2 / 12.0 * 2.0 * kPi;
    Drag(3, 0.5f + 0.5f * float(std::sin(below)), 0.5f - 0.5f * float(std::cos(below)));
    EXPECT_NEAR(module.modulations[3].Value(), 0.0, 1e-6);
    EXPECT_NEAR(module.Retune(43), 42.0, 1e-4);
}

TEST_F(RetuningTest, AStepDraggedIntoTheCentreIsOffEndsItsNotesAndDropsNewOnes)
{
    s.Strike(1, 52.0f); // step 0 (E)
    s.Strike(2, 55.0f); // step 3
    ASSERT_EQ(Block().notes.count, 2);
    // This point is only 0.02 from the middle, well within the inner circle's radius of 0.1, so
    // the drag switches the step off instead of setting its value.
    Drag(0, 0.5f, 0.52f);
    EXPECT_FALSE(module.IsStepActive(0));
    EXPECT_EQ(module.StepLabel(0), "x");
    module.DrawParameter(0, module.parameterTextures[0], false); // as the host does on a change
    EXPECT_TRUE(module.parameterTextures[0]->HasLabel("x"));

    s.Next();
    s.Strike(3, 64.0f); // step 0 again
    const OndrelFrame& out = Block();
    // Only key 55 is left: the held 52 has ended and the new 64, 24 keys above the centre and so
    // also step 0, never starts.
    EXPECT_EQ(miditest::Notes(out), (std::vector<int32_t>{55}));
    // An off step is saved by leaving its line out, which is what loading relies on to switch it
    // off again.
    EXPECT_EQ(miditest::SavedText(module).find("pc0"), std::string::npos);

    // The handle now sits on the inner circle; sounding steps are lit.
    MouseState away;
    Paint(away);
    const Sprite* handle = SpriteOf(module.parameterTextures[0]);
    ASSERT_NE(handle, nullptr);
    const Sprite wheel = Wheel();
    // Turns the handle's centre back into wheel fractions measured from the middle, so that its
    // distance can be compared with the inner radius.
    const float cx = (handle->xx + handle->ww / 2 - wheel.xx) / wheel.ww - 0.5f;
    const float cy = (handle->yy + handle->hh / 2 - wheel.yy) / wheel.hh - 0.5f;
    EXPECT_NEAR(std::hypot(cx, cy), 0.1f, 0.01f);
    // Step 3 is lit by the held key 55, 15 keys above the centre; no held note falls on step 5.
    EXPECT_EQ(SpriteOf(module.parameterTextures[3])->meter, 1.0f);
    EXPECT_EQ(SpriteOf(module.parameterTextures[5])->meter, 0.0f);
}

TEST_F(RetuningTest, ALongPressTurnsBackOnlyTheCableUnderThePointer)
{
    // Both steps hang on the same source, so the test also shows that letting go of one cable
    // leaves the other in place.
    ASSERT_TRUE(apis.parent.ConnectParameters(7, 2, 5, 2));
    ASSERT_TRUE(apis.parent.ConnectParameters(7, 2, 5, 5));
    MouseState mouse;
    HandleCentre(2, mouse.mx, mouse.my);
    mouse.pressed = 1;
    // The pointer is held still on the handle, with no drag and no new press, so the holding time
    // alone must trigger the change.
    mouse.timeHeld = 100;
    Paint(mouse);
    EXPECT_EQ(module.modulations[2].kind, 0);
    EXPECT_EQ(module.modulations[5].kind, kCableKind);
}

TEST_F(RetuningTest, TheImportButtonAsksForATuningFile)
{
    int x = 0, y = 0;
    At(panel.SubRect(0.62f, 0.13f, 0.36f, 0.08f), 0.5f, 0.5f, x, y);
    MouseState mouse;
    mouse.mx = x;
    mouse.my = y;
    Paint(mouse);
    // Hovering only lights the button. The command may be sent just on the click, and once: the
    // list keeps all commands from both paints.
    EXPECT_TRUE(apis.parent.commands.empty());
    EXPECT_EQ(SpriteOf(module.importButton)->meter, 1.0f);
    mouse.clicked = 1;
    Paint(mouse);
    ASSERT_EQ(apis.parent.commands.size(), 1u);
    EXPECT_EQ(apis.parent.commands[0].host, 5);
    EXPECT_EQ(apis.parent.commands[0].kind, int(kCommandBrowseResource));
    EXPECT_EQ(apis.parent.commands[0].text, "*.scl,*.kbm");
}

TEST_F(RetuningTest, TheWheelStateRoundTrips)
{
    module.SetStepCount(7);
    module.SetKeyCentre(45);
    module.modulations[2].SetValue(0.8);
    // t1 is the step's on/off mark: at 0 the step is off, whatever its value.
    module.modulations[4].t1 = 0.0f;
    ASSERT_TRUE(apis.parent.ConnectParameters(7, 2, 5, 5));
    const std::string saved = miditest::SavedText(module);
    // rfind with position 0 tests for a prefix. The off step 4 has no line between pc3 and pc5,
    // and the cabled step 5 is written as a cable, not as a number.
    EXPECT_EQ(saved.rfind("notesInScale : 7\nkeyCenter : 45\npc0 : 0.50\npc1 : 0.50\npc2 : 0.80\npc3 : 0.50\n"
                          "pc5 : Cable\n",
                          0),
              0u)
        << saved;

    // The new API knows nothing of the cable made above, so finding host 7, parameter 2 again
    // proves that the text alone restores it.
    retuningtest::Apis other;
    ParsedState state(saved);
    RetuningModule restored(other.proxy, state.data);
    EXPECT_FALSE(restored.IsFileMode());
    EXPECT_EQ(restored.StepCount(), 7);
    EXPECT_EQ(restored.KeyCentre(), 45);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(restored.IsStepActive(i), i != 4) << i;
        if (i != 5)
        {
            EXPECT_NEAR(restored.modulations[i].Value(), i == 2 ? 0.8 : 0.5, 1e-6) << i;
        }
    }
    EXPECT_EQ(restored.modulations[5].kind, kCableKind);
    EXPECT_EQ(other.parent.FindParameter(restored.modulations[5]), std::make_pair(7, 2));
    EXPECT_EQ(miditest::SavedText(restored), saved);
}

TEST_F(RetuningTest, AStepCountOutsideSixToEighteenKeepsTwelve)
{
    struct Case
    {
        const char* text;
        int steps;
    };
    // 6 and 18 are the outermost counts accepted; their neighbours, a negative number and a word
    // all fall back to 12.
    const Case cases[] = {{"0", 12}, {"5", 12}, {"6", 6}, {"18", 18}, {"19", 12}, {"25", 12}, {"-3", 12}, {"many", 12}};
    for (const Case& c : cases)
    {
        retuningtest::Apis other;
        ParsedState state(std::string("notesInScale : ") + c.text + "\nkeyCenter : 40\n");
        RetuningModule restored(other.proxy, state.data);
        EXPECT_EQ(restored.StepCount(), c.steps) << c.text;
        InputStream in;
        in.Strike(1, 40.0f);
        other.parent.Publish();
        // The state has no pc lines, so each step is off and even a note on the key centre itself
        // gives nothing.
        EXPECT_EQ(restored.ProcessNoteFrame(&in.frame)->notes.count, 0) << c.text; // step 0 is off
    }
}

// Steps above 11 saved off stay off: in a new module (12 steps, all on) and
// in one whose count before the load was lower than the saved one.
TEST_F(RetuningTest, AWheelOfMoreThanTwelveStepsKeepsItsOffSteps)
{
    struct Case
    {
        int steps;
        std::vector<int> off;
    };
    // The off steps include the last one of each wheel, and the step just before the last gets 0.8
    // to show that values up there survive as well.
    const Case cases[] = {{14, {13}}, {18, {12, 17}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.steps);
        retuningtest::Apis saving;
        RetuningModule wheel(saving.proxy, LoadData{});
        wheel.SetStepCount(c.steps);
        for (int i : c.off)
            wheel.modulations[i].t1 = 0.0f;
        wheel.modulations[c.steps - 2].SetValue(0.8);
        const std::string saved = miditest::SavedText(wheel);

        retuningtest::Apis fresh, fewer;
        ParsedState state(saved);
        RetuningModule restored(fresh.proxy, state.data);
        RetuningModule reloaded(fewer.proxy, LoadData{});
        // Starts below the saved count, so steps 7 and up were not in use before the load and must
        // take their on or off mark from the state.
        reloaded.SetStepCount(7);
        ASSERT_TRUE(reloaded.LoadState(state.data));
        for (RetuningModule* loaded : {&restored, &reloaded})
        {
            EXPECT_EQ(loaded->StepCount(), c.steps);
            for (int i = 0; i < c.steps; ++i)
            {
                const bool off = std::find(c.off.begin(), c.off.end(), i) != c.off.end();
                EXPECT_EQ(loaded->IsStepActive(i), !off) << i;
                EXPECT_EQ(loaded->StepLabel(i), off ? "x" : wheel.StepLabel(i)) << i;
                if (!off)
                {
                    EXPECT_NEAR(loaded->modulations[i].Value(), i == c.steps - 2 ? 0.8 : 0.5, 1e-6) << i;
                }
            }
            EXPECT_EQ(miditest::SavedText(*loaded), saved);
        }

        // A note in the last step (key centre + N - 1) is not passed on.
        InputStream in;
        // With 14 steps this is key 53, step 13, which was saved off.
        in.Strike(1, float(40 + c.steps - 1));
        fresh.parent.Publish();
        ASSERT_EQ(restored.StepOf(40 + c.steps - 1), c.steps - 1);
        EXPECT_EQ(restored.ProcessNoteFrame(&in.frame)->notes.count, 0);
    }
}

// A saved key centre the root selector cannot show (28..92) keeps E 2; the
// panel then paints its selectors without a failed check.
TEST_F(RetuningTest, AKeyCentreOutsideTheRootSelectorKeepsE2)
{
    struct Case
    {
        const char* text;
        int centre;
    };
    const Case cases[] = {{"1000", 40}, {"-5", 40}, {"27", 40}, {"28", 28},
                          {"92", 92},   {"93", 40}, {"E", 40},  {"\"low\"", 40}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        retuningtest::Apis other;
        ParsedState state(std::string("notesInScale : 12\nkeyCenter : ") + c.text + "\npc0 : 0.50\n");
        RetuningModule restored(other.proxy, state.data);
        EXPECT_EQ(restored.KeyCentre(), c.centre);
        // The selector counts from kLowestRoot, so a centre outside its range would give an index
        // it has no entry for.
        EXPECT_EQ(restored.rootSelector.SelectedIndex(), c.centre - RetuningModule::kLowestRoot);
        MouseState mouse;
        restored.PaintBody(panel, mouse, nullptr);
        EXPECT_EQ(other.parent.failedAsserts, 0);
        EXPECT_NEAR(restored.Retune(c.centre + 0.25), c.centre + 0.25, 1e-4);
    }
}

TEST_F(RetuningTest, AnImportSwitchesToFileModeAndItsStateRestoresIt)
{
    // A refused import returns its message and must leave the wheel mode alone; an empty string,
    // as below, means success.
    EXPECT_EQ(module.LoadResource(files.Write("notes.txt", "")), "Wrong file format");
    EXPECT_FALSE(module.IsFileMode());
    EXPECT_EQ(module.LoadResource(files.Write("wide.scl", TwelveWith(4, "460.0"))), "");
    EXPECT_TRUE(module.IsFileMode());

    s.Strike(1, 64.0f);
    const OndrelFrame& out = Block();
    ASSERT_EQ(out.notes.count, 1);
    // The scale's fourth degree is 460 cents instead of 400, so key 64 sounds at 60 + 4.6 = 64.6.
    // The note number is the nearest key, 65, and the pitch keeps the exact value.
    EXPECT_EQ(out.notes.voices[0].note, 65);
    EXPECT_NEAR(out.notes.voices[0].pitch.Newest(), 64.6f, 1e-3f);

    // The panel shows the import button and the tick strip, no wheel.
    module.BuildPanel("Retuning");
    MouseState mouse;
    Paint(mouse);
    EXPECT_NE(SpriteOf(module.importButton), nullptr);
    EXPECT_NE(SpriteOf(module.microtonal.tickTexture), nullptr);
    EXPECT_EQ(SpriteOf(module.parameterTextures[0]), nullptr);

    const std::string saved = miditest::SavedText(module);
    EXPECT_EQ(saved.rfind("cents 1 : 100.00\n", 0), 0u) << saved;
    retuningtest::Apis other;
    ParsedState state(saved);
    RetuningModule restored(other.proxy, state.data);
    EXPECT_TRUE(restored.IsFileMode());
    for (int n = 0; n < 128; ++n)
        EXPECT_NEAR(restored.microtonal.RetunedPitch(n), module.microtonal.RetunedPitch(n), 1e-3f)
            << n; // Hz to 2 decimals
    EXPECT_EQ(miditest::SavedText(restored), saved);
}

TEST_F(RetuningTest, AFileModeStateThatCannotBeTunedLeavesAWorkingWheel)
{
    retuningtest::Apis other;
    // Loading reports the error and stays in wheel mode. The default wheel must then really work,
    // which the note at 52 checks.
    ParsedState state("cents 1 : 1200.0\ndegrees : 7\n"); // octave degree beyond the one step
    RetuningModule restored(other.proxy, state.data);
    EXPECT_FALSE(restored.IsFileMode());
    EXPECT_EQ(other.parent.messages, (std::vector<std::string>{"Error loading tuning file"}));
    s.Strike(1, 52.0f);
    other.parent.Publish();
    const OndrelFrame& out = *restored.ProcessNoteFrame(&s.frame);
    ASSERT_EQ(out.notes.count, 1);
    EXPECT_EQ(out.notes.voices[0].note, 52);
}

TEST_F(RetuningTest, TheFactoryMakesItUnderThreeNames)
{
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    factorytest::RecordingAPI api;
    const std::string path = files.Write("wide.scl", TwelveWith(4, "460.0"));
    ParsedState fileState("file : \"" + path + "\"\n");
    LoadData none;
    struct Case
    {
        const char* name;
        const char* hostName;
    };
    // Each name is tried with an empty state and with one naming a tuning file: the name alone
    // never selects file mode, the state does. A host made as Microtonal reports itself as
    // Retuning.
    for (const Case& c :
         {Case{"Temperament", "Temperament"}, Case{"Retuning", "Retuning"}, Case{"Microtonal", "Retuning"}})
    {
        for (const LoadData* data : {&none, &fileState.data})
        {
            auto made = CreateModuleProcessorByName(api, c.name, *data, engine, PluginHostID(7));
            ASSERT_NE(made, nullptr) << c.name;
            auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
            ASSERT_NE(host, nullptr) << c.name;
            EXPECT_EQ(host->GetName(), c.hostName);
            auto* retuning = dynamic_cast<RetuningModule*>(host->GetModule());
            ASSERT_NE(retuning, nullptr) << c.name;
            EXPECT_EQ(host->GetModuleKind(), kModuleKindMidi);
            // Comparing addresses tells which of the two states this pass uses, and so which mode
            // to expect.
            EXPECT_EQ(retuning->IsFileMode(), data == &fileState.data) << c.name;
        }
    }
}

TEST_F(RetuningTest, FramesAllocateNothing)
{
    module.SetStepCount(7);
    module.modulations[3].SetValue(0.9);
    int64_t allocations = 0;
    for (int f = 0; f < 40; ++f)
    {
        if (f % 4 == 0)
            s.Strike(100 + f, float(50 + f % 12));
        // Once more than five notes are held, the first one is ended, so the frames cover
        // starting, holding and ending notes.
        if (f % 4 == 2 && s.frame.notes.count > 5)
            s.End(s.frame.notes.voices[0].id);
        module.modulations[2].SetValue(f % 8 < 4 ? 0.2 : 0.8); // restarts
        apis.parent.Publish();
        {
            // The counter lives only around ProcessNoteFrame, so whatever the test's own strikes
            // and publishing allocate is not counted.
            tonvik::test::ScopedAllocationCount count;
            module.ProcessNoteFrame(&s.frame);
            allocations += count.Allocations();
        }
        s.Next();
    }
    EXPECT_EQ(allocations, 0);
}
} // namespace
