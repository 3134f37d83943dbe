#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// The module log: a ring of the newest bytes that modules log, read one byte
// at a time by the console. Any number of threads may write at once (message,
// render and audio threads) and one thread reads. No operation waits, takes a
// lock or allocates, so the audio thread may log.
//
// A writer reserves its whole line at once, so lines of different threads
// never interleave. When the ring is full the oldest bytes give way: a line
// written into a full ring is always kept and the reader skips what was
// overwritten. The first line after such a gap may lack its beginning; a
// line the reader was in the middle of is ended with a newline at the gap,
// so the pieces of two lines never run together. At most kCapacity - 1 bytes
// are held.
//
// Each place carries the position it was written for, so the reader tells a
// current byte from an old one or from one still being written without
// locking; a writer that was overtaken by a newer writer at the same place
// leaves the newer byte.
class ModuleLogRing
{
public:
    static constexpr int kCapacity = 100000;
    static constexpr int kMaxHeld = kCapacity - 1;

    ModuleLogRing();

    // Appends the bytes of text (up to its NUL), then a newline (10).
    void WriteLine(const char* text);
    // Takes the oldest held byte into out; false (out untouched) when none is
    // held or the oldest is still being written. One reading thread only.
    bool Read(char& out);
    // Bytes held at this moment (a snapshot while writers run).
    int GetNumReady() const;

private:
    static uint64_t Stamp(uint64_t position, uint8_t byte) { return ((position + 1) << 8) | byte; }
    void Store(uint64_t position, uint8_t byte);

    std::unique_ptr<std::atomic<uint64_t>[]> places;
    alignas(64) std::atomic<uint64_t> reserved{0}; // positions handed to writers
    alignas(64) std::atomic<uint64_t> readPosition{0};
    bool midLine = false; // the reader has given part of a line (reader only)
};
