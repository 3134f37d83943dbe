/*
 * Draws the module page frame by frame and takes its mouse input. _Draw derives the row rectangle
 * from the row count and page position, measures the chains to find the content width, and then
 * lets the same layout place and draw the panels. Sprites and connection records of the panels are
 * copied into this view's API, where the drop, rope and cable steps look for ports, so those steps
 * must follow the drawing. Frame carries the figures of one pass between the steps, while fixed
 * views, ropes and scroll position last from frame to frame.
 */
#include "ui/ModulesView.h"

#include "core/DrawList.h"
#include "core/Texture.h"
#include "engine/OndrelPlayer.h"
#include "framework/ModuleAPI.h"
#include "framework/PatchInfo.h"
#include "ui/ModulesViewFrame.h"
#include "ui/RenderComponent.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kSlide = 0.25f;          // page slide speed, of the display height
constexpr float kFixedBand = 0.3f;       // the band below the rows, of a row height
constexpr float kPanelScaleFlat = 0.98f; // panels scaled about their centres
constexpr float kPanelScaleShaded = 0.985f;
constexpr float kBarHeight = 0.02f;
// The lowest a mini rack's row is drawn to fit the view's width, of the
// height the row geometry gives it.
constexpr float kMiniLeastHeight = 0.5f;
} // namespace

// Lets the unique_ptr in fixedViews end a view through Destroy instead of a plain delete.
void ModulesView::ViewDeleter::operator()(View* view) const
{
    if (view != nullptr)
        view->Destroy();
}

ModulesView::ModulesView(ModuleAPI& rack, RenderComponent* renderLoop, float widthUnit)
    : View(rack, 1), loop(renderLoop), chainLayout(rack), twoRowsLayout(rack), unit(widthUnit)
{
    // The position is a sideways offset in view widths: 0 shows the left end, -1 moves the rows
    // one full width to the left. _Draw replaces these limits every frame once the content width
    // is known.
    horizontal.SetLimits(-1.0, 0.0);
    horizontal.SetPosition(0.0);
    horizontal.numVisibleItems = 1;
    horizontal.snap = false;
    horizontal.nudgeUponClick = false;

    rowTexture = api->CreateTexture(kTextureDrawn);
    overlayTexture = api->CreateTexture(kTextureDrawn);
    if (overlayTexture != nullptr)
        overlayTexture->GetLayer(0)->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(0x80000000u));
    barTexture = api->CreateTexture(kTextureDrawn);
    if (barTexture != nullptr)
    {
        // A vertical fade: both points share x 0.5 and y runs from 0 to 0.5, so the black grows
        // from clear to its strongest within the first half of the height.
        GradientSpec bar;
        bar.stops = 3;
        bar.x1 = 0.5f;
        bar.y1 = 0.0f;
        bar.x2 = 0.5f;
        bar.y2 = 0.5f;
        bar.colours[0] = Color(0x00000000u);
        bar.colours[1] = Color(0x60000000u);
        bar.colours[2] = Color(0xA0000000u);
        bar.positions[0] = 0;
        bar.positions[1] = 90;
        bar.positions[2] = 100;
        DrawList& layer = *barTexture->GetLayer(0);
        layer.SetGradient(bar);
        layer.Rect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    }

    // _Draw compares all three values, so a patch with the same path and row count but another
    // serial still closes this view.
    const PatchInfo& patch = rack.GetPatchInfo();
    patchName = patch.path;
    patchRows = patch.rows;
    patchSerial = patch.serial;
}

ModulesView::~ModulesView() = default;

const CableRope* ModulesView::GetRope(int host, int parameter) const
{
    // The ropes lie host by host, 20 to a host: host 2, parameter 5 is slot 45. Without the range
    // check parameter 20 would read the next host's first rope. Null also means that the parameter
    // has no rope.
    if (host < 0 || host >= kCableHosts || parameter < 0 || parameter >= kCableParameters)
        return nullptr;
    return ropes[static_cast<size_t>(kCableParameters * host + parameter)].get();
}

// The child draws into its own API. Its records have to be copied too, because the drop and cable
// code searches only this view's list and would otherwise not find the child's ports.
void ModulesView::DrawChild(View& view, const Sprite& panel, const Sprite& slot, MouseState& mouse,
                            const KeyState& keys)
{
    view.Draw(panel, slot, mouse, keys);
    for (const Sprite& sprite : view.GetSprites())
        api->AppendSprite(sprite);
    for (const ConnectionRecord& record : view.GetAPI()->GetConnections())
        api->AddConnectionRecord(record);
}

