/*
 * Feeds SFZ texts to ParseSFZText and checks the groups and regions it adds to an SFZBank. Most
 * tests parse into a fresh bank with Parse() and, where one region is expected, fetch it with
 * OnlyRegion(). A bank can also take several texts in turn, and the closing pass that fills in
 * defaults then reaches the regions from earlier texts too. Malformed text is not reported as an
 * error: the parser still returns true and keeps what it could read.
 */
#include "instruments/samplers/SfzTextParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace
{
SFZBank Parse(const std::string& text)
{
    SFZBank bank;
    EXPECT_TRUE(ParseSFZText(text.data(), text.size(), bank));
    return bank;
}

// The reference points into the bank, so the bank must be a variable that outlives it, not a
// temporary.
const SfzRegion& OnlyRegion(const SFZBank& bank)
{
    // A function that returns a value cannot use ASSERT, so a wrong shape is recorded as a failure
    // and the caller gets this default region to read.
    static const SfzRegion none;
    if (bank.groups.size() != 1 || bank.groups[0].regions.size() != 1)
    {
        ADD_FAILURE() << "expected one group with one region";
        return none;
    }
    return bank.groups[0].regions[0];
}

// One region's text and what it gives.
struct RegionCase
{
    const char* text;
    const char* sample;
    int keyCentre, lokey, hikey, lovel, hivel;
};

// A key or velocity range becomes 0 to 127 only when both of its ends are 0. Thus lokey=40 alone
// leaves hikey at 0, while hivel=100 alone keeps 0 to 100. Values may run straight into the next
// opcode, as in lokey=40hikey=50, and may contain spaces. Backslashes in paths turn into slashes,
// and default_path goes in front of the sample name.
const RegionCase kRegionCases[] = {
    {"<region> pitch_keycenter = 60", "", 60, 0, 127, 0, 127},
    {"<region> pitch_keycenter=60", "", 60, 0, 127, 0, 127},
    {"<region> sample=piano a.wav lokey=40", "piano a.wav", 0, 40, 0, 0, 127},
    {"<region> lokey=40hikey=50", "", 0, 40, 50, 0, 127},
    {"<region>\ndefault_path=C:\\Samples\\\nsample=x.wav", "C:/Samples/x.wav", 0, 0, 127, 0, 127},
    {"<Region> pitch_keycenter=0007 lovel=-5", "", 7, 0, 127, -5, 0},
    {"<region> lokey=60", "", 0, 60, 0, 0, 127},
    {"<region> hivel=100", "", 0, 0, 127, 0, 100},
    {"<region>\tpitch_keycenter=62\tsample=a.wav", "a.wav", 62, 0, 127, 0, 127},
    // Note names are not numbers; "//" starts a comment even inside a path.
    {"<region> pitch_keycenter=c4 sample=dir//x.wav", "dir", 0, 0, 127, 0, 127},
    // Trailing spaces and longer keys still match their opcode's name.
    {"<region>\npitch_keycenter   =   64\nlokeys=3", "", 64, 3, 0, 0, 127},
    // The headers of other sections change nothing.
    {"<control> default_path=/s/ <global> <region> sample=a.wav pitch_keycenter=50", "/s/a.wav", 50, 0, 127, 0, 127},
    // Relative paths stay paths; a value of dots and digits is a number.
    {"<region> sample=../up/x.wav pitch_keycenter=.5", "../up/x.wav", 0, 0, 127, 0, 127},
    {"<region> sample=.\\x.wav", "./x.wav", 0, 0, 127, 0, 127},
    {"<region> sample=.5", "0.5", 0, 0, 127, 0, 127},
    // Huge numbers saturate.
    {"<region> pitch_keycenter=99999999999999999999 lokey=-99999999999999", "", 2147483647, -2147483647 - 1, 0, 0, 127},
};

TEST(SfzTextParser, RegionOpcodes)
{
    for (const RegionCase& c : kRegionCases)
    {
        SCOPED_TRACE(c.text);
        const SFZBank bank = Parse(c.text);
        const SfzRegion& r = OnlyRegion(bank);
        EXPECT_EQ(r.sample, juce::String(c.sample));
        EXPECT_EQ(r.keyCentre, c.keyCentre);
        EXPECT_EQ(r.lokey, c.lokey);
        EXPECT_EQ(r.hikey, c.hikey);
        EXPECT_EQ(r.lovel, c.lovel);
        EXPECT_EQ(r.hivel, c.hivel);
        EXPECT_EQ(r.gain, 1.0f);
        // Parsing only describes the region; the sample data pointers stay null until the samples
        // are loaded.
        EXPECT_EQ(r.left, nullptr);
    }
}

TEST(SfzTextParser, OffsetsEndsAndLoopPoints)
{
    // Four different values, so that two opcodes stored in each other's field would show.
    const SFZBank bank = Parse("<region> offset=1000 end=5000 loop_start=2000 loop_end=4000");
    const SfzRegion& r = OnlyRegion(bank);
    EXPECT_EQ(r.offset, 1000);
    EXPECT_EQ(r.end, 5000);
    EXPECT_EQ(r.loopStart, 2000);
    EXPECT_EQ(r.loopEnd, 4000);
}

TEST(SfzTextParser, GroupsAreNumberedInOrderWhateverTheirLabels)
{
    // A group_label that follows a region's opcodes still names the group holding that region.
    const SFZBank bank = Parse("<region> sample=a.wav group_label=ignored\n"
                               "<group> group_label=Soft\n<region> sample=b.wav\n"
                               "<group>\n<region> sample=c.wav\n"
                               "<GROUP> lokey=5 pitch_keycenter=9\n");
    ASSERT_EQ(bank.groups.size(), 4u);
    EXPECT_EQ(bank.groups[0].label, "ignored"); // the group made for the region
    EXPECT_EQ(bank.groups[1].label, "Soft");
    // The number is the group's place in the bank, counting labelled groups too, so the first
    // unlabelled one here is 3 and not 1.
    EXPECT_EQ(bank.groups[2].label, "Group 3");
    EXPECT_EQ(bank.groups[3].label, "Group 4");
    // Region opcodes after a group header and before its first region are
    // dropped.
    EXPECT_TRUE(bank.groups[3].regions.empty());
    EXPECT_EQ(bank.groups[0].regions.size(), 1u);
}

TEST(SfzTextParser, ASecondTextsDefaultsFillTheFirstTextsRegions)
{
    SFZBank bank;
    // This parse has already filled in the defaults, so the test puts the fields back to 0 by hand
    // to give the second pass something to fill.
    ParseSFZText(juce::String("<region> lokey=0"), bank);
    // Written by hand after the first parse: the second pass fills it.
    bank.groups[0].regions[0].sample = "";
    bank.groups[0].regions[0].hikey = 0;
    bank.groups[0].regions[0].lovel = bank.groups[0].regions[0].hivel = 0;
    // The path comes before any header, yet it applies to the whole bank when this text has been
    // read.
    ParseSFZText(juce::String("default_path=/banks/\n<group> group_label=Two\n<region> sample=b.wav"), bank);
    ASSERT_EQ(bank.groups.size(), 2u);
    EXPECT_EQ(bank.groups[0].label, "Group 1");
    EXPECT_EQ(bank.groups[1].label, "Two");
    const SfzRegion& first = bank.groups[0].regions[0];
    EXPECT_EQ(first.sample, "/banks/");
    // Both ends were 0 again, so the range is reopened to 127 although this region came from the
    // first text.
    EXPECT_EQ(first.hikey, 127);
    EXPECT_EQ(first.hivel, 127);
    EXPECT_EQ(bank.groups[1].regions[0].sample, "/banks/b.wav");
}

// A text in the public style, as sample libraries ship them.
TEST(SfzTextParser, PublicStyleText)
{
    // The text mixes CRLF line ends, a comment after a path, file names with spaces and opcodes
    // that no check here looks at, such as tune and ampeg_release. The comment and the space
    // before it must not end up in the path.
    const SFZBank bank = Parse("// Piano, converted\r\n"
                               "<control>\r\ndefault_path=Samples\\Piano\\ // the samples\r\n"
                               "<global> ampeg_release=0.5\r\n"
                               "<group> group_label=Soft lovel=0 hivel=63\r\n"
                               "<region> sample=C4 soft.wav lokey=58 hikey=62 pitch_keycenter=60\r\n"
                               "<region>sample=D4 soft.wav lokey=63 hikey=65 pitch_keycenter=62 tune=-3\r\n"
                               "<group> group_label=Hard\r\n"
                               "<region> sample=\"C4 hard.wav\" lokey=58 hikey=62 pitch_keycenter=60\r\n");
    ASSERT_EQ(bank.groups.size(), 2u);
    EXPECT_EQ(bank.groups[0].label, "Soft");
    ASSERT_EQ(bank.groups[0].regions.size(), 2u);
    const SfzRegion& c4 = bank.groups[0].regions[0];
    EXPECT_EQ(c4.sample, "Samples/Piano/C4 soft.wav");
    EXPECT_EQ(c4.lokey, 58);
    EXPECT_EQ(c4.hikey, 62);
    EXPECT_EQ(c4.keyCentre, 60);
    EXPECT_EQ(c4.lovel, 0);
    // The group header asked for 63, but opcodes between a group header and its first region are
    // not handed down, so the region gets the full range.
    EXPECT_EQ(c4.hivel, 127);
    EXPECT_EQ(bank.groups[0].regions[1].sample, "Samples/Piano/D4 soft.wav");
    EXPECT_EQ(bank.groups[0].regions[1].keyCentre, 62);
    // Quotes stay part of the value.
    EXPECT_EQ(bank.groups[1].regions[0].sample, "Samples/Piano/\"C4 hard.wav\"");
}

// Broken and hostile texts parse to something or nothing, never past the
// text's end (the sanitizer builds check that).
TEST(SfzTextParser, HostileTextsAreAbsorbed)
{
    // Texts cut off inside a header, an opcode or a quote, limits of the integer range, empty and
    // repeated headers, and bytes that are not valid UTF-8.
    const char* texts[] = {
        "<region",
        "<region> sample",
        "<region> sample=",
        "<region> =5 ==== lokey= hikey=-",
        "<region> sample=\"unterminated quote\nlokey=3\n<region> lokey=4",
        "<region> sample=../../../../etc/passwd",
        "<region> offset=-2147483648 end=2147483647 loop_start=-1 loop_end=99999999999",
        "<<<<>>>><region><region><>",
        "////\n//\n/",
        "<region> pitch_keycenter=.5.5.5 lokey=.",
        "\xff\xfe<region> sample=\xc3\x28\xa0\xa1.wav",
    };
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        SFZBank bank;
        // The length is passed on its own, so the parser has to stop there and not look for a
        // closing zero.
        EXPECT_TRUE(ParseSFZText(text, std::strlen(text), bank));
    }
    SFZBank bank;
    // Index 5 picks the path with parent folders, so a text inserted before it would shift the
    // choice. The path is expected back exactly as written, with no step resolved.
    ParseSFZText(texts[5], std::strlen(texts[5]), bank);
    EXPECT_EQ(OnlyRegion(bank).sample, "../../../../etc/passwd");

    // Random bytes and random mixes of the syntax's characters.
    std::mt19937 random(7);
    // The fixed seed gives the same texts on every run, so a failing round can be repeated.
    const std::string alphabet = "<>=/\\\" \t\r\nregionsamplkycent0123456789-.";
    for (int round = 0; round < 2000; ++round)
    {
        // Lengths run from 0 to 199, so the empty text is covered as well.
        std::string text(random() % 200, ' ');
        // Even rounds use any byte value, zero included; odd rounds draw from the alphabet, which
        // forms headers and opcodes far more often and so gets deeper into the parser.
        for (char& c : text)
            c = round % 2 == 0 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
        SFZBank parsed;
        EXPECT_TRUE(ParseSFZText(text.data(), text.size(), parsed));
    }
}
} // namespace
