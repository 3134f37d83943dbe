// The recording entry: its bytes (read back by Python's struct module, an
// independent reader), the round trip, and damaged or hostile entries.
#include "core/ByteBuffer.h"
#include "tracks/LoopRecordingFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace LiveTracks;

namespace
{
// The value count per frame that the expected sizes below rest on: a stored frame takes 2 x (2 +
// H) bytes, 26 with H at 11, one 16-bit value each for pitch, level and every harmonic.
constexpr int H = kLoopHarmonics;

// Events whose arrays the test owns.
struct Loop
{
    explicit Loop(int capacity = 16) : events(capacity) {}
    // The frame count comes from pitch alone, so level must have as many values and harmonics H
    // times as many, laid out frame after frame.
    void Add(int32_t start, std::vector<float> pitch, std::vector<float> level, std::vector<float> harmonics)
    {
        // A LoopEvent holds bare pointers into these arrays. Each Arrays sits in its own heap
        // block, so the pointers still hold when a later Add makes data grow, and they last as
        // long as the Loop.
        data.push_back(std::make_unique<Arrays>(Arrays{std::move(pitch), std::move(level), std::move(harmonics)}));
        Arrays& a = *data.back();
        events.Append(LoopEvent{start, int32_t(a.pitch.size()), a.pitch.data(), a.level.data(), a.harmonics.data()});
    }
    struct Arrays
    {
        std::vector<float> pitch, level, harmonics;
    };
    std::vector<std::unique_ptr<Arrays>> data;
    LoopEventList events;
};

// One event of 3 frames starting at -3 in a loop of 5 blocks.
ByteBuffer ThreeFrameEntry()
{
    Loop loop;
    // In memory the index is frame * H + harmonic, while the entry stores all frames of one
    // harmonic together. The stored value is 100 plus the level in dB, rounded: 2.0 is +6.02 dB
    // and gives 106, and an amplitude of zero is stored as 0.
    std::vector<float> harmonics(3 * H, 0.001f); // -60 dB: 40
    harmonics[0 * H + 0] = 0.1f;                 // 80
    harmonics[0 * H + 1] = 1.0f;                 // 100
    harmonics[0 * H + 2] = 0.0f;                 // 0
    harmonics[2 * H + 10] = 2.0f;                // 106
    // Pitch and level are stored in hundredths, so 64.37 becomes 6437. The level 700 would need
    // 70000, more than 16 bits hold, and is there to show that it is kept as 65535.
    loop.Add(-3, {64.37f, 64.0f, 0.0f}, {1.0f, 2.5f, 700.0f}, harmonics);
    // Table values are scaled by 255 and rounded to a byte: 0.5 gives 127.5 and is stored as 128,
    // 0.25 gives 63.75 and is stored as 64.
    const float a[5] = {0.0f, 0.5f, 1.0f, 0.25f, 0.1f};
    const float b[5] = {1.0f, 1.0f, 0.0f, 0.0f, 0.75f};
    ByteBuffer out;
    LoopRecordingFile::Write(loop.events, loop.events.Size(), a, b, 5, out);
    return out;
}

std::vector<uint8_t> Bytes(const ByteBuffer& b)
{
    return std::vector<uint8_t>(b.data, b.data + b.size);
}

// Python's struct module reads the entry and prints what it holds.
std::string ReadWithPython(const ByteBuffer& entry)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/tonvik-loop-entry-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return "(no folder)";
    const std::string path = std::string(folder) + "/looper 5.bin";
    // The stream is a temporary that closes at the end of the statement, which puts the bytes on
    // disk before Python opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(entry.data), entry.size);
    // The entry mixes byte orders: '<' reads the 32-bit counts and starts low byte first, '>'
    // reads the 16-bit frame values high byte first. The last line printed counts the bytes nobody
    // read, so a writer that appends too much shows up as well.
    const std::string script = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
fmt, count = struct.unpack_from('<iI', data, 0)
out = ['format %d tracks %d' % (fmt, count)]
pos = 8
for _ in range(count):
    start, n = struct.unpack_from('<iI', data, pos); pos += 8
    pitch = struct.unpack_from('>%dH' % n, data, pos); pos += 2 * n
    level = struct.unpack_from('>%dH' % n, data, pos); pos += 2 * n
    out.append('track %d %d' % (start, n))
    out.append('pitch ' + ' '.join(map(str, pitch)))
    out.append('level ' + ' '.join(map(str, level)))
    for h in range(11):
        values = struct.unpack_from('>%dH' % n, data, pos); pos += 2 * n
        out.append('h%d ' % (h + 1) + ' '.join(map(str, values)))
for name in 'AB':
    (entries,) = struct.unpack_from('<I', data, pos); pos += 4
    out.append('table%s %d ' % (name, entries) + ' '.join(map(str, data[pos:pos + entries]))); pos += entries
out.append('left %d' % (len(data) - pos))
print('\n'.join(out))
)PY";
    const std::string scriptPath = std::string(folder) + "/read.py";
    std::ofstream(scriptPath) << script;
    // The quotes are needed because the entry's file name contains a space. Python's error output
    // joins the text, so a script that fails shows its message in the comparison.
    const std::string command = "python3 '" + scriptPath + "' '" + path + "' 2>&1";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        pclose(pipe);
    }
    // rmdir removes only an empty folder, so both files have to go first.
    std::remove(path.c_str());
    std::remove(scriptPath.c_str());
    rmdir(folder);
    return text;
}

