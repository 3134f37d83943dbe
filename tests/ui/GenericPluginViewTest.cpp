// The generic panel of a processor that is not a module host: where its knobs
// stand (grid, bands and groups), the separators drawn into the header once,
// knobs that are left out, turning a knob within the parameter's range,
// redrawing a knob only when its parameter changed, Escape, and the name on
// the header.
#include "PluginViewTestSupport.h"

#include "core/DrawList.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "support/SpriteRect.h"
#include "ui/GenericPluginView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using viewtest::ParameterHost;

namespace
{
// A tall narrow panel: the knob area is 100 x 880 pixels from y 110, so no
// side margin applies and each band is 220 pixels high.
Sprite Panel()
{
    return testsupport::Rect(0, 0, 100, 1000);
}

struct Point
{
    float x, y;
};

struct Line
{
    float x1, y1, x2, y2;
};

class GenericPluginViewTest : public ::testing::Test
{
protected:
    void Make(std::vector<ParameterHost::Parameter> parameters)
    {
        processor = std::make_shared<ParameterHost>();
        processor->parameters = std::move(parameters);
    }
    GenericPluginView& View()
    {
        if (view == nullptr)
            view = std::make_unique<GenericPluginView>(api, processor, 7);
        return *view;
    }
    bool Draw(MouseState mouse = MouseState{}, KeyState keys = KeyState{})
    {
        return View().Draw(Panel(), Panel(), mouse, keys);
    }
    // The sprite drawn with the knob texture of a position; null when none.
    const Sprite* Knob(int position)
    {
        const Texture* texture = &View().GetKnobTexture(position);
        for (const Sprite& s : View().GetSprites())
            if (s.texture == texture)
                return &s;
        return nullptr;
    }
    Point KnobCentre(int position)
    {
        const Sprite* s = Knob(position);
        EXPECT_NE(s, nullptr) << "no knob at position " << position;
        if (s == nullptr)
            return {-1, -1};
        return {s->xx + s->ww / 2.0f, s->yy + s->hh / 2.0f};
    }
    // The lines of the header's colour layer after its first byteOffset bytes.
    std::vector<Line> HeaderLines(int32_t byteOffset)
    {
        const DrawList& layer = *View().GetHeaderTexture()->GetLayer(0);
        std::vector<Line> lines;
        // Each separator: SetColour (5 bytes), then Line (code 13, five floats).
        for (int32_t at = byteOffset; at + 26 <= layer.Size(); at += 26)
        {
            EXPECT_EQ(layer.buffer.data[at], 5);
            EXPECT_EQ(layer.buffer.data[at + 5], 13);
            float f[5];
            std::memcpy(f, layer.buffer.data + at + 6, sizeof(f));
            EXPECT_FLOAT_EQ(f[4], 0.005f);
            lines.push_back(Line{f[0], f[1], f[2], f[3]});
        }
        return lines;
    }

    MotherModuleAPI api{nullptr, "Tonvik", kInstrumentGuitar, 0};
    std::shared_ptr<ParameterHost> processor;
    std::unique_ptr<GenericPluginView> view;
};

void ExpectPoint(Point p, Point expected, const std::string& what)
{
    EXPECT_NEAR(p.x, expected.x, 0.01f) << what;
    EXPECT_NEAR(p.y, expected.y, 0.01f) << what;
}
} // namespace

TEST_F(GenericPluginViewTest, GroupedParametersStandInBandsAndGroupsOfTheKnobArea)
{
    Make(ParameterHost::Plain(5));
    processor->ownGroups = true;
    processor->groups = {0, -1, 1, -2, 2, -1, 3, -2, 4};
    EXPECT_TRUE(Draw());
    EXPECT_EQ(processor->askedColumns, 4);

    // Bands at 0, 0.25 and 0.75 of the knob area (y 110, 330 and 770, 220
    // high); 0 beside 1, 2 beside 3, 4 alone across the width. Each knob is
    // drawn with the texture of its place in the list.
    struct Case
    {
        int position;
        Point centre;
        float side;
    };
    const Case cases[] = {
        {0, {25, 220}, 48}, {2, {75, 220}, 48}, {4, {25, 440}, 48}, {6, {75, 440}, 48}, {8, {50, 880}, 96},
    };
    for (const Case& c : cases)
    {
        const std::string what = "position " + std::to_string(c.position);
        ExpectPoint(KnobCentre(c.position), c.centre, what);
        ASSERT_NE(Knob(c.position), nullptr);
        EXPECT_NEAR(Knob(c.position)->ww, c.side, 0.01f) << what;
        EXPECT_NEAR(Knob(c.position)->hh, c.side, 0.01f) << what;
        EXPECT_FLOAT_EQ(Knob(c.position)->meter, 0.5f) << what;
    }
    for (int separator : {1, 3, 5, 7})
        EXPECT_EQ(Knob(separator), nullptr) << "separator at " << separator;
}

