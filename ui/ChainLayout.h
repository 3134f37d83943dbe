#pragma once

#include "core/CanvasColor.h"
#include "ui/Layouter.h"

#include <map>
#include <memory>

// The rack in one or three rows. Top-level entries 0 to 4 are placed in the
// rows, a sixth only feeds the side column (its modules in strips down the
// left of the region, when the rows start low enough), later ones are
// ignored. With three rows the top-level groups from the third on go to rows
// 1, 2, 0, ..., and rows 1 and 2 start where row 0 stood after the first
// entry; with one row everything stays in row 0. Each new row is lit from a
// little above its top.
//
// In each group the module colour carries from panel to panel (opaque black
// at the start of a group; a module with its own colour sets it), and a group
// led by the "Chain" module whose first parameter is below 0.5 is switched
// off: every panel of it gets the overlay. The panel at the strip index (0,
// or 1 after a group led by the "Mixer") gives the slot column; the panels
// after it get its rows.
//
// Module views are made on first use (RenderLoop::CreateView, kind 3) and
// kept, by module id, for the layout's life; one that could not be made takes
// its room and draws nothing. A module without a host entry takes no room.
//
// Threads: the render thread, as every layout.
class ChainLayout : public Layouter
{
public:
    explicit ChainLayout(ModuleAPI& parent);
    ~ChainLayout() override;

    void Measure(const RouteNode& node, Cursors& cursors, const Pass& pass, bool gap, int depth) override;
    bool Arrange(const RouteNode& node, Cursors& cursors, const Pass& pass, bool gap, int depth) override;
    // The modules of the sixth top-level entry in strips of a seventh of the
    // region's height; only with flag 0, when the rows start below half the
    // region's width and that entry has children. True when it drew.
    bool ArrangeSideColumn(const RouteNode& node, const Pass& pass, int flag);

    // The module view of a module id; null when none was made (yet).
    View* GetModuleView(int32_t moduleId) const;

protected:
    // The colour a group starts with, and the slot column's colour.
    static constexpr uint32_t kGroupColour = 0xFF000000u;
    static constexpr uint32_t kSideColumnColour = 0xFF779922u;

    // Whether an entry carries a colour of its own (red, green or blue set).
    static bool HasColour(const HostEntry& entry);
    // The switched-off rule of a group's first module.
    bool IsSwitchedOffChain(const HostEntry* entry);
    // A light for the panels after it, 0.2 row heights above the top of row.
    void AddRowLight(const Pass& pass, float row);
    // The view of a module, made on first use (null when none could be).
    View* ModuleView(const Pass& pass, int32_t moduleId, const HostEntry& entry);
    // Draws a module view in a colour and copies what it drew.
    void DrawModuleView(View& view, const Pass& pass, const Sprite& panel, const Sprite& slot, CanvasColor colour);
    // Draws the module's view into panel (scaled by the pass) with slot, and
    // copies what it drew; the overlay over panel when switched off.
    void DrawPanel(const Pass& pass, int32_t moduleId, const HostEntry& entry, const Sprite& panel, const Sprite& slot,
                   CanvasColor colour, bool switchedOff);
    // The slot column cut from the panel that carries it, and one of its six
    // rows.
    static Sprite SlotColumnOf(const Sprite& panel) { return panel.RowSpan(0.13f, 0.555f); }
    static Sprite SlotRow(const Sprite& column, int32_t row) { return column.Row(row, 6.0f); }
    // What a group's panels carry from one to the next.
    struct GroupState
    {
        CanvasColor colour = Color(kGroupColour);
        bool switchedOff = false;
        Sprite slotColumn;
    };
    // Places the module of child i of a group at the cursor of row: takes its
    // colour, cuts the slot column when i is the strip index, draws it and
    // advances that cursor.
    void PlacePanel(const Pass& pass, int32_t moduleId, size_t i, const HostEntry& entry, Cursors& cursors, int32_t row,
                    int32_t stripIndex, GroupState& group);
    // The panel's width as a fraction of the row rectangle, for E width units.
    static float PanelFraction(const Pass& pass, float widthUnits);
    // The cursor advance, as a fraction of the row rectangle, for E units.
    static float Advance(const Pass& pass, float widthUnits);

    uint8_t strip = 0;

private:
    struct ViewDeleter
    {
        void operator()(View* view) const;
    };
    std::map<int32_t, std::unique_ptr<View, ViewDeleter>> moduleViews;
};
