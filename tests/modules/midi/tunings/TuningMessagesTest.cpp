// Every message the tuning library throws, from the input that causes it.

#include "TuningTestSupport.h"

#include <string>
#include <vector>

using namespace TuningTest;

namespace
{
// The action is stored here and runs later, inside ErrorOf. The message is a std::string because
// one expected text contains a NUL, where a C string would end.
struct Case
{
    const char* label;
    std::function<void()> action;
    std::string message;
};

// The text is captured by value, since the parameter is gone by the time the returned function
// runs. The two helpers below do the same.
std::function<void()> ParsesScl(std::string text)
{
    return [text] { Scl(text); };
}

std::function<void()> ParsesKbm(std::string text)
{
    return [text] { Kbm(text); };
}

// Parsing happens inside the action as well, so a fault in either text would show its parse error
// instead of the one from the build. Both texts given here must therefore parse.
std::function<void()> Tunes(std::string scl, std::string kbm)
{
    return [scl, kbm] { Tunings::Tuning(Scl(scl), Kbm(kbm)); };
}

// Seven steps are fewer than the octave degree 12 of the mapping paired with it, which is what
// that case needs.
const std::string kSevenSteps = "seven\n7\n200.0\n300.0\n500.0\n700.0\n800.0\n1000.0\n2/1\n";
// Both cases of an unmapped reference key use this scale and meet the same "x" entry: 69 - 60 = 9,
// and 57 - 60 = -3, which wraps to -3 + 12 = 9. A key below the root must be folded into the
// mapping this way before the lookup.
const std::string kTwelveTet = "twelve\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n"
                               "1000.0\n1100.0\n2/1\n";
} // namespace