bool ModulesView::_Draw(const Sprite& region, MouseState& mouse, const KeyState& keys)
{
    juce::CriticalSection* playerLock = api->GetPlayerRecord();
    if (playerLock == nullptr)
        return true;
    // The lock is held until _Draw returns, on every path. A busy lock must answer true, since
    // false would close the view.
    const juce::GenericScopedTryLock<juce::CriticalSection> hold(*playerLock);
    if (!hold.isLocked())
        return true;

    const PatchInfo& patch = api->GetPatchInfo();
    if (patch.rows != patchRows || patch.path != patchName || patch.serial != patchSerial)
        return false;

    Frame frame(region, mouse, keys);
    if (const RouteNode* tree = api->GetChainTree())
        frame.tree = *tree;
    frame.displayHeight = api->GetDisplayRect().hh;
    OndrelModule::Scroller& page = loop->GetScroller(1);

    // At or below 0.5 the key slides the page onwards, above it back, so "t" works as a toggle.
    for (const Keys::KeyPress& key : keys.keys)
        if (key.character == u't')
            page.Scroll((page.GetPosition() <= 0.5 ? kSlide : -kSlide) * frame.displayHeight, Sprite());

    // The name decides, not the patch's row count: a mini rack gets one row whatever patchRows
    // says. Other patches get at least one, which keeps the divisions by h valid.
    const bool mini = patchName.find(" MINI") != std::string::npos;
    frame.rows = mini ? 1 : std::max(patchRows, 1);
    frame.gap = !mini && patchName != "INTRODUCTION";
    rows = frame.rows;
    gaps = frame.gap;
    const float h = static_cast<float>(frame.rows);

    if (page.GetPosition() > 0.5)
    {
        const Sprite strip = region.BottomPart(0.1f / h);
        if (mouse.Over(strip) && mouse.clicked > 0 && mouse.mute == 0)
        {
            page.Scroll(-kSlide * frame.displayHeight, Sprite());
            // Leaving before anything is drawn keeps this click from also reaching a panel under
            // the strip.
            return true;
        }
    }

    // Row geometry.
    const float a = frame.rows < 4 ? 1.0f / (h + 0.5f) : 1.0f / (h + 2.0f);
    const float top = frame.rows < 4 ? 0.2f * a : a;
    const float f = frame.rows < 4 ? 0.3f * a : a;
    frame.top = top;
    // A page position of 1 moves the rows down by 1 - f: with one row the top edge goes from 0.133
    // to 0.933 of the view.
    frame.row = Sprite(region, rowTexture, 0.0f, top + static_cast<float>(page.GetPosition()) * (1.0f - f), 1.0f, a);
    // Copied before the row gets its content width and sideways offset, so bars and cable points
    // refer to a rectangle that stays put when the rows scroll.
    frame.reference = frame.row;

    // A fixed view is made once, when its host first has a module, and then reused. If CreateView
    // gives null nothing is stored, and the next frame tries again.
    for (int host = kFirstFixedHost; host <= kLastFixedHost; ++host)
    {
        const HostEntry* entry = api->GetHostEntry(host);
        if (entry == nullptr || entry->moduleId.load() == 0 || fixedViews.count(host) != 0)
            continue;
        if (View* made = loop->CreateView(3, host))
            fixedViews.emplace(host, std::unique_ptr<View, ViewDeleter>(made));
    }

    // Measure the rows.
    api->ListHostEntries(frame.hosts);
    Layouter& layout = frame.rows == 2 ? static_cast<Layouter&>(twoRowsLayout) : chainLayout;
    // Measure counts in width units, so the pass goes without its row rectangle until the content
    // width is known; it is set just before Arrange.
    Layouter::Pass pass;
    pass.region = region;
    pass.hosts = &frame.hosts;
    pass.loop = loop;
    pass.mouse = &mouse;
    pass.keys = &keys;
    pass.rows = frame.rows;
    pass.unit = unit;
    pass.heightUnits = kHeightUnits;
    pass.overlay = overlayTexture;
    pass.panelScale = loop->GetGraphicsSettings().flat != 0 ? kPanelScaleFlat : kPanelScaleShaded;
    Layouter::Cursors measured;
    layout.Measure(frame.tree, measured, pass, frame.gap, 0);
    // The closing gap after the last panel, added to the current row's cursor only: 0.85 / 6 is
    // about 0.142 width units.
    if (frame.gap)
        measured.Current() += unit / 6.0f;
    const float widest = *std::max_element(measured.x.begin(), measured.x.end());

    // A mini rack is the few modules a built-in patch shows at one glance,
    // in one row: a row wider than the view is drawn lower (never below half
    // its height) so that it fits, and the last panel is not cut off at the
    // window's edge. Wider still, it scrolls like any other row.
    if (mini && widest > 0.0f && widest * frame.row.hh / kHeightUnits > region.ww)
    {
        // With a view 1000 wide, a row 600 high and widest 2.334, the row would be 1200 wide; a
        // height of 500 makes it exactly 1000. At widest 4.668 the fit would be 250, so the floor
        // of 300 applies and the 1200 wide row scrolls.
        const float fitted = std::max(region.ww * kHeightUnits / widest, kMiniLeastHeight * frame.row.hh);
        frame.row.hh = fitted;
        // Both rectangles must shrink together, or bars and cable thickness would keep the old
        // height while the panels use the new one.
        frame.reference.hh = fitted;
    }

    // Width and sideways offset: narrow content is centred, wide content
    // scrolls from 0 to the view's width less its own.
    frame.row.ww = widest * frame.row.hh / kHeightUnits;
    // The free share of the view. Content 600 wide in a view of 1000 gives 0.4, and equal limits
    // of 0.2 pin it in the centre; content 1500 wide gives -0.5, so the offset may run from -0.5
    // to 0.
    const float d = (region.ww - frame.row.ww) / region.ww;
    if (d > 0.0f)
        horizontal.SetLimits(d / 2.0f, d / 2.0f);
    else
        horizontal.SetLimits(d, 0.0);
    horizontal.position = std::clamp(horizontal.position, horizontal.low, horizontal.high);
    page.SetLimits(0.0, 1.0);
    frame.row.xx = region.xx + region.ww * static_cast<float>(horizontal.position);
    rowRect = frame.row;

    const bool dark = loop->GetGraphicsSettings().flags0 != 0;
    // A pointer x of 0 gives 0.475 and one of the full view width 0.625, so the light follows the
    // mouse only slightly.
    frame.lightX = dark ? 0.475f + 0.15f * static_cast<float>(mouse.mx + mouse.dx) / region.ww : 0.5f;
    api->AddCircle(frame.lightX, -0.5f, 1.0f, 0.075f);

    // Drawn before the width test, so the fixed panels appear even when the chains are empty.
    DrawFixedPanels(frame);
    if (!(widest > 0.0f))
        return true;

    api->AddCircle(frame.lightX, (frame.row.yy - 0.2f * frame.row.hh) / region.hh, 1.0f, 0.075f);
    pass.row = frame.row;
    // Without this, sprites left from the last frame would be copied again below.
    layout.GetAPI()->ClearSprites();
    // Arrange needs cursors at 0, and the measured set still holds the row totals.
    Layouter::Cursors cursors;
    layout.Arrange(frame.tree, cursors, pass, frame.gap, 0);
    for (const Sprite& sprite : layout.GetSprites())
        api->AppendSprite(sprite);
    for (const ConnectionRecord& record : layout.GetAPI()->GetConnections())
        api->AddConnectionRecord(record);

    // Bars above the first row and under each row.
    const int bars = frame.rows <= 3 ? frame.rows : 0;
    for (int i = 0; i <= bars; ++i)
    {
        // Each bar ends on its row boundary: bar 1 covers 0.98 to 1.0 row heights.
        const Sprite bar = frame.reference.RowSpan(static_cast<float>(i) - kBarHeight, kBarHeight);
        api->DrawSprite(bar, barTexture, 0.0f, 0.0f);
    }

    if (mouse.mute == 0)
        DropModule(frame);
    UpdateRopes(frame);
    DrawRopes(frame);
    PullCable(frame);
    // mute is read again here because PullCable sets it while a cable is drawn; the rows then stay
    // still under the drag.
    if (mouse.mute == 0)
        Scroll(frame);
    api->SnapshotParameters();
    return true;
}

