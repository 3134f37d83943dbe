#pragma once

// Reference convolution for the convolver tests: direct time-domain sums in
// double precision, and seeded test signals.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace tonvik::test
{
// y[i] = sum_j h[j] x[i - j] for i < x.size() (the stream's first x.size() outputs).
inline std::vector<double> DirectConvolution(const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t i = 0; i < x.size(); ++i)
    {
        double sum = 0.0;
        const size_t last = std::min(i, h.empty() ? size_t(0) : h.size() - 1);
        for (size_t j = 0; j <= last && !h.empty(); ++j)
            sum += (double)h[j] * (double)x[i - j];
        y[i] = sum;
    }
    return y;
}

// One output sample of the direct convolution.
inline double DirectConvolutionAt(const std::vector<float>& x, const std::vector<float>& h, size_t i)
{
    double sum = 0.0;
    const size_t last = h.empty() ? 0 : std::min(i, h.size() - 1);
    for (size_t j = 0; j <= last && !h.empty(); ++j)
        sum += (double)h[j] * (double)x[i - j];
    return sum;
}

// Uniform noise in [-scale, scale).
inline std::vector<float> Noise(size_t length, unsigned seed, float scale = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-scale, scale);
    std::vector<float> v(length);
    for (auto& s : v)
        s = dist(rng);
    return v;
}

// A decaying noise impulse response of unit energy scale (outputs stay near 1).
inline std::vector<float> DecayingImpulse(size_t length, unsigned seed)
{
    auto h = Noise(length, seed);
    const double decay = length > 1 ? std::log(1000.0) / (double)length : 0.0;
    double energy = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        h[i] = (float)(h[i] * std::exp(-decay * (double)i));
        energy += (double)h[i] * h[i];
    }
    if (energy > 0.0)
        for (auto& s : h)
            s = (float)(s / std::sqrt(energy));
    return h;
}

// Call lengths that cycle through the given pattern until total samples are covered.
inline std::vector<size_t> CallLengths(size_t total, const std::vector<size_t>& pattern)
{
    std::vector<size_t> lengths;
    size_t done = 0;
    for (size_t i = 0; done < total; ++i)
    {
        const size_t n = std::min(pattern[i % pattern.size()], total - done);
        lengths.push_back(n);
        done += n;
    }
    return lengths;
}

// Largest absolute difference between a float stream and the reference.
inline double MaxError(const std::vector<float>& y, const std::vector<double>& reference)
{
    double worst = 0.0;
    for (size_t i = 0; i < y.size() && i < reference.size(); ++i)
        worst = std::max(worst, std::abs((double)y[i] - reference[i]));
    return worst;
}

// Runs a convolver over x in calls of the given lengths; the output starts as
// garbage so that unwritten samples show.
template <typename Conv>
std::vector<float> RunStream(Conv& convolver, const std::vector<float>& x, const std::vector<size_t>& pattern)
{
    std::vector<float> y(x.size(), 12345.0f);
    size_t done = 0;
    for (size_t n : CallLengths(x.size(), pattern))
    {
        convolver.Process(x.data() + done, y.data() + done, n);
        done += n;
    }
    return y;
}
} // namespace tonvik::test
