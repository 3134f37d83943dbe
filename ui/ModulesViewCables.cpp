/*
 * Turns drags on the module page into module moves and new cables, and keeps one rope for each
 * parameter that stores a cable. All of it works from the connection records gathered while the
 * panels were drawn in the same frame. The drop fields and the cable source are remembered between
 * frames, because a drag is followed over many of them. Ports and pointer are compared in pixels,
 * but rope and cable points are kept relative to frame.reference, so UpdateRopes must convert them
 * before DrawRopes steps and draws the ropes.
 */
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "ui/ModulesView.h"
#include "ui/ModulesViewFrame.h"

#include <cmath>

namespace
{
constexpr uint32_t kRopeColour = 0x80A0A0A0u;
constexpr uint32_t kNewCableColour = 0xFFFFFFFFu;
constexpr float kCableThickness = 0.01f;

// The right and bottom edges are outside, so two rectangles that touch do not both claim the
// point: one from 10 to 20 takes 10 but not 20.
bool PointInRectF(const Sprite& r, float x, float y)
{
    return r.xx <= x && x < r.xx + r.ww && r.yy <= y && y < r.yy + r.hh;
}

// The fraction is dropped, so 10.5 by 3 counts as 31. Ports that differ by less than a pixel can
// tie, and the earlier record then wins.
int64_t Area(const Sprite& r)
{
    return static_cast<int64_t>(r.ww * r.hh);
}

bool LeftDrag(const MouseState& mouse)
{
    return mouse.dragging != 0 && mouse.rightButton == 0;
}

const ConnectionRecord* FindPort(const std::vector<ConnectionRecord>& ports, int host, int parameter)
{
    for (const ConnectionRecord& port : ports)
        if (port.host == host && port.parameter == parameter)
            return &port;
    return nullptr;
}
} // namespace

// Types 4 and 7 can be either end of a cable, and each also fits its own type. Types 0, 2 and 5
// only start one; 1, 3 and 6 only end one.
bool ModulesView::CableFits(int from, int to)
{
    switch (from)
    {
        case 0: return to == 1;
        case 2:
        case 4: return to == 3 || to == 4 || to == 6 || to == 7;
        case 5:
        case 7: return to == 6 || to == 7;
        default: return false;
    }
}

const ConnectionRecord* ModulesView::FindSourcePort(const std::vector<ConnectionRecord>& ports, const MouseState& mouse)
{
    const ConnectionRecord* best = nullptr;
    for (const ConnectionRecord& port : ports)
    {
        const int t = port.portType;
        // These are the types for which CableFits has a case. The two lists must change together,
        // or a cable could start that fits nowhere.
        if (t != 0 && t != 2 && t != 4 && t != 5 && t != 7)
            continue;
        if (!mouse.Over(port.rect))
            continue;
        if (best == nullptr || Area(port.rect) < Area(best->rect))
            best = &port;
    }
    return best;
}

const ConnectionRecord* ModulesView::FindTargetPort(const std::vector<ConnectionRecord>& ports, const MouseState& mouse,
                                                    int type)
{
    const float x = static_cast<float>(mouse.mx + mouse.dx), y = static_cast<float>(mouse.my + mouse.dy);
    const ConnectionRecord* best = nullptr;
    for (const ConnectionRecord& port : ports)
    {
        if (!CableFits(type, port.portType) || !PointInRectF(port.rect, x, y))
            continue;
        // The smallest wins, so a port lying inside a larger one can still be reached.
        if (best == nullptr || Area(port.rect) < Area(best->rect))
            best = &port;
    }
    return best;
}

Sprite::Point ModulesView::PortCentre(const ConnectionRecord& port, const Sprite& reference)
{
    return reference.ToRelative(Sprite::Point{port.rect.xx + port.rect.ww / 2.0f, port.rect.yy + port.rect.hh / 2.0f});
}

void ModulesView::DrawLine(const Sprite& reference, const Sprite::Point* points, int count, float thickness)
{
    static_assert(sizeof(Sprite::Point) == 2 * sizeof(float), "points are pairs of floats");
    api->DrawLine(reference, &points[0].x, count, thickness, 0.0f, 1.0f, uint8_t{0});
}

