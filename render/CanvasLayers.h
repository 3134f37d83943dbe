#pragma once

#include "core/DrawList.h"
#include "render/RegionCache.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <vector>

class FontCache;

// Turns the four pending lists of an atlas page into the texels of its
// 4,096 x 4,096 RGBA texture and hands them to an upload function. Texels of
// widget textures: byte 0 relief (the relief list's byte 0), byte 1 level,
// byte 2 the colour's red, byte 3 its coverage; panel textures keep their ARGB
// bytes as drawn. A full repaint renders the whole page; otherwise each
// Region of the lists becomes a tile of its own. The server calls Render
// with glTexSubImage2D as the upload (UploadCanvasLayers below); the tests
// call it with their own. One object serves both pages of a canvas: the page
// images are kept between full repaints (only the regions drawn last time are
// cleared), and textures are rasterised once per look (RegionCache), so a
// full repaint draws only what changed since. Render thread only.
class CanvasLayers
{
public:
    static constexpr int kPageSide = 4096;

    struct Lists
    {
        const DrawList& panel;
        const DrawList& colour;
        const DrawList& relief;
        const DrawList& level;
    };

    // Receives pixels in memory order (4 bytes per pixel, rows lineStride
    // bytes apart) for the rectangle of the page.
    using Upload = std::function<void(const juce::Rectangle<int>& area, const uint8_t* pixels, int lineStride)>;

    // Returns false, uploading nothing, when both the colour and the panel
    // lists are empty. scale is the reciprocal of the display scale; flat
    // skips the relief list.
    bool Render(const Lists& lists, bool fullRepaint, float scale, bool flat, FontCache& fonts, const Upload& upload);

    const RegionCache& Cache() const { return cache; }

private:
    void RenderFullPage(const Lists& lists, float scale, bool flat, FontCache& fonts);
    void RenderTiles(const DrawList& list, int slot, bool singleChannel, float scale, FontCache& fonts);

    juce::Image page;   // ARGB
    juce::Image relief; // single-channel
    juce::Image level;  // single-channel
    // The regions drawn into the page images since they were last cleared.
    std::vector<juce::Rectangle<int>> drawn;
    RegionCache cache;
    // Tiles of the lists of one incremental update (shared with the cache).
    std::vector<juce::Image> tiles[3];
    std::vector<juce::Rectangle<int>> tileRects[3];
    // One merged tile, as uploaded.
    std::vector<uint8_t> merged;
};

// The server's upload step for one page: Render with glTexSubImage2D into
// texture (RGBA, unsigned bytes), which is bound first. Needs the page's GL
// context current on the calling thread.
bool UploadCanvasLayers(CanvasLayers& canvas, const CanvasLayers::Lists& lists, uint32_t texture, bool fullRepaint,
                        float scale, bool flat, FontCache& fonts);
