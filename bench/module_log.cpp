// Cost of one module log line: the ring that several threads may write
// beside a single-writer juce::AbstractFifo byte ring (one prepare/finish
// step per byte, the way a single-producer ring would take a line), with one
// writer and with three writers at once.
#include "framework/ModuleLogRing.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
const char* const kLine = "Chromatic: voice 3 note 52 started at block 18204";

ModuleLogRing& SharedRing()
{
    static ModuleLogRing ring;
    return ring;
}

void LogRingLine(benchmark::State& state)
{
    ModuleLogRing& ring = SharedRing();
    for (auto _ : state)
        ring.WriteLine(kLine);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::strlen(kLine) + 1));
}
BENCHMARK(LogRingLine)->Threads(1)->Threads(3)->UseRealTime();

// The single-producer peer: each byte through its own prepare/finish step,
// dropping the oldest byte when full. Only valid with one writer.
struct FifoLog
{
    juce::AbstractFifo fifo{100000};
    std::vector<char> bytes = std::vector<char>(100000);

    void Put(char c)
    {
        int s1, n1, s2, n2;
        fifo.prepareToWrite(1, s1, n1, s2, n2);
        if (n1 + n2 == 0)
        {
            int r1, m1, r2, m2;
            fifo.prepareToRead(1, r1, m1, r2, m2);
            fifo.finishedRead(m1 + m2);
            fifo.prepareToWrite(1, s1, n1, s2, n2);
        }
        bytes[static_cast<size_t>(n1 > 0 ? s1 : s2)] = c;
        fifo.finishedWrite(n1 + n2);
    }
    void Line(const char* text)
    {
        for (const char* p = text; *p != 0; ++p)
            Put(*p);
        Put('\n');
    }
};

void AbstractFifoLine(benchmark::State& state)
{
    auto log = std::make_unique<FifoLog>();
    for (auto _ : state)
        log->Line(kLine);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::strlen(kLine) + 1));
}
BENCHMARK(AbstractFifoLine);
} // namespace

BENCHMARK_MAIN();
