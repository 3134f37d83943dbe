// Scale text: step lines, the structure of a file, the built-in scale, and
// hand-written files judged by Python's exact fractions.

#include "TuningTestSupport.h"

#include <clocale>
#include <cmath>
#include <locale>
#include <vector>

using namespace TuningTest;

namespace
{
// Rows with valid false fill the other fields with zeros, which are not compared. Cents rows
// expect the ratio 1/1, which the tone holds when its line gives no ratio.
struct ToneCase
{
    const char* line;
    bool valid;
    int32_t kind;
    double cents;
    int64_t numerator;
    int64_t denominator;
};

// Switches the C and the global C++ locale to one whose decimal separator is
// a comma for the life of the object (de_DE.UTF-8 comes from
// scripts/setup-deps.sh).
class CommaLocale
{
public:
    // previousGlobal is saved in the initializer list, before the switch. std::locale throws a
    // runtime_error for a name the system lacks, and the empty catch moves on to the second
    // spelling. Setting a named global locale also sets the C locale, so one call switches both.
    // If neither name exists, nothing has changed and active stays false.
    CommaLocale() : previousGlobal(std::locale())
    {
        // A null name asks for the current locale without changing it. The result is copied into a
        // string, because a later setlocale call may overwrite the buffer it points to.
        previousC = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
            try
            {
                std::locale::global(std::locale(name));
                active = true;
                return;
            }
            catch (const std::runtime_error&)
            {
            }
    }
    ~CommaLocale()
    {
        // The order matters: restoring a named global locale sets the C locale too, so the C
        // locale is put back last to end up with its own saved value.
        std::locale::global(previousGlobal);
        std::setlocale(LC_ALL, previousC.c_str());
    }
    bool active = false;

private:
    std::locale previousGlobal;
    std::string previousC;
};
} // namespace

