#include "framework/ReplaceFile.h"

namespace
{
template <typename WriteFunction>
bool ReplaceThroughTemporary(const juce::File& target, WriteFunction&& write)
{
    if (target.isDirectory())
        return false; // never replace a folder
    juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream(temporary.getFile(), 8192);
        if (!stream.openedOk())
            return false;
        if (!write(stream))
            return false;
        stream.flush();
        if (stream.getStatus().failed())
            return false;
        // A short write (a full disk, a file-size limit) sets no error status:
        // the file must hold every byte given.
        if (temporary.getFile().getSize() != stream.getPosition())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

bool ReplaceFileWithBytes(const juce::File& target, const void* bytes, size_t size)
{
    return ReplaceThroughTemporary(
        target, [&](juce::FileOutputStream& stream) { return size == 0 || stream.write(bytes, size); });
}

bool ReplaceFileWithText(const juce::File& target, const juce::String& text)
{
    return ReplaceThroughTemporary(
        target, [&](juce::FileOutputStream& stream) { return stream.writeText(text, false, false, "\r\n"); });
}
