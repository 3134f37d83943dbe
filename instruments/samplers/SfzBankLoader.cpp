/*
 * Turns a bank path into SFZ text and passes it to ParseSFZText, which appends to the caller's
 * bank. The built-in table is searched first, so a file on disk with the same path is not read. A
 * path that yields no data still goes through the parser, as empty text.
 */
#include "instruments/samplers/SfzBankLoader.h"

#include "instruments/samplers/SfzTextParser.h"

#include <cstddef>

// The six texts, embedded at build time from instruments/samplers/banks/.
extern const unsigned char TonvikSfzCello[], TonvikSfzSax[], TonvikSfzBrass[], TonvikSfzBassoon[], TonvikSfzFlute[],
    TonvikSfzClarinet[];
extern const size_t TonvikSfzCelloSize, TonvikSfzSaxSize, TonvikSfzBrassSize, TonvikSfzBassoonSize, TonvikSfzFluteSize,
    TonvikSfzClarinetSize;

namespace
{
struct BuiltInText
{
    const char* path;
    const unsigned char* bytes;
    // A reference, so the size is read when the text is used and not while the table is set up.
    const size_t& size;
};

const BuiltInText kBuiltIn[] = {
    {"/Corvane/Cello.sfz", TonvikSfzCello, TonvikSfzCelloSize},
    {"/Corvane/Sax.sfz", TonvikSfzSax, TonvikSfzSaxSize},
    {"/Corvane/Brass.sfz", TonvikSfzBrass, TonvikSfzBrassSize},
    {"/Corvane/Bassoon.sfz", TonvikSfzBassoon, TonvikSfzBassoonSize},
    {"/Corvane/Flute.sfz", TonvikSfzFlute, TonvikSfzFluteSize},
    {"/Corvane/Clarinet.sfz", TonvikSfzClarinet, TonvikSfzClarinetSize},
};

const BuiltInText* FindBuiltIn(const juce::String& path)
{
    for (const BuiltInText& text : kBuiltIn)
        if (path == text.path)
            return &text;
    return nullptr;
}
} // namespace

juce::String GetBuiltInSfzText(const juce::String& path)
{
    const BuiltInText* const text = FindBuiltIn(path);
    if (text == nullptr)
        return {};
    // The length is passed explicitly, so the bytes need no terminating zero.
    return juce::String::fromUTF8(reinterpret_cast<const char*>(text->bytes), static_cast<int>(text->size));
}

bool LoadSFZBank(const juce::String& path, SFZBank& bank)
{
    if (const BuiltInText* const text = FindBuiltIn(path))
        return ParseSFZText(reinterpret_cast<const char*>(text->bytes), text->size, bank);
    juce::MemoryBlock bytes;
    if (path.isNotEmpty())
    {
        // getChildFile returns an absolute path as it is.
        const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
        // A failed read may leave part of the file behind, so it is dropped before parsing.
        if (file.existsAsFile() && !file.loadFileAsData(bytes))
            bytes.reset();
    }
    return ParseSFZText(static_cast<const char*>(bytes.getData()), bytes.getSize(), bank);
}
