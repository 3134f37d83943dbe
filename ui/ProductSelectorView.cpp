/*
 * Offers a row of tracker buttons, shows the title of the one under the pointer and loads the
 * clicked one into the rack. One table supplies the colour, icon, title, module and kind for each
 * column. The constructor draws the fixed textures, and _Draw then lays out, hit-tests and draws
 * each frame, repainting the title only when the hovered kind changes. A click runs Load and ends
 * the page.
 */
#include "ui/ProductSelectorView.h"

#include "app/TonvikInterface.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "engine/OndrelPlayer.h"
#include "framework/InstrumentKind.h"
#include "framework/ModuleAPI.h"
#include "framework/PointerLight.h"

namespace
{
constexpr Texture::Rect kWhole{};

// The row order is the column order. The network tracker must stay last, since VisibleTrackers
// hides it by shortening the count, and the kinds must differ, since the title is repainted only
// on a change of kind.
const ProductSelectorView::Tracker kTrackerTable[ProductSelectorView::kTrackers] = {
    {0xFF903050, 1, {0.1f, 0.18f, -1.0f, -0.78f}, "TONVIK 3", 3, "Tonvik 3", kInstrumentGuitar},
    {0xFF905030, 1, {0.1f, 0.18f, -1.0f, -0.78f}, "TONVIK 3 HEX", 4, "Tonvik 3 HEX", kInstrumentHexGuitar},
    {0xFF305090, 20, {0.1f, 0.18f, -1.0f, -0.78f}, "DUNMOR 3", 3, "Dunmor 3", kInstrumentBass},
    {0xFF509030, 2, {0.3f, 0.18f, 0.4f, -0.78f}, "ARVANE/SORRIN 3", 3, "Arvane 3", kInstrumentCello},
    {0xFF404040, 1, {0.1f, 0.18f, -1.0f, -0.78f}, "TONVIK over NETWORK", 3, "Tonvik Network", kInstrumentNetwork},
};
} // namespace

const ProductSelectorView::Tracker& ProductSelectorView::TrackerAt(int column)
{
    // The column is not checked, so it must lie within the table.
    return kTrackerTable[column];
}

ProductSelectorView::ProductSelectorView(ModuleAPI& parent, RenderLoop* renderLoop, TonvikInterface& owningController)
    : View(parent, 1), owner(renderLoop), controller(owningController)
{
    backdrop = api->CreateTexture(kTextureDrawn);
    if (backdrop != nullptr)
        backdrop->GetLayer(0)->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(0xD0000000));
    introduction = api->CreateTexture(kTextureDrawn);
    if (introduction != nullptr)
        introduction->DrawText(kIntroduction, kWhole, 0.7f, 6, 1);
    question = api->CreateTexture(kTextureDrawn);
    if (question != nullptr)
        question->DrawText(kQuestion, kWhole, 0.7f, 1, 1);
    // Left blank here; ShowTitle paints it on the first hover.
    title = api->CreateTexture(kTextureDrawn);
    for (int column = 0; column < kTrackers; ++column)
    {
        Texture* button = api->CreateTexture(kTextureDrawn);
        buttons[column] = button;
        // A texture that could not be made leaves a null slot, and the remaining buttons are still
        // prepared.
        if (button == nullptr)
            continue;
        const Tracker& t = kTrackerTable[column];
        button->FillBox(kWhole, 0.1f, 0.0f, 0.2f);
        button->DrawIcon(t.icon, t.iconBox[0], t.iconBox[1], t.iconBox[2], t.iconBox[3], 0.0f, 0.0f, 0.5f);
        button->SetBoxLevel(kWhole, 0.5f);
    }
}

ProductSelectorView::Layout ProductSelectorView::LayoutFor(const Sprite& area)
{
    Layout layout;
    const Sprite square = area.Scaled(0.9f).FitAspect(1.0f);
    layout.introduction = square.RowSpan(0.05f, 0.25f);
    layout.question = square.RowSpan(0.3f, 0.2f);
    // The band takes a fifth of the square's height and is split into as many columns as there are
    // trackers, so with five each cell is itself square: a side of 720 gives cells of 144 by 144
    // before the 0.9 shrink.
    const Sprite band = square.RowSpan(0.5f, 0.2f);
    for (int column = 0; column < kTrackers; ++column)
        layout.buttons[column] = band.Column(column, kTrackers).Scaled(0.9f);
    layout.title = square.RowSpan(0.8f, 0.1f);
    return layout;
}

int ProductSelectorView::VisibleTrackers()
{
    // The setting is read anew on each call, so a change shows without reopening the page. Hiding
    // the last tracker leaves its column blank, because the layout still divides by kTrackers.
    return api->GetSetting("networking").empty() ? kTrackers - 1 : kTrackers;
}

bool ProductSelectorView::_Draw(const Sprite& area, MouseState& mouse, const KeyState&)
{
    AddPointerLight(*api, mouse);
    api->DrawSprite(area, backdrop, 0.0f, 0.0f);

    const Layout layout = LayoutFor(area);
    api->DrawSprite(layout.introduction, introduction, 0.0f, 0.0f);
    api->DrawSprite(layout.question, question, 0.0f, 0.0f);

    const bool click = mouse.mute == 0 && mouse.clicked > 0;
    bool hovering = false;
    for (int column = 0; column < VisibleTrackers(); ++column)
    {
        const Tracker& t = kTrackerTable[column];
        const bool over = mouse.Over(layout.buttons[column]);
        // Set just before its sprite, because each button has its own colour.
        SetColour(Color(t.colour));
        api->DrawSprite(layout.buttons[column], buttons[column], 0.0f, over ? 1.0f : 0.0f);
        if (!over)
            continue;
        hovering = true;
        if (t.kind != shownKind)
            ShowTitle(t);
        if (click)
        {
            Load(t);
            // Leaves at once, so the buttons to the right and the title are not drawn in this last
            // frame.
            return false;
        }
    }
    // The texture keeps its text while nothing is hovered, so returning to the same tracker needs
    // no repaint.
    if (hovering)
        api->DrawSprite(layout.title, title, 0.0f, 0.0f);
    return true;
}

void ProductSelectorView::ShowTitle(const Tracker& tracker)
{
    // Recorded before the null check, so a missing title texture does not bring the call back on
    // every hovered frame.
    shownKind = tracker.kind;
    if (title == nullptr)
        return;
    title->Clear();
    title->GetLayer(0)->changed = 1;
    title->DrawText(tracker.title, kWhole, 0.7f, tracker.titleLines, 1);
    ++titleDraws;
}

void ProductSelectorView::Load(const Tracker& tracker)
{
    OndrelPlayer* player = controller.GetPlayer();
    if (player == nullptr)
        return;
    uint64_t entry = 0;
    {
        // The audio thread reads the published copy, never this tree.
        OndrelPlayer::ScopedRackEdit edit(*player);
        // Only the node's id leaves this block; the edit ends before LoadPluginAt is called with
        // it.
        entry = edit.Routes().EnsureChild(0).nodeId;
    }
    api->LoadPluginAt(entry, tracker.module);
}
