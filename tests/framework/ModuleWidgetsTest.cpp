/*
 * Drives knobs, sliders and switches with hand-made pointer states and checks the value, focus and
 * sprites that come out. One MouseState stands for one frame, so a gesture is a series of calls on
 * the same control: a press and then drags, or a held button repeated. Widgets take the state by
 * reference and may change it, for instance by clearing a press or muting a click, so passing the
 * same state to a second widget is itself a check. Drawing is read from the lists in
 * TestModuleAPI. The last test covers the text built from a parameter's callbacks.
 */
#include "ModuleTestSupport.h"

#include "core/GlobalFPS.h"
#include "framework/FormatParameterText.h"
#include "support/SpriteRect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using moduletest::PlainModule;
using moduletest::TestModuleAPI;

namespace
{
using testsupport::Rect;

// Makes a record of kind 0, the kind without a cable.
ParameterRecord Plain(float value)
{
    ParameterRecord r(0);
    r.SetValue(value);
    return r;
}

// The first frame of a press: the button is down and justPressed is set, with no movement yet.
MouseState Press(int x, int y)
{
    MouseState m;
    m.mx = x;
    m.my = y;
    m.pressed = 1;
    m.justPressed = 1;
    return m;
}

// The offset counts from the press point, not from the previous frame; the position passed in is
// the press point.
MouseState Drag(int x, int y, int dx, int dy)
{
    MouseState m;
    m.mx = x;
    m.my = y;
    m.pressed = 1;
    m.dragging = 1;
    m.dx = dx;
    m.dy = dy;
    return m;
}

MouseState Click(int x, int y)
{
    MouseState m;
    m.mx = x;
    m.my = y;
    m.clicked = 1;
    return m;
}
} // namespace

TEST(ModuleWidgets, KnobDragFollowsTheOffsetFromThePressAt254Dpi)
{
    TestModuleAPI api;
    api.dpi = 254.0f; // 100 pixels per centimetre
    const Sprite knob = Rect(100, 100, 50, 50);
    ParameterRecord record = Plain(0.5f);

    MouseState press = Press(120, 120);
    api.Knob(knob, 3, record, press);
    // The knob uses up the press in the caller's state and takes the focus.
    EXPECT_EQ(press.justPressed, 0);
    EXPECT_EQ(api.focusParameter, 3);

    // Each expected value is 0.5, the value at the press, plus (dx - dy) / 1000, since ten
    // centimetres cover the range. 200 right and 200 up give 0.9; 400 and 400 would give 1.3 and
    // stop at 1.0. The last step gives 0.2, not 0.7, because it does not start from the step
    // before it.
    struct Step
    {
        int dx, dy;
        float expected;
    } steps[] = {{200, 0, 0.7f}, {200, -200, 0.9f}, {400, -400, 1.0f}, {-300, 0, 0.2f}};
    for (const Step& s : steps)
    {
        // The pointer stays at the press point during the drag: the knob keeps it.
        MouseState drag = Drag(120, 120, s.dx, s.dy);
        EXPECT_TRUE(api.Knob(knob, 3, record, drag));
        EXPECT_NEAR(record.x1, s.expected, 1e-5) << s.dx << "," << s.dy;
        EXPECT_EQ(record.x3, record.x1);
    }
    // The wheel does not turn a parameter knob.
    MouseState wheel;
    wheel.mx = 120;
    wheel.my = 120;
    wheel.wy = 0.3f;
    EXPECT_FALSE(api.Knob(knob, 3, record, wheel));
}