// Works in two stages: while the drag lasts it notes the slot under the pointer, and the first
// frame after the release sends the move.
void ModulesView::DropModule(Frame& frame)
{
    MouseState& mouse = frame.mouse;
    int dragged = 0;
    Sprite ghost;
    if (api->GetDragRecord(dragged, ghost) && dragged != 0 && LeftDrag(mouse))
    {
        // Cleared in each frame of the drag, so a slot the pointer has left is no longer the
        // target. dropModule stays set, and a release outside all slots then sends the move with
        // target 0.
        dropTarget = 0;
        dropSlot = 0;
        const float x = static_cast<float>(mouse.mx + mouse.dx), y = static_cast<float>(mouse.my + mouse.dy);
        for (const ConnectionRecord& port : api->GetConnections())
        {
            if (port.portType != kSlotPort || !PointInRectF(port.rect, x, y))
                continue;
            int32_t target = 0;
            // The record holds a slot index, but the drop needs a module id, so the map is
            // searched for the entry with that index. An id of 0 counts as not found.
            for (const auto& [id, entry] : frame.hosts)
                if (entry != nullptr && entry->slotIndex.load() == port.host)
                    target = id;
            if (target == 0)
                continue;
            dropModule = dragged;
            dropTarget = target;
            dropSlot = port.parameter;
            // The dragged picture jumps to the slot's corner to show where the module would land.
            ghost.xx = port.rect.xx;
            ghost.yy = port.rect.yy;
        }
        ghost.meter = 1.0f; // lit
        if (ghost.kind == kSpriteTexture && ghost.texture != nullptr)
            ghost.texture->SetPixelSize(ghost.ww, ghost.hh);
        api->AddSprite(ghost);
        return;
    }
    if (LeftDrag(mouse) || dropModule == 0)
        return;
    if (dropTarget == 0)
    {
        api->MovePlugin(dropModule, 0, kCommandMovePlugin);
        dropModule = 0;
        return;
    }
    // The slot is made, when the chain is shorter, through a rack edit that
    // publishes the tree; the move command then works on that node.
    const uint64_t slot = api->EnsureChainSlot(dropTarget, dropSlot);
    // The drop fields are kept, so the next frame tries again.
    if (slot == 0)
        return;
    api->MovePlugin(dropModule, slot, kCommandMovePlugin);
    // Cleared once the command is sent, otherwise every following frame would send it again.
    dropModule = dropTarget = dropSlot = 0;
}

void ModulesView::UpdateRopes(Frame& frame)
{
    const std::vector<ConnectionRecord>& ports = api->GetConnections();
    for (int host = 0; host < kCableHosts; ++host)
    {
        const ParameterRecord* block = api->GetParameterBlock(host);
        for (int parameter = 0; parameter < kCableParameters; ++parameter)
        {
            std::unique_ptr<CableRope>& rope = ropes[static_cast<size_t>(kCableParameters * host + parameter)];
            const ParameterRecord* record = block != nullptr ? &block[parameter] : nullptr;
            // The cable is stored at its receiving end: this record names the port it comes from.
            // A host without a parameter block loses all its ropes here.
            if (record == nullptr || record->kind != kCableKind)
            {
                rope.reset();
                continue;
            }
            const ConnectionRecord* linked = FindPort(ports, record->linkHost, record->linkParameter);
            const ConnectionRecord* own = FindPort(ports, host, parameter);
            // With either port absent from this frame's records, an existing rope keeps its last
            // ends and is still drawn; a new one waits until both appear.
            if (linked == nullptr || own == nullptr)
                continue;
            const Sprite::Point from = PortCentre(*linked, frame.reference);
            const Sprite::Point to = PortCentre(*own, frame.reference);
            if (rope != nullptr)
                rope->SetEnds(from, to);
            else
                rope = std::make_unique<CableRope>(from, to);
        }
    }
}

void ModulesView::DrawRopes(Frame& frame)
{
    SetColour(Color(kRopeColour));
    for (std::unique_ptr<CableRope>& rope : ropes)
    {
        if (rope == nullptr)
            continue;
        // One step per drawn frame, so the ropes stand still in frames that are skipped.
        rope->Step();
        DrawLine(frame.reference, rope->GetPoints().data(), CableRope::kPoints,
                 kCableThickness / static_cast<float>(frame.rows));
    }
}

void ModulesView::PullCable(Frame& frame)
{
    MouseState& mouse = frame.mouse;
    if (mouse.mute != 0 || !LeftDrag(mouse))
    {
        // Runs when the drag ends or something else has muted the mouse. sourceType may keep its
        // old value, as it is read only while a source is set.
        sourceHost = sourceParameter = -1;
        return;
    }
    const std::vector<ConnectionRecord>& ports = api->GetConnections();
    // Once found, the source stays the same until the drag ends, whatever the pointer passes over.
    if (sourceHost < 0)
    {
        if (const ConnectionRecord* source = FindSourcePort(ports, mouse))
        {
            sourceHost = source->host;
            sourceParameter = source->parameter;
            sourceType = source->portType;
        }
    }
    if (sourceHost < 0)
        return;
    // Host and parameter are remembered instead of a pointer, since the records are gathered anew
    // and the port may have moved.
    const ConnectionRecord* source = FindPort(ports, sourceHost, sourceParameter);
    if (source == nullptr)
        return;
    mouse.mute = 1;
    Sprite::Point end = frame.reference.ToRelative(
        Sprite::Point{static_cast<float>(mouse.mx + mouse.dx), static_cast<float>(mouse.my + mouse.dy)});
    if (const ConnectionRecord* target = FindTargetPort(ports, mouse, sourceType))
    {
        // Types 4 and 7 fit themselves, so the source port can turn up as its own target; this
        // keeps it from being connected to itself.
        const bool same = target->host == sourceHost && target->parameter == sourceParameter;
        if (mouse.dragRelease != 0 && !same)
            api->ConnectParameters(sourceHost, sourceParameter, target->host, target->parameter);
        // The loose end snaps to the port's centre before the release, which shows that the cable
        // fits there.
        end = PortCentre(*target, frame.reference);
    }
    const Sprite::Point cable[2] = {PortCentre(*source, frame.reference), end};
    SetColour(Color(kNewCableColour));
    DrawLine(frame.reference, cable, 2, kCableThickness / static_cast<float>(frame.rows));
}
