#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The tables of a ".deda" instrument: for each of three dynamics banks (0
// soft, 1 medium, 2 loud) and 128 MIDI notes a harmonic matrix (1,024 frames
// of 128 harmonic levels, a byte v meaning (v - 250) / 2.5 dB, 0 silence), a
// band matrix of the same shape and a curve of 1,024 values. A frame stands
// for 256 samples of playback. A (bank, note) without a record has no
// buffers.
//
// Read decodes the record stream of an instrument (big-endian records of
// kinds 0 to 4, raw or sparse matrix blocks, Bark rows) and fills the empty
// harmonic columns of every record from the one below them. A record that
// breaks the format's limits (note 128 or above, more than 128 columns, a
// sparse position at 1,024 or above, a field past the end) is not applied and
// ends the reading: what follows it cannot be framed with confidence.
//
// Threads: built and read on the thread that makes the instrument, then only
// read (the audio thread's voices).
class DedaTables
{
public:
    static constexpr int kBanks = 3;
    static constexpr int kNotes = 128;
    static constexpr int kFrames = 1024;
    static constexpr int kColumns = 128;
    static constexpr int kMatrixBytes = kFrames * kColumns;
    // Harmonics above this frequency carry nothing (neither in the tables nor
    // in a voice).
    static constexpr int kTopHarmonicHz = 20000;
    // Frames the harmonic fill looks at (and the data of shipped instruments).
    static constexpr int kFilledFrames = 600;

    DedaTables();
    ~DedaTables();
    DedaTables(const DedaTables&) = delete;
    DedaTables& operator=(const DedaTables&) = delete;

    // Frees every buffer, then reads the stream of size bytes.
    static void Read(DedaTables& tables, const uint8_t* data, size_t size);

    // Frame-major matrices (cell (f, c) at f * 128 + c) and the curve; null
    // when the bank and note have no record.
    const uint8_t* Harmonic(int bank, int note) const;
    const uint8_t* Bands(int bank, int note) const;
    const int16_t* Curve(int bank, int note) const;
    // Records applied (bank and note pairs holding buffers).
    int CountNotes(int bank) const;
    bool IsEmpty() const;
    void Clear();

private:
    static constexpr int kSlots = kBanks * kNotes;
    std::unique_ptr<uint8_t[]> harmonic[kSlots];
    std::unique_ptr<int16_t[]> curve[kSlots];
    std::unique_ptr<uint8_t[]> bands[kSlots];
};

// Big-endian reads over a byte range; a read past the end fails and leaves the
// position where it was.
struct DedaReader
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;

    bool U8(int& value);
    bool U16(int& value);
    bool I16(int16_t& value);
    bool Skip(size_t count);
};

// Reads one matrix block (u8 columns, u16 frames, then per column the frame
// values: raw bytes for coding 0, else sparse points joined by straight
// lines) into a cleared 1,024 x 128 frame-major matrix. False when the block
// breaks a limit or runs past the end.
bool ReadDedaBlock(uint8_t* matrix, DedaReader& reader, int coding);
