#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstring>

// Byte-level fills and copies of image rectangles, row by row: what the
// page rendering does per texture, many hundred times a frame, without
// creating a graphics context each time as juce::Image::clear does. The
// rectangle must lie inside the image(s). Render thread only.
namespace ImageBytes
{

// Every byte of the rectangle becomes 0 (transparent black).
inline void Clear(juce::Image& image, const juce::Rectangle<int>& area)
{
    if (area.isEmpty())
        return;
    juce::Image::BitmapData bits(image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                 juce::Image::BitmapData::writeOnly);
    const size_t rowBytes = static_cast<size_t>(area.getWidth()) * static_cast<size_t>(bits.pixelStride);
    for (int y = 0; y < area.getHeight(); ++y)
        std::memset(bits.getLinePointer(y), 0, rowBytes);
}

// The whole of tile (same pixel format) into image at the rectangle's place.
inline void Copy(const juce::Image& tile, juce::Image& image, const juce::Rectangle<int>& area)
{
    if (area.isEmpty())
        return;
    const juce::Image::BitmapData src(tile, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst(image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                juce::Image::BitmapData::writeOnly);
    const size_t rowBytes = static_cast<size_t>(area.getWidth()) * static_cast<size_t>(dst.pixelStride);
    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy(dst.getLinePointer(y), src.getLinePointer(y), rowBytes);
}

} // namespace ImageBytes