TEST(ModuleWidgets, KnobClickOnAModulatedRecordMutesAndALongHoldRemovesACable)
{
    TestModuleAPI api(5);
    PlainModule module(api);
    const Sprite knob = Rect(0, 0, 50, 50);
    // The cable lands in record 2 of host 5, and host 7 is its source.
    ASSERT_TRUE(api.ConnectParameters(7, 0, 5, 2));
    // The source's value is what the knob must keep once the cable is gone.
    api.Record(7, 0).SetValue(0.3);
    ParameterRecord& cabled = api.Record(5, 2);

    MouseState click = Click(10, 10);
    EXPECT_FALSE(api.Knob(knob, 2, cabled, click));
    // The muted click is handed to a second widget on purpose: one click must not act twice.
    EXPECT_EQ(click.mute, 1);
    ParameterRecord other = Plain(0.5f);
    EXPECT_FALSE(api.Switch(knob, 4, other, click)); // muted: ignored
    EXPECT_FLOAT_EQ(other.x1, 0.5f);

    // At 60 frames per second the hold has to last one second: frame 59 leaves the cable alone,
    // frame 60 removes it.
    globalFPS.store(60);
    MouseState hold;
    hold.mx = 10;
    hold.my = 10;
    hold.pressed = 1;
    hold.timeHeld = 59;
    api.Knob(knob, 2, cabled, hold);
    EXPECT_EQ(cabled.kind, kCableKind);
    hold.timeHeld = 60;
    api.Knob(knob, 2, cabled, hold);
    EXPECT_EQ(cabled.kind, 0);
    EXPECT_FLOAT_EQ(cabled.x1, 0.3f);
}

TEST(ModuleWidgets, KnobHeldStillThirtyFramesReportsOnce)
{
    TestModuleAPI api;
    const Sprite knob = Rect(0, 0, 50, 50);
    ParameterRecord record = Plain(0.5f);
    MouseState idle;
    idle.mx = 10;
    idle.my = 10;
    api.Knob(knob, 1, record, idle); // over it without a press: the counter restarts
    int reports = 0;
    // 45 frames go past the thirtieth but stay short of a second round of thirty, so a report that
    // repeated on each later frame would show up in the count. Every frame has a new MouseState,
    // so the count of still frames cannot be kept there.
    for (int frame = 0; frame < 45; ++frame)
    {
        MouseState held;
        held.mx = 10;
        held.my = 10;
        held.pressed = 1;
        reports += api.Knob(knob, 1, record, held) ? 1 : 0;
    }
    EXPECT_EQ(reports, 1);
}

TEST(ModuleWidgets, SteppedKnobStepsWrapsAndTurnsWithTheWheel)
{
    TestModuleAPI api;
    const Sprite knob = Rect(0, 0, 50, 50);
    // Five steps lie 0.25 apart, so 0.75 goes to 1.0, and a click at 1.0 wraps to 0.0. Step counts
    // of 1, 0 and below behave like a two-way switch; the finite check catches a division by steps
    // - 1 when that is zero.
    struct Case
    {
        int steps;
        float from, to;
    } clicks[] = {{5, 1.0f, 0.0f}, {5, 0.75f, 1.0f}, {5, 0.5f, 0.75f}, {2, 1.0f, 0.0f},
                  {1, 0.0f, 1.0f}, {0, 1.0f, 0.0f},  {-3, 0.0f, 1.0f}};
    for (const Case& c : clicks)
    {
        float value = c.from;
        MouseState click = Click(10, 10);
        EXPECT_TRUE(api.Knob(knob, c.steps, value, false, click));
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_FLOAT_EQ(value, c.to) << c.steps << " from " << c.from;
    }
    float value = 0.5f;
    MouseState wheel;
    wheel.mx = 10;
    wheel.my = 10;
    wheel.wy = 0.3f;
    EXPECT_TRUE(api.Knob(knob, 5, value, false, wheel));
    EXPECT_FLOAT_EQ(value, 0.8f); // not rounded to steps

    api.dpi = 254.0f;
    value = 0.0f;
    // The press fixes the start value for the drag, so it has to come after the value is set back
    // to 0.
    MouseState press = Press(10, 10);
    api.Knob(knob, 5, value, false, press);
    MouseState drag = Drag(10, 10, 290, 0); // 0.29 -> nearest step 0.25
    EXPECT_TRUE(api.Knob(knob, 5, value, false, drag));
    EXPECT_FLOAT_EQ(value, 0.25f);
}

