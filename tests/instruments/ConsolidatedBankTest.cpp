// Spectral fingerprints and banks made from consolidated ".caf" files: the
// text form, exact matching only, silent windows, the index text and notes
// planted at known positions of sox-made files.
#include "instruments/samplers/ConsolidatedBank.h"
#include "tests/instruments/SFZSamplerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace sfztest;

namespace
{
// The first 2048 frames of a file, zero-padded.
std::vector<float> Opening(const juce::File& file)
{
    DecodedAudioReader reader;
    std::vector<float> window(SpectralFingerprint::kWindow, 0.0f);
    if (!reader.Open(file))
        return window;
    juce::AudioBuffer<float> buffer(reader.GetChannels(), SpectralFingerprint::kWindow);
    const int got = reader.Read(buffer, 0, SpectralFingerprint::kWindow);
    for (int i = 0; i < got; ++i)
        window[static_cast<size_t>(i)] = buffer.getSample(0, i);
    return window;
}

// Three sox-made notes (white, brown and pink noise) as
// 16-bit CAF files, and one consolidated CAF holding the first two at known
// positions (multiples of 256) with silence around them.
struct PlantedNotes
{
    samplertest::TempFolder files;
    juce::File consolidated = files["Mellotron_consolidated.caf"];
    static constexpr int kFirst = 256 * 37;
    static constexpr int kSecond = 256 * 900;
    bool made = false;

    PlantedNotes()
    {
        using samplertest::Quoted;
        using samplertest::Sox;
        const std::string format = "-r 44100 -c 1 -b 16 ";
        // Noise: no two windows of a note look alike. No dither, so that the
        // consolidated file holds the notes' samples unchanged.
        made = Sox("-n " + format + Quoted(files["a.caf"]) + " synth 1 whitenoise vol 0.5") &&
               Sox("-n " + format + Quoted(files["b.caf"]) + " synth 1 brownnoise vol 0.5") &&
               Sox("-n " + format + Quoted(files["c.caf"]) + " synth 1 pinknoise vol 0.5") &&
               Sox("-D " + Quoted(files["a.caf"]) + " " + Quoted(files["pa.caf"]) + " pad " + std::to_string(kFirst) +
                   "s") &&
               Sox("-D " + Quoted(files["b.caf"]) + " " + Quoted(files["pb.caf"]) + " pad " +
                   std::to_string(kSecond - kFirst - 44100) + "s 100000s") &&
               Sox("-D " + Quoted(files["pa.caf"]) + " " + Quoted(files["pb.caf"]) + " " + Quoted(consolidated));
    }

    SpectralFingerprint Print(const char* name, int keyCentre) const
    {
        const std::vector<float> opening = Opening(files[name]);
        SpectralFingerprint print;
        if (const auto computed = ComputeFingerprint(opening.data()))
            print = *computed;
        else
            ADD_FAILURE() << name << " has no fingerprint; first sample " << opening[0] << ", last " << opening.back();
        print.keyCentre = static_cast<uint8_t>(keyCentre);
        print.second = 7;
        return print;
    }
};
} // namespace

TEST(SpectralFingerprint, TheTextFormIsSeventyCharactersAndReadsBack)
{
    SpectralFingerprint print;
    for (size_t k = 0; k < SpectralFingerprint::kValues; ++k)
        print.values[k] = static_cast<uint8_t>((k * 7) % 16);
    print.keyCentre = 60;
    print.second = 9;
    const std::string text = print.ToText();
    EXPECT_EQ(text.size(), 70u);
    EXPECT_EQ(text.substr(0, 16), "07E5C3A18F6D4B29");
    EXPECT_EQ(text.substr(64), "_60_09");
    const SpectralFingerprint back = SpectralFingerprint::FromText(text);
    EXPECT_EQ(back.values, print.values);
    EXPECT_EQ(back.keyCentre, 60);
    EXPECT_EQ(back.second, 9);

    // Lower-case hex digits (and anything else) read as 0.
    std::string lower = text;
    lower[2] = 'e';
    lower[5] = 'x';
    const SpectralFingerprint read = SpectralFingerprint::FromText(lower);
    EXPECT_EQ(read.values[2], 0);
    EXPECT_EQ(read.values[5], 0);
    EXPECT_EQ(read.values[3], print.values[3]);
    // A short or empty text reads zeros past its end.
    EXPECT_EQ(SpectralFingerprint::FromText("F").values[0], 15);
    EXPECT_EQ(SpectralFingerprint::FromText("").keyCentre, 0);
}

TEST(SpectralFingerprint, ASilentWindowHasNoFingerprint)
{
    const std::vector<float> silence(SpectralFingerprint::kWindow, 0.0f);
    EXPECT_FALSE(ComputeFingerprint(silence.data()).has_value());
    std::vector<float> noise(SpectralFingerprint::kWindow, 0.0f);
    noise[100] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(ComputeFingerprint(noise.data()).has_value());
    std::vector<float> click(SpectralFingerprint::kWindow, 0.0f);
    click[0] = 0.5f;
    const auto print = ComputeFingerprint(click.data());
    ASSERT_TRUE(print.has_value());
    EXPECT_EQ(*std::max_element(print->values.begin(), print->values.end()), 15);
}

