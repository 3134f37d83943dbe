#include "trackers/final/VoicePublication.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kMinAmplitude = 1.0f;
constexpr float kMaxAmplitude = 10000.0f;
constexpr int kMaxResultVoices = 7; // a voice enters while at most this many are published
constexpr int kEstablishedAge = 2;
constexpr double kUnsharedShare = 0.5;

float Published(float amplitude)
{
    return std::max(amplitude, kMinAmplitude);
}

// Adds w to the result as a new voice with its current values; false when the
// note, the level or the room does not allow it.
bool Admit(const FrameVoice& w, OndrelFrame& result)
{
    const float a = Published(w.amplitude.Newest());
    if (w.note < 11 || w.note > 127 || !(a <= kMaxAmplitude) || result.notes.LiveCount() > kMaxResultVoices)
        return false;
    FrameVoice* r = result.notes.AppendVoice();
    if (r == nullptr)
        return false;
    r->Start(w.id, w.note, static_cast<float>(w.note), a, 0.5f, 0, 0);
    r->age -= 1;
    r->PushFrame(w.pitch.Newest(), a, w.brightness.Newest(), result.durationInMs);
    r->SetPartials(w.partials);
    return true;
}

// Whether the voice at index i (0 or 1) of two work voices may enter.
bool MayEnter(const NoteList& work, int i, const OndrelFrame& result, const SpectrumView& medium)
{
    const FrameVoice& w = work.voices[i];
    const FrameVoice& other = work.voices[1 - i];
    if (result.notes.LiveCount() == 0 && Published(w.amplitude.Newest()) < Published(other.amplitude.Newest()))
        return false;
    const double f0 = NoteToFrequency(work.voices[0].pitch.Newest());
    const double f1 = NoteToFrequency(work.voices[1].pitch.Newest());
    const double u0 = UnsharedHarmonicWeight(f0, f1, medium);
    const double u1 = UnsharedHarmonicWeight(f1, f0, medium);
    const bool heard = i == 0 ? u0 > kUnsharedShare * u1 : u1 > kUnsharedShare * u0;
    return heard && w.age >= kEstablishedAge;
}
} // namespace

void PublishVoices(const OndrelFrame& work, OndrelFrame& result, const SpectrumView& medium)
{
    result.CopyContext(work);
    result.durationInMs = work.durationInMs;

    // Drop the published voices the work frame no longer has; follow the others.
    NoteList& out = result.notes;
    int32_t workIds[kMaxFrameVoices];
    const int workCount = work.notes.LiveCount();
    for (int i = 0; i < workCount; ++i)
        workIds[i] = work.notes.voices[i].id;
    out.KeepOnly(workIds, workCount);
    for (int i = 0; i < out.LiveCount(); ++i)
    {
        FrameVoice& r = out.voices[i];
        const FrameVoice* w = work.notes.FindVoice(r.id);
        r.PushFrame(w->pitch.Newest(), Published(w->amplitude.Newest()), w->brightness.Newest(), result.durationInMs);
        r.SetPartials(w->partials);
    }

    // Admit newcomers.
    const int n = work.notes.LiveCount();
    for (int i = 0; i < n; ++i)
    {
        const FrameVoice& w = work.notes.voices[i];
        if (out.FindVoice(w.id) != nullptr)
            continue;
        if (n == 1)
            Admit(w, result);
        else if (n == 2 && MayEnter(work.notes, i, result, medium))
        {
            Admit(w, result);
            return;
        }
    }
}
