#pragma once

// The pad voice's way back from four times the rate: a linear-phase-ish
// interpolating decimator. Each input advances the phase by ratio; whenever
// the phase wraps, a new held value is formed from the last two inputs at the
// wrap point and the step from the previous held value is shared between the
// output now and the pending next output (a second-order smoothing of the
// step). With ratio 0.25 a new held value is formed on every fourth input,
// and the caller keeps the output of every fourth input.
//
// Threads: the owning voice's (audio thread); no allocation.
class PadDownsampler
{
public:
    explicit PadDownsampler(float stepRatio = 0.25f) : ratio(stepRatio) {}

    float Process(float x)
    {
        float out = pending;
        phase += ratio;
        if (phase >= 1.0f)
        {
            phase -= 1.0f;
            const float t = phase / ratio;
            const float h = previous + (x - previous) * (1.0f - t);
            pending = h - 0.5f * (1.0f - t) * (1.0f - t) * (h - held);
            out += 0.5f * t * t * (h - held);
            held = h;
        }
        else
        {
            pending = held;
        }
        previous = x;
        return out;
    }

    float ratio;
    float phase = 0.0f;
    float held = 0.0f;
    float previous = 0.0f;
    float pending = 0.0f;
};
