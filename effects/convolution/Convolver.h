#pragma once

#include "core/FFTConvolver.h"

#include <juce_core/juce_core.h>

#include <memory>

class Convolver;

// Runs the tail stage of one Convolver: waits for a wake-up, computes one tail
// block, signals the owner's tail-done event.
class ConvolverBackgroundThread : public juce::Thread
{
public:
    explicit ConvolverBackgroundThread(Convolver& owner);
    // Asks the thread to exit, wakes it and joins it (2 s at most).
    ~ConvolverBackgroundThread() override;

    void run() override;

private:
    Convolver& owner;
};

// The two-stage convolver with its tail stage on a background thread of its
// own. The audio thread wakes the thread at a tail-block boundary and collects
// the result at the next one, waiting only if the job is not yet done.
class Convolver : public fftconvolver::TwoStageFFTConvolver
{
public:
    // Starts the background thread (real-time when the system allows it,
    // otherwise at the highest normal priority).
    Convolver();
    ~Convolver() override;

    // True while the background thread runs (false only when no thread at all
    // could be started: the tail stage then runs on the calling thread).
    bool HasBackgroundThread() const;

protected:
    void StartBackgroundProcessing() override;
    void WaitForBackgroundProcessing() override;

private:
    friend class ConvolverBackgroundThread;

    std::unique_ptr<ConvolverBackgroundThread> thread;
    juce::WaitableEvent tailDone{true}; // manual reset; signalled = idle
};
