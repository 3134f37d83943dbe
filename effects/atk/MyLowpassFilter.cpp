/*
 * Runs samples through a ladder low-pass in double precision, then amplifies and clips them.
 * OnSetup has to come before the first pass, since it creates the ladder that ProcessImpl
 * dereferences.
 */
#include "effects/atk/MyLowpassFilter.h"

#include <algorithm>

template <typename T>
MyLowpassFilter<T>::MyLowpassFilter() : ATK::TypedBaseFilter<T>(1, 1)
{
}

template <typename T>
MyLowpassFilter<T>::~MyLowpassFilter() = default;

template <typename T>
void MyLowpassFilter<T>::OnSetup()
{
    // The rate is stored before the new ladder replaces the old one and its memory.
    auto fresh = std::make_unique<LadderFilter>();
    fresh->sampleRate = static_cast<double>(this->GetInputSamplingRate());
    ladder = std::move(fresh);
}

template <typename T>
void MyLowpassFilter<T>::ProcessImpl(std::size_t samples)
{
    for (std::size_t port = 0; port < this->inputs.size() && port < this->outputs.size(); ++port)
    {
        const T* in = this->inputs[port];
        T* out = this->outputs[port];
        for (std::size_t i = 0; i < samples; ++i)
        {
            const auto v = static_cast<T>(
                LadderFilter::Process(*ladder, static_cast<double>(in[i]), static_cast<double>(cutoff), 0.0));
            // Clipping starts at a ladder output of about 0.0124 (0.99 / 80).
            out[i] = std::clamp(v * T(80), T(-0.99), T(0.99));
        }
    }
}

template class MyLowpassFilter<float>;