// The destination of a read: an arena for the frame arrays, the event list and both tables.
// storage is declared before arena because members are initialised in that order and the arena
// takes its pointer.
struct Target
{
    Target(int64_t arenaBytes = 1 << 20, int capacity = 64)
        : storage(std::make_unique<uint8_t[]>(size_t(arenaBytes))), arena(storage.get(), arenaBytes), events(capacity)
    {
        // 0.5 marks an entry that Read left alone. No stored byte reads back as 0.5, since 127 /
        // 255 and 128 / 255 lie on either side of it.
        std::fill(std::begin(a), std::end(a), 0.5f);
        std::fill(std::begin(b), std::end(b), 0.5f);
    }
    LoopRecordingFile::ReadResult Read(const std::vector<uint8_t>& bytes)
    {
        // The message is emptied first so that it belongs to this call. The events and the arena
        // are not reset here, which is why the tests take a new Target for each entry.
        why.clear();
        return LoopRecordingFile::Read(bytes.data(), int32_t(bytes.size()), arena, events, a, b, why);
    }
    std::unique_ptr<uint8_t[]> storage;
    ByteVector::StackAllocator arena;
    LoopEventList events;
    float a[LoopRecordingFile::kTableEntries];
    float b[LoopRecordingFile::kTableEntries];
    std::string why;
};

// Overwrites four bytes in place, low byte first as the entry's 32-bit fields are stored. The
// vector must already reach at + 4.
void PutInt32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        bytes[at + size_t(k)] = uint8_t(v >> (8 * k));
}
} // namespace

TEST(LoopRecordingFile, BytesOfOneThreeFrameEventAsPythonReadsThem)
{
    const ByteBuffer entry = ThreeFrameEntry();
    // The format and track count take 8 bytes. The track takes 86: 8 for its start and frame
    // count, then 3 frames of 26. Each table is a 4-byte count and 5 bytes, 112 in all.
    ASSERT_EQ(entry.size, 8 + 86 + 4 + 5 + 4 + 5);
    const std::vector<uint8_t> bytes = Bytes(entry);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 12),
              (std::vector<uint8_t>{0xFD, 0xFF, 0xFF, 0xFF}));
    // The frame values begin at byte 16, after the entry's 8 bytes and the track's 8. Pitch fills
    // 16 to 21, level 22 to 27, and the first harmonic starts at 28.
    EXPECT_EQ(bytes[16], 0x19); // 6437
    EXPECT_EQ(bytes[17], 0x25);
    EXPECT_EQ(bytes[22], 0x00); // level 1.0: 100
    EXPECT_EQ(bytes[23], 0x64);
    EXPECT_EQ(bytes[28], 0x00); // partial 1 at 0.1: 80
    EXPECT_EQ(bytes[29], 80);

    const std::string h40 = "40 40 40\n";
    EXPECT_EQ(ReadWithPython(entry), "format 1 tracks 1\n"
                                     "track -3 3\n"
                                     "pitch 6437 6400 0\n"
                                     "level 100 250 65535\n"
                                     "h1 80 40 40\n"
                                     "h2 100 40 40\n"
                                     "h3 0 40 40\n"
                                     "h4 " +
                                         h40 + "h5 " + h40 + "h6 " + h40 + "h7 " + h40 + "h8 " + h40 + "h9 " + h40 +
                                         "h10 " + h40 +
                                         "h11 40 40 106\n"
                                         "tableA 5 0 128 255 64 26\n"
                                         "tableB 5 255 255 0 0 191\n"
                                         "left 0\n");
}

