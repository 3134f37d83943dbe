#pragma once

#include <cstdint>

// A fixed-room list of line segments, drawn as one line sprite whose point
// pairs are separate strokes (ModuleAPI::DrawLine with style 1). Adding to a
// full layer changes nothing, so a display never draws more than kSegments
// segments of one layer. Render thread only.
template <int kSegments>
struct SegmentLayer
{
    static constexpr int kCapacity = kSegments;

    float points[4 * kSegments] = {};
    int32_t count = 0; // segments

    bool Full() const { return count >= kSegments; }
    void Clear() { count = 0; }
    // False (nothing added) when the layer is full.
    bool Add(float x1, float y1, float x2, float y2)
    {
        if (Full())
            return false;
        float* p = points + 4 * count;
        p[0] = x1;
        p[1] = y1;
        p[2] = x2;
        p[3] = y2;
        ++count;
        return true;
    }
};
