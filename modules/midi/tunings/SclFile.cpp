/*
 * Parses scale text into a Scale whose steps are held in cents and as octaves plus one. The stream
 * parser moves from description to step count to steps, and hands each step line to ParseTone with
 * its line number for error messages. The file reader and the built-in scale both go through this
 * parser and then replace the name. A scale is returned only when it holds exactly the declared
 * number of steps.
 */
#include "modules/midi/tunings/SclFile.h"

#include "modules/midi/tunings/ScalaText.h"
#include "modules/midi/tunings/TuningError.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace Tunings
{

namespace
{
// The natural logarithm of 2, which turns std::log into octaves.
constexpr double kLn2 = 0.6931471805599453;

[[noreturn]] void ThrowInvalidTone(const std::string& line, int32_t lineNumber)
{
    throw TuningError("Invalid tone in SCL file.Line " + std::to_string(lineNumber) + ". Line is '" + line + "'.");
}

const char* const kDefaultScaleText =
    "! 12 Tone Equal Temperament.scl\n"
    "!\n"
    "12 Tone Equal Temperament | ED2-12 - Equal division of harmonic 2 into 12 parts\n"
    " 12\n"
    "!\n"
    " 100.00000\n"
    " 200.00000\n"
    " 300.00000\n"
    " 400.00000\n"
    " 500.00000\n"
    " 600.00000\n"
    " 700.00000\n"
    " 800.00000\n"
    " 900.00000\n"
    " 1000.00000\n"
    " 1100.00000\n"
    " 2/1\n";
} // namespace

Tone ParseTone(const std::string& line, int32_t lineNumber)
{
    Tone tone;
    tone.text = line;
    tone.line = lineNumber;

    // A full stop anywhere, even in a trailing remark, makes the line cents.
    if (line.find('.') != std::string::npos)
    {
        tone.kind = Tone::Cents;
        tone.cents = LocaleFreeStod(line);
        // A number too large for a double is read as infinity and refused here, before it can
        // reach the tuning tables.
        if (!std::isfinite(tone.cents))
            ThrowInvalidTone(line, lineNumber);
        // For "700.0" this gives 700 / 1200 + 1, about 1.5833.
        tone.value = tone.cents / 1200.0 + 1.0;
        return tone;
    }

    tone.kind = Tone::Ratio;
    const std::string_view text(line);
    const size_t slash = text.find('/');
    bool numeratorOverflow = false;
    bool denominatorOverflow = false;
    const int64_t max = std::numeric_limits<int64_t>::max();
    // Without a slash, substr(0, npos) is the whole line, so "2" is read as 2 over 1. The lower
    // bound 0 makes a negative number set the overflow flag.
    const int64_t numerator = ReadDecimalInteger(text.substr(0, slash), 0, max, numeratorOverflow);
    const int64_t denominator =
        slash == std::string_view::npos ? 1 : ReadDecimalInteger(text.substr(slash + 1), 0, max, denominatorOverflow);
    // Negative and overflowing parts are refused like zero: their logarithm
    // is no pitch.
    if (numeratorOverflow || denominatorOverflow || numerator <= 0 || denominator <= 0)
        ThrowInvalidTone(line, lineNumber);

    tone.ratioNumerator = numerator;
    tone.ratioDenominator = denominator;
    // For "3/2" this is log(1.5) * 1200 / ln 2, about 701.955 cents.
    tone.cents = std::log(static_cast<double>(numerator) / static_cast<double>(denominator)) * 1200.0 / kLn2;
    tone.value = tone.cents / 1200.0 + 1.0;
    return tone;
}

Scale ParseSclText(std::istream& input)
{
    enum class State
    {
        Header,
        Count,
        Tones,
        Done
    };

    Scale scale;
    LineReader reader(input);
    State state = State::Header;
    std::string line;
    while (reader.Next(line))
    {
        // Only lines with no characters are skipped, and only between steps. An empty first line
        // becomes the description, an empty count line reads as 0 and is refused, and a step line
        // of blanks is an invalid tone.
        if (state == State::Tones && line.empty())
            continue;
        if (IsCommentLine(line))
            continue;
        switch (state)
        {
            case State::Header:
                scale.description = line;
                state = State::Count;
                break;
            case State::Count:
            {
                bool overflow = false;
                const int64_t count = ReadDecimalInteger(line, std::numeric_limits<int64_t>::min(),
                                                         std::numeric_limits<int64_t>::max(), overflow);
                // At least one step is required, since the last step serves as the period.
                if (overflow || count <= 0)
                    throw TuningError("Invalid SCL note count.");
                if (count > kMaxScaleSteps)
                    throw TuningError("Unsupported SCL note count " + std::to_string(count) + ". At most " +
                                      std::to_string(kMaxScaleSteps) + " notes are supported.");
                scale.count = static_cast<int32_t>(count);
                state = State::Tones;
                break;
            }
            case State::Tones:
                // The line number counts comments and blank lines too, so it matches what an
                // editor shows.
                scale.tones.push_back(ParseTone(line, reader.LineNumber()));
                // Later lines are still read, though not parsed, so they end up in the raw text.
                if (static_cast<int64_t>(scale.tones.size()) == scale.count)
                    state = State::Done;
                break;
            case State::Done: break;
        }
    }

    // This must come before the size check: with no count read, zero steps would equal a count of
    // 0 and pass.
    if (state == State::Header || state == State::Count)
        throw TuningError("Incomplete SCL content. Only able to read " + std::to_string(reader.LineNumber()) +
                          " lines of data. Found content up to " +
                          (state == State::Header ? "reading header." : "reading scale count."));
    if (static_cast<int64_t>(scale.tones.size()) != scale.count)
        throw TuningError("Read fewer notes than count in file. Count = " + std::to_string(scale.count) +
                          " notes. Array size = " + std::to_string(scale.tones.size()));
    // Taking the text empties the reader, so it waits until reading and checks are over.
    scale.rawText = reader.TakeRawText();
    return scale;
}

Scale ReadSclFile(const std::string& path)
{
    std::istringstream text(ReadTuningFileText(path));
    Scale scale = ParseSclText(text);
    // Set after parsing, because the parser returns a new Scale with the default name.
    scale.name = path;
    return scale;
}

Scale DefaultScale()
{
    // Parsing the built-in text fills rawText and the tones' line numbers just as for a file.
    std::istringstream text(kDefaultScaleText);
    Scale scale = ParseSclText(text);
    scale.name = "Scale from patch";
    return scale;
}

} // namespace Tunings
