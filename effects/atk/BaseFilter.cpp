/*
 * Runs a graph of filters by recursion from the last one back to its sources. Process and DryRun
 * first mark the filters with resetFlag, then RunPass asks each source for its samples before the
 * filter prepares its own buffers. Clearing the mark at the end of a run is what stops a shared
 * source from running again for its second consumer. Rates matter twice: they must match across a
 * connection, and their ratio scales the count passed upstream.
 */
#include "effects/atk/BaseFilter.h"

#include "effects/atk/RuntimeError.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

namespace ATK
{
namespace
{
// A null filter where a filter is required is a programming error, not a
// condition the graph reports: it ends the program at once.
void RequireFilter(const BaseFilter* filter)
{
    if (filter == nullptr)
        std::abort();
}

[[noreturn]] void RaiseUnconnected(std::size_t port)
{
    throw RuntimeError("Input port " + std::to_string(port) + " is not connected");
}
} // namespace

BaseFilter::BaseFilter(int64_t inputPortCount_, int64_t outputPortCount_)
    : inputPortCount(inputPortCount_), outputPortCount(outputPortCount_),
      connections(static_cast<std::size_t>(inputPortCount_)),
      optionalInputs(static_cast<std::size_t>(inputPortCount_), false)
{
}

BaseFilter::BaseFilter(BaseFilter&& other) noexcept
    : inputPortCount(other.inputPortCount), outputPortCount(other.outputPortCount),
      inputSamplingRate(other.inputSamplingRate), outputSamplingRate(other.outputSamplingRate),
      connections(std::move(other.connections)), inputDelay(other.inputDelay), outputDelay(other.outputDelay),
      latency(other.latency), optionalInputs(std::move(other.optionalInputs))
{
}

BaseFilter::~BaseFilter() = default;

void BaseFilter::StoreConnection(int64_t inputPort, BaseFilter* source, int64_t outputPort)
{
    // Must come before the port check, which already reads from the source.
    RequireFilter(source);
    if (outputPort < 0 || outputPort >= source->outputPortCount)
        throw RuntimeError("Output port does not exist for this filter");
    if (inputPort < 0 || inputPort >= inputPortCount)
        throw RuntimeError("Input port doesn't exist for this filter");
    connections[static_cast<std::size_t>(inputPort)] = Connection{outputPort, source};
}

void BaseFilter::RequireMatchingRate(const BaseFilter& source) const
{
    if (source.outputSamplingRate != inputSamplingRate)
        throw RuntimeError(
            "Input sample rate from this filter must be equal to the output sample rate of the connected filter");
}

void BaseFilter::SetInputPort(int64_t inputPort, BaseFilter* source, int64_t outputPort)
{
    StoreConnection(inputPort, source, outputPort);
    RequireMatchingRate(*source);
}

void BaseFilter::SetInputPortCount(int64_t count)
{
    // Both tables keep the same length as the port count, because RunPass walks the connections
    // and looks up optionalInputs with the same index.
    connections.resize(static_cast<std::size_t>(count));
    optionalInputs.resize(static_cast<std::size_t>(count), false);
    inputPortCount = count;
}

void BaseFilter::SetOutputPortCount(int64_t count)
{
    outputPortCount = count;
}

void BaseFilter::SetLatency(int64_t samples)
{
    latency = samples;
}

void BaseFilter::Setup()
{
    OnSetup();
}

void BaseFilter::OnSetup()
{
}

void BaseFilter::Process(std::size_t samples)
{
    Reset();
    RunPass(samples, true);
}

void BaseFilter::DryRun(std::size_t samples)
{
    Reset();
    RunPass(samples, false);
}

void BaseFilter::Reset()
{
    if (resetFlag)
        return;
    for (const auto& connection : connections)
        if (connection.source != nullptr)
            connection.source->Reset();
    // The mark is set only after the sources were visited, so the connections must not form a
    // loop.
    resetFlag = true;
}

void BaseFilter::RunPass(std::size_t samples, bool withProcessing)
{
    // Returns with the mark still set, so a filter asked for 0 samples remains due for the next
    // pass.
    if (samples == 0)
        return;
    // Checked before the division below, which would otherwise divide by 0.
    if (outputSamplingRate == 0)
        throw RuntimeError(
            "Output sampling rate is 0, must be non 0 to compute the needed size for filters processing");
    // An unmarked filter has already run in this pass for another consumer, and its output arrays
    // are ready.
    if (!resetFlag)
        return;

    // Multiplies before dividing, and the division rounds down. A decimator from 96000 to 48000
    // asked for 64 samples requests 128; an oversampler from 48000 to 96000 asked for 128 requests
    // 64, but asked for 1 it requests 0.
    const auto inputSamples =
        static_cast<std::size_t>(static_cast<uint64_t>(samples) * static_cast<uint64_t>(inputSamplingRate) /
                                 static_cast<uint64_t>(outputSamplingRate));
    for (std::size_t port = 0; port < connections.size(); ++port)
    {
        if (connections[port].source != nullptr)
            connections[port].source->RunPass(inputSamples, withProcessing);
        else if (!optionalInputs[port])
            RaiseUnconnected(port);
    }

    // The sources have finished by now, so their output can be read into this filter's input
    // arrays.
    PrepareProcess(inputSamples);
    PrepareOutputs(samples);
    if (withProcessing)
        ProcessImpl(samples);

    // Reached only when nothing threw, so a filter whose run failed stays marked.
    resetFlag = false;
    lastSize = static_cast<int64_t>(samples);
}

void BaseFilter::SetInputSamplingRate(int64_t rate)
{
    inputSamplingRate = rate;
    // Only an output rate of 0 follows the input; later changes of the input rate leave it alone.
    if (outputSamplingRate == 0)
        outputSamplingRate = rate;
    // Each rate setter runs Setup, so changing both rates runs it twice, the first time with the
    // new input rate beside the old output rate.
    Setup();
}

void BaseFilter::SetOutputSamplingRate(int64_t rate)
{
    outputSamplingRate = rate;
    Setup();
}

int64_t BaseFilter::GetInputSamplingRate() const
{
    return inputSamplingRate;
}

int64_t BaseFilter::GetOutputSamplingRate() const
{
    return outputSamplingRate;
}

int64_t BaseFilter::GetInputPortCount() const
{
    return inputPortCount;
}

int64_t BaseFilter::GetOutputPortCount() const
{
    return outputPortCount;
}

void BaseFilter::SetInputDelay(int64_t samples)
{
    inputDelay = samples;
}

void BaseFilter::SetOutputDelay(int64_t samples)
{
    outputDelay = samples;
}

int64_t BaseFilter::GetInputDelay() const
{
    return inputDelay;
}

int64_t BaseFilter::GetOutputDelay() const
{
    return outputDelay;
}

int64_t BaseFilter::GetLatency() const
{
    return latency;
}

int64_t BaseFilter::GetGlobalLatency() const
{
    // Parallel sources count by the slowest, not by their sum: sources at 3 and 5 with an own
    // latency of 2 give 7. A filter with no input ports reports just its own latency.
    int64_t upstream = 0;
    for (std::size_t port = 0; port < connections.size(); ++port)
    {
        if (connections[port].source == nullptr)
            RaiseUnconnected(port);
        upstream = std::max(upstream, connections[port].source->GetGlobalLatency());
    }
    return upstream + latency;
}

void BaseFilter::AllowUnconnectedInput(int64_t inputPort)
{
    if (inputPort < 0 || inputPort >= inputPortCount)
        throw RuntimeError("Input port doesn't exist for this filter");
    optionalInputs[static_cast<std::size_t>(inputPort)] = true;
}

const BaseFilter::Connection& BaseFilter::GetConnection(int64_t inputPort) const
{
    // The index is not checked here; the caller must pass a port from 0 up to the port count less
    // one.
    return connections[static_cast<std::size_t>(inputPort)];
}

int64_t BaseFilter::GetLastSize() const
{
    return lastSize;
}
} // namespace ATK
