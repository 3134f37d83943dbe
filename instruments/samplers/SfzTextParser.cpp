/*
 * Turns SFZ text into groups and regions in two stages. The first strips the comments, cuts the
 * text into lines and scans each line into key and value pairs, a header becoming the key "header"
 * with its lower-case name as value. The second walks the pairs in text order with an ApplyState
 * that remembers the current group, region and default path, so the effect of an opcode depends on
 * what came before it. A last pass over the whole bank fills in the defaults.
 */
#include "instruments/samplers/SfzTextParser.h"

#include "core/juce/UntrustedText.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Pair = std::pair<std::string, std::string>;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The C library's integer reading (leading white space, a sign, digits; no
// digits read as 0), saturated to the 32-bit range.
int32_t ReadInteger(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (IsSpace(text[i]) || text[i] == '\f' || text[i] == '\v'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    // The cap at 2^32 lies beyond both 32-bit limits, so a long run of digits stays out of range
    // without overflowing the 64-bit value, and the clamp below then gives the limit:
    // "99999999999" ends as 2147483647.
    for (; i < text.size() && IsDigit(text[i]); ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 32);
    value = negative ? -value : value;
    value = std::max<int64_t>(std::numeric_limits<int32_t>::min(),
                              std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(value);
}

// Drops every "//" and what follows up to the next LF (the LF stays).
std::string WithoutComments(const char* text, size_t length)
{
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i)
    {
        // A "//" is cut inside quotes too, since quotes are looked at only later, by SplitLines.
        if (text[i] == '/' && i + 1 < length && text[i + 1] == '/')
        {
            // The scan stops on the LF and the loop's ++i then steps over it, so the LF has to be
            // added here; without it the next line would join this one.
            while (i < length && text[i] != '\n')
                ++i;
            if (i < length)
                out += '\n';
            continue;
        }
        out += text[i];
    }
    return out;
}

// Lines end at CR, LF and TAB, except inside double quotes.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines(1);
    bool quoted = false;
    for (const char c : text)
    {
        // The quote stays in the line and its state carries over line ends, so a quote that is
        // never closed keeps the rest of the text in one line.
        if (c == '"')
            quoted = !quoted;
        if (!quoted && (c == '\r' || c == '\n' || c == '\t'))
        {
            // Only a line with content is closed, so CR LF pairs and blank lines add no empty
            // entries. The last entry may be empty; ScanLine takes nothing from it.
            if (!lines.back().empty())
                lines.emplace_back();
            continue;
        }
        lines.back() += c;
    }
    return lines;
}

// A value such as "../x.wav" or "./x.wav": dots, then a path separator. Read
// as a number it would lose the path.
bool StartsRelativePath(const std::string& line, size_t at)
{
    while (at < line.size() && line[at] == '.')
        ++at;
    return at < line.size() && (line[at] == '/' || line[at] == '\\');
}

// The value that starts right after an "=" at `at`; `at` ends where the
// next key may start.
std::string ReadValue(const std::string& line, size_t& at)
{
    std::string value;
    const size_t n = line.size();
    if (at < n && (line[at] == '-' || IsDigit(line[at])))
    {
        // Going through the number normalises the digits: "007" gives "7" and a lone "-" gives
        // "0".
        const size_t start = at++;
        while (at < n && IsDigit(line[at]))
            ++at;
        value = std::to_string(ReadInteger(line.substr(start, at - start)));
    }
    else if (at < n && line[at] == '.' && !StartsRelativePath(line, at))
    {
        const size_t start = at;
        while (at < n && (line[at] == '.' || IsDigit(line[at])))
            ++at;
        value = juce::String(juce::String(line.substr(start, at - start)).getDoubleValue()).toStdString();
    }
    else
    {
        const size_t start = at;
        while (at < n && line[at] != '<' && line[at] != '=' && line[at] != '\r' && line[at] != '\n')
            ++at;
        if (at < n && line[at] == '=')
        {
            // The word before this "=" is the next key.
            size_t space = at;
            // With "sample=my kick.wav lokey=36" the scan stops at the second "=", walks back to
            // the space before "lokey" and yields "my kick.wav", leaving `at` on that space. With
            // no space to find, as in "a=b=c", the value of a is empty and b is read as the next
            // key.
            while (space > start && line[space - 1] != ' ')
                --space;
            at = space > start ? space - 1 : start;
        }
        value = line.substr(start, at - start);
    }
    for (char& c : value)
        if (c == '\\')
            c = '/';
    return value;
}

