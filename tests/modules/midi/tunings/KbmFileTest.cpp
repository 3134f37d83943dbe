// Keyboard-map text, the built-in mapping, and files with Windows line ends.

#include "TuningTestSupport.h"

#include <vector>

using namespace TuningTest;

TEST(KbmFile, FieldsInFileOrder)
{
    // The seven header fields come first, one per line, and the size 6 then decides how many key
    // lines are read. The last line holds letters and a minus, which the field check refuses
    // elsewhere, but reading has stopped by then.
    const std::string text = "! whole.kbm\n"
                             "! Size of map:\n"
                             "6\n"
                             "21\n"
                             "108\n"
                             "60.7\n"
                             "69\n"
                             "440\n"
                             "12\n"
                             "! Mapping:\n"
                             "0\n"
                             "x\n"
                             "2\n"
                             " 4 \n"
                             "14\n"
                             "7\n"
                             "anything after the last key, even -1\n";
    const Tunings::KeyboardMapping mapping = Kbm(text);
    EXPECT_EQ(mapping.mapSize, 6);
    EXPECT_EQ(mapping.firstMidiNote, 21);
    EXPECT_EQ(mapping.lastMidiNote, 108);
    // "60.7" keeps the part before the dot: 60, not the rounded 61.
    EXPECT_EQ(mapping.middleNote, 60);
    EXPECT_EQ(mapping.tuningConstantNote, 69);
    EXPECT_EQ(mapping.tuningFrequency, 440.0);
    EXPECT_EQ(mapping.octaveDegree, 12);
    // An "x" is stored as -1, the mark of a key without a note, and " 4 " loses its blanks. The
    // entry 14 lies above the octave degree 12 and is still kept as written.
    EXPECT_EQ(mapping.keys, (std::vector<int32_t>{0, -1, 2, 4, 14, 7}));
    EXPECT_EQ(mapping.rawText, text);
    // Text read from a string has no name; ReadKbmFile fills it in with the path.
    EXPECT_EQ(mapping.name, "");
}

TEST(KbmFile, MapSizeZeroNeedsNoKeys)
{
    // With size 0 the record is complete after the seventh field, so neither "not read" nor "-5"
    // is checked. As a field, "-5" would be refused for its minus.
    const Tunings::KeyboardMapping mapping = Kbm("0\n0\n127\n60\n69\n440.0\n0\nnot read\n-5\n");
    EXPECT_EQ(mapping.mapSize, 0);
    EXPECT_TRUE(mapping.keys.empty());
    EXPECT_EQ(mapping.tuningConstantNote, 69);

    // The frequency takes the real reading: digits beyond 32 bits are fine there.
    EXPECT_EQ(Kbm("0\n0\n127\n60\n69\n44000000000\n0\n").tuningFrequency, 44000000000.0);
    // A line of blanks reads 0; "x" reads -1 in any field.
    const Tunings::KeyboardMapping blanks = Kbm("0\n   \nx\n60\n69\n440\n0\n");
    // Blanks pass the character check, unlike an empty line, which is refused.
    EXPECT_EQ(blanks.firstMidiNote, 0);
    EXPECT_EQ(blanks.lastMidiNote, -1);
}

TEST(KbmFile, DefaultMapping)
{
    const Tunings::KeyboardMapping mapping = Tunings::DefaultKeyboardMapping();
    EXPECT_EQ(mapping.mapSize, 0);
    EXPECT_EQ(mapping.firstMidiNote, 0);
    EXPECT_EQ(mapping.lastMidiNote, 127);
    EXPECT_EQ(mapping.middleNote, 60);
    EXPECT_EQ(mapping.tuningConstantNote, 60);
    // This is middle C when A is 440 Hz, 440 * 2^(-9/12), at full precision. The raw text below
    // carries 261.626, so the record holds more digits than parsing its own text gives back.
    EXPECT_EQ(mapping.tuningFrequency, 261.62556530059874);
    EXPECT_EQ(mapping.octaveDegree, 0);
    EXPECT_TRUE(mapping.keys.empty());
    EXPECT_EQ(mapping.rawText, "! Default KBM file\n0\n0\n127\n60\n60\n261.626\n0\n");

    // Its raw text is a keyboard map that reads back to the same fields
    // (the frequency to the six digits written).
    std::ostringstream written;
    // The classic locale keeps the dot as separator whatever the global locale is. The stream's
    // default precision of six significant digits then turns 261.62556530059874 into 261.626.
    written.imbue(std::locale::classic());
    written << mapping.tuningFrequency;
    EXPECT_EQ(written.str(), "261.626");
    const Tunings::KeyboardMapping again = Kbm(mapping.rawText);
    EXPECT_EQ(again.middleNote, 60);
    EXPECT_EQ(again.tuningFrequency, 261.626);
    EXPECT_EQ(again.rawText, mapping.rawText);
}

