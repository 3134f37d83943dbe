#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ATK
{
class PipelineGlobalSinkFilter;

// One node of the pull-driven filter graph under the effects: numbered input
// ports, each connected to one output port of another filter (not owned:
// whoever builds a graph owns all its nodes and keeps every source alive while
// a consumer may run), numbered output ports, an input and an output sampling
// rate, input and output delays (how many past samples every array keeps in
// front of sample 0) and a declared latency.
//
// A whole chain runs by asking its last filter for n samples (Process). The
// request travels upstream, rescaled at every node by input rate / output
// rate; every source finishes before its consumer prepares its inputs, and a
// source reached along several paths runs once per pass, for the count the
// first consumer asked for. Sample storage and the DSP live in the derived
// filters (TypedBaseFilter and the concrete filters).
//
// Errors are raised as ATK::RuntimeError with fixed messages (ports that do
// not exist, unequal rates, unconnected inputs, a missing output rate). A pass
// that throws leaves the per-pass flags as they were at the throw.
//
// Threads: a graph is built on one thread before its first pass and then used
// by one thread at a time (the audio thread of its owner); nothing locks. The
// base allocates nothing during a pass.
class BaseFilter
{
public:
    BaseFilter(int64_t inputPortCount, int64_t outputPortCount);
    // Takes over the connection table and the optional-input bits; the last
    // pass size starts at 0 and the filter is not marked to run.
    BaseFilter(BaseFilter&& other) noexcept;
    virtual ~BaseFilter();

    BaseFilter(const BaseFilter&) = delete;
    BaseFilter& operator=(const BaseFilter&) = delete;
    BaseFilter& operator=(BaseFilter&&) = delete;

    // Connects input port `inputPort` to output port `outputPort` of `source`
    // (non-null). Raises when either port does not exist (nothing changes), and
    // when the source's output rate differs from this input rate: the
    // connection is in place all the same, so a chain is connected while all
    // rates are still 0 or after equal rates were set on both sides.
    virtual void SetInputPort(int64_t inputPort, BaseFilter* source, int64_t outputPort);
    // The same with the source given by reference.
    virtual void SetInputPortChecked(int64_t inputPort, BaseFilter& source, int64_t outputPort) = 0;
    // New ports start unconnected and required; surplus ones are dropped.
    virtual void SetInputPortCount(int64_t count);
    virtual void SetOutputPortCount(int64_t count);
    virtual void SetLatency(int64_t samples);
    // Called whenever a rate changes: derived filters drop their sample
    // buffers here and compute coefficients in OnSetup.
    virtual void Setup();
    // 0 signed 16-bit, 1 signed 32-bit, 2 signed 64-bit integer, 3 float,
    // 4 double: the type of the samples in this filter's output arrays.
    virtual int GetTypeIndex() const = 0;

    // Resets this filter and everything upstream, then runs the pass.
    void Process(std::size_t samples);
    // As Process, but only sizes every buffer of the chain and fills in the
    // histories: no filter's ProcessImpl runs.
    void DryRun(std::size_t samples);
    // Marks this filter and everything upstream as still to run in the next
    // pass (a filter already marked stops the walk).
    void Reset();

    // Also sets the output rate when that is still 0; then Setup.
    void SetInputSamplingRate(int64_t rate);
    void SetOutputSamplingRate(int64_t rate);
    int64_t GetInputSamplingRate() const;
    int64_t GetOutputSamplingRate() const;

    int64_t GetInputPortCount() const;
    int64_t GetOutputPortCount() const;

    // Take effect at the next pass.
    void SetInputDelay(int64_t samples);
    void SetOutputDelay(int64_t samples);
    int64_t GetInputDelay() const;
    int64_t GetOutputDelay() const;

    int64_t GetLatency() const;
    // This filter's latency plus the largest global latency of its sources;
    // raises for any unconnected input, optional or not.
    int64_t GetGlobalLatency() const;

    // Lets `inputPort` stay unconnected during a pass (raises for a port that
    // does not exist).
    void AllowUnconnectedInput(int64_t inputPort);

protected:
    struct Connection
    {
        int64_t outputPort = -1;
        BaseFilter* source = nullptr;
    };

    // Reads the inputs of a pass (m input samples) into the input arrays.
    virtual void PrepareProcess(std::size_t inputSamples) = 0;
    // Sizes the output arrays for n samples and moves their history.
    virtual void PrepareOutputs(std::size_t outputSamples) = 0;
    // The DSP of one pass: writes n samples to every output array.
    virtual void ProcessImpl(std::size_t samples) = 0;
    virtual void OnSetup();

    // The first three connection steps: checks both ports and stores the
    // connection. Raises when a port does not exist.
    void StoreConnection(int64_t inputPort, BaseFilter* source, int64_t outputPort);
    // Raises when the source's output rate differs from this input rate.
    void RequireMatchingRate(const BaseFilter& source) const;

    const Connection& GetConnection(int64_t inputPort) const;
    // Output samples of the last pass (0 before the first).
    int64_t GetLastSize() const;

private:
    friend class PipelineGlobalSinkFilter;

    // The pass proper: n output samples, with the DSP or (dry) without.
    void RunPass(std::size_t samples, bool withProcessing);

    int64_t inputPortCount;
    int64_t outputPortCount;
    int64_t inputSamplingRate = 0;
    int64_t outputSamplingRate = 0;
    std::vector<Connection> connections;
    int64_t inputDelay = 0;
    int64_t outputDelay = 0;
    int64_t latency = 0;
    int64_t lastSize = 0;
    std::vector<bool> optionalInputs;
    bool resetFlag = false;
};
} // namespace ATK
