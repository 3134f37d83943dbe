/*
 * Decodes a record stream into per-note matrices and curves, and answers lookups on them. Read
 * takes a four-byte header, lets the record's kind decide which section readers run, fills the
 * silent harmonic columns and only then moves the finished buffers into their slot. All section
 * readers advance one shared DedaReader, so each must consume exactly its own bytes for the next
 * header to be found. A failed read passes up as false and ends the loop, leaving the records
 * already stored in place.
 */
#include "instruments/DedaTables.h"

#include "core/OndrelFrame.h"
#include "core/Sprite.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int kBarkRows = 26;

// The kinds of record and the sections each holds.
enum RecordKind
{
    kHarmonicTableBands = 0,
    kHarmonicTable = 1,
    kHarmonicBandsCurve = 2,
    kHarmonicBytesBands = 3,
    kBarkRowsKind = 4,
};

// u8 columns, u16 frames, then columns x frames i16 values; with a curve,
// value m of every column goes to curve[m] (the last column wins).
bool ReadShortTable(DedaReader& reader, int16_t* curve)
{
    int columns = 0, frames = 0;
    if (!reader.U8(columns) || !reader.U16(frames))
        return false;
    // The size still has to be read and stepped over when the values are unwanted, or the next
    // section would start in the wrong place.
    if (curve == nullptr)
        return reader.Skip(size_t(columns) * size_t(frames) * 2);
    for (int c = 0; c < columns; ++c)
        for (int m = 0; m < frames; ++m)
        {
            int16_t value = 0;
            if (!reader.I16(value))
                return false;
            // Values from frame 1,024 on are read to keep the position right, then dropped.
            if (m < DedaTables::kFrames)
                curve[m] = value;
        }
    return true;
}

bool SkipByteTable(DedaReader& reader)
{
    int columns = 0, frames = 0;
    return reader.U8(columns) && reader.U16(frames) && reader.Skip(size_t(columns) * size_t(frames));
}

// Column m of the matrix takes the Bark row of m times the note's frequency,
// up to the first column above the last row.
bool ReadBarkRows(DedaReader& reader, uint8_t* matrix, float f0)
{
    if (reader.size - reader.position < size_t(kBarkRows) * DedaTables::kFrames)
        return false;
    const uint8_t* rows = reader.data + reader.position;
    reader.position += size_t(kBarkRows) * DedaTables::kFrames;
    for (int m = 0; m < DedaTables::kColumns; ++m)
    {
        // The clamp keeps a negative Bark value, possible near 0 Hz at column 0, from indexing
        // before the first row.
        const int z = std::max(0, HzToBark(static_cast<float>(m) * f0));
        if (z >= kBarkRows)
            break;
        // The stream holds each row's 1,024 frames together, while the matrix is frame-major, so
        // the copy transposes.
        for (int f = 0; f < DedaTables::kFrames; ++f)
            matrix[f * DedaTables::kColumns + m] = rows[z * DedaTables::kFrames + f];
    }
    return true;
}

bool ColumnIsSilent(const uint8_t* matrix, int c)
{
    // Data from frame 600 on does not count: a column sounding only there is treated as silent,
    // and the fill leaves those later frames as they are.
    for (int f = 0; f < DedaTables::kFilledFrames; ++f)
        if (matrix[f * DedaTables::kColumns + c] != 0)
            return false;
    return true;
}

// A harmonic column with nothing in the filled frames takes those frames of
// the nearest column below it that had something (column 0 at first), up to
// the note's last harmonic under 20 kHz.
void FillEmptyHarmonics(uint8_t* matrix, int note)
{
    // At a fundamental of 440 Hz this gives 45 (20000 / 440 = 45.45); at 100 Hz the quotient 200
    // is capped to column 127.
    const int top = std::min(static_cast<int>(static_cast<float>(DedaTables::kTopHarmonicHz) / NoteToFrequency(note)),
                             DedaTables::kColumns - 1);
    int last = 0;
    for (int c = 1; c <= top; ++c)
    {
        if (!ColumnIsSilent(matrix, c))
        {
            // With data only in columns 3 and 6, columns 1 and 2 copy column 0, 4 and 5 copy
            // column 3, and those from 7 up to top copy column 6.
            last = c;
            continue;
        }
        for (int f = 0; f < DedaTables::kFilledFrames; ++f)
            matrix[f * DedaTables::kColumns + c] = matrix[f * DedaTables::kColumns + last];
    }
}

