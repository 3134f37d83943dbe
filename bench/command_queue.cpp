// Pushing a controller command: the lock-free ring against a mutex-guarded
// deque, from one thread and from several at once (every thread pushes and
// takes, as pushers and the timer do when the ring is full).
#include "app/CommandFifo.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>

namespace
{
struct NoOp : TonvikInterface::Command
{
    juce::String Invoke() override { return {}; }
};

CommandFifo ring;
std::mutex dequeLock;
std::deque<TonvikInterface::Command*> lockedDeque;

void BM_RingPushTake(benchmark::State& state)
{
    NoOp command;
    for (auto _ : state)
    {
        while (!ring.TryPush(&command))
            ring.TryPop();
        benchmark::DoNotOptimize(ring.TryPop());
    }
}
BENCHMARK(BM_RingPushTake)->Threads(1)->Threads(4);

void BM_MutexDequePushTake(benchmark::State& state)
{
    NoOp command;
    for (auto _ : state)
    {
        {
            std::lock_guard<std::mutex> hold(dequeLock);
            if (lockedDeque.size() >= static_cast<size_t>(CommandFifo::kCapacity))
                lockedDeque.pop_front();
            lockedDeque.push_back(&command);
        }
        std::lock_guard<std::mutex> hold(dequeLock);
        if (!lockedDeque.empty())
        {
            benchmark::DoNotOptimize(lockedDeque.front());
            lockedDeque.pop_front();
        }
    }
}
BENCHMARK(BM_MutexDequePushTake)->Threads(1)->Threads(4);

// PushCommand on a full ring: the oldest command is destroyed to make room.
void BM_PushCommandIntoFullRing(benchmark::State& state)
{
    CommandFifo full;
    while (full.TryPush(new NoOp))
    {
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(PushCommand(full, std::make_unique<NoOp>()));
}
BENCHMARK(BM_PushCommandIntoFullRing);
} // namespace

BENCHMARK_MAIN();
