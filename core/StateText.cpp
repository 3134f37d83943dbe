#include "core/StateText.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
std::atomic<StateTextErrorHandler> errorHandler{nullptr};

void AppendIndent(std::string& out, int32_t depth)
{
    if (depth > 0)
        out.append(static_cast<size_t>(depth) * 3, ' ');
}
} // namespace

void SetStateTextErrorHandler(StateTextErrorHandler handler)
{
    errorHandler.store(handler);
}

void ReportStateTextError(const char* message)
{
    if (StateTextErrorHandler handler = errorHandler.load())
        handler(message);
    else
        std::fprintf(stderr, "%s\n", message);
}

int FormatStateInt(int32_t value, char* out, size_t outSize)
{
    const auto result = std::to_chars(out, out + outSize - 1, value);
    *result.ptr = 0;
    return static_cast<int>(result.ptr - out);
}

int FormatStateFloat(double value, char* out, size_t outSize)
{
    // to_chars never looks at the locale; with fixed format and a precision
    // it gives exactly the digits of "%.2f" (correctly rounded, "-0.00" for
    // small negative values, "inf" and "nan" as printf spells them).
    const auto result = std::to_chars(out, out + outSize - 1, value, std::chars_format::fixed, 2);
    if (result.ec != std::errc())
    {
        out[0] = 0;
        return 0;
    }
    *result.ptr = 0;
    return static_cast<int>(result.ptr - out);
}

bool IsWritableStateValue(const char* value)
{
    const char* firstQuote = std::strchr(value, '"');
    if (firstQuote == nullptr)
        return true;
    const size_t length = std::strlen(value);
    if (firstQuote != value || length < 2 || value[length - 1] != '"')
        return false;
    return std::strchr(value + 1, '"') == value + length - 1;
}

// ---------------------------------------------------------------------------
// State-text writers of ByteBuffer
// ---------------------------------------------------------------------------

void ByteBuffer::WriteStringPiece(const char* text)
{
    const size_t length = std::strlen(text);
    Reserve(static_cast<int64_t>(length) + 1);
    std::memcpy(data + size, text, length + 1);
    size += static_cast<int32_t>(length + 1);
}

void ByteBuffer::WriteString(const char* text)
{
    WriteStringPiece(text != nullptr ? text : "");
}

void ByteBuffer::WriteIntText(int32_t value)
{
    char text[16];
    FormatStateInt(value, text, sizeof text);
    WriteStringPiece(text);
}

void ByteBuffer::WriteFloatText(double value, bool newline)
{
    char text[stateFloatTextSize];
    FormatStateFloat(value, text, sizeof text);
    WriteStringPiece(text);
    if (newline)
        WriteStringPiece("\n");
}

void ByteBuffer::WriteKeyInt(const char* key, int32_t value, bool newline)
{
    WriteString(key);
    if (size > 0)
        --size;
    WriteIntText(value);
    if (newline)
        WriteStringPiece("\n");
}

void ByteBuffer::WriteKeyFloat(const char* key, double value, bool newline)
{
    WriteString(key);
    if (size > 0)
        --size;
    WriteFloatText(value, false);
    if (newline)
        WriteStringPiece("\n");
}

bool ByteBuffer::WriteKeyText(const char* key, const char* value, bool newline)
{
    if (value == nullptr)
        value = "";
    if (!IsWritableStateValue(value))
    {
        std::string message = "state text: value of \"";
        message += key != nullptr ? key : "";
        message += "\" holds a double quote and was not written: ";
        message += value;
        ReportStateTextError(message.c_str());
        return false;
    }
    WriteString(key);
    if (size > 0)
        --size;
    WriteStringPiece(value);
    if (newline)
        WriteStringPiece("\n");
    return true;
}

// ---------------------------------------------------------------------------
// Pretty printer
// ---------------------------------------------------------------------------

std::string ByteBuffer::ToIndentedTextAtDepth(int32_t& depth) const
{
    std::string out;
    if (size <= 0)
        return out;
    out.reserve(static_cast<size_t>(size) * 2);
    AppendIndent(out, depth);

    // Braces inside a quoted text are characters of the text: they neither
    // change the depth nor take indentation away.
    bool inQuotes = false;
    for (int32_t i = 0; i < size; ++i)
    {
        const char b = static_cast<char>(data[i]);
        if (b == '"')
        {
            inQuotes = !inQuotes;
            out += b;
        }
        else if (inQuotes && b != 0)
        {
            // Inside quotes every byte but NUL is text.
            out += b;
        }
        else if (b == '{')
        {
            ++depth;
            out += '{';
        }
        else if (b == '}')
        {
            --depth;
            // The brace takes back one step of the indentation before it,
            // never text that was written.
            for (int n = 0; n < 3 && !out.empty() && out.back() == ' '; ++n)
                out.pop_back();
            out += '}';
        }
        else if (b == 0)
        {
            // A quoted text never spans pieces: one unbalanced quote in a
            // piece must not swallow the braces of the rest of the text.
            inQuotes = false;
            if (i != size - 1)
                AppendIndent(out, depth);
        }
        else
        {
            out += b;
        }
    }
    return out;
}

std::string ByteBuffer::ToIndentedText() const
{
    int32_t depth = 0;
    return ToIndentedTextAtDepth(depth);
}
