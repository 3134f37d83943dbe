#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// Saving a rendered frame as a picture on the user's desktop. The OpenGL
// server reads its frame buffer on the render thread and calls these there.

// The desktop folder (XDG's, ~/Desktop without one), made when missing.
juce::File ScreenshotFolder();

// A width x height ARGB image from frame-buffer rows in BGRA byte order,
// bottom row first, as glReadPixels gives them.
juce::Image ImageFromFrameBuffer(const uint8_t* bgraBottomUp, int width, int height);

// Writes the image as "Tvk3Screenshot.png" in the folder, or, when that
// exists, "Tvk3Screenshot(2).png" and so on. Returns the file written; a file
// that does not exist when writing failed.
juce::File SaveScreenshot(const juce::Image& image, const juce::File& folder);
