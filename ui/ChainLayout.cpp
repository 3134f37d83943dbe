/*
 * Walks a tree of modules and groups twice over the same rules: Measure only moves the cursors,
 * Arrange also draws. Both recurse into groups and share one Cursors object, so a row change
 * inside a group stays in force after it. Measure counts in width units, Arrange in fractions of
 * the row rectangle. A change to the skipping, gap or row rules in one has to be made in the
 * other, or measured and drawn widths drift apart.
 */
#include "ui/ChainLayout.h"

#include "core/Texture.h"
#include "engine/OndrelPlayer.h"
#include "framework/ModuleAPI.h"
#include "framework/RenderLoop.h"

#include <algorithm>

namespace
{
constexpr float kSideStrip = 1.0f / 7.0f;
} // namespace

void ChainLayout::ViewDeleter::operator()(View* view) const
{
    if (view != nullptr)
        view->Destroy();
}

ChainLayout::ChainLayout(ModuleAPI& parent) : Layouter(parent)
{
}

// The map goes before the Layouter base does, and ViewDeleter calls Destroy on the views it holds.
ChainLayout::~ChainLayout() = default;

View* ChainLayout::GetModuleView(int32_t moduleId) const
{
    const auto found = moduleViews.find(moduleId);
    return found != moduleViews.end() ? found->second.get() : nullptr;
}

// Alpha is ignored, so opaque black counts as no colour and the group's current one carries on.
bool ChainLayout::HasColour(const HostEntry& entry)
{
    return entry.colour.r != 0 || entry.colour.g != 0 || entry.colour.b != 0;
}

bool ChainLayout::IsSwitchedOffChain(const HostEntry* entry)
{
    if (entry == nullptr || entry->name != "Chain")
        return false;
    // Without a parameter block the chain counts as switched on, as does a value of exactly 0.5.
    const ParameterRecord* block = api->GetParameterBlock(entry->slotIndex.load());
    return block != nullptr && block[0].Value() < 0.5;
}

void ChainLayout::AddRowLight(const Pass& pass, float row)
{
    // The row position becomes a fraction of the region's height: with row.yy 100, row.hh 200 and
    // region.hh 800, row 1 gives (100 + 160) / 800 = 0.325.
    const float y = (pass.row.yy + (row - 0.2f) * pass.row.hh) / pass.region.hh;
    api->AddCircle(0.5f, y, 1.0f, 0.075f);
}

float ChainLayout::PanelFraction(const Pass& pass, float widthUnits)
{
    // With row.hh 300, heightUnits 3 and row.ww 1000, 2 units give 0.2. Advance yields the same
    // for rows at least 100 wide, which makes neighbouring panels meet.
    return (pass.row.hh / pass.heightUnits) * widthUnits / std::max(pass.row.ww, 100.0f);
}

float ChainLayout::Advance(const Pass& pass, float widthUnits)
{
    return widthUnits / pass.row.ww * (pass.row.hh / pass.heightUnits);
}

View* ChainLayout::ModuleView(const Pass& pass, int32_t moduleId, const HostEntry& entry)
{
    auto found = moduleViews.find(moduleId);
    if (found == moduleViews.end())
    {
        View* made = pass.loop != nullptr ? pass.loop->CreateView(3, entry.slotIndex.load()) : nullptr;
        // A null result is stored too, so a failed creation is not tried again for this id.
        found = moduleViews.emplace(moduleId, std::unique_ptr<View, ViewDeleter>(made)).first;
    }
    return found->second.get();
}

void ChainLayout::DrawModuleView(View& view, const Pass& pass, const Sprite& panel, const Sprite& slot,
                                 CanvasColor colour)
{
    view.SetColour(colour);
    view.Draw(panel, slot, *pass.mouse, *pass.keys);
    ModuleAPI* drawn = view.GetAPI();
    // The view draws into its own API, so its sprites and connections reach this layout only
    // through these copies, taken after Draw.
    for (const Sprite& sprite : drawn->GetSprites())
        api->AppendSprite(sprite);
    for (const ConnectionRecord& record : drawn->GetConnections())
        api->AddConnectionRecord(record);
}

void ChainLayout::DrawPanel(const Pass& pass, int32_t moduleId, const HostEntry& entry, const Sprite& panel,
                            const Sprite& slot, CanvasColor colour, bool switchedOff)
{
    if (View* view = ModuleView(pass, moduleId, entry))
        DrawModuleView(*view, pass, panel.Scaled(pass.panelScale), slot, colour);
    // The cover takes the unscaled panel, is added after the module's sprites, and appears even
    // when there is no view.
    if (switchedOff && pass.overlay != nullptr)
    {
        pass.overlay->SetPixelSize(panel.ww, panel.hh);
        Sprite cover = panel;
        cover.texture = pass.overlay;
        api->AddSprite(cover);
    }
}

