#pragma once

#include "modules/audio/MediaModule.h"
#include "modules/audio/VideoSurface.h"

#include <memory>

// The desktop window of a media player's video: titled with the file's name,
// black, with all three title-bar buttons and the native title bar,
// resizable with a corner resizer at a fixed 16:9 aspect, centred at 500 by
// 333 pixels and visible. Its content is the player's video surface, loaded
// with the file and muted (the sound comes from the audio transport); the
// window owns the surface. Closing it makes the player forget it.
//
// Threads: the message thread only.
class MediaModule::VideoWindow : public juce::DocumentWindow
{
public:
    static constexpr float kAspect = 16.0f / 9.0f;
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 333;

    explicit VideoWindow(Player& owner);
    ~VideoWindow() override;

    void closeButtonPressed() override;

    VideoSurface& GetSurface() { return *surface; }
    Player& GetPlayer() { return player; }

private:
    Player& player;
    std::unique_ptr<VideoSurface> surface;
};