TEST_F(GenericPluginViewTest, SeparatorsAreDrawnIntoTheHeaderOnTheFirstFrameOnly)
{
    Make(ParameterHost::Plain(5));
    processor->ownGroups = true;
    processor->groups = {0, -1, 1, -2, 2, -1, 3, -2, 4};
    const int32_t built = View().GetHeaderTexture()->GetLayer(0)->Size();
    Draw();

    // In fractions of the panel: a line between the groups of each band, one
    // along the top of each band that follows a band.
    const std::vector<Line> lines = HeaderLines(built);
    const Line expected[] = {
        {0.5f, 0.11f, 0.5f, 0.33f}, // between 0 and 1
        {0.0f, 0.33f, 1.0f, 0.33f}, // above the second band
        {0.5f, 0.33f, 0.5f, 0.55f}, // between 2 and 3
        {0.0f, 0.77f, 1.0f, 0.77f}, // above the last band, at the bottom
    };
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_NEAR(lines[i].x1, expected[i].x1, 1e-5f) << "line " << i;
        EXPECT_NEAR(lines[i].y1, expected[i].y1, 1e-5f) << "line " << i;
        EXPECT_NEAR(lines[i].x2, expected[i].x2, 1e-5f) << "line " << i;
        EXPECT_NEAR(lines[i].y2, expected[i].y2, 1e-5f) << "line " << i;
    }

    const int32_t afterFirst = View().GetHeaderTexture()->GetLayer(0)->Size();
    Draw();
    Draw();
    EXPECT_EQ(View().GetHeaderTexture()->GetLayer(0)->Size(), afterFirst);
}

TEST_F(GenericPluginViewTest, WithoutGroupsTheKnobsFillTwoColumnsOfFourRowsRowByRow)
{
    Make(ParameterHost::Plain(5));
    processor->ownGroups = true; // and empty
    const int32_t built = View().GetHeaderTexture()->GetLayer(0)->Size();
    Draw();
    for (int i = 0; i < 5; ++i)
        ExpectPoint(KnobCentre(i),
                    {25.0f + 50.0f * static_cast<float>(i % 2), 220.0f + 220.0f * static_cast<float>(i / 2)},
                    "parameter " + std::to_string(i));
    EXPECT_EQ(Knob(5), nullptr);
    EXPECT_EQ(View().GetHeaderTexture()->GetLayer(0)->Size(), built) << "no separators without groups";
}

TEST_F(GenericPluginViewTest, AWideKnobAreaKeepsItsKnobsTogetherInTheMiddle)
{
    Make(ParameterHost::Plain(4));
    processor->ownGroups = true;
    view = std::make_unique<GenericPluginView>(api, processor, 7);
    const Sprite wide = testsupport::Rect(0, 0, 800, 500);
    MouseState mouse;
    view->Draw(wide, wide, mouse, KeyState{});
    // One column; knob area 800 x 440, aspect 1.82: side margin
    // (1 - 1 / 7.27) * 0.25 = 0.2156 of the width on each side.
    const float side = (1.0f - 1.0f / (4.0f * 800.0f / 440.0f)) * 0.25f;
    const Sprite* first = Knob(0);
    ASSERT_NE(first, nullptr);
    const float cellWidth = 800.0f * (1.0f - 2.0f * side);
    EXPECT_NEAR(first->xx + first->ww / 2.0f, 800.0f * side + cellWidth / 2.0f, 0.01f);
    EXPECT_NEAR(first->yy + first->hh / 2.0f, 55.0f + 55.0f, 0.01f);
}

