/*
 * Drives OptionSelector frame by frame with a scripted mouse and checks what it draws, which
 * sprites it adds and which index it hands to its setter. OptionReel supplies the module API,
 * texture and box; Frame clears the old sprites and draws once, after which Shows reads the text
 * on the texture and LastMeter the meter of the newest sprite. The owner's variable holds the
 * choice: the selector reads it through the getter and changes it through the setter. A test
 * without the fixture compares the dark and plain looks by decoding their draw commands.
 */
#include "ModuleTestSupport.h"

#include "framework/OptionSelector.h"
#include "framework/SecretModuleAPI.h"
#include "support/SpriteRect.h"
#include "tests/core/DrawDecoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using moduletest::TestModuleAPI;

namespace
{
using testsupport::Rect;

MouseState At(int x, int y)
{
    MouseState m;
    m.mx = x;
    m.my = y;
    return m;
}

MouseState ClickAt(int x, int y)
{
    MouseState m = At(x, y);
    m.clicked = 1;
    return m;
}

class OptionReel : public ::testing::Test
{
protected:
    // Initialisation follows the declaration order api, own, texture, so each one exists before
    // the next is made from it; keep that order.
    OptionReel() : own(api.CreateModuleAPI()), texture(own->CreateTexture(1)) {}

    template <class Selector>
    void Frame(Selector& reel, MouseState mouse, int redraw = -1)
    {
        own->ClearSprites();
        reel.DrawSelector(*own, box, *texture, mouse, api.GetStyle(), redraw);
    }
    bool Shows(const char* name) const { return texture->GetLayer(0)->ContainsText(name); }
    // The result is -1 when the frame added no sprite, which no test can mistake for a dark meter
    // of 0.
    float LastMeter() const { return own->GetSprites().empty() ? -1.0f : own->GetSprites().back().meter; }

    TestModuleAPI api;
    std::unique_ptr<ModuleAPI> own;
    Texture* texture;
    const Sprite box = Rect(100, 100, 80, 30);
};
} // namespace

TEST_F(OptionReel, ListShowsTheOwnersOptionAndAClickSetsTheNextOne)
{
    int value = 1;
    std::vector<int> set;
    OptionSelector reel(
        {"LOW", "MID", "HIGH"}, [&] { return value; },
        [&](int i) {
            set.push_back(i);
            value = i;
        });
    EXPECT_EQ(reel.GetNumItems(), 3);
    EXPECT_EQ(reel.GetItemName(0), "LOW");
    EXPECT_EQ(reel.GetItemName(2), "HIGH");
    EXPECT_EQ(reel.GetItemName(3), "");
    EXPECT_EQ(reel.GetItemName(-1), "");

    Frame(reel, At(500, 0));
    EXPECT_EQ(reel.currentlyDrawnIndex, 1);
    EXPECT_TRUE(Shows("MID"));
    EXPECT_FALSE(Shows("LOW"));

    // Each frame with clicked set counts as a click: 1 steps to 2, then 2 wraps to 0. The new name
    // is already drawn in the same frame.
    Frame(reel, ClickAt(120, 110));
    Frame(reel, ClickAt(120, 110));
    EXPECT_EQ(set, (std::vector<int>{2, 0})); // wraps from the last to the first
    EXPECT_TRUE(Shows("LOW"));
    EXPECT_EQ(api.failedAsserts, 0);

    // Only options of the list reach the setter.
    reel.DoAction(3);
    reel.DoAction(-1);
    EXPECT_EQ(set.size(), 2u);
}

TEST_F(OptionReel, CountAndNamingFunctionDescribeALongList)
{
    int value = 0;
    OptionSelector reel(
        128, [](int i) { return "CC " + std::to_string(i); }, [&] { return value; }, [&](int i) { value = i; });
    EXPECT_EQ(reel.GetNumItems(), 128);
    EXPECT_EQ(reel.GetItemName(127), "CC 127");
    EXPECT_EQ(reel.GetItemName(128), "");
    // The owner changes its value without telling the reel; the next frame picks it up through the
    // getter.
    value = 64;
    Frame(reel, At(500, 0));
    EXPECT_TRUE(Shows("CC 64"));
    Frame(reel, ClickAt(120, 110));
    EXPECT_EQ(value, 65);

    OptionSelector none(-4, [](int) { return std::string("?"); });
    EXPECT_EQ(none.GetNumItems(), 0);
}

TEST_F(OptionReel, WithoutGetterOrSetterTheReelReadsZeroAndChangesNothing)
{
    OptionSelector shown({"E2"});
    EXPECT_EQ(shown.SelectedIndex(), 0);
    Frame(shown, ClickAt(120, 110));
    EXPECT_TRUE(Shows("E2"));
    shown.DoAction(0);
    EXPECT_EQ(api.failedAsserts, 0);
}

TEST_F(OptionReel, LitAndClickedOverrideMeterAndClick)
{
    int value = 0;
    bool sounding = false;
    int opened = 0;
    OptionSelector reel(
        {"A", "B"}, [&] { return value; }, [&](int i) { value = i; });
    Frame(reel, At(500, 0));
    EXPECT_FLOAT_EQ(LastMeter(), 0.0f);
    reel.lit = [&] { return sounding; };
    sounding = true;
    Frame(reel, At(500, 0));
    EXPECT_FLOAT_EQ(LastMeter(), 1.0f);
    sounding = false;
    Frame(reel, At(120, 110));
    EXPECT_FLOAT_EQ(LastMeter(), 1.0f); // the pointer over it, as any reel

    reel.clicked = [&] {
        ++opened;
        return true;
    };
    // The handler returns true, so the click ends there: the setter is not called and this frame
    // adds no sprite.
    Frame(reel, ClickAt(120, 110));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(value, 0); // taken: no step
    EXPECT_TRUE(own->GetSprites().empty());
}

TEST(OptionReelLook, DarkOptionSelectorDrawsAsTheDarkReel)
{
    Canvas2::Style style;
    style.font = 3;
    style.flat = 0;
    DarkOptionSelector dark({"A", "B"});
    OptionSelector plain({"A", "B"});
    // Gives the last byte of the first text command, which carries the font, or -1 if no text was
    // drawn.
    auto fontOf = [](const SecretTexture& t) {
        const drawdecoder::Result r = drawdecoder::Decode(t.layer0.buffer.data, size_t(t.layer0.buffer.size));
        const auto texts = drawdecoder::OfCode(r, kDrawText);
        return texts.empty() ? -1 : int(texts[0].b.back());
    };
    SecretTexture a(1), b(1);
    dark.DrawItem(0, 0.0f, a, style);
    plain.DrawItem(0, 0.0f, b, style);
    // The dark reel puts font 1 in place of the style's font 3, which the plain one keeps.
    EXPECT_EQ(fontOf(a), 1);
    EXPECT_EQ(fontOf(b), 3);
    EXPECT_TRUE(a.layer0.ContainsText("A"));
}
