#pragma once

// Pieces of the MIDI note-module tests: a played input stream as a tracker
// delivers it (a voice shows age 1 in the frame it starts, then one frame
// older per block), the module API a host gives a module, parsed saved
// states and the saved text of a module.
#include "core/OndrelFrame.h"
#include "framework/LoadData.h"
#include "framework/OndrelModule.h"
#include "framework/SecretModuleAPI.h"
#include "tests/effects/EffectModuleTestSupport.h"
#include "tests/framework/ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace miditest
{
// A tracker's frames, built by hand.
class InputStream
{
public:
    InputStream() { frame.durationInMs = 128.0f / 48.0f; }

    // A new voice in the current frame (age 1) on the note nearest the pitch.
    FrameVoice& Strike(int32_t id, float pitch, float velocity = 100.0f, int32_t extra = 0)
    {
        FrameVoice* v = frame.notes.AppendVoice();
        v->Start(id, static_cast<int32_t>(std::lround(pitch)), pitch, velocity, 0.5f, 0, extra);
        return *v;
    }
    // The next block: every voice one frame older, its values kept.
    void Next()
    {
        for (int i = 0; i < frame.notes.count; ++i)
        {
            FrameVoice& v = frame.notes.voices[i];
            v.PushFrame(v.pitch.Newest(), v.amplitude.Newest(), v.brightness.Newest(), frame.durationInMs);
        }
    }
    FrameVoice& Voice(int32_t id) { return *frame.notes.FindVoice(id); }
    void Bend(int32_t id, float pitch) { Voice(id).SetCurrentPitch(pitch); }
    void Level(int32_t id, float amplitude) { Voice(id).SetCurrentAmplitude(amplitude); }
    void End(int32_t id)
    {
        std::vector<int32_t> keep;
        for (int i = 0; i < frame.notes.count; ++i)
            if (frame.notes.voices[i].id != id)
                keep.push_back(frame.notes.voices[i].id);
        frame.KeepOnly(keep);
    }

    OndrelFrame frame;
};

// A full stream for the allocation tests: 16 voices two semitones apart;
// after every 5th frame one voice in turn is struck again under a new id.
class BusyStream : public InputStream
{
public:
    BusyStream()
    {
        for (int k = 0; k < 16; ++k)
            Strike(k + 1, 36.0f + 2.0f * float(k), 40.0f + 5.0f * float(k));
    }
    void Advance()
    {
        Next();
        if (frames++ % 5 == 0)
        {
            FrameVoice& v = frame.notes.voices[(frames - 1) % 16];
            v.Start(nextId++, v.note, float(v.note), 70.0f, 0.5f, 0, 0);
        }
    }

private:
    int frames = 0;
    int32_t nextId = 100;
};

inline std::vector<int32_t> Notes(const OndrelFrame& f)
{
    std::vector<int32_t> notes;
    for (int i = 0; i < f.notes.count; ++i)
        notes.push_back(f.notes.voices[i].note);
    return notes;
}

inline std::vector<int32_t> Ids(const OndrelFrame& f)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < f.notes.count; ++i)
        ids.push_back(f.notes.voices[i].id);
    return ids;
}

inline std::vector<float> Pitches(const OndrelFrame& f)
{
    std::vector<float> pitches;
    for (int i = 0; i < f.notes.count; ++i)
        pitches.push_back(f.notes.voices[i].pitch.Newest());
    return pitches;
}

// The program-wide API with player-like tables, and the module's own proxy.
class TableAPI : public moduletest::TestModuleAPI
{
public:
    TableAPI() : moduletest::TestModuleAPI(5) {}
    void GetSampleRate(int& r, int& f) override
    {
        r = 48000;
        f = 128;
    }
    // What the player does before a block: the audio table follows the edit table.
    void Publish() { audio = edit; }
    int GetPortType(int h, int p) override { return ports[h][p]; }
    void SetPortType(int h, int p, int type) override { ports[h][p] = type; }

    int ports[100][100] = {};
};

struct Apis
{
    Apis() : proxy(&parent, 5) {}
    TableAPI parent;
    SecretModuleAPI proxy;
};

// The fixture of a note module's tests: the APIs, a fresh module and a knob
// set in the edit table and published to the table the audio pass reads.
template <typename Module>
class ModuleTest : public ::testing::Test
{
protected:
    std::unique_ptr<Module> Make() { return std::make_unique<Module>(api, LoadData{}); }
    void Set(Module& m, int i, double v)
    {
        m.modulations[i].SetValue(v);
        apis.parent.Publish();
    }

    Apis apis;
    ModuleAPI& api = apis.proxy;
};

// Saved states as the host hands them over, and a module's saved text.
using effecttest::ParsedState;
using effecttest::SavedText;
} // namespace miditest