TEST_F(GenericPluginViewTest, OnlyTheFirstThirtyTwoParametersOrPositionsAreDrawn)
{
    Make(ParameterHost::Plain(40));
    processor->ownGroups = true;
    Draw();
    int knobs = 0;
    for (int i = 0; i < GenericPluginView::kKnobTextures; ++i)
        knobs += Knob(i) != nullptr ? 1 : 0;
    EXPECT_EQ(knobs, 32);

    // Grouped: a list naming parameters beyond the processor's, and places
    // beyond the 32 textures. Nothing outside is touched or drawn.
    view.reset();
    processor->parameters = ParameterHost::Plain(300);
    processor->groups.clear();
    for (int i = 0; i < 40; ++i)
        processor->groups.push_back(i == 3 ? 299 : (i == 4 ? 400 : i));
    Draw();
    knobs = 0;
    for (int i = 0; i < GenericPluginView::kKnobTextures; ++i)
        knobs += Knob(i) != nullptr ? 1 : 0;
    EXPECT_EQ(knobs, 30) << "positions 0..31 without 3 (record 299 beyond the 256) and 4 (no parameter 400)";
}

TEST_F(GenericPluginViewTest, AnIntegerStepParameterLeavesItsCellEmpty)
{
    Make(ParameterHost::Plain(3));
    processor->ownGroups = true;
    processor->parameters[1].isInteger = true;
    Draw();
    EXPECT_NE(Knob(0), nullptr);
    EXPECT_EQ(Knob(1), nullptr);
    EXPECT_TRUE(View().GetKnobTexture(1).IsEmpty());
    EXPECT_NE(Knob(2), nullptr);
}

TEST_F(GenericPluginViewTest, TurningAKnobSendsValuesOnlyInsideTheParametersRange)
{
    // Ten centimetres of drag (315 pixels at the default 80 dpi) cover 0..1.
    struct Case
    {
        int dx, dy;
        double sent;
    };
    const Case cases[] = {
        {2000, 0, 0.8}, {-2000, 0, 0.2}, {0, -2000, 0.8}, {0, 2000, 0.2}, {31, 0, 0.598}, {-31, 0, 0.402},
    };
    for (const Case& c : cases)
    {
        const std::string what = "drag " + std::to_string(c.dx) + ", " + std::to_string(c.dy);
        view.reset();
        Make({ParameterHost::Parameter{"cutoff", 0.5, 0.2, 0.8}});
        processor->ownGroups = true;
        Draw();
        const Point centre = KnobCentre(0);

        MouseState press;
        press.mx = static_cast<int>(centre.x);
        press.my = static_cast<int>(centre.y);
        press.pressed = 1;
        press.justPressed = 1;
        Draw(press);
        MouseState drag = press;
        drag.justPressed = 0;
        drag.dragging = 1;
        drag.dx = c.dx;
        drag.dy = c.dy;
        drag.ddx = c.dx;
        drag.ddy = c.dy;
        Draw(drag);

        ASSERT_EQ(processor->sent.size(), 1u) << what;
        EXPECT_NEAR(processor->sent[0], c.sent, 0.001) << what;
        EXPECT_GE(processor->sent[0], 0.2) << what;
        EXPECT_LE(processor->sent[0], 0.8) << what;
        ASSERT_NE(Knob(0), nullptr);
        EXPECT_NEAR(Knob(0)->meter, c.sent, 0.001) << what;
    }
}

TEST_F(GenericPluginViewTest, AKnobIsRedrawnOnlyWhenItsParameterChanged)
{
    Make(ParameterHost::Plain(2));
    processor->parameters[0].name = "gain";
    processor->ownGroups = true;
    Draw();
    Texture& gain = View().GetKnobTexture(0);
    ASSERT_FALSE(gain.IsEmpty());
    EXPECT_TRUE(gain.HasLabel("GAIN")) << "the caption is the name in upper case";

    // The renderer takes the lists and clears their marks; an unchanged
    // parameter leaves them alone.
    auto taken = [](Texture& t) {
        for (int layer = 0; layer < 3; ++layer)
            t.GetLayer(layer)->changed = 0;
    };
    taken(gain);
    taken(View().GetKnobTexture(1));
    Draw();
    Draw();
    EXPECT_EQ(gain.GetLayer(0)->changed, 0);
    EXPECT_EQ(View().GetKnobTexture(1).GetLayer(0)->changed, 0);

    processor->parameters[0].value = 0.75;
    Draw();
    EXPECT_EQ(gain.GetLayer(0)->changed, 1);
    EXPECT_TRUE(gain.HasLabel("GAIN"));
    EXPECT_EQ(View().GetKnobTexture(1).GetLayer(0)->changed, 0) << "the other knob is kept";
    ASSERT_NE(Knob(0), nullptr);
    EXPECT_FLOAT_EQ(Knob(0)->meter, 0.75f);
}

