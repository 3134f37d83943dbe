#include "ui/DownloadPluginWarningView.h"

#include "core/DrawList.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"

namespace
{
// The text in grey 0.8 over the whole texture, at most three lines; an empty
// text leaves only the colour.
void PaintText(Texture* texture, const std::string& text)
{
    if (texture == nullptr)
        return;
    texture->Clear();
    DrawList& layer = *texture->GetLayer(0);
    layer.SetColour(ColorGrey(0.8f));
    if (!text.empty())
        layer.Text(text.c_str(), 0.0f, 0.0f, 1.0f, 1.0f, 3, 1);
}
} // namespace

DownloadPluginWarningView::DownloadPluginWarningView(ModuleAPI& parent, RenderLoop* loop, const std::string& text,
                                                     const std::string& description, const std::string& caption,
                                                     const std::string& url)
    : WarningView(parent, loop, text), address(url)
{
    okTexture = api->CreateButton(caption.c_str());
    secondText = description;
    PaintText(line1Texture, text);
    PaintText(line2Texture, description);
    PaintText(line3Texture, std::string());
}

Sprite DownloadPluginWarningView::BoxFor(const Sprite& layout)
{
    return layout.FitAspect(2.5f);
}

Sprite DownloadPluginWarningView::DownloadButtonRect(const Sprite& box)
{
    return box.SubRect(0.3f, 0.8f, 0.4f, 0.1f);
}

bool DownloadPluginWarningView::_Draw(const Sprite& layout, MouseState& mouse, const KeyState&)
{
    const Sprite::Point at = api->GetDisplayRect().PointerToRelative(mouse, true);
    api->AddCircle(at.x, at.y, 0.5f, 0.5f);
    api->DrawSprite(layout, panelTexture, 0.0f, 0.0f);

    const Sprite box = BoxFor(layout);
    api->DrawSprite(box.SubRect(0.05f, 0.10f, 0.90f, 0.25f), line1Texture, 0.0f, 0.0f);
    api->DrawSprite(box.SubRect(0.05f, 0.35f, 0.90f, 0.25f), line2Texture, 0.0f, 0.0f);
    api->DrawSprite(box.SubRect(0.05f, 0.60f, 0.90f, 0.25f), line3Texture, 0.0f, 0.0f);

    const Sprite button = DownloadButtonRect(box);
    api->DrawSprite(button, okTexture, 0.0f, 0.0f);
    const bool click = mouse.mute == 0 && mouse.clicked > 0;
    if (click && mouse.Over(button))
    {
        api->OpenURL(address);
        return false;
    }
    // A click anywhere else dismisses the offer.
    return !click;
}
