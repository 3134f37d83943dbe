#pragma once

#include <cstdint>

#include "recognition/HopReport.h"

struct OndrelFrame;

// The interface through which a tracker module drives a pitch recogniser: it
// pushes blocks of mono samples and, whenever a hop of audio is complete, gets
// an updated note frame and a hop report.
class RecognitionProcessor
{
public:
    virtual ~RecognitionProcessor() = default;

    // Pushes count mono samples. Returns true exactly when a hop was analysed and
    // out and report were updated; otherwise neither is touched.
    virtual bool Process(const float* samples, int count, int ignored, OndrelFrame* out, HopReport* report) = 0;

    virtual float GetNoteLevel(int note) = 0;
    virtual float GetMeterLevel() = 0;
    virtual float GetGate() = 0;
    virtual void SetGate(float gate) = 0;
    virtual float GetTriggerLevel() = 0;

    // Both recognisers only hand the modes on to their note tracker.
    virtual void SetTrackingMode(int a, int b)
    {
        trackingModeA = a;
        trackingModeB = b;
    }

    int32_t GetTrackingModeA() const { return trackingModeA; }
    int32_t GetTrackingModeB() const { return trackingModeB; }

protected:
    int32_t trackingModeA = 0;
    int32_t trackingModeB = 0;
};
