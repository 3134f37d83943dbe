// Hostile and random input: every failure is a TuningError with a message,
// never a crash, a hang or an exhausted memory. Runs in the sanitizer build.

#include "TuningTestSupport.h"

#include <cmath>
#include <random>
#include <vector>

using namespace TuningTest;

namespace
{
// Parses both texts and builds a tuning when both parse. False when anything
// but a TuningError came out; a built table must hold finite frequencies.
bool SurvivesEverything(const std::string& scl, const std::string& kbm)
{
    try
    {
        // The defaults stand in for a text that fails to parse, so the build below still runs with
        // whichever half was good, or with both defaults.
        Tunings::Scale scale = Tunings::DefaultScale();
        Tunings::KeyboardMapping mapping = Tunings::DefaultKeyboardMapping();
        try
        {
            scale = Scl(scl);
        }
        catch (const Tunings::TuningError& error)
        {
            if (error.Message().empty())
                return false;
        }
        try
        {
            mapping = Kbm(kbm);
        }
        catch (const Tunings::TuningError& error)
        {
            if (error.Message().empty())
                return false;
        }
        try
        {
            const Tunings::Tuning tuning(scale, mapping);
            // A factor of zero passes; a negative, infinite or NaN one fails the case.
            for (const double factor : tuning.FrequencyFactors())
                if (!std::isfinite(factor) || factor < 0.0)
                    return false;
        }
        catch (const Tunings::TuningError& error)
        {
            if (error.Message().empty())
                return false;
        }
        return true;
    }
    catch (...)
    {
        // Anything thrown that is not a TuningError lands here, such as std::bad_alloc or
        // std::out_of_range. A crash or a hang cannot be caught and shows in the run itself.
        return false;
    }
}
} // namespace

TEST(TuningHostileInput, OverlongAndOversizedInputIsRefused)
{
    // One line without end, and many short lines beyond the size bound.
    const std::string endless(Tunings::kMaxTuningLineLength + 10, '7');
    // A first line that is no comment is the description, where any text will do, so the 65546
    // digits are refused for their length and not for their content.
    EXPECT_EQ(ErrorOf([&] { Scl(endless); }), "Line 1 is longer than 65536 characters.");
    EXPECT_EQ(ErrorOf([&] { Kbm("0\n" + endless); }), "Line 2 is longer than 65536 characters.");
    std::string manyLines = "desc\n1\n2/1\n";
    // The scale is complete after "2/1", and the padding lines are comments far below the line
    // bound, so the total size is what causes the error. Lines after the last step thus count
    // toward the size.
    while (manyLines.size() <= Tunings::kMaxTuningTextBytes)
        manyLines += "! padding padding padding padding padding padding padding padding padding\n";
    EXPECT_EQ(ErrorOf([&] { Scl(manyLines); }), "Tuning text is longer than 4194304 bytes.");
}

TEST(TuningHostileInput, HugeCountsAndEntriesAreRefused)
{
    // Counts that fit in the bounds but lack their steps or keys fail on the count.
    EXPECT_EQ(ErrorOf([] { Scl("desc\n65536\n2/1\n"); }),
              "Read fewer notes than count in file. Count = 65536 notes. Array size = 1");
    // 65536 is the bound itself and still allowed, so the error comes from the single key found.
    EXPECT_EQ(ErrorOf([] { Kbm("65536\n0\n127\n60\n60\n261.6\n0\n0\n"); }),
              "Different number of keys than mapping file indicates. Count is 65536 and we parsed 1 keys.");
    EXPECT_EQ(ErrorOf([] { Scl("desc\n2147483648\n2/1\n"); }),
              "Unsupported SCL note count 2147483648. At most 65536 notes are supported.");
    // 2147483648 is 2^31, one more than a signed 32-bit field holds. The mapping refuses it as out
    // of range before its bound of 65536 applies, while the scale count above is read whole and
    // refused by the bound.
    EXPECT_EQ(ErrorOf([] { Kbm("2147483648\n"); }), "Number out of range on line 1. line='2147483648'");
    // The largest key entry a 32-bit field holds.
    EXPECT_EQ(
        ErrorOf([] { Tunings::Tuning(Tunings::DefaultScale(), Kbm("1\n0\n127\n60\n60\n261.6\n0\n2147483647\n")); }),
        "Unable to extend the scale for keyboard mapping entry 2147483647. At most 65536 scale notes are "
        "supported.");
    // Octave degrees and notes at the ends of the 32-bit range.
    EXPECT_EQ(ErrorOf([] { Tunings::Tuning(Tunings::DefaultScale(), Kbm("0\n0\n127\n60\n60\n261.6\n2147483647\n")); }),
              "Unable to apply mapping of size 2147483647 to smaller scale of size 12");
    // With the middle note at 2147483647, its distance to a note below -1 no longer fits in 32
    // bits. A built table and a TuningError are both accepted here.
    EXPECT_TRUE(SurvivesEverything("d\n1\n2/1\n", "0\n0\n127\n2147483647\n0\n261.6\n0\n"));
    EXPECT_TRUE(SurvivesEverything("d\n1\n2/1\n", "3\n0\n127\n2147483647\n0\n261.6\n0\n0\n1\nx\n"));
    // The largest extension that is allowed builds.
    EXPECT_TRUE(SurvivesEverything("d\n1\n2/1\n", "1\n0\n127\n60\n60\n261.6\n0\n65536\n"));
}

