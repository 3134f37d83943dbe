#pragma once

#include "core/ByteBuffer.h"

#include <cstddef>
#include <cstdint>

class ArchiveFileTree;

// The archive image: the program's container format, all integers 32-bit
// little-endian.
//
//   magic 704, format word 514, root node
//   node  = count, then count entries in ascending name order
//   entry = tag 1111, name bytes and a NUL, data length, data bytes, child node
//
// The root's own data is never part of an image. Readers skip the tag and the
// format word untested.
namespace ArchiveImage
{
constexpr int32_t kMagic = 704;
constexpr int32_t kFormat = 514;
constexpr int32_t kEntryTag = 1111;
constexpr int32_t kHeaderSize = 8;
// zstd caps the level at its highest (22).
constexpr int kCompressionLevel = 100;
// Nodes nested deeper than this make an image damaged: real archives hold a
// patch and its resource folders a few levels deep.
constexpr int kMaxDepth = 64;

// Appends the uncompressed image of tree to out.
void Write(const ArchiveFileTree& tree, ByteBuffer& out);

// Reads the nodes of an uncompressed image into tree. False when the magic is
// wrong or the image is damaged: a count, name or length that runs past the
// end, or nesting deeper than kMaxDepth (tree then holds what was read).
bool Read(const uint8_t* image, size_t size, ArchiveFileTree& tree);

// Appends image compressed as one zstd frame that records its content size.
// False (out unchanged) when compression fails.
bool Compress(const ByteBuffer& image, ByteBuffer& out);
} // namespace ArchiveImage
