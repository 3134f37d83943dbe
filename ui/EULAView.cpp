/*
 * Lays out the terms as a grid of character sprites and lets the reader accept them at the end.
 * MakeTextures prepares one texture per character; each _Draw moves and clamps scrollOffset,
 * rounds it to firstLine, and DrawText walks the whole text from there. Only at the lowest scroll
 * position does the button appear, and its click writes the marker before the page closes.
 */
#include "ui/EULAView.h"

#include "core/DrawList.h"
#include "core/Texture.h"
#include "core/juce/UserDataDirectory.h"
#include "framework/ModuleAPI.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kGlyphHeight = 1.0f / EULAView::kVisibleLines;
// Rows overlap by a tenth of their height: the pitch is 0.03, so the last of 30 rows starts at
// 0.87 and ends near 0.903.
constexpr float kLinePitch = kGlyphHeight * 0.9f;
// Glyph width per unit of the text area's height-to-width ratio.
constexpr float kGlyphWidthFactor = 0.011666667f;
// Negative like the offset, so the quotient is positive: the thumb runs from 0 to -63 / -77, about
// 0.82.
constexpr float kThumbTravel = -77.0f;
} // namespace

EULAView::EULAView(ModuleAPI& parent, RenderLoop* renderLoop) : EULAView(parent, renderLoop, kTermsOfUseText)
{
}

EULAView::EULAView(ModuleAPI& parent, RenderLoop* renderLoop, const std::string& terms)
    : View(parent, 0), loop(renderLoop), text(terms.substr(0, kTextCapacity - 1))
{
    MakeTextures();
}

void EULAView::MakeTextures()
{
    pageTexture = api->CreateTexture(kTextureDrawn);
    if (pageTexture != nullptr)
        pageTexture->GetLayer(0)->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.01f, ColorGrey(0.0f));

    for (int i = 0; i < kGlyphs; ++i)
    {
        Texture* glyph = api->CreateTexture(kTextureDrawn);
        glyphTextures[static_cast<size_t>(i)] = glyph;
        if (glyph == nullptr)
            continue;
        const char character[2] = {static_cast<char>(kFirstGlyph + i), 0};
        DrawList& layer = *glyph->GetLayer(0);
        layer.ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, ColorGrey(0.0f));
        layer.SetColour(ColorGrey(0.9f));
        // Centred in the cell, at a height at which the widest capitals (M,
        // W) still fit its width: a character wider than its cell is cut at
        // the cell's sides.
        layer.Text(character, -0.3f, 0.175f, 1.6f, 0.65f, 1, 0);
    }

    acceptButton = api->CreateButton("I ACCEPT");
    thumbTexture = api->CreateTexture(kTextureDrawn);
    if (thumbTexture != nullptr)
        thumbTexture->GetLayer(0)->ColourRoundedRect(0.0f, 0.0f, 1.0f, 1.0f, 0.1f, 0.0f, ColorGrey(0.7f));
}

Texture* EULAView::GetGlyphTexture(char c) const
{
    // The unsigned cast keeps bytes above 127 from turning negative. 'A' gives 65 - 32 = 33; code
    // 127 gives 95, one past the end, and so null.
    const int index = static_cast<unsigned char>(c) - kFirstGlyph;
    return index >= 0 && index < kGlyphs ? glyphTextures[static_cast<size_t>(index)] : nullptr;
}

Sprite EULAView::AcceptButtonRect(const Sprite& area)
{
    return Sprite(area, 0.4f, 0.89f, 0.2f, 0.1f);
}

bool EULAView::_Draw(const Sprite& area, MouseState& mouse, const KeyState&)
{
    api->AddCircle(0.5f, -0.11f, 0.5f, 0.5f);

    // Resting in the top quarter scrolls back, in the bottom quarter on.
    if (mouse.Over(area.TopPart(0.25f)))
        scrollOffset += 1.0f;
    else if (mouse.Over(area.BottomPart(0.25f)))
        scrollOffset -= 1.0f;

    api->DrawSprite(area, pageTexture, 0.0f, 0.0f);

    // Clamped after both the pointer step and the wheel, so neither can leave the range.
    scrollOffset = std::clamp(scrollOffset + 4.0f * mouse.wy, kLowestScroll, 0.0f);
    // Rounds to the nearest line; floor is needed because the cast alone would cut negative values
    // towards zero. -2.6 becomes -3.
    firstLine = static_cast<int>(std::floor(scrollOffset + 0.5f));

    DrawText(area.ColumnSpan(0.15f, 0.7f).Scaled(0.95f));

    api->DrawSprite(Sprite(area, 0.9f, scrollOffset / kThumbTravel, 0.05f, 0.05f), thumbTexture, 0.0f, 0.0f);

    // The clamp yields exactly this limit at the end, so the comparison holds without a tolerance.
    if (scrollOffset <= kLowestScroll)
    {
        const Sprite button = AcceptButtonRect(area);
        api->DrawSprite(button, acceptButton, 0.0f, mouse.Over(button) ? 1.0f : 0.0f);
        if (mouse.Over(button) && mouse.mute == 0 && mouse.clicked > 0)
        {
            WriteMarker();
            return false;
        }
    }
    return true;
}

void EULAView::DrawText(const Sprite& textArea)
{
    api->SetColour(ColorGrey(0.5f));
    // In an area 1.2 times as high as wide a glyph takes 0.014 of the width, so 71 columns fill
    // 0.994.
    const float glyphWidth = textArea.ww > 0.0f ? kGlyphWidthFactor * (textArea.hh / textArea.ww) : 0.0f;

    column = 0;
    line = firstLine;
    for (const char c : text)
    {
        const int code = static_cast<unsigned char>(c);
        // Skipped characters take no column, so a carriage return leaves no gap.
        if (c != '\n' && (code < kFirstGlyph || code > 'z'))
            continue;
        // Breaks come at spaces only, and the space is swallowed. A word begun at column 68 runs
        // on past 71 whole.
        if (c == '\n' || (c == ' ' && column >= kWrapColumn))
        {
            ++line;
            column = 0;
            continue;
        }
        // Lines out of view are still counted, since the wrapping above decides where the visible
        // ones fall.
        if (line >= 0 && line < kVisibleLines)
            api->DrawSprite(Sprite(textArea, static_cast<float>(column) * glyphWidth,
                                   static_cast<float>(line) * kLinePitch, glyphWidth, kGlyphHeight),
                            GetGlyphTexture(c), 0.0f, 0.0f);
        ++column;
    }
}

juce::File EULAView::GetMarkerFile()
{
    return GetUserDataFolder(juce::String("EULA/") + JucePlugin_Name)
        .getChildFile(juce::String(TONVIK_VERSION) + ".txt");
}

void EULAView::WriteMarker()
{
    // Date and time with seconds, on the 12-hour clock.
    const juce::String stamp = juce::Time::getCurrentTime().toString(true, true, true, false);
    GetMarkerFile().appendText("EULA accepted " + stamp, false, false, nullptr);
}
