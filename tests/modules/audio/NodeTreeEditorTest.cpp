// The "Code" module's node-tree editor over a skin file the test writes into
// its own user data folder: the grid layout, typing, Enter and Backspace, the
// cursor's limits, scrolling, the editor without a file, and skin files that
// are large, forged with a huge quoted token or nested too deep.
#include "tests/framework/ModuleHostTestSupport.h"
#include "tests/modules/midi/MidiModuleTestSupport.h"

#include "core/Texture.h"
#include "modules/audio/CodeModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace
{
const char* const kEditorSkin = "skin : Vevuzor\n"
                                "{\n"
                                "   size : 12\n"
                                "   colour : red\n"
                                "   panel :\n"
                                "   {\n"
                                "      width : size\n"
                                "      height : 4\n"
                                "   }\n"
                                "   knob\n"
                                "   after : 1\n"
                                "}\n";

Keys::KeyPress EditorKey(int code, char16_t character = 0)
{
    Keys::KeyPress k;
    k.keyCode = code;
    k.character = character;
    return k;
}

class SkinEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hosttest::DataFolderIsTemporary());
        Skin().deleteFile();
    }
    void TearDown() override { Skin().getParentDirectory().deleteRecursively(); }

    static juce::File Skin() { return hosttest::DataFolder().getChildFile("Skins/VIZI/Vevuzor.skin"); }
    static void WriteSkin(const std::string& text)
    {
        ASSERT_TRUE(Skin().getParentDirectory().createDirectory());
        ASSERT_TRUE(Skin().replaceWithData(text.data(), text.size()));
    }

    // One editor frame over the area, with the keys and the wheel given; the
    // characters drawn, by (column, tree row), and where the cursor mark is.
    std::map<std::pair<int, int>, char> Frame(CodeModule& m, std::vector<Keys::KeyPress> pressed = {},
                                              float wheel = 0.0f)
    {
        KeyState keys;
        keys.keys = std::move(pressed);
        MouseState mouse;
        mouse.wy = wheel;
        ModuleAPI& moduleApi = m.api;
        moduleApi.ClearSprites();
        m.editor.Paint(area, mouse, keys);
        const Sprite glyphs = area.Scaled(0.95f);
        const float cell = 0.011666667f * glyphs.hh;
        const float row = glyphs.hh / 30.0f;
        std::map<std::pair<int, int>, char> grid;
        cursorMarks = 0;
        for (const Sprite& s : moduleApi.GetSprites())
            for (int code = 32; code <= 126; ++code)
                if (s.kind == kSpriteTexture && s.texture != nullptr && s.texture == m.editor.glyphs[code - 32])
                {
                    const int column = static_cast<int>(std::lround((s.xx - glyphs.xx) / cell));
                    const int screenRow = static_cast<int>(std::lround((s.yy - glyphs.yy) / row));
                    grid[{column, screenRow - m.editor.rowOffset}] = static_cast<char>(code);
                    if (s.color.r == 0x30 && s.color.g == 0xf0 && s.color.b == 0xf0)
                        ++cursorMarks;
                }
        return grid;
    }
    // The text of one tree row as drawn, blanks between.
    static std::string Row(const std::map<std::pair<int, int>, char>& grid, int row)
    {
        std::string text;
        for (const auto& [place, c] : grid)
            if (place.second == row)
            {
                text.resize(static_cast<size_t>(place.first), ' ');
                text += c;
            }
        return text;
    }
    std::vector<std::string> Rows(CodeModule& m, int count)
    {
        const auto grid = Frame(m);
        std::vector<std::string> rows;
        for (int r = 0; r < count; ++r)
            rows.push_back(Row(grid, r));
        return rows;
    }
    // Moves the cursor and lets a frame pick the current entry under it.
    void Place(CodeModule& m, int column, int row)
    {
        m.editor.cursorColumn = column;
        m.editor.cursorRow = row;
        Frame(m);
    }

    miditest::Apis apis;
    ModuleAPI& api = apis.proxy;
    const Sprite area{1000, 600};
    int cursorMarks = 0;
};

