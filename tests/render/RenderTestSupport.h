#pragma once

// Helpers of the rasteriser tests: lists written byte by byte from the
// command table, and pixel access to juce::Image.

#include "core/DrawList.h"
#include "render/DrawListPlayer.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace RenderTest
{

// Appends commands to a DrawList as raw bytes: code, then arguments.
class ListWriter
{
public:
    explicit ListWriter(DrawList& target) : list(target) {}

    ListWriter& Code(uint8_t code)
    {
        list.buffer.WriteByte(code);
        return *this;
    }
    ListWriter& F(std::initializer_list<float> values)
    {
        for (const float v : values)
            list.buffer.WriteFloat(v);
        return *this;
    }
    ListWriter& I(int32_t value)
    {
        list.buffer.WriteInt32(value);
        return *this;
    }
    ListWriter& U8(uint8_t value)
    {
        list.buffer.WriteByte(value);
        return *this;
    }
    ListWriter& U16(int32_t value)
    {
        list.buffer.WriteUInt16BigEndian(value);
        return *this;
    }
    ListWriter& Region(int x, int y, int w, int h)
    {
        list.buffer.WriteRegionHeader(x, y, w, h);
        return *this;
    }
    // Code 5 with the bytes blue, green, red, alpha.
    ListWriter& Colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Code(5).U8(b).U8(g).U8(r).U8(a); }

private:
    DrawList& list;
};

inline juce::Image Filled(juce::Image::PixelFormat format, int w, int h, uint8_t byte)
{
    juce::Image image(format, w, h, true);
    juce::Image::BitmapData bits(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < bits.pixelStride; ++k)
                bits.getPixelPointer(x, y)[k] = byte;
    return image;
}

// Byte k of pixel (x, y) in memory order (blue, green, red, alpha on ARGB).
inline uint8_t ByteAt(const juce::Image& image, int x, int y, int k = 0)
{
    const juce::Image::BitmapData bits(image, juce::Image::BitmapData::readOnly);
    return bits.getPixelPointer(x, y)[k];
}

inline bool SamePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            for (int k = 0; k < da.pixelStride; ++k)
                if (da.getPixelPointer(x, y)[k] != db.getPixelPointer(x, y)[k])
                    return false;
    return true;
}

} // namespace RenderTest
