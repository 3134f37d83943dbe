// The log console on the program's module log: verbose logging while it is
// open, the last lines drawn as a grid of glyph sprites read back into text,
// and the text buffer trimmed to what is shown.
#include "PageTest.h"

#include "core/Texture.h"
#include "framework/MotherModuleAPI.h"
#include "ui/ConsoleView.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

using uitest::PageTest;

namespace
{
// Sends lines to the module log, runs frames of the console and reads the drawn page back as text.
// Screen turns the texture and place of each glyph sprite into a character in a grid of this many
// rows, so the view and the reader must use the same number. The console empties the same log that
// ReadLog reads, byte by byte: the tests drain it before the page opens and later use ReadLog to
// see that nothing is left. After logging, a frame has to run before the screen is read.
constexpr int kRows = 40;

class ConsoleViewTest : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        char byte = 0;
        // ReadLog returns false once the log is empty. Lines left over from the start would show
        // up in the console's text, which the tests compare as a whole.
        while (host().ReadLog(&byte)) // what the controller logged while it started
        {
        }
    }
    MotherModuleAPI& host() { return *controller->GetModuleHost(); }
    ConsoleView* OpenConsole() { return Open(new ConsoleView(host(), kRows)); }

    // The page's rows as text, read back from the glyph sprites of the last
    // frame: a glyph's place gives its row and column, a gap a blank.
    std::vector<std::string> Screen(const ConsoleView& console) const
    {
        // The map runs from texture to character, the reverse of GetGlyph, so it needs a different
        // texture for each glyph.
        std::map<const Texture*, char> glyphs;
        for (int code = ConsoleView::kFirstGlyph; code < ConsoleView::kFirstGlyph + ConsoleView::kGlyphs; ++code)
            glyphs[console.GetGlyph(static_cast<char>(code))] = static_cast<char>(code);
        const Sprite& area = driver.area;
        const float r = 1.0f / kRows;
        // Both sizes are fractions of the page. A glyph is 0.4 of a row wide, corrected for the
        // page's shape: on a page twice as wide as high that is 0.4 * 0.025 / 2 = 0.005, or 200
        // columns.
        const float g = 0.4f * r / (area.ww / area.hh);
        std::vector<std::string> rows(kRows);
        for (const Sprite& s : driver.drawn.at(0))
        {
            const auto glyph = glyphs.find(s.texture);
            if (s.kind != kSpriteTexture || glyph == glyphs.end())
                continue;
            // Rounding to the nearest cell absorbs small float errors, where cutting off could
            // land one row or column too early.
            const auto row = static_cast<size_t>(std::lround((s.yy - area.yy) / area.hh / r));
            const auto column = static_cast<size_t>(std::lround((s.xx - area.xx) / area.ww / g));
            EXPECT_NEAR(s.ww, 1.2f * g * area.ww, 0.01f);
            EXPECT_NEAR(s.hh, 1.2f * r * area.hh, 0.01f);
            // A row grows as far as its last glyph and is filled with blanks, so an untouched row
            // stays an empty string.
            if (rows[row].size() <= column)
                rows[row].resize(column + 1, ' ');
            rows[row][column] = glyph->second;
        }
        return rows;
    }
};
} // namespace

TEST_F(ConsoleViewTest, VerboseLoggingIsOnWhileTheConsoleIsOpenAndAClickClosesIt)
{
    EXPECT_FALSE(host().GetVerboseLog());
    host().LogText("unseen", false); // not forced: dropped while verbose logging is off
    ConsoleView* console = OpenConsole();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(host().GetVerboseLog());
    host().LogText("a quiet line", false);
    driver.Run(*loop);
    std::vector<std::string> screen = Screen(*console);
    EXPECT_EQ(screen[kRows - 1], "a quiet line");
    // The newest line stands at the bottom. An empty row above it shows that "unseen" did not get
    // through.
    EXPECT_EQ(screen[kRows - 2], "");
    EXPECT_EQ(std::string(console->GetText()), "a quiet line\n");

    ClickAt(400, 300);
    EXPECT_TRUE(RackAlone());
    EXPECT_FALSE(host().GetVerboseLog());
    host().LogText("after", false);
    char byte = 0;
    // Nothing to read means that "after" was dropped, since verbose logging went off with the
    // console.
    EXPECT_FALSE(host().ReadLog(&byte));
}

