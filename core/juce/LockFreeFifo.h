#pragma once

#include <juce_core/juce_core.h>

#include <array>

// Single-producer, single-consumer ring of N items (at most N - 1 held) for
// values passed between threads without a lock, chiefly texts such as scanner
// progress lines. Items are copied in and out; slots keep their last value
// until overwritten.
template <typename T, int N>
class LockFreeFifo
{
    static_assert(N >= 2, "a FIFO of fewer than two slots holds nothing");

public:
    // Copies up to n items, in order, into the free slots; returns how many
    // were copied (0 when full). Producer thread only.
    int Push(const T* source, int n)
    {
        if (n <= 0 || source == nullptr)
            return 0;
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToWrite(n, start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            items[static_cast<size_t>(start1 + i)] = source[i];
        for (int i = 0; i < size2; ++i)
            items[static_cast<size_t>(start2 + i)] = source[size1 + i];
        fifo.finishedWrite(size1 + size2);
        return size1 + size2;
    }

    // Copies up to n of the oldest items into out, in order; returns how many
    // were copied (0 when empty). Consumer thread only.
    int Pop(T* out, int n)
    {
        if (n <= 0 || out == nullptr)
            return 0;
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead(n, start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            out[i] = items[static_cast<size_t>(start1 + i)];
        for (int i = 0; i < size2; ++i)
            out[size1 + i] = items[static_cast<size_t>(start2 + i)];
        fifo.finishedRead(size1 + size2);
        return size1 + size2;
    }

    int GetNumReady() const { return fifo.getNumReady(); }
    int GetFreeSpace() const { return fifo.getFreeSpace(); }

private:
    juce::AbstractFifo fifo{N};
    std::array<T, N> items{};
};