TEST_F(SkinEditor, PairsSitOnOneRowAndBlocksIndentTheirChildren)
{
    WriteSkin(kEditorSkin);
    CodeModule m(api, LoadData{});
    ASSERT_NE(m.editor.Root(), nullptr);
    const std::vector<std::string> expected = {
        "skin", " size : 12", " colour : red", " panel", "  width : size", "  height : 4", " knob", " after : 1", "",
    };
    EXPECT_EQ(Rows(m, 9), expected);
    // The root spans every row of the tree; the block's rows are not given back.
    const NodePlacement* root = FindPlacement(m.editor.Placements(), m.editor.Root());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->height, 8);
    const NodePlacement* panel = FindPlacement(m.editor.Placements(), m.editor.Root()->FindChild("panel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->column, 1);
    EXPECT_EQ(panel->row, 3);
    EXPECT_EQ(panel->height, 3);
}

TEST_F(SkinEditor, LowerCaseLettersExtendOrOverwriteTheNameUnderTheCursor)
{
    struct Case
    {
        int column;
        char16_t character;
        const char* row1;
        int columnAfter;
    };
    const Case cases[] = {
        {5, u'x', " sizex : 12", 6},                             // just after the last letter: appended
        {2, u'q', " sqze : 12", 3},                              // inside the name: overwritten
        {1, u'a', " aize : 12", 2},  {5, u'X', " size : 12", 5}, // upper case, digits and the rest are ignored
        {5, u'7', " size : 12", 5},  {3, u'_', " size : 12", 3},
        {8, u'x', " size : 12", 8}, // past the name: the key does nothing
    };
    for (const Case& c : cases)
    {
        WriteSkin(kEditorSkin);
        miditest::Apis own; // every module takes textures of its API
        CodeModule m(own.proxy, LoadData{});
        Place(m, c.column, 1);
        ASSERT_EQ(m.editor.CurrentNode(), m.editor.Root()->FindChild("size"));
        Frame(m, {EditorKey(0, c.character)});
        EXPECT_EQ(Row(Frame(m), 1), c.row1) << c.column;
        EXPECT_EQ(m.editor.cursorColumn, c.columnAfter) << c.column;
    }
}

TEST_F(SkinEditor, EnterInsertsAnEntryBelowAndBackspaceRemovesTheCurrentOne)
{
    WriteSkin(kEditorSkin);
    CodeModule m(api, LoadData{});
    Place(m, 3, 1);
    Frame(m, {EditorKey(NodeTreeEditor::kEnter, u'\r')});
    EXPECT_EQ(m.editor.cursorColumn, 1);
    EXPECT_EQ(m.editor.cursorRow, 2);
    std::vector<std::string> rows = Rows(m, 4);
    EXPECT_EQ(rows, (std::vector<std::string>{"skin", " size : 12", " _ : _", " colour : red"}));
    EXPECT_EQ(m.editor.CurrentNode()->name, "_");

    // The new entry is current now: Backspace takes it out again.
    Frame(m, {EditorKey(NodeTreeEditor::kBackspace, u'\b')});
    EXPECT_EQ(m.editor.CurrentNode(), m.editor.Root()->FindChild("colour")); // the frame picked the row's entry
    EXPECT_EQ(Rows(m, 3), (std::vector<std::string>{"skin", " size : 12", " colour : red"}));

    // A block goes with everything in it.
    Place(m, 2, 3);
    ASSERT_EQ(m.editor.CurrentNode(), m.editor.Root()->FindChild("panel"));
    Frame(m, {EditorKey(NodeTreeEditor::kBackspace, u'\b')});
    EXPECT_EQ(Rows(m, 6), (std::vector<std::string>{"skin", " size : 12", " colour : red", " knob", " after : 1", ""}));

    // The root has no parent: Enter and Backspace leave it alone.
    Place(m, 0, 0);
    ASSERT_EQ(m.editor.CurrentNode(), m.editor.Root());
    Frame(m, {EditorKey(NodeTreeEditor::kEnter, u'\r'), EditorKey(NodeTreeEditor::kBackspace, u'\b')});
    EXPECT_EQ(Rows(m, 6), (std::vector<std::string>{"skin", " size : 12", " colour : red", " knob", " after : 1", ""}));
}

TEST_F(SkinEditor, TheCursorStaysInRowsFromZeroAndColumnsZeroToFifty)
{
    WriteSkin(kEditorSkin);
    CodeModule m(api, LoadData{});
    std::vector<Keys::KeyPress> keys;
    for (int k = 0; k < 3; ++k)
        keys.push_back(EditorKey(NodeTreeEditor::kUp));
    keys.push_back(EditorKey(NodeTreeEditor::kLeft));
    Frame(m, keys);
    EXPECT_EQ(m.editor.cursorColumn, 0);
    EXPECT_EQ(m.editor.cursorRow, 0);
    Frame(m, std::vector<Keys::KeyPress>(60, EditorKey(NodeTreeEditor::kRight)));
    EXPECT_EQ(m.editor.cursorColumn, 50);
    Frame(m, std::vector<Keys::KeyPress>(200, EditorKey(NodeTreeEditor::kDown)));
    EXPECT_EQ(m.editor.cursorRow, 200);
    Frame(m, {EditorKey(NodeTreeEditor::kUp), EditorKey(NodeTreeEditor::kLeft)});
    EXPECT_EQ(m.editor.cursorColumn, 49);
    EXPECT_EQ(m.editor.cursorRow, 199);
}

TEST_F(SkinEditor, ScrollingStopsAtMinusSeventyThreeAndThenShowsRowsSeventyThreeToOneHundredTwo)
{
    std::string text = "skin :\n{\n";
    for (int k = 1; k <= 140; ++k)
        text += "   e" + std::to_string(k) + " : " + std::to_string(k) + "\n";
    WriteSkin(text + "}\n");
    CodeModule m(api, LoadData{});
    std::map<std::pair<int, int>, char> grid = Frame(m, {}, -10.0f);
    EXPECT_EQ(m.editor.scroll, -40.0f);
    grid = Frame(m, {}, -10.0f);
    EXPECT_EQ(m.editor.scroll, -73.0f);
    EXPECT_EQ(m.editor.rowOffset, -73);
    int lowest = 1000, highest = -1;
    for (const auto& [place, c] : grid)
    {
        lowest = std::min(lowest, place.second);
        highest = std::max(highest, place.second);
    }
    EXPECT_EQ(lowest, 73);
    EXPECT_EQ(highest, 102);
    EXPECT_EQ(Row(grid, 73), " e73 : 73");
    // The thumb sits at 73/77 of the area's height.
    bool thumb = false;
    for (const Sprite& s : api.GetSprites())
        if (s.kind == kSpriteTexture && s.texture == m.editor.thumb)
        {
            thumb = true;
            EXPECT_NEAR(s.yy, area.yy + area.hh * 73.0f / 77.0f, 1e-3);
        }
    EXPECT_TRUE(thumb);
    // Up again: back to the top, not beyond.
    Frame(m, {}, 100.0f);
    EXPECT_EQ(m.editor.scroll, 0.0f);
    EXPECT_EQ(Row(Frame(m), 0), "skin");
}

TEST_F(SkinEditor, WithoutTheSkinFileOnlyTheFrameAndTheCursorAreDrawnAndOnlyTheCursorMoves)
{
    CodeModule m(api, LoadData{});
    EXPECT_EQ(m.editor.Root(), nullptr);
    std::map<std::pair<int, int>, char> grid = Frame(
        m, {EditorKey(NodeTreeEditor::kEnter, u'\r'), EditorKey(0, u'a'), EditorKey(NodeTreeEditor::kBackspace, u'\b'),
            EditorKey(NodeTreeEditor::kRight), EditorKey(NodeTreeEditor::kDown), EditorKey(NodeTreeEditor::kDown)});
    EXPECT_EQ(m.editor.cursorColumn, 1);
    EXPECT_EQ(m.editor.cursorRow, 2);
    EXPECT_EQ(m.editor.Save(), std::vector<std::string>{});
    // The cursor mark is the one glyph: '_' at the cursor.
    ASSERT_EQ(grid.size(), 1u);
    EXPECT_EQ(grid.begin()->first, std::make_pair(1, 2));
    EXPECT_EQ(grid.begin()->second, '_');
    EXPECT_EQ(cursorMarks, 1);
    int background = 0, thumb = 0, save = 0, circles = 0, others = 0;
    for (const Sprite& s : api.GetSprites())
    {
        if (s.kind == kSpriteCircle)
            ++circles;
        else if (s.texture == m.editor.background)
            ++background;
        else if (s.texture == m.editor.thumb)
            ++thumb;
        else if (s.texture == m.editor.saveButton)
            ++save;
        else if (s.texture != m.editor.glyphs['_' - 32])
            ++others;
    }
    EXPECT_EQ(background, 1);
    EXPECT_EQ(thumb, 1);
    EXPECT_EQ(save, 1);
    EXPECT_EQ(circles, 1);
    EXPECT_EQ(others, 0);

    // A click on SAVE changes nothing either.
    MouseState click;
    click.clicked = 1;
    const Sprite button = area.SubRect(0.3f, 0.89f, 0.2f, 0.1f);
    click.mx = static_cast<int32_t>(button.xx + 2.0f);
    click.my = static_cast<int32_t>(button.yy + 2.0f);
    KeyState none;
    m.editor.Paint(area, click, none);
    EXPECT_EQ(m.editor.Root(), nullptr);
}

TEST_F(SkinEditor, TheCursorGlyphIsLitWhereItMeetsText)
{
    WriteSkin(kEditorSkin);
    CodeModule m(api, LoadData{});
    Place(m, 2, 1);
    EXPECT_EQ(cursorMarks, 1); // the 'i' of size, not an extra '_'
    Place(m, 30, 1);
    EXPECT_EQ(cursorMarks, 1); // past the text: the '_' mark
}

TEST_F(SkinEditor, LargeForgedAndTooDeepSkinFilesLoadOrLeaveTheEditorEmpty)
{
    // Three megabytes of entries: no size limit of the editor's own.
    std::string large = "skin :\n{\n";
    int entries = 0;
    for (; large.size() < 3000000; ++entries)
        large += "   entry" + std::to_string(entries) + " : " + std::to_string(entries + 1) + "\n";
    WriteSkin(large + "}\n");
    {
        miditest::Apis own;
        CodeModule m(own.proxy, LoadData{});
        ASSERT_NE(m.editor.Root(), nullptr);
        EXPECT_EQ(m.editor.Root()->childCount, entries);
        EXPECT_EQ(m.editor.Placements().size(), size_t(1 + 2 * entries));
        EXPECT_EQ(Row(Frame(m), 29), " entry28 : 29");
    }

    // A quoted token longer than the parser keeps, and nesting far too deep.
    const std::string forged = "skin :\n{\n   name : \"" + std::string(1500000, 'q') + "\"\n}\n";
    std::string deep = "skin :\n";
    for (int k = 0; k < 5000; ++k)
        deep += "{ a :\n";
    for (const std::string& text : {forged, deep, std::string("}}}\n"), std::string()})
    {
        WriteSkin(text);
        miditest::Apis own;
        CodeModule m(own.proxy, LoadData{});
        if (m.editor.Root() != nullptr)
        {
            EXPECT_LE(m.editor.Placements().size(), 3u);
        }
        Frame(m, {EditorKey(NodeTreeEditor::kEnter, u'\r'), EditorKey(0, u'a'), EditorKey(NodeTreeEditor::kDown)});
        EXPECT_EQ(m.editor.cursorRow, 1);
        m.editor.Save();
    }
}
} // namespace
