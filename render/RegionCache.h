#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

// Rendered textures kept by content: the pixels that the commands of one
// Region draw into a cleared image of the region's size at the origin (as a
// tile is drawn), found again by those command bytes, the size, the pixel
// format and the frame's scale. A full repaint of an atlas page mostly
// re-rasterises textures it drew before, and many widgets share one look (a
// row of knobs at the same value); with this cache each look is rasterised
// once. Commands that read memory outside the list (a heat map) are never
// cached. The least recently used entries go when the byte budget is passed.
// Images handed out are shared with the cache: read them, never draw into
// them. Render thread only.
class RegionCache
{
public:
    explicit RegionCache(size_t budgetBytes = 64u << 20);

    struct Key
    {
        const uint8_t* commands = nullptr; // the bytes after the Region command
        int32_t length = 0;
        int w = 0;
        int h = 0;
        bool singleChannel = false;
        float scale = 1.0f;
    };

    // The image drawn for the key, or an invalid image.
    juce::Image Find(const Key& key);
    void Store(const Key& key, const juce::Image& image);

    int64_t Hits() const { return hits; }
    int64_t Misses() const { return misses; }
    size_t Bytes() const { return bytes; }

private:
    struct Entry
    {
        uint64_t hash;
        std::vector<uint8_t> commands;
        int w, h;
        bool singleChannel;
        float scale;
        juce::Image image;
        size_t cost;
    };
    static uint64_t Hash(const Key& key);
    static bool Matches(const Entry& entry, const Key& key);

    size_t budget;
    size_t bytes = 0;
    int64_t hits = 0;
    int64_t misses = 0;
    std::list<Entry> entries; // most recently used first
    std::unordered_multimap<uint64_t, std::list<Entry>::iterator> index;
};