TEST(LoopRecordingFile, ReadsBackWhatItWrote)
{
    Target t;
    ASSERT_EQ(t.Read(Bytes(ThreeFrameEntry())), LoopRecordingFile::ReadResult::kRead) << t.why;
    ASSERT_EQ(t.events.Size(), 1);
    const LoopEvent& e = t.events[0];
    EXPECT_EQ(e.start, -3);
    ASSERT_EQ(e.length, 3);
    EXPECT_FLOAT_EQ(e.pitch[0], 64.37f);
    EXPECT_FLOAT_EQ(e.level[0], 1.0f);
    // The 700 that went in comes back as the largest level the entry can hold, 65535 / 100.
    EXPECT_FLOAT_EQ(e.level[2], 655.35f);
    EXPECT_NEAR(e.harmonics[0], 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(e.harmonics[1], 1.0f);
    EXPECT_EQ(e.harmonics[2], 0.0f);
    EXPECT_NEAR(e.harmonics[3], 0.001f, 1e-7f);
    EXPECT_FLOAT_EQ(t.a[2], 1.0f);
    EXPECT_FLOAT_EQ(t.b[4], 191.0f / 255.0f);
    EXPECT_EQ(t.a[5], 0.5f); // beyond the entry's count: untouched
    // A frame takes 52 bytes in the arena: 13 floats, for pitch, level and 11 harmonics.
    EXPECT_EQ(t.arena.Used(), 3 * 52);
}

// Every cut of the entry: only the cuts right after the tracks and right
// after table A read (the missing tables stay as they were); every other one
// is damaged and changes nothing.
TEST(LoopRecordingFile, ATruncatedEntryReadsNothingUnlessItEndsAtATable)
{
    const std::vector<uint8_t> whole = Bytes(ThreeFrameEntry());
    for (size_t cut = 0; cut <= whole.size(); ++cut)
    {
        Target t;
        const auto result = t.Read(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
        // The track ends at byte 94 and table A at 94 + 4 + 5 = 103. A cut at 8 is damaged because
        // the header still promises one track.
        if (cut == 94 || cut == 103 || cut == whole.size())
        {
            ASSERT_EQ(result, LoopRecordingFile::ReadResult::kRead) << cut << " " << t.why;
            EXPECT_EQ(t.events.Size(), 1);
            EXPECT_EQ(t.a[1], cut == 94 ? 0.5f : 128.0f / 255.0f) << cut;
            EXPECT_EQ(t.b[0], cut == whole.size() ? 1.0f : 0.5f) << cut;
        }
        else
        {
            ASSERT_EQ(result, LoopRecordingFile::ReadResult::kDamaged) << cut;
            EXPECT_FALSE(t.why.empty());
            EXPECT_EQ(t.events.Size(), 0) << cut;
            EXPECT_EQ(t.arena.Used(), 0) << cut;
            EXPECT_EQ(t.a[1], 0.5f);
        }
    }
}

TEST(LoopRecordingFile, HostileCountsAreDamagedAndAWrongFormatIsRefused)
{
    struct Case
    {
        const char* what;
        size_t at;
        uint32_t value;
        LoopRecordingFile::ReadResult result;
    };
    using R = LoopRecordingFile::ReadResult;
    // The offsets are those of the three-frame entry: 0 format, 4 track count, 12 frame count, 94
    // and 103 the table counts. With two tracks, the second would start in table A and take a
    // frame count of 0x40FF8000 from its bytes. At 26 bytes each, 0x0a000000 frames need
    // 4,362,076,160 bytes, which 32 bits cannot hold. Four frames would end at byte 120 of 112.
    const Case cases[] = {
        {"format 2", 0, 2, R::kWrongFormat},
        {"format 0", 0, 0, R::kWrongFormat},
        {"huge track count", 4, 0x7fffffffu, R::kDamaged},
        {"negative track count", 4, 0xffffffffu, R::kDamaged},
        {"two tracks", 4, 2, R::kDamaged},
        {"huge frame count", 12, 0x7fffffffu, R::kDamaged},
        {"frame count whose bytes overflow 32 bits", 12, 0x0a000000u, R::kDamaged},
        {"four frames", 12, 4, R::kDamaged},
        {"negative frame count", 12, 0xfffffffeu, R::kDamaged}, // the rest no longer lines up
        {"huge table count", 94, 0x7fffffffu, R::kDamaged},
        {"negative table count", 94, 0xffffffffu, R::kDamaged},
        {"table B longer than the entry", 103, 6, R::kDamaged},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = Bytes(ThreeFrameEntry());
        PutInt32(bytes, c.at, c.value);
        Target t;
        EXPECT_EQ(t.Read(bytes), c.result) << c.what;
        EXPECT_EQ(t.events.Size(), 0) << c.what;
        EXPECT_EQ(t.arena.Used(), 0) << c.what;
        EXPECT_EQ(t.a[0], 0.5f) << c.what;
    }
}

TEST(LoopRecordingFile, TracksOfNoFramesAddNothingAndTheArenaBoundsTheRest)
{
    // Track 0 of no frames, then two of 3 frames, into an arena with room for
    // one of them (56 x 3 bytes must stay free).
    ByteBuffer entry;
    entry.WriteUInt32(1);
    entry.WriteUInt32(3);
    entry.WriteUInt32(7);
    entry.WriteUInt32(0);
    for (int t = 0; t < 2; ++t)
    {
        entry.WriteUInt32(uint32_t(10 + t));
        entry.WriteUInt32(3);
        for (int k = 0; k < 3 * (2 + H); ++k)
            entry.WriteUInt16BigEndian(6000 + t);
    }
    // The arena has 324 bytes. The first event takes 156 and leaves 168; a second would leave only
    // 12. Running out of room is not damage: the result is still kRead, with the events that
    // fitted.
    Target t(3 * 52 + 56 * 3);
    ASSERT_EQ(t.Read(Bytes(entry)), LoopRecordingFile::ReadResult::kRead) << t.why;
    ASSERT_EQ(t.events.Size(), 1);
    // Start 10 belongs to the second track, so the empty one with start 7 took no place in the
    // list.
    EXPECT_EQ(t.events[0].start, 10);
    EXPECT_FLOAT_EQ(t.events[0].pitch[2], 60.0f);
}

TEST(LoopRecordingFile, TablesHoldAtMostTwentyThousandEntries)
{
    Loop loop;
    loop.Add(1, {60.0f}, {1.0f}, std::vector<float>(H, 1.0f));
    std::vector<float> a(LoopRecordingFile::kTableEntries, 1.0f), b(LoopRecordingFile::kTableEntries, 0.0f);
    ByteBuffer out;
    // The count passed is larger than the arrays, so Write has to cap it before it reads them. The
    // 26 bytes in the expected size are the single frame.
    LoopRecordingFile::Write(loop.events, 1, a.data(), b.data(), 25000, out);
    EXPECT_EQ(out.size, 8 + 8 + 26 + 2 * (4 + 20000));

    // An older entry with longer tables: the first 20,000 bytes are kept.
    ByteBuffer old;
    old.WriteUInt32(1);
    old.WriteUInt32(0);
    for (int table = 0; table < 2; ++table)
    {
        old.WriteUInt32(30000);
        // The bytes past 20,000 are 0, so one that slipped into the kept part would show.
        for (int i = 0; i < 30000; ++i)
            old.WriteByte(i < 20000 ? 255 : 0);
    }
    Target t;
    ASSERT_EQ(t.Read(Bytes(old)), LoopRecordingFile::ReadResult::kRead) << t.why;
    EXPECT_EQ(t.a[19999], 1.0f);
    // This also proves that all 30,000 bytes of table A were stepped over. A reader that stopped
    // after 20,000 would take table B's count from the zeros and leave b at 0.5.
    EXPECT_EQ(t.b[0], 1.0f);
}