TEST(SclFile, StepLines)
{
    // A dot anywhere in the line makes it cents, even in trailing text: "3/2 ! a.b" reads as 3
    // cents. Without a dot it is a ratio, and "2" means 2/1, so 1200 * log2(2) = 1200 cents. Zero
    // or negative ratio parts, parts beyond 64 bits and "1e999.", which overflows to infinity, are
    // refused, while negative cents are fine.
    const ToneCase cases[] = {
        {"3/2", true, Tunings::Tone::Ratio, 701.955000865, 3, 2},
        {"2", true, Tunings::Tone::Ratio, 1200.0, 2, 1},
        {" 2/1", true, Tunings::Tone::Ratio, 1200.0, 2, 1},
        {"81/80 syntonic comma", true, Tunings::Tone::Ratio, 21.5062895967, 81, 80},
        {"+5/4", true, Tunings::Tone::Ratio, 386.313713865, 5, 4},
        {"100.0", true, Tunings::Tone::Cents, 100.0, 1, 1},
        {"-50.5", true, Tunings::Tone::Cents, -50.5, 1, 1},
        {" 1100.00000", true, Tunings::Tone::Cents, 1100.0, 1, 1},
        {"3/2 ! a.b", true, Tunings::Tone::Cents, 3.0, 1, 1},
        {"0/5", false, 0, 0, 0, 0},
        {"5/0", false, 0, 0, 0, 0},
        {"abc", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
        {"-3/2", false, 0, 0, 0, 0},
        {"3/-2", false, 0, 0, 0, 0},
        {"99999999999999999999/2", false, 0, 0, 0, 0},
        {"3/99999999999999999999", false, 0, 0, 0, 0},
        {"1e999.", false, 0, 0, 0, 0},
    };
    for (const ToneCase& c : cases)
    {
        if (!c.valid)
        {
            EXPECT_EQ(ErrorOf([&] { Tunings::ParseTone(c.line, 4); }),
                      std::string("Invalid tone in SCL file.Line 4. Line is '") + c.line + "'.")
                << c.line;
            continue;
        }
        const Tunings::Tone tone = Tunings::ParseTone(c.line, 9);
        EXPECT_EQ(tone.kind, c.kind) << c.line;
        EXPECT_NEAR(tone.cents, c.cents, 1e-6) << c.line;
        // The value counts octaves from 1: 1200 cents give 2.0, and -50.5 cents give about 0.958.
        EXPECT_DOUBLE_EQ(tone.value, tone.cents / 1200.0 + 1.0) << c.line;
        EXPECT_EQ(tone.ratioNumerator, c.numerator) << c.line;
        EXPECT_EQ(tone.ratioDenominator, c.denominator) << c.line;
        EXPECT_EQ(tone.text, c.line);
        EXPECT_EQ(tone.line, 9);
    }
    EXPECT_EQ(std::round(Tunings::ParseTone("3/2", 1).cents * 1000.0) / 1000.0, 701.955);
}

TEST(SclFile, FileStructure)
{
    // The count 3 ends the reading of steps after "2/1", so the two lines below it, both invalid
    // as steps, raise no error.
    const std::string text = "! example.scl\n"
                             "!\n"
                             "Three steps and junk\n"
                             " 3\n"
                             "!\n"
                             "9/8\n"
                             "\n"
                             "\n"
                             "5/4\n"
                             "2/1\n"
                             "0/0 not a step\n"
                             "abc\n";
    const Tunings::Scale scale = Scl(text);
    EXPECT_EQ(scale.name, "empty scale");
    EXPECT_EQ(scale.description, "Three steps and junk");
    EXPECT_EQ(scale.count, 3);
    ASSERT_EQ(scale.tones.size(), 3u);
    EXPECT_EQ(scale.tones[0].line, 6);
    EXPECT_EQ(scale.tones[1].line, 9);
    EXPECT_EQ(scale.tones[2].text, "2/1");
    EXPECT_EQ(scale.rawText, text);

    // A blank description line gives an empty description; the raw text ends
    // every line with a newline, also a last line that had none.
    const Tunings::Scale blank = Scl("\n1\n2/1");
    // Before the count an empty line is content, though between steps it is skipped. Skipping it
    // here too would make "1" the description and "2/1" the count.
    EXPECT_EQ(blank.description, "");
    EXPECT_EQ(blank.rawText, "\n1\n2/1\n");

    // A "!" after a blank is no comment: it is the description.
    EXPECT_EQ(Scl(" ! desc\n1\n2/1\n").description, " ! desc");

    // A carriage return inside a stream's line stays part of it.
    const Tunings::Scale carriage = Scl("desc\r\n2\r\n3/2\r\n2/1\r\n");
    EXPECT_EQ(carriage.description, "desc\r");
    EXPECT_EQ(carriage.tones[0].ratioNumerator, 3);
}

TEST(SclFile, DefaultScaleIsTwelveToneEqualTemperament)
{
    const Tunings::Scale scale = Tunings::DefaultScale();
    EXPECT_EQ(scale.name, "Scale from patch");
    EXPECT_EQ(scale.description, "12 Tone Equal Temperament | ED2-12 - Equal division of harmonic 2 into 12 parts");
    ASSERT_EQ(scale.count, 12);
    ASSERT_EQ(scale.tones.size(), 12u);
    for (int i = 0; i < 11; ++i)
    {
        EXPECT_EQ(scale.tones[static_cast<size_t>(i)].kind, Tunings::Tone::Cents);
        EXPECT_DOUBLE_EQ(scale.tones[static_cast<size_t>(i)].cents, 100.0 * (i + 1));
        EXPECT_EQ(scale.tones[static_cast<size_t>(i)].line, 6 + i);
    }
    EXPECT_EQ(scale.tones[11].kind, Tunings::Tone::Ratio);
    EXPECT_EQ(scale.tones[11].text, " 2/1");
    EXPECT_DOUBLE_EQ(scale.tones[11].cents, 1200.0);
    EXPECT_EQ(std::count(scale.rawText.begin(), scale.rawText.end(), '\n'), 17);
    EXPECT_EQ(scale.rawText.substr(0, 32), "! 12 Tone Equal Temperament.scl\n");
    EXPECT_NE(scale.rawText.find("\n 1000.00000\n 1100.00000\n 2/1\n"), std::string::npos);
}

TEST(SclFile, ReadsAFileAndNamesItAfterThePath)
{
    ScratchFolder folder;
    const std::string path = folder.Write("pentatonic.scl", "! pentatonic.scl\nPenta\n5\n9/8\n5/4\n3/2\n5/3\n2/1\n");
    const Tunings::Scale scale = Tunings::ReadSclFile(path);
    EXPECT_EQ(scale.name, path);
    EXPECT_EQ(scale.count, 5);
    EXPECT_NEAR(scale.tones[3].cents, 884.358713999, 1e-6);

    // The file is nothing but newlines, one byte over the bound. No line in it is long, so its
    // size alone causes the refusal.
    const std::string huge = folder.Write("huge.scl", std::string(Tunings::kMaxTuningTextBytes + 1, '\n'));
    EXPECT_EQ(ErrorOf([&] { Tunings::ReadSclFile(huge); }), "File '" + huge + "' is larger than 4194304 bytes.");
}

TEST(SclFile, NumbersReadWithADotUnderACommaLocale)
{
    // A named object keeps the switch until the test ends, and its destructor also undoes it on
    // the early return of a skip or a failed assertion.
    CommaLocale comma;
    if (!comma.active)
        GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/setup-deps.sh generates it)";
    ASSERT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');
    // A reader that followed the locale would stop at the dot and give 100.
    EXPECT_DOUBLE_EQ(Tunings::LocaleFreeStod(" 100.25 cents"), 100.25);
    EXPECT_DOUBLE_EQ(Tunings::ParseTone("386.5", 1).cents, 386.5);
    const Tunings::Scale scale = Tunings::DefaultScale();
    EXPECT_DOUBLE_EQ(scale.tones[4].cents, 500.0);
    EXPECT_DOUBLE_EQ(Kbm("0\n0\n127\n60\n69\n440.5\n0\n").tuningFrequency, 440.5);
}

