#include "io/FxbStateCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
// The chunk layouts of the VST2 SDK, as byte offsets.
constexpr size_t kHeaderBytes = 28;    // magic, size, kind, version, id, fx version, count
constexpr size_t kBankPrograms = 156;  // header + 128 reserved bytes
constexpr size_t kProgramParams = 56;  // header + 28-byte name
constexpr size_t kBankChunk = 160;     // bank header + chunk size
constexpr size_t kProgramChunk = 60;   // program header + chunk size
constexpr int64_t kMaxCount = 1 << 20; // programs or parameters: far beyond any plug-in

// Values are big-endian; magics may be written either way round.
int32_t ReadInt(const uint8_t* at)
{
    return static_cast<int32_t>((uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) |
                                uint32_t(at[3]));
}

bool IsMagic(const uint8_t* at, const char* name)
{
    return std::memcmp(at, name, 4) == 0 ||
           (at[0] == name[3] && at[1] == name[2] && at[2] == name[1] && at[3] == name[0]);
}

bool Refuse(std::string& why, const char* text)
{
    why = text;
    return false;
}

// A chunk that ends in chunkSize bytes of the plug-in's own data.
bool ChunkFits(const uint8_t* bytes, size_t size, size_t sizeAt, std::string& why)
{
    if (size < sizeAt + 4)
        return Refuse(why, "chunk shorter than its header");
    const int32_t chunkSize = ReadInt(bytes + sizeAt);
    if (chunkSize < 0 || static_cast<uint64_t>(chunkSize) > size - sizeAt - 4)
        return Refuse(why, "chunk size beyond the data");
    return true;
}

// A single program at offset: its magics, and as many parameters as it
// claims within the bytes from offset to limit.
bool ProgramFits(const uint8_t* bytes, size_t offset, size_t limit, std::string& why)
{
    if (limit < offset + kProgramParams)
        return Refuse(why, "program shorter than its header");
    const uint8_t* program = bytes + offset;
    if (!IsMagic(program, "CcnK") || !IsMagic(program + 8, "FxCk"))
        return Refuse(why, "program without its magic");
    const int64_t parameters = ReadInt(program + 24);
    if (parameters < 0 || parameters > kMaxCount ||
        static_cast<uint64_t>(parameters) * 4 > limit - offset - kProgramParams)
        return Refuse(why, "parameter count beyond the data");
    return true;
}

bool BankFits(const uint8_t* bytes, size_t size, int currentProgram, std::string& why)
{
    const int64_t programs = ReadInt(bytes + 24);
    if (programs < 0 || programs > kMaxCount)
        return Refuse(why, "program count out of range");
    if (size < kBankPrograms + kProgramParams)
        return Refuse(why, "bank without a program");
    // Every program takes the room the first one's parameter count gives;
    // the loader also reads the plug-in's current program.
    const int64_t parameters = ReadInt(bytes + kBankPrograms + 24);
    if (parameters < 0 || parameters > kMaxCount)
        return Refuse(why, "parameter count out of range");
    const uint64_t stride = kProgramParams + static_cast<uint64_t>(parameters) * 4;
    const uint64_t read = static_cast<uint64_t>(std::max<int64_t>(programs, int64_t(currentProgram) + 1));
    if (currentProgram < 0 || read * stride > size - kBankPrograms)
        return Refuse(why, "programs beyond the data");
    for (uint64_t p = 0; p < read; ++p)
    {
        const size_t offset = kBankPrograms + static_cast<size_t>(p * stride);
        if (!ProgramFits(bytes, offset, offset + static_cast<size_t>(stride), why))
            return false;
    }
    return true;
}
} // namespace

bool FxbStateFits(const void* data, size_t size, int currentProgram, std::string& why)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || size < kHeaderBytes)
        return Refuse(why, "shorter than a chunk header");
    if (!IsMagic(bytes, "CcnK"))
        return Refuse(why, "no chunk magic");
    const int32_t version = ReadInt(bytes + 12);
    if (version < 0 || version > 1)
        return Refuse(why, "unknown chunk version");
    const uint8_t* kind = bytes + 8;
    if (IsMagic(kind, "FxBk"))
        return BankFits(bytes, size, currentProgram, why);
    if (IsMagic(kind, "FxCk"))
        return ProgramFits(bytes, 0, size, why);
    if (IsMagic(kind, "FBCh"))
        return ChunkFits(bytes, size, kBankChunk - 4, why);
    if (IsMagic(kind, "FPCh"))
        return ChunkFits(bytes, size, kProgramChunk - 4, why);
    return Refuse(why, "unknown chunk kind");
}
