// The MIDI control module's panel: the keys (arrows step through the
// patches, digits 1 to 9 flip a controller), then the wide panel (device,
// one column per line: patch controllers, then the outputs with their
// sockets, as many as the rack's rows leave room for) or the narrow one
// (device, three lines and the sockets of outputs 0 to 2), and the full
// list of a clicked selector.
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/PatchInfo.h"
#include "framework/RenderLoop.h"
#include "framework/SlotMachineSelectorView.h"
#include "modules/midi/MIDIControlModule.h"
#include "modules/midi/MIDIControlModuleProcessor.h"

// Paints only the still parts, the background and the two patch captions, from the current style.
// Each texture is tested for null by itself, so a missing one does not keep the others from being
// drawn.
void MIDIControlModule::BuildPanel(const std::string&)
{
    const Canvas2::Style& style = GetStyle();
    const Texture::Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
    if (panelTexture != nullptr)
    {
        panelTexture->Clear();
        panelTexture->FillBox(whole, 0.0f, 0.0f, style.backgroundColor);
    }
    const std::pair<Texture*, const char*> captions[] = {{previousCaption, "PREV PATCH"}, {nextCaption, "NEXT PATCH"}};
    for (const auto& [texture, text] : captions)
    {
        if (texture == nullptr)
            continue;
        texture->Clear();
        texture->FillBox(whole, 0.0f, 0.0f, style.backgroundColor);
        // The text box keeps a margin on each side: it runs from 0.05 to 0.95 across and from 0.2
        // to 0.8 down.
        texture->DrawText(text, Texture::Rect{0.05f, 0.2f, 0.9f, 0.6f}, style.firstLevel, 1, style.font);
    }
}

void MIDIControlModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture != nullptr && i >= 0 && i < kOutputs)
        texture->DrawButton(selected, GetStyle(), nullptr);
}

// An output on controller 0 is unassigned: the early return leaves out both its knob and its
// widget registration, so there is nothing to see or to grab.
void MIDIControlModule::PaintOutput(int output, const Sprite& socket, MouseState& mouse)
{
    if (GetOutputController(output) == 0)
        return;
    api.Knob(socket, output, modulations[output], mouse);
    if (parameterTextures[output] != nullptr)
        api.DrawSprite(socket, parameterTextures[output], 0.0f, static_cast<float>(modulations[output].Value()));
    api.RegisterWidget(PluginHostID(0), output, socket);
}

void MIDIControlModule::PaintWide(const Sprite& panel, MouseState& mouse)
{
    const Canvas2::Style& style = GetStyle();
    const int rows = api.GetPatchInfo().rows;
    // Three rack rows or more give 11 columns, fewer give 9. The horizontal positions below are
    // multiples of 1/columns, so reels and sockets stay aligned in both cases.
    const int columns = (rows >= 3 ? 6 : 4) + 5;
    const float column = 1.0f / static_cast<float>(columns);

    // Without the flat style the background covers only the top 0.42, the band of the device reel
    // and the sockets.
    if (panelTexture != nullptr)
        api.DrawSprite(style.flat ? panel : panel.SubRect(0.0f, 0.0f, 1.0f, 0.42f), panelTexture, 0.0f, 0.0f);
    // At 1.95 columns wide the device reel fills the two columns above the patch controllers,
    // which have no socket there.
    if (deviceTexture != nullptr)
        deviceSelector.DrawSelector(api, panel.SubRect(0.0f, 0.01f, 1.95f * column, 0.41f), *deviceTexture, mouse,
                                    style, -1);
    // The second bound keeps k inside the selector arrays however many columns the rack allows.
    for (int k = 0; k < columns && k < kSelectors; ++k)
    {
        const float x = static_cast<float>(k) * column;
        if (ccTextures[k] != nullptr)
            ccSelectors[k].DrawSelector(api, panel.SubRect(x, 0.45f, 0.95f * column, 0.29f), *ccTextures[k], mouse,
                                        style, ccSelectors[k].SelectedIndex());
        const Sprite below = panel.SubRect(x, 0.76f, 0.95f * column, 0.22f);
        if (k == 0 || k == 1)
        {
            Texture* caption = k == 0 ? previousCaption : nextCaption;
            if (caption != nullptr)
                api.DrawSprite(below, caption, 0.0f, 0.0f);
        }
        else if (latchTextures[k] != nullptr)
        {
            latchSelectors[k].DrawSelector(api, below, *latchTextures[k], mouse, style,
                                           latchSelectors[k].SelectedIndex());
        }
    }
    // Output n stands above line n + 2. With 11 columns outputs 0 to 8 fill columns 2 to 10; with
    // 9 columns the loop ends at output 6, and the later outputs are neither drawn nor registered.
    for (int output = 0; output <= columns - 3 && output < kOutputs; ++output)
        PaintOutput(output, panel.SubRect(static_cast<float>(output + 2) * column, 0.0f, column, 0.42f), mouse);
}