void ChainLayout::PlacePanel(const Pass& pass, int32_t moduleId, size_t i, const HostEntry& entry, Cursors& cursors,
                             int32_t row, int32_t stripIndex, GroupState& group)
{
    if (HasColour(entry))
        group.colour = entry.colour;
    const float units = entry.panelWidth / 3.0f * pass.unit;
    const Sprite panel(pass.row, cursors.At(row), static_cast<float>(row), PanelFraction(pass, units), 1.0f);
    if (static_cast<int32_t>(i) == stripIndex)
        group.slotColumn = SlotColumnOf(panel);
    // Panels after the strip count from 0: with strip index 1, child 2 gets row 0 and child 3 row
    // 1. Skipped children still use up their number.
    const int32_t slotRow = static_cast<int32_t>(i) - stripIndex - 1;
    DrawPanel(pass, moduleId, entry, panel, SlotRow(group.slotColumn, slotRow), group.colour, group.switchedOff);
    cursors.At(row) += Advance(pass, units);
}

void ChainLayout::Measure(const RouteNode& node, Cursors& cursors, const Pass& pass, bool gap, int depth)
{
    if (gap)
        cursors.Current() += pass.unit / 6.0f;
    const size_t count = depth == 0 ? std::min(node.children.size(), kRowEntries) : node.children.size();
    for (size_t i = 0; i < count; ++i)
    {
        const RouteNode& child = node.children[i];
        if (child.moduleId != 0)
        {
            if (const HostEntry* entry = Entry(pass, child.moduleId))
                cursors.Current() += entry->panelWidth / 3.0f * pass.unit;
            continue;
        }
        // An empty group leaves before the row step: if child 2 is empty, child 3 goes to row 1,
        // not 2.
        if (child.children.empty())
            continue;
        // std::max keeps the modulo from dividing by zero when rows is 0.
        if (i >= 2)
            cursors.row = (cursors.row + 1) % std::max(pass.rows, 1);
        else if (i == 1 && pass.rows == 3)
            cursors.x[1] = cursors.x[2] = cursors.x[0];
        Measure(child, cursors, pass, gap, depth + 1);
    }
}

bool ChainLayout::Arrange(const RouteNode& node, Cursors& cursors, const Pass& pass, bool gap, int depth)
{
    if (depth == 0)
        ArrangeSideColumn(node, pass, 0);
    if (gap)
        cursors.Current() += Advance(pass, pass.unit / 6.0f);

    // Fresh for every call, so a nested group inherits neither the colour nor the switched-off
    // state of the group around it.
    GroupState group;
    const size_t count = depth == 0 ? std::min(node.children.size(), kRowEntries) : node.children.size();
    for (size_t i = 0; i < count; ++i)
    {
        const RouteNode& child = node.children[i];
        const HostEntry* named = api->FindHostEntry(child.moduleId);
        if (i == 0 && IsSwitchedOffChain(named))
            group.switchedOff = true;
        // The strip index is a member: a Mixer moves it for the panels that follow and for a group
        // arranged next, until a group returns and resets it to 0.
        if (named != nullptr && named->name == "Mixer")
            strip = 1;

        if (child.moduleId != 0)
        {
            const HostEntry* entry = Entry(pass, child.moduleId);
            if (entry == nullptr)
                continue;
            PlacePanel(pass, child.moduleId, i, *entry, cursors, cursors.row, strip, group);
            continue;
        }
        if (child.children.empty())
            continue;
        if (i >= 2)
        {
            cursors.row = (cursors.row + 1) % std::max(pass.rows, 1);
            AddRowLight(pass, static_cast<float>(cursors.row));
        }
        else if (i == 1 && pass.rows == 3)
        {
            cursors.x[1] = cursors.x[2] = cursors.x[0];
        }
        Arrange(child, cursors, pass, gap, depth + 1);
        strip = 0;
    }
    return true;
}

bool ChainLayout::ArrangeSideColumn(const RouteNode& node, const Pass& pass, int flag)
{
    // The row start is compared with the region's width: at width 1000, row.yy must exceed 500.
    if (flag != 0 || !(pass.row.yy > 0.5f * pass.region.ww) || node.children.size() < 6 ||
        node.children[5].children.empty())
        return false;
    const Sprite strips = pass.region.TopPart(kSideStrip);
    const std::vector<RouteNode>& side = node.children[5].children;
    for (size_t j = 0; j < side.size(); ++j)
    {
        // Nested groups are not entered. A skipped entry leaves its strip blank, since j still
        // counts it.
        if (side[j].moduleId == 0)
            continue;
        const HostEntry* entry = Entry(pass, side[j].moduleId);
        if (entry == nullptr)
            continue;
        const CanvasColor colour = HasColour(*entry) ? entry->colour : Color(kSideColumnColour);
        const Sprite panel(strips, 0.0f, static_cast<float>(j), 1.0f, 1.0f);
        if (View* view = ModuleView(pass, side[j].moduleId, *entry))
            DrawModuleView(*view, pass, panel, Sprite(), colour);
    }
    return true;
}
