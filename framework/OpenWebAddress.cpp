/*
 * Checks that a text is a plain http or https address and only then passes it to the desktop
 * opener.
 */
#include "framework/OpenWebAddress.h"

#include "framework/DesktopOpener.h"

#include <cctype>

namespace
{
// Only the text is lowered, so the prefix must be lower case; on a match, length is the prefix's
// length.
bool StartsWithIgnoringCase(const std::string& text, const char* prefix, size_t& length)
{
    length = 0;
    while (prefix[length] != 0)
    {
        if (length >= text.size() || std::tolower(static_cast<unsigned char>(text[length])) != prefix[length])
            return false;
        ++length;
    }
    return true;
}
} // namespace

bool IsWebAddress(const std::string& url)
{
    size_t schemeLength = 0;
    if (!StartsWithIgnoringCase(url, "http://", schemeLength) && !StartsWithIgnoringCase(url, "https://", schemeLength))
        return false;
    if (url.size() == schemeLength || url[schemeLength] == '/')
        return false; // no host
    for (const char c : url)
    {
        const auto u = static_cast<unsigned char>(c);
        // Bytes above 127 pass, so UTF-8 text is accepted.
        if (u <= 32 || u == 127)
            return false;
    }
    return true;
}

bool OpenWebAddress(const std::string& url)
{
    return IsWebAddress(url) && StartDesktopOpener(url);
}
