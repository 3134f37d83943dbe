#pragma once

#include "framework/Scroller.h"
#include "framework/View.h"
#include "ui/CableRope.h"
#include "ui/ChainLayout.h"
#include "ui/TwoRowsLayout.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class RenderComponent;
class Texture;
struct ConnectionRecord;

// The module page of the rack: the patch-settings panel on top, the chains of
// module panels in one to three rows (placed by the chain layouts), the
// MIDI-control and keyboard panels in a band below the rows, and the patch
// cables between parameter ports drawn as hanging ropes. The user scrolls the
// rows sideways, slides the page down and up ("t", and a click on the bottom
// strip while it is down), drops a dragged module onto a chain slot (or, after
// passing a slot, away from all of them) and pulls new cables from port to
// port. A mini rack's single row, when wider than the view, is drawn lower
// (down to half its height) so that all of it fits; rows wider still scroll.
//
// A frame runs inside the player's lock, entered with a try: a busy lock skips
// the frame. The view answers false (close) once the current patch differs
// from the one it was made for; the rack then makes a new one. Module moves
// leave as commands (ModuleAPI::MovePlugin); cables are written at once
// (ModuleAPI::ConnectParameters) under the lock.
//
// Never on the view stack; the rack draws it inside itself.
//
// Threads: the render thread.
class ModulesView : public View
{
public:
    static constexpr int kFirstFixedHost = 32; // MIDI control, keyboard, patch settings
    static constexpr int kLastFixedHost = 34;
    static constexpr int kCableHosts = 35;
    static constexpr int kCableParameters = 20;
    static constexpr int kRopeSlots = 2000;
    // The layouts' row height in width units.
    static constexpr float kHeightUnits = 1.167f;
    // The port type of a chain slot.
    static constexpr int kSlotPort = 8;

    // rack: the rack's API (parent of this view's); loop: makes the module
    // views and holds the page scroller (GetScroller(1)); unit: the layouts'
    // width unit (the rack passes 0.85).
    ModulesView(ModuleAPI& rack, RenderComponent* loop, float unit);
    ~ModulesView() override;

    void OnClose() override {}
    bool GetFlag() override { return false; }
    // One frame; false when the patch changed.
    bool _Draw(const Sprite& region, MouseState& mouse, const KeyState& keys) override;

    // The port a new cable starts from: among records of types 0, 2, 4, 5 and
    // 7 under the pointer (whole pixels), the smallest; the first on ties.
    // Null when none.
    static const ConnectionRecord* FindSourcePort(const std::vector<ConnectionRecord>& ports, const MouseState& mouse);
    // The port a cable from a port of type sourceType may end on: the
    // smallest record under the pointer whose type fits; null when none.
    static const ConnectionRecord* FindTargetPort(const std::vector<ConnectionRecord>& ports, const MouseState& mouse,
                                                  int sourceType);
    // Whether a cable from a port of type `from` may end on one of type `to`.
    static bool CableFits(int from, int to);

    // Frame figures the tests and the rack read.
    int GetRowCount() const { return rows; }
    bool HasGaps() const { return gaps; }
    const Sprite& GetRowRect() const { return rowRect; }
    OndrelModule::Scroller& GetHorizontalScroller() { return horizontal; }
    const CableRope* GetRope(int host, int parameter) const;

private:
    struct Frame;
    void DrawFixedPanels(Frame& frame);
    void DropModule(Frame& frame);
    void UpdateRopes(Frame& frame);
    void DrawRopes(Frame& frame);
    void PullCable(Frame& frame);
    void Scroll(Frame& frame);
    // Draws a view and copies its sprites and connection records.
    void DrawChild(View& view, const Sprite& panel, const Sprite& slot, MouseState& mouse, const KeyState& keys);
    // The centre of a port in units of the reference rectangle.
    static Sprite::Point PortCentre(const ConnectionRecord& port, const Sprite& reference);
    void DrawLine(const Sprite& reference, const Sprite::Point* points, int count, float thickness);

    struct ViewDeleter
    {
        void operator()(View* view) const;
    };

    RenderComponent* loop = nullptr; // not owned
    OndrelModule::Scroller horizontal;
    std::map<int, std::unique_ptr<View, ViewDeleter>> fixedViews;
    Texture* rowTexture = nullptr;     // of this view's API
    Texture* overlayTexture = nullptr; // of this view's API
    Texture* barTexture = nullptr;     // of this view's API
    int32_t dropModule = 0, dropTarget = 0, dropSlot = 0;
    std::array<std::unique_ptr<CableRope>, kRopeSlots> ropes;
    int32_t sourceHost = -1, sourceParameter = -1, sourceType = 0;
    std::string patchName;
    int32_t patchRows = 0;
    int32_t patchSerial = 0;
    ChainLayout chainLayout;
    TwoRowsLayout twoRowsLayout;
    float unit = 0.85f;

    // Of the last frame.
    int32_t rows = 1;
    bool gaps = true;
    Sprite rowRect;
};
