#pragma once

#include <cstdint>

class ByteBuffer;
struct OndrelFrame;

// The UDP note packet one instance sends another on the same computer, one
// datagram per engine block: NetworkModule writes it, the network tracker
// (CastovaModule) reads it. Little-endian throughout:
//
//   0  u8   8          fixed
//   1  u8   42 ('*')   fixed
//   2  u8   42 ('*')   fixed
//   3  u8   n          voice count
//   4  i32  sequence   +1 per block, shared by every sender of the program
//   8  n records of 112 bytes, the frame's voices in order:
//        0 i32 id, 4 i32 age (1 = started in this frame), 8 i32 extra,
//        12 f32 newest pitch (fractional MIDI note),
//        16 f32 newest amplitude (at least 1.0), 20 f32 newest brightness,
//        24 11 x (f32 frequency, f32 amplitude) partials.
//
// A receiver takes datagrams of at most 1,400 bytes, so at most 12 whole
// records; a frame of 13 or more voices makes a packet no receiver takes.
//
// Plain functions on caller-owned memory: safe on any thread, they never
// allocate once the writer's buffer has room for kMaxPacketBytes.
struct NetworkFramePacket
{
    static constexpr int kSenderPort = 2117;
    static constexpr int kReceiverPort = 2118;
    static constexpr const char* kTargetHost = "127.0.0.1";

    static constexpr uint8_t kFixedBytes[3] = {8, 42, 42};
    static constexpr int kHeaderBytes = 8;
    static constexpr int kRecordBytes = 112;
    static constexpr int kMaxPacketBytes = kHeaderBytes + 16 * kRecordBytes;              // 1,800: a full frame
    static constexpr int kMaxReadBytes = 1400;                                            // the most a receiver takes
    static constexpr int kMaxReadRecords = (kMaxReadBytes - kHeaderBytes) / kRecordBytes; // 12

    // What a receiver reads of one record.
    struct Record
    {
        int32_t id = 0;
        int32_t age = 0;
        int32_t extra = 0;
        float pitch = 0.0f;
        float amplitude = 0.0f;
        float brightness = 0.0f;
    };

    // Appends the packet of the frame (its first 16 voices at most) to out.
    static void Write(ByteBuffer& out, int32_t sequence, const OndrelFrame& frame);

    // How many records of a received datagram of size bytes to use: the
    // voice count, limited to the whole records present and to 12. -1 drops
    // the datagram: shorter than 8 bytes, longer than 1,400, other fixed
    // bytes, or a pitch, amplitude or brightness among those records that is
    // not a finite number.
    static int CountUsableRecords(const uint8_t* bytes, int size);

    // Record r of a datagram that CountUsableRecords accepted (r below its answer).
    static Record ReadRecord(const uint8_t* bytes, int r);

    // The sequence number of a datagram of at least 8 bytes.
    static int32_t ReadSequence(const uint8_t* bytes);

    // The MIDI note a received pitch names: floor(pitch + 0.5); 0 (a note no
    // frame accepts) for a pitch beyond the int range.
    static int32_t NoteOfPitch(float pitch);

    // The pitch a receiver hands on: clamped to MIDI's notes 0..127, so a
    // finite number far beyond them (any local program may send one) never
    // reaches the frame's readers.
    static float PitchInNoteRange(float pitch);
};
