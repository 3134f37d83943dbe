/*
 * Runs a non-linear filter at factor times the base rate. For each base-rate sample the caller
 * calls Upsample, rewrites the buffer through GetBuffer, then calls Downsample. Each direction has
 * its own chain of biquads whose memories carry over between samples, so every Upsample needs its
 * Downsample. Prepare gives both chains the same coefficients and has to run first.
 */
#pragma once

#include "instruments/filters/BaseOversampling.h"

#include <cmath>
#include <initializer_list>
#include <limits>

// BaseOversampling for a fixed factor (1, 2, 4, 8 or 16) and sections
// biquads per filter (4: the 8th-order Butterworth). The buffer and both
// filters live inside the object. Coefficients are undefined until Prepare.
template <int factor, int sections>
class Oversampling : public BaseOversampling
{
    static_assert(factor >= 1 && factor <= 16, "factor 1 to 16");
    static_assert(sections == 4, "the quality factors are those of four sections");

public:
    // One biquad of the transposed direct form II, a0 normalised to 1.
    struct Section
    {
        // With NaN coefficients a Step taken before Prepare returns NaN and leaves it in s1 and
        // s2.
        float b0 = std::numeric_limits<float>::quiet_NaN();
        float b1 = std::numeric_limits<float>::quiet_NaN();
        float b2 = std::numeric_limits<float>::quiet_NaN();
        float a1 = std::numeric_limits<float>::quiet_NaN();
        float a2 = std::numeric_limits<float>::quiet_NaN();
        float s1 = 0.0f;
        float s2 = 0.0f;

        float Step(float x)
        {
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    void Prepare(double sampleRate) override
    {
        const float fc = static_cast<float>(0.5 * sampleRate * kCornerOfNyquist);
        // sampleRate cancels out up to rounding: for factor 2 the angle is pi x 0.49 / 2 = 0.77
        // and K = 0.97 at whatever base rate.
        const double w = 3.14159265358979323846 * static_cast<double>(fc) / (factor * sampleRate);
        const float K = static_cast<float>(std::tan(w));
        for (int i = 0; i < sections; ++i)
        {
            const float q = kSectionQ[i];
            const float norm = 1.0f / (1.0f + K / q + K * K);
            Section design;
            design.b0 = K * K * norm;
            design.b1 = 2.0f * design.b0;
            design.b2 = design.b0;
            design.a1 = 2.0f * (K * K - 1.0f) * norm;
            design.a2 = (1.0f - K / q + K * K) * norm;
            // Copies the coefficients only; assigning the whole Section would also zero s1 and s2
            // and interrupt a running signal.
            for (Section* s : {&upFilter[i], &downFilter[i]})
            {
                s->b0 = design.b0;
                s->b1 = design.b1;
                s->b2 = design.b2;
                s->a1 = design.a1;
                s->a2 = design.a2;
            }
        }
        for (float& b : buffer)
            b = 0.0f;
    }

    void Upsample(float x) override
    {
        // The gain makes up for the stuffed zeros: with factor 4 a constant 1 enters as 4, 0, 0,
        // 0, whose mean is 1.
        buffer[0] = Up(static_cast<float>(factor) * x);
        for (int i = 1; i < factor; ++i)
            buffer[i] = Up(0.0f);
    }

    float Downsample() override
    {
        float y = 0.0f;
        // The whole buffer has to pass the filter to advance its memories, though only the last
        // output is kept.
        for (int i = 0; i < factor; ++i)
        {
            y = buffer[i];
            for (Section& s : downFilter)
                y = s.Step(y);
        }
        return y;
    }

    float* GetBuffer() override { return buffer; }

    const Section* UpSections() const { return upFilter; }

private:
    float Up(float x)
    {
        for (Section& s : upFilter)
            x = s.Step(x);
        return x;
    }

    float buffer[factor] = {};
    Section upFilter[sections];
    Section downFilter[sections];
};
