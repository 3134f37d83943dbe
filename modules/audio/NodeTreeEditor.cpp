/*
 * Shows a state text tree as a grid of characters and edits it with a cursor. Paint first applies
 * the pending keys to the current entry, then scrolls, and DrawNodeGrid then picks the current
 * entry anew from the cursor, so keys act on the entry chosen by the previous drawing. The
 * placements tie nodes to rows and columns and are read for drawing and for moving the cursor.
 * Every change to the tree therefore needs a Relayout, and a removed or replaced node must also be
 * cleared from `current`.
 */
#include "modules/audio/NodeTreeEditor.h"

#include "core/ByteBuffer.h"
#include "core/CanvasColor.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/UserDataFiles.h"
#include "modules/audio/ProgramTextEmitter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kGridRowHeight = 1.0f / NodeTreeEditor::kVisibleRows;
// A cell is 0.35 row heights wide.
constexpr float kGridCellWidthPerAspect = 0.011666667f;
} // namespace

NodeTreeEditor::NodeTreeEditor(ModuleAPI& moduleApi) : api(moduleApi)
{
    background = api.CreateTexture(kTextureDrawn);
    if (background != nullptr)
        if (DrawList* layer = background->GetLayer(0))
            layer->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(0xf0000000));
    // One texture for each printable ASCII character, stored at code - 32; Glyph uses the same
    // offset. A texture that could not be created stays null in its slot.
    for (int code = 32; code <= 126; ++code)
    {
        Texture* glyph = api.CreateTexture(kTextureDrawn);
        glyphs[code - 32] = glyph;
        if (glyph == nullptr)
            continue;
        if (DrawList* level = glyph->GetLayer(2))
            level->LevelRect(0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
        if (DrawList* layer = glyph->GetLayer(0))
        {
            layer->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, ColorGrey(0.2f));
            layer->SetColour(ColorGrey(0.7f));
            const char text[2] = {static_cast<char>(code), 0};
            layer->Text(text, -0.4f, -0.05f, 1.6f, 1.1f, 1, 0);
        }
    }
    thumb = api.CreateTexture(kTextureDrawn);
    if (thumb != nullptr)
        if (DrawList* layer = thumb->GetLayer(0))
            layer->ColourRoundedRect(0.0f, 0.0f, 1.0f, 1.0f, 0.1f, 0.0f, ColorGrey(0.7f));
    saveButton = api.CreateButton("SAVE");
    // ReadSkinFile may return null. The editor then has no root, a case HandleKey and Save check
    // for.
    SetTree(ReadSkinFile());
}

