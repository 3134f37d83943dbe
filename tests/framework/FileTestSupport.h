#pragma once

// Small helpers for the file tests: a temporary folder, files written and
// read byte-exact, and the command-line tools run on them.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace filetest
{
using Bytes = std::vector<uint8_t>;

struct TempFolder
{
    TempFolder() : folder(juce::File::createTempFile("tonvik_files")) { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File operator/(const char* name) const { return folder.getChildFile(name); }
    juce::File folder;
};

inline void Write(const juce::File& file, const Bytes& bytes)
{
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out(file);
    out.setPosition(0);
    out.truncate();
    // An empty vector's data() may be null, which FileOutputStream::write refuses.
    if (!bytes.empty())
        out.write(bytes.data(), bytes.size());
}

inline Bytes Read(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    const auto* p = static_cast<const uint8_t*>(block.getData());
    return Bytes(p, p + block.getSize());
}

inline std::string Quoted(const juce::File& file)
{
    return "'" + file.getFullPathName().toStdString() + "'";
}

// Runs a shell command; true when it exits with 0.
inline bool Shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// Deterministic test bytes: text-like lines with some noise.
inline Bytes TextLikeBytes(size_t count, uint32_t seed)
{
    Bytes out;
    uint32_t state = seed * 2654435761u + 1;
    const char* words[] = {"string ", "fret ", "pitch ", "note ", "chord ", "gain : ", "{\n", "}\n"};
    while (out.size() < count)
    {
        state = state * 1664525u + 1013904223u;
        std::string piece = words[(state >> 24) % 8];
        if ((state >> 8) % 5 == 0)
            piece += std::to_string((state >> 12) % 997) + "\n";
        out.insert(out.end(), piece.begin(), piece.end());
    }
    out.resize(count);
    return out;
}
} // namespace filetest
