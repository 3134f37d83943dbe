#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One loaded ".stereo" recording of the all-notes player: its note and
// velocity and the samples, left and right each at least `length` frames.
struct AllNotesRecord
{
    int32_t length = 0; // frames of the left channel
    int32_t note = 0;
    int32_t velocity = 0;
    std::vector<float> left;
    std::vector<float> right;
};

// The recordings of one folder, built whole on a loading thread and then only
// read (by the audio thread once handed over).
struct AllNotesSampleSet
{
    std::vector<AllNotesRecord> records;

    // The record of the note whose velocity lies nearest (only differences
    // below 1000 count; the first of equally near ones wins); null when the
    // note has none. Allocates nothing.
    const AllNotesRecord* Nearest(int32_t note, int32_t velocity) const;
};

// Every "*.stereo" file below folder (sub-folders searched, symbolic links
// followed but never round a cycle), sorted by path. A file named
// "<note>_<velocity>.stereo" with both numbers above 0 takes them in place of
// the numbers it stores. A file that cannot be read or whose counts do not fit
// its size is skipped and its path appended to skipped.
//
// Threads: any but the audio thread (reads files, allocates).
std::shared_ptr<AllNotesSampleSet> LoadAllNotesFolder(const juce::File& folder, std::vector<std::string>& skipped);
