/*
 * Turns a note frame into a fixed-layout datagram and reads one back from raw bytes. Sending is a
 * single append into the caller's buffer. On the receiving side CountUsableRecords has to come
 * first, because ReadRecord, ReadSequence and RecordAt check no bounds and rely on its answer. Its
 * finiteness test also matters to PitchInNoteRange, which would pass a NaN through.
 */
#include "io/NetworkFramePacket.h"

#include "core/ByteBuffer.h"
#include "core/OndrelFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
uint32_t ReadWord(const uint8_t* p)
{
    // Each byte is widened before its shift, so a high top byte never lands in the sign bit of an
    // int. Bytes 42, 1, 0, 0 give 42 + 256 = 298 on any host byte order.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

int32_t ReadInt(const uint8_t* p)
{
    return static_cast<int32_t>(ReadWord(p));
}

float ReadFloat(const uint8_t* p)
{
    const uint32_t bits = ReadWord(p);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const uint8_t* RecordAt(const uint8_t* bytes, int r)
{
    return bytes + NetworkFramePacket::kHeaderBytes + NetworkFramePacket::kRecordBytes * r;
}
} // namespace

void NetworkFramePacket::Write(ByteBuffer& out, int32_t sequence, const OndrelFrame& frame)
{
    const int count = frame.notes.LiveCount();
    for (uint8_t fixed : kFixedBytes)
        out.WriteByte(fixed);
    out.WriteByte(count);
    out.WriteInt32(sequence);
    // Reads the array from the front, so the live voices must occupy its first count places.
    for (int i = 0; i < count; ++i)
    {
        const FrameVoice& v = frame.notes.voices[i];
        out.WriteInt32(v.id);
        out.WriteInt32(v.age);
        out.WriteInt32(v.extra);
        out.WriteFloat(v.pitch.Newest());
        out.WriteFloat(std::max(v.amplitude.Newest(), 1.0f));
        out.WriteFloat(v.brightness.Newest());
        for (const FramePartial& p : v.partials)
        {
            out.WriteFloat(static_cast<float>(p.frequency));
            out.WriteFloat(p.amplitude);
        }
    }
}

int NetworkFramePacket::CountUsableRecords(const uint8_t* bytes, int size)
{
    if (bytes == nullptr || size < kHeaderBytes || size > kMaxReadBytes)
        return -1;
    if (!std::equal(std::begin(kFixedBytes), std::end(kFixedBytes), bytes))
        return -1;
    // Integer division drops a cut-off last record: 250 bytes hold (250 - 8) / 112 = 2 records,
    // even if the count byte says 5.
    const int present = (size - kHeaderBytes) / kRecordBytes;
    const int count = std::min({static_cast<int>(bytes[3]), present, kMaxReadRecords});
    for (int r = 0; r < count; ++r)
    {
        const Record record = ReadRecord(bytes, r);
        if (!std::isfinite(record.pitch) || !std::isfinite(record.amplitude) || !std::isfinite(record.brightness))
            return -1;
    }
    return count;
}

NetworkFramePacket::Record NetworkFramePacket::ReadRecord(const uint8_t* bytes, int r)
{
    const uint8_t* p = RecordAt(bytes, r);
    Record record;
    record.id = ReadInt(p);
    record.age = ReadInt(p + 4);
    record.extra = ReadInt(p + 8);
    record.pitch = ReadFloat(p + 12);
    record.amplitude = ReadFloat(p + 16);
    record.brightness = ReadFloat(p + 20);
    return record;
}

int32_t NetworkFramePacket::ReadSequence(const uint8_t* bytes)
{
    return ReadInt(bytes + 4);
}

int32_t NetworkFramePacket::NoteOfPitch(float pitch)
{
    const double note = std::floor(static_cast<double>(pitch) + 0.5);
    // Written as a negated range test so that NaN, which fails every comparison, also gives 0. In
    // range, 59.5 becomes 60.
    if (!(note >= -2147483648.0 && note <= 2147483647.0))
        return 0;
    return static_cast<int32_t>(note);
}

float NetworkFramePacket::PitchInNoteRange(float pitch)
{
    return std::clamp(pitch, 0.0f, 127.0f);
}
