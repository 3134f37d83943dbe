#include "render/DrawListPlayer.h"

#include "render/DrawArgReader.h"
#include "render/ExecuteDrawCommand.h"
#include "render/ImageBytes.h"
#include "render/RegionCache.h"

#include <algorithm>
#include <cstring>

namespace DrawListPlayer
{

namespace
{
constexpr uint8_t kRegion = 1;
constexpr uint8_t kPixel = 12;
constexpr uint8_t kHeatMap = 42;

// The region after a Region code byte at offset; false when cut off.
bool ReadRegion(const uint8_t* bytes, int32_t size, int32_t& offset, juce::Rectangle<int>& region)
{
    DrawArgReader in(bytes, size, offset);
    const int x = in.U16BE(), y = in.U16BE(), w = in.U16BE(), h = in.U16BE();
    if (!in.ok())
        return false;
    region = {x, y, w, h};
    offset = in.Offset();
    return true;
}

// The commands of one texture: from after its Region up to the next Region,
// or up to the first command cut off by the end of the list (the play stops
// there).
struct Span
{
    int32_t begin = 0;
    int32_t end = 0;
    bool cut = false;
    bool readsOutside = false;   // a heat map: memory outside the list
    bool absolutePixels = false; // a Pixel: lands by page, not region, coordinates
};

Span ScanRegion(const uint8_t* bytes, int32_t size, int32_t offset)
{
    Span span;
    span.begin = offset;
    while (offset < size && bytes[offset] != kRegion)
    {
        const uint8_t code = bytes[offset];
        const int64_t arguments = DrawCommandArgumentBytes(code, bytes, size, offset + 1);
        if (arguments < 0)
        {
            span.cut = true;
            break;
        }
        span.readsOutside |= code == kHeatMap;
        span.absolutePixels |= code == kPixel;
        offset += 1 + static_cast<int32_t>(arguments);
    }
    span.end = offset;
    return span;
}

// Plays the span's commands into target.
void Play(const uint8_t* bytes, const Span& span, const DrawTarget& target)
{
    int32_t offset = span.begin;
    while (offset < span.end)
    {
        const uint8_t code = bytes[offset++];
        if (!ExecuteDrawCommand(code, bytes, span.end, offset, target))
            return;
    }
}

// The span drawn into a cleared image of w x h at the origin, from the cache
// when it holds it (and stored there when it may).
juce::Image Tile(const uint8_t* bytes, const Span& span, int w, int h, bool singleChannel, float scale,
                 FontCache* fonts, RegionCache* cache)
{
    const RegionCache::Key key{bytes + span.begin, span.end - span.begin, w, h, singleChannel, scale};
    const bool cacheable = cache != nullptr && !span.readsOutside;
    if (cacheable)
    {
        juce::Image found = cache->Find(key);
        if (found.isValid())
            return found;
    }
    juce::Image tile(singleChannel ? juce::Image::SingleChannel : juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g(tile);
        Play(bytes, span, DrawTarget{tile, g, 0, 0, w, h, scale, fonts});
    }
    if (cacheable)
        cache->Store(key, tile);
    return tile;
}

} // namespace

void RenderToImage(const DrawList& list, juce::Image& image, float scale, FontCache* fonts,
                   std::vector<juce::Rectangle<int>>* regions, RegionCache* cache)
{
    const uint8_t* bytes = list.buffer.data;
    const int32_t size = list.Size();
    const bool singleChannel = image.getFormat() == juce::Image::SingleChannel;
    juce::Graphics g(image);
    g.saveState();
    juce::Rectangle<int> region;
    int32_t offset = 0;
    while (offset < size)
    {
        const uint8_t code = bytes[offset++];
        if (code == kRegion)
        {
            if (!ReadRegion(bytes, size, offset, region))
                return;
            g.restoreState();
            g.saveState();
            const juce::Rectangle<int> inside = region.getIntersection(image.getBounds());
            if (regions != nullptr && !inside.isEmpty())
                regions->push_back(inside);
            // A texture wholly on the page is drawn as its tile would be (and
            // so comes from the cache when it was drawn before); one with
            // Pixel commands is drawn in place, where they land by page
            // coordinates.
            if (cache != nullptr && inside == region && !region.isEmpty() &&
                (image.getFormat() == juce::Image::ARGB || singleChannel))
            {
                const Span span = ScanRegion(bytes, size, offset);
                if (!span.absolutePixels)
                {
                    // The tile covers the region: nothing to clear first.
                    ImageBytes::Copy(
                        Tile(bytes, span, region.getWidth(), region.getHeight(), singleChannel, scale, fonts, cache),
                        image, region);
                    if (span.cut)
                        return;
                    offset = span.end;
                    continue;
                }
            }
            if (image.getFormat() == juce::Image::ARGB || singleChannel)
                ImageBytes::Clear(image, inside);
            else
                image.clear(inside);
            g.reduceClipRegion(region);
            continue;
        }
        const DrawTarget target{image, g,    region.getX(), region.getY(), region.getWidth(), region.getHeight(),
                                scale, fonts};
        if (!ExecuteDrawCommand(code, bytes, size, offset, target))
            return;
    }
}

void RenderToTiles(const DrawList& list, std::vector<juce::Image>& images, std::vector<juce::Rectangle<int>>& rects,
                   bool singleChannel, float scale, FontCache* fonts, RegionCache* cache)
{
    const uint8_t* bytes = list.buffer.data;
    const int32_t size = list.Size();
    // Commands before the first Region have nowhere to go: read past.
    Span span = ScanRegion(bytes, size, 0);
    int32_t offset = span.end;
    while (!span.cut && offset < size)
    {
        ++offset; // the Region code
        juce::Rectangle<int> region;
        if (!ReadRegion(bytes, size, offset, region))
            return;
        region.setSize(std::min(region.getWidth(), kMaxTileSide), std::min(region.getHeight(), kMaxTileSide));
        span = ScanRegion(bytes, size, offset);
        offset = span.end;
        if (region.isEmpty())
            continue;
        images.push_back(Tile(bytes, span, region.getWidth(), region.getHeight(), singleChannel, scale, fonts, cache));
        rects.push_back(region);
    }
}

} // namespace DrawListPlayer
