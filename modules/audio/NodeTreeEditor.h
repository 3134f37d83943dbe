#pragma once

#include "core/Sprite.h"
#include "core/StateTextNode.h"
#include "modules/audio/NodeTreeLayout.h"

#include <memory>
#include <string>
#include <vector>

class ModuleAPI;
class Texture;

// The small structured editor in the "Code" module's panel. It shows a
// parsed state-text tree as text in a grid of character cells (one entry a
// row, children one column in, a pair with its value on its row), with a
// cursor the arrow keys move; lower-case letters overwrite or extend the name
// under the cursor, Enter inserts the entry "_" : "_" after the current entry
// and Backspace deletes it; the wheel scrolls up to 73 rows. SAVE turns the
// tree into program text (EmitProgramText), which is dropped: nothing is
// written back, compiled or run.
//
// The tree comes from "Skins/VIZI/Vevuzor.skin" of the user data folder,
// parsed as state text (the parser bounds quoted texts and nesting, so any
// file loads or leaves the editor without a tree). Without a tree the editor
// shows its background, thumb, SAVE button and cursor, and only the cursor
// moves.
//
// Threads: built with its module; everything else on the render thread in
// the module's paint pass.
class NodeTreeEditor
{
public:
    static constexpr int kVisibleRows = 30;
    static constexpr int kLastColumn = 50;
    static constexpr float kLowestScroll = -73.0f;
    static constexpr uint32_t kCursorColour = 0xff30f0f0;
    // Key codes of the window toolkit.
    static constexpr int kEnter = 13;
    static constexpr int kBackspace = 8;
    static constexpr int kLeft = 65573;
    static constexpr int kUp = 65574;
    static constexpr int kRight = 65575;
    static constexpr int kDown = 65576;

    // Makes the textures (background, glyphs of the characters 32 to 126,
    // scroll thumb, SAVE button) and reads the skin file.
    explicit NodeTreeEditor(ModuleAPI& api);

    // The tree of text, or none; replaces what the editor shows.
    void SetTree(std::unique_ptr<StateTextNode> root);
    // The skin file parsed, or null when it is missing, unreadable or no state text.
    static std::unique_ptr<StateTextNode> ReadSkinFile();

    // The editor pass of one frame over area: the frame's keys, background,
    // wheel, grid, thumb and SAVE button (which runs Save on a click).
    void Paint(const Sprite& area, MouseState& mouse, const KeyState& keys);
    void HandleKey(const Keys::KeyPress& key);
    // Picks the current entry under the cursor and draws the visible rows.
    void DrawNodeGrid(const Sprite& glyphArea, const MouseState& mouse);
    // The SAVE action: the layout made anew and the program text of the tree
    // (empty without one), which the caller drops.
    std::vector<std::string> Save();

    // The cell (column, screen row) of the glyph area.
    static Sprite Cell(const Sprite& glyphArea, int column, int screenRow, Texture* texture);
    Texture* Glyph(char c) const;

    StateTextNode* Root() const { return root.get(); }
    const NodePlacements& Placements() const { return placements; }
    const StateTextNode* CurrentNode() const { return current; }

    int cursorColumn = 0;
    int cursorRow = 0;
    float scroll = 0.0f;
    int rowOffset = 0;
    Texture* background = nullptr;
    Texture* thumb = nullptr;
    Texture* saveButton = nullptr;
    Texture* glyphs[95] = {};

private:
    void Relayout();
    bool TypeLetter(char16_t character);

    ModuleAPI& api;
    std::unique_ptr<StateTextNode> root;
    NodePlacements placements;
    StateTextNode* current = nullptr;
    NodePlacement currentPlacement;
};
