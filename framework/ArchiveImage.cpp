/*
 * Flattens a tree into bytes and rebuilds it, depth first. WriteNode and ReadNode handle the
 * fields in the same order and must change together. One cursor is shared by the whole recursion,
 * so when a child node has been read it already stands at the parent's next entry. Compress is a
 * separate step on the finished image, and Read expects it undone.
 */
#include "framework/ArchiveImage.h"

#include "framework/ArchiveFileTree.h"

#include <zstd.h>

namespace ArchiveImage
{
namespace
{
void WriteNode(const ArchiveFileTree& node, ByteBuffer& out)
{
    const auto& entries = node.GetEntries();
    out.WriteInt32((int32_t)entries.size());
    for (const auto& [name, child] : entries)
    {
        out.WriteInt32(kEntryTag);
        out.WriteBytes(name.data(), (int32_t)name.size());
        out.WriteByte(0);
        const ByteBuffer& data = child->GetOwnData();
        out.WriteInt32(data.size);
        out.WriteBytes(data.data, data.size);
        // A leaf writes a count of 0, which ends the recursion here and in the reader.
        WriteNode(*child, out);
    }
}

// Reads little-endian values over [position, end); every read checks room.
struct Cursor
{
    const uint8_t* image;
    size_t position;
    size_t end;

    // position must not pass end, or this unsigned subtraction would wrap to a huge value.
    size_t Remaining() const { return end - position; }

    bool ReadUInt32(uint32_t& value)
    {
        if (Remaining() < 4)
            return false;
        const uint8_t* p = image + position;
        // Building the value from single bytes works for any alignment and host byte order: C0 02
        // 00 00 gives 192 + 2 * 256 = 704.
        value = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
        position += 4;
        return true;
    }
};

bool ReadNode(Cursor& cursor, ArchiveFileTree& node, int depth)
{
    // The root is depth 0, so 64 levels below it are accepted and the 65th fails. This bounds the
    // stack use.
    if (depth > kMaxDepth)
        return false;
    uint32_t count = 0;
    if (!cursor.ReadUInt32(count))
        return false;
    // Nothing is reserved from count; one that is too large fails when the bytes run out.
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t tag = 0;
        if (!cursor.ReadUInt32(tag))
            return false;
        // The name runs to the next NUL, or to the end of the image.
        const uint8_t* nameStart = cursor.image + cursor.position;
        size_t nameLength = 0;
        while (nameLength < cursor.Remaining() && nameStart[nameLength] != 0)
            ++nameLength;
        cursor.position += nameLength;
        if (cursor.Remaining() == 0)
            return false; // no NUL, so no length either
        ++cursor.position;
        // A repeated name returns the existing child, so its data is appended and its entries are
        // merged.
        ArchiveFileTree& child = node.OpenEntry(std::string(reinterpret_cast<const char*>(nameStart), nameLength));
        uint32_t length = 0;
        if (!cursor.ReadUInt32(length) || length > cursor.Remaining())
            return false;
        if (length != 0)
        {
            // The cast fits because Read limits the whole image to less than INT32_MAX bytes.
            child.GetData()->WriteBytes(cursor.image + cursor.position, (int32_t)length);
            cursor.position += length;
        }
        if (!ReadNode(cursor, child, depth + 1))
            return false;
    }
    return true;
}
} // namespace

// One entry "a" with 2 data bytes takes 8 + 4 + 4 + 2 + 4 + 2 + 4 = 28 bytes, the last 4 being the
// child's zero count.
void Write(const ArchiveFileTree& tree, ByteBuffer& out)
{
    out.WriteInt32(kMagic);
    out.WriteInt32(kFormat);
    WriteNode(tree, out);
}

bool Read(const uint8_t* image, size_t size, ArchiveFileTree& tree)
{
    if (image == nullptr || size < (size_t)kHeaderSize || size >= (size_t)INT32_MAX)
        return false;
    Cursor cursor{image, 0, size};
    uint32_t magic = 0;
    // The size test above guarantees these 4 bytes, so the result needs no check.
    cursor.ReadUInt32(magic);
    if (magic != (uint32_t)kMagic)
        return false;
    cursor.position = kHeaderSize; // the format word is not tested
    return ReadNode(cursor, tree, 0);
}

bool Compress(const ByteBuffer& image, ByteBuffer& out)
{
    const size_t bound = ZSTD_compressBound((size_t)image.size);
    // The sum is formed in 64 bits because it could overflow the buffer's 32-bit sizes.
    if (ZSTD_isError(bound) || (int64_t)out.size + (int64_t)bound >= INT32_MAX)
        return false;
    if ((int64_t)out.capacity - out.size <= (int64_t)bound && !out.Expand((int32_t)bound))
        return false;
    // zstd writes directly behind the existing bytes; size grows after success alone, so a failed
    // attempt adds nothing to out.
    const size_t written = ZSTD_compress(out.data + out.size, bound, image.data, (size_t)image.size, kCompressionLevel);
    if (ZSTD_isError(written) || written > bound)
        return false;
    out.size += (int32_t)written;
    return true;
}
} // namespace ArchiveImage