void MIDIControlModule::PaintNarrow(const Sprite& panel, MouseState& mouse)
{
    const Canvas2::Style& style = GetStyle();
    if (deviceTexture != nullptr)
        deviceSelector.DrawSelector(api, panel.SubRect(0.05f, 0.11f, 0.9f, 0.22f), *deviceTexture, mouse, style, -1);
    const Sprite lines = panel.SubRect(0.05f, 0.33f, 0.5f, 0.66f);
    const Sprite sockets = panel.SubRect(0.6f, 0.33f, 0.37f, 0.66f);
    for (int k = 0; k < 3; ++k)
    {
        // Each line gets a third of the height, shrunk to 0.9 to leave a gap. The controller reel
        // takes 0.73 of it and the latch reel 0.25.
        const Sprite line = lines.SubRect(0.0f, static_cast<float>(k) / 3.0f, 1.0f, 1.0f / 3.0f).ScaleY(0.9f);
        if (ccTextures[k] != nullptr)
            ccSelectors[k].DrawSelector(api, line.TopPart(0.73f), *ccTextures[k], mouse, style, -1);
        if (latchTextures[k] != nullptr)
            latchSelectors[k].DrawSelector(api, line.BottomPart(0.25f), *latchTextures[k], mouse, style, 0);
        const Sprite third = sockets.SubRect(0.0f, static_cast<float>(k) / 3.0f, 1.0f, 1.0f / 3.0f);
        PaintOutput(k, third.Translated(0.0f, -0.14f).Scaled(0.7f), mouse);
    }
}

// Handles the keys first, then paints, then opens the lists that clicks have asked for through
// selectorToOpen and openDeviceList.
void MIDIControlModule::PaintWithEvents(const Sprite& panel, MouseState& mouse, const KeyState& keys, RenderLoop* loop)
{
    // Only the last arrow of a paint counts: Up followed by Down leaves +1, and a single load
    // command goes out.
    int arrow = 0;
    for (const Keys::KeyPress& key : keys.keys)
    {
        if (key.keyCode == kUpKey)
            arrow = -1;
        else if (key.keyCode == kDownKey)
            arrow = +1;
        else if (key.character >= u'1' && key.character <= u'9')
            processor->toggleRequest.exchange(static_cast<int32_t>(key.character - u'0'));
    }
    if (arrow != 0)
        api.RunCommand(0, kCommandLoadPatch, arrow > 0 ? "+1" : "-1");

    // A ratio of exactly 1 takes the wide layout.
    if (panel.AspectRatio() >= 1.0f)
        PaintWide(panel, mouse);
    else
        PaintNarrow(panel, mouse);

    // -1 means that no list is wanted. The request is cleared even when there is no loop to open
    // it, so it cannot come up on a later paint.
    if (selectorToOpen >= 0 && selectorToOpen < kSelectors)
    {
        if (loop != nullptr)
            loop->OpenView(new SlotMachineSelectorView(api, *this, ccSelectors[selectorToOpen], false));
        selectorToOpen = -1;
    }
    if (openDeviceList)
    {
        if (loop != nullptr)
            loop->OpenView(new SlotMachineSelectorView(api, *this, deviceSelector, false));
        openDeviceList = false;
    }
}
