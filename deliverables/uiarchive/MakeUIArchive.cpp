// Build step: makes the program's UI archive, a zip whose ".font" entries are
// JUCE custom-typeface streams converted from font files, and writes it both
// as a zip file and as a C++ source that holds its bytes
// (TonvikUIArchive / TonvikUIArchiveSize).
//
// Usage: MakeUIArchive OUT.zip OUT.cpp ENTRY=NAME=FONTFILE...
//   ENTRY: the entry's name in the zip ("optima.font"); NAME: the typeface
//   name stored in the stream; FONTFILE: a TrueType or OpenType file.
// Every entry carries the same time stamp, so the bytes depend on the fonts
// alone. Exits with 1 and a message on a missing or unreadable font.
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
// Printable ASCII and the Latin-1 supplement.
struct CharacterRange
{
    juce::juce_wchar first;
    int count;
};
constexpr CharacterRange kRanges[] = {{32, 95}, {160, 96}};

bool ConvertFont(const juce::File& fontFile, const juce::String& name, juce::MemoryBlock& out)
{
    juce::MemoryBlock data;
    if (!fontFile.loadFileAsData(data) || data.getSize() == 0)
        return false;
    const juce::Typeface::Ptr source = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    if (source == nullptr)
        return false;
    juce::CustomTypeface typeface;
    typeface.setCharacteristics(name, source->getAscent(), false, false, ' ');
    for (const CharacterRange& range : kRanges)
        typeface.addGlyphsFromOtherTypeface(*source, range.first, range.count);
    juce::MemoryOutputStream stream(out, false);
    return typeface.writeToStream(stream);
}

juce::String CppSource(const juce::MemoryBlock& zip)
{
    juce::MemoryOutputStream text;
    text << "// Made by MakeUIArchive at build time.\n#include <cstddef>\n"
         << "extern const unsigned char TonvikUIArchive[] = {";
    const auto* bytes = static_cast<const unsigned char*>(zip.getData());
    for (size_t i = 0; i < zip.getSize(); ++i)
        text << (i % 24 == 0 ? "\n" : "") << static_cast<int>(bytes[i]) << ",";
    text << "};\nextern const size_t TonvikUIArchiveSize = " << static_cast<juce::int64>(zip.getSize()) << ";\n";
    return text.toString();
}
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc < 4)
    {
        std::cerr << "usage: MakeUIArchive OUT.zip OUT.cpp ENTRY=NAME=FONTFILE...\n";
        return 1;
    }
    const juce::Time stamp(2024, 0, 1, 0, 0, 0, 0, false);
    juce::ZipFile::Builder builder;
    for (int i = 3; i < argc; ++i)
    {
        const juce::StringArray parts = juce::StringArray::fromTokens(juce::String(argv[i]), "=", "");
        if (parts.size() != 3)
        {
            std::cerr << "MakeUIArchive: not ENTRY=NAME=FONTFILE: " << argv[i] << "\n";
            return 1;
        }
        juce::MemoryBlock converted;
        if (!ConvertFont(juce::File(parts[2]), parts[1], converted))
        {
            std::cerr << "MakeUIArchive: cannot read the font " << parts[2] << "\n";
            return 1;
        }
        builder.addEntry(new juce::MemoryInputStream(converted, true), 9, parts[0], stamp);
    }

    juce::MemoryBlock zip;
    {
        juce::MemoryOutputStream stream(zip, false);
        if (!builder.writeToStream(stream, nullptr))
            return 1;
    }
    const juce::File zipFile(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    const juce::File cppFile(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));
    if (!zipFile.replaceWithData(zip.getData(), zip.getSize()) || !cppFile.replaceWithText(CppSource(zip)))
    {
        std::cerr << "MakeUIArchive: cannot write " << argv[1] << " or " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
