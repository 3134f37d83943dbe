#pragma once

#include "instruments/samplers/SfzBank.h"
#include "instruments/samplers/SpectralFingerprint.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace juce
{
class AudioFormatManager;
}

// Banks made from consolidated sample files: one ".caf" holding every note of
// an instrument one after the other, with an index text that lists, per
// group, the fingerprint of each note's first 2048 frames. The file is
// scanned for windows whose fingerprint equals an indexed one, and each entry
// becomes a region of kConsolidatedRegionFrames frames starting where its
// fingerprint was found. Everything here runs on the thread that builds the
// instrument; only the progress cell may be read elsewhere.

constexpr int32_t kConsolidatedRegionFrames = 132300;
// Window starts are this many frames apart.
constexpr int kFingerprintHop = 256;

// One meaningful line of an index text: a group label, or a fingerprint entry.
struct FingerprintIndexLine
{
    bool isGroup = false;
    juce::String label;
    SpectralFingerprint print;
};

// The group and entry lines of an index text, in order. Each line is trimmed;
// one holding ":" starts a group labelled by the text before it (trimmed),
// "[" and "]" are skipped, one holding "," or exactly 70 characters long is
// an entry in its text form; anything else is skipped.
std::vector<FingerprintIndexLine> ParseFingerprintIndex(const juce::String& text);

// Scans the file for windows at 0, 256, 512, ... (before its last decoded
// frame) whose fingerprint equals one of entries exactly, and stores at each
// such start, unless found holds it already, the first equal entry. Windows
// without energy match nothing. The file is opened only when one of the
// manager's formats reads it; it is decoded up to where its data really ends
// (DecodedAudioReader), whatever its header claims. progress: the share of
// the file scanned, in percent.
void FindFingerprintsInFile(const juce::File& file, juce::AudioFormatManager& formats,
                            const std::vector<SpectralFingerprint>& entries,
                            std::map<int64_t, SpectralFingerprint>& found, std::atomic<int>& progress);

// The folder of the index texts: "Fingerprints" in the user data folder.
juce::File GetConsolidatedIndexFolder();

// The index text of a consolidated file: for "Steinway Piano_consolidated.caf",
// "Vintage Strat_consolidated.caf", "Mellotron_consolidated.caf",
// "Liverpool_consolidated.caf" and "Studio Violas.caf" the text file of the
// same name with the extension ".txt" in the index folder; empty for any
// other file or when that text cannot be read.
juce::String FindConsolidatedIndexText(const juce::File& file);

// Appends the index's groups to the bank, one region per entry (keys and
// velocities 0..127); a region whose fingerprint was found reads frames
// position .. position + 132,300 of the file at the entry's key centre (the
// last matching position wins), one not found keeps no sample. Entries
// before the first group are skipped. True when the bank holds a group.
bool LoadConsolidatedBankWithIndex(const juce::File& file, const juce::String& indexText, SFZBank& bank,
                                   juce::AudioFormatManager& formats, std::atomic<int>& progress);

// LoadConsolidatedBankWithIndex with the file's index text
// (FindConsolidatedIndexText).
bool LoadConsolidatedBank(const juce::String& path, SFZBank& bank, juce::AudioFormatManager& formats,
                          std::atomic<int>& progress);