// A scale count that is not a positive number within 64 bits gets the "Invalid" text, while a
// readable one above 65536 gets the "Unsupported" text that names it. "Read up to" names the first
// field that was not found: after one comment and four fields, five lines are read and the
// reference note is next.
TEST(TuningMessages, EveryTextExactly)
{
    // These 65536 characters fill a line exactly to the bound; the case below adds one more to
    // cross it.
    const std::string big(size_t{1} << 16, '1');
    const std::vector<Case> cases = {
        {"missing scale file", [] { Tunings::ReadSclFile("/nonexistent/folder/a.scl"); },
         "Unable to open file '/nonexistent/folder/a.scl'"},
        {"missing mapping file", [] { Tunings::ReadKbmFile("/nonexistent/folder/a.kbm"); },
         "Unable to open file '/nonexistent/folder/a.kbm'"},
        {"folder as scale file", [] { Tunings::ReadSclFile("/tmp"); }, "Unable to open file '/tmp'"},
        {"count 0", ParsesScl("desc\n0\n100.0\n"), "Invalid SCL note count."},
        {"count empty", ParsesScl("desc\n\n100.0\n"), "Invalid SCL note count."},
        {"count letters", ParsesScl("desc\nabc\n100.0\n"), "Invalid SCL note count."},
        {"count negative", ParsesScl("desc\n-3\n100.0\n"), "Invalid SCL note count."},
        {"count beyond 64 bits", ParsesScl("desc\n99999999999999999999\n100.0\n"), "Invalid SCL note count."},
        {"count above the bound", ParsesScl("desc\n65537\n100.0\n"),
         "Unsupported SCL note count 65537. At most 65536 notes are supported."},
        {"empty scale", ParsesScl(""),
         "Incomplete SCL content. Only able to read 0 lines of data. Found content up to reading header."},
        {"only comments", ParsesScl("! a\n! b\n"),
         "Incomplete SCL content. Only able to read 2 lines of data. Found content up to reading header."},
        {"ends after description", ParsesScl("! name.scl\n!\ndescription\n"),
         "Incomplete SCL content. Only able to read 3 lines of data. Found content up to reading scale count."},
        {"too few steps", ParsesScl("desc\n3\n100.0\n200.0\n"),
         "Read fewer notes than count in file. Count = 3 notes. Array size = 2"},
        {"bad step on line 7", ParsesScl("! a\n! b\ndesc\n 3\n100.0\n\n5/0\n2/1\n"),
         "Invalid tone in SCL file.Line 7. Line is '5/0'."},
        {"negative ratio", ParsesScl("desc\n2\n-3/2\n2/1\n"), "Invalid tone in SCL file.Line 3. Line is '-3/2'."},
        {"overlong line", ParsesScl("desc\n1\n" + big + "1\n"), "Line 3 is longer than 65536 characters."},
        {"blank x in a mapping", ParsesKbm("0\n0\n127\n60\n60\n440.0\n x\n"),
         "Invalid line 7. line=' x'. Bad character is 'x/120'"},
        {"minus in a mapping", ParsesKbm("0\n0\n127\n-60\n"), "Invalid line 4. line='-60'. Bad character is '-/45'"},
        {"tab in a mapping", ParsesKbm("0\n0\n\t127\n"), "Invalid line 3. line='\t127'. Bad character is '\t/9'"},
        {"byte above 127", ParsesKbm("0\n0\n127\xC3\xA9\n"),
         "Invalid line 3. line='127\xC3\xA9'. Bad character is '\xC3/-61'"},
        {"empty field line", ParsesKbm("0\n\n"),
         std::string("Invalid line 2. line=''. Bad character is '") + '\0' + "/0'"},
        {"mapping stops after middle note", ParsesKbm("! short\n0\n0\n127\n60\n"),
         "Incomplete KBM stream. Only able to read 5 lines. Read up to scale reference note."},
        {"empty mapping", ParsesKbm(""), "Incomplete KBM stream. Only able to read 0 lines. Read up to map size."},
        {"mapping without octave degree", ParsesKbm("0\n0\n127\n60\n60\n440\n"),
         "Incomplete KBM stream. Only able to read 6 lines. Read up to scale degree."},
        {"too few keys", ParsesKbm("12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n"),
         "Different number of keys than mapping file indicates. Count is 12 and we parsed 3 keys."},
        {"integer beyond 32 bits", ParsesKbm("0\n0\n127\n4294967356\n"),
         "Number out of range on line 4. line='4294967356'"},
        {"map size above the bound", ParsesKbm("70000\n"),
         "Unsupported KBM map size 70000. At most 65536 keys are supported."},
        {"scale without notes", [] { Tunings::Tuning(Tunings::Scale{}, Tunings::KeyboardMapping{}); },
         "Unable to tune to a scale with no notes. Your scale provided 0 notes."},
        {"octave degree beyond the scale", Tunes(kSevenSteps, "7\n0\n127\n60\n60\n261.6\n12\n0\n1\n2\n3\n4\n5\n6\n"),
         "Unable to apply mapping of size 12 to smaller scale of size 7"},
        {"unmapped reference key",
         Tunes(kTwelveTet, "12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\nx\n10\n11\n"),
         "Keyboard mapping is tuning an unmapped key. Your tuning mapping is mapping key 69 as the tuning constant "
         "note, but that is scale note 9 given your scale root of 60 which your mapping does not assign. Please set "
         "your tuning constant note to a mapped key."},
        {"unmapped reference key below the root",
         Tunes(kTwelveTet, "12\n0\n127\n60\n57\n220.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\nx\n10\n11\n"),
         "Keyboard mapping is tuning an unmapped key. Your tuning mapping is mapping key 57 as the tuning constant "
         "note, but that is scale note 9 given your scale root of 60 which your mapping does not assign. Please set "
         "your tuning constant note to a mapped key."},
        {"zero frequency", Tunes(kTwelveTet, "0\n0\n127\n60\n69\n0\n0\n"),
         "Unable to tune to a reference frequency of 0 Hz. The tuning frequency must be a positive finite number."},
        {"frequency x", Tunes(kTwelveTet, "0\n0\n127\n60\n69\nx\n0\n"),
         "Unable to tune to a reference frequency of -1 Hz. The tuning frequency must be a positive finite number."},
        {"key entry beyond the bound", Tunes(kTwelveTet, "1\n0\n127\n60\n60\n261.6\n0\n1000000\n"),
         "Unable to extend the scale for keyboard mapping entry 1000000. At most 65536 scale notes are supported."},
        {"step too large for a frequency", Tunes("huge\n1\n-1200000.0\n", "0\n0\n127\n60\n60\n261.6\n0\n"),
         "Unable to tune note -256: its frequency is not a finite number."},
    };
    // The whole text is compared, so a change of wording, spacing or punctuation in the library
    // needs the same change in the table. The label tells which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.action), c.message) << c.label;
}

TEST(TuningMessages, WhatStopsAtTheFirstNulOnly)
{
    // The explicit length 3 is needed: built from the literal alone, the string would end at the
    // NUL and hold just "a".
    const Tunings::TuningError error(std::string("a\0b", 3));
    EXPECT_EQ(error.Message().size(), 3u);
    // what() hands out a C string, which readers take to end at the NUL. The mapping error for an
    // empty line has such a NUL in it, so code that shows the full text has to use Message().
    EXPECT_STREQ(error.what(), "a");
    const Tunings::TuningError plain("Invalid SCL note count.");
    EXPECT_STREQ(plain.what(), "Invalid SCL note count.");
}
