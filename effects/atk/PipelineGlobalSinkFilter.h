#pragma once

#include "effects/atk/BaseFilter.h"

#include <vector>

namespace ATK
{
// Drives several sinks of a graph as one: a pass of n samples on the pipeline
// first marks every listed sink (and everything upstream of it) to run, then
// runs each sink in the order they were added, for n x (the sink's output
// rate) / (the pipeline's input rate) samples. The pipeline's input rate must
// be set; it is the reference rate of the listed sinks. Nothing can be
// connected to a pipeline; the sinks are not owned.
// Threads: as every filter, built on one thread and then run by one thread at
// a time; AddFilter and RemoveFilter allocate and belong to the build.
class PipelineGlobalSinkFilter : public BaseFilter
{
public:
    PipelineGlobalSinkFilter();
    ~PipelineGlobalSinkFilter() override;

    // Appends `filter` (non-null); raises when it is listed already.
    void AddFilter(BaseFilter* filter);
    // Removes `filter`, keeping the order of the others; raises when it is not
    // listed.
    void RemoveFilter(BaseFilter* filter);
    // Stored only: the sinks always run one after the other.
    void SetParallel(bool parallel);

    // Both raise: a pipeline has no inputs.
    void SetInputPort(int64_t inputPort, BaseFilter* source, int64_t outputPort) override;
    void SetInputPortChecked(int64_t inputPort, BaseFilter& source, int64_t outputPort) override;
    int GetTypeIndex() const override;

    // Sizes every buffer under every listed sink without running any DSP.
    void DryRun(std::size_t samples);

protected:
    void PrepareProcess(std::size_t inputSamples) override;
    void PrepareOutputs(std::size_t outputSamples) override;
    void ProcessImpl(std::size_t samples) override;

private:
    void RunSinks(std::size_t samples, bool withProcessing);

    std::vector<BaseFilter*> filters;
    bool parallel = false;
};
} // namespace ATK
