#pragma once

// A standard MIDI file as python3-mido reads it: one line per note or wheel
// message, "<absolute tick> <type> <note or pitch> <velocity>" (then
// " <channel 0-15>" when asked for), every track in turn. The outside reader
// is the judge of the files the tests write.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace miditest
{
inline std::vector<std::string> ReadWithMido(const juce::File& file, bool withChannel = false)
{
    const char* channel = withChannel ? ", m.channel" : "";
    // A script of its own per call: test programs run side by side.
    const juce::File script = juce::File::createTempFile("read_midi.py");
    script.replaceWithText(juce::String("import sys, mido\n"
                                        "for track in mido.MidiFile(sys.argv[1]).tracks:\n"
                                        "    t = 0\n"
                                        "    for m in track:\n"
                                        "        t += m.time\n"
                                        "        if m.type in ('note_on', 'note_off'):\n"
                                        "            print(t, m.type, m.note, m.velocity") +
                           channel +
                           ")\n"
                           "        elif m.type == 'pitchwheel':\n"
                           "            print(t, m.type, m.pitch, 0" +
                           channel + ")\n");
    // Debian's interpreter, which python3-mido installs into.
    const std::string command = "/usr/bin/python3 \"" + script.getFullPathName().toStdString() + "\" \"" +
                                file.getFullPathName().toStdString() + "\" 2>&1";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return lines;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
    {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(line);
    }
    EXPECT_EQ(pclose(pipe), 0) << (lines.empty() ? std::string() : lines.back());
    script.deleteFile();
    return lines;
}

// The sequence written as a one-track standard MIDI file (a temporary file,
// removed afterwards) and read back by mido.
inline std::vector<std::string> ReadSequenceWithMido(const juce::MidiMessageSequence& sequence, int ticksPerQuarter,
                                                     bool withChannel = false)
{
    const juce::File file = juce::File::createTempFile("sequence.mid");
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(ticksPerQuarter);
    midi.addTrack(sequence);
    {
        juce::FileOutputStream stream(file);
        EXPECT_TRUE(stream.openedOk());
        EXPECT_TRUE(midi.writeTo(stream));
    }
    std::vector<std::string> lines = ReadWithMido(file, withChannel);
    file.deleteFile();
    return lines;
}
} // namespace miditest
