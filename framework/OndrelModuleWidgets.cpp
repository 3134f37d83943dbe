/*
 * Lays out and draws a module's knob, switches and header marker. The index-taking methods ask the
 * API for a rectangle or use the one given, let the API handle the pointer against the parameter's
 * record, then draw the cached texture with a meter level. The main switch, sync switch and header
 * work out a cell and hand it to a DrawSwitch overload. They read the record table without testing
 * it, so it must be set before painting.
 */
#include "framework/OndrelModule.h"

#include "core/CanvasColor.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"

#include <cmath>

bool OndrelModule::DrawKnob(const Sprite& parent, MouseState& mouse, int i, float x, float y, float w, float h,
                            float meter)
{
    // The index addresses both the records and the textures, so it is checked before either is
    // touched.
    if (i < 0 || i >= kParameters)
        return false;
    const Sprite k = api.LayoutRect(parent, x, y, w, h, 1.0f);
    const bool changed = api.Knob(k, i, modulations[i], mouse);
    // A knob without a texture still reacts to the pointer and is still registered; only its
    // picture is left out.
    if (parameterTextures[i] != nullptr)
        api.DrawSprite(k, parameterTextures[i], 0.0f, meter);
    api.RegisterWidget(PluginHostID(0), i, k);
    return changed;
}

bool OndrelModule::DrawSwitch(const Sprite& parent, Texture* texture, int i, float meter, char label, MouseState& mouse)
{
    if (i < 0 || i >= kParameters)
        return false;
    const bool over = mouse.Over(parent);
    if (over)
        api.SetFocusParameter(api.GetHost(), i);
    const bool changed = api.Switch(parent, i, modulations[i], mouse);
    // The face is redrawn only when the value changed under the pointer; otherwise the texture
    // keeps its last drawing and only the meter varies.
    if (changed && over && texture != nullptr)
    {
        texture->Clear();
        texture->DrawSwitch(label, mouse.pressed != 0, true, GetStyle());
    }
    if (texture != nullptr)
        api.DrawSprite(parent, texture, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, meter);
    return changed;
}

bool OndrelModule::DrawSwitch(const Sprite& parent, Texture* texture, int i, char label, MouseState& mouse)
{
    if (i < 0 || i >= kParameters)
        return false;
    const bool over = mouse.Over(parent);
    if (over)
        api.SetFocusParameter(api.GetHost(), i);
    const bool changed = api.Switch(parent, i, modulations[i], mouse);
    if (changed && over && texture != nullptr)
    {
        texture->Clear();
        texture->DrawSwitch(label, mouse.pressed != 0, true, GetStyle());
    }
    // Read after the switch has handled the pointer, so a change it makes to the record shows in
    // this same pass.
    const float meter = modulations[i].Value() > 0.5 ? 1.0f : 0.0f;
    if (texture != nullptr)
        api.DrawSprite(parent, texture, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, meter);
    return changed;
}

void OndrelModule::DrawMainSwitch(const Sprite& parent, MouseState& mouse)
{
    const float width = GetPanelStyle().width;
    float x, y = 0.77f, w, h = 0.22f;
    // The widths are compared exactly, which works because 1.5, 2, 3 and 4 have exact float forms;
    // another width gets no main switch.
    if (width == 4.0f)
    {
        x = 0.39f;
        w = 0.22f;
    }
    else if (width == 3.0f)
    {
        x = 0.53f;
        w = 0.28f;
    }
    else if (width == 2.0f)
    {
        x = 0.25f;
        w = 0.50f;
    }
    else if (width == 1.5f)
    {
        x = 0.0f;
        w = 1.0f;
    }
    else
    {
        return;
    }
    const Sprite cell = api.LayoutRect(parent, x, y, w, h, 0.0f);
    DrawSwitch(cell, parameterTextures[0], 0, ' ', mouse);
    api.RegisterWidget(PluginHostID(0), 0, cell);
}

void OndrelModule::DrawSyncSwitch(const Sprite& parent, MouseState& mouse, float position)
{
    const float meter = SyncSwitchLit(position) ? 1.0f : 0.0f;
    // The fraction is dropped, so 1.5 becomes 1 and takes the last layout, shared with width 2.
    const int width = static_cast<int>(GetPanelStyle().width);
    Sprite cell;
    if (width == 4)
        cell = api.LayoutRect(parent, 0.26f, 0.885f, 0.14f, 0.11f, 0.0f);
    else if (width == 3)
        cell = api.LayoutRect(parent, 0.01f, 0.885f, 0.18f, 0.11f, 0.0f);
    else
        cell = api.LayoutRect(parent, 0.01f, 0.885f, 0.22f, 0.11f, 0.0f);
    DrawSwitch(cell, parameterTextures[1], 1, meter, 'S', mouse);
}

bool OndrelModule::SyncSwitchLit(float position)
{
    // Position 2.05 leaves 0.05 and is lit, 2.5 is not; a negative position is never lit.
    return position >= 0.0f && position - std::trunc(position) < 0.1f;
}

CanvasColor OndrelModule::HeaderMarkerColour(const PanelAppearance& appearance)
{
    const CanvasColor own = appearance.colour;
    // Black counts as no colour of its own, whatever the alpha.
    if (own.r != 0 || own.g != 0 || own.b != 0)
        return own;
    // Widths 1.5 to 4 units run from cyan to orange.
    const float t = std::fmin(1.0f, std::fmax(0.0f, (appearance.width - 1.5f) / 2.5f));
    // Width 2 gives t = 0.2 and width 3 gives 0.6; widths outside the range are clamped to the end
    // colours.
    return ColorLerp(ColorCyan(1.0f), ColorOrange(1.0f), t);
}

void OndrelModule::DrawHeader(const Sprite& parent, MouseState& mouse)
{
    const PanelAppearance appearance = GetPanelStyle();
    if (parent.ww < 10.0f || parent.hh < 10.0f || !(appearance.width > 0.0f))
        return;
    // A square of the header's height less its margins, whatever the width.
    const float h = 0.09f;
    // Fractions of width and height differ in pixels: a 400 by 300 parent gives w = 0.0675, so
    // both sides are 27.
    const float w = h * parent.hh / parent.ww;
    const Sprite cell = api.LayoutRect(parent, 1.0f - w - 0.01f, 0.01f, w, h, 1.0f);
    const CanvasColor before = api.GetColour();
    api.SetColour(HeaderMarkerColour(appearance));
    DrawSwitch(cell, parameterTextures[0], 0, ' ', mouse);
    // The colour is shared API state, so it is put back for later drawing.
    api.SetColour(before);
    api.RegisterWidget(PluginHostID(0), 0, cell);
}