TEST(TuningHostileInput, RandomTextNeverEscapesAsAnythingButTuningError)
{
    // The fixed seed gives the same texts on each run, so the case number is enough to find a
    // failing input again.
    std::mt19937 random(20261217);
    const std::string alphabet = "0123456789./!x- \n\n\n\r\tabe+";
    auto randomText = [&](size_t length) {
        std::string text;
        for (size_t i = 0; i < length; ++i)
        {
            // Of the 40 picks, 25 take a character from the alphabet and 15 a random byte from 0
            // to 255, which can be a NUL or lie above 127. The alphabet holds the newline three
            // times, so that texts break into several lines.
            const uint32_t pick = random() % 40;
            text += pick < alphabet.size() ? alphabet[pick] : static_cast<char>(random() % 256);
        }
        return text;
    };
    for (int i = 0; i < 3000; ++i)
    {
        // Lengths run from 0 to 199, so empty texts can occur. The two texts are drawn in separate
        // statements because C++ does not fix the order in which function arguments are evaluated,
        // and the seed would then not settle the input.
        const std::string scl = randomText(random() % 200);
        const std::string kbm = randomText(random() % 200);
        ASSERT_TRUE(SurvivesEverything(scl, kbm)) << "case " << i;
    }
}

TEST(TuningHostileInput, MutatedValidFilesNeverEscape)
{
    // Valid files with a few lines replaced by random numbers and words, so
    // that the parsers reach the table build with odd but well-formed fields.
    std::mt19937 random(64);
    // Many of these sit at the edges of the number types and bounds: 2147483647 is the largest
    // signed 32-bit integer, 4294967296 is 2^32 and would wrap to 0, 9223372036854775807 is the
    // largest signed 64-bit integer, and 65536 is the bound on counts.
    const char* words[] = {"0",
                           "1",
                           "x",
                           "-1",
                           "2147483647",
                           "4294967296",
                           "99999999999",
                           "1.5",
                           "0.0",
                           "1e308.",
                           "3/2",
                           "0/1",
                           "1/0",
                           "",
                           "65536",
                           "-2147483648",
                           "12",
                           "24",
                           "7",
                           "440.0",
                           "1200000.0",
                           "-1200000.0",
                           " 5 ",
                           "9223372036854775807/1",
                           "1/9223372036854775807"};
    // The mapping's octave degree of 12 fits the first scale; with the two shorter ones the build
    // refuses it unless a replaced line changes the fit.
    const std::vector<std::string> scales = {"d\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n"
                                             "1000.0\n1100.0\n2/1\n",
                                             "d\n3\n9/8\n5/4\n2/1\n", "d\n1\n3/1\n"};
    const std::string kbm = "12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";
    auto mutate = [&](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        const int changes = 1 + static_cast<int>(random() % 3);
        // The same line can be picked twice, so fewer lines than changes may differ. The number of
        // lines stays the same.
        for (int c = 0; c < changes; ++c)
            lines[random() % lines.size()] = words[random() % std::size(words)];
        std::string out;
        for (const std::string& line : lines)
            out += line + "\n";
        return out;
    };
    for (int i = 0; i < 3000; ++i)
    {
        const std::string scl = mutate(scales[random() % scales.size()]);
        const std::string map = mutate(kbm);
        ASSERT_TRUE(SurvivesEverything(scl, map)) << "case " << i << "\n" << scl << "---\n" << map;
    }
}

TEST(TuningHostileInput, BinaryFilesAreRefusedWithAMessage)
{
    ScratchFolder folder;
    std::mt19937 random(7);
    std::string bytes;
    for (int i = 0; i < 100000; ++i)
        bytes += static_cast<char>(random() % 256);
    const std::string path = folder.Write("noise.scl", bytes);
    // At 100000 bytes the file is far below the size bound, so the refusal comes from its content.
    // Which message appears depends on the noise, hence the check for a non-empty one. The
    // std::function wrappers give both lambdas one type, which the initializer list needs.
    for (const auto& read : {std::function<void()>([&] { Tunings::ReadSclFile(path); }),
                             std::function<void()>([&] { Tunings::ReadKbmFile(path); })})
        EXPECT_FALSE(ErrorOf(read).empty());
}
