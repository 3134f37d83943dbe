/*
 * Reads EXS instruments from files with ReadEXSInstrument and from memory with ParseEXSInstrument,
 * and checks the zones, groups and samples they yield. The little-endian fixture is checked by
 * value and then serves as the reference for the other encodings. Cut and forged copies must be
 * refused or read in part, and a refusal must leave the groups already in the target alone. The
 * last test writes its own files in the temporary directory and needs python3 for it.
 */
#include "instruments/samplers/ExsInstrument.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
const std::string exsFixtures = std::string(TONVIK_SOURCE_DIR) + "/tests/instruments/fixtures/exs/";

// Failure is reported but not fatal, so the tests assert the record counts before they index the
// vectors.
ExsInstrument ReadFixture(const std::string& name)
{
    ExsInstrument instrument;
    EXPECT_TRUE(ReadEXSInstrument(instrument, exsFixtures + name)) << name;
    return instrument;
}

// Binary mode keeps the bytes untranslated. A file that cannot be opened gives an empty vector,
// which the caller's size check catches.
std::vector<uint8_t> FixtureBytes(const std::string& name)
{
    std::ifstream stream(exsFixtures + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Fields not listed here are not compared, so a field added to ExsZone must be added here for the
// byte order test to cover it.
bool SameZone(const ExsZone& a, const ExsZone& b)
{
    return a.option == b.option && a.rootKey == b.rootKey && a.volume == b.volume && a.keyLow == b.keyLow &&
           a.keyHigh == b.keyHigh && a.velocityLow == b.velocityLow && a.velocityHigh == b.velocityHigh &&
           a.sampleStart == b.sampleStart && a.sampleEnd == b.sampleEnd && a.loopOn == b.loopOn &&
           a.loopStart == b.loopStart && a.loopEnd == b.loopEnd && a.groupIndex == b.groupIndex &&
           a.sampleIndex == b.sampleIndex;
}

TEST(ExsInstrument, ReadsZonesGroupsAndSamplesInFileOrder)
{
    const ExsInstrument exs = ReadFixture("piano-le.exs");
    ASSERT_EQ(exs.zones.size(), 3u);
    ASSERT_EQ(exs.groups.size(), 3u);
    ASSERT_EQ(exs.samples.size(), 3u);
    EXPECT_EQ(exs.groups[0].name, "Soft");
    EXPECT_EQ(exs.groups[1].name, "Empty");
    EXPECT_EQ(exs.groups[2].name, "Hard");

    const ExsZone& z = exs.zones[0];
    EXPECT_EQ(z.option, 1);
    EXPECT_EQ(z.rootKey, 60);
    EXPECT_EQ(z.keyLow, 55);
    EXPECT_EQ(z.keyHigh, 65);
    EXPECT_EQ(z.velocityLow, 64);
    EXPECT_EQ(z.velocityHigh, 127);
    EXPECT_EQ(z.sampleStart, 10);
    EXPECT_EQ(z.sampleEnd, 9000);
    EXPECT_TRUE(z.loopOn);
    EXPECT_EQ(z.loopStart, 100);
    EXPECT_EQ(z.loopEnd, 8000);
    // Indices refer to the file order of the other lists: group 2 is "Hard" and sample 1 is "piano
    // c4.aif".
    EXPECT_EQ(z.groupIndex, 2);
    EXPECT_EQ(z.sampleIndex, 1);
    // Volumes stay in decibels in these records; the bank loader turns -100 into a gain of 0.
    EXPECT_EQ(exs.zones[1].volume, -100);
    EXPECT_EQ(exs.zones[1].option, 0);
    EXPECT_FALSE(exs.zones[1].loopOn);
    EXPECT_EQ(exs.zones[2].volume, -6);

    // 336-byte sample chunk: the file name is the 64-byte name at offset 20;
    // 592 and 600: the 256-byte field at 420.
    EXPECT_EQ(exs.samples[0].fileName, "short.wav");
    // The folder comes without a trailing slash, and one that does not exist is kept as it is.
    EXPECT_EQ(exs.samples[0].folder, "/no/such/folder");
    EXPECT_EQ(exs.samples[1].fileName, "piano c4.aif");
    EXPECT_EQ(exs.samples[2].fileName, "piano c5.wav");
    EXPECT_EQ(exs.samples[2].folder, "/Samples/Piano");
}

// Both byte orders, and both with the size flag set on the header word and
// every chunk, read to the same records.
TEST(ExsInstrument, ByteOrdersAndSizeFlagGiveTheSameRecords)
{
    const ExsInstrument little = ReadFixture("piano-le.exs");
    for (const char* name : {"piano-be.exs", "piano-be-flagged.exs", "piano-le-flagged.exs"})
    {
        const ExsInstrument other = ReadFixture(name);
        // The loops below index both instruments with the sizes of little, so a different count
        // must end the test first.
        ASSERT_EQ(other.zones.size(), little.zones.size()) << name;
        ASSERT_EQ(other.groups.size(), little.groups.size()) << name;
        ASSERT_EQ(other.samples.size(), little.samples.size()) << name;
        for (size_t i = 0; i < little.zones.size(); ++i)
            EXPECT_TRUE(SameZone(other.zones[i], little.zones[i])) << name << " zone " << i;
        for (size_t i = 0; i < little.groups.size(); ++i)
            EXPECT_EQ(other.groups[i].name, little.groups[i].name) << name;
        for (size_t i = 0; i < little.samples.size(); ++i)
        {
            EXPECT_EQ(other.samples[i].folder, little.samples[i].folder) << name;
            EXPECT_EQ(other.samples[i].fileName, little.samples[i].fileName) << name;
        }
    }
}

// With the header word at 32768 a chunk size above it is taken as read: the
// walk steps over the whole 40000-byte chunk (a walk that removed the flag
// would land inside it and fail).
TEST(ExsInstrument, HeaderWordAtOrBelowTheFlagKeepsSizesAsRead)
{
    // With the flag removed, 40000 would become 40000 - 32768 = 7232 bytes.
    const ExsInstrument exs = ReadFixture("unflagged-large-chunk.exs");
    ASSERT_EQ(exs.groups.size(), 1u);
    EXPECT_EQ(exs.groups[0].name, "Only");
    EXPECT_EQ(exs.zones.size(), 1u);
    EXPECT_EQ(exs.samples.size(), 1u);
}

// The name lacks folder and extension. The three counts are compared only where readable is true.
struct HostileCase
{
    const char* name;
    bool readable;
    size_t zones, groups, samples;
};

// Truncated and forged copies (written by make_exs_fixtures.py) fail cleanly
// or read only the whole chunks before the cut.
TEST(ExsInstrument, TruncatedAndForgedFilesFailCleanly)
{
    // A cut file may still be readable: cut-0300 gives one group and cut-0500 two, while cut-3023
    // is refused as a whole. The zone with forged indices is kept at this level; it is the bank
    // loader that drops it.
    const HostileCase cases[] = {
        {"cut-0000", false, 0, 0, 0},
        {"cut-0003", false, 0, 0, 0},
        {"cut-0019", false, 0, 0, 0},
        {"cut-0020", true, 0, 0, 0},
        {"cut-0083", true, 0, 0, 0},
        {"cut-0150", true, 0, 0, 0},
        {"cut-0300", true, 0, 1, 0},
        {"cut-0500", true, 0, 2, 0},
        {"cut-3023", false, 0, 0, 0},
        {"bad-magic", false, 0, 0, 0},
        {"negative-size", false, 0, 0, 0},
        {"negative-header-size", false, 0, 0, 0},
        {"size-past-end", false, 0, 0, 0},
        {"huge-size", false, 0, 0, 0},
        {"flag-underflow", false, 0, 0, 0},
        {"zone-103", false, 0, 0, 0},
        {"sample-337", false, 0, 0, 0},
        {"sample-0", false, 0, 0, 0},
        {"zone-indices-forged", true, 1, 1, 0},
    };
    for (const HostileCase& c : cases)
    {
        ExsInstrument exs;
        // This entry has two uses. It must survive a failed read, and it must be gone after a
        // successful one: cut-0020 expects 0 groups, so reading replaces the contents where
        // LoadEXSBank appends.
        exs.groups.push_back({"before"});
        const bool read = ReadEXSInstrument(exs, exsFixtures + "hostile/" + c.name + ".exs");
        EXPECT_EQ(read, c.readable) << c.name;
        if (!read)
        {
            ASSERT_EQ(exs.groups.size(), 1u) << c.name << ": a failed read changes nothing";
            continue;
        }
        EXPECT_EQ(exs.zones.size(), c.zones) << c.name;
        EXPECT_EQ(exs.groups.size(), c.groups) << c.name;
        EXPECT_EQ(exs.samples.size(), c.samples) << c.name;
    }
    ExsInstrument exs;
    EXPECT_FALSE(ReadEXSInstrument(exs, exsFixtures + "no-such-file.exs"));
    // A folder given as the path must be refused just like a missing file.
    EXPECT_FALSE(ReadEXSInstrument(exs, exsFixtures));
}

// Every cut and every single forged byte of a real instrument is walked within
// the data.
TEST(ExsInstrument, EveryCutAndForgedByteStaysWithinTheData)
{
    const std::vector<uint8_t> bytes = FixtureBytes("piano-be.exs");
    // Guards the loops below, which would prove nothing on an empty or different file.
    ASSERT_EQ(bytes.size(), 3024u);
    size_t readable = 0;
    // Runs from the empty input, where data() may be null, up to and including the whole file.
    for (size_t cut = 0; cut <= bytes.size(); ++cut)
    {
        // The copy holds exactly cut bytes, so a read beyond them leaves the vector, where a tool
        // such as AddressSanitizer can report it.
        const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        ExsInstrument exs;
        if (ParseEXSInstrument(exs, head.data(), head.size()))
        {
            ++readable;
            EXPECT_LE(exs.zones.size(), 3u);
        }
    }
    // Keeps the loop from passing with a parser that refuses nearly everything.
    EXPECT_GT(readable, 20u);
    // That makes 3024 * 3 = 9072 parses. Their results are ignored, because a changed byte may
    // leave the file valid or not; what counts is that each call returns.
    for (size_t at = 0; at < bytes.size(); ++at)
        for (uint8_t forged : {uint8_t(0x00), uint8_t(0x80), uint8_t(0xFF)})
        {
            std::vector<uint8_t> copy = bytes;
            copy[at] = forged;
            ExsInstrument exs;
            ParseEXSInstrument(exs, copy.data(), copy.size());
        }
}

// A folder holding its file stays; a GarageBand folder that does not is moved
// to the Application Support library. The files come from the fixture script.
TEST(ExsInstrument, GarageBandFoldersMoveOnlyWhenTheFileIsMissing)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "exs-folders";
    // A failed ASSERT skips the cleanup at the end, so leftovers of an earlier run are removed
    // first.
    std::filesystem::remove_all(root);
    const std::filesystem::path folder = root / "Library/GarageBand/Kit";
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of the statement, so the file exists before any
    // instrument is read.
    std::ofstream(folder / "found.wav") << "x";

    // Writes an instrument naming folder and file, and returns its path. The single quotes keep
    // paths with spaces whole in the shell command.
    const auto writeExs = [&](const std::string& file) {
        const std::string out = (root / (file + ".exs")).string();
        const std::string command = "python3 '" + exsFixtures + "make_exs_fixtures.py' --folder '" + folder.string() +
                                    "' --file '" + file + "' '" + out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return out;
    };
    ExsInstrument found;
    ASSERT_TRUE(ReadEXSInstrument(found, writeExs("found.wav")));
    ASSERT_EQ(found.samples.size(), 1u);
    EXPECT_EQ(found.samples[0].folder, folder.string());
    EXPECT_EQ(found.samples[0].fileName, "found.wav");

    ExsInstrument missing;
    ASSERT_TRUE(ReadEXSInstrument(missing, writeExs("missing.wav")));
    ASSERT_EQ(missing.samples.size(), 1u);
    // The part before "Library" is kept and "Application Support" is inserted after it. The test
    // never creates that folder, so the move does not depend on the file being there.
    EXPECT_EQ(missing.samples[0].folder, (root / "Library/Application Support/GarageBand/Kit").string());
    EXPECT_EQ(missing.samples[0].fileName, "missing.wav");
    std::filesystem::remove_all(root);
}
} // namespace
