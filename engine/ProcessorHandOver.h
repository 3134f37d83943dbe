#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// Hands complete, prepared processors from the building threads (render,
// message, constructor) to the audio thread without the audio thread ever
// allocating, freeing, locking or waiting.
//
// A builder publishes a processor with a tag (the seed it belongs to) into the
// pending slot; the audio thread adopts it at the start of its next block by
// swapping it with the active one. The processor it lets go goes to the retired
// slot, from which a building thread (the next Publish, CollectRetired from a
// paint pass, or the destructor) frees it: the audio thread never drops the
// last reference of a processor. While the retired slot is still occupied the
// audio thread keeps its current processor and adopts at a later block.
//
// Beside AudioHandOver (an object the writer keeps and shares, read under one
// hazard pointer): here the audio thread owns the active object and switches
// at the start of a block, knowing that it did (Adopt), so it can prepare the
// new one before its first use.
//
// Threads: Publish, CollectRetired and Installed on any thread but the audio
// thread; Adopt and Active on the audio thread only (or while no audio runs).
template <typename Processor>
class ProcessorHandOver
{
public:
    using Pointer = std::shared_ptr<Processor>;

    ProcessorHandOver() = default;
    ProcessorHandOver(const ProcessorHandOver&) = delete;
    ProcessorHandOver& operator=(const ProcessorHandOver&) = delete;
    ~ProcessorHandOver()
    {
        delete pending.exchange(nullptr);
        delete retired.exchange(nullptr);
    }

    // Parks the processor for the audio thread; a pending one that the audio
    // thread has not taken yet is dropped here.
    void Publish(Pointer processor, int64_t tag)
    {
        CollectRetired();
        auto* entry = new Entry{std::move(processor), tag};
        delete pending.exchange(entry, std::memory_order_acq_rel);
    }

    // Frees the processor the audio thread let go, if any.
    void CollectRetired() { delete retired.exchange(nullptr, std::memory_order_acq_rel); }

    // Audio thread: takes the pending processor over when there is one and the
    // retired slot is free. True when it did; tag then holds its tag.
    bool Adopt(int64_t& tag)
    {
        if (pending.load(std::memory_order_acquire) == nullptr)
            return false;
        if (retired.load(std::memory_order_acquire) != nullptr)
            return false;
        Entry* entry = pending.exchange(nullptr, std::memory_order_acq_rel);
        if (entry == nullptr)
            return false;
        active.swap(entry->processor);
        tag = entry->tag;
        // Only this thread fills the retired slot, and it was empty above.
        retired.store(entry, std::memory_order_release);
        return true;
    }

    // Audio thread: the processor in use (null before the first adoption).
    Processor* Active() const { return active.get(); }
    // Audio thread, or set-up before any audio runs: the active slot itself.
    Pointer& ActiveSlot() { return active; }

    bool HasPending() const { return pending.load(std::memory_order_acquire) != nullptr; }
    bool HasRetired() const { return retired.load(std::memory_order_acquire) != nullptr; }

    // The processor the next block will run: the pending one, else the active
    // one. Only while no audio runs (tests, set-up).
    Pointer Installed() const
    {
        if (Entry* entry = pending.load(std::memory_order_acquire))
            return entry->processor;
        return active;
    }

private:
    struct Entry
    {
        Pointer processor;
        int64_t tag = 0;
    };

    Pointer active;
    std::atomic<Entry*> pending{nullptr};
    std::atomic<Entry*> retired{nullptr};
};
