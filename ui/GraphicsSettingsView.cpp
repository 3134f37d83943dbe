/*
 * Offers one style choice and, on APPLY, writes it to the preferences and opens a restart notice.
 * The constructor makes the textures and presets the selector from the running style. LayoutFor
 * gives the rectangles that _Draw uses both for drawing and for testing the mouse, so the two
 * cannot drift apart. The choice lives in the selector and passes through WriteStyleFile to
 * WriteStyleText; the running style itself is not touched.
 */
#include "ui/GraphicsSettingsView.h"

#include "app/PreferencesFile.h"
#include "app/TonvikInterface.h"
#include "core/ByteBuffer.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/PointerLight.h"
#include "framework/MotherModuleAPI.h"
#include "framework/RenderLoop.h"
#include "framework/UserDataFiles.h"
#include "framework/WarningView.h"

#include <cstdio>

namespace
{
// The brightness line the page writes; readers skip it.
constexpr float kBrightness = 0.2f;
} // namespace

GraphicsSettingsView::DepthSelector::DepthSelector()
{
    numVisibleItems = 3;
}

std::string GraphicsSettingsView::DepthSelector::GetItemName(int i)
{
    if (i == kFlat)
        return "FLAT";
    if (i == kDefault)
        return "DEFAULT";
    return "?";
}

GraphicsSettingsView::GraphicsSettingsView(RenderLoop* renderLoop, TonvikInterface& controller)
    : View(*controller.GetModuleHost(), 1), owner(renderLoop), programApi(*controller.GetModuleHost())
{
    backdrop = api->CreateTexture(kTextureDrawn);
    if (backdrop != nullptr)
        backdrop->GetLayer(0)->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(0xD0000000));
    caption = api->CreateButton("STYLE");
    depthTexture = api->CreateTexture(kTextureDrawn);
    applyButton = api->CreateButton("APPLY");
    // Starts from the style in use, so APPLY without a pick writes the present depth again.
    depthSelector.chosen = api->GetStyle().flat == 0 ? kDefault : kFlat;
}

GraphicsSettingsView::Layout GraphicsSettingsView::LayoutFor(const Sprite& area)
{
    Layout layout;
    const Sprite panel(area, 0.1f, 0.2f, 0.8f, 0.25f);
    layout.caption = panel.TopPart(0.3f).LeftPart(0.45f);
    // In fractions of the page the selector starts at 0.2 + 0.35 * 0.25 = 0.2875, is 0.1125 high
    // and 0.36 wide, and so ends at 0.4, above the button at 0.6.
    layout.depth = panel.RowSpan(0.35f, 0.45f).LeftPart(0.45f);
    layout.apply = Sprite(area, 0.4f, 0.6f, 0.2f, 0.1f);
    return layout;
}

bool GraphicsSettingsView::_Draw(const Sprite& area, MouseState& mouse, const KeyState&)
{
    AddPointerLight(*api, mouse);
    SetColour(Color(0xFF608D30));
    api->DrawSprite(area, backdrop, 0.0f, 0.0f);

    const Layout layout = LayoutFor(area);
    api->DrawSprite(layout.caption, caption, 0.0f, 0.0f);
    if (depthTexture != nullptr)
        depthSelector.DrawSelector(*api, layout.depth, *depthTexture, mouse, api->GetStyle(), -1);

    const bool over = mouse.Over(layout.apply);
    api->DrawSprite(layout.apply, applyButton, 0.0f, over ? 1.0f : 0.0f);
    // Only a click on the button with an unmuted mouse goes on; every other frame keeps the page.
    if (!over || mouse.mute != 0 || mouse.clicked <= 0)
        return true;

    // A failed write is reported by the file tree; the notice shows anyway.
    WriteStyleFile(depthSelector.chosen);
    if (owner != nullptr)
        owner->OpenView(new WarningView(programApi, owner, kRestartNotice));
    // Reached after each APPLY, even when there is no owner to show the notice.
    return false;
}

void GraphicsSettingsView::WriteStyleText(ByteBuffer& out, int depth)
{
    char brightness[64];
    // "%f" prints six decimals, so the file holds "0.200000".
    std::snprintf(brightness, sizeof(brightness), "%f", static_cast<double>(kBrightness));
    // Any depth other than kFlat is written as "default", so an unexpected index still gives a
    // known word.
    const std::string text = std::string("style : Style\n{\n   depth : ") + (depth == kFlat ? "flat" : "default") +
                             "\n   brightness : " + brightness + "\n}\n";
    out.WriteString(text.c_str());
}

bool GraphicsSettingsView::WriteStyleFile(int depth)
{
    const auto preferences = OpenFileTree(PreferencesFile::kFolder, false, true);
    if (preferences == nullptr || !preferences->IsValid())
        return false;
    ByteBuffer bytes;
    WriteStyleText(bytes, depth);
    return preferences->WriteBuffer(kFileName, bytes);
}
