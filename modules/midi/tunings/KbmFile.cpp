/*
 * Reads keyboard-map text line by line into a KeyboardMapping. A state counter walks through the
 * seven fields and then the key pattern, and each line that is not a comment fills the slot the
 * counter stands on. The file reader only loads the text, passes it to the stream parser and sets
 * the name. Checks after the loop refuse text that ended too early, so a mapping is returned only
 * when its key count equals its map size.
 */
#include "modules/midi/tunings/KbmFile.h"

#include "modules/midi/tunings/ScalaText.h"
#include "modules/midi/tunings/TuningError.h"

#include <cstdint>
#include <limits>
#include <sstream>

namespace Tunings
{

namespace
{
// The fields of a keyboard-map file in file order, then the key pattern.
enum Field
{
    // The order is the parser's logic: adding one moves to the next field, and values below Keys
    // index kAwaitedField.
    MapSize,
    FirstMidiNote,
    LastMidiNote,
    MiddleNote,
    TuningConstantNote,
    TuningFrequency,
    OctaveDegree,
    Keys,
    Done
};

const char* const kAwaitedField[] = {"map size.",        "first midi note.",      "last midi note.",
                                     "scale zero note.", "scale reference note.", "scale reference frequency.",
                                     "scale degree."};

// Throws for the first character a field line may not hold (the NUL character
// for an empty line).
void CheckFieldLine(const std::string& line, int32_t lineNumber)
{
    // Stays NUL for an empty line, which is refused although no character in it is bad.
    char bad = '\0';
    bool ok = !line.empty();
    for (const char c : line)
        if (!(c == ' ' || (c >= '0' && c <= '9') || c == '.' || c == '\r' || c == '\n'))
        {
            bad = c;
            ok = false;
            break;
        }
    if (ok)
        return;
    std::string message = "Invalid line " + std::to_string(lineNumber) + ". line='" + line + "'. Bad character is '";
    message += bad;
    // The cast to int8_t gives bytes above 127 the same negative number on every platform: 0xE9 is
    // reported as -23.
    message += "/" + std::to_string(static_cast<int>(static_cast<int8_t>(bad))) + "'";
    throw TuningError(message);
}

[[noreturn]] void ThrowOutOfRange(const std::string& line, int32_t lineNumber)
{
    throw TuningError("Number out of range on line " + std::to_string(lineNumber) + ". line='" + line + "'");
}
} // namespace

KeyboardMapping ParseKbmText(std::istream& input)
{
    KeyboardMapping mapping = DefaultKeyboardMapping();
    mapping.keys.clear();

    LineReader reader(input);
    int state = MapSize;
    std::string line;
    while (reader.Next(line))
    {
        // Reading goes on after Done so that the raw text also keeps the trailing lines.
        if (IsCommentLine(line) || state == Done)
            continue;

        // An "x" line leaves these at -1 in any field. As a map size, -1 can never equal the
        // number of keys, so the text is refused at the end.
        int64_t whole = -1;
        double real = -1.0;
        bool overflow = false;
        if (line != "x")
        {
            CheckFieldLine(line, reader.LineNumber());
            // Both readings are taken from each line: "261.63" gives whole 261, as the digits stop
            // at the point, and real 261.63.
            whole = ReadDecimalInteger(line, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                       overflow);
            real = LocaleFreeStod(line);
        }
        // The frequency takes the real reading; an integer too large for 32
        // bits only matters where the integer is used.
        if (overflow && state != TuningFrequency)
            ThrowOutOfRange(line, reader.LineNumber());
        // The cast loses nothing: whole is within 32 bits, or 0 after an overflow on the frequency
        // line.
        const int32_t value = static_cast<int32_t>(whole);

        switch (state)
        {
            case MapSize:
                if (value > kMaxScaleSteps)
                    throw TuningError("Unsupported KBM map size " + std::to_string(value) + ". At most " +
                                      std::to_string(kMaxScaleSteps) + " keys are supported.");
                mapping.mapSize = value;
                break;
            case FirstMidiNote: mapping.firstMidiNote = value; break;
            case LastMidiNote: mapping.lastMidiNote = value; break;
            case MiddleNote: mapping.middleNote = value; break;
            case TuningConstantNote: mapping.tuningConstantNote = value; break;
            case TuningFrequency: mapping.tuningFrequency = real; break;
            case OctaveDegree: mapping.octaveDegree = value; break;
            case Keys: mapping.keys.push_back(value); break;
        }

        // The step comes before the completion test, so the octave degree line itself can finish a
        // map of size 0. With size 2, the second key line does.
        if (state < Keys)
            ++state;
        // A map size of 0 needs no key lines: the pattern is complete at once.
        if (state == Keys && static_cast<int64_t>(mapping.keys.size()) == mapping.mapSize)
            state = Done;
    }

    // This check comes first because kAwaitedField has no entry for Keys or Done.
    if (state < Keys)
        throw TuningError("Incomplete KBM stream. Only able to read " + std::to_string(reader.LineNumber()) +
                          " lines. Read up to " + kAwaitedField[state]);
    if (static_cast<int64_t>(mapping.keys.size()) != mapping.mapSize)
        throw TuningError("Different number of keys than mapping file indicates. Count is " +
                          std::to_string(mapping.mapSize) + " and we parsed " + std::to_string(mapping.keys.size()) +
                          " keys.");
    mapping.rawText = reader.TakeRawText();
    return mapping;
}

KeyboardMapping ReadKbmFile(const std::string& path)
{
    std::istringstream text(ReadTuningFileText(path));
    KeyboardMapping mapping = ParseKbmText(text);
    mapping.name = path;
    return mapping;
}

KeyboardMapping DefaultKeyboardMapping()
{
    return KeyboardMapping{};
}

} // namespace Tunings
