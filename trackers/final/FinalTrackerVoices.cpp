/*
 * Carries the voice list from one hop to the next, given at most one note. TrackOneNoteVoices
 * first offers the note to the voices near it and may start a new one when none matches. The ids
 * handled so far collect in kept, which spares those voices the second pass, where the others must
 * pass Survives or be removed. Trimming to the cap comes last, so a voice started this hop
 * competes on loudness with the older ones.
 */
#include "trackers/final/FinalTrackerVoices.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kNeighbourNotes = 1;
constexpr double kRestartRatio = 1.03;
constexpr double kSupportRatio = 1.03;
constexpr float kDecay = 1.03f;
constexpr int kFadeHops = 8;
constexpr float kFadeShare = 0.5f;
constexpr float kMaxLoudness = 10000.0f;
constexpr int kMaxStartingVoices = 8;

using KeptIds = FixedList<int32_t, kMaxFrameVoices + 1>;

double Ratio(double a, double b)
{
    return std::max(a, b) / std::min(a, b);
}

bool Contains(const KeptIds& ids, int32_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Shifts the later voices down one place, so their order holds, but a pointer or index from i on
// then means another voice.
void RemoveVoice(NoteList& voices, int i)
{
    const int n = voices.LiveCount();
    std::copy(voices.voices + i + 1, voices.voices + n, voices.voices + i);
    voices.count = n - 1;
}

int IndexOf(const NoteList& voices, const FrameVoice* v)
{
    return static_cast<int>(v - voices.voices);
}

// Continues or restarts every voice within a semitone of note k; true when
// one matched.
bool ContinueVoices(int k, double fk, const OneNoteVoiceInputs& in, double binsPerHz, NoteList& voices, KeptIds& kept)
{
    bool matched = false;
    for (int i = 0; i < voices.LiveCount(); ++i)
    {
        FrameVoice& v = voices.voices[i];
        if (std::abs(v.note - k) > kNeighbourNotes)
            continue;
        matched = true;
        FramePartial partials[kFramePartialCount];
        // Loudness is measured at the equal-tempered pitch of k, while the pitch handed on below
        // follows the refined fk.
        const float loudness =
            MeasurePartials(static_cast<float>(NoteToFrequency(k)), in.mediumSpectrum, binsPerHz, 1.0, partials);
        const float pitch = FrequencyToNote(static_cast<float>(fk));
        const double fp = NoteToFrequency(v.pitch.Newest());
        // With k = 61 at 277.2 Hz, a voice on note 60 last heard at 261.6 Hz (ratio 1.06)
        // restarts, while one already bent up to 272 Hz (1.02) is updated and goes on.
        if (v.note != k && Ratio(fk, fp) > kRestartRatio)
            v.Restart(pitch, loudness, in.frameMs, partials);
        else
            v.Update(pitch, loudness, in.frameMs, partials, kDecay);
        kept.push_back(v.id);
    }
    return matched;
}

void StartVoice(double f, const OneNoteVoiceInputs& in, double binsPerHz, NoteList& voices, KeptIds& kept)
{
    FramePartial partials[kFramePartialCount];
    const float loudness = MeasurePartials(static_cast<float>(f), in.shortSpectrum, binsPerHz, 1.0, partials);
    const int32_t id = TakeVoiceId(); // taken whether or not a voice starts
    const float pitch = FrequencyToNote(static_cast<float>(f));
    const int n = static_cast<int>(std::floor(pitch + 0.5f));
    // The negated loudness test also turns away NaN, which fails both comparisons.
    if (!(loudness > 0.0f && loudness <= kMaxLoudness) || n < 11 || n > 127 || voices.LiveCount() >= kMaxStartingVoices)
        return;
    FrameVoice* v = voices.AppendVoice();
    if (v == nullptr)
        return;
    v->Start(id, n, static_cast<float>(n), loudness, 0.5f, 0, 0);
    v->age -= 1;
    v->Update(pitch, loudness, in.frameMs, partials, kDecay);
    kept.push_back(id);
}

bool Survives(const FrameVoice& v, const OneNoteVoiceInputs& in)
{
    const float now = std::max(v.amplitude.Newest(), 1.0f);
    const float before = v.amplitude.Back(kFadeHops);
    // An amplitude of 100 eight hops ago asks for 50 now. One of 1 or less asks for 0.5, which
    // now, floored at 1, meets.
    const float threshold = before > 1.0f ? kFadeShare * before : kFadeShare;
    if (now >= threshold)
        return true;
    const double fp = NoteToFrequency(v.pitch.Newest());
    for (const SpectralPeak& p : *in.longPeaks)
        if (Ratio(p.frequency, fp) < kSupportRatio)
            return true;
    return v.note >= 0 && v.note < FinalTrackerState::kNotes && !in.state->chainPeaks[v.note].empty();
}
} // namespace

void TrackOneNoteVoices(int note, const OneNoteVoiceInputs& in, NoteList& voices)
{
    const double binsPerHz = 4096.0 / in.sampleRate;
    KeptIds kept;
    if (note >= 1 && note < FinalTrackerState::kNotes)
    {
        const double refined = in.state->frequency[note];
        // Without a refined frequency the tempered pitch can still continue a voice, but the test
        // below keeps it from starting one.
        const double fk = refined != 0.0 ? refined : NoteToFrequency(note);
        if (!ContinueVoices(note, fk, in, binsPerHz, voices, kept) && refined > 0.0)
            StartVoice(refined, in, binsPerHz, voices, kept);
    }

    // Voices no note continued, in list order as they stood after the note.
    KeptIds released;
    // Ids are gathered before anything is removed, because a removal shifts the array and would
    // make a running index skip a voice.
    for (int i = 0; i < voices.LiveCount(); ++i)
        if (!Contains(kept, voices.voices[i].id))
            released.push_back(voices.voices[i].id);
    for (int32_t id : released)
    {
        FrameVoice* v = voices.FindVoice(id);
        if (v == nullptr)
            continue;
        if (!Survives(*v, in))
        {
            RemoveVoice(voices, IndexOf(voices, v));
            continue;
        }
        const double fp = NoteToFrequency(v->pitch.Newest());
        FramePartial partials[kFramePartialCount];
        const float loudness = MeasurePartials(static_cast<float>(fp), in.mediumSpectrum, binsPerHz, 1.0, partials);
        v->Update(FrequencyToNote(static_cast<float>(fp)), loudness, in.frameMs, partials, kDecay);
    }

    while (voices.LiveCount() > in.voiceCap)
    {
        int quietest = 0;
        auto level = [&](int i) { return std::max(voices.voices[i].amplitude.Newest(), 1.0f); };
        // The strict comparison makes the earlier of two equally quiet voices go, and levels below
        // 1 count as equal.
        for (int i = 1; i < voices.LiveCount(); ++i)
            if (level(i) < level(quietest))
                quietest = i;
        RemoveVoice(voices, quietest);
    }
}
