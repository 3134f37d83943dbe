// Reading the layered sampler's instrument list: sources into a bank local to
// the read, layers with copies of the regions of the groups they name.
#include "core/CanvasColor.h"
#include "core/StateTextNode.h"
#include "instruments/samplers/CorvSamplerModule.h"
#include "instruments/samplers/ExsBankLoader.h"
#include "instruments/samplers/SfzBankLoader.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>

namespace
{
// Leading ASCII digits (after a "-" when signed is set): the number and where
// reading stopped. Nothing read gives {0, start}.
struct LeadingNumber
{
    long long value = 0;
    // Index just past the last digit, with the sign counted: 2 for "-6db".
    size_t end = 0;
    // Tells "0db" from "db", which both have the value 0.
    bool any = false;
};

LeadingNumber ReadLeadingNumber(const std::string& text, bool isSigned)
{
    LeadingNumber number;
    size_t i = 0;
    const bool negative = isSigned && !text.empty() && text[0] == '-';
    if (negative)
        ++i;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i)
    {
        number.any = true;
        // Digits beyond this limit are passed over but not added, so the value cannot overflow and
        // end still lands on the unit. "12345678901" gives 1234567890.
        if (number.value < 1000000000LL)
            number.value = number.value * 10 + (text[i] - '0');
    }
    number.end = i;
    if (negative)
        number.value = -number.value;
    return number;
}

// "36..60": two numbers separated by any run of dots and spaces; both 0 for a
// value shorter than 4 characters.
void ReadRange(const std::string& value, int32_t& low, int32_t& high)
{
    low = high = 0;
    if (value.size() < 4)
        return;
    // For "36..60" this reads 36 and stops at index 2; the dots move at to 4, and the rest reads
    // as 60. With another separator, as in "36-60", the second number finds no digit and high is
    // 0.
    const LeadingNumber first = ReadLeadingNumber(value, false);
    size_t at = first.end;
    while (at < value.size() && (value[at] == '.' || value[at] == ' '))
        ++at;
    const LeadingNumber second = ReadLeadingNumber(value.substr(at), false);
    low = static_cast<int32_t>(first.value);
    high = static_cast<int32_t>(second.value);
}

// A signed integer with the unit right after it ("-6db", "20ms"); false
// without the unit, leaving number unchanged.
bool ReadWithUnit(const std::string& value, const char* unit, long long& number)
{
    const LeadingNumber read = ReadLeadingNumber(value, true);
    // The whole remainder must equal the unit, so "-6 db" and "-6dbx" are both refused.
    if (!read.any || value.compare(read.end, std::string::npos, unit) != 0)
        return false;
    number = read.value;
    return true;
}

// Searches from the back, so a later source overrides an earlier one with the same label. The
// pointer refers into the bank and must not be kept while groups are added; ApplyLayerEntry copies
// the regions at once.
const SfzGroup* LastGroupLabelled(const SFZBank& bank, const juce::String& label)
{
    for (auto group = bank.groups.rbegin(); group != bank.groups.rend(); ++group)
        if (group->label == label)
            return &*group;
    return nullptr;
}

// Applies one "key: value" entry to the layer. Unknown keys, and numbers without their unit, leave
// the layer's present value.
void ApplyLayerEntry(SamplerLayer& layer, const std::string& key, const std::string& value, const SFZBank& bank)
{
    long long number = 0;
    if (key == "program")
    {
        layer.program = juce::String::fromUTF8(UnquotedText(value).c_str());
        // Only groups loaded so far are found, so a source has to stand before the layers that use
        // it. A label without a group leaves the layer with no regions.
        const SfzGroup* group = LastGroupLabelled(bank, layer.program);
        layer.regions = group != nullptr ? group->regions : std::vector<SfzRegion>();
    }
    else if (key == "pitch")
        ReadRange(value, layer.pitchLow, layer.pitchHigh);
    else if (key == "strike")
        ReadRange(value, layer.strikeLow, layer.strikeHigh);
    else if (key == "gain" && ReadWithUnit(value, "db", number))
        layer.gain = DBToGain(static_cast<float>(std::clamp<long long>(number, -100, 0)), -100.0f);
    else if (key == "delay" && ReadWithUnit(value, "ms", number))
        layer.delay = static_cast<double>(std::clamp<long long>(number, 0, 10000)) / 1000.0;
    else if (key == "attack" && ReadWithUnit(value, "ms", number))
        layer.attack = static_cast<double>(std::clamp<long long>(number, 0, 10000)) / 1000.0;
    else if (key == "articulation")
        layer.articulation = value == "legato"     ? kArticulationLegato
                             : value == "staccato" ? kArticulationStaccato
                                                   : kArticulationAny;
}