TEST_F(GenericPluginViewTest, EscapeLeavesThePanelEmpty)
{
    Make(ParameterHost::Plain(3));
    Draw();
    ASSERT_FALSE(View().GetSprites().empty());
    KeyState escape;
    escape.keys.push_back(Keys::KeyPress{27, 0, 0});
    EXPECT_FALSE(Draw(MouseState{}, escape));
    EXPECT_TRUE(View().GetSprites().empty());
    // With a modifier it is no Escape.
    KeyState shifted;
    shifted.keys.push_back(Keys::KeyPress{27, 1, 0});
    EXPECT_TRUE(Draw(MouseState{}, shifted));
    EXPECT_FALSE(View().GetSprites().empty());
}

TEST_F(GenericPluginViewTest, TheHeaderShowsTheNameAndLightsUnderThePointer)
{
    struct Case
    {
        std::string name, shown;
    };
    const std::string forty = "Forty Character Plug-in Name From A Maker";
    ASSERT_EQ(forty.size(), 41u);
    const std::string exactlyForty = forty.substr(1);
    const std::string thirty = "Thirty Characters In This Name";
    ASSERT_EQ(thirty.size(), 30u);
    const Case cases[] = {
        {exactlyForty, "... " + exactlyForty.substr(14)},
        {thirty, thirty},
        {thirty + "!", "... " + (thirty + "!").substr(5)},
        {"/home/u/x/Name", "Name"},
        {"C:\\x\\Name", "Name"},
        {"\\\\server\\share\\Reverb.dll", "Reverb.dll"},
        {"Ümlaut Reverb Ölvalley Überdrive Plate", "... " + std::string("b Ölvalley Überdrive Plate")},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GenericPluginView::MakeHeaderName(c.name), c.shown) << c.name;
        view.reset();
        Make(ParameterHost::Plain(1));
        processor->name = c.name;
        EXPECT_TRUE(View().GetHeaderTexture()->HasLabel(c.shown.c_str())) << c.name;
    }

    MouseState away;
    away.my = 500;
    Draw(away);
    const Texture* header = View().GetHeaderTexture();
    auto headerMeter = [&]() {
        for (const Sprite& s : View().GetSprites())
            if (s.texture == header)
                return s.meter;
        return -1.0f;
    };
    EXPECT_FLOAT_EQ(headerMeter(), 0.0f);
    MouseState over;
    over.mx = 50;
    over.my = 99; // the top 10 % of the 1000-pixel panel
    Draw(over);
    EXPECT_FLOAT_EQ(headerMeter(), 1.0f);
    over.my = 101;
    Draw(over);
    EXPECT_FLOAT_EQ(headerMeter(), 0.0f);
    // The background stands behind the knobs over the lower 79 %.
    bool background = false;
    for (const Sprite& s : View().GetSprites())
        if (s.texture == View().GetBackgroundTexture())
        {
            background = true;
            EXPECT_FLOAT_EQ(s.yy, 210.0f);
            EXPECT_FLOAT_EQ(s.hh, 790.0f);
        }
    EXPECT_TRUE(background);
}

TEST_F(GenericPluginViewTest, TheHeaderFollowsTheFlatOrShadedStyle)
{
    struct Case
    {
        uint8_t flat;
        uint8_t firstCode; // 5 colour then rectangle; 6 gradient then rounded rectangle
        uint8_t shapeCode;
    };
    const Case cases[] = {{1, 5, 11}, {0, 6, 16}};
    for (const Case& c : cases)
    {
        api.EditStyle().flat = c.flat;
        view.reset();
        Make(ParameterHost::Plain(1));
        const DrawList& colour = *View().GetHeaderTexture()->GetLayer(0);
        ASSERT_GT(colour.Size(), 0);
        EXPECT_EQ(colour.buffer.data[0], c.firstCode) << "flat " << int(c.flat);
        const int32_t shapeAt = c.flat ? 5 : 19 + 5 * 3;
        EXPECT_EQ(colour.buffer.data[shapeAt], c.shapeCode) << "flat " << int(c.flat);
        EXPECT_FALSE(View().GetHeaderTexture()->GetLayer(2)->Size() == 0);
        EXPECT_FALSE(View().GetBackgroundTexture()->IsEmpty());
    }
    api.EditStyle().flat = 0;
}
