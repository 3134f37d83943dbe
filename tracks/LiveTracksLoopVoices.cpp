// The player half of the loop module: the voices of the loop's own frame,
// kept in step with the loop phase on the audio thread.
#include "tracks/LiveTracksModule.h"

#include <cmath>

namespace LiveTracks
{
namespace
{
// The brightness of one recorded frame's harmonics.
float FrameBrightness(const float* harmonics)
{
    // Entry 0 stays zero; harmonic h goes into entry h + 1.
    float amplitudes[kLoopHarmonics + 1] = {};
    for (int h = 0; h < kLoopHarmonics; ++h)
        amplitudes[h + 1] = harmonics[h];
    return HarmonicBrightness(amplitudes);
}

// A null pointer silences the kLoopHarmonics partials instead of leaving the last frame's
// amplitudes in place.
void SetMeasuredPartials(FrameVoice& voice, const float* harmonics)
{
    for (int h = 0; h < kLoopHarmonics; ++h)
        voice.partials[h].rawAmplitude = harmonics != nullptr ? harmonics[h] : 0.0f;
}
} // namespace

// Tests the phase against the event's span in fractions of the loop, then again one loop later for
// events that run past the loop's end. With length 100, start 90 and 20 frames the span is 0.9 to
// 1.1, so phase 0.05 is covered with x = 1.05. x is thus measured on the event's own side of the
// wrap and x minus the start is never negative. length must not be zero.
bool LiveTracksModule::Covers(const LoopEvent& event, int32_t length, float phase, float& x) const
{
    const float L = static_cast<float>(length);
    const float s = static_cast<float>(event.start) / L;
    const float w = static_cast<float>(event.length) / L;
    if (s <= phase && phase < s + w)
        x = phase;
    else if (s <= phase + 1.0f && phase + 1.0f < s + w)
        x = phase + 1.0f;
    else
        return false;
    return true;
}

int32_t LiveTracksModule::FindVoiceEvent(int32_t id) const
{
    for (int i = 0; i < voiceEventCount; ++i)
        if (voiceEvents[i].id == id)
            return voiceEvents[i].event;
    return -1;
}

bool LiveTracksModule::EventSounds(int32_t event) const
{
    for (int i = 0; i < voiceEventCount; ++i)
        if (voiceEvents[i].event == event)
            return true;
    return false;
}

// A known id is pointed at the new event. When the table is full a new pair is dropped, and
// UpdateLoopVoices would then end that voice for want of an event.
void LiveTracksModule::SetVoiceEvent(int32_t id, int32_t event)
{
    for (int i = 0; i < voiceEventCount; ++i)
        if (voiceEvents[i].id == id)
        {
            voiceEvents[i].event = event;
            return;
        }
    if (voiceEventCount < kLoopVoices)
        voiceEvents[voiceEventCount++] = VoiceEvent{id, event};
}

void LiveTracksModule::EraseVoiceEvent(int32_t id)
{
    for (int i = 0; i < voiceEventCount; ++i)
        if (voiceEvents[i].id == id)
        {
            // The last pair fills the gap; order carries no meaning, since lookups scan the whole
            // table.
            voiceEvents[i] = voiceEvents[--voiceEventCount];
            return;
        }
}

// Moves the voices already sounding to the frame at the current phase and drops the rest. With
// length 0 no voice is marked as updated, so all of them end.
void LiveTracksModule::UpdateLoopVoices(const OndrelFrame& in, int32_t length, float phase)
{
    NoteList& notes = outputFrame.notes;
    bool updated[kMaxFrameVoices] = {};
    const int32_t stored = events.Size();
    if (length > 0)
        for (int i = 0, n = std::min(notes.LiveCount(), kLoopVoices); i < n; ++i)
        {
            FrameVoice& voice = notes.voices[i];
            // A voice whose event is gone (the loop was replaced) ends.
            const int32_t index = FindVoiceEvent(voice.id);
            if (index < 0 || index >= stored)
                continue;
            const LoopEvent& event = events[index];
            float x = 0.0f;
            if (!Covers(event, length, phase, x))
                continue;
            const float s = static_cast<float>(event.start) / static_cast<float>(length);
            const float w = static_cast<float>(event.length) / static_cast<float>(length);
            // Turns the loop fraction back into a frame index: 20 frames, x - s = 0.15 and w = 0.2
            // give 15. Covers has accepted the event, so w is above zero here.
            const float position = std::trunc(static_cast<float>(event.length) * (x - s) / w);
            if (position >= 0.0f && position < static_cast<float>(event.length))
            {
                const int32_t f = static_cast<int32_t>(position);
                const float* harmonics = event.harmonics + f * kLoopHarmonics;
                voice.PushFrame(event.pitch[f], event.level[f], FrameBrightness(harmonics), in.durationInMs);
                SetMeasuredPartials(voice, harmonics);
            }
            else
            {
                // Rounding can put the index at the event's length, one past its data. The voice
                // then gets a silent frame and stays alive until Covers rejects it.
                voice.PushFrame(0.0f, 0.0f, 0.0f, in.durationInMs);
                SetMeasuredPartials(voice, nullptr);
            }
            updated[i] = true;
        }

    // Closes the gaps in place and keeps the voices' order. An ended voice also gives up its table
    // entry, so EventSounds lets its event start again on the next round.
    int kept = 0;
    for (int i = 0, n = notes.LiveCount(); i < n; ++i)
    {
        if (updated[i])
        {
            if (kept != i)
                notes.voices[kept] = notes.voices[i];
            ++kept;
        }
        else
            EraseVoiceEvent(notes.voices[i].id);
    }
    notes.count = kept;
}

// Runs after UpdateLoopVoices, so places freed in this pass can be reused. An event that already
// has a voice is skipped. Any other covered event starts from its first frame, even if the phase
// is already inside it; the next update moves it to the right frame.
void LiveTracksModule::StartLoopVoices(const OndrelFrame& in, int32_t length, float phase)
{
    NoteList& notes = outputFrame.notes;
    for (int32_t e = 0, n = events.Size(); e < n && notes.count < kLoopVoices; ++e)
    {
        const LoopEvent& event = events[e];
        float x = 0.0f;
        if (event.length <= 0 || !Covers(event, length, phase, x) || EventSounds(e))
            continue;
        const float pitch = event.pitch[0];
        const float velocity = std::fmax(event.level[0], 1.0f);
        const float rounded = std::floor(pitch + 0.5f);
        // Written as negated tests so that a NaN pitch is refused too. A pitch of 10.5 rounds to
        // 11 and passes, while 10.4 rounds to 10 and does not.
        if (!(velocity <= 10000.0f) || !(rounded >= 11.0f && rounded <= 127.0f))
            continue;
        const int32_t note = static_cast<int32_t>(rounded);
        const int32_t id = TakeVoiceId();
        FrameVoice& voice = notes.voices[notes.count++];
        voice.Start(id, note, static_cast<float>(note), velocity, 0.5f, 0, 0);
        voice.age -= 1;
        voice.PushFrame(pitch, velocity, FrameBrightness(event.harmonics), in.durationInMs);
        SetMeasuredPartials(voice, event.harmonics);
        // Without this entry the next UpdateLoopVoices would find no event for the voice and end
        // it.
        SetVoiceEvent(id, e);
    }
}
} // namespace LiveTracks
