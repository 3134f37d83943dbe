/*
 * Shows up to three texts and an OK button on a dark panel that fills the layout. The texts are
 * painted into textures once, by SetMessage, and each frame only places those textures. The box
 * and the button are worked out from the layout in each frame, so drawing and the click test use
 * the same rectangle.
 */
#include "framework/WarningView.h"

#include "core/DrawList.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/PointerLight.h"

void WarningView::PaintText(Texture* texture, const std::string& text, int lines)
{
    if (texture == nullptr)
        return;
    texture->Clear();
    DrawList& layer = *texture->GetLayer(0);
    layer.SetColour(ColorGrey(0.8f));
    // An empty text leaves the cleared texture, which removes what an earlier message had put
    // there.
    if (!text.empty())
        layer.Text(text.c_str(), 0.0f, 0.0f, 1.0f, 1.0f, lines, 1);
}

void WarningView::DrawTexts(const Sprite& box, float width)
{
    // The three rows adjoin: 0.10 + 0.25 = 0.35 and 0.35 + 0.25 = 0.60.
    api->DrawSprite(box.SubRect(0.05f, 0.10f, width, 0.25f), line1Texture, 0.0f, 0.0f);
    api->DrawSprite(box.SubRect(0.05f, 0.35f, width, 0.25f), line2Texture, 0.0f, 0.0f);
    api->DrawSprite(box.SubRect(0.05f, 0.60f, width, 0.25f), line3Texture, 0.0f, 0.0f);
}

WarningView::WarningView(ModuleAPI& parent, RenderLoop* loop, const std::string& text)
    : View(parent, 1), host(loop), message(text)
{
    panelTexture = api->CreateTexture(1);
    line3Texture = api->CreateTexture(1);
    line2Texture = api->CreateTexture(1);
    line1Texture = api->CreateTexture(1);
    okTexture = api->CreateHeader("OK");
    if (panelTexture != nullptr)
        panelTexture->GetLayer(0)->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(0xee111111));
    // Comes after the textures are made, because PaintText skips a null texture and the text would
    // be lost.
    SetMessage(message, std::string(), std::string());
}

void WarningView::SetMessage(const std::string& line1, const std::string& line2, const std::string& line3)
{
    PaintText(line1Texture, line1, 4);
    PaintText(line2Texture, line2, 4);
    PaintText(line3Texture, line3, 4);
}

Sprite WarningView::MessageBox(const Sprite& layout)
{
    return layout.FitAspect(1.0f).FitAspect(2.5f);
}

Sprite WarningView::OkButton(const Sprite& box)
{
    return box.SubRect(0.40f, 0.80f, 0.20f, 0.10f);
}

bool WarningView::_Draw(const Sprite& layout, MouseState& mouse, const KeyState&)
{
    AddPointerLight(*api, mouse);

    api->DrawSprite(layout, panelTexture, 0.0f, 0.0f);

    const Sprite box = MessageBox(layout);
    DrawTexts(box, 0.90f);

    // Without its texture the button is neither drawn nor clickable; Escape is handled earlier, in
    // View::Draw.
    if (okTexture != nullptr)
    {
        const Sprite ok = OkButton(box);
        api->DrawSprite(ok, okTexture, 0.0f, 0.0f);
        if (mouse.Over(ok) && mouse.mute == 0 && mouse.clicked > 0)
            return false;
    }
    return true;
}
