// The step grids' panel: the grid with its pointer editing, the pattern
// buttons, the step cursor and the main switch. Render thread, under the
// host's lock.
#include "modules/midi/AbstractGridModule.h"

#include "core/GlobalFPS.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"

#include <algorithm>
#include <cmath>

namespace
{
bool Clicked(const MouseState& mouse)
{
    return mouse.mute == 0 && mouse.clicked > 0;
}

// The threshold is the current globalFPS value but at least 2, so a rate of 0 or 1 cannot turn a
// fresh press into a hold. Unlike Clicked, this does not look at mute.
bool HeldLongEnough(const MouseState& mouse)
{
    return mouse.timeHeld >= std::max<int32_t>(2, globalFPS.load(std::memory_order_relaxed));
}
} // namespace

template <int P, int R, int S>
Sprite AbstractGridModule<P, R, S>::GridArea(const Sprite& panel) const
{
    // Fifteen rows end at 0.77 of the panel's height, exactly where PaintBody places the main
    // switch. Five rows take half that height, which still leaves each row taller than in the
    // large grid.
    return panel.SubRect(0.0f, 0.11f, 1.0f, R == 15 ? 0.66f : 0.33f);
}

template <int P, int R, int S>
Sprite AbstractGridModule<P, R, S>::CellRect(const Sprite& area, int step, int row) const
{
    const float w = 1.0f / static_cast<float>(S), h = 1.0f / static_cast<float>(R);
    // Rows count upward from the lowest while the rectangle's y grows downward, hence the flip:
    // with R = 5, row 0 starts at 0.8 of the area and row 4 at 0.
    return area.SubRect(static_cast<float>(step) * w, static_cast<float>(R - 1 - row) * h, w, h);
}

template <int P, int R, int S>
bool AbstractGridModule<P, R, S>::PatternHighlightLit() const
{
    // The highlight is steady once the chosen pattern plays. While a switch is waiting, it changes
    // state every tenth of a quarter note: position 0.1 rounds to 1 and is dark, 0.2 rounds to 2
    // and is lit. The blink follows the transport position, not time, so it freezes when the
    // position stands still.
    if (pendingPattern.load() == currentPattern.load())
        return true;
    return static_cast<long long>(std::floor(10.0 * displayPosition + 0.5)) % 2 == 0;
}

template <int P, int R, int S>
int AbstractGridModule<P, R, S>::DisplayedStep() const
{
    // The second modulo keeps positions before zero in range: -0.25 quarter notes is sixteenth -1,
    // which becomes step 15. Position 4.5 is sixteenth 18, so step 2.
    return ((static_cast<int>(std::floor(4.0 * displayPosition)) % S) + S) % S;
}

template <int P, int R, int S>
void AbstractGridModule<P, R, S>::PaintRootAndMode(const Sprite& panel, MouseState& mouse)
{
    const Canvas2::Style& style = GetStyle();
    if (pitchTexture != nullptr)
        pitchSelector.DrawSelector(api, api.LayoutRect(panel, 0.7f, 0.8f, 0.25f, 0.07f, 0.0f), *pitchTexture, mouse,
                                   style, rootPitch.load());
    if (modeTexture != nullptr)
        modeSelector.DrawSelector(api, api.LayoutRect(panel, 0.7f, 0.88f, 0.25f, 0.07f, 0.0f), *modeTexture, mouse,
                                  style, mode.load());
}

template <int P, int R, int S>
void AbstractGridModule<P, R, S>::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    const Sprite area = GridArea(panel);
    // The background goes first and the cursor after the cells, so that neither hides what belongs
    // above it.
    api.DrawSprite(area, gridTexture, 0.0f, 0.0f);
    PaintGrid(area, mouse);
    PaintPatternButtons(panel, mouse);
    PaintCursor(area);

    const Sprite cell = api.LayoutRect(panel, 0.25f, 0.77f, 0.5f, 0.22f, 0.0f);
    DrawSwitch(cell, parameterTextures[kSwitch], kSwitch, modulations[kSwitch].Value() > 0.0 ? 1.0f : 0.0f, ' ', mouse);
    api.RegisterWidget(PluginHostID(0), kSwitch, cell);
}