// Only equal fingerprints match: each planted note is found at its position,
// a copy of its fingerprint with one value off by 1 nowhere, and an all-zero
// entry (what silence would give) never.
TEST(ConsolidatedBank, NotesPlantedInASoxFileAreFoundExactlyThere)
{
    PlantedNotes notes;
    ASSERT_TRUE(notes.made);
    const auto formats = MakeFormats();
    const SpectralFingerprint a = notes.Print("a.caf", 48);
    const SpectralFingerprint b = notes.Print("b.caf", 60);
    SpectralFingerprint offByOne = a;
    offByOne.values[10] = static_cast<uint8_t>(offByOne.values[10] == 15 ? 14 : offByOne.values[10] + 1);
    const SpectralFingerprint zero;

    std::map<int64_t, SpectralFingerprint> found;
    std::atomic<int> progress{-1};
    FindFingerprintsInFile(notes.consolidated, *formats, {offByOne, zero, a, b}, found, progress);
    EXPECT_EQ(progress.load(), 100);
    ASSERT_EQ(found.count(PlantedNotes::kFirst), 1u);
    ASSERT_EQ(found.count(PlantedNotes::kSecond), 1u);
    EXPECT_EQ(found[PlantedNotes::kFirst].keyCentre, 48);
    EXPECT_EQ(found[PlantedNotes::kSecond].keyCentre, 60);
    for (const auto& [position, print] : found)
    {
        EXPECT_NE(print.values, offByOne.values) << position;
        EXPECT_NE(print.values, zero.values) << position;
    }

    found.clear();
    FindFingerprintsInFile(notes.consolidated, *formats, {offByOne, zero}, found, progress);
    EXPECT_TRUE(found.empty());
}

TEST(ConsolidatedBank, AnIndexOfTwoGroupsGivesTwoGroupsOfThreeRegions)
{
    PlantedNotes notes;
    ASSERT_TRUE(notes.made);
    const auto formats = MakeFormats();
    const std::string a = notes.Print("a.caf", 48).ToText();
    const std::string b = notes.Print("b.caf", 60).ToText();
    const std::string c = notes.Print("c.caf", 64).ToText(); // not in the file
    const juce::String index = "0000000000000000000000000000000000000000000000000000000000000001_40_00,\n"
                               "Sus :\n[\n   " +
                               a + ",\n   " + c + ",\n   " + b + "\n]\n\nStacc :\n[\n   " + c + ",\n   " + b +
                               ",\n   " + c + "\n]\n";
    SFZBank bank;
    std::atomic<int> progress{0};
    ASSERT_TRUE(LoadConsolidatedBankWithIndex(notes.consolidated, index, bank, *formats, progress));
    ASSERT_EQ(bank.groups.size(), 2u);
    EXPECT_EQ(bank.groups[0].label, "Sus");
    EXPECT_EQ(bank.groups[1].label, "Stacc");
    ASSERT_EQ(bank.groups[0].regions.size(), 3u);
    ASSERT_EQ(bank.groups[1].regions.size(), 3u);

    const juce::String path = notes.consolidated.getFullPathName();
    const SfzRegion& first = bank.groups[0].regions[0];
    EXPECT_EQ(first.sample, path);
    EXPECT_EQ(first.keyCentre, 48);
    EXPECT_EQ(first.offset, PlantedNotes::kFirst);
    EXPECT_EQ(first.end, PlantedNotes::kFirst + 132300);
    EXPECT_EQ(first.lokey, 0);
    EXPECT_EQ(first.hikey, 127);
    EXPECT_EQ(first.hivel, 127);
    for (const SfzRegion* missing :
         {&bank.groups[0].regions[1], &bank.groups[1].regions[0], &bank.groups[1].regions[2]})
    {
        EXPECT_EQ(missing->sample, "");
        EXPECT_EQ(missing->keyCentre, 0);
        EXPECT_EQ(missing->offset, 0);
    }
    EXPECT_EQ(bank.groups[0].regions[2].offset, PlantedNotes::kSecond);
    EXPECT_EQ(bank.groups[1].regions[1].offset, PlantedNotes::kSecond);
    EXPECT_EQ(bank.groups[1].regions[1].keyCentre, 60);
}

TEST(ConsolidatedBank, IndexLinesAreReadByTheirShape)
{
    const std::string entry(70, 'A');
    const auto lines = ParseFingerprintIndex("  Piano 1 : \n[\nnot an entry\n" + entry + "\n12,\n]\n x:y,z \n");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].isGroup);
    EXPECT_EQ(lines[0].label, "Piano 1");
    EXPECT_FALSE(lines[1].isGroup);
    EXPECT_EQ(lines[1].print.values[0], 10);
    EXPECT_FALSE(lines[2].isGroup);
    EXPECT_EQ(lines[2].print.values[0], 1);
    EXPECT_EQ(lines[2].print.values[1], 2);
    EXPECT_TRUE(lines[3].isGroup); // ":" wins over ","
    EXPECT_EQ(lines[3].label, "x");
}

