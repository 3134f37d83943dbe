#pragma once

// Sampled guitar for tests: a one-track standard MIDI file of timed notes,
// rendered by fluidsynth with Debian's FluidR3 General MIDI soundfont.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <unistd.h>

namespace fluidtest
{
constexpr const char* kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct TimedNote
{
    double onset = 0.0;  // seconds
    double length = 0.0; // seconds
    int note = 0;
    int velocity = 100;
};

inline void PutVarLength(std::string& out, uint32_t v)
{
    char bytes[4];
    int n = 0;
    bytes[n++] = (char)(v & 0x7f);
    while ((v >>= 7) != 0)
        bytes[n++] = (char)(0x80 | (v & 0x7f));
    while (n > 0)
        out.push_back(bytes[--n]);
}

// One track, 960 ticks per second: the program change, then the notes at
// their velocities (ordered by onset; a note ends before the next one starts or
// overlaps it, both are written in time order).
inline std::string NotesMidi(const std::vector<TimedNote>& notes, int program)
{
    struct Event
    {
        uint32_t tick;
        int status, note, velocity;
    };
    std::vector<Event> events;
    for (const TimedNote& n : notes)
    {
        const uint32_t on = (uint32_t)std::lround(n.onset * 960.0);
        events.push_back({on, 0x90, n.note, n.velocity});
        events.push_back({on + (uint32_t)std::lround(n.length * 960.0), 0x80, n.note, 0});
    }
    // Stable: at one tick a note-off stays before a later note-on.
    for (size_t i = 1; i < events.size(); ++i)
        for (size_t k = i; k > 0 && events[k].tick < events[k - 1].tick; --k)
            std::swap(events[k], events[k - 1]);

    std::string track;
    auto event = [&](uint32_t delta, std::initializer_list<int> bytes) {
        PutVarLength(track, delta);
        for (int b : bytes)
            track.push_back((char)b);
    };
    event(0, {0xC0, program});
    uint32_t now = 0;
    for (const Event& e : events)
    {
        event(e.tick - now, {e.status, e.note, e.velocity});
        now = e.tick;
    }
    event(960, {0xFF, 0x2F, 0x00});
    std::string file = std::string("MThd\0\0\0\6\0\0\0\1\x01\xe0", 14);
    file += "MTrk";
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back((char)((track.size() >> shift) & 0xff));
    return file + track;
}

inline bool HaveRenderer()
{
    return std::system("command -v fluidsynth > /dev/null 2>&1") == 0 && std::ifstream(kSoundFont).good();
}

// Renders the notes at the rate into files in a folder of this process's own
// below dir (CTest runs the tests of one program side by side); returns the
// left channel (with mix, the mean of both channels), or nothing when
// fluidsynth failed.
inline std::vector<float> Render(const std::vector<TimedNote>& notes, int program, int rate, const std::string& dir,
                                 bool mix = false)
{
    const std::string work = dir + "/" + std::to_string(getpid());
    const std::string mid = work + "/notes.mid", raw = work + "/notes.raw";
    std::string command = "mkdir -p '" + work + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    std::ofstream(mid, std::ios::binary) << NotesMidi(notes, program);
    command = "fluidsynth -ni -q -R 0 -C 0 -g 0.5 -r " + std::to_string(rate) + " -O float -T raw -F '" + raw + "' " +
              kSoundFont + " '" + mid + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream in(raw, std::ios::binary);
    in.seekg(0, std::ios::end);
    const size_t size = (size_t)in.tellg();
    in.seekg(0);
    std::vector<char> bytes(size);
    in.read(bytes.data(), (std::streamsize)size);
    std::vector<float> left(size / 8);
    for (size_t i = 0; i < left.size(); ++i)
    {
        std::memcpy(&left[i], bytes.data() + i * 8, 4);
        if (mix)
        {
            float right = 0.0f;
            std::memcpy(&right, bytes.data() + i * 8 + 4, 4);
            left[i] = 0.5f * (left[i] + right);
        }
    }
    command = "rm -rf '" + work + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    return left;
}
} // namespace fluidtest
