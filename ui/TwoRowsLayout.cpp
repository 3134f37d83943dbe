/*
 * Measures and places the rack's panels on two row cursors. Measure only advances the cursors;
 * Arrange walks the same tree with the same row choices and also places panels and row lights.
 * Both recurse into nested groups and share mixerSeen, so their tests and resets must stay in
 * step.
 */
#include "ui/TwoRowsLayout.h"

#include "engine/OndrelPlayer.h"
#include "framework/ModuleAPI.h"

#include <algorithm>

TwoRowsLayout::TwoRowsLayout(ModuleAPI& parent) : ChainLayout(parent)
{
}

bool TwoRowsLayout::IsMixer(int32_t moduleId)
{
    const HostEntry* entry = api->FindHostEntry(moduleId);
    if (entry != nullptr && entry->name == "Mixer")
    {
        mixerSeen = 1;
        return true;
    }
    return false;
}

void TwoRowsLayout::Measure(const RouteNode& node, Cursors& cursors, const Pass& pass, bool gap, int depth)
{
    bool firstRow = true;
    const size_t count = depth == 0 ? std::min(node.children.size(), kRowEntries) : node.children.size();
    for (size_t i = 0; i < count; ++i)
    {
        const RouteNode& child = node.children[i];
        if (child.moduleId != 0)
        {
            const HostEntry* entry = Entry(pass, child.moduleId);
            if (entry == nullptr)
                continue;
            // A panelWidth of 12 at unit 30 advances the cursor by 12 / 3 * 30 = 120.
            cursors.At(firstRow ? 0 : 1) += entry->panelWidth / 3.0f * pass.unit;
            // Once the mixer is seen the test short-circuits and firstRow keeps its value: true if
            // the mixer came first, false if another panel did.
            if (mixerSeen == 0 && !IsMixer(child.moduleId))
                firstRow = false;
            continue;
        }
        if (child.children.empty())
            continue;
        Measure(child, cursors, pass, gap, depth + 1);
        // The nested call may have set this member; clearing it keeps one group's mixer from
        // affecting the next.
        mixerSeen = 0;
    }
    if (gap)
        cursors.At(1) += pass.unit / 6.0f;
}

bool TwoRowsLayout::Arrange(const RouteNode& node, Cursors& cursors, const Pass& pass, bool gap, int depth)
{
    if (depth == 0)
        ArrangeSideColumn(node, pass, 0);
    AddRowLight(pass, 0.0f);

    GroupState group;
    bool firstRow = true;
    const size_t count = depth == 0 ? std::min(node.children.size(), kRowEntries) : node.children.size();
    for (size_t i = 0; i < count; ++i)
    {
        const RouteNode& child = node.children[i];
        if (i == 0 && IsSwitchedOffChain(api->FindHostEntry(child.moduleId)))
            group.switchedOff = true;

        if (child.moduleId != 0)
        {
            const HostEntry* entry = Entry(pass, child.moduleId);
            if (entry == nullptr)
                continue;
            // Placed before IsMixer runs, so the mixer itself passes mixerSeen 0 and the panels
            // after it pass 1.
            PlacePanel(pass, child.moduleId, i, *entry, cursors, firstRow ? 0 : 1, mixerSeen, group);
            if (mixerSeen == 0 && !IsMixer(child.moduleId))
            {
                AddRowLight(pass, static_cast<float>(cursors.row));
                firstRow = false;
            }
            continue;
        }
        if (child.children.empty())
            continue;
        if (i >= 2)
            AddRowLight(pass, static_cast<float>(cursors.row));
        Arrange(child, cursors, pass, gap, depth + 1);
        mixerSeen = 0;
    }
    if (gap)
        cursors.At(1) += Advance(pass, pass.unit / 6.0f);
    return true;
}
