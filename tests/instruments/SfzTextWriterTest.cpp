/*
 * Takes SFZ banks through text in both directions: the exact text made from a bank, the bytes
 * written to disk, and the groups and regions loaded back from a file or a built-in path.
 * TwoGroups supplies the bank for the format, round-trip and failed-write tests, so the expected
 * text and the reloaded fields describe the same data. The built-in texts are held to the form the
 * writer gives, which ties the loader's data to the writer's format. Loading adds to the bank it
 * is handed, so a test that compares a whole bank starts from an empty one.
 */
#include "SamplerTestSupport.h"

#include "instruments/samplers/SfzBankLoader.h"
#include "instruments/samplers/SfzTextParser.h"
#include "instruments/samplers/SfzTextWriter.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using samplertest::TempFolder;

namespace
{
// The velocity range 10 to 100 differs from the 0 to 127 that the built-in regions load with, so a
// lovel or hivel line lost on the way shows up in the round trip.
SfzRegion Region(const juce::String& sample, int key, int lokey, int hikey, int offset = 0, int end = 0)
{
    SfzRegion r;
    r.sample = sample;
    r.keyCentre = key;
    r.lokey = lokey;
    r.hikey = hikey;
    r.lovel = 10;
    r.hivel = 100;
    r.offset = offset;
    r.end = end;
    // Set to a value of its own so that the exact comparison in TextFormat would show it if it
    // reached the text.
    r.loopStart = 5; // never written
    return r;
}

// Covers three shapes: two regions sharing a folder, a group with no regions, and a region over
// the whole keyboard. D4's key centre 62 lies outside its range 63 to 65, so the centre has to
// travel as its own value and cannot be worked out from the range.
SFZBank TwoGroups()
{
    SFZBank bank;
    bank.groups.push_back(
        {"Soft", {Region("/s/piano/C4.wav", 60, 58, 62, 100, 5000), Region("/s/piano/D4.wav", 62, 63, 65)}});
    bank.groups.push_back({"Empty", {}});
    bank.groups.push_back({"Hard", {Region("/s/hard/x/E4.wav", 64, 0, 127)}});
    return bank;
}

TEST(SfzTextWriter, TextFormat)
{
    // The folder moves out of the samples into default_path: /s/piano/C4.wav and /s/piano/D4.wav
    // become /s/piano/ with C4.wav and D4.wav. A group without regions has no folder to name and
    // so gets no default_path line. Zero offset and end are still written.
    const juce::String expected = "\n\n<group> // Soft\ngroup_label=Soft\ndefault_path = /s/piano/\n\n"
                                  "<region>\nsample = C4.wav\npitch_keycenter = 60\nlokey = 58\nhikey = 62\n"
                                  "lovel = 10\nhivel = 100\noffset = 100\nend = 5000\n\n"
                                  "<region>\nsample = D4.wav\npitch_keycenter = 62\nlokey = 63\nhikey = 65\n"
                                  "lovel = 10\nhivel = 100\noffset = 0\nend = 0\n\n"
                                  "\n\n<group> // Empty\ngroup_label=Empty\n\n"
                                  "\n\n<group> // Hard\ngroup_label=Hard\ndefault_path = /s/hard/x/\n\n"
                                  "<region>\nsample = E4.wav\npitch_keycenter = 64\nlokey = 0\nhikey = 127\n"
                                  "lovel = 10\nhivel = 100\noffset = 0\nend = 0\n\n";
    EXPECT_EQ(MakeSFZText(TwoGroups()), expected);

    // GarageBand's library is written as its sampler folder.
    SFZBank garage;
    // By the rule above the path would end in Cellos/ and the sample would be a.wav. Here the path
    // stops at Sampler Files/ and the subfolder stays in front of the sample name.
    garage.groups.push_back(
        {"G",
         {Region("/Library/Application Support/GarageBand/Instrument Library/Sampler/Sampler Files/Cellos/a.wav", 36, 0,
                 127)}});
    EXPECT_TRUE(MakeSFZText(garage).contains(
        "default_path = /Library/Application Support/GarageBand/Instrument Library/Sampler/Sampler Files/\n\n"
        "<region>\nsample = Cellos/a.wav\n"));
}

TEST(SfzTextWriter, FileHasCrLfLinesAndReadsBack)
{
    TempFolder temp;
    const juce::File file = temp["bank.sfz"];
    const SFZBank bank = TwoGroups();
    WriteSFZText(bank, file);
    juce::MemoryBlock bytes;
    // Read as raw bytes, so that the line ends and the first byte are seen as they are on disk.
    ASSERT_TRUE(file.loadFileAsData(bytes));
    const juce::String text = bytes.toString();
    EXPECT_TRUE(text.startsWith("\r\n\r\n<group> // Soft\r\ngroup_label=Soft\r\n"));
    EXPECT_TRUE(text.contains("\r\n\r\n\r\n<group> // Empty\r\n"));
    // With every CR LF pair taken out, a line feed that is left over must have been written
    // without its carriage return.
    EXPECT_FALSE(text.replace("\r\n", "").containsChar('\n'));
    EXPECT_NE(static_cast<const uint8_t*>(bytes.getData())[0], 0xef); // no byte-order mark

    SFZBank back;
    LoadSFZBank(file.getFullPathName(), back);
    // An assertion, since the loops below index both banks by the original's sizes and would run
    // past the end of a shorter one.
    ASSERT_EQ(back.groups.size(), bank.groups.size());
    for (size_t g = 0; g < bank.groups.size(); ++g)
    {
        EXPECT_EQ(back.groups[g].label, bank.groups[g].label);
        ASSERT_EQ(back.groups[g].regions.size(), bank.groups[g].regions.size());
        for (size_t i = 0; i < bank.groups[g].regions.size(); ++i)
        {
            const SfzRegion& a = bank.groups[g].regions[i];
            const SfzRegion& b = back.groups[g].regions[i];
            // The sample is a full path again: the loader has put default_path back in front of
            // the name.
            EXPECT_EQ(b.sample, a.sample);
            EXPECT_EQ(b.keyCentre, a.keyCentre);
            EXPECT_EQ(b.lokey, a.lokey);
            EXPECT_EQ(b.hikey, a.hikey);
            EXPECT_EQ(b.lovel, a.lovel);
            EXPECT_EQ(b.hivel, a.hivel);
            EXPECT_EQ(b.offset, a.offset);
            EXPECT_EQ(b.end, a.end);
        }
    }
}

// A write that fails part-way leaves the old file as it was (the file-size
// limit makes every write past 100 bytes fail).
TEST(SfzTextWriter, AFailedWriteKeepsTheOldFile)
{
    TempFolder temp;
    const juce::File file = temp["bank.sfz"];
    ASSERT_TRUE(file.replaceWithText("old bank"));
    {
        // The limit holds until the closing brace, so the write further down runs without it. The
        // bank's text is well over 100 bytes, so this write cannot finish.
        FileSizeLimit limit(100);
        WriteSFZText(TwoGroups(), file);
    }
    EXPECT_EQ(file.loadFileAsString(), "old bank");

    // The same call now succeeds, which shows that the limit stopped the first one and that the
    // failure left nothing behind to block a later write.
    WriteSFZText(TwoGroups(), file);
    EXPECT_TRUE(file.loadFileAsString().startsWith("\r\n\r\n<group> // Soft"));
}

// The six built-in banks: their groups, region counts and key centres.
struct BuiltInCase
{
    const char* path;
    // Label and region count of each group, in the bank's order.
    std::vector<std::pair<const char*, size_t>> groups;
    // Taken over all groups of the bank together.
    int lowestCentre, highestCentre;
    // The first folder below the sampler library, with its closing slash.
    std::vector<const char*> folders;
};

TEST(SfzBankLoader, BuiltInBanks)
{
    const std::vector<BuiltInCase> cases = {
        {"/Corvane/Cello.sfz",
         {{"Legato Forte", 19},
          {"Legato Mezzo Forte", 19},
          {"Legato Piano", 19},
          {"Tremolo", 37},
          {"Trills Half Tone", 36},
          {"Trills Whole Tone", 35},
          {"Pizzicato Forte", 38},
          {"Pizzicato Mezzo Forte", 38},
          {"Staccato Down", 38},
          {"Staccato Up", 38}},
         36,
         73,
         {"Cellos/"}},
        {"/Corvane/Sax.sfz", {{"ALTO SAX", 18}}, 50, 79, {"Alto Sax/"}},
        {"/Corvane/Brass.sfz", {{"Sus", 36}, {"Stacc", 28}}, 22, 84, {"Trombones/", "Trumpets/", "Tuba Solo/"}},
        {"/Corvane/Bassoon.sfz", {{"Sus", 23}, {"stacc", 23}}, 34, 74, {"Bassoon Solo/"}},
        {"/Corvane/Flute.sfz", {{"stacc", 22}, {"sus", 22}}, 60, 98, {"Flute Solo/"}},
        {"/Corvane/Clarinet.sfz", {{"stacc", 22}, {"sus", 24}}, 50, 91, {"Clarinet Solo/"}},
    };
    const juce::String library = "/Library/Application Support/GarageBand/Instrument Library/Sampler/Sampler Files/";
    size_t total = 0;
    for (const BuiltInCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        SFZBank bank;
        EXPECT_TRUE(LoadSFZBank(c.path, bank));
        ASSERT_EQ(bank.groups.size(), c.groups.size());
        // Start values beyond both ends of the key range, so the first region replaces them.
        int lowest = 1000, highest = -1;
        std::set<juce::String> folders;
        for (size_t g = 0; g < c.groups.size(); ++g)
        {
            EXPECT_EQ(bank.groups[g].label, juce::String(c.groups[g].first));
            EXPECT_EQ(bank.groups[g].regions.size(), c.groups[g].second);
            total += bank.groups[g].regions.size();
            for (const SfzRegion& r : bank.groups[g].regions)
            {
                lowest = std::min(lowest, r.keyCentre);
                highest = std::max(highest, r.keyCentre);
                EXPECT_TRUE(r.sample.startsWith(library)) << r.sample;
                // Cuts off the library path and keeps the text up to and including the first
                // slash: Cellos/Cellos-L_legato_f/VC-L_legato_f_C2.wav gives Cellos/.
                folders.insert(r.sample.substring(library.length()).upToFirstOccurrenceOf("/", true, false));
                EXPECT_EQ(r.lokey, 0);
                EXPECT_EQ(r.hikey, 127);
                EXPECT_EQ(r.lovel, 0);
                EXPECT_EQ(r.hivel, 127);
            }
        }
        EXPECT_EQ(lowest, c.lowestCentre);
        EXPECT_EQ(highest, c.highestCentre);
        // Equal sizes together with each expected folder being present mean that the two sets are
        // the same, with no extra folder.
        EXPECT_EQ(folders.size(), c.folders.size());
        for (const char* folder : c.folders)
            EXPECT_EQ(folders.count(folder), 1u) << folder;
        // Kept in the writer's form: every group opens as the writer opens it.
        const juce::String text = GetBuiltInSfzText(c.path);
        for (const auto& group : c.groups)
            EXPECT_TRUE(text.contains(juce::String("\n\n<group> // ") + group.first + "\ngroup_label=" + group.first +
                                      "\ndefault_path = " + library + "\n\n<region>\n"))
                << group.first;
    }
    // Cello 317, sax 18, brass 64, bassoon 46, flute 44 and clarinet 46 regions.
    EXPECT_EQ(total, 535u);

    SFZBank cello, sax;
    LoadSFZBank("/Corvane/Cello.sfz", cello);
    LoadSFZBank("/Corvane/Sax.sfz", sax);
    EXPECT_EQ(cello.groups[0].regions[0].sample, library + "Cellos/Cellos-L_legato_f/VC-L_legato_f_C2.wav");
    EXPECT_EQ(cello.groups[0].regions[0].keyCentre, 36);
    EXPECT_EQ(sax.groups[0].regions[0].sample, library + "Alto Sax/YTASMLNOMD2X2");
    EXPECT_EQ(sax.groups[0].regions[0].keyCentre, 50);
    EXPECT_TRUE(GetBuiltInSfzText("/Corvane/Cello.sfz")
                    .startsWith("\n\n<group> // Legato Forte\ngroup_label=Legato Forte\ndefault_path = " + library +
                                "\n\n<region>\nsample = Cellos/Cellos-L_legato_f/VC-L_legato_f_C2.wav\n"
                                "pitch_keycenter = 36\n\n"));
    EXPECT_TRUE(GetBuiltInSfzText("/Corvane/Sax.sfz")
                    .contains("<region>\nsample = Alto Sax/YTASMLNOMD2X2\npitch_keycenter = 50\n\n"));

    // Exact paths only.
    for (const char* other : {"/corvane/Cello.sfz", "/Corvane/Cello.SFZ", "Corvane/Cello.sfz", ""})
    {
        SFZBank none;
        // An unknown path still returns true, so the result does not tell a caller that nothing
        // was found; the empty group list does.
        EXPECT_TRUE(LoadSFZBank(other, none));
        EXPECT_TRUE(none.groups.empty()) << other;
    }
}

TEST(SfzBankLoader, FilesFoldersAndMissingFiles)
{
    TempFolder temp;
    const juce::File file = temp["Piano.sfz"];
    // Header and opcode share a line here, unlike in the writer's layout, and the loader must
    // accept both.
    ASSERT_TRUE(file.replaceWithText("<group> group_label=Soft\n<region> sample=a.wav\n<group> group_label=Hard"));
    SFZBank bank;
    EXPECT_TRUE(LoadSFZBank(file.getFullPathName(), bank));
    // One bank goes through all four calls. The folder and the missing file return true and add
    // nothing, while each load of the file appends two groups: 2 + 0 + 0 + 2 = 4, with Soft first
    // and the second load's Hard last.
    EXPECT_TRUE(LoadSFZBank(temp.folder.getFullPathName(), bank));
    EXPECT_TRUE(LoadSFZBank(temp["missing.sfz"].getFullPathName(), bank));
    EXPECT_TRUE(LoadSFZBank(file.getFullPathName(), bank));
    ASSERT_EQ(bank.groups.size(), 4u);
    EXPECT_EQ(bank.groups[0].label, "Soft");
    EXPECT_EQ(bank.groups[3].label, "Hard");
}
} // namespace
