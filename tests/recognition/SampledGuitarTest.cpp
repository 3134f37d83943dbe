/*
 * Renders a run of guitar notes into one recording, cuts a stretch around each onset and plays it
 * in 256-sample hops to a newly built recogniser, first the monophonic one and then the polyphonic
 * one. Listen gathers what came out as voices keyed by id, and the test judges the voice that
 * lasted longest: its note, its string and its length in hops. The expected string comes from
 * AssignNotesToStrings, so recogniser and assignment are held to the same choice. Rendering
 * happens once and has to succeed before a stretch is cut, since Listen indexes the audio without
 * a bounds check.
 */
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
#include "tests/support/FluidsynthRender.h"

// Single notes of a sampled nylon guitar (Debian's FluidR3 General MIDI
// soundfont, rendered with fluidsynth) through both recognisers.
namespace
{
constexpr int kRate = 44100;
using fluidtest::kSoundFont;
// In seconds. A note held for 1 s every 3 s leaves two seconds to ring out before the next onset,
// so a stretch starting 0.3 s early is mostly free of the previous note.
constexpr double kFirstOnset = 0.5, kSpacing = 3.0, kLength = 1.0;

// Renders the notes one after another; returns the left channel, or empty
// when fluidsynth failed.
std::vector<float> Render(const std::vector<int>& notes)
{
    std::vector<fluidtest::TimedNote> timed;
    for (size_t i = 0; i < notes.size(); ++i)
        timed.push_back({kFirstOnset + kSpacing * (double)i, kLength, notes[i]});
    return fluidtest::Render(timed, 24, kRate, std::string(TONVIK_BINARY_DIR) + "/sampled-guitar");
}

bool HaveRenderer()
{
    return fluidtest::HaveRenderer();
}

// Note and string are overwritten in every hop, so they describe the newest one, while hops adds
// up over the whole stretch.
struct Voice
{
    int note = 0;
    int hops = 0;   // hops it was seen in
    int extra = -1; // string in its newest hop
};

struct Heard
{
    std::map<int32_t, Voice> voices; // every voice seen, by id

    // Null when no voice was heard. On equal hop counts the lowest id wins, because the map runs
    // in id order and the comparison is strict. The pointer leads into the map and is valid as
    // long as this Heard is.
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

// Requires to <= audio.size(). The peak is taken from this stretch alone, so every note arrives
// equally loud: a peak of 0.5 gives a gain of 0.1416 and a scaled peak of 0.0708. A silent stretch
// gets gain 0, which avoids the division.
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
    // A rest shorter than 256 samples is dropped: 1.35 s is 59535 samples, or 232 hops with 143
    // samples left over.
    for (size_t start = from; start + 256 <= to; start += 256)
    {
        for (int i = 0; i < 256; ++i)
            block[i] = audio[start + (size_t)i] * gain;
        HopReport report;
        if (!recogniser->Process(block, 256, 0, &frame, &report))
            continue;
        for (int v = 0; v < frame.notes.count; ++v)
        {
            // Indexing creates the entry the first time an id turns up.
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
    // Twelve notes need more than 36.5 s of audio. The last stretch ends at 34.55 s, so this also
    // keeps every index in Listen within the buffer.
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
                    // Longest points into this same map, so comparing addresses singles out the
                    // voice itself, even if another has the same note or hop count.
                    if (&entry.second != longest)
                    {
                        EXPECT_LT(entry.second.hops, 20) << name << " note " << note << ", voices heard:" << seen;
                    }
                }
            }
        }
    }
}
