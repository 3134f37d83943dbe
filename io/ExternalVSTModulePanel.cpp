// The hosted plug-in module's panel: program selector, the four bound knobs
// or their learn buttons, the sync switch and the header.
#include "core/GlobalFPS.h"
#include "core/Texture.h"
#include "framework/CommandKind.h"
#include "framework/ModuleAPI.h"
#include "framework/RenderLoop.h"
#include "io/AbstractMIDIOutputProcessor.h"
#include "io/ExternalVSTModule.h"
#include "io/ExternalVSTProgramSelector.h"

#include <algorithm>

namespace
{
bool Clicked(const MouseState& mouse, const Sprite& cell)
{
    return mouse.mute == 0 && mouse.clicked > 0 && mouse.Over(cell);
}

// A press held without a drag long enough to count as a long press.
bool LongPress(const MouseState& mouse, const Sprite& cell)
{
    // The threshold follows the frame rate: at a globalFPS of 60 timeHeld must reach 60. The floor
    // of 2 keeps a rate of 0 or 1 from turning a fresh press into a long one.
    return mouse.mute == 0 && mouse.pressed != 0 && mouse.Over(cell) &&
           mouse.timeHeld >= std::max<int32_t>(2, globalFPS.load(std::memory_order_relaxed));
}
} // namespace

void ExternalVSTModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    AbstractMIDIOutputModule::PaintBody(panel, mouse, loop);
    const Canvas2::Style& style = GetStyle();

    // 1. Programs; a click on the reel also opens the plug-in's editor.
    const Sprite programCell = hasOutputSettings ? api.LayoutRect(panel, 0.27f, 0.11f, 0.46f, 0.21f, 0.0f)
                                                 : api.LayoutRect(panel, 0.04f, 0.11f, 0.92f, 0.21f, 0.0f);
    // Decided before DrawSelector is handed the mouse, so the click counts here whatever the
    // selector does with it.
    const bool openEditor = Clicked(mouse, programCell);
    if (programTexture != nullptr)
        programSelector->DrawSelector(api, programCell, *programTexture, mouse, style, -1);
    if (openEditor && plugin != nullptr)
        api.RunCommand(hostIndex, kCommandShowPluginWindow, std::string());

    // 2. The knob area, two by two.
    float x = 0.0f, w = 1.0f;
    if (hasOutputSettings)
    {
        x = panelWidth == 3 ? 0.33f : 0.25f;
        w = panelWidth == 3 ? 0.67f : 0.5f;
    }
    // Leaves a margin of 5% on either side. With output settings on a panel 4 wide, x becomes 0.25
    // + 0.025 = 0.275 and w becomes 0.45, so each of the two columns is 0.225 wide.
    x += 0.05f * w;
    w *= 0.9f;

    // 3. The learn buttons are blank faces from the first paint on.
    for (int i = 0; i < kKnobs; ++i)
        if (learnButtons[i] != nullptr && !learnCaptions[i].empty())
        {
            // Emptying the caption afterwards makes this run once per button instead of on every
            // paint.
            learnButtons[i]->Clear();
            learnButtons[i]->DrawButton(false, style, "");
            learnCaptions[i].clear();
        }

    // 4. The knobs.
    for (int i = 0; i < knobCount; ++i)
    {
        // The remainder picks the column and the quotient the row: knob 3 sits in the right column
        // at height 0.33 + 0.22 = 0.55.
        const Sprite cell = api.LayoutRect(panel, x + 0.5f * w * static_cast<float>(i % 2),
                                           0.33f + 0.22f * static_cast<float>(i / 2), 0.5f * w, 0.22f, 0.0f);
        PaintKnob(i, cell, mouse, loop);
    }

    // 5. Sync switch, then the header.
    DrawSyncSwitch(panel, mouse, displayPPQ.load(std::memory_order_relaxed));
    DrawHeader(panel, mouse);
}

void ExternalVSTModule::PaintKnob(int knob, const Sprite& cell, MouseState& mouse, RenderLoop* loop)
{
    const int p = kFirstKnobParameter + knob;
    if (widgets[knob] != nullptr)
    {
        const Widget& widget = *widgets[knob];
        // A widget without a height counts as square, which avoids a division by zero.
        const float aspect = widget.h > 0.0f ? widget.w / widget.h : 1.0f;
        const Sprite fitted = cell.FitAspect(aspect);
        if (LongPress(mouse, fitted))
        {
            // Return at once: RemoveBinding destroys the widget that the reference above points
            // to.
            RemoveBinding(knob);
            return;
        }
        if (api.Knob(fitted, p, modulations[p], mouse))
        {
            const int32_t assignment = processor->knobAssignments[knob].load();
            // Only parameter bindings are queued, for OutputMidi to apply on the audio thread. A
            // controller binding is negative and has no plug-in parameter to set.
            if (assignment >= 0)
                parameterChanges.Push({assignment, static_cast<float>(modulations[p].Value())});
        }
        if (parameterTextures[p] != nullptr)
            api.DrawSprite(fitted, parameterTextures[p], 0.0f, displayValues[p]);
        api.RegisterWidget(PluginHostID(0), p, fitted);
        return;
    }
    if (!learnEnabled || learnButtons[knob] == nullptr)
        return;
    const Sprite square = api.LayoutRect(cell, 0.025f, 0.025f, 0.95f, 0.95f, 1.0f);
    api.DrawSprite(square, learnButtons[knob], 0.0f, mouse.Over(square) ? 1.0f : 0.0f);
    if (Clicked(mouse, square) && loop != nullptr)
    {
        // Remembers which knob is being bound; AssignKnobParameter sets it back to -1.
        selectedKnob = knob;
        OpenParameterView(knob, *loop);
    }
}
