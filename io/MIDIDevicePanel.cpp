// The MIDI device module's panel: the device reel, three controller rows
// (controller, mode and, for a bound controller, its knob with a cable end),
// and the full controller list of a clicked row.
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/RenderLoop.h"
#include "framework/SlotMachineSelectorView.h"
#include "io/ControllerReel.h"
#include "io/MIDIDeviceModule.h"

// Reads the records afresh on each paint, so a controller learned or loaded since then shows
// without a copy kept here. Choices come back through the selectors: settling on an option
// rewrites the record, while a click on a controller reel only sets pendingSelector, which the end
// of this method turns into a view.
void MIDIDeviceModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    const Canvas2::Style& style = GetStyle();

    if (deviceTexture != nullptr)
        deviceSelector.DrawSelector(api, api.LayoutRect(panel, 0.0f, 0.165f, 1.0f, 0.11f, 0.0f), *deviceTexture, mouse,
                                    style, deviceSelector.SelectedIndex());

    const Sprite rows = panel.RowSpan(0.33f, 0.66f);
    for (int i = 0; i < rowCount; ++i)
    {
        const Sprite row = rows.Row(i, 3.0f);
        const bool bound = IsControllerRecord(modulations[i]);
        const int mode = bound ? modulations[i].targetMode : 0;
        if (ccTextures[i] != nullptr)
            ccSelectors[i].DrawSelector(api, row.SubRect(0.25f, 0.75f, 0.5f, 0.25f), *ccTextures[i], mouse, style,
                                        bound ? modulations[i].targetNumber : 0);
        // A mode outside 0..2, such as a loaded 5, is shown as option 0 and stays as it is in the
        // record.
        if (latchTextures[i] != nullptr)
            latchSelectors[i].DrawSelector(api, row.SubRect(0.75f, 0.77f, 0.25f, 0.25f), *latchTextures[i], mouse,
                                           style, mode >= 0 && mode <= kModeLatch ? mode : 0);
        // Only a bound row has a controller value for a knob and a widget to register; a free row
        // ends here.
        if (!bound)
            continue;
        const float value = static_cast<float>(modulations[i].Value());
        const Sprite knob = api.LayoutRect(row, 0.0f, 0.16f, 1.0f, 0.58f, 1.0f);
        api.Knob(knob, i, modulations[i], mouse);
        if (parameterTextures[i] != nullptr)
            api.DrawSprite(knob, parameterTextures[i], 0.0f, value);
        api.RegisterWidget(PluginHostID(0), i, knob);
    }

    // Taken after the rows are drawn, and cleared even without a loop, so a click opens at most
    // one list and an old request does not open one later.
    if (pendingSelector >= 0 && pendingSelector < kSelectors)
    {
        if (loop != nullptr)
            loop->OpenView(new SlotMachineSelectorView(api, *this, ccSelectors[pendingSelector], false));
        pendingSelector = -1;
    }
}

void MIDIDeviceModule::DrawParameter(int i, Texture* texture, bool selected)
{
    // Accepts all ten parameters, although only the first three have rows on the panel.
    if (texture == nullptr || i < 0 || i >= kControllerParameters)
        return;
    const ParameterRecord& record = modulations[i];
    if (!IsControllerRecord(record))
    {
        texture->DrawButton(selected, GetStyle(), "LEARN");
        return;
    }
    DrawLabelledControl(i, texture, selected, ControllerReel::ControllerName(record.targetNumber).c_str(), 0);
}

PanelAppearance MIDIDeviceModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 1.5f;
    return appearance;
}
