#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

// Publishes a small value to any number of reader threads, so that a reader
// always gets a value exactly as one write left it, never parts of two. A
// reader that meets a write under way reads again.
//
// A sequence number is odd while a write runs; a writer makes it odd with one
// compare-and-swap, so writes never overlap, and a reader keeps its copy only
// when the number was even before and unchanged after copying. The value is
// kept in atomic words, so the copying itself is no data race.
//
// Threads: any. The audio thread writes with TryWrite, which never waits,
// locks or allocates; other writers may use Write, which waits for a write
// under way to end.
//
// Used for the engine's transport and the rack's CPU loads (written by the
// audio thread each block, read by the message and render threads), the
// mixer's scope captures and a remote plug-in's replies.
// Neither of the program's hand-overs fits there: AudioHandOver and
// ProcessorHandOver move objects whose lifetime the writer controls, with the
// audio thread as the one reader, and LockFreeFifo queues every value for one
// consumer; here the audio thread is the writer, any number of threads read,
// and only the newest value counts, copied whole without allocating.
template <typename T>
class SeqLock
{
    static_assert(std::is_trivially_copyable_v<T>, "SeqLock copies the value byte by byte");

public:
    explicit SeqLock(const T& initial = T{}) { Write(initial); }
    SeqLock(const SeqLock&) = delete;
    SeqLock& operator=(const SeqLock&) = delete;

    // Publishes value unless another write is under way (then false and
    // nothing changes). Never waits.
    bool TryWrite(const T& value)
    {
        uint64_t words[kWords] = {};
        std::memcpy(words, &value, sizeof(T));
        uint32_t before = sequence.load(std::memory_order_relaxed);
        if ((before & 1u) != 0 ||
            !sequence.compare_exchange_strong(before, before + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        std::atomic_thread_fence(std::memory_order_release);
        for (size_t i = 0; i < kWords; ++i)
            data[i].store(words[i], std::memory_order_relaxed);
        sequence.store(before + 2, std::memory_order_release);
        return true;
    }

    // Publishes value, waiting for a write under way to end.
    void Write(const T& value)
    {
        while (!TryWrite(value))
            std::this_thread::yield();
    }

    // Readers: the value of one complete Write (the newest when none runs).
    T Read() const
    {
        uint64_t words[kWords];
        for (;;)
        {
            const uint32_t before = sequence.load(std::memory_order_acquire);
            if ((before & 1u) == 0)
            {
                for (size_t i = 0; i < kWords; ++i)
                    words[i] = data[i].load(std::memory_order_relaxed);
                std::atomic_thread_fence(std::memory_order_acquire);
                if (sequence.load(std::memory_order_relaxed) == before)
                    break;
            }
            std::this_thread::yield();
        }
        T value{};
        std::memcpy(&value, words, sizeof(T));
        return value;
    }

private:
    static constexpr size_t kWords = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);

    std::atomic<uint32_t> sequence{0};
    std::atomic<uint64_t> data[kWords];
};