// The outer loop takes a header, the inner one the pairs up to the next "<" or the end, so
// "<region>lokey=36 hikey=48" appends three pairs.
void ScanLine(const std::string& line, std::vector<Pair>& pairs)
{
    const size_t n = line.size();
    size_t at = 0;
    while (true)
    {
        while (at < n && IsSpace(line[at]))
            ++at;
        if (at >= n)
            return;
        if (line[at] == '<')
        {
            const size_t close = line.find('>', at + 1);
            if (close == std::string::npos)
                return;
            std::string name = line.substr(at + 1, close - at - 1);
            for (char& c : name)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            pairs.emplace_back("header", name);
            at = close + 1;
        }
        while (true)
        {
            while (at < n && IsSpace(line[at]))
                ++at;
            const size_t start = at;
            while (at < n && line[at] != '<' && line[at] != '=' && line[at] != '\r' && line[at] != '\n')
                ++at;
            std::string key = line.substr(start, at - start);
            if (at < n && line[at] == '=')
            {
                ++at;
                std::string value = ReadValue(line, at);
                pairs.emplace_back(std::move(key), std::move(value));
                continue;
            }
            if (!key.empty())
                pairs.emplace_back(std::move(key), std::string());
            break;
        }
        // A "<" without its ">" would stop here again: the outer loop
        // returns then, so every pass moves on.
    }
}

// Keys are matched by their start because ScanLine leaves the space of "lokey = 36" at the end of
// the key.
bool StartsWith(const std::string& key, const char* name)
{
    return key.compare(0, std::char_traits<char>::length(name), name) == 0;
}

juce::String Trimmed(const std::string& value)
{
    return StringFromUntrustedText(value.c_str()).trim();
}

// Both pointers lead into vectors of the bank, where an append may move the elements, so they are
// set again after each append.
struct ApplyState
{
    SfzGroup* group = nullptr;
    SfzRegion* region = nullptr;
    juce::String defaultPath;
    int groupNumber = 1;
};

// Labels count from 1 in each parse, whatever groups the bank already holds. The region is cleared
// so that opcodes before the next "<region>" do not reach the previous group.
void NewGroup(SFZBank& bank, ApplyState& state)
{
    bank.groups.emplace_back();
    bank.groups.back().label = "Group " + juce::String(state.groupNumber++);
    state.group = &bank.groups.back();
    state.region = nullptr;
}

void ApplyOpcode(const Pair& pair, ApplyState& state)
{
    const std::string& key = pair.first;
    if (StartsWith(key, "group_label"))
    {
        if (state.group != nullptr)
            state.group->label = Trimmed(pair.second);
        return;
    }
    if (StartsWith(key, "default_path"))
    {
        state.defaultPath = Trimmed(pair.second);
        return;
    }
    // Opcodes between "<group>" and its first "<region>" end here: a group passes no values on to
    // its regions.
    SfzRegion* const r = state.region;
    if (r == nullptr)
        return;
    if (StartsWith(key, "sample"))
    {
        // Path and name are joined as the sample is read, with no slash added, so default_path
        // must come earlier and bring its own. It stays in force across groups.
        r->sample = state.defaultPath + Trimmed(pair.second);
        return;
    }
    static const std::pair<const char*, int32_t SfzRegion::*> kNumbers[] = {{"pitch_keycenter", &SfzRegion::keyCentre},
                                                                            {"offset", &SfzRegion::offset},
                                                                            {"end", &SfzRegion::end},
                                                                            {"lokey", &SfzRegion::lokey},
                                                                            {"hikey", &SfzRegion::hikey},
                                                                            {"lovel", &SfzRegion::lovel},
                                                                            {"hivel", &SfzRegion::hivel},
                                                                            {"loop_start", &SfzRegion::loopStart},
                                                                            {"loop_end", &SfzRegion::loopEnd}};
    // No name in the table is the start of another, so their order does not matter.
    for (const auto& number : kNumbers)
        if (StartsWith(key, number.first))
        {
            r->*number.second = ReadInteger(pair.second);
            return;
        }
}
} // namespace

bool ParseSFZText(const char* text, size_t length, SFZBank& bank)
{
    std::vector<Pair> pairs;
    // A null text gives no pairs, but the defaults below still apply to what the bank holds.
    if (text != nullptr)
        for (const std::string& line : SplitLines(WithoutComments(text, length)))
            ScanLine(line, pairs);

    ApplyState state;
    for (const Pair& pair : pairs)
    {
        if (pair.first == "header")
        {
            if (pair.second == "group")
                NewGroup(bank, state);
            else if (pair.second == "region")
            {
                // A region ahead of any "<group>" opens a numbered group to hold it.
                if (state.group == nullptr)
                    NewGroup(bank, state);
                state.group->regions.emplace_back();
                state.region = &state.group->regions.back();
            }
            continue;
        }
        ApplyOpcode(pair, state);
    }

    for (SfzGroup& group : bank.groups)
        for (SfzRegion& region : group.regions)
        {
            // This needs the text's last default_path, so it waits until all pairs are applied.
            if (region.sample.isEmpty())
                region.sample = state.defaultPath;
            // A range written as 0..0 counts as not set, just like one that was left out.
            if (region.lokey == 0 && region.hikey == 0)
                region.hikey = 127;
            if (region.lovel == 0 && region.hivel == 0)
                region.hivel = 127;
        }
    return true;
}

bool ParseSFZText(const juce::String& text, SFZBank& bank)
{
    const juce::String::CharPointerType utf8 = text.getCharPointer();
    // sizeInBytes counts the closing NUL, which is not part of the text.
    return ParseSFZText(utf8.getAddress(), utf8.sizeInBytes() - 1, bank);
}