TEST(ModuleWidgets, SliderClickMovesSilentlyAndDragFollowsThePointer)
{
    TestModuleAPI api;
    const Sprite slide = Rect(0, 100, 20, 100);
    ParameterRecord record = Plain(0.0f);
    MouseState click = Click(5, 125); // a quarter of the height from the top
    // A click returns false although it moves the value: 25 of 100 pixels from the top gives 1 -
    // 0.25. Only the drag below reports a change.
    EXPECT_FALSE(api.Slider(slide, slide, 4, record, click));
    EXPECT_FLOAT_EQ(record.x1, 0.75f);

    // Press point 150 plus the offset of -50 gives 100, the top edge of the slider.
    MouseState drag = Drag(5, 150, 0, -50); // to the top edge
    EXPECT_TRUE(api.Slider(slide, slide, 4, record, drag));
    EXPECT_FLOAT_EQ(record.x1, 1.0f);

    // The slider also answers 17.5 % of its height above and below it.
    MouseState above = Click(5, 83);
    // For a height of 100 the margin is 17.5 pixels, so the upper limit is y = 82.5: 83 is inside
    // and 80 is outside. Inside the margin the value is held at 1.0.
    api.Slider(slide, slide, 4, record, above);
    EXPECT_FLOAT_EQ(record.x1, 1.0f);
    EXPECT_EQ(api.focusParameter, 4);
    MouseState outside = Click(5, 80);
    // Focus is reset to a value no parameter has, so a click that is wrongly accepted would show.
    api.focusParameter = -1;
    api.Slider(slide, slide, 4, record, outside);
    EXPECT_EQ(api.focusParameter, -1);
}

TEST(ModuleWidgets, SwitchClickTogglesAroundOneHalf)
{
    TestModuleAPI api;
    const Sprite button = Rect(0, 0, 30, 30);
    // Only values above one half count as on, so exactly 0.5 switches on while 0.51 switches off.
    struct Case
    {
        float from, to;
    } cases[] = {{0.5f, 1.0f}, {0.51f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}};
    for (const Case& c : cases)
    {
        ParameterRecord record = Plain(c.from);
        MouseState click = Click(10, 10);
        EXPECT_TRUE(api.Switch(button, 0, record, click));
        EXPECT_FLOAT_EQ(record.x1, c.to) << c.from;
    }
    // Kind 110 keeps no value: the switch stores nothing.
    ParameterRecord external(kExternalValueKind);
    const float before = external.x1;
    MouseState click = Click(10, 10);
    api.Switch(button, 0, external, click);
    EXPECT_EQ(external.x1, before);
}

TEST(ModuleWidgets, SyncSwitchFlashesDuringTheFirstTenthOfABeat)
{
    TestModuleAPI api;
    PlainModule module(api);
    const Sprite panel = Rect(0, 0, 200, 300);
    // What counts is the fraction of the beat: 3.05 is 0.05 into it and lights up, 3.2 is past the
    // tenth. -0.05 lies at the end of a beat, so it must stay dark, although simply cutting off
    // the whole part would leave a number below 0.1.
    struct Case
    {
        float position;
        float meter;
    } cases[] = {{3.05f, 1.0f}, {3.2f, 0.0f}, {-0.05f, 0.0f}, {0.0f, 1.0f}};
    for (const Case& c : cases)
    {
        api.sprites.clear();
        MouseState mouse;
        // Keeps the pointer off the panel, so hovering plays no part in what is drawn.
        mouse.mx = -100;
        module.DrawSyncSwitch(panel, mouse, c.position);
        ASSERT_EQ(api.sprites.size(), 1u);
        EXPECT_EQ(api.sprites[0].meter, c.meter) << c.position;
        EXPECT_EQ(api.sprites[0].texture, module.parameterTextures[1]);
    }
    EXPECT_TRUE(api.widgets.empty()); // no cable end for the sync switch
}

