#pragma once

#include "core/ByteBuffer.h"

#include <juce_core/juce_core.h>

#include <cstdint>

// The whole-file loader: every whole-file read of the program goes through
// it. A file is read into memory and decoded by its kind.
enum FileDataKind : int
{
    kFileDataRaw = 0,
    kFileDataZstd = 2,
    kFileDataXz = 3,
    kFileDataAudio = 4,
};

// Largest decoded size taken from a file's own header (zstd content size,
// XZ chunk sizes): larger claims are refused before any memory is reserved.
constexpr int64_t kMaxDecodedFileSize = int64_t(1) << 30;

// Reads the whole file into out and decodes it: ".zst" as zstd, ".xz" as XZ,
// ".wav", ".caf", ".aif" and ".mp3" as audio (the first channel's samples as
// 32-bit floats, in whole blocks of 256 samples), any other extension as zstd
// when the bytes start with a zstd frame that records its content size, else
// raw. kind receives the kind chosen. Returns an error text, empty on success.
juce::String LoadFileData(const juce::File& file, ByteBuffer& out, int& kind);

// The decoding step alone, for blocks already in memory. out's previous bytes
// are overwritten from its start; its size becomes the decoded size.
juce::String DecodeFileData(const void* bytes, size_t size, int kind, ByteBuffer& out);