// The piecewise-linear column of sparse points: from each non-zero point to
// the next, a straight line; 0 after the last one.
void RebuildSparseColumn(uint8_t* matrix, int column, const int* points, int frames)
{
    const int count = std::min(frames, DedaTables::kFrames);
    auto cell = [&](int f) -> uint8_t& { return matrix[f * DedaTables::kColumns + column]; };
    // Frame 0 is set even without a point there, so the first line then rises from 0. It also
    // keeps a lone point at frame 0, for which the loop draws nothing.
    if (count > 0)
        cell(0) = static_cast<uint8_t>(points[0]);
    for (int d = 0; d < count;)
    {
        // A stored value of 0 looks the same as no point, so the line runs on to the next non-zero
        // one.
        int j = d + 1;
        while (j < count && points[j] == 0)
            ++j;
        if (j >= count)
            break; // the matrix was cleared: nothing after the last point
        const double e = points[d];
        const double slope = (points[j] - e) / static_cast<double>(j - d);
        // Fractions are cut off, not rounded: from 10 to 5 over three frames the cells are 10, 8,
        // 6, then 5. A lone point of 200 at frame 4 gives 0, 50, 100, 150, 200.
        for (int k = d; k < j; ++k)
            cell(k) = static_cast<uint8_t>(static_cast<int>(e + (k - d) * slope));
        cell(j) = static_cast<uint8_t>(points[j]);
        d = j;
    }
}
} // namespace

bool DedaReader::U8(int& value)
{
    // Each successful read keeps position at or below size, so this unsigned subtraction cannot
    // wrap.
    if (size - position < 1)
        return false;
    value = data[position++];
    return true;
}

bool DedaReader::U16(int& value)
{
    if (size - position < 2)
        return false;
    // High byte first: the bytes 1 and 44 give 256 + 44 = 300.
    value = (int(data[position]) << 8) | int(data[position + 1]);
    position += 2;
    return true;
}

bool DedaReader::I16(int16_t& value)
{
    int v = 0;
    if (!U16(v))
        return false;
    // The 16 bits are reread as two's complement, so 65534 becomes -2.
    value = static_cast<int16_t>(static_cast<uint16_t>(v));
    return true;
}

bool DedaReader::Skip(size_t count)
{
    if (size - position < count)
        return false;
    position += count;
    return true;
}

bool ReadDedaBlock(uint8_t* matrix, DedaReader& reader, int coding)
{
    std::memset(matrix, 0, DedaTables::kMatrixBytes);
    int columns = 0, frames = 0;
    if (!reader.U8(columns) || !reader.U16(frames))
        return false;
    // The count byte can reach 255, and a column past 127 would land in the next frame's cells.
    if (columns > DedaTables::kColumns)
        return false;
    int points[DedaTables::kFrames];
    for (int i = 0; i < columns; ++i)
    {
        if (coding == 0)
        {
            if (reader.size - reader.position < size_t(frames))
                return false;
            const uint8_t* values = reader.data + reader.position;
            reader.position += size_t(frames);
            // A block may declare more than 1,024 frames; the surplus bytes were stepped over
            // above and are not stored.
            for (int f = 0; f < std::min(frames, DedaTables::kFrames); ++f)
                matrix[f * DedaTables::kColumns + i] = values[f];
            continue;
        }
        int count = 0;
        if (!reader.U16(count))
            return false;
        // The array is shared by all columns, so the previous column's points must go first.
        std::fill(points, points + DedaTables::kFrames, 0);
        for (int p = 0; p < count; ++p)
        {
            int position = 0, value = 0;
            if (!reader.U16(position) || !reader.U8(value))
                return false;
            if (position >= DedaTables::kFrames)
                return false;
            // Points may come in any order, and a repeated position keeps its last value. One at
            // or beyond the block's frame count is accepted but not drawn.
            points[position] = value;
        }
        RebuildSparseColumn(matrix, i, points, frames);
    }
    return true;
}

DedaTables::DedaTables() = default;
DedaTables::~DedaTables() = default;

