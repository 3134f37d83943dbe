// The built-in ".deda" instruments: each file passes zstd's own test, and the
// bytes built into the program decode to an archive image whose "ddd" entry
// holds kind-2 records in the counts each instrument was made with.
#include "framework/ArchiveFileTree.h"
#include "framework/LoadFileData.h"
#include "instruments/DedaResources.h"
#include "instruments/DedaTables.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace
{
// What one built-in file must contain. The size is that of the whole decoded archive image, not of
// the "ddd" entry alone.
struct Expected
{
    const char* file;
    size_t decompressed;
    std::array<int, 3> records; // per bank
};

// The sizes follow from the counts. A record takes 4 header bytes, three section heads of 3 bytes
// and 131072 + 12288 + 2048 bytes of cells, 145421 in all. For baritonesax 66 * 145421 = 9597786,
// and the archive around the records adds 28 bytes, as it does for the others.
const Expected kResources[] = {
    {"baritonesax", 9597814, {22, 44, 0}},         {"bassoonsustain", 6398552, {0, 44, 0}},
    {"basstrombone", 9161551, {21, 42, 0}},        {"clarinetsustain", 19777284, {46, 45, 45}},
    {"frenchhornsustain", 22540283, {52, 52, 51}}, {"rhodes", 30102175, {69, 69, 69}},
    {"steinway", 30102175, {69, 69, 69}},
};

// The three flags start true and are only ever cleared, so a single bad record marks the whole
// stream. The counts and note sets cover the records walked completely before a stop.
struct RecordScan
{
    std::array<int, 3> records{};
    std::array<std::set<int>, 3> notes;
    bool allKind2Raw = true;
    bool wellFormed = true;
    bool shapeMatches = true; // 128 x 1024 harmonics, 12 x 1024 bands, 1 x 1024 curve
};

// Numbers inside the records are big-endian, unlike the little-endian ones at the head of the
// archive image.
int U16At(const uint8_t* p)
{
    return (int(p[0]) << 8) | int(p[1]);
}

// Walks the stream without DedaTables, so that the test can set its counts against what the real
// reader stores instead of trusting one parser to check itself.
RecordScan Scan(const uint8_t* data, size_t size)
{
    RecordScan scan;
    size_t at = 0;
    while (at < size)
    {
        if (size - at < 4)
        {
            scan.wellFormed = false;
            break;
        }
        // Bank numbers wrap at three, so a record marked 4 counts for bank 1.
        const int note = data[at], bank = data[at + 1] % 3;
        scan.allKind2Raw = scan.allKind2Raw && data[at + 2] == 2 && data[at + 3] == 0;
        at += 4;
        // Bytes per cell for each section: harmonics and bands take one, the curve takes two.
        const int widths[3] = {1, 1, 2};
        const int shape[3] = {128, 12, 1};
        for (int section = 0; section < 3 && scan.wellFormed; ++section)
        {
            if (size - at < 3)
            {
                scan.wellFormed = false;
                break;
            }
            const int columns = data[at], frames = U16At(data + at + 1);
            scan.shapeMatches = scan.shapeMatches && columns == shape[section] && frames == 1024;
            // Steps over the head and the cells. The harmonic section, for example, is 3 + 128 *
            // 1024 * 1 = 131075 bytes long.
            at += 3 + size_t(columns) * size_t(frames) * size_t(widths[section]);
        }
        if (!scan.wellFormed || at > size)
        {
            scan.wellFormed = false;
            break;
        }
        // Two records for the same note count twice here but enter the set once. The set is
        // therefore what CountNotes is compared with later.
        ++scan.records[bank];
        scan.notes[bank].insert(note);
    }
    return scan;
}
} // namespace