TEST(SclFile, LocaleFreeStodReadsTheLeadingNumber)
{
    // Text without a leading number gives 0 and no error, so a 0 does not prove that a number was
    // there. Whatever follows the number is ignored: "-12.25x" gives -12.25.
    const std::pair<const char*, double> cases[] = {
        {"440", 440.0}, {"  60.7", 60.7}, {"3/2 ! a.b", 3.0},  {".5", 0.5},      {"abc", 0.0},
        {"", 0.0},      {".", 0.0},       {"-12.25x", -12.25}, {"1e3.", 1000.0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_DOUBLE_EQ(Tunings::LocaleFreeStod(text), value) << text;
    EXPECT_TRUE(std::isinf(Tunings::LocaleFreeStod("1e999")));
}

// Hand-written scales of ratios and cents: every step's cents must equal what
// Python computes with exact fractions and math.log2.
TEST(SclFile, StepsAgreeWithPythonFractions)
{
    const std::vector<std::string> fixtures = {
        "! just.scl\n!\nFive-limit just intonation\n 12\n!\n 16/15\n 9/8\n 6/5\n 5/4\n 4/3\n 45/32\n 3/2\n 8/5\n"
        " 5/3\n 9/5\n 15/8\n 2/1\n",
        "! pythagorean.scl\nPythagorean with large ratios\n7\n2187/2048\n9/8\n19683/16384\n81/64\n"
        "531441/524288\n1162261467/1073741824\n2/1\n",
        "! mixed.scl\nCents and ratios\n6\n  386.31371\n 7/4 harmonic seventh\n 701.955\n 11/8\n"
        " -13.5\n 3/1\n",
        "! bp.scl\nBohlen-Pierce tritave\n13\n27/25\n25/21\n9/7\n7/5\n75/49\n5/3\n9/5\n49/25\n15/7\n7/3\n63/25\n"
        "25/9\n3/1\n",
    };
    // One line "fixture-index cents" per step of every file named on the
    // command line.
    const std::string script = "import sys, math\n"
                               "from fractions import Fraction\n"
                               "for index, path in enumerate(sys.argv[1:]):\n"
                               "    lines = open(path).read().split('\\n')\n"
                               "    body = [l for l in lines if not l.startswith('!')]\n"
                               "    count = int(body[1])\n"
                               "    for l in [l for l in body[2:] if l.strip()][:count]:\n"
                               "        word = l.split()[0]\n"
                               "        if '.' in word:\n"
                               "            cents = float(word)\n"
                               "        else:\n"
                               "            n, _, d = word.partition('/')\n"
                               "            cents = 1200 * math.log2(Fraction(int(n), int(d or '1')))\n"
                               "        print(index, repr(cents))\n";
    ScratchFolder folder;
    // The script looks for a dot in the first word of a step, while ParseTone looks at the whole
    // line. A ratio in the fixtures must therefore have no dot in its trailing words, or the two
    // would disagree.
    std::string command = "python3 " + folder.Write("cents.py", script);
    std::vector<Tunings::Scale> scales;
    for (size_t f = 0; f < fixtures.size(); ++f)
    {
        const std::string path = folder.Write("fixture" + std::to_string(f) + ".scl", fixtures[f]);
        scales.push_back(Tunings::ReadSclFile(path));
        // The paths go on the command line in fixture order, so the index the script prints is
        // also the index into scales.
        command += " " + path;
    }
    int status = 0;
    std::istringstream expected(RunCommand(command, status));
    ASSERT_EQ(status, 0) << "python3 failed";
    std::vector<size_t> steps(fixtures.size(), 0);
    size_t index = 0;
    std::string cents;
    while (expected >> index >> cents)
    {
        ASSERT_LT(index, scales.size());
        const Tunings::Scale& scale = scales[index];
        // The counter holds how many lines this fixture has had so far, which is the position of
        // the next step. The assertions around it guard the indexing.
        const size_t step = steps[index]++;
        ASSERT_LT(step, scale.tones.size()) << "fixture " << index;
        const double value = Tunings::LocaleFreeStod(cents);
        // The tolerance grows with the value: at 1200 cents it is 1.2e-6, and below 1 cent it
        // stays at 1e-9.
        EXPECT_NEAR(scale.tones[step].cents, value, 1e-9 * std::max(1.0, std::abs(value)))
            << "fixture " << index << " step " << step << " line '" << scale.tones[step].text << "'";
    }
    for (size_t f = 0; f < fixtures.size(); ++f)
    {
        // The loop above would also pass on missing output. These totals show that Python printed
        // one line for each step the reader found.
        EXPECT_EQ(steps[f], scales[f].tones.size()) << "fixture " << f;
        EXPECT_EQ(static_cast<int32_t>(steps[f]), scales[f].count) << "fixture " << f;
    }
}
