#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The parts of an EXS sampler instrument that the samplers use: zones (key and
// velocity ranges, root key, volume, sample and loop points), group names and
// each sample's folder and file name, in the order the file lists them.
// Texts are UTF-8 (the file's bytes are Latin-1).

struct ExsZone
{
    uint8_t option = 0; // bit 0 of the zone's option bits
    int32_t rootKey = 0;
    int32_t volume = 0; // dB
    int32_t keyLow = 0;
    int32_t keyHigh = 0;
    int32_t velocityLow = 0;
    int32_t velocityHigh = 0;
    int32_t sampleStart = 0;
    int32_t sampleEnd = 0;
    bool loopOn = false;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    int32_t groupIndex = 0;  // as read; may name no group
    int32_t sampleIndex = 0; // as read; may name no sample
};

struct ExsGroup
{
    std::string name;
};

struct ExsSample
{
    std::string folder; // resolved (see ReadEXSInstrument)
    std::string fileName;
};

struct ExsInstrument
{
    std::vector<ExsZone> zones;
    std::vector<ExsGroup> groups;
    std::vector<ExsSample> samples;
};

// Reads an EXS instrument file into target (whose arrays are replaced).
// False for a missing or unreadable file, a wrong magic, a zone body under 104
// bytes, a sample body other than 336, 592 or 600 bytes, a negative body size
// or a chunk that runs past the end of the file; nothing read from such a file
// is kept. A sample folder that does not hold its file and contains
// "/Library/GarageBand/" is moved to "/Library/Application Support/GarageBand/".
// Any thread; touches only the named file and the sample folders.
bool ReadEXSInstrument(ExsInstrument& target, const std::string& path);

// The same walk over bytes already in memory, without the folder resolution.
bool ParseEXSInstrument(ExsInstrument& target, const uint8_t* data, size_t size);
