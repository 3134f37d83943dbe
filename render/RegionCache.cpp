/*
 * Keeps rendered images in a list ordered by last use, with a hash index that points into it. Find
 * moves a hit to the front, and Store adds at the front and drops entries from the back until the
 * budget holds. Store does not look for an equal key, so it belongs after a Find that missed.
 */
#include "render/RegionCache.h"

#include <cstring>

RegionCache::RegionCache(size_t budgetBytes) : budget(budgetBytes)
{
}

uint64_t RegionCache::Hash(const Key& key)
{
    // FNV-1a over the command bytes and the drawing conditions.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint8_t byte) {
        h ^= byte;
        h *= 1099511628211ull;
    };
    for (int32_t i = 0; i < key.length; ++i)
        mix(key.commands[i]);
    // The scale is hashed by its bits and Matches compares it by its bits too; the two must agree,
    // or equal keys could land under different hashes.
    uint32_t scaleBits = 0;
    std::memcpy(&scaleBits, &key.scale, sizeof scaleBits);
    for (const uint32_t v : {static_cast<uint32_t>(key.w), static_cast<uint32_t>(key.h), scaleBits,
                             static_cast<uint32_t>(key.singleChannel)})
        for (int k = 0; k < 4; ++k)
            mix(static_cast<uint8_t>(v >> (8 * k)));
    return h;
}

bool RegionCache::Matches(const Entry& entry, const Key& key)
{
    // Different keys can share a hash, so the full content decides. The size is compared before
    // the bytes, which keeps memcmp inside both buffers.
    return entry.w == key.w && entry.h == key.h && entry.singleChannel == key.singleChannel &&
           std::memcmp(&entry.scale, &key.scale, sizeof entry.scale) == 0 &&
           entry.commands.size() == static_cast<size_t>(key.length) &&
           (key.length == 0 || std::memcmp(entry.commands.data(), key.commands, entry.commands.size()) == 0);
}

juce::Image RegionCache::Find(const Key& key)
{
    const uint64_t h = Hash(key);
    const auto range = index.equal_range(h);
    for (auto it = range.first; it != range.second; ++it)
        if (Matches(*it->second, key))
        {
            // Splicing moves the node without copying it, so the iterators held in the index stay
            // valid.
            entries.splice(entries.begin(), entries, it->second);
            ++hits;
            return entries.front().image;
        }
    ++misses;
    return {};
}

void RegionCache::Store(const Key& key, const juce::Image& image)
{
    const size_t pixelBytes = static_cast<size_t>(key.w) * static_cast<size_t>(key.h) * (key.singleChannel ? 1 : 4);
    const size_t cost = pixelBytes + static_cast<size_t>(key.length) + sizeof(Entry);
    // With the default budget of 64 MiB the limit is 16 MiB, which an ARGB image of 2048 x 2048
    // just exceeds once its commands and entry are added.
    if (cost > budget / 4)
        return; // one texture never takes over the cache
    const uint64_t h = Hash(key);
    entries.push_front(Entry{h, std::vector<uint8_t>(key.commands, key.commands + key.length), key.w, key.h,
                             key.singleChannel, key.scale, image, cost});
    index.emplace(h, entries.begin());
    bytes += cost;
    while (bytes > budget && !entries.empty())
    {
        const auto last = std::prev(entries.end());
        // Several entries may share this hash, so the right one is found by its iterator. It
        // leaves the index before the list node is erased, since the index would otherwise hold a
        // dangling iterator.
        const auto range = index.equal_range(last->hash);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == last)
            {
                index.erase(it);
                break;
            }
        bytes -= last->cost;
        entries.erase(last);
    }
}
