#pragma once

#include "modules/audio/VideoSurface.h"

// The Linux stand-in of a video picture: black, with the play position as a
// running clock ("m:ss.t") in its middle, redrawn ten times a second while it
// plays. The position runs in real time from the value it was last set to.
//
// Threads: the message thread only.
class ClockVideoSurface : public VideoSurface, private juce::Timer
{
public:
    ClockVideoSurface();
    ~ClockVideoSurface() override;

    bool Load(const juce::File& file) override;
    void Play() override;
    void Stop() override;
    bool IsPlaying() const override { return playing; }
    double GetPlayPosition() const override;
    void SetPlayPosition(double seconds) override;
    void SetAudioVolume(float volume) override { audioVolume = volume; }
    float GetAudioVolume() const override { return audioVolume; }

    // The clock text of a position: minutes, seconds and tenths ("0:03.4").
    static juce::String ClockText(double seconds);

    void paint(juce::Graphics& g) override;

private:
    void timerCallback() override;

    juce::File loaded;
    bool playing = false;
    double startPosition = 0.0; // the position when the clock last started or was set
    double startMs = 0.0;       // juce::Time::getMillisecondCounterHiRes then
    float audioVolume = 1.0f;
};
