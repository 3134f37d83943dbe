#include "app/ZipUnpack.h"

#include <cstring>
#include <memory>

namespace
{
// Strict UTF-8 without C0 control characters: no overlong forms, no
// surrogates, nothing above U+10FFFF. Anything else would reach juce::File as
// a name it cannot take apart reliably.
bool IsCleanText(const unsigned char* p, size_t n)
{
    size_t i = 0;
    while (i < n)
    {
        const unsigned char c = p[i];
        if (c < 0x20 || c == 0x7f)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        int more = 0;
        uint32_t code = 0;
        uint32_t lowest = 0;
        if (c >= 0xc2 && c <= 0xdf)
        {
            more = 1;
            code = c & 0x1fu;
            lowest = 0x80;
        }
        else if (c >= 0xe0 && c <= 0xef)
        {
            more = 2;
            code = c & 0x0fu;
            lowest = 0x800;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            more = 3;
            code = c & 0x07u;
            lowest = 0x10000;
        }
        else
            return false;
        if (n - i <= static_cast<size_t>(more))
            return false;
        for (int k = 1; k <= more; ++k)
        {
            const unsigned char f = p[i + static_cast<size_t>(k)];
            if ((f & 0xc0u) != 0x80u)
                return false;
            code = (code << 6) | (f & 0x3fu);
        }
        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

// The archive's bytes of an entry name (JUCE keeps them as they were).
const unsigned char* NameBytes(const juce::String& name, size_t& n)
{
    const char* text = name.toRawUTF8();
    n = std::strlen(text);
    return reinterpret_cast<const unsigned char*>(text);
}

// An entry name, taken as the archive's bytes, that stays inside the folder it
// is unpacked into: relative, no drive letter, no ".." part ("\" separates
// parts as "/" does).
bool IsContainedName(const juce::String& name)
{
    size_t n = 0;
    const unsigned char* bytes = NameBytes(name, n);
    if (n == 0 || bytes[0] == '/' || bytes[0] == '\\' || std::memchr(bytes, ':', n) != nullptr)
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= n; ++i)
    {
        if (i < n && bytes[i] != '/' && bytes[i] != '\\')
            continue;
        if (i - start == 2 && bytes[start] == '.' && bytes[start + 1] == '.')
            return false;
        start = i + 1;
    }
    return true;
}

bool IsFolderName(const juce::String& name)
{
    return name.endsWithChar('/') || name.endsWithChar('\\');
}

// Copies in to out (null: only counts) until the stream ends; false as soon
// as more than room bytes came, with no more than room bytes written.
bool CopyWithin(juce::InputStream& in, juce::OutputStream* out, juce::int64& room)
{
    constexpr int kChunk = 65536;
    juce::HeapBlock<char> chunk(kChunk);
    for (;;)
    {
        const int n = in.read(chunk.get(), kChunk);
        if (n <= 0)
            return true;
        if (n > room)
        {
            if (out != nullptr && room > 0)
                out->write(chunk.get(), static_cast<size_t>(room));
            room = 0;
            return false;
        }
        if (out != nullptr && !out->write(chunk.get(), static_cast<size_t>(n)))
            return true; // a failed write shows in the stream's status
        room -= n;
    }
}

// Whether a folder between folder (excluded) and the target's parent is a link.
bool LeadsThroughLink(const juce::File& folder, const juce::File& parent)
{
    for (juce::File p = parent; p != folder; p = p.getParentDirectory())
    {
        if (p.isSymbolicLink())
            return true;
        if (p == p.getParentDirectory())
            return true; // left the folder: never write there
    }
    return false;
}

juce::String TooLarge(juce::int64 maxBytes)
{
    return "Zip archive unpacks to more than " + juce::String(maxBytes) + " bytes";
}

// Writes entry i of the archive; "" or the reason it failed.
juce::String WriteEntry(juce::ZipFile& archive, int i, const juce::File& folder, juce::int64& room,
                        juce::int64 maxBytes)
{
    const juce::ZipFile::ZipEntry& entry = *archive.getEntry(i);
    const juce::String path = entry.filename.replaceCharacter('\\', '/');
    const juce::File target = folder.getChildFile(path);
    if (!target.isAChildOf(folder))
        return "Zip entry outside the folder: " + path;
    // The link check comes before the old file goes, which could lie beyond a link.
    if (LeadsThroughLink(folder, target.getParentDirectory()))
        return "Parent directory leads through symlink for target file: " + target.getFullPathName();
    if (IsFolderName(path))
        return target.createDirectory().failed() ? "Failed to create folder: " + target.getFullPathName()
                                                 : juce::String();
    const std::unique_ptr<juce::InputStream> in(archive.createStreamForEntry(i));
    if (in == nullptr)
        return "Failed to open the zip file for reading";
    if (target.exists() && !target.deleteFile())
        return "Failed to write to target file: " + target.getFullPathName();
    if (target.getParentDirectory().createDirectory().failed())
        return "Failed to create target folder: " + target.getParentDirectory().getFullPathName();
    bool within = true;
    {
        juce::FileOutputStream out(target);
        if (out.failedToOpen())
            return "Failed to write to target file: " + target.getFullPathName();
        within = CopyWithin(*in, &out, room);
        out.flush();
        if (out.getStatus().failed())
            return "Failed to write to target file: " + target.getFullPathName();
    }
    if (!within)
        return TooLarge(maxBytes);
    target.setLastModificationTime(entry.fileTime);
    return {};
}
} // namespace

juce::String UnpackZip(const juce::File& zip, const juce::File& folder, juce::int64 maxBytes)
{
    juce::ZipFile archive(zip);
    if (archive.getNumEntries() == 0)
        return "Not a zip archive or empty: " + zip.getFileName();

    // Names, links and the declared sizes first: the cheap refusals.
    juce::int64 declared = 0;
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const juce::ZipFile::ZipEntry* entry = archive.getEntry(i);
        size_t n = 0;
        const unsigned char* name = NameBytes(entry->filename, n);
        if (!IsCleanText(name, n))
            return "Zip entry name is not UTF-8 text";
        if (!IsContainedName(entry->filename))
            return "Zip entry outside the folder: " + entry->filename;
        if (entry->isSymbolicLink)
            return "Zip entry is a symbolic link: " + entry->filename;
        if (entry->uncompressedSize < 0 || entry->uncompressedSize > maxBytes - declared)
            return TooLarge(maxBytes);
        declared += entry->uncompressedSize;
    }

    // Then what the entries really inflate to, before anything is written.
    juce::int64 room = maxBytes;
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        if (IsFolderName(archive.getEntry(i)->filename))
            continue;
        const std::unique_ptr<juce::InputStream> in(archive.createStreamForEntry(i));
        if (in == nullptr)
            return "Failed to open the zip file for reading";
        if (!CopyWithin(*in, nullptr, room))
            return TooLarge(maxBytes);
    }

    room = maxBytes;
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const juce::String error = WriteEntry(archive, i, folder, room, maxBytes);
        if (error.isNotEmpty())
            return error;
    }
    return {};
}