void ModulesView::DrawFixedPanels(Frame& frame)
{
    const Sprite& row = frame.row;
    const float h = static_cast<float>(frame.rows);
    // The band takes its height and vertical place from the row, so it slides with the page. Both
    // panels in it take x and width from the region instead, which keeps them still when the rows
    // scroll sideways.
    Sprite band = row.RowSpan(h, kFixedBand);
    for (auto& [host, view] : fixedViews)
    {
        Sprite panel = band;
        if (host == kFirstFixedHost)
        {
            panel.xx = frame.region.xx;
            panel.ww = 0.33f * frame.region.ww;
        }
        else if (host == kFirstFixedHost + 1)
        {
            panel.xx = frame.region.xx + 0.33f * frame.region.ww;
            panel.ww = 0.66f * frame.region.ww;
            api->AddCircle(0.3f, std::pow(1.2f, 1.0f / h), 1.0f, 0.35f / h);
        }
        else
        {
            // The remaining host uses the space above the first row. It is cut from the region, so
            // it does not slide with the page.
            panel = frame.region.TopPart(frame.top);
            api->AddCircle(0.5f, -0.3f / h, 1.0f, 0.075f);
        }
        DrawChild(*view, panel, Sprite(), frame.mouse, frame.keys);
    }
}

void ModulesView::Scroll(Frame& frame)
{
    MouseState& mouse = frame.mouse;
    OndrelModule::Scroller& page = loop->GetScroller(1);
    const float h = static_cast<float>(frame.rows);
    if (page.GetPosition() < 0.5)
    {
        horizontal.DragHorizontal(mouse, false, frame.reference.TopPart(h));
    }
    else
    {
        // Once the page is down, a mostly sideways wheel movement seeks instead of scrolling the
        // rows. Equal amounts count as vertical and give 0.
        const bool sideways = std::fabs(mouse.wx) > std::fabs(mouse.wy);
        api->SetSeekSeconds(sideways ? static_cast<double>(mouse.wx) : 0.0, true);
    }
    const float wheel = mouse.wy;
    // Hides the vertical wheel from the page scroller, so that only dragging slides the page here;
    // the value is put back for whoever reads the mouse next.
    mouse.wy = 0.0f;
    page.Drag(mouse, false, frame.row.TopPart(h), false);
    mouse.wy = wheel;
}
