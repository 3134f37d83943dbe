/*
 * Turns a loop's events and its two block tables into one binary entry and back. Writing rounds
 * pitch and level to hundredths, harmonics to whole decibels and table values to bytes, so a loop
 * read back is close to the saved one but not identical. Reading goes over the entry twice: the
 * first walk checks the counts alone, and the second decodes, so a damaged entry is refused before
 * the arena, the list or the tables change. Notes without room are stepped over and the rest still
 * load.
 */
#include "tracks/LoopRecordingFile.h"

#include "core/ByteBuffer.h"
#include "core/CanvasColor.h"

#include <algorithm>
#include <cmath>

namespace LiveTracks
{
namespace
{
constexpr float kSilentDb = -100.0f;
constexpr int64_t kRecordHeader = 8;
// Two bytes each for the pitch, the level and the 11 harmonics: 26 bytes per frame.
constexpr int64_t kBytesPerFrame = 2 * (2 + kLoopHarmonics);

// floor(x + 0.5) as the 16-bit writer's argument: NaN gives 0, values far
// outside 0..65535 stay outside so the writer clamps them.
int32_t Rounded(double x)
{
    const double r = std::floor(x + 0.5);
    if (!(r == r))
        return 0;
    // The clamp comes before the cast because converting a double outside the range of int32_t is
    // undefined.
    return static_cast<int32_t>(std::clamp(r, -1.0, 65536.0));
}

int32_t HarmonicLevel(float amplitude)
{
    // Stores decibels shifted up by 100: an amplitude of 1.0 becomes 100, and 0.5, about -6.02 dB,
    // becomes 94. Anything below -100 dB is stored as 0.
    return std::max(0, Rounded(static_cast<double>(GainToDB(amplitude, kSilentDb)) + 100.0));
}

int32_t TableByte(float value)
{
    return std::clamp(Rounded(static_cast<double>(value) * 255.0), 0, 255);
}

// A cursor that checks no bounds itself: the caller must know from Left(), or from an earlier
// CheckEntry, that the bytes are there. 32-bit values are read low byte first, 16-bit values high
// byte first.
class Reader
{
public:
    Reader(const uint8_t* data, int64_t length) : bytes(data), size(length) {}
    int64_t Left() const { return size - position; }
    int32_t Int32()
    {
        const uint8_t* p = bytes + position;
        position += 4;
        return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                    (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    }
    int32_t UInt16()
    {
        const uint8_t* p = bytes + position;
        position += 2;
        return (p[0] << 8) | p[1];
    }
    uint8_t Byte() { return bytes[position++]; }
    void Skip(int64_t n) { position += n; }

private:
    const uint8_t* bytes;
    int64_t size;
    int64_t position = 0;
};

// A table's count and bytes: false when they do not fit the entry.
bool CheckTable(Reader& in, std::string& why, const char* name)
{
    if (in.Left() < 4)
    {
        why = std::string("table ") + name + " count cut short";
        return false;
    }
    const int32_t n = in.Int32();
    if (n < 0 || n > in.Left())
    {
        why = std::string("table ") + name + " count " + std::to_string(n) + " beyond the entry";
        return false;
    }
    in.Skip(n);
    return true;
}

// Walks the counts only: true when every count fits the bytes after it.
bool CheckEntry(const uint8_t* bytes, int32_t size, std::string& why)
{
    Reader in(bytes, size);
    if (in.Left() < 8)
    {
        why = "entry of " + std::to_string(size) + " bytes";
        return false;
    }
    in.Skip(4);
    const int32_t tracks = in.Int32();
    // Each track needs at least its 8-byte header, so a count above this limit is refused before
    // the loop starts.
    if (tracks < 0 || tracks > in.Left() / kRecordHeader)
    {
        why = "track count " + std::to_string(tracks) + " beyond the entry";
        return false;
    }
    for (int32_t t = 0; t < tracks; ++t)
    {
        if (in.Left() < kRecordHeader)
        {
            why = "track " + std::to_string(t) + " cut short";
            return false;
        }
        in.Skip(4);
        const int32_t n = in.Int32();
        // Such a track is a header without frames. Read skips it in the same way, which keeps both
        // walks on the same bytes.
        if (n <= 0)
            continue;
        // Multiplied in 64 bits: 100,000,000 frames would need 2,600,000,000 bytes, more than an
        // int32_t holds.
        if (static_cast<int64_t>(n) * kBytesPerFrame > in.Left())
        {
            why = "track " + std::to_string(t) + " of " + std::to_string(n) + " frames beyond the entry";
            return false;
        }
        in.Skip(static_cast<int64_t>(n) * kBytesPerFrame);
    }
    // Both tables may be absent: an entry that ends after its tracks, or after table A, is still
    // valid, and Read then leaves the absent table's values as they were.
    if (in.Left() > 0 && !CheckTable(in, why, "A"))
        return false;
    if (in.Left() > 0 && !CheckTable(in, why, "B"))
        return false;
    return true;
}

void ReadTable(Reader& in, float* table)
{
    const int32_t n = in.Int32();
    const int32_t kept = std::min(n, LoopRecordingFile::kTableEntries);
    for (int32_t i = 0; i < kept; ++i)
        table[i] = static_cast<float>(in.Byte() / 255.0);
    // Surplus values are dropped but still stepped over, or the next table would be read from the
    // wrong byte.
    in.Skip(n - kept);
}
} // namespace

void LoopRecordingFile::Write(const LoopEventList& events, int32_t count, const float* tableA, const float* tableB,
                              int32_t loopLength, ByteBuffer& out)
{
    count = std::clamp(count, 0, events.Size());
    out.WriteUInt32(static_cast<uint32_t>(kFormat));
    out.WriteUInt32(static_cast<uint32_t>(count));
    for (int32_t e = 0; e < count; ++e)
    {
        const LoopEvent& event = events[e];
        const int32_t n = std::max(event.length, 0);
        out.WriteUInt32(static_cast<uint32_t>(event.start));
        out.WriteUInt32(static_cast<uint32_t>(n));
        for (int32_t k = 0; k < n; ++k)
            out.WriteUInt16BigEndian(Rounded(static_cast<double>(event.pitch[k]) * 100.0));
        for (int32_t k = 0; k < n; ++k)
            out.WriteUInt16BigEndian(Rounded(static_cast<double>(event.level[k]) * 100.0));
        // The entry holds one harmonic after another, while memory holds one frame after another:
        // harmonic 2 of frame 3 comes from index 3 * 11 + 1 = 34. Read reverses this order.
        for (int h = 0; h < kLoopHarmonics; ++h)
            for (int32_t k = 0; k < n; ++k)
                out.WriteUInt16BigEndian(HarmonicLevel(event.harmonics[k * kLoopHarmonics + h]));
    }
    const int32_t entries = std::clamp(loopLength, 0, kTableEntries);
    for (const float* table : {tableA, tableB})
    {
        out.WriteUInt32(static_cast<uint32_t>(entries));
        for (int32_t i = 0; i < entries; ++i)
            out.WriteByte(TableByte(table[i]));
    }
}

LoopRecordingFile::ReadResult LoopRecordingFile::Read(const uint8_t* bytes, int32_t size, ByteVector::Allocator& arena,
                                                      LoopEventList& events, float* tableA, float* tableB,
                                                      std::string& why)
{
    if (bytes == nullptr || size < 0)
        size = 0;
    Reader in(bytes, size);
    // An entry too short to hold the format number passes this test and is reported as damaged by
    // CheckEntry instead.
    if (size >= 4 && in.Int32() != kFormat)
        return ReadResult::kWrongFormat;
    if (!CheckEntry(bytes, size, why))
        return ReadResult::kDamaged;

    const int32_t tracks = in.Int32();
    for (int32_t t = 0; t < tracks; ++t)
    {
        const int32_t start = in.Int32();
        const int32_t n = in.Int32();
        if (n <= 0)
            continue;
        const int64_t frames = n;
        // Room for all three arrays is asked for together, so a note known not to fit takes
        // nothing from the arena. The list is asked too, since frames without an event would only
        // use up arena space.
        const bool room = arena.Available() > kArenaBytesPerFrame * frames && events.Size() < events.Capacity();
        float* pitch = room ? arena.AllocateFloats(frames) : nullptr;
        float* level = room ? arena.AllocateFloats(frames) : nullptr;
        float* harmonics = room ? arena.AllocateFloats(frames * kLoopHarmonics) : nullptr;
        if (pitch == nullptr || level == nullptr || harmonics == nullptr)
        {
            // Moves on to the next track's header, so that a shorter note further on can still be
            // loaded.
            in.Skip(frames * kBytesPerFrame);
            continue;
        }
        for (int32_t k = 0; k < n; ++k)
            pitch[k] = static_cast<float>(in.UInt16() / 100.0);
        for (int32_t k = 0; k < n; ++k)
            level[k] = static_cast<float>(in.UInt16() / 100.0);
        for (int h = 0; h < kLoopHarmonics; ++h)
            for (int32_t k = 0; k < n; ++k)
                harmonics[k * kLoopHarmonics + h] = DBToGain(static_cast<float>(in.UInt16() - 100), kSilentDb);
        events.Append(LoopEvent{start, n, pitch, level, harmonics});
    }
    if (in.Left() > 0)
        ReadTable(in, tableA);
    if (in.Left() > 0)
        ReadTable(in, tableB);
    return ReadResult::kRead;
}
} // namespace LiveTracks