TEST_F(ConsoleViewTest, OnlyTheLastRowsStayAndTheTextShrinksBackToThem)
{
    ConsoleView* console = OpenConsole();
    ASSERT_NE(console, nullptr);
    std::string expected;
    for (int i = 0; i < 100; ++i)
    {
        const std::string line = "line " + std::to_string(i) + (i == 70 ? "" : " ok");
        // Every second line is not forced and gets through only because the open console turned
        // verbose logging on.
        host().LogText(i == 70 ? "" : line.c_str(), i % 2 == 0);
        if (i >= 100 - kRows)
            expected += (i == 70 ? std::string() : line) + "\n";
    }
    driver.Run(*loop);
    const std::vector<std::string> screen = Screen(*console);
    for (int row = 0; row < kRows; ++row)
    {
        const int i = 100 - kRows + row;
        EXPECT_EQ(screen[static_cast<size_t>(row)], i == 70 ? "" : "line " + std::to_string(i) + " ok") << row;
    }
    EXPECT_EQ(std::string(console->GetText()), expected);
    EXPECT_EQ(console->GetTextLength(), static_cast<int>(expected.size()));

    // One more line scrolls the oldest off.
    host().LogText("newest", true);
    driver.Run(*loop);
    EXPECT_EQ(Screen(*console)[kRows - 1], "newest");
    EXPECT_EQ(Screen(*console)[0], "line 61 ok");
    // The text loses its first line and gains the new one, just as the screen does.
    EXPECT_EQ(std::string(console->GetText()), expected.substr(expected.find('\n') + 1) + "newest\n");
}

TEST_F(ConsoleViewTest, CharactersBeyondZAreBlanksAndALongLineRunsOffTheRightEdge)
{
    ConsoleView* console = OpenConsole();
    ASSERT_NE(console, nullptr);
    const std::string wide(1000, 'W');
    struct Case
    {
        std::string logged;
        std::string shown;
    };
    const Case cases[] = {
        {"a{b|c}d~e", "a b c d e"},
        {"tab\there", "tab here"},
        {"Zz 09 !?", "Zz 09 !?"},
    };
    for (const Case& c : cases)
        host().LogText(c.logged.c_str(), true);
    host().LogText(wide.c_str(), true);
    host().LogText("last", true);
    driver.Run(*loop);
    const std::vector<std::string> screen = Screen(*console);
    EXPECT_EQ(screen[kRows - 1], "last");
    EXPECT_EQ(screen[kRows - 5], cases[0].shown);
    EXPECT_EQ(screen[kRows - 4], cases[1].shown);
    EXPECT_EQ(screen[kRows - 3], cases[2].shown);
    // The long line fills its own row to the right edge and no other.
    const std::string& longRow = screen[kRows - 2];
    const float g = 0.4f / kRows / (driver.area.ww / driver.area.hh);
    // Rounded up, because a glyph cut by the right edge is still drawn.
    EXPECT_EQ(longRow.size(), static_cast<size_t>(std::ceil(1.0f / g)));
    EXPECT_EQ(longRow.find_first_not_of('W'), std::string::npos);
}

TEST_F(ConsoleViewTest, ALineLongerThanTheTextBufferDoesNotStopTheConsole)
{
    ConsoleView* console = OpenConsole();
    ASSERT_NE(console, nullptr);
    host().LogText("before", true);
    const std::string huge(ConsoleView::kTextSize + 2500, 'h');
    host().LogText(huge.c_str(), true);
    host().LogText("after", true);
    for (int i = 0; i < 5; ++i)
        driver.Run(*loop);
    const std::vector<std::string> screen = Screen(*console);
    EXPECT_EQ(screen[kRows - 1], "after");
    // The text has to end up shorter than the buffer can hold, so that later lines still find
    // room.
    EXPECT_LT(console->GetTextLength(), ConsoleView::kTextSize - 1);
    char byte = 0;
    EXPECT_FALSE(host().ReadLog(&byte)); // the ring was drained
}
