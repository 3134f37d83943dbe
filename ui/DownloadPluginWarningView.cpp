/*
 * Fills the inherited warning page with an offer and handles its clicks. The constructor runs
 * after the base one and puts its own button and texts into the inherited textures; _Draw then
 * shows them and returns false, which closes the page, on any unmuted click.
 */
#include "ui/DownloadPluginWarningView.h"

#include "framework/ModuleAPI.h"

DownloadPluginWarningView::DownloadPluginWarningView(ModuleAPI& parent, RenderLoop* loop, const std::string& text,
                                                     const std::string& description, const std::string& caption,
                                                     const std::string& url)
    : WarningView(parent, loop, text), address(url)
{
    okTexture = api->CreateButton(caption.c_str());
    secondText = description;
    PaintText(line1Texture, text, 3);
    PaintText(line2Texture, description, 3);
    // The offer has two texts, so the third line is painted empty.
    PaintText(line3Texture, std::string(), 3);
}

Sprite DownloadPluginWarningView::BoxFor(const Sprite& layout)
{
    return layout.FitAspect(2.5f);
}

Sprite DownloadPluginWarningView::DownloadButtonRect(const Sprite& box)
{
    // Centred across the box: 0.3 on either side of a width of 0.4.
    return box.SubRect(0.3f, 0.8f, 0.4f, 0.1f);
}

bool DownloadPluginWarningView::_Draw(const Sprite& layout, MouseState& mouse, const KeyState&)
{
    const Sprite::Point at = api->GetDisplayRect().PointerToRelative(mouse, true);
    api->AddCircle(at.x, at.y, 0.5f, 0.5f);
    api->DrawSprite(layout, panelTexture, 0.0f, 0.0f);

    const Sprite box = BoxFor(layout);
    DrawTexts(box, 0.90f);

    const Sprite button = DownloadButtonRect(box);
    api->DrawSprite(button, okTexture, 0.0f, 0.0f);
    // Taken once, so the button test and the dismissal below judge the same click.
    const bool click = mouse.mute == 0 && mouse.clicked > 0;
    if (click && mouse.Over(button))
    {
        api->OpenURL(address);
        return false;
    }
    // A click anywhere else dismisses the offer.
    return !click;
}
