#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The picture of a media player's video: a component that loads a video file
// and plays it with a position that can be read and set, and a sound volume
// (the media players keep it at 0: the audio comes from their transport).
//
// JUCE 7 has no video component on Linux, so the stand-in made here draws a
// black picture with the running clock of its play position: the position
// runs in real time from where it was set while it plays. A platform with a
// juce::VideoComponent puts it behind this interface instead.
//
// Threads: the message thread only, as every component.
class VideoSurface : public juce::Component
{
public:
    ~VideoSurface() override = default;

    // Loads the file; false when it cannot be shown (the surface stays empty).
    virtual bool Load(const juce::File& file) = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;
    // Seconds into the video.
    virtual double GetPlayPosition() const = 0;
    virtual void SetPlayPosition(double seconds) = 0;
    virtual void SetAudioVolume(float volume) = 0;
    virtual float GetAudioVolume() const = 0;

    // The surface of this platform.
    static std::unique_ptr<VideoSurface> Create();
};
