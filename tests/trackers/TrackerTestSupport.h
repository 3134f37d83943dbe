#pragma once

// Pieces of the tracker tests: a module API whose multi-threading answer the
// test sets and whose module log the test reads back, signal makers, and a
// front end fed with a signal.
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "tests/framework/ModuleTestSupport.h"
#include "trackers/base/DFTModule.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace trackertest
{
class TrackerAPI : public moduletest::TestModuleAPI
{
public:
    TrackerAPI() : moduletest::TestModuleAPI(5) {}
    bool IsMultiThreaded() override { return multiThreaded.load(); }

    // Everything logged since the last call.
    std::string TakeLog()
    {
        std::string text;
        char c = 0;
        while (ReadLog(&c))
            text += c;
        return text;
    }
    static int Count(const std::string& text, const std::string& line)
    {
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
            ++n;
        return n;
    }

    std::atomic<bool> multiThreaded{false};
};

// Waits up to timeoutMs for the condition; true when it held. The default
// bound is only reached by a failing test: a loaded machine may keep a
// tracking thread from running for a long while.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Sample i of a signal, counted from the start of the stream.
using Signal = std::function<float(int64_t)>;

inline Signal Sine(double hz, double amplitude, double rate)
{
    return [=](int64_t i) { return float(amplitude * std::sin(2.0 * M_PI * hz * double(i) / rate)); };
}

// A harmonic tone: partial k (1..count) at amplitude / k.
inline Signal Harmonics(double f0, double amplitude, int count, double rate)
{
    return [=](int64_t i) {
        double sum = 0.0;
        for (int k = 1; k <= count; ++k)
            if (k * f0 < rate / 2)
                sum += amplitude / k * std::sin(2.0 * M_PI * k * f0 * double(i) / rate);
        return float(sum);
    };
}

// A plucked string from sample start on: partials 1..8 at amplitude / k,
// decaying by half per second.
inline Signal Pluck(double note, double amplitude, double rate, int64_t start = 0)
{
    const double f0 = NoteToFrequency(note);
    return [=](int64_t i) {
        if (i < start)
            return 0.0f;
        const double t = double(i - start) / rate;
        double x = 0.0;
        for (int k = 1; k <= 8; ++k)
            x += amplitude / k * std::sin(2.0 * M_PI * k * f0 * t);
        return float(x * std::exp(-0.7 * t));
    };
}

// A mono block of frames samples of the signal from position start.
inline void FillMono(SignalBlock& block, const Signal& signal, int64_t start, int frames)
{
    block.frames = frames;
    auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
    for (int i = 0; i < frames; ++i)
        mono->samples[i] = signal(start + i);
}

// A front end prepared for the rate and fed hops 256-sample hops of the signal.
struct FedFrontEnd
{
    FedFrontEnd(int rate, const Signal& s, int hops) : signal(s), dft(std::make_unique<DFTModule>(api))
    {
        dft->Prepare(false, rate, 128);
        block.Reserve();
        Feed(hops);
    }
    void Feed(int hops)
    {
        for (int h = 0; h < hops; ++h)
        {
            FillMono(block, signal, position, 256);
            position += 256;
            dft->ProcessAudioFrame(block, nullptr);
        }
    }

    TrackerAPI api;
    Signal signal;
    std::unique_ptr<DFTModule> dft;
    SignalBlock block{256};
    int64_t position = 0;
};
} // namespace trackertest
