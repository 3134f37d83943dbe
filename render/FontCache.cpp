#include "render/FontCache.h"

#include "RenderFonts.h"

#include <algorithm>

juce::Typeface::Ptr FontCache::EmbeddedTypeface(uint8_t font)
{
    // Made on first use, once per process, under the runtime's thread-safe
    // initialisation of local statics.
    static const juce::Typeface::Ptr display = juce::Typeface::createSystemTypefaceFor(
        RenderFonts::BebasNeueRegular_otf, static_cast<size_t>(RenderFonts::BebasNeueRegular_otfSize));
    static const juce::Typeface::Ptr label = juce::Typeface::createSystemTypefaceFor(
        RenderFonts::LinBiolinum_RB_otf, static_cast<size_t>(RenderFonts::LinBiolinum_RB_otfSize));
    if (font == 0)
        return display;
    if (font == 1)
        return label;
    return nullptr;
}

juce::Font FontCache::Get(uint8_t font, int height)
{
    // No text is taller than an atlas page: a height from broken list bytes
    // is kept within twice its side.
    const int key = std::clamp(height, 1, 8192);
    const float pixels = static_cast<float>(key);
    if (font > 1)
    {
        const char* name = font == 2 ? "Prosto-One" : font == 255 ? "<Sanf-Serif>" : "bebas";
        return juce::Font(name, pixels, juce::Font::plain);
    }
    auto& fonts = heights[font];
    const auto found = fonts.find(key);
    if (found != fonts.end())
        return found->second;
    juce::Font fresh(EmbeddedTypeface(font));
    fresh.setHeight(pixels);
    ++made;
    return fonts.emplace(key, fresh).first->second;
}

int FontCache::CachedHeights(uint8_t font) const
{
    return font <= 1 ? static_cast<int>(heights[font].size()) : 0;
}
