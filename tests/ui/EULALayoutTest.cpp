// The glyph grid of the first-run terms page: which characters take a
// column, where lines break and which lines get sprites.
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "ui/EULAView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{
// One glyph sprite translated back from pixels to the character it shows and its cell in the grid,
// both counted from 0, so that a test can state a layout without any coordinates.
struct Placed
{
    char c;
    int column;
    int line;
    bool operator==(const Placed& o) const { return c == o.c && column == o.column && line == o.line; }
};

// GoogleTest finds this operator when a comparison fails and prints a cell as 'b'@0,1, column
// before line, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Placed& p)
{
    return out << "'" << p.c << "'@" << p.column << "," << p.line;
}

// The glyphs one frame of a page with the text shows, in drawing order.
std::vector<Placed> Layout(const std::string& text, float wheel = 0.0f)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    EULAView view(api, nullptr, text);
    const Sprite area(1000, 700);
    MouseState mouse;
    mouse.mx = 500;
    mouse.my = 350; // the middle of the page: no hover scrolling
    mouse.wy = wheel;
    EXPECT_TRUE(view.Draw(area, Sprite(), mouse, KeyState{}));

    // Sprites carry a texture and no character, so the printable range is asked for its textures
    // once and the map is read backwards, from texture to character.
    std::map<const Texture*, char> glyphs;
    for (int c = 32; c <= 126; ++c)
        glyphs[view.GetGlyphTexture(static_cast<char>(c))] = static_cast<char>(c);
    const Sprite textArea = area.ColumnSpan(0.15f, 0.7f).Scaled(0.95f);
    // Dividing and multiplying by the width cancel out apart from rounding: a glyph is 0.011666667
    // times the height of the text area, however wide that is.
    const float glyphWidth = 0.011666667f * textArea.hh / textArea.ww * textArea.ww;
    const float pitch = textArea.hh / 30.0f * 0.9f;

    std::vector<Placed> placed;
    for (const Sprite& s : view.GetSprites())
    {
        // Sprites of another kind, and textures that belong to no character, are parts of the page
        // other than text and are passed over.
        const auto glyph = s.kind == kSpriteTexture ? glyphs.find(s.texture) : glyphs.end();
        if (glyph == glyphs.end())
            continue;
        EXPECT_NEAR(s.ww, glyphWidth, 0.01f);
        EXPECT_NEAR(s.hh, textArea.hh / 30.0f, 0.01f);
        EXPECT_EQ(s.color, ColorGrey(0.5f));
        // Rounding to the nearest cell absorbs float error; truncation could turn column 2.9999
        // into 2.
        placed.push_back({glyph->second, static_cast<int>(std::lround((s.xx - textArea.xx) / glyphWidth)),
                          static_cast<int>(std::lround((s.yy - textArea.yy) / pitch))});
    }
    return placed;
}

std::string Repeat(char c, int n)
{
    return std::string(static_cast<size_t>(n), c);
}
} // namespace

TEST(EULALayoutTest, CharactersAboveZAndControlCharactersTakeNoColumn)
{
    EXPECT_EQ(Layout("a{b~c\td\r|e}"),
              (std::vector<Placed>{{'a', 0, 0}, {'b', 1, 0}, {'c', 2, 0}, {'d', 3, 0}, {'e', 4, 0}}));
}

TEST(EULALayoutTest, LineFeedsAndSpacesFromColumn71StartNewLines)
{
    struct Case
    {
        const char* what;
        std::string text;
        Placed last;
        size_t glyphs;
    };
    // Columns count from 0: 70 x's fill 0 to 69, so the space lands in column 70 and is drawn,
    // giving 70 + 2 glyphs. With 71 x's it lands in column 71, is dropped, and 71 + 1 glyphs
    // remain.
    const Case cases[] = {
        {"line feed", "a\nb", {'b', 0, 1}, 2},
        {"a space at column 70 stays", Repeat('x', 70) + " y", {'y', 71, 0}, 72},
        {"a space at column 71 breaks and is dropped", Repeat('x', 71) + " y", {'y', 0, 1}, 72},
        {"a long word runs on, the space after it breaks", Repeat('x', 80) + " y", {'y', 0, 1}, 81},
        {"spaces at the line start are glyphs", "\n  z", {'z', 2, 1}, 3},
    };
    for (const Case& c : cases)
    {
        const std::vector<Placed> placed = Layout(c.text);
        // The count is asserted first because back() on an empty vector is undefined.
        ASSERT_EQ(placed.size(), c.glyphs) << c.what;
        EXPECT_EQ(placed.back(), c.last) << c.what;
    }
    const std::vector<Placed> longWord = Layout(Repeat('x', 80) + " y");
    EXPECT_EQ(longWord[79], (Placed{'x', 79, 0}));
}

TEST(EULALayoutTest, OnlyLines0To29GetSprites)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += static_cast<char>('A' + i % 26) + std::string("\n");

    std::vector<Placed> placed = Layout(text);
    ASSERT_EQ(placed.size(), 30u);
    EXPECT_EQ(placed.front(), (Placed{'A', 0, 0}));
    EXPECT_EQ(placed.back(), (Placed{'D', 0, 29})); // text line 29

    // The wheel scrolls four lines per step: text line 4 is on top.
    placed = Layout(text, -1.0f);
    ASSERT_EQ(placed.size(), 30u);
    EXPECT_EQ(placed.front(), (Placed{'E', 0, 0}));
    EXPECT_EQ(placed.back(), (Placed{'H', 0, 29}));
}

TEST(EULALayoutTest, TheBuiltInTermsFitThePageAndItsScrollRange)
{
    const std::string terms = kTermsOfUseText;
    // The bound is strict: a text of exactly kTextCapacity characters fails here.
    EXPECT_LT(terms.size(), static_cast<size_t>(EULAView::kTextCapacity));
    for (const char c : terms)
        EXPECT_TRUE(c == '\n' || (c >= 32 && c <= 'z')) << static_cast<int>(c);

    // Scrolled to the end, the last line is still on the page.
    const std::vector<Placed> atEnd = Layout(terms, -100.0f);
    // The wheel asks for 400 lines, so glyphs remain only if scrolling stops at the end of the
    // text.
    ASSERT_FALSE(atEnd.empty());
    EXPECT_EQ(atEnd.back().c, '.');
    EXPECT_LE(atEnd.back().line, 29);
    EXPECT_GE(Layout(terms).back().line, 29); // and the first page does not show all of it
}