template <int P, int R, int S>
void AbstractGridModule<P, R, S>::PaintGrid(const Sprite& area, MouseState& mouse)
{
    if (mouse.Over(area))
    {
        const Sprite::Point at = area.PointerToRelative(mouse, false);
        // The clamp catches the far edge: a relative x of exactly 1 would give column S, one past
        // the end of the grid.
        const int column = std::clamp(static_cast<int>(static_cast<float>(S) * at.x), 0, S - 1);
        const int rowFromTop = std::clamp(static_cast<int>(static_cast<float>(R) * at.y), 0, R - 1);
        // CellRect wants the row counted from the bottom, ClickCell the row counted from the top,
        // so only this call converts.
        api.DrawSprite(CellRect(area, column, R - 1 - rowFromTop), hoverTexture, 0.0f, 0.0f);
        if (Clicked(mouse))
            ClickCell(column, rowFromTop);
    }
    // This is the playing pattern, not the pending one marked by the buttons, so the cells shown
    // are the ones a click edits. It is read after the click, which lets an edited cell show in
    // the same frame.
    const int pattern = currentPattern.load();
    for (int r = 0; r < R; ++r)
        for (int s = 0; s < S; ++s)
        {
            const uint8_t v = grid[pattern][r][s];
            if (v != 0)
                api.DrawSprite(CellRect(area, s, r), v == 1 ? softCellTexture : loudCellTexture, 0.0f, 0.0f);
        }
}

template <int P, int R, int S>
void AbstractGridModule<P, R, S>::PaintPatternButtons(const Sprite& panel, MouseState& mouse)
{
    const Sprite buttons = panel.SubRect(0.02f, 0.8f, 0.2f, 0.18f);
    const int pending = pendingPattern.load();
    for (int i = 0; i < P; ++i)
    {
        // Buttons fill column by column: 0 top left, 1 below it, 2 top right, 3 below that.
        const Sprite button =
            buttons.SubRect(0.5f * static_cast<float>(i / 2), 0.5f * static_cast<float>(i % 2), 0.5f, 0.5f);
        const bool over = mouse.Over(button);
        api.DrawSprite(button, buttonTextures[i], 0.0f, over ? 1.0f : 0.0f);
        if (over && (Clicked(mouse) || HeldLongEnough(mouse)))
        {
            api.Disconnect(PluginHostID(0), kPattern, 0);
            // Only the parameter is written. Button 2 stores 0.667, which selects floor(2.0 + 0.5)
            // = 2 again. The pending number was read before the loop, so the highlight moves in a
            // later frame at the earliest.
            modulations[kPattern].SetValue(static_cast<double>(i) / 3.0);
        }
        if (i == pending)
        {
            if (PatternHighlightLit())
                api.DrawSprite(button, patternHighlightTexture, 0.0f, 0.0f);
            // The pattern parameter has a single widget rectangle, so it is registered for the
            // pending button alone.
            api.RegisterWidget(PluginHostID(0), kPattern, button);
        }
    }
}

template <int P, int R, int S>
void AbstractGridModule<P, R, S>::PaintCursor(const Sprite& area)
{
    const double sixteenths = 4.0 * displayPosition;
    const int d = DisplayedStep();
    // Taking the fraction from floor keeps it in 0..1 for negative positions too. Position 1.3 is
    // 5.2 sixteenths: step 5 plus 0.2, so the cursor stands at 5.2 / 16 = 0.325 of the width.
    const double f = sixteenths - std::floor(sixteenths);
    const float x = static_cast<float>((static_cast<double>(d) + f) / static_cast<double>(S));
    api.DrawSprite(area.SubRect(x, 0.0f, 1.0f / (8.0f * static_cast<float>(S)), 1.0f), cursorTexture, 0.0f, 0.0f);
}

// The header declares both grids as extern templates, so other sources rely on the members being
// instantiated here. They are listed singly because this source defines only part of the class; a
// member added here needs its own line or linking fails.
#define TONVIK_GRID_PANEL(P, R, S)                                                                                     \
    template Sprite AbstractGridModule<P, R, S>::GridArea(const Sprite&) const;                                        \
    template Sprite AbstractGridModule<P, R, S>::CellRect(const Sprite&, int, int) const;                              \
    template bool AbstractGridModule<P, R, S>::PatternHighlightLit() const;                                            \
    template int AbstractGridModule<P, R, S>::DisplayedStep() const;                                                   \
    template void AbstractGridModule<P, R, S>::PaintRootAndMode(const Sprite&, MouseState&);                           \
    template void AbstractGridModule<P, R, S>::PaintBody(const Sprite&, MouseState&, RenderLoop*);                     \
    template void AbstractGridModule<P, R, S>::PaintGrid(const Sprite&, MouseState&);                                  \
    template void AbstractGridModule<P, R, S>::PaintPatternButtons(const Sprite&, MouseState&);                        \
    template void AbstractGridModule<P, R, S>::PaintCursor(const Sprite&);

TONVIK_GRID_PANEL(4, 15, 16)
TONVIK_GRID_PANEL(4, 5, 16)
