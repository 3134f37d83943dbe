#pragma once

// A peak of a magnitude spectrum at bin k, refined by the parabola through
// the logarithms of bins k - 1, k and k + 1.
struct ParabolicPeak
{
    bool found = false;
    float position = 0.0f;  // in bins
    float magnitude = 0.0f; // at the vertex
};

// A peak at k: s[k] above both neighbours, or a two-bin plateau (to the right
// or the left) above the bins around it. The vertex is taken on ln(100 s);
// where that gives no normal number (a zero neighbour), on 100 s itself. The
// caller keeps k within 2..size - 3.
ParabolicPeak LogParabolicPeak(const float* s, int k);
