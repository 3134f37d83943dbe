#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <map>

// The fonts of the Text draw command, per canvas. Fonts 0 and 1 come from the
// two typefaces built into the program (0: the condensed display face Bebas
// Neue, 1: the bold label face) and are made once per pixel height and kept
// for the life of the cache. Every other font code is a font looked up by
// name through JUCE (and so through the program's look-and-feel): 2
// "Prosto-One", 255 "<Sanf-Serif>", any other value "bebas". Render thread
// only; the two typefaces are made once per process.
class FontCache
{
public:
    // The font of a font code at a pixel height (kept within 1..8192).
    juce::Font Get(uint8_t font, int height);

    // How many heights of font 0 or 1 have been made so far.
    int CachedHeights(uint8_t font) const;
    // How many fonts of codes 0 and 1 were made in all (each height once).
    int FontsMade() const { return made; }

    // The embedded typeface of font 0 or 1 (null for other codes).
    static juce::Typeface::Ptr EmbeddedTypeface(uint8_t font);

private:
    std::map<int, juce::Font> heights[2];
    int made = 0;
};
