/*
 * Turns a frame's raw bytes into a PNG file: one function finds the folder, one flips the rows
 * into an image, and the last writes an image under a name not yet taken.
 */
#include "render/Screenshot.h"

#include <cstring>

juce::File ScreenshotFolder()
{
    const juce::File folder = juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}

juce::Image ImageFromFrameBuffer(const uint8_t* bgraBottomUp, int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, false);
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // With height 3, y = 0 copies source row 2 and y = 2 copies source row 0. Each image row is
    // overwritten in full, so the image can be created uncleared.
    for (int y = 0; y < height; ++y)
    {
        // ARGB images keep each pixel as B, G, R, A bytes in memory, as read.
        const uint8_t* row = bgraBottomUp + static_cast<size_t>(height - 1 - y) * rowBytes;
        std::memcpy(pixels.getLinePointer(y), row, rowBytes);
    }
    return image;
}

juce::File SaveScreenshot(const juce::Image& image, const juce::File& folder)
{
    const juce::File file = folder.getNonexistentChildFile("Tvk3Screenshot", ".png", true);
    juce::PNGImageFormat png;
    bool written = false;
    {
        // The inner block closes the stream before a failed file is deleted; some platforms refuse
        // to delete an open file.
        juce::FileOutputStream out(file);
        written = out.openedOk() && png.writeImageToStream(image, out);
    }
    if (!written)
        file.deleteFile();
    return file;
}
