/*
 * Finds the notes of an instrument inside one long audio file by comparing spectral fingerprints
 * with an index text. The text is parsed into lines, the entries among them are searched for in a
 * single pass over the file, and the lines are then walked again in order to build groups and
 * regions from the positions found. The reader behind the scan holds only a sliding part of the
 * decoded audio, so windows have to be asked for in ascending order. Without an index text nothing
 * is appended to the bank.
 */
#include "instruments/samplers/ConsolidatedBank.h"

#include "core/juce/DecodedAudioReader.h"
#include "core/juce/UserDataDirectory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
constexpr int kReadFrames = 1 << 16;

const char* const kIndexedFiles[] = {
    "Steinway Piano_consolidated.caf",
    "Vintage Strat_consolidated.caf",
    "Mellotron_consolidated.caf",
    "Liverpool_consolidated.caf",
    "Studio Violas.caf",
};

// The first channel of a file, decoded piece by piece, with the frames of the
// window being looked at kept in front.
class WindowReader
{
public:
    bool Open(const juce::File& file)
    {
        if (!reader.Open(file))
            return false;
        piece.setSize(std::min(reader.GetChannels(), 2), kReadFrames);
        return true;
    }

    // The 2048 frames from p (zeros past the data); null once p lies at or
    // past the end of the data. p never goes back.
    const float* WindowAt(int64_t p)
    {
        const int64_t skip = p - base;
        if (skip > 0)
        {
            // Limited to what is held: with 100 frames left and a hop of 256, start moves by 100,
            // nothing is held and WindowAt returns null, which ends the scan.
            start += static_cast<size_t>(std::min<int64_t>(skip, static_cast<int64_t>(samples.size() - start)));
            base = p;
        }
        // Frames already passed are dropped a whole piece at a time.
        if (start >= static_cast<size_t>(kReadFrames))
        {
            // Erasing moves the later frames to the front; waiting for 65,536 passed frames makes
            // that happen once in 256 hops instead of at each.
            samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(start));
            start = 0;
        }
        while (!ended && samples.size() - start < static_cast<size_t>(SpectralFingerprint::kWindow))
        {
            // A short read is kept and the loop asks again; only zero or less ends the data for
            // good.
            const int got = reader.Read(piece, 0, kReadFrames);
            if (got <= 0)
                ended = true;
            else
                samples.insert(samples.end(), piece.getReadPointer(0), piece.getReadPointer(0) + got);
        }
        const size_t held = samples.size() - start;
        if (held == 0)
            return nullptr;
        // The pointer leads into samples and lasts only until the next call, which may erase or
        // insert.
        if (held >= static_cast<size_t>(SpectralFingerprint::kWindow))
            return samples.data() + start;
        // The tail is padded in a copy, so the zeros do not count as held frames: 1,000 frames
        // left give 1,048 zeros after them, and the next hop still sees 744.
        window.assign(samples.begin() + static_cast<std::ptrdiff_t>(start), samples.end());
        window.resize(SpectralFingerprint::kWindow, 0.0f);
        return window.data();
    }

    // Frames decoded so far (the whole length once the data has ended).
    int64_t Decoded() const { return reader.GetFramesRead(); }

private:
    DecodedAudioReader reader;
    juce::AudioBuffer<float> piece;
    std::vector<float> samples; // samples[start] is frame base
    std::vector<float> window;  // the last windows, padded with zeros
    size_t start = 0;
    int64_t base = 0;
    bool ended = false;
};

bool ReadsAudio(const juce::File& file, juce::AudioFormatManager& formats)
{
    // The probe is closed on return, before WindowReader opens the same file.
    std::unique_ptr<juce::AudioFormatReader> probe(formats.createReaderFor(file));
    return probe != nullptr;
}
} // namespace

std::vector<FingerprintIndexLine> ParseFingerprintIndex(const juce::String& text)
{
    std::vector<FingerprintIndexLine> lines;
    juce::StringArray all;
    all.addLines(text);
    for (const juce::String& raw : all)
    {
        const juce::String line = raw.trim();
        FingerprintIndexLine entry;
        // Tested first, so a line with both a colon and a comma is a group, not an entry.
        if (line.containsChar(':'))
        {
            entry.isGroup = true;
            entry.label = line.upToFirstOccurrenceOf(":", false, false).trim();
        }
        else if (line == "[" || line == "]")
            continue;
        else if (line.containsChar(',') || line.length() == SpectralFingerprint::kTextLength)
            entry.print = SpectralFingerprint::FromText(line.toStdString());
        else
            continue;
        lines.push_back(std::move(entry));
    }
    return lines;
}

