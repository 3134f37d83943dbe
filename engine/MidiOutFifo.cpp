#include "engine/MidiOutFifo.h"

namespace
{
// How often a lock is tried before a call gives up. Every holder keeps its
// lock for a handful of message copies, so this is only reached when the
// holder was descheduled.
constexpr int kLockAttempts = 4096;

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

bool TryEnter(juce::SpinLock& lock)
{
    for (int attempt = 0; attempt < kLockAttempts; ++attempt)
    {
        if (lock.tryEnter())
            return true;
        CpuRelax();
    }
    return false;
}

struct Unlock
{
    juce::SpinLock& lock;
    ~Unlock() { lock.exit(); }
};
} // namespace

MidiOutFifo::MidiOutFifo(int places) : fifo(places), messages(static_cast<size_t>(places))
{
}

bool PushMidiMessage(MidiOutFifo& f, const juce::MidiMessage& message)
{
    if (!TryEnter(f.writerLock))
    {
        f.rejected.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const Unlock writer{f.writerLock};

    // Only this writer adds messages now, so once there is room it stays.
    int waited = 0;
    while (f.fifo.getFreeSpace() == 0)
    {
        if (f.readerLock.tryEnter())
        {
            const Unlock reader{f.readerLock};
            if (f.fifo.getFreeSpace() == 0)
            {
                f.fifo.finishedRead(1);
                f.dropped.fetch_add(1, std::memory_order_relaxed);
            }
        }
        else if (++waited >= kLockAttempts)
        {
            // A reader is taking messages out (and so making room) but holds
            // the ring unusually long.
            f.rejected.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        else
        {
            CpuRelax();
        }
    }

    const auto scope = f.fifo.write(1);
    f.messages[static_cast<size_t>(scope.startIndex1)] = message;
    return true;
}

int PopMidiMessage(MidiOutFifo& f, juce::MidiMessage* out, int count)
{
    if (out == nullptr || count <= 0)
        return 0;
    if (!TryEnter(f.readerLock))
        return 0;
    const Unlock reader{f.readerLock};

    const auto scope = f.fifo.read(count);
    int moved = 0;
    for (int i = 0; i < scope.blockSize1; ++i)
        out[moved++] = f.messages[static_cast<size_t>(scope.startIndex1 + i)];
    for (int i = 0; i < scope.blockSize2; ++i)
        out[moved++] = f.messages[static_cast<size_t>(scope.startIndex2 + i)];
    return moved;
}