TEST(DedaResources, EveryFilePassesZstdsOwnTest)
{
    // The shell returns non-zero when the tool is not on the path. The test is then skipped, since
    // that says nothing about the files.
    if (std::system("command -v zstd > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "zstd missing";
    const std::string folder = std::string(TONVIK_SOURCE_DIR) + "/instruments/deda/";
    for (const Expected& e : kResources)
    {
        // The -t option decompresses and checks the data without writing a file.
        const std::string command = "zstd -q -t '" + folder + e.file + ".deda'";
        EXPECT_EQ(std::system(command.c_str()), 0) << e.file;
    }
}

TEST(DedaResources, BuiltInBytesHoldTheRecordsOfEachInstrument)
{
    for (const Expected& e : kResources)
    {
        const DedaResource* resource = FindDedaResource(std::string(e.file) + "_deda");
        ASSERT_NE(resource, nullptr) << e.file;
        ByteBuffer image;
        ASSERT_EQ(DecodeFileData(resource->bytes, resource->size, kFileDataZstd, image), "") << e.file;
        EXPECT_EQ(size_t(image.size), e.decompressed) << e.file;
        // The header checks below read bytes 0 to 7, so a shorter image has to stop the test here.
        ASSERT_GE(image.size, 8);
        EXPECT_EQ(image.data[0] | (image.data[1] << 8), 704) << e.file;
        EXPECT_EQ(image.data[4] | (image.data[5] << 8), 514) << e.file;
        EXPECT_EQ(image.data[2] | image.data[3] | image.data[6] | image.data[7], 0) << e.file;
        auto tree = ArchiveFileTree::FromMemory(image);
        ASSERT_NE(tree, nullptr) << e.file;
        FileTree* ddd = tree->GetFolder("ddd");
        ASSERT_NE(ddd, nullptr) << e.file;
        const ByteBuffer& data = *ddd->GetData();
        const RecordScan scan = Scan(data.data, size_t(data.size));
        EXPECT_TRUE(scan.wellFormed) << e.file;
        EXPECT_TRUE(scan.allKind2Raw) << e.file;
        EXPECT_TRUE(scan.shapeMatches) << e.file;
        EXPECT_EQ(scan.records, e.records) << e.file;

        // The same bytes now go through the real reader, which must find the notes that the scan
        // found in each bank.
        DedaTables tables;
        DedaTables::Read(tables, data.data, size_t(data.size));
        for (int bank = 0; bank < 3; ++bank)
        {
            EXPECT_EQ(tables.CountNotes(bank), int(scan.notes[bank].size())) << e.file << " bank " << bank;
            for (int note : scan.notes[bank])
            {
                const uint8_t* h = tables.Harmonic(bank, note);
                ASSERT_NE(h, nullptr);
                int loudest = 0;
                // Cells are stored frame by frame, 128 to a frame. Only frames up to 599 are
                // searched for a level above 100, so data that appears later cannot make a silent
                // note pass.
                for (int f = 0; f < 600; ++f)
                    for (int c = 0; c < 128; ++c)
                        loudest = std::max<int>(loudest, h[f * 128 + c]);
                EXPECT_GT(loudest, 100) << e.file << " bank " << bank << " note " << note << " is silent";
                // Samples one column at frames 600, 650 and so on up to 1000, where the
                // instruments are expected to hold nothing.
                for (int f = 600; f < 1024; f += 50)
                    EXPECT_EQ(h[f * 128 + 5], 0) << e.file << " note " << note;
            }
        }
    }
    // The steinway's three banks cover notes 28..96.
    DedaTables piano;
    ASSERT_TRUE(LoadDedaResource("steinway_deda", piano));
    // Absent notes are checked as well as present ones. The range 28 to 96 has 69 notes, the count
    // listed for each steinway bank.
    for (int bank = 0; bank < 3; ++bank)
        for (int note = 0; note < 128; ++note)
            EXPECT_EQ(piano.Harmonic(bank, note) != nullptr, note >= 28 && note <= 96) << bank << " " << note;
}

TEST(DedaResources, MissingOrDamagedBytesLeaveTheTablesEmpty)
{
    // One object is used throughout and is filled first, so the failed load that follows has to
    // clear old tables rather than leave the previous instrument in place.
    DedaTables tables;
    ASSERT_TRUE(LoadDedaResource("baritonesax_deda", tables));
    EXPECT_FALSE(LoadDedaResource("numastrings_deda", tables)); // not built in
    EXPECT_TRUE(tables.IsEmpty());
    const DedaResource* sax = FindDedaResource("baritonesax_deda");
    ASSERT_NE(sax, nullptr);
    // Half of the compressed bytes starts as a valid stream and then breaks off, so the failure
    // comes during decoding and not at the first bytes.
    EXPECT_FALSE(LoadDedaBytes(sax->bytes, sax->size / 2, tables));
    EXPECT_TRUE(tables.IsEmpty());
    // The remaining bytes are zero. The array does not begin with zstd's magic number, so it is
    // not a frame at all.
    const uint8_t notZstd[16] = {1, 2, 3};
    EXPECT_FALSE(LoadDedaBytes(notZstd, sizeof notZstd, tables));
    EXPECT_TRUE(tables.IsEmpty());
}
