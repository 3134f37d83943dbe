#pragma once

// The loop module under test: a module API whose transport the test drives as
// the engine's own clock does (128-frame blocks at 44,100 Hz, the song
// position in quarter notes moving with the tempo), the played notes as a
// tracker delivers them, and one engine block through the module.
#include "core/OndrelFrame.h"
#include "core/TransportState.h"
#include "framework/LoadData.h"
#include "framework/SecretModuleAPI.h"
#include "tests/framework/ModuleTestSupport.h"
#include "tracks/LooperModule.h"

#include <cmath>
#include <memory>
#include <vector>

namespace looptest
{
constexpr int kRate = 44100;
constexpr int kBlock = 128;

class TransportAPI : public moduletest::TestModuleAPI
{
public:
    TransportAPI() : moduletest::TestModuleAPI(5) {}
    TransportState GetPosition() override { return transport; }
    void GetSampleRate(int& r, int& f) override
    {
        r = kRate;
        f = kBlock;
    }
    // What the player does before a block: the audio table follows the edit table.
    void Publish() { audio = edit; }
    // The song position moves by one block while the transport runs (and
    // also while it stands, as the engine's song position does).
    void Advance() { transport.songPosition += double(kBlock) / kRate * (transport.tempo / 60.0); }
    // Blocks per beat at the transport's tempo.
    double BlocksPerBeat() const { return (60.0 / transport.tempo) / (double(kBlock) / kRate); }

    TransportState transport;
};

// A tracker's frames, built by hand: a voice shows age 1 in the frame it
// starts, then one frame older per block.
class Played
{
public:
    Played() { frame.durationInMs = float(kBlock) * 1000.0f / kRate; }
    FrameVoice& Strike(int32_t id, float pitch, float level = 60.0f)
    {
        FrameVoice* v = frame.notes.AppendVoice();
        v->Start(id, int32_t(std::lround(pitch)), pitch, level, 0.5f, 0, 0);
        for (int h = 0; h < kFramePartialCount; ++h)
            v->partials[h].rawAmplitude = 1.0f / float(h + 1);
        return *v;
    }
    void Next()
    {
        for (int i = 0; i < frame.notes.count; ++i)
        {
            FrameVoice& v = frame.notes.voices[i];
            v.PushFrame(v.pitch.Newest(), v.amplitude.Newest(), v.brightness.Newest(), frame.durationInMs);
        }
    }
    void End(int32_t id)
    {
        std::vector<int32_t> keep;
        for (int i = 0; i < frame.notes.count; ++i)
            if (frame.notes.voices[i].id != id)
                keep.push_back(frame.notes.voices[i].id);
        frame.KeepOnly(keep);
    }
    void EndAll() { frame.notes.count = 0; }

    OndrelFrame frame;
};

// The API pair a host gives a module and a loop module on it (the looper
// unless told), prepared at 44.1 kHz.
template <class Module = LooperModule, class API = TransportAPI>
struct RigOf
{
    RigOf() : proxy(&parent, 5)
    {
        looper = std::make_unique<Module>(proxy, Module::kLongestRecordingSeconds, LoadData{});
        looper->Prepare(false, kRate, kBlock);
        parent.Publish();
    }
    void Set(int parameter, double value)
    {
        looper->modulations[parameter].SetValue(value);
        parent.Publish();
    }
    // One engine block: the module's note pass, then the clock moves on and
    // the played notes grow one frame older.
    const OndrelFrame& Block()
    {
        const OndrelFrame* out = looper->ProcessNoteFrame(&played.frame);
        last = *out;
        passedInput = out == &played.frame;
        parent.Advance();
        played.Next();
        return last;
    }
    void Blocks(int n)
    {
        for (int i = 0; i < n; ++i)
            Block();
    }
    // Blocks until the song position reaches the quarter note.
    void RunUntil(double quarters)
    {
        while (parent.transport.songPosition < quarters)
            Block();
    }
    void Play(double songPosition)
    {
        parent.transport.playing = true;
        parent.transport.songPosition = songPosition;
    }

    API parent;
    SecretModuleAPI proxy;
    std::unique_ptr<Module> looper;
    Played played;
    OndrelFrame last;
    bool passedInput = false;
};
using Rig = RigOf<>;
} // namespace looptest

namespace looptest
{
// Records the loop most tests play: from song position 16, note 64 struck on
// block 2 for 100 blocks (event start -2, so it wraps to 1376 and sounds
// across the loop's end) and note 67 struck on block 200 for 50 blocks (start
// 196); stopped by the switch 8.3 beats in, so the loop is 1378 blocks long.
// The transport keeps running.
template <class AnyRig>
void RecordTwoNotes(AnyRig& rig)
{
    using LiveTracks::LiveTracksModule;
    rig.Play(16.0);
    rig.Set(LiveTracksModule::kRecord, 1.0);
    rig.Blocks(2);
    rig.played.Strike(1, 64.0f, 70.0f);
    rig.Blocks(100);
    rig.played.End(1);
    rig.Blocks(98);
    rig.played.Strike(2, 67.0f, 50.0f);
    rig.Blocks(50);
    rig.played.End(2);
    rig.RunUntil(16.0 + 8.3);
    rig.Set(LiveTracksModule::kRecord, 0.0);
    rig.Block();
}

// The voice of the frame on the note, or null.
inline const FrameVoice* VoiceOn(const OndrelFrame& frame, int32_t note)
{
    for (int i = 0; i < frame.notes.count; ++i)
        if (frame.notes.voices[i].note == note)
            return &frame.notes.voices[i];
    return nullptr;
}
} // namespace looptest

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"

#include <string>

namespace looptest
{
// A module's saved lines parsed as the entry a patch hands back to it.
inline std::unique_ptr<StateTextNode> ParseState(const std::string& lines)
{
    const std::string text = "{\n" + lines + "}\n";
    StateTextParser parser(text.data(), static_cast<int32_t>(text.size()));
    auto block = std::make_unique<StateTextNode>();
    return parser.ParseBlock(*block) ? std::move(block) : nullptr;
}

inline std::string SavedText(OndrelModule& module, FileTree* folder)
{
    ByteBuffer writer;
    module.SaveState(writer, folder);
    return writer.ToIndentedText();
}
} // namespace looptest
