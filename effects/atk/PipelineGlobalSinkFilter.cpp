/*
 * Keeps an ordered list of sinks and runs them as one unit. A real pass and a dry run both go
 * through RunSinks and differ only in the flag handed to each sink's RunPass. The pipeline has no
 * ports of its own, so its connection calls raise and its preparation steps are empty.
 */
#include "effects/atk/PipelineGlobalSinkFilter.h"

#include "effects/atk/RuntimeError.h"

#include <algorithm>
#include <cstdlib>

namespace ATK
{
PipelineGlobalSinkFilter::PipelineGlobalSinkFilter() : BaseFilter(0, 0)
{
}

PipelineGlobalSinkFilter::~PipelineGlobalSinkFilter() = default;

void PipelineGlobalSinkFilter::AddFilter(BaseFilter* filter)
{
    if (filter == nullptr)
        std::abort(); // a programming error, as every null filter
    // RemoveFilter erases only the first match, so a sink listed twice would survive its own
    // removal.
    if (std::find(filters.begin(), filters.end(), filter) != filters.end())
        throw RuntimeError("Try to ad a filter that was aleady added");
    filters.push_back(filter);
}

void PipelineGlobalSinkFilter::RemoveFilter(BaseFilter* filter)
{
    const auto it = std::find(filters.begin(), filters.end(), filter);
    if (it == filters.end())
        throw RuntimeError("Try to remove a filter that was not added");
    filters.erase(it);
}

void PipelineGlobalSinkFilter::SetParallel(bool parallel_)
{
    parallel = parallel_;
}

void PipelineGlobalSinkFilter::SetInputPort(int64_t, BaseFilter*, int64_t)
{
    throw RuntimeError("This function must not be called on pipelines");
}

void PipelineGlobalSinkFilter::SetInputPortChecked(int64_t, BaseFilter&, int64_t)
{
    throw RuntimeError("This function must not be called on pipelines");
}

int PipelineGlobalSinkFilter::GetTypeIndex() const
{
    return 0;
}

void PipelineGlobalSinkFilter::DryRun(std::size_t samples)
{
    RunSinks(samples, false);
}

void PipelineGlobalSinkFilter::PrepareProcess(std::size_t)
{
}

void PipelineGlobalSinkFilter::PrepareOutputs(std::size_t)
{
}

void PipelineGlobalSinkFilter::ProcessImpl(std::size_t samples)
{
    RunSinks(samples, true);
}

void PipelineGlobalSinkFilter::RunSinks(std::size_t samples, bool withProcessing)
{
    // Nothing to run, so a request of 0 returns before the rate check and does not raise.
    if (samples == 0)
        return;
    const auto reference = static_cast<uint64_t>(GetInputSamplingRate());
    // The listed sinks' counts are scaled by this rate: without it there is
    // no count to ask for.
    if (reference == 0)
        throw RuntimeError(
            "Output sampling rate is 0, must be non 0 to compute the needed size for filters processing");
    // All sinks are reset before the first one runs. Resetting inside the loop below would mark a
    // filter shared by two sinks again after it had run, and it would process the same block
    // twice.
    for (auto* filter : filters)
        filter->Reset();
    for (auto* filter : filters)
    {
        const auto rate = static_cast<uint64_t>(filter->GetOutputSamplingRate());
        // Multiplies before dividing, in 64 bits: 512 samples at 44100 against 48000 give 470,
        // while 44100 / 48000 alone would truncate to 0.
        filter->RunPass(static_cast<std::size_t>(static_cast<uint64_t>(samples) * rate / reference), withProcessing);
    }
}
} // namespace ATK
