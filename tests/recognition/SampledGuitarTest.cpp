#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/OndrelFrame.h"
#include "core/StringTuning.h"
#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "recognition/GuitarRecognitionProcessor7.h"
#include "recognition/StringAssignment.h"

// Single notes of a sampled nylon guitar (Debian's FluidR3 General MIDI
// soundfont, rendered with fluidsynth) through both recognisers.
namespace
{
constexpr int kRate = 44100;
constexpr const char* kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr double kFirstOnset = 0.5, kSpacing = 3.0, kLength = 1.0;

void PutVarLength(std::string& out, uint32_t v)
{
    char bytes[4];
    int n = 0;
    bytes[n++] = (char)(v & 0x7f);
    while ((v >>= 7) != 0)
        bytes[n++] = (char)(0x80 | (v & 0x7f));
    while (n > 0)
        out.push_back(bytes[--n]);
}

// A one-track standard MIDI file: program 24 (nylon guitar), then the notes
// one after another, 960 ticks per second.
std::string SingleNotesMidi(const std::vector<int>& notes)
{
    std::string track;
    auto event = [&](uint32_t delta, std::initializer_list<int> bytes) {
        PutVarLength(track, delta);
        for (int b : bytes)
            track.push_back((char)b);
    };
    event(0, {0xC0, 24});
    uint32_t now = 0;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const uint32_t on = (uint32_t)std::lround((kFirstOnset + kSpacing * (double)i) * 960.0);
        const uint32_t off = on + (uint32_t)std::lround(kLength * 960.0);
        event(on - now, {0x90, notes[i], 100});
        event(off - on, {0x80, notes[i], 0});
        now = off;
    }
    event(960, {0xFF, 0x2F, 0x00});
    std::string file = std::string("MThd\0\0\0\6\0\0\0\1\x01\xe0", 14);
    file += "MTrk";
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back((char)((track.size() >> shift) & 0xff));
    return file + track;
}

// Renders the notes; returns the left channel, or empty when fluidsynth failed.
std::vector<float> Render(const std::vector<int>& notes)
{
    const std::string dir = std::string(TONVIK_BINARY_DIR) + "/sampled-guitar";
    const std::string mid = dir + "/notes.mid", raw = dir + "/notes.raw";
    std::string command = "mkdir -p '" + dir + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    std::ofstream(mid, std::ios::binary) << SingleNotesMidi(notes);
    command = "fluidsynth -ni -q -R 0 -C 0 -g 0.5 -r 44100 -O float -T raw -F '" + raw + "' " + kSoundFont + " '" +
              mid + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes;
    in.seekg(0, std::ios::end);
    const size_t size = (size_t)in.tellg();
    in.seekg(0);
    bytes.resize(size);
    in.read(bytes.data(), (std::streamsize)size);
    std::vector<float> left(size / 8);
    for (size_t i = 0; i < left.size(); ++i)
        std::memcpy(&left[i], bytes.data() + i * 8, 4);
    return left;
}

bool HaveRenderer()
{
    return std::system("command -v fluidsynth > /dev/null 2>&1") == 0 && std::ifstream(kSoundFont).good();
}

struct Voice
{
    int note = 0;
    int hops = 0;   // hops it was seen in
    int extra = -1; // string in its newest hop
};

struct Heard
{
    std::map<int32_t, Voice> voices; // every voice seen, by id

    const Voice* Longest() const
    {
        const Voice* best = nullptr;
        for (const auto& entry : voices)
            if (best == nullptr || entry.second.hops > best->hops)
                best = &entry.second;
        return best;
    }
};

std::unique_ptr<RecognitionProcessor> MakeRecogniser(bool poly)
{
    if (poly)
    {
        StringTuning tuning;
        tuning.SetStandard();
        auto recogniser = std::make_unique<GuitarRecognitionProcessor7>(tuning, kRate);
        recogniser->SetTrackingMode(0, 0);
        return recogniser;
    }
    auto recogniser = std::make_unique<GuitarMonoRecognitionProcessor>(10, kRate);
    recogniser->SetTrackingMode(2, 2);
    return recogniser;
}

Heard Listen(const std::vector<float>& audio, size_t from, size_t to, bool poly)
{
    // Peak at -3 dBFS as a recording would be, then the tracker's input scaling.
    float peak = 0.0f;
    for (size_t i = from; i < to; ++i)
        peak = std::max(peak, std::fabs(audio[i]));
    const float gain = peak > 0.0f ? 0.708f / peak * 0.1f : 0.0f;

    const std::unique_ptr<RecognitionProcessor> recogniser = MakeRecogniser(poly);
    auto framePointer = std::make_unique<OndrelFrame>();
    OndrelFrame& frame = *framePointer;
    Heard heard;
    float block[256];
    for (size_t start = from; start + 256 <= to; start += 256)
    {
        for (int i = 0; i < 256; ++i)
            block[i] = audio[start + (size_t)i] * gain;
        HopReport report;
        if (!recogniser->Process(block, 256, 0, &frame, &report))
            continue;
        for (int v = 0; v < frame.notes.count; ++v)
        {
            Voice& voice = heard.voices[frame.notes.voices[v].id];
            voice.note = frame.notes.voices[v].note;
            voice.extra = frame.notes.voices[v].extra;
            ++voice.hops;
        }
    }
    return heard;
}
} // namespace

TEST(SampledGuitar, SingleNotesGiveOneVoiceOnTheAssignedString)
{
    if (!HaveRenderer())
        GTEST_SKIP() << "fluidsynth or " << kSoundFont << " missing";
    std::vector<int> notes;
    for (int n = 40; n <= 84; n += 4)
        notes.push_back(n);
    const std::vector<float> audio = Render(notes);
    ASSERT_GT(audio.size(), (size_t)((kFirstOnset + kSpacing * (double)notes.size()) * kRate));

    for (size_t i = 0; i < notes.size(); ++i)
    {
        const int note = notes[i];
        const double onset = kFirstOnset + kSpacing * (double)i;
        const size_t from = (size_t)((onset - 0.3) * kRate), to = (size_t)((onset + kLength + 0.05) * kRate);

        int32_t slots[6];
        StringAssignment assignment(slots);
        AssignNotesToStrings(assignment, NoteMaskBit(note));
        int string = -1;
        for (int s = 0; s < 6; ++s)
            if (slots[s] == note)
                string = s;

        for (bool poly : {false, true})
        {
            const char* name = poly ? "poly" : "mono";
            const Heard heard = Listen(audio, from, to, poly);
            std::string seen;
            for (const auto& entry : heard.voices)
                seen += " " + std::to_string(entry.second.note) + " (" + std::to_string(entry.second.hops) + " hops)";
            const Voice* longest = heard.Longest();
            ASSERT_NE(longest, nullptr) << name << " note " << note;
            EXPECT_EQ(longest->note, note) << name << " voices heard:" << seen;
            EXPECT_EQ(longest->extra, string) << name << " note " << note;
            // Held for a second: about 170 hops.
            EXPECT_GT(longest->hops, 150) << name << " note " << note << ", voices heard:" << seen;
            if (!poly)
            {
                EXPECT_EQ(heard.voices.size(), 1u) << name << " note " << note << ", voices heard:" << seen;
            }
            else
            {
                // The polyphonic recogniser may add a short-lived voice at the
                // attack (a twelfth below note 64), never a second lasting one.
                for (const auto& entry : heard.voices)
                {
                    if (&entry.second != longest)
                    {
                        EXPECT_LT(entry.second.hops, 20) << name << " note " << note << ", voices heard:" << seen;
                    }
                }
            }
        }
    }
}
