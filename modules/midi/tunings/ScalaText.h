#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace Tunings
{

// Bounds on what the tuning readers accept, so that a hostile or broken file
// gives a TuningError rather than exhausting memory.
constexpr size_t kMaxTuningTextBytes = size_t{1} << 22;  // whole source
constexpr size_t kMaxTuningLineLength = size_t{1} << 16; // one line, newline excluded
constexpr int32_t kMaxScaleSteps = 65536;                // scale counts, map sizes, extended scales

// Reads a real number from the start of text with "." as the decimal point
// whatever the process or global C++ locale. Leading white space is skipped
// and whatever follows the number is ignored; text that starts with no number
// gives 0, a number too large for a double gives an infinity of its sign.
double LocaleFreeStod(std::string_view text);

// A decimal integer from the start of text: leading white space, an optional
// sign, then digits up to the first other character; 0 when no digit
// follows. Sets overflow (and returns 0) when the digits leave [min, max].
int64_t ReadDecimalInteger(std::string_view text, int64_t min, int64_t max, bool& overflow);

// A scale- or keyboard-map line whose very first character is "!".
inline bool IsCommentLine(const std::string& line)
{
    return !line.empty() && line[0] == '!';
}

// Hands out the lines of a stream (the newline is not part of a line; a last
// line without newline still counts) and keeps the raw text: every line read
// followed by one newline. Throws TuningError when a line or the whole input
// is longer than the bounds above. A read error ends the input.
class LineReader
{
public:
    explicit LineReader(std::istream& input) : in(input) {}

    // False at the end of the input. Counts the line before returning it.
    bool Next(std::string& line);
    int32_t LineNumber() const { return lineNumber; }
    std::string TakeRawText() { return std::move(raw); }

private:
    std::istream& in;
    std::string raw;
    size_t bytesRead = 0;
    int32_t lineNumber = 0;
};

// The bytes of a tuning file as a text-mode read on Windows gives them: every
// carriage return directly before a newline dropped. Throws "Unable to open
// file '<path>'" when the file cannot be opened for reading, and a TuningError
// when it is larger than kMaxTuningTextBytes.
std::string ReadTuningFileText(const std::string& path);

} // namespace Tunings
