/*
 * Moves sample blocks between connected filters and keeps enough past samples in front of each
 * block for filters that look back. PrepareProcess either points an input at the source's own
 * output array or makes room in a local array and converts the samples into it; PrepareOutputs
 * makes room for the results. Both local paths go through MakeRoom, which carries the tail of the
 * last block over before new samples overwrite it. The pointers, capacities and history lengths of
 * a port describe one array and have to change together.
 */
#include "effects/atk/TypedBaseFilter.h"

#include "effects/atk/RuntimeError.h"

#include <algorithm>
#include <cstring>

namespace ATK
{
namespace
{
// Declared noreturn so that code after a failed type check can rely on the cast having succeeded.
[[noreturn]] void RaiseUnconvertible()
{
    throw RuntimeError("Cannot convert types for these filters");
}

// Writes `count` samples of `source`'s output array `port` (type Source) to
// `target`, times `scale` for the integer types.
template <typename Source, typename Target>
void ConvertFrom(BaseFilter& source, int64_t port, Target* target, std::size_t count, double scale)
{
    // A cross-cast from the filter base to its typed array interface: a source that reports a type
    // index but does not implement the matching interface ends in RuntimeError instead of a
    // misread array.
    auto* array = dynamic_cast<OutputArrayInterface<Source>*>(&source);
    if (array == nullptr)
        RaiseUnconvertible();
    const Source* samples = array->GetOutputArray(port);
    // Integers are scaled in double before narrowing to Target: an int16_t of -16384 times 1 /
    // 32768 gives -0.5. Floating samples keep their value, apart from rounding when double goes to
    // float.
    if constexpr (std::is_integral_v<Source>)
    {
        for (std::size_t i = 0; i < count; ++i)
            target[i] = static_cast<Target>(static_cast<double>(samples[i]) * scale);
    }
    else
    {
        (void)scale;
        for (std::size_t i = 0; i < count; ++i)
            target[i] = static_cast<Target>(samples[i]);
    }
}

// A new array of delay + count samples for a port whose old array `old` (null
// when there is none) holds `available` valid samples ending just before
// old[end]: the latest of them, up to `delay`, go right in front of the new
// sample 0, `fill` before them. May raise std::bad_alloc; `old` is untouched.
template <typename T>
AlignedSampleArray<T> Grown(const T* old, int64_t available, int64_t end, int64_t delay, int64_t count, T fill)
{
    AlignedSampleArray<T> grown(delay + count);
    // With delay 4 and 2 valid samples, kept is 2: two fill values come first, then old[end - 2]
    // and old[end - 1]. Since kept never exceeds available, the copy cannot start before the old
    // history.
    const int64_t kept = old == nullptr ? 0 : std::min(delay, available);
    std::fill(grown.Data(), grown.Data() + (delay - kept), fill);
    if (kept > 0)
        std::copy(old + end - kept, old + end, grown.Data() + (delay - kept));
    return grown;
}

// Makes room in one port's array for count samples behind a history of delay
// samples. A new array when the old one is too small, keeps too short a
// history or is not the port's own (`own` false: nothing of it is kept);
// otherwise the last delay samples of the previous block (previous samples)
// move in front of sample 0.
template <typename T>
void MakeRoom(AlignedSampleArray<T>& storage, T*& array, int64_t& capacity, int64_t& history, bool own,
              int64_t previous, int64_t delay, int64_t count, T fill)
{
    // capacity counts only the samples from 0 on, while history is the offset of sample 0 in the
    // storage; either one being too small forces a new array.
    if (!own || capacity < count || history < delay)
    {
        // Grown finishes copying before the assignment replaces the old storage. If its allocation
        // throws, storage, pointer and lengths still describe the old array.
        storage = Grown(own ? array : nullptr, history + previous, previous, delay, count, fill);
        array = storage.Data() + delay;
        capacity = count;
        history = delay;
    }
    else if (delay > 0)
    {
        // For delay 1 and a previous block of 64, array[63] moves to array[-1]. The ranges overlap
        // when the block was shorter than the delay, which memmove allows and memcpy does not.
        std::memmove(array - delay, array + previous - delay, static_cast<std::size_t>(delay) * sizeof(T));
    }
}
} // namespace

template <typename InputType, typename OutputType>
TypedBaseFilter<InputType, OutputType>::TypedBaseFilter(int64_t inputPortCount, int64_t outputPortCount)
    : BaseFilter(inputPortCount, outputPortCount)
{
    ResetInputTables(inputPortCount);
    // Kept apart from ResetInputTables because Setup also calls that, and a rate change must not
    // forget which sources can lend their arrays.
    directSources.assign(static_cast<std::size_t>(inputPortCount), nullptr);
    defaultInputs = AlignedSampleArray<DataType>(inputPortCount);
    ResetOutputTables(outputPortCount);
    defaultOutputs = AlignedSampleArray<DataType>(outputPortCount);
}

// Moving a vector hands over its element buffer, so the sample arrays stay where they are and the
// pointers in inputs and outputs remain valid in the new object.
template <typename InputType, typename OutputType>
TypedBaseFilter<InputType, OutputType>::TypedBaseFilter(TypedBaseFilter&& other) noexcept
    : BaseFilter(std::move(other)), inputs(std::move(other.inputs)), outputs(std::move(other.outputs)),
      defaultInputs(std::move(other.defaultInputs)), defaultOutputs(std::move(other.defaultOutputs)),
      inputStorage(std::move(other.inputStorage)), inputCapacities(std::move(other.inputCapacities)),
      inputHistoryLengths(std::move(other.inputHistoryLengths)), directSources(std::move(other.directSources)),
      outputStorage(std::move(other.outputStorage)), outputCapacities(std::move(other.outputCapacities)),
      outputHistoryLengths(std::move(other.outputHistoryLengths))
{
}

template <typename InputType, typename OutputType>
TypedBaseFilter<InputType, OutputType>::~TypedBaseFilter() = default;

template <typename InputType, typename OutputType>
void TypedBaseFilter<InputType, OutputType>::ResetInputTables(int64_t count)
{
    const auto ports = static_cast<std::size_t>(count);
    // Clearing first destroys the old arrays; resize alone would keep them when the count is
    // unchanged. The null pointers and zero lengths then make the next pass allocate and fill the
    // history with defaults.
    inputStorage.clear();
    inputStorage.resize(ports);
    inputs.assign(ports, nullptr);
    inputCapacities.assign(ports, 0);
    inputHistoryLengths.assign(ports, 0);
}

template <typename InputType, typename OutputType>
void TypedBaseFilter<InputType, OutputType>::ResetOutputTables(int64_t count)
{
    const auto ports = static_cast<std::size_t>(count);
    outputStorage.clear();
    outputStorage.resize(ports);
    outputs.assign(ports, nullptr);
    outputCapacities.assign(ports, 0);
    outputHistoryLengths.assign(ports, 0);
}

template <typename InputType, typename OutputType>
void TypedBaseFilter<InputType, OutputType>::SetInputPort(int64_t inputPort, BaseFilter* source, int64_t outputPort)
{
    StoreConnection(inputPort, source, outputPort);
    // Bound before the rate check: a connection that raises for unequal rates
    // stays in place, and must not leave the previous source's array lent.
    const auto port = static_cast<std::size_t>(inputPort);
    // Zero capacity makes the next own read allocate, and caps the previous block at 0 samples, so
    // nothing from the old source reaches the new history.
    inputCapacities[port] = 0;
    inputHistoryLengths[port] = 0;
    // Null when the source stores another sample type; PrepareProcess then takes the converting
    // path. The cast is done once per connection, not once per pass.
    directSources[port] = dynamic_cast<OutputArrayInterface<DataType>*>(source);
    RequireMatchingRate(*source);
}

template <typename InputType, typename OutputType>
void TypedBaseFilter<InputType, OutputType>::SetInputPortChecked(int64_t inputPort, BaseFilter& source,
                                                                 int64_t outputPort)
{
    SetInputPort(inputPort, &source, outputPort);
}

template <typename InputType, typename OutputType>
void TypedBaseFilter<InputType, OutputType>::SetInputPortCount(int64_t count)
{
    // Returning early keeps arrays and histories when nothing changes.
    if (count == GetInputPortCount())
        return;
    BaseFilter::SetInputPortCount(count);
    // The table sizes must match the port count held by the base, since PrepareProcess uses a
    // table index as a connection index.
    ResetInputTables(count);
    directSources.assign(static_cast<std::size_t>(count), nullptr);
    defaultInputs = AlignedSampleArray<DataType>(count);
}

template <typename InputType, typename OutputType>
void TypedBaseFilter<InputType, OutputType>::SetOutputPortCount(int64_t count)
{
    if (count == GetOutputPortCount())
        return;
    BaseFilter::SetOutputPortCount(count);
    ResetOutputTables(count);
    defaultOutputs = AlignedSampleArray<DataType>(count);
}

template <typename InputType, typename OutputType>
void TypedBaseFilter<InputType, OutputType>::Setup()
{
    // The output pointers are null from here until the next PrepareOutputs, so an OnSetup override
    // may read the default values but no samples. Defaults and connections survive.
    ResetInputTables(GetInputPortCount());
    ResetOutputTables(GetOutputPortCount());
    OnSetup();
}

template <typename InputType, typename OutputType>
int TypedBaseFilter<InputType, OutputType>::GetTypeIndex() const
{
    // These numbers have to agree with the cases in ConvertInput of the filters reading from this
    // one.
    return std::is_same_v<DataType, float> ? 3 : 4;
}

template <typename InputType, typename OutputType>
typename TypedBaseFilter<InputType, OutputType>::DataType*
TypedBaseFilter<InputType, OutputType>::GetOutputArray(int64_t port) const
{
    // Points at sample 0, with the history at negative indices. It is null before the first pass
    // and changes when the array grows, so readers fetch it again for each pass. The port is not
    // range-checked.
    return outputs[static_cast<std::size_t>(port)];
}

template <typename InputType, typename OutputType>
int64_t TypedBaseFilter<InputType, OutputType>::GetOutputArraySize() const
{
    // The capacity, which can exceed the length of the last block. PrepareOutputs sizes the ports
    // alike, so port 0 stands for all.
    return outputCapacities.empty() ? 0 : outputCapacities[0];
}

template <typename InputType, typename OutputType>
int64_t TypedBaseFilter<InputType, OutputType>::PreviousInputCount() const
{
    // For 512 output samples at 96000 Hz and an input rate of 48000 Hz the result is 512 * 48000 /
    // 96000 = 256. A zero output rate would divide by zero, so it counts as no previous input.
    const auto outputRate = static_cast<uint64_t>(GetOutputSamplingRate());
    if (outputRate == 0)
        return 0;
    return static_cast<int64_t>(static_cast<uint64_t>(GetLastSize()) * static_cast<uint64_t>(GetInputSamplingRate()) /
                                outputRate);
}

template <typename InputType, typename OutputType>
void TypedBaseFilter<InputType, OutputType>::PrepareProcess(std::size_t inputSamples)
{
    const int64_t delay = GetInputDelay();
    for (std::size_t port = 0; port < inputs.size(); ++port)
    {
        const auto& connection = GetConnection(static_cast<int64_t>(port));
        if (connection.source == nullptr)
            continue; // an optional input left unconnected
        // A lent array is read from index -delay, so the source has to keep at least that many
        // past samples; with fewer, even a source of the same type is copied.
        if (connection.source->GetOutputDelay() >= delay && directSources[port] != nullptr)
        {
            inputs[port] = directSources[port]->GetOutputArray(connection.outputPort);
            // Recorded so that the port's lengths describe the lent array. The pointer no longer
            // matches the local storage, which is how ReadInput recognises a lent block.
            inputCapacities[port] = static_cast<int64_t>(inputSamples);
            inputHistoryLengths[port] = delay;
            continue;
        }
        // Order matters: ReadInput saves the end of the last block into the history before
        // ConvertInput overwrites it.
        ReadInput(port, inputSamples, delay);
        ConvertInput(port, inputSamples);
    }
}

template <typename InputType, typename OutputType>
void TypedBaseFilter<InputType, OutputType>::ReadInput(std::size_t port, std::size_t samples, int64_t delay)
{
    const auto count = static_cast<int64_t>(samples);
    const int64_t capacity = inputCapacities[port];
    const int64_t history = inputHistoryLengths[port];
    // After a pass that read a source's array in place, the previous block is
    // that source's, not ours: the own array starts again from the default.
    const bool own = inputs[port] != nullptr && inputs[port] == inputStorage[port].Data() + history;
    // Capped by the capacity, which is 0 after a Setup or a new connection, so the last pass's
    // count cannot lead to reading samples the array does not hold.
    const int64_t previous = std::min(PreviousInputCount(), capacity);
    MakeRoom(inputStorage[port], inputs[port], inputCapacities[port], inputHistoryLengths[port], own, previous, delay,
             count, defaultInputs[static_cast<int64_t>(port)]);
}

template <typename InputType, typename OutputType>
void TypedBaseFilter<InputType, OutputType>::ConvertInput(std::size_t port, std::size_t samples)
{
    const auto& connection = GetConnection(static_cast<int64_t>(port));
    BaseFilter& source = *connection.source;
    DataType* target = inputs[port];
    // The index selects the source type, and each integer scale is one over the magnitude of that
    // type's minimum, so full negative scale becomes exactly -1. A source of this filter's own
    // type arrives here when its history was too short to lend.
    switch (source.GetTypeIndex())
    {
        case 0: ConvertFrom<int16_t>(source, connection.outputPort, target, samples, 1.0 / 32768.0); break;
        case 1: ConvertFrom<int32_t>(source, connection.outputPort, target, samples, 1.0 / 2147483648.0); break;
        case 2:
            ConvertFrom<int64_t>(source, connection.outputPort, target, samples, 1.0 / 9223372036854775808.0);
            break;
        case 3: ConvertFrom<float>(source, connection.outputPort, target, samples, 1.0); break;
        case 4: ConvertFrom<double>(source, connection.outputPort, target, samples, 1.0); break;
        default: RaiseUnconvertible();
    }
}

template <typename InputType, typename OutputType>
void TypedBaseFilter<InputType, OutputType>::PrepareOutputs(std::size_t outputSamples)
{
    const int64_t delay = GetOutputDelay();
    const auto count = static_cast<int64_t>(outputSamples);
    for (std::size_t port = 0; port < outputs.size(); ++port)
    {
        // Zero after a Setup, when the capacity is 0, so the new history holds the default outputs
        // throughout.
        const int64_t previous = std::min(GetLastSize(), outputCapacities[port]);
        // Passing true for own is enough here: an output port uses no array but its local one.
        // Running this before ProcessImpl is what puts the last results at the negative indices
        // that recursive filters read.
        MakeRoom(outputStorage[port], outputs[port], outputCapacities[port], outputHistoryLengths[port], true, previous,
                 delay, count, defaultOutputs[static_cast<int64_t>(port)]);
    }
}

template <typename InputType, typename OutputType>
void TypedBaseFilter<InputType, OutputType>::ProcessImpl(std::size_t)
{
}

// The member bodies are visible only here, so these two instantiations supply the code that the
// extern declarations in the header refer to.
template class TypedBaseFilter<float, float>;
template class TypedBaseFilter<double, double>;
} // namespace ATK