TEST(ModuleWidgets, MainSwitchPlacementFollowsThePanelWidth)
{
    // Changes nothing but the panel width, the one input this test varies.
    struct WideModule : PlainModule
    {
        WideModule(ModuleAPI& api, float w) : PlainModule(api), width(w) {}
        PanelAppearance GetPanelStyle() override
        {
            PanelAppearance p;
            p.width = width;
            return p;
        }
        float width;
    };
    TestModuleAPI api;
    const Sprite panel = Rect(0, 0, 100, 100);
    for (float width : {4.0f, 3.0f, 2.0f, 1.5f, 2.5f})
    {
        WideModule module(api, width);
        api.sprites.clear();
        api.widgets.clear();
        MouseState mouse;
        mouse.mx = -100;
        module.DrawMainSwitch(panel, mouse);
        // 2.5 is the width without a place for the switch: neither a sprite nor a cable end may
        // appear.
        const bool drawn = width != 2.5f;
        EXPECT_EQ(api.sprites.size(), drawn ? 1u : 0u) << width;
        EXPECT_EQ(api.widgets.size(), drawn ? 1u : 0u) << width;
    }
}

TEST(ModuleWidgets, DrawSwitchSelectsOnHoverAndRedrawsOnClick)
{
    TestModuleAPI api(8);
    PlainModule module(api);
    // Starts switched off, so the click below has to end with a lit sprite.
    module.modulations[7].SetValue(0.0);
    const Sprite cell = Rect(10, 10, 30, 30);
    MouseState hover;
    hover.mx = 20;
    hover.my = 20;
    // Hovering returns false, yet it still moves the focus to this host and parameter.
    EXPECT_FALSE(module.DrawSwitch(cell, module.parameterTextures[7], 7, ' ', hover));
    EXPECT_EQ(api.focusHost, 8);
    EXPECT_EQ(api.focusParameter, 7);
    MouseState click = Click(20, 20);
    // Drops the sprite drawn while hovering, so the count below covers the click alone.
    api.sprites.clear();
    EXPECT_TRUE(module.DrawSwitch(cell, module.parameterTextures[7], 7, ' ', click));
    EXPECT_FALSE(module.parameterTextures[7]->IsEmpty());
    ASSERT_EQ(api.sprites.size(), 1u);
    EXPECT_EQ(api.sprites[0].meter, 1.0f); // switched on
}

namespace
{
void TextEntry(int32_t, char* label, int32_t* number, char* unit)
{
    std::strcpy(label, "Gain ");
    *number = -3;
    std::strcpy(unit, " dB");
}
// Fills the whole buffers without a terminator.
void UnterminatedEntry(int32_t, char* label, int32_t* number, char* unit)
{
    // 32 bytes fill each text buffer to the end, so the caller has to limit the length itself.
    std::memset(label, 'a', 32);
    std::memset(unit, 'b', 32);
    *number = 1;
}
double ValueEntry(int32_t i)
{
    return i * 0.5;
}
} // namespace

TEST(ModuleWidgets, FormatParameterText)
{
    // The text callback wins when both are given; the value callback would have produced 1.0 for
    // index 2.
    EXPECT_EQ(FormatParameterText(TextEntry, ValueEntry, 2), "Gain -3 dB");
    EXPECT_EQ(FormatParameterText(nullptr, ValueEntry, 3), "1.500000");
    EXPECT_EQ(FormatParameterText(nullptr, nullptr, 3), "0.000000");
    const std::string bounded = FormatParameterText(UnterminatedEntry, nullptr, 0);
    // Each text is cut to 31 characters, which leaves the last of the 32 bytes for the terminator.
    // With the number between them the result has 63 characters.
    EXPECT_EQ(bounded, std::string(31, 'a') + "1" + std::string(31, 'b'));
}
