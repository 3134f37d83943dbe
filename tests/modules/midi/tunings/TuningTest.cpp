// Tuning tables: frequencies per note from a scale and a keyboard mapping,
// checked against pitches computed here from first principles.

#include "TuningTestSupport.h"

#include <cmath>
#include <cstring>

using namespace TuningTest;

namespace
{
// Scale text as ParseSclText reads it: a name, the step count, then one pitch per step, with a dot
// for cents and a slash for a ratio. The root is implied, so the twelfth entry, 2/1, is the octave
// at which the scale repeats.
const std::string kTwelveTet = "twelve\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n"
                               "1000.0\n1100.0\n2/1\n";

// Reference pitch that owes nothing to the library: note 69 is 440 Hz and 12 notes double it, so
// note 57 gives 440 * 2^-1 = 220. The divisor must stay a floating-point 12.0, or the exponent
// would be cut to whole octaves.
double EqualTempered(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Dividing a whole number of hundredths by 100 gives the same double as the two-decimal literal,
// which is why the callers can compare with EXPECT_EQ.
double Round2(double value)
{
    return std::round(value * 100.0) / 100.0;
}
} // namespace

TEST(Tuning, DefaultsGiveEqualTemperamentOnMiddleC)
{
    const Tunings::Tuning tuning(Tunings::DefaultScale(), Tunings::DefaultKeyboardMapping());
    EXPECT_EQ(Round2(tuning.FrequencyForNote(61)), 277.18);
    EXPECT_EQ(Round2(tuning.FrequencyForNote(59)), 246.94);
    EXPECT_EQ(Round2(tuning.FrequencyForNote(69)), 440.00);
    // The root has to carry full precision: a value rounded to 261.626 would be off by about
    // 1.7e-6 and fail the loop below.
    EXPECT_DOUBLE_EQ(tuning.FrequencyForNote(60), 261.62556530059874);
    // The table spans over 42 octaves, so the ratio is compared instead of the difference; one
    // absolute tolerance could not suit both ends.
    for (int note = -256; note < 256; ++note)
        EXPECT_NEAR(tuning.FrequencyForNote(note) / EqualTempered(note), 1.0, 1e-12) << note;
    EXPECT_EQ(tuning.GetScale().name, "Scale from patch");
    EXPECT_EQ(tuning.GetMapping().rawText, Tunings::DefaultKeyboardMapping().rawText);
}

TEST(Tuning, ReferenceKeyAnywhereKeepsEqualTemperament)
{
    // Each frequency is the equal-tempered pitch of its reference key (key 9 is 440 / 32 = 13.75),
    // so every case must lead to the same table. It is kept as text because it is pasted into the
    // mapping.
    struct Case
    {
        const char* label;
        int reference;
        std::string frequency;
        bool pattern;
    };
    // The key pattern's place of the reference key is (T - Z) mod M; keys
    // outside the first pattern keep their distance to it.
    const Case cases[] = {
        {"A above the root, no pattern", 69, "440.0", false},
        {"A below the root, no pattern", 57, "220.0", false},
        {"far below, no pattern", 9, "13.75", false},
        {"A above the root", 69, "440.0", true},
        {"root an octave down", 48, "130.8127826502993", true},
        {"A below the root", 57, "220.0", true},
        {"A two octaves up", 93, "1760.0", true},
        {"far below", 9, "13.75", true},
    };
    for (const Case& c : cases)
    {
        // A size of 0 on the first line means no key pattern, so keys take consecutive scale
        // steps. The 0 to 127 range in the text does not limit the notes checked below.
        const std::string kbm = c.pattern
                                    ? IdentityKbm(c.reference, c.frequency)
                                    : "0\n0\n127\n60\n" + std::to_string(c.reference) + "\n" + c.frequency + "\n0\n";
        const Tunings::Tuning tuning(Scl(kTwelveTet), Kbm(kbm));
        for (int note = -256; note < 256; ++note)
            EXPECT_NEAR(tuning.FrequencyForNote(note) / EqualTempered(note), 1.0, 1e-12)
                << c.label << ", note " << note;
    }
}

TEST(Tuning, JustScaleAroundItsRoot)
{
    // Root 62 at 293.66 Hz; each key sounds its ratio above the root, whole
    // octaves on either side.
    const std::string just = "just\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n";
    const Tunings::Tuning tuning(Scl(just), Kbm("0\n0\n127\n62\n62\n293.66\n0\n"));
    const double ratios[] = {1.0, 9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 15.0 / 8};
    for (int note = -256; note < 256; ++note)
    {
        const int d = note - 62;
        // The remainder of a negative int is negative in C++, hence the second wrap. Note 61 gives
        // d = -1, degree 6 and octave (-1 - 6) / 7 = -1, so 293.66 * 15/8 / 2, about 275.31 Hz.
        const int degree = ((d % 7) + 7) % 7;
        const int octave = (d - degree) / 7;
        const double expected = 293.66 * ratios[degree] * std::pow(2.0, octave);
        EXPECT_NEAR(tuning.FrequencyForNote(note) / expected, 1.0, 1e-12) << note;
    }
}

TEST(Tuning, KeysBeyondTheScaleExtendIt)
{
    // Entries 14 and 24 on a 12-step scale: the working scale is 24 steps (two
    // copies), and the entries play steps of the upper copy: 1400 and 2400
    // cents above the root.
    const Tunings::Tuning tuning(
        Scl(kTwelveTet), Kbm("12\n0\n127\n60\n60\n261.6255653005987\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n14\n24\n"));
    const double root = 261.6255653005987;
    // Key 70 is place 10 of the pattern, whose entry is 14: an octave and two steps, about 587.33
    // Hz. Key 71 has entry 24, two full octaves.
    EXPECT_NEAR(tuning.FrequencyForNote(70), root * std::pow(2.0, 1400.0 / 1200.0), 1e-9);
    EXPECT_NEAR(tuning.FrequencyForNote(71), root * std::pow(2.0, 2400.0 / 1200.0), 1e-9);
    for (int note = 60; note < 70; ++note)
        EXPECT_NEAR(tuning.FrequencyForNote(note), root * std::pow(2.0, (note - 60) / 12.0), 1e-9) << note;
    // The original records stay as given.
    EXPECT_EQ(tuning.GetScale().count, 12);
    EXPECT_EQ(tuning.GetScale().tones.size(), 12u);
    EXPECT_EQ(tuning.GetMapping().octaveDegree, 12);
}

TEST(Tuning, UnmappedKeySoundsAnOctaveBelowTheReference)
{
    const Tunings::Tuning tuning(Scl(kTwelveTet),
                                 Kbm("12\n0\n127\n60\n69\n440.0\n12\n0\nx\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n"));
    // All of these are place 1 of the pattern, the x: 253 - 60 = 193 = 16 * 12 + 1, and -251 - 60
    // = -311 = -26 * 12 + 1. The pitch stays 440 / 2 however far the key lies from the reference.
    for (const int note : {-251, 1, 49, 61, 73, 253})
        EXPECT_DOUBLE_EQ(tuning.FrequencyForNote(note), 220.0) << note;
    EXPECT_NEAR(tuning.FrequencyForNote(62), EqualTempered(62), 1e-9);
    EXPECT_DOUBLE_EQ(tuning.FrequencyForNote(69), 440.0);
}

TEST(Tuning, NotesOutsideTheTableClamp)
{
    const Tunings::Tuning tuning(Tunings::DefaultScale(), Tunings::DefaultKeyboardMapping());
    // Factors are multiples of the frequency of note zero, and note n sits at index n + 256, so
    // -256 to 255 fill the 512 entries.
    const auto& factors = tuning.FrequencyFactors();
    const double f0 = Tunings::Tuning::kMidiNoteZeroFrequency;
    // The int32 limits matter because adding the 256 offset to the largest value before clamping
    // would overflow.
    for (const int note : {-256, -257, -1000, std::numeric_limits<int32_t>::min()})
        EXPECT_EQ(tuning.FrequencyForNote(note), factors[0] * f0) << note;
    for (const int note : {255, 256, 1000, std::numeric_limits<int32_t>::max()})
        EXPECT_EQ(tuning.FrequencyForNote(note), factors[511] * f0) << note;
    EXPECT_EQ(tuning.FrequencyForNote(-255), factors[1] * f0);
    EXPECT_EQ(tuning.FrequencyForNote(254), factors[510] * f0);
    // Strict inequality at both ends shows that the outermost entries are pitches of their own; if
    // they equalled their neighbours, the checks above could not tell where clamping starts.
    EXPECT_LT(factors[0], factors[1]);
    EXPECT_LT(factors[510], factors[511]);
}

TEST(Tuning, EqualInputsGiveBitIdenticalTables)
{
    // Seven keys cover a 12-step octave in uneven steps, so the compared tables are not plain
    // equal temperament.
    const std::string kbm = "7\n0\n127\n60\n69\n440.0\n12\n0\n2\n4\n5\n7\n9\n11\n";
    const Tunings::Tuning a(Tunings::DefaultScale(), Kbm(kbm));
    const Tunings::Tuning b(Tunings::DefaultScale(), Kbm(kbm));
    // Assigning over a default-built object checks that the copy replaces the table it already
    // held.
    Tunings::Tuning c;
    c = a;
    EXPECT_EQ(std::memcmp(a.FrequencyFactors().data(), b.FrequencyFactors().data(), sizeof(double) * 512), 0);
    EXPECT_EQ(std::memcmp(a.FrequencyFactors().data(), c.FrequencyFactors().data(), sizeof(double) * 512), 0);
}

TEST(Tuning, DefaultHolderBeforeTheFirstBuild)
{
    const Tunings::Tuning tuning;
    EXPECT_EQ(tuning.GetScale().name, "empty scale");
    EXPECT_EQ(tuning.GetScale().count, 0);
    EXPECT_EQ(tuning.GetMapping().rawText, "! Default KBM file\n0\n0\n127\n60\n60\n261.626\n0\n");
}

TEST(Tuning, FrequencyMustBeAPositiveFiniteNumber)
{
    // NaN fails every ordered comparison and infinity is greater than zero, so a lone "not above
    // zero" test would let both through.
    for (const double frequency : {0.0, -440.0, std::nan(""), std::numeric_limits<double>::infinity()})
    {
        // The field is set on the record directly, so the constructor itself has to refuse it, not
        // the text parser.
        Tunings::KeyboardMapping mapping;
        mapping.tuningFrequency = frequency;
        const std::string message = ErrorOf([&] { Tunings::Tuning(Tunings::DefaultScale(), mapping); });
        EXPECT_NE(message.find("The tuning frequency must be a positive finite number."), std::string::npos)
            << frequency;
    }
}

TEST(Tuning, RecordsThatDisagreeWithThemselvesAreRefused)
{
    Tunings::Scale scale = Tunings::DefaultScale();
    // Only the count changes; the tones stay at 12, so the two disagree.
    scale.count = 13;
    EXPECT_EQ(ErrorOf([&] { Tunings::Tuning(scale, Tunings::DefaultKeyboardMapping()); }),
              "Unable to tune to a scale of 13 notes that holds 12 steps.");
    Tunings::KeyboardMapping mapping;
    mapping.mapSize = 3;
    mapping.keys = {0, 1};
    EXPECT_EQ(ErrorOf([&] { Tunings::Tuning(Tunings::DefaultScale(), mapping); }),
              "Different number of keys than mapping file indicates. Count is 3 and we parsed 2 keys.");
}
