/*
 * Draws a warning box on a 1000 by 600 page and checks where its parts land, which input closes it
 * and how its three message lines are filled. Each pass hands the view a pointer and key state;
 * the view rebuilds its sprites and answers whether it stays open. Sprites are matched to parts by
 * texture, while text is read back from the draw commands recorded in those textures.
 */
#include "ModuleTestSupport.h"

#include "framework/RenderLoop.h"
#include "framework/WarningView.h"
#include "tests/core/DrawDecoder.h"

#include <gtest/gtest.h>

using moduletest::TestModuleAPI;

namespace
{
// Destroys a view handed to it at once, so no view outlives the call, and reports a constant frame
// count.
class NoLoop : public RenderLoop
{
public:
    int64_t GetFrameCount() const override { return 1; }
    void OpenView(View* view) override { view->Destroy(); }
};

// Makes the textures reachable for the tests and inherits the constructors, without changing
// behaviour.
class Warning : public WarningView
{
public:
    using WarningView::line1Texture;
    using WarningView::line2Texture;
    using WarningView::line3Texture;
    using WarningView::okTexture;
    using WarningView::panelTexture;
    using WarningView::WarningView;
};

// Returns true while the view stays open and false once it closes.
bool Frame(Warning& view, MouseState mouse)
{
    const Sprite layout(1000, 600);
    return view.Draw(layout, layout, mouse, KeyState());
}

// Kind 0 leaves out sprites such as the glow, which has kind 4. The result points into the view's
// own list, so use it before the next Draw.
const Sprite* FindSprite(View& view, const Texture* texture)
{
    for (const Sprite& s : view.GetSprites())
        if (s.kind == 0 && s.texture == texture)
            return &s;
    return nullptr;
}

// ASSERT leaves just this helper on null, so a part that was not drawn fails its check and the
// test goes on.
void ExpectRect(const Sprite* s, float x, float y, float w, float h)
{
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->xx, x);
    EXPECT_FLOAT_EQ(s->yy, y);
    EXPECT_FLOAT_EQ(s->ww, w);
    EXPECT_FLOAT_EQ(s->hh, h);
}

// Counts text commands instead of searching for words, so 0 shows that a line holds no text at
// all.
size_t TextCount(const Texture& t)
{
    const DrawList& layer = *t.GetLayer(0);
    return drawdecoder::OfCode(drawdecoder::Decode(layer.buffer.data, size_t(layer.buffer.size)), kDrawText).size();
}

MouseState At(int x, int y)
{
    MouseState m;
    m.mx = x;
    m.my = y;
    return m;
}
} // namespace

TEST(WarningView, LayoutOfTheBoxOnA1000By600Page)
{
    TestModuleAPI api;
    NoLoop loop;
    Warning view(api, &loop, "This control is not offered in this version.");
    EXPECT_EQ(view.GetKind(), 1);
    // Taking the flag also clears it: a new view counts as changed once.
    EXPECT_TRUE(view.TakeChangedFlag());
    EXPECT_FALSE(view.TakeChangedFlag());
    EXPECT_TRUE(Frame(view, At(500, 300)));

    const Sprite box = WarningView::MessageBox(Sprite(1000, 600));
    // The box takes 600 of 1000 and 240 of 600, centred: (1000 - 600) / 2 = 200 and (600 - 240) /
    // 2 = 180. Lines start 30 in and 24 down, 60 apart. OK is centred at 200 + (600 - 120) / 2 =
    // 440 and ends 24 above the bottom edge.
    ExpectRect(&box, 200, 180, 600, 240);
    ExpectRect(FindSprite(view, view.panelTexture), 0, 0, 1000, 600);
    ExpectRect(FindSprite(view, view.line1Texture), 230, 204, 540, 60);
    ExpectRect(FindSprite(view, view.line2Texture), 230, 264, 540, 60);
    ExpectRect(FindSprite(view, view.line3Texture), 230, 324, 540, 60);
    ExpectRect(FindSprite(view, view.okTexture), 440, 372, 120, 24);

    // The glow follows the pointer: a circle sprite at its place on the page.
    const std::vector<Sprite>& sprites = view.GetSprites();
    ASSERT_FALSE(sprites.empty());
    EXPECT_EQ(sprites[0].kind, 4);
    // Given as a fraction of the page: 500 / 1000 and 300 / 600.
    EXPECT_FLOAT_EQ(sprites[0].xx, 0.5f);
    EXPECT_FLOAT_EQ(sprites[0].yy, 0.5f);
    EXPECT_FLOAT_EQ(sprites[0].ww, 0.25f);

    EXPECT_TRUE(view.line1Texture->GetLayer(0)->ContainsText("This control is not offered in this version."));
    EXPECT_TRUE(view.okTexture->GetLayer(0)->ContainsText("OK"));
    EXPECT_FALSE(view.panelTexture->IsEmpty());
}

