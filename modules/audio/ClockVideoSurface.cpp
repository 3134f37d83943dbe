/*
 * Stands in for video playback with a clock: nothing is decoded, and the position is startPosition
 * plus the real time passed since startMs. The timer only asks for repaints, so a late tick delays
 * the picture but does not shift the position.
 */
#include "modules/audio/ClockVideoSurface.h"

#include <cmath>

std::unique_ptr<VideoSurface> VideoSurface::Create()
{
    return std::make_unique<ClockVideoSurface>();
}

ClockVideoSurface::ClockVideoSurface()
{
    // Opaque tells JUCE not to draw what lies behind, which requires paint to fill the whole area.
    setOpaque(true);
}

ClockVideoSurface::~ClockVideoSurface()
{
    stopTimer();
}

bool ClockVideoSurface::Load(const juce::File& file)
{
    loaded = file;
    startPosition = 0.0;
    playing = false;
    repaint();
    return file.existsAsFile();
}

void ClockVideoSurface::Play()
{
    // Restarting a running clock would reset startMs without adding the elapsed time, and the
    // position would jump back.
    if (playing)
        return;
    startMs = juce::Time::getMillisecondCounterHiRes();
    playing = true;
    startTimerHz(10);
}

void ClockVideoSurface::Stop()
{
    // Must come before playing is cleared, because a stopped clock returns the old startPosition.
    startPosition = GetPlayPosition();
    playing = false;
    stopTimer();
    repaint();
}

double ClockVideoSurface::GetPlayPosition() const
{
    if (!playing)
        return startPosition;
    return startPosition + (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
}

void ClockVideoSurface::SetPlayPosition(double seconds)
{
    startPosition = std::max(0.0, seconds);
    // Starts the elapsed time afresh: set to 5 while playing, the clock reads 6 one second later.
    startMs = juce::Time::getMillisecondCounterHiRes();
    repaint();
}

juce::String ClockVideoSurface::ClockText(double seconds)
{
    // Whole tenths, rounded down, keep the seconds below 60: 59.96 gives 599 tenths and "0:59.9".
    const auto tenths = static_cast<int64_t>(std::floor(std::max(0.0, seconds) * 10.0));
    const int64_t minutes = tenths / 600;
    const int64_t rest = tenths % 600;
    return juce::String(minutes) + ":" + juce::String(rest / 10).paddedLeft('0', 2) + "." + juce::String(rest % 10);
}

void ClockVideoSurface::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(static_cast<float>(std::max(12, getHeight() / 6))));
    g.drawText(ClockText(GetPlayPosition()), getLocalBounds(), juce::Justification::centred, false);
}

void ClockVideoSurface::timerCallback()
{
    repaint();
}
