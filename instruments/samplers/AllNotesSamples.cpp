/*
 * Turns a folder of recordings into a set ordered by path and picks records from it by note and
 * velocity. The order matters beyond loading: the lookup scans in it and keeps the first of
 * equally near records, so the path order decides ties.
 */
#include "instruments/samplers/AllNotesSamples.h"

#include "instruments/samplers/StereoFileReader.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace
{
// The numbers of a name like "52_97": the one at its start and the one after
// its first "_" (0 when there is none), read as atoi does.
void NumbersOfName(const std::string& name, int32_t& note, int32_t& velocity)
{
    note = std::atoi(name.c_str());
    const size_t bar = name.find('_');
    velocity = bar == std::string::npos ? 0 : std::atoi(name.c_str() + bar + 1);
}
} // namespace

const AllNotesRecord* AllNotesSampleSet::Nearest(int32_t note, int32_t velocity) const
{
    const AllNotesRecord* best = nullptr;
    int64_t bestDistance = 1000;
    for (const AllNotesRecord& r : records)
    {
        if (r.note != note)
            continue;
        // Widened to 64 bits before subtracting, since velocities come from file names or file
        // contents and their difference may not fit 32 bits.
        const int64_t distance = std::llabs(static_cast<int64_t>(r.velocity) - velocity);
        // Strictly less: for velocity 81, records at 70 and 92 are both 11 away and the earlier
        // one stays.
        if (distance < bestDistance)
        {
            best = &r;
            bestDistance = distance;
        }
    }
    return best;
}

std::shared_ptr<AllNotesSampleSet> LoadAllNotesFolder(const juce::File& folder, std::vector<std::string>& skipped)
{
    auto set = std::make_shared<AllNotesSampleSet>();
    juce::Array<juce::File> files =
        folder.findChildFiles(juce::File::findFiles, true, "*.stereo", juce::File::FollowSymlinks::noCycles);
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    for (const juce::File& file : files)
    {
        juce::MemoryBlock bytes;
        StereoSample sample;
        if (!file.loadFileAsData(bytes) ||
            !ReadStereoFile(static_cast<const uint8_t*>(bytes.getData()), bytes.getSize(), sample))
        {
            skipped.push_back(file.getFullPathName().toStdString());
            continue;
        }
        AllNotesRecord record;
        int32_t note = 0, velocity = 0;
        NumbersOfName(file.getFileNameWithoutExtension().toStdString(), note, velocity);
        // Both numbers come from the same source: "60.stereo" gives velocity 0, so its stored note
        // is used too, not 60.
        record.note = note > 0 && velocity > 0 ? note : sample.note;
        record.velocity = note > 0 && velocity > 0 ? velocity : sample.velocity;
        // Taken before the move, which leaves sample.left without its frames.
        record.length = static_cast<int32_t>(sample.left.size());
        record.left = std::move(sample.left);
        record.right = std::move(sample.right);
        set->records.push_back(std::move(record));
    }
    return set;
}
