#pragma once

// Small filters for the filter-graph tests: a probe that counts its passes
// and records what it saw, a counting source, a source of another sample type
// and a delay.
#include "effects/atk/TypedBaseFilter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace atktest
{
// Counts its passes and records the count asked for. With no inputs it
// writes a running count 1, 2, 3, ... (continuing across passes) to every
// output; otherwise output k is the sum of its inputs at the same place
// (upsampling repeats the last input sample). When `record` is set it keeps a
// copy of input 0's history and samples and of output 0's history.
template <typename T>
class Probe : public ATK::TypedBaseFilter<T>
{
public:
    Probe(int64_t inputs, int64_t outputs) : ATK::TypedBaseFilter<T>(inputs, outputs) {}

    T* Input(std::size_t port) const { return this->inputs[port]; }
    void SetDefaultOutput(std::size_t port, T value) { this->defaultOutputs[static_cast<int64_t>(port)] = value; }

    int passes = 0;
    std::size_t lastCount = 0;
    bool record = true;
    std::vector<T> inputHistory;  // input 0 at -delay .. -1
    std::vector<T> inputSamples;  // input 0 at 0 .. m-1
    std::vector<T> outputHistory; // output 0 at -delay .. -1

protected:
    void ProcessImpl(std::size_t n) override
    {
        ++passes;
        lastCount = n;
        const auto in = static_cast<uint64_t>(this->GetInputSamplingRate());
        const auto out = static_cast<uint64_t>(this->GetOutputSamplingRate());
        const std::size_t m = static_cast<std::size_t>(n * in / out);
        if (record && !this->inputs.empty() && this->inputs[0] != nullptr)
        {
            const int64_t d = this->GetInputDelay();
            inputHistory.assign(this->inputs[0] - d, this->inputs[0]);
            inputSamples.assign(this->inputs[0], this->inputs[0] + m);
        }
        if (record && !this->outputs.empty())
        {
            const int64_t e = this->GetOutputDelay();
            outputHistory.assign(this->outputs[0] - e, this->outputs[0]);
        }
        for (std::size_t k = 0; k < this->outputs.size(); ++k)
        {
            for (std::size_t i = 0; i < n; ++i)
            {
                if (this->inputs.empty())
                {
                    this->outputs[k][i] = next + static_cast<T>(i);
                    continue;
                }
                T sum = 0;
                for (auto* input : this->inputs)
                    if (input != nullptr)
                        sum += input[m == 0 ? 0 : std::min(i, m - 1)];
                this->outputs[k][i] = sum;
            }
        }
        next += static_cast<T>(n);
    }

private:
    T next = 1;
};

// A source of any sample type: hands out `samples` as its output array and
// reports `typeCode` as its type (whatever the samples really are).
template <typename T>
class RawSource : public ATK::BaseFilter, public ATK::OutputArrayInterface<T>
{
public:
    RawSource(std::vector<T> samples_, int typeCode_)
        : ATK::BaseFilter(0, 1), samples(std::move(samples_)), typeCode(typeCode_)
    {
    }

    void SetInputPortChecked(int64_t inputPort, ATK::BaseFilter& source, int64_t outputPort) override
    {
        SetInputPort(inputPort, &source, outputPort);
    }
    int GetTypeIndex() const override { return typeCode; }
    T* GetOutputArray(int64_t) const override { return const_cast<T*>(samples.data()); }
    int64_t GetOutputArraySize() const override { return static_cast<int64_t>(samples.size()); }

protected:
    void PrepareProcess(std::size_t) override {}
    void PrepareOutputs(std::size_t) override {}
    void ProcessImpl(std::size_t) override {}

private:
    std::vector<T> samples;
    int typeCode;
};

// y[i] = x[i - delay]: reads its input history, allocates nothing.
template <typename T>
class Delay : public ATK::TypedBaseFilter<T>
{
public:
    explicit Delay(int64_t delay) : ATK::TypedBaseFilter<T>(1, 1) { this->SetInputDelay(delay); }

protected:
    void ProcessImpl(std::size_t n) override
    {
        const int64_t d = this->GetInputDelay();
        for (std::size_t i = 0; i < n; ++i)
            this->outputs[0][i] = this->inputs[0][static_cast<int64_t>(i) - d];
    }
};
} // namespace atktest
