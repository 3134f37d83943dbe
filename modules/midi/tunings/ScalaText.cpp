/*
 * Supplies the text handling that the scale and keyboard-map parsers share: number readers that
 * ignore the locale, a line reader and a file loader. The loader evens out line ends and the line
 * reader then splits the text, keeping a raw copy as it goes. Size limits are checked while
 * reading, so oversized input stops early with a TuningError.
 */
#include "modules/midi/tunings/ScalaText.h"

#include "modules/midi/tunings/TuningError.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>

namespace Tunings
{

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

double LocaleFreeStod(std::string_view text)
{
    std::istringstream stream{std::string(text)};
    // A new stream takes the global C++ locale, which may use a decimal comma, so this must come
    // before the extraction.
    stream.imbue(std::locale::classic());
    double value = 0.0;
    stream >> value;
    if (!stream.fail())
        return value;
    // The stream stores the largest double on overflow (and 0 when it found
    // no number); an overflow is reported as the infinity it stands for.
    if (value == std::numeric_limits<double>::max())
        return std::numeric_limits<double>::infinity();
    if (value == std::numeric_limits<double>::lowest())
        return -std::numeric_limits<double>::infinity();
    return 0.0;
}

int64_t ReadDecimalInteger(std::string_view text, int64_t min, int64_t max, bool& overflow)
{
    overflow = false;
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulated on the negative side, which holds the whole int64 range.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const int digit = text[i] - '0';
        // Tests whether the next step would pass the int64 minimum before doing it. From
        // -922337203685477580, digit 8 still fits and gives exactly the minimum, while digit 9 is
        // refused.
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10)
        {
            overflow = true;
            return 0;
        }
        value = value * 10 - digit;
    }
    if (!negative)
    {
        // The minimum has no positive counterpart, so negating it would overflow.
        if (value == std::numeric_limits<int64_t>::min())
        {
            overflow = true;
            return 0;
        }
        value = -value;
    }
    if (value < min || value > max)
    {
        overflow = true;
        return 0;
    }
    return value;
}

bool LineReader::Next(std::string& line)
{
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr || !in.good())
        return false;
    bool any = false;
    for (;;)
    {
        int c;
        try
        {
            c = buffer->sbumpc();
        }
        catch (...)
        {
            c = std::char_traits<char>::eof(); // a read error ends the input
        }
        if (c == std::char_traits<char>::eof())
        {
            // Marks the stream as ended, so the next call returns false at the good() test.
            in.setstate(std::ios::eofbit);
            // Text ending in a newline gives no extra empty line: "a\n" is one line, "a\nb" is
            // two.
            if (!any)
                return false;
            break;
        }
        any = true;
        if (++bytesRead > kMaxTuningTextBytes)
            throw TuningError("Tuning text is longer than " + std::to_string(kMaxTuningTextBytes) + " bytes.");
        if (c == '\n')
            break;
        // Tested before the append, so a line of exactly the maximum length passes.
        if (line.size() == kMaxTuningLineLength)
            throw TuningError("Line " + std::to_string(lineNumber + 1) + " is longer than " +
                              std::to_string(kMaxTuningLineLength) + " characters.");
        line.push_back(static_cast<char>(c));
    }
    ++lineNumber;
    raw += line;
    raw += '\n';
    return true;
}

std::string ReadTuningFileText(const std::string& path)
{
    std::error_code error;
    std::ifstream file;
    // Some platforms let a stream open a directory and fail only on reading. Skipping the open
    // gives the same error as for a missing file.
    if (!std::filesystem::is_directory(path, error))
        file.open(path, std::ios::binary);
    if (!file.is_open())
        throw TuningError("Unable to open file '" + path + "'");

    std::string bytes;
    char chunk[16384];
    // The last, short read fails but still delivers bytes, which gcount catches: 20000 bytes
    // arrive as 16384 and then 3616.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0)
    {
        bytes.append(chunk, static_cast<size_t>(file.gcount()));
        if (bytes.size() > kMaxTuningTextBytes)
            throw TuningError("File '" + path + "' is larger than " + std::to_string(kMaxTuningTextBytes) + " bytes.");
    }

    std::string text;
    text.reserve(bytes.size());
    // Only the return next to the newline goes: "\r\r\n" becomes "\r\n", and a lone return stays.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            text.push_back(bytes[i]);
    return text;
}

} // namespace Tunings