void FindFingerprintsInFile(const juce::File& file, juce::AudioFormatManager& formats,
                            const std::vector<SpectralFingerprint>& entries,
                            std::map<int64_t, SpectralFingerprint>& found, std::atomic<int>& progress)
{
    progress.store(0);
    if (entries.empty() || !ReadsAudio(file, formats))
        return;
    WindowReader windows;
    if (!windows.Open(file))
        return;
    FingerprintAnalyser analyser;
    for (int64_t p = 0;; p += kFingerprintHop)
    {
        const float* window = windows.WindowAt(p);
        if (window == nullptr)
            break;
        if (const int64_t length = windows.Decoded(); length > 0)
            progress.store(static_cast<int>(std::floor(static_cast<double>(p) * 100.0 / length + 0.5)));
        const std::optional<SpectralFingerprint> print = analyser.Compute(window);
        if (!print)
            continue;
        const SpectralFingerprint* best = nullptr;
        int bestDistance = 0;
        for (const SpectralFingerprint& entry : entries)
        {
            const int d = entry.Distance(*print);
            if (best == nullptr || d < bestDistance)
            {
                best = &entry;
                bestDistance = d;
            }
        }
        // A nearest entry that is even 1 away is dropped.
        if (best != nullptr && bestDistance == 0)
            found.emplace(p, *best);
    }
    progress.store(100);
}

juce::File GetConsolidatedIndexFolder()
{
    return GetUserDataFolder("Fingerprints");
}

juce::String FindConsolidatedIndexText(const juce::File& file)
{
    const juce::String name = file.getFileName();
    for (const char* indexed : kIndexedFiles)
        if (name == indexed)
        {
            const juce::File index =
                GetConsolidatedIndexFolder().getChildFile(file.getFileNameWithoutExtension() + ".txt");
            return index.existsAsFile() ? index.loadFileAsString() : juce::String();
        }
    return {};
}

bool LoadConsolidatedBankWithIndex(const juce::File& file, const juce::String& indexText, SFZBank& bank,
                                   juce::AudioFormatManager& formats, std::atomic<int>& progress)
{
    const std::vector<FingerprintIndexLine> lines = ParseFingerprintIndex(indexText);
    std::vector<SpectralFingerprint> entries;
    for (const FingerprintIndexLine& line : lines)
        if (!line.isGroup)
            entries.push_back(line.print);
    std::map<int64_t, SpectralFingerprint> found;
    FindFingerprintsInFile(file, formats, entries, found, progress);

    // Marks where this call's groups begin, so an entry ahead of the first label is not added to a
    // group the bank already had.
    const size_t groupsBefore = bank.groups.size();
    for (const FingerprintIndexLine& line : lines)
    {
        if (line.isGroup)
        {
            SfzGroup group;
            group.label = line.label;
            bank.groups.push_back(std::move(group));
            continue;
        }
        if (bank.groups.size() == groupsBefore)
            continue; // an entry before any group
        SfzRegion region;
        region.lokey = region.lovel = 0;
        region.hikey = region.hivel = 127;
        // There is no break on a match: the map runs in ascending order, so the last position
        // overwrites earlier ones. Found at 0 and 132,352, the region runs from 132,352 to
        // 264,652.
        for (const auto& [position, print] : found)
        {
            // Compared by values, since found keeps just the first of equal entries; this way each
            // equal line gets the position, with its own key centre. The position limit keeps the
            // end computed below within int32_t.
            if (print.values != line.print.values || position > INT32_MAX - kConsolidatedRegionFrames)
                continue;
            region.sample = file.getFullPathName();
            region.keyCentre = line.print.keyCentre;
            region.offset = static_cast<int32_t>(position);
            region.end = static_cast<int32_t>(position) + kConsolidatedRegionFrames;
        }
        bank.groups.back().regions.push_back(region);
    }
    // Groups that were in the bank before the call count as well.
    return !bank.groups.empty();
}

bool LoadConsolidatedBank(const juce::String& path, SFZBank& bank, juce::AudioFormatManager& formats,
                          std::atomic<int>& progress)
{
    // An absolute path is taken as it is; a relative one starts at the working directory.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    return LoadConsolidatedBankWithIndex(file, FindConsolidatedIndexText(file), bank, formats, progress);
}