// Skips an optional "(" WORD ")".
void SkipParenthesised(StateTextParser& parser)
{
    if (!parser.AcceptToken("("))
        return;
    // An empty pair ends here. Otherwise one word is dropped, and a missing ")" is tolerated.
    if (!parser.AcceptToken(")"))
    {
        parser.NextToken();
        parser.AcceptToken(")");
    }
}
} // namespace

std::string UnquotedText(const std::string& text)
{
    // With at least two characters, front and back are different ones, so a lone quote cannot
    // count as a pair.
    if (text.size() < 2)
        return {};
    if (text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

// Expects a name, ":", "Instrument" and "{", then handles "key: value" pairs in file order until
// "}" or the end of the text. Layers are resolved as they are met, against the sources read up to
// that point.
bool CorvSamplerModule::LoadInstrumentList(std::vector<SamplerLayer>& layers, const juce::String& path)
{
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return false;
    const juce::File file(path);
    if (!file.existsAsFile())
        return false;
    const std::string text = file.loadFileAsString().toStdString();
    // The parser takes its length as int32_t, so a longer text would not survive the cast.
    if (text.empty() || text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return false;
    StateTextParser parser(text.data(), static_cast<int32_t>(text.size()));
    if (parser.NextToken() == nullptr || !parser.AcceptToken(":") || !parser.AcceptToken("Instrument") ||
        !parser.AcceptToken("{"))
        return false;

    // Lives only for this call; the layers keep their own copies of the regions.
    SFZBank bank;
    bool sourceFailed = false;
    for (;;)
    {
        const char* keyToken = parser.NextToken();
        // The end of the text closes the list too, so without a final "}" the layers read so far
        // are kept and the result is still true.
        if (keyToken == nullptr || std::string(keyToken) == "}")
            break;
        const std::string key = keyToken;
        // A word without a colon is dropped and the next token is tried as a key.
        if (!parser.AcceptToken(":"))
            continue;
        const char* valueToken = parser.NextToken();
        if (valueToken == nullptr)
            break;
        const std::string value = valueToken;
        SkipParenthesised(parser);
        // The value marks a layer, whatever its key is.
        if (value == "Layer")
        {
            StateTextNode block;
            parser.ParseBlock(block);
            SamplerLayer layer;
            for (int32_t i = 0; const StateTextNode* entry = block.Child(i); ++i)
            {
                // Only the first child counts as the value; an entry without one is applied with
                // an empty text.
                const StateTextNode* entryValue = entry->Child(0);
                ApplyLayerEntry(layer, entry->name, entryValue != nullptr ? entryValue->name : std::string(), bank);
            }
            layers.push_back(std::move(layer));
        }
        else if (key == "source" && !sourceFailed)
        {
            const juce::String source = juce::String::fromUTF8(UnquotedText(value).c_str());
            // A failed EXS source blocks the later sources of both kinds, but layers are still
            // read. The result of an SFZ source is not looked at.
            if (source.endsWithIgnoreCase(".exs"))
                sourceFailed = !LoadEXSBank(source, bank);
            else if (source.endsWithIgnoreCase(".sfz"))
                LoadSFZBank(source, bank);
        }
    }
    return true;
}
