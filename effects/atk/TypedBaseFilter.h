#pragma once

#include "effects/atk/AlignedSampleArray.h"
#include "effects/atk/BaseFilter.h"
#include "effects/atk/OutputArrayInterface.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace ATK
{
// A filter with sample storage of type T (float or double; input and output
// types are always equal): one array per input port holding the converted
// input of the current pass, one per output port holding its results. Every
// array keeps its port's delay worth of past samples in front of sample 0, so
// a concrete filter's ProcessImpl(n) reads inputs[i][-d .. n-1], may read its
// own past output outputs[k][-e .. -1] and writes outputs[k][0 .. n-1].
//
// Inputs are fetched from the connected sources at the start of each pass and
// converted from the source's sample type (16-, 32- and 64-bit integers scaled
// to -1..1, float and double widened or narrowed); a source of the same type
// that keeps at least this filter's input delay as output history lends its
// output array instead, and nothing is copied.
//
// The arrays are 32-byte aligned. They are made at the first pass after a
// Setup (every rate change) and grow when a pass is longer than any before or
// a delay grew; otherwise a pass allocates nothing. A failed allocation raises
// std::bad_alloc and keeps the port's previous array.
//
// Threads: as every filter of the graph (built on one thread, then run by one
// thread at a time).
template <typename InputType, typename OutputType = InputType>
class TypedBaseFilter : public BaseFilter, public OutputArrayInterface<OutputType>
{
    static_assert(std::is_same_v<InputType, OutputType>, "the typed filters convert to one sample type");
    static_assert(std::is_same_v<InputType, float> || std::is_same_v<InputType, double>,
                  "the typed filters hold float or double samples");

public:
    using DataType = InputType;

    TypedBaseFilter(int64_t inputPortCount, int64_t outputPortCount);
    TypedBaseFilter(TypedBaseFilter&& other) noexcept;
    ~TypedBaseFilter() override;

    // Connects as BaseFilter does, then forgets the port's history and lends
    // the source's output arrays when the source stores the same type.
    void SetInputPort(int64_t inputPort, BaseFilter* source, int64_t outputPort) final;
    void SetInputPortChecked(int64_t inputPort, BaseFilter& source, int64_t outputPort) final;
    // Both do nothing for the current count; another count drops every
    // array, history and lent source of those ports.
    void SetInputPortCount(int64_t count) override;
    void SetOutputPortCount(int64_t count) override;
    // Drops every array (histories restart from the default values at the
    // next pass), then OnSetup.
    void Setup() override;
    // 3 for float, 4 for double.
    int GetTypeIndex() const override;

    DataType* GetOutputArray(int64_t port) const final;
    int64_t GetOutputArraySize() const final;

protected:
    void PrepareProcess(std::size_t inputSamples) override;
    void PrepareOutputs(std::size_t outputSamples) override;
    // Does nothing: concrete filters write their outputs here.
    void ProcessImpl(std::size_t samples) override;

    // Sample 0 of each input port's array for the current pass (null before
    // the first pass, and for an optional port left unconnected).
    std::vector<DataType*> inputs;
    // Sample 0 of each output port's array.
    std::vector<DataType*> outputs;
    // The value an input's or output's history holds before its first block.
    AlignedSampleArray<DataType> defaultInputs;
    AlignedSampleArray<DataType> defaultOutputs;

private:
    void ResetInputTables(int64_t count);
    void ResetOutputTables(int64_t count);
    void ReadInput(std::size_t port, std::size_t samples, int64_t delay);
    void ConvertInput(std::size_t port, std::size_t samples);
    // Input samples the previous pass read: its output count rescaled.
    int64_t PreviousInputCount() const;

    std::vector<AlignedSampleArray<DataType>> inputStorage;
    std::vector<int64_t> inputCapacities;
    std::vector<int64_t> inputHistoryLengths;
    std::vector<OutputArrayInterface<DataType>*> directSources;
    std::vector<AlignedSampleArray<DataType>> outputStorage;
    std::vector<int64_t> outputCapacities;
    std::vector<int64_t> outputHistoryLengths;
};

extern template class TypedBaseFilter<float, float>;
extern template class TypedBaseFilter<double, double>;
} // namespace ATK