// Pointers handed out earlier by Harmonic, Bands or Curve dangle after this.
void DedaTables::Clear()
{
    for (int i = 0; i < kSlots; ++i)
    {
        harmonic[i].reset();
        curve[i].reset();
        bands[i].reset();
    }
}

void DedaTables::Read(DedaTables& tables, const uint8_t* data, size_t size)
{
    tables.Clear();
    // Null data is given size 0, so the loop does not run and the tables stay empty.
    DedaReader reader{data, data == nullptr ? 0 : size, 0};
    while (reader.position < reader.size)
    {
        int note = 0, bank = 0, kind = 0, coding = 0;
        if (!reader.U8(note) || !reader.U8(bank) || !reader.U8(kind) || !reader.U8(coding))
            return;
        if (note >= kNotes)
            return;
        // Bank numbers wrap instead of being refused: 4 is stored as bank 1.
        bank %= kBanks;
        // make_unique zeroes the arrays, so a section the kind lacks, such as the bands of kind 1,
        // reads as zeros and not as null.
        auto h = std::make_unique<uint8_t[]>(kMatrixBytes);
        auto b = std::make_unique<uint8_t[]>(kMatrixBytes);
        auto c = std::make_unique<int16_t[]>(kFrames);
        bool ok = true;
        switch (kind)
        {
            case kHarmonicTableBands:
                // The calls follow the order of the sections in the stream, and && stops at the
                // first one that fails.
                ok = ReadDedaBlock(h.get(), reader, coding) && ReadShortTable(reader, nullptr) &&
                     ReadDedaBlock(b.get(), reader, coding);
                break;
            case kHarmonicTable: ok = ReadDedaBlock(h.get(), reader, coding) && ReadShortTable(reader, nullptr); break;
            case kHarmonicBandsCurve:
                ok = ReadDedaBlock(h.get(), reader, coding) && ReadDedaBlock(b.get(), reader, coding) &&
                     ReadShortTable(reader, c.get());
                break;
            case kHarmonicBytesBands:
                ok = ReadDedaBlock(h.get(), reader, coding) && SkipByteTable(reader) &&
                     ReadDedaBlock(b.get(), reader, coding);
                break;
            case kBarkRowsKind:
            {
                const float f0 = static_cast<float>(NoteToFrequency(note));
                ok = ReadBarkRows(reader, h.get(), f0) && ReadBarkRows(reader, b.get(), f0);
                break;
            }
            default: break; // no sections: the note is left silent
        }
        if (!ok)
            return;
        FillEmptyHarmonics(h.get(), note);
        // Bank 2, note 60 is slot 2 * 128 + 60 = 316. A later record for the same slot replaces
        // the earlier one and frees its buffers.
        const int slot = bank * kNotes + note;
        tables.harmonic[slot] = std::move(h);
        tables.bands[slot] = std::move(b);
        tables.curve[slot] = std::move(c);
    }
}

const uint8_t* DedaTables::Harmonic(int bank, int note) const
{
    // Both indices are checked because an overlarge note would otherwise reach another bank: bank
    // 0, note 128 is the slot of bank 1, note 0.
    if (bank < 0 || bank >= kBanks || note < 0 || note >= kNotes)
        return nullptr;
    return harmonic[bank * kNotes + note].get();
}

const uint8_t* DedaTables::Bands(int bank, int note) const
{
    if (bank < 0 || bank >= kBanks || note < 0 || note >= kNotes)
        return nullptr;
    return bands[bank * kNotes + note].get();
}

const int16_t* DedaTables::Curve(int bank, int note) const
{
    if (bank < 0 || bank >= kBanks || note < 0 || note >= kNotes)
        return nullptr;
    return curve[bank * kNotes + note].get();
}

int DedaTables::CountNotes(int bank) const
{
    int count = 0;
    // A bank out of range counts 0, since Harmonic returns null for it.
    for (int n = 0; n < kNotes; ++n)
        count += Harmonic(bank, n) != nullptr ? 1 : 0;
    return count;
}

bool DedaTables::IsEmpty() const
{
    // Testing the harmonic matrices is enough, because Read stores a slot's three buffers together
    // and Clear frees them together.
    for (int i = 0; i < kSlots; ++i)
        if (harmonic[i] != nullptr)
            return false;
    return true;
}