std::unique_ptr<StateTextNode> NodeTreeEditor::ReadSkinFile()
{
    const std::unique_ptr<FileTree> skins = OpenFileTree("Skins", false, true);
    if (skins == nullptr)
        return nullptr;
    ByteBuffer bytes;
    // ReadFile reports failure through a non-empty text, and a read that leaves no data counts as
    // a failure too.
    if (skins->ReadFile("VIZI/Vevuzor.skin", bytes).isNotEmpty() || bytes.data == nullptr)
        return nullptr;
    return StateTextParser::Parse(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

void NodeTreeEditor::SetTree(std::unique_ptr<StateTextNode> tree)
{
    // The assignment destroys the old tree, so `current` is cleared and the placements are rebuilt
    // before anything reads them again.
    root = std::move(tree);
    current = nullptr;
    Relayout();
}

void NodeTreeEditor::Relayout()
{
    RelayoutNodeTree(root.get(), placements);
}

Texture* NodeTreeEditor::Glyph(char c) const
{
    // Through unsigned char, since a plain char may be negative for codes above 127. Anything
    // outside 32 to 126 has no glyph, and its cell stays empty.
    const int code = static_cast<unsigned char>(c);
    return code >= 32 && code <= 126 ? glyphs[code - 32] : nullptr;
}

Sprite NodeTreeEditor::Cell(const Sprite& glyphArea, int column, int screenRow, Texture* texture)
{
    // Cell width is a fraction of the area's width, so dividing by the aspect keeps the cell's
    // shape: an area twice as wide as high gets cells 0.00583 wide. An area without height counts
    // as square, which avoids a division by zero.
    const float aspect = glyphArea.hh > 0.0f ? glyphArea.ww / glyphArea.hh : 1.0f;
    const float cellWidth = kGridCellWidthPerAspect / aspect;
    return Sprite(glyphArea, texture, static_cast<float>(column) * cellWidth,
                  static_cast<float>(screenRow) * kGridRowHeight, cellWidth, kGridRowHeight);
}

void NodeTreeEditor::HandleKey(const Keys::KeyPress& key)
{
    switch (key.keyCode)
    {
        case kEnter:
            if (root != nullptr && current != nullptr)
                if (StateTextNode* made = InsertPairAfter(*root, current))
                {
                    // The new node has no placement until the layout is redone, and the cursor can
                    // move to it only after that.
                    Relayout();
                    if (const NodePlacement* p = FindPlacement(placements, made))
                    {
                        cursorColumn = p->column;
                        cursorRow = p->row;
                    }
                }
            return;
        case kBackspace:
            if (root != nullptr && current != nullptr && RemoveNode(*root, current))
            {
                // The node is gone, so the pointer must not outlive it. Further letters and
                // Backspaces do nothing until the next drawing picks an entry.
                current = nullptr;
                Relayout();
            }
            return;
        case kUp:
            if (cursorRow > 0)
            {
                --cursorRow;
                return;
            }
            // At the edge of the grid an arrow key leaves the switch and reaches TypeLetter, which
            // refuses any character but a to z.
            break;
        case kDown: ++cursorRow; return;
        case kLeft:
            if (cursorColumn > 0)
            {
                --cursorColumn;
                return;
            }
            break;
        case kRight:
            if (cursorColumn < kLastColumn)
            {
                ++cursorColumn;
                return;
            }
            break;
        default: break;
    }
    if (TypeLetter(key.character))
    {
        // A letter can lengthen the name, so the layout is redone before the cursor steps on.
        Relayout();
        ++cursorColumn;
    }
}

bool NodeTreeEditor::TypeLetter(char16_t character)
{
    if (character < u'a' || character > u'z' || current == nullptr)
        return false;
    std::string& name = current->name;
    // Offset of the cursor within the name. For "gain" placed at column 4, a cursor at column 6
    // gives 2 and overwrites the "i"; column 8 gives 4 and appends. Further right, or left of the
    // name, the letter is refused.
    const int i = cursorColumn - currentPlacement.column;
    const char letter = static_cast<char>(character);
    if (i >= 0 && i < static_cast<int>(name.size()))
        name[static_cast<size_t>(i)] = letter;
    else if (i == static_cast<int>(name.size()))
        name.push_back(letter);
    else
        return false;
    return true;
}

void NodeTreeEditor::Paint(const Sprite& area, MouseState& mouse, const KeyState& keys)
{
    // Keys come before the drawing, so their effect shows in the same frame.
    for (const Keys::KeyPress& key : keys.keys)
        HandleKey(key);
    api.AddCircle(0.5f, 0.01f, 0.5f, 0.5f);
    api.DrawSprite(area, background, 0.0f, 0.0f);

    // Scroll is counted in rows and is never above 0; one unit of wheel movement shifts it by 4
    // rows.
    scroll = std::min(0.0f, std::max(kLowestScroll, scroll + 4.0f * mouse.wy));
    // Rounds to whole rows, -2.3 to -2 and -2.6 to -3. Adding this offset to a tree row gives its
    // screen row.
    rowOffset = static_cast<int>(std::floor(scroll + 0.5f));
    DrawNodeGrid(area.Scaled(0.95f), mouse);

    api.DrawSprite(area.SubRect(0.7f, scroll / -77.0f, 0.05f, 0.05f), thumb, 0.0f, 0.0f);
    const Sprite save = area.SubRect(0.3f, 0.89f, 0.2f, 0.1f);
    api.DrawSprite(save, saveButton, 0.0f, 0.0f);
    if (mouse.Over(save) && mouse.mute == 0 && mouse.clicked != 0)
        Save(); // the program text is dropped
}

void NodeTreeEditor::DrawNodeGrid(const Sprite& glyphArea, const MouseState&)
{
    const CanvasColor grey = ColorGrey(0.5f);
    api.SetColour(grey);

    // The current entry: the innermost named entry whose rows hold the cursor.
    const NodePlacement* best = nullptr;
    // Among the entries of kind 's' that contain the cursor's row and start at or left of its
    // column, the one with the fewest rows wins, and on a tie the first. If none fits, the
    // previous entry stays current.
    for (const NodePlacement& p : placements)
        if (p.node->kind == 's' && p.row <= cursorRow && cursorRow < p.row + p.height && p.column <= cursorColumn &&
            (best == nullptr || p.height < best->height))
            best = &p;
    if (best != nullptr)
    {
        current = best->node;
        // Kept as a copy, because Relayout refills the placements while TypeLetter and the
        // highlight still need these values.
        currentPlacement = *best;
    }

    bool cursorDrawn = false;
    for (const NodePlacement& p : placements)
    {
        const int screenRow = p.row + rowOffset;
        // Only the 30 rows of the area are drawn: none scrolled off the top.
        if (screenRow < 0 || screenRow >= kVisibleRows)
            continue;
        const bool inCurrent = current != nullptr && p.row >= currentPlacement.row &&
                               p.row < currentPlacement.row + currentPlacement.height;
        std::string text = p.node->name;
        // Drawn only, not part of the name: a letter typed right after the name is appended to it,
        // in front of this separator.
        if (p.node->childCount == 1)
            text += " : ";
        for (size_t j = 0; j < text.size(); ++j)
        {
            const int column = p.column + static_cast<int>(j);
            const bool atCursor = column == cursorColumn && p.row == cursorRow;
            if (atCursor)
                api.SetColourARGB(kCursorColour);
            Texture* glyph = Glyph(text[j]);
            if (glyph != nullptr)
            {
                Sprite cell = Cell(glyphArea, column, screenRow, glyph);
                cell.meter = inCurrent ? 1.0f : 0.0f;
                api.AddSprite(cell);
                // Set only when a glyph was really drawn, so a cursor on a character without one
                // still gets the underscore below.
                cursorDrawn = cursorDrawn || atCursor;
            }
            if (atCursor)
                api.SetColour(grey);
        }
    }
    const int cursorScreenRow = cursorRow + rowOffset;
    // Covers a cursor on an empty cell, which no character above has marked; a cursor scrolled out
    // of view draws nothing.
    if (!cursorDrawn && cursorScreenRow >= 0 && cursorScreenRow < kVisibleRows)
    {
        api.SetColourARGB(kCursorColour);
        api.AddSprite(Cell(glyphArea, cursorColumn, cursorScreenRow, Glyph('_')));
        api.SetColour(grey);
    }
}

std::vector<std::string> NodeTreeEditor::Save()
{
    if (root == nullptr)
        return {};
    Relayout();
    return EmitProgramText(root.get());
}