TEST(WarningView, OnlyAClickOnOkCloses)
{
    TestModuleAPI api;
    Warning view(api, nullptr, "Restart to apply the change.");
    struct Case
    {
        MouseState mouse;
        bool open;
        const char* what;
    };
    MouseState panel = At(300, 250);
    panel.clicked = 1;
    // mx and my hold the press point and dx and dy the way moved, so this release is at (480,
    // 380), inside OK. A click needs both ends there.
    MouseState drag = At(100, 100); // pressed elsewhere, released on OK
    drag.dragging = 1;
    drag.dragRelease = 1;
    drag.dx = 380;
    drag.dy = 280;
    MouseState dragOnOk = At(450, 380); // pressed on OK, dragged off
    dragOnOk.dragging = 1;
    dragOnOk.dragRelease = 1;
    dragOnOk.dx = 200;
    MouseState muted = At(450, 380);
    muted.clicked = 1;
    muted.mute = 1;
    // OK covers x from 440 up to but not including 560, so the corner (440, 372) below counts as a
    // hit.
    MouseState edge = At(560, 380); // right edge is outside
    edge.clicked = 1;
    MouseState ok = At(440, 372);
    ok.clicked = 1;
    // One view runs through the cases in order, with the closing click last.
    const Case cases[] = {
        {panel, true, "click on the panel"},       {drag, true, "drag released on OK"},
        {dragOnOk, true, "drag from OK"},          {muted, true, "click taken by another"},
        {edge, true, "click past the right edge"}, {ok, false, "click on OK"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Frame(view, c.mouse), c.open) << c.what;

    // Escape closes as for every view.
    MouseState idle;
    KeyState escape;
    escape.keys.push_back({27, 0, 0});
    const Sprite layout(1000, 600);
    EXPECT_FALSE(view.Draw(layout, layout, idle, escape));
}

TEST(WarningView, SetMessageShowsLinesTopToBottomAndBlanksEmptyOnes)
{
    TestModuleAPI api;
    Warning view(api, nullptr, "");
    // An empty message: the panel and OK only.
    for (Texture* line : {view.line1Texture, view.line2Texture, view.line3Texture})
        EXPECT_EQ(TextCount(*line), 0u);

    view.SetMessage("One", "Two", "Three");
    EXPECT_TRUE(view.line1Texture->GetLayer(0)->ContainsText("One"));
    EXPECT_TRUE(view.line2Texture->GetLayer(0)->ContainsText("Two"));
    EXPECT_TRUE(view.line3Texture->GetLayer(0)->ContainsText("Three"));
    // The empty text must clear "Two" from the earlier call, and "Three" must keep its place
    // instead of moving up.
    view.SetMessage("One", "", "Three");
    EXPECT_EQ(TextCount(*view.line2Texture), 0u);
    EXPECT_TRUE(view.line3Texture->GetLayer(0)->ContainsText("Three"));
}
