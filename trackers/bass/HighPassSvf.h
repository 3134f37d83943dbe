#pragma once

#include <cmath>

// Second-order high-pass of the bass analysis: a trapezoidal state-variable
// filter whose output is raised by sqrt(2), so a sine well above the cutoff
// leaves about 1.41 times larger and one at the cutoff about unchanged.
//
// Until Design it holds a 1000 Hz design (k = 1/12) for 44100 Hz. Design
// changes only the coefficients; the integrator states carry on. Belongs to
// one thread; nothing allocates.
class HighPassSvf
{
public:
    // Coefficients for a cutoff in Hz at the rate (Hz); the damping is the
    // single-precision sqrt(2).
    void Design(double cutoffHz, double rate)
    {
        const double g = std::tan(static_cast<double>(static_cast<float>(cutoffHz)) * M_PI / rate);
        k = static_cast<double>(1.4142271280288696f);
        a1 = 1.0 / ((g + k) * g + 1.0);
        a2 = a1 * g;
        a3 = a2 * g;
    }

    float Step(float input)
    {
        const double x = input;
        const double t = x - ic2;
        const double band = a1 * ic1 + a2 * t;
        const double low = ic2 + a2 * ic1 + a3 * t;
        ic1 = 2.0 * band - ic1;
        ic2 = 2.0 * low - ic2;
        return static_cast<float>((x - k * band - low) * 1.4142135623730951);
    }

    void Process(const float* in, float* out, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = Step(in[i]);
    }

private:
    double ic1 = 0.0;
    double ic2 = 0.0;
    double a1 = 0.9890819024595734;
    double a2 = 0.07057957982888777;
    double a3 = 0.005036465712732974;
    double k = 0.0833333358168602;
};
