#include "render/DrawListPlayer.h"

#include "render/DrawArgReader.h"
#include "render/ExecuteDrawCommand.h"

#include <algorithm>

namespace DrawListPlayer
{

namespace
{
constexpr uint8_t kRegion = 1;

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
} // namespace

void RenderToImage(const DrawList& list, juce::Image& image, float scale, FontCache* fonts)
{
    const uint8_t* bytes = list.buffer.data;
    const int32_t size = list.Size();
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
            image.clear(region.getIntersection(image.getBounds()));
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
                   bool singleChannel, float scale, FontCache* fonts)
{
    const uint8_t* bytes = list.buffer.data;
    const int32_t size = list.Size();
    const juce::Image::PixelFormat format = singleChannel ? juce::Image::SingleChannel : juce::Image::ARGB;
    // Commands of an empty region (or before the first) still have to be read
    // past; they go into a scratch pixel that is thrown away.
    juce::Image scratch(format, 1, 1, true);
    juce::Image tile;
    std::unique_ptr<juce::Graphics> g;
    int32_t offset = 0;
    auto drawInto = [&](juce::Image& image) { g = std::make_unique<juce::Graphics>(image); };
    drawInto(scratch);
    juce::Rectangle<int> region;
    while (offset < size)
    {
        const uint8_t code = bytes[offset++];
        if (code == kRegion)
        {
            if (!ReadRegion(bytes, size, offset, region))
                return;
            region.setSize(std::min(region.getWidth(), kMaxTileSide), std::min(region.getHeight(), kMaxTileSide));
            g.reset();
            if (region.isEmpty())
            {
                tile = juce::Image();
                drawInto(scratch);
                continue;
            }
            tile = juce::Image(format, region.getWidth(), region.getHeight(), true);
            images.push_back(tile);
            rects.push_back(region);
            drawInto(tile);
            continue;
        }
        juce::Image& target = tile.isValid() ? tile : scratch;
        const int w = tile.isValid() ? region.getWidth() : 0;
        const int h = tile.isValid() ? region.getHeight() : 0;
        if (!ExecuteDrawCommand(code, bytes, size, offset, DrawTarget{target, *g, 0, 0, w, h, scale, fonts}))
            return;
    }
}

} // namespace DrawListPlayer
