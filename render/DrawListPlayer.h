#pragma once

#include "core/DrawList.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

class FontCache;
class RegionCache;

// The two players of a DrawList: the whole list into one page-sized image, or
// one new image per Region command. A Region is code 1 and x, y, w, h as
// 16-bit big-endian pixels. Both stop at the first command whose arguments
// run past the end of the list. Render thread only.
namespace DrawListPlayer
{

// Largest tile side: the side of an atlas page. Larger regions are cut to it.
constexpr int kMaxTileSide = 4096;

// Plays the list into image (covering the whole atlas page): each Region
// clears its pixels to transparent black, drops any transform or clip left by
// the texture before and clips drawing to the region. When regions is given,
// each region met (within the image) is appended to it. With a cache, each
// region that lies wholly in the image and has no Pixel command is drawn as
// RenderToTiles draws its tile (byte for byte), taken from the cache when it
// holds the same commands.
void RenderToImage(const DrawList& list, juce::Image& image, float scale, FontCache* fonts,
                   std::vector<juce::Rectangle<int>>* regions = nullptr, RegionCache* cache = nullptr);

// Plays the list into a cleared image of w x h pixels per Region
// (single-channel or ARGB), drawn with the region (0, 0, w, h); appends the
// images and their page rectangles in list order. Commands before the first
// Region have nowhere to go and are skipped. With a cache, tiles drawn before
// come from it: such images are shared, so read them and never draw into them.
void RenderToTiles(const DrawList& list, std::vector<juce::Image>& images, std::vector<juce::Rectangle<int>>& rects,
                   bool singleChannel, float scale, FontCache* fonts, RegionCache* cache = nullptr);

} // namespace DrawListPlayer