TEST(KbmFile, ReadsAFileAndNamesItAfterThePath)
{
    ScratchFolder folder;
    const std::string path = folder.Write("a440.kbm", "0\n0\n127\n60\n69\n440.0\n0\n");
    const Tunings::KeyboardMapping mapping = Tunings::ReadKbmFile(path);
    EXPECT_EQ(mapping.name, path);
    EXPECT_EQ(mapping.tuningFrequency, 440.0);
}

// Every fixture of these tests read from a unix2dos copy gives the same record
// as from the original: the readers open files as text.
TEST(KbmFile, WindowsLineEndsReadLikePlainOnes)
{
    // The fixtures cover a blank line between steps, text after the last step and a last line
    // without a newline, places where a stray carriage return could change the result.
    const std::vector<std::string> scales = {
        "! twelve.scl\n!\n12 Tone Equal Temperament\n 12\n!\n 100.0\n 200.0\n 300.0\n 400.0\n 500.0\n 600.0\n"
        " 700.0\n 800.0\n 900.0\n 1000.0\n 1100.0\n 2/1\n",
        "! just.scl\nJust\n7\n9/8\n\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n",
        "Three steps and junk\n3\n9/8\n5/4\n2/1\n0/0 not a step\n",
        "no final newline\n1\n2/1",
    };
    const std::vector<std::string> mappings = {
        "! whole.kbm\n6\n21\n108\n60\n69\n440\n12\n0\nx\n2\n4\n14\n7\nrest\n",
        "0\n0\n127\n60\n60\n261.6255653\n0\n",
        "12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
        "1\n0\n127\n60\n60\n261.6\n0\nx",
    };
    ScratchFolder folder;
    int status = 0;
    RunCommand("command -v unix2dos", status);
    ASSERT_EQ(status, 0) << "unix2dos is missing (scripts/setup-deps.sh installs dos2unix)";

    // Writes the text twice, converts the second file in place and returns both paths, the plain
    // one first.
    auto dosCopy = [&](const std::string& name, const std::string& text) {
        const std::string plain = folder.Write(name, text);
        const std::string dos = folder.Write("dos-" + name, text);
        RunCommand("unix2dos -q '" + dos + "' 2>&1", status);
        EXPECT_EQ(status, 0);
        // Binary mode shows the bytes as stored. Without the check for "\r\n", a conversion that
        // did nothing would let the later comparisons pass on two equal files.
        std::ifstream in(dos, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(bytes.find("\r\n"), std::string::npos) << name;
        return std::make_pair(plain, dos);
    };

    for (size_t i = 0; i < scales.size(); ++i)
    {
        const auto [plain, dos] = dosCopy("s" + std::to_string(i) + ".scl", scales[i]);
        const Tunings::Scale a = Tunings::ReadSclFile(plain);
        const Tunings::Scale b = Tunings::ReadSclFile(dos);
        EXPECT_EQ(a.description, b.description) << i;
        EXPECT_EQ(a.rawText, b.rawText) << i;
        EXPECT_EQ(a.count, b.count) << i;
        // A mismatch must stop the test here, because the loop indexes b.tones up to the size of
        // a.tones.
        ASSERT_EQ(a.tones.size(), b.tones.size()) << i;
        for (size_t t = 0; t < a.tones.size(); ++t)
        {
            EXPECT_EQ(a.tones[t].text, b.tones[t].text);
            EXPECT_EQ(a.tones[t].kind, b.tones[t].kind);
            EXPECT_EQ(a.tones[t].cents, b.tones[t].cents);
            // Equal line numbers show that a "\r\n" pair counts as one line end, not two.
            EXPECT_EQ(a.tones[t].line, b.tones[t].line);
        }
    }
    for (size_t i = 0; i < mappings.size(); ++i)
    {
        const auto [plain, dos] = dosCopy("m" + std::to_string(i) + ".kbm", mappings[i]);
        const Tunings::KeyboardMapping a = Tunings::ReadKbmFile(plain);
        const Tunings::KeyboardMapping b = Tunings::ReadKbmFile(dos);
        EXPECT_EQ(a.mapSize, b.mapSize) << i;
        EXPECT_EQ(a.firstMidiNote, b.firstMidiNote) << i;
        EXPECT_EQ(a.lastMidiNote, b.lastMidiNote) << i;
        EXPECT_EQ(a.middleNote, b.middleNote) << i;
        EXPECT_EQ(a.tuningConstantNote, b.tuningConstantNote) << i;
        EXPECT_EQ(a.tuningFrequency, b.tuningFrequency) << i;
        EXPECT_EQ(a.octaveDegree, b.octaveDegree) << i;
        EXPECT_EQ(a.keys, b.keys) << i;
        EXPECT_EQ(a.rawText, b.rawText) << i;
    }

    // Through a stream (no text-mode read) a carriage return before the line
    // end stays in the line, and the field check lets it pass.
    const Tunings::KeyboardMapping stream = Kbm("0\r\n0\r\n127\r\n60\r\n69\r\n440.0\r\n0\r\n");
    // The number ends at the carriage return, so "69\r" reads 69 and "440.0\r" reads 440.
    EXPECT_EQ(stream.tuningConstantNote, 69);
    EXPECT_EQ(stream.tuningFrequency, 440.0);
}
