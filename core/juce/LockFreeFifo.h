#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

// Single-producer, single-consumer ring of N items (at most N - 1 held) for
// values passed between threads without a lock: texts such as scanner
// progress lines, note frames, MIDI events. Items are copied in and out.
//
// Threads: Push and PushDropOldest on the producer thread only; Pop and
// DiscardAll on the consumer thread only; the counts from anywhere. No
// operation waits, locks or allocates (beyond what copying a T does).
//
// PushDropOldest lets the producer discard the oldest queued item while the
// consumer may be taking items at the same moment. To make that safe the
// items live in N + 1 slots that are handed around by index: every slot has
// exactly one owner at a time (the producer's spare, the queue, the consumer
// while it copies, or the list of slots the consumer has finished with). The
// queue itself is a ring of slot indices; taking its oldest entry is one
// compare-and-swap on the read position, which the producer (dropping) and the
// consumer (popping) may race for: exactly one of them wins, and only the
// winner touches that slot. The positions count up without wrapping (64 bits).
template <typename T, int N>
class LockFreeFifo
{
    static_assert(N >= 2, "a FIFO of fewer than two slots holds nothing");

public:
    LockFreeFifo()
    {
        for (auto& entry : order)
            entry.store(0, std::memory_order_relaxed);
        // Slot 0 is the producer's spare; slots 1..N wait in the returned list.
        for (int i = 0; i < kSlots; ++i)
            returned[static_cast<size_t>(i)].store(i + 1, std::memory_order_relaxed);
        returnedWrite.store(static_cast<uint64_t>(N), std::memory_order_release);
    }

    LockFreeFifo(const LockFreeFifo&) = delete;
    LockFreeFifo& operator=(const LockFreeFifo&) = delete;

    // Copies up to n items, in order, while there is room; returns how many
    // were copied (0 when full). Producer thread only.
    int Push(const T* source, int n)
    {
        if (n <= 0 || source == nullptr)
            return 0;
        int copied = 0;
        while (copied < n && GetNumReady() < N - 1)
        {
            Publish(source[copied]);
            ++copied;
        }
        return copied;
    }

    // Queues a copy of item, first discarding the oldest queued item when the
    // FIFO is full, so that the newest N - 1 items are kept. Returns how many
    // items were discarded (0 or 1). Producer thread only; never waits, also
    // not while the consumer is popping.
    int PushDropOldest(const T& item)
    {
        int dropped = 0;
        const uint64_t w = writePosition.load(std::memory_order_relaxed);
        for (;;)
        {
            uint64_t r = readPosition.load(std::memory_order_acquire);
            if (w - r < static_cast<uint64_t>(N - 1))
                break;
            // Full: take the oldest entry before the consumer does. Whoever
            // wins the exchange owns its slot; the loser looks again.
            const int slot = order[Index(r, N)].load(std::memory_order_relaxed);
            if (readPosition.compare_exchange_strong(r, r + 1, std::memory_order_acq_rel))
            {
                dropped = 1;
                if (spare < 0)
                {
                    spare = slot;
                    break;
                }
                Publish(item);
                spare = slot;
                return dropped;
            }
        }
        Publish(item);
        return dropped;
    }

    // Copies up to n of the oldest items into out, in order; returns how many
    // were copied (0 when empty). Consumer thread only.
    int Pop(T* out, int n)
    {
        if (n <= 0 || out == nullptr)
            return 0;
        int copied = 0;
        while (copied < n)
        {
            const int slot = Take();
            if (slot < 0)
                break;
            out[copied++] = items[static_cast<size_t>(slot)];
            ReturnSlot(slot);
        }
        return copied;
    }

    // Drops every queued item without copying it; returns how many. Consumer
    // thread only.
    int DiscardAll()
    {
        int discarded = 0;
        for (int slot = Take(); slot >= 0; slot = Take())
        {
            ReturnSlot(slot);
            ++discarded;
        }
        return discarded;
    }

    int GetNumReady() const
    {
        const uint64_t r = readPosition.load(std::memory_order_acquire);
        const uint64_t w = writePosition.load(std::memory_order_acquire);
        return w > r ? static_cast<int>(w - r) : 0;
    }
    int GetFreeSpace() const { return N - 1 - GetNumReady(); }

private:
    static constexpr int kSlots = N + 1;

    static size_t Index(uint64_t position, int size) { return static_cast<size_t>(position % uint64_t(size)); }

    // Producer: fills its spare slot with item and appends it to the queue.
    // The caller made sure the queue has room.
    void Publish(const T& item)
    {
        if (spare < 0)
            spare = TakeReturned();
        items[static_cast<size_t>(spare)] = item;
        const uint64_t w = writePosition.load(std::memory_order_relaxed);
        order[Index(w, N)].store(spare, std::memory_order_relaxed);
        writePosition.store(w + 1, std::memory_order_release);
        spare = -1;
    }

    // Consumer: claims the oldest queued slot; -1 when the queue is empty.
    int Take()
    {
        uint64_t r = readPosition.load(std::memory_order_acquire);
        for (;;)
        {
            if (r >= writePosition.load(std::memory_order_acquire))
                return -1;
            const int slot = order[Index(r, N)].load(std::memory_order_relaxed);
            // On failure r holds the position the producer moved it to.
            if (readPosition.compare_exchange_weak(r, r + 1, std::memory_order_acq_rel))
                return slot;
        }
    }

    // Consumer: hands a slot it finished with to the producer. (A slot the
    // producer drops becomes its spare directly.)
    void ReturnSlot(int slot)
    {
        const uint64_t w = returnedWrite.load(std::memory_order_relaxed);
        returned[Index(w, kSlots)].store(slot, std::memory_order_relaxed);
        returnedWrite.store(w + 1, std::memory_order_release);
    }

    // Producer: a slot the consumer finished with. With N + 1 slots, at most
    // N - 1 queued and at most one held by the consumer, one is always there
    // when the producer has no spare.
    int TakeReturned()
    {
        const uint64_t r = returnedRead.load(std::memory_order_relaxed);
        // Acquire: the consumer's last copy out of the slot is complete.
        [[maybe_unused]] const uint64_t available = returnedWrite.load(std::memory_order_acquire);
        jassert(available > r);
        const int slot = returned[Index(r, kSlots)].load(std::memory_order_relaxed);
        returnedRead.store(r + 1, std::memory_order_release);
        return slot;
    }

    std::array<T, kSlots> items{};
    std::array<std::atomic<int>, N> order;         // slot index of each queued position
    std::atomic<uint64_t> readPosition{0};         // oldest queued position
    std::atomic<uint64_t> writePosition{0};        // next position to queue
    std::array<std::atomic<int>, kSlots> returned; // slots the consumer finished with
    std::atomic<uint64_t> returnedRead{0};         // producer side of that list
    std::atomic<uint64_t> returnedWrite{0};        // consumer side of that list
    int spare = 0;                                 // producer's slot, -1 when none
};
