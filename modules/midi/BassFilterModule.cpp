/*
 * Reduces the played notes to one bass voice, held in a frame of its own that is always the
 * output. Each frame first lets the held voice follow the nearest input voice or end, then, while
 * the module is active, looks for a voice to start or to replace it. That order matters, because a
 * new voice is compared with the bass pitch of the present frame. Switching off stops only the
 * picking: a bass already sounding goes on until it loses its input voice.
 */
#include "modules/midi/BassFilterModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "modules/midi/ChromaticConvertFrame.h"

#include <cmath>

namespace
{
// A held bass follows a played voice only this close to it, in semitones.
constexpr float kFollowDistance = 3.5f;

// The pitch is pushed as a whole note number, so bends reach the output in semitone steps, while
// brightness and partials pass unchanged.
void PushRounded(FrameVoice& target, const FrameVoice& source, float durationInMs)
{
    target.PushFrame(static_cast<float>(RoundedNote(source.pitch.Newest())), AtLeastOne(source.amplitude.Newest()),
                     source.brightness.Newest(), durationInMs);
    target.SetPartials(source.partials);
}
} // namespace

BassFilterModule::BassFilterModule(ModuleAPI& moduleApi, const LoadData& data) : SwitchedNoteModule(moduleApi)
{
    selectorTexture = api.CreateTexture(1);
    LoadInitialState(data);
}

BassFilterModule::~BassFilterModule() = default;

void BassFilterModule::Prepare(bool, int32_t rate, int32_t)
{
    sampleRate = rate;
}

OndrelFrame* BassFilterModule::ProcessNoteFrame(OndrelFrame* frame)
{
    if (frame == nullptr)
        return &held;
    const bool active = IsActive();
    held.CopyContext(*frame);
    held.durationInMs = frame->durationInMs;
    FollowHeldVoices(*frame);
    if (active)
        PickBass(*frame);
    heldCount.store(held.notes.count);
    return &held;
}

void BassFilterModule::FollowHeldVoices(OndrelFrame& in)
{
    // Surviving ids are gathered first and the rest dropped after the loop, so no voice moves
    // while the indices are in use.
    int32_t kept[kMaxFrameVoices];
    int keptCount = 0;
    for (int i = 0, n = held.notes.LiveCount(); i < n; ++i)
    {
        FrameVoice& voice = held.notes.voices[i];
        const float pitch = voice.pitch.Newest();
        const FrameVoice* nearest = in.notes.FindNearestPitch(pitch);
        // The match is by pitch alone; the held voice keeps no link to its source. With the bass
        // at 40, an input at 43.4 is followed and one at 43.5 ends it. A nearest voice younger
        // than 2 also ends it, which leaves the fresh note to PickBass. The pitch limit is not
        // checked here.
        if (nearest == nullptr || nearest->age < 2 || !(std::fabs(nearest->pitch.Newest() - pitch) < kFollowDistance))
            continue;
        PushRounded(voice, *nearest, in.durationInMs);
        kept[keptCount++] = voice.id;
    }
    held.notes.KeepOnly(kept, keptCount);
}

void BassFilterModule::PickBass(const OndrelFrame& in)
{
    const int highest = to.load();
    for (int i = 0, n = in.notes.LiveCount(); i < n; ++i)
    {
        const FrameVoice& voice = in.notes.voices[i];
        // The limit applies to the voice's note number, while the comparison below uses its newest
        // pitch.
        if (voice.note > highest)
            continue;
        const float pitch = voice.pitch.Newest();
        if (held.notes.count > 0)
        {
            // A sounding bass gives way only to a voice of age 1 that is strictly lower. With
            // nothing held, a voice of whatever age will do, and the first in input order wins.
            if (voice.age != 1)
                continue;
            float lowest = 127.0f;
            for (int k = 0, m = held.notes.LiveCount(); k < m; ++k)
                lowest = std::fmin(lowest, held.notes.voices[k].pitch.Newest());
            if (!(lowest > pitch))
                continue;
        }
        // Clearing before adding keeps the output at one voice. If AddVoice refuses the note, the
        // old bass has still ended. The loop runs on, so of two new voices at 45 and 40, the 40
        // replaces the 45 within the same frame.
        held.notes.count = 0;
        const int32_t id = TakeVoiceId();
        const int32_t note = RoundedNote(pitch);
        if (held.notes.AddVoice(id, note, AtLeastOne(voice.amplitude.Newest()), voice.flag))
            PushRounded(held.notes.voices[held.notes.count - 1], voice, in.durationInMs);
    }
}

void BassFilterModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    if (headerTexture != nullptr)
        headerTexture->DrawText("HIGHEST BASS PITCH", Texture::Rect{0.0f, 0.67f, 1.0f, 0.25f}, GetStyle().labelColor, 1,
                                1);
}

void BassFilterModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    // The selector counts its items from 0 at kLowestOption, so the stored pitch is shifted to an
    // index.
    if (selectorTexture != nullptr)
        selector.DrawSelector(api, api.LayoutRect(panel, 0.05f, 0.22f, 0.9f, 0.11f, 0.0f), *selectorTexture, mouse,
                              GetStyle(), to.load() - kLowestOption);
    PaintEnableToggle(panel, mouse, HeldCount() > 0);
}

bool BassFilterModule::SaveState(ByteBuffer& writer, FileTree*)
{
    SaveEnabled(writer);
    writer.WriteKeyInt("to : ", to.load(), true);
    return true;
}

bool BassFilterModule::LoadState(const LoadData& data)
{
    // Without a state the current settings stay untouched.
    if (data.state == nullptr)
        return false;
    LoadEnabled(*data.state);
    to.store(StateIntOrZero(*data.state, "to", to.load()));
    return true;
}