// Only the five named files have an index, in the index folder; any other
// ".caf" gives an empty bank.
TEST(ConsolidatedBank, ACafWithoutAnIndexGivesAnEmptyBank)
{
    PlantedNotes notes;
    ASSERT_TRUE(notes.made);
    const auto formats = MakeFormats();
    const juce::File other = notes.files["Other.caf"];
    ASSERT_TRUE(notes.consolidated.copyFileTo(other));
    SFZBank bank;
    std::atomic<int> progress{0};
    EXPECT_FALSE(LoadConsolidatedBank(other.getFullPathName(), bank, *formats, progress));
    EXPECT_TRUE(bank.groups.empty());
    EXPECT_EQ(FindConsolidatedIndexText(other), "");

    // A named file reads its index from the index folder of the user data.
    const juce::File index = GetConsolidatedIndexFolder().getChildFile("Mellotron_consolidated.txt");
    ASSERT_TRUE(index.replaceWithText("Keys :\n[\n   " + notes.Print("a.caf", 50).ToText() + "\n]\n"));
    EXPECT_TRUE(LoadConsolidatedBank(notes.consolidated.getFullPathName(), bank, *formats, progress));
    index.deleteFile();
    ASSERT_EQ(bank.groups.size(), 1u);
    ASSERT_EQ(bank.groups[0].regions.size(), 1u);
    EXPECT_EQ(bank.groups[0].regions[0].offset, PlantedNotes::kFirst);
}

// The sampler made on a consolidated file plays a found region.
TEST(ConsolidatedBank, TheSamplerPlaysARegionOfTheConsolidatedFile)
{
    PlantedNotes notes;
    ASSERT_TRUE(notes.made);
    const juce::File index = GetConsolidatedIndexFolder().getChildFile("Mellotron_consolidated.txt");
    ASSERT_TRUE(index.replaceWithText("Keys :\n[\n   " + notes.Print("b.caf", 60).ToText() + "\n]\n"));
    SamplerRig rig(notes.consolidated.getFullPathName());
    index.deleteFile();
    ASSERT_EQ(rig.sampler->GetBank().groups.size(), 1u);
    EXPECT_EQ(rig.sampler->GetLayerLabel(0), "Keys");
    double energy = 0.0;
    for (int b = 0; b < 8; ++b)
    {
        rig.player.Play(1, 60.0f, 100.0f);
        rig.Block();
        energy += rig.Rms();
    }
    EXPECT_GT(energy, 0.05);
}

// Index texts and consolidated files from outside: random bytes, huge lines
// and files cut anywhere give banks without crashing, and no region points
// past what the file holds.
TEST(ConsolidatedBank, HostileIndexesAndCutFilesAreSurvived)
{
    PlantedNotes notes;
    ASSERT_TRUE(notes.made);
    const auto formats = MakeFormats();
    std::mt19937 rng(95);
    for (int round = 0; round < 20; ++round)
    {
        std::string text(static_cast<size_t>(rng() % 4000), '\0');
        for (char& c : text)
            c = static_cast<char>(rng() % 4 == 0 ? "\n:,[]"[rng() % 5] : rng() % 256);
        const auto lines = ParseFingerprintIndex(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
        for (const FingerprintIndexLine& line : lines)
            for (uint8_t v : line.print.values)
                ASSERT_LE(v, 15);
    }
    const std::string longLine(1 << 20, 'F');
    EXPECT_EQ(ParseFingerprintIndex(juce::String(longLine) + ",\n").size(), 1u);

    juce::MemoryBlock whole;
    ASSERT_TRUE(notes.consolidated.loadFileAsData(whole));
    const juce::String index = "Keys :\n[\n   " + notes.Print("b.caf", 60).ToText() + "\n]\n";
    for (const size_t cut : {size_t(0), size_t(7), size_t(100), size_t(4095), size_t(4100 + 2 * PlantedNotes::kSecond),
                             size_t(4100 + 2 * PlantedNotes::kSecond + 4096), whole.getSize() - 1})
    {
        const juce::File file = notes.files["Cut.caf"];
        ASSERT_TRUE(file.replaceWithData(whole.getData(), std::min(cut, whole.getSize())));
        SFZBank bank;
        std::atomic<int> progress{0};
        EXPECT_TRUE(LoadConsolidatedBankWithIndex(file, index, bank, *formats, progress)) << cut;
        ASSERT_EQ(bank.groups.size(), 1u);
        ASSERT_EQ(bank.groups[0].regions.size(), 1u);
        const SfzRegion& region = bank.groups[0].regions[0];
        // Found only when the whole first window of the note is in the file.
        const bool whole2048 = cut >= 4096 + 2 * size_t(PlantedNotes::kSecond) + 2 * 2048;
        EXPECT_EQ(region.offset, whole2048 ? PlantedNotes::kSecond : 0) << cut;
    }
}
