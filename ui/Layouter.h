#pragma once

#include "core/Sprite.h"
#include "framework/View.h"

#include <array>
#include <cstdint>
#include <map>

class RenderLoop;
class Texture;
struct HostEntry;
struct RouteNode;

// Places the module panels of the rack: walks the player's chain tree twice a
// frame, first adding up how wide each row of panels is (Measure), then
// cutting the rows into panel rectangles and drawing the panel view of every
// module into its rectangle (Arrange). What the module views draw ends up in
// this view's own API, whose lists the caller copies after each pass.
//
// Widths are counted in width units: a module whose host entry is W wide takes
// W / 3 x unit of them, a gap unit / 6. A row of h pixels shows one width unit
// as h / heightUnits pixels. Measure adds width units to the cursors, Arrange
// fractions of the row rectangle's width.
//
// ChainLayout fills one or three rows, TwoRowsLayout two. The modules view
// owns one of each and picks one by the patch's row count. Never on the view
// stack; its own _Draw does nothing.
//
// Threads: the render thread, while the caller holds the player's lock.
class Layouter : public View
{
public:
    using HostMap = std::map<int, HostEntry*>;

    // The three row cursors and the current row, owned by the caller, all 0
    // at the start of a pass. Row 0 uses cursor 0, row 1 cursor 1, any other
    // row cursor 2.
    struct Cursors
    {
        std::array<float, 3> x{};
        int32_t row = 0;

        float& Current() { return At(row); }
        float& At(int32_t r) { return x[static_cast<size_t>(r == 0 ? 0 : (r == 1 ? 1 : 2))]; }
    };

    // What stays the same for a whole pass.
    struct Pass
    {
        Sprite region;                  // the whole region of the calling view
        Sprite row;                     // row 0 in pixels; rows 1 and 2 lie one and two heights below
        const HostMap* hosts = nullptr; // module id -> host entry
        RenderLoop* loop = nullptr;     // makes the module views (kind 3)
        MouseState* mouse = nullptr;
        const KeyState* keys = nullptr;
        int32_t rows = 1;           // 1 to 3
        float unit = 0.85f;         // width units per third of a host width
        float heightUnits = 1.167f; // the row's height in width units
        Texture* overlay = nullptr; // over the panels of a switched-off group
        float panelScale = 1.0f;    // every panel scaled about its centre
    };

    explicit Layouter(ModuleAPI& parent);

    bool _Draw(const Sprite&, MouseState&, const KeyState&) override { return true; }

    // Adds the widths of the node's panels to the cursors (width units).
    virtual void Measure(const RouteNode& node, Cursors& cursors, const Pass& pass, bool gap, int depth) = 0;
    // Cuts the rows into panels and draws them; true.
    virtual bool Arrange(const RouteNode& node, Cursors& cursors, const Pass& pass, bool gap, int depth) = 0;

    // The top-level entries placed in rows; a sixth feeds the side column.
    static constexpr size_t kRowEntries = 5;

protected:
    // The host entry of a module id in the pass's map; null when none.
    static const HostEntry* Entry(const Pass& pass, int32_t moduleId);
};
