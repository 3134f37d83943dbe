/*
 * Applies the notes chosen for a hop to the list of sounding voices. Each note first tries to
 * carry on the voices near its pitch, and only when none matches does it start a new one. Both
 * routes collect the ids that earned their place; afterwards the list is reduced to those ids and
 * then trimmed by level. A fade also reaches back into the path map, so the next search cannot
 * continue through that note.
 */
#include "trackers/final/VoiceTracking.h"

#include "trackers/base/DFTModule.h"
#include "trackers/final/FixedList.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kHighestNoteHz = 3000.0;
constexpr double kMatchRatio = 1.04;
constexpr double kRestartRatio = 1.03;
constexpr double kPartialFloorDb = 1.0;
constexpr int kFadeHops = 8;
constexpr float kFadeShare = 0.5f;
constexpr float kStartLoudness = 1.0f;
constexpr float kMaxLoudness = 10000.0f;
constexpr int kMaxStartingVoices = 8;
constexpr float kStartDecay = 1.03f;
constexpr int kMaxKeptVoices = 2;

int Rounded(float pitch)
{
    return static_cast<int>(std::floor(pitch + 0.5f));
}

void RemoveVoice(NoteList& voices, int i)
{
    const int n = voices.LiveCount();
    // Shifting left keeps the order of the remaining voices; i must be a live index.
    std::copy(voices.voices + i + 1, voices.voices + n, voices.voices + i);
    voices.count = n - 1;
}

using KeptIds = FixedList<int32_t, kMaxFrameVoices * Hypothesis::kMaxNotes>;

// Continues, restarts or releases every voice that matches note x; true when
// one matched.
bool FollowMatchingVoices(float x, double f, const VoiceTrackingInputs& in, NoteList& voices, PathMap& lastHop,
                          KeptIds& kept)
{
    const int k = Rounded(x);
    bool handled = false;
    const double binsPerHz = 4096.0 / in.medium.sampleRate;
    const double partialFloor = in.frontEnd->FloorGain(kPartialFloorDb);
    for (int i = 0; i < voices.LiveCount(); ++i)
    {
        FrameVoice& v = voices.voices[i];
        const float p = v.pitch.Newest();
        const double fp = NoteToFrequency(p);
        const double ratio = std::max(f, fp) / std::min(f, fp);
        // Either test suffices: a ratio below 1.04 is about 0.68 of a semitone, so a voice can
        // match across a rounding boundary.
        if (!(ratio < kMatchRatio || std::lround(p) == k))
            continue;

        FramePartial partials[kFramePartialCount];
        const float loudness = MeasurePartials(static_cast<float>(f), in.medium.bins, binsPerHz, 1.0, partials);
        const bool audible = std::any_of(std::begin(partials), std::end(partials),
                                         [&](const FramePartial& q) { return double(q.amplitude) > partialFloor; });
        const float before = v.amplitude.Back(kFadeHops);
        // A voice must hold half its earlier level: 40 before requires 20 now. Earlier levels of 1
        // or less require a fixed 0.5.
        const float threshold = before > 1.0f ? kFadeShare * before : kFadeShare;
        // Set before the fade test, so a faded voice still counts as matched and the same note
        // does not start a new voice in this hop.
        handled = true;
        if (!(audible && loudness >= threshold))
        {
            // The id is not added to kept, which is what releases the voice later.
            RemovePathsThrough(lastHop, x);
            continue;
        }
        // Both conditions are needed: 60.45 to 60.55 changes the rounded note but only bends the
        // pitch, while 60.4 to 61.0 (ratio 1.035) restarts.
        if (std::abs(k - Rounded(p)) == 1 && ratio > kRestartRatio)
            v.Restart(x, loudness, in.frameMs, partials);
        else
        {
            v.SetPartials(partials);
            v.PushFrame(x, loudness, v.Brightness(), in.frameMs);
        }
        kept.push_back(v.id);
    }
    return handled;
}

void StartVoice(float x, double f, const VoiceTrackingInputs& in, NoteList& voices, KeptIds& kept)
{
    const double binsPerHz = 4096.0 / in.shortWindow.sampleRate;
    FramePartial partials[kFramePartialCount];
    const float loudness = MeasurePartials(static_cast<float>(f), in.shortWindow.bins, binsPerHz, 1.0, partials);
    // The negated comparison also turns away a NaN loudness.
    if (!(loudness > kStartLoudness))
        return;
    const int32_t id = TakeVoiceId();
    const int n = Rounded(FrequencyToNote(static_cast<float>(f)));
    // More voices may start than survive the hop, so a loud newcomer can displace a quieter voice
    // in the final trim.
    if (!(loudness <= kMaxLoudness) || n < 11 || n > 127 || voices.LiveCount() >= kMaxStartingVoices)
        return;
    FrameVoice* v = voices.AppendVoice();
    if (v == nullptr)
        return;
    v->Start(id, n, static_cast<float>(n), loudness, 0.5f, 0, 0);
    v->age -= 1;
    v->Update(x, loudness, in.frameMs, partials, kStartDecay);
    kept.push_back(id);
}
} // namespace

void RemovePathsThrough(PathMap& map, float note)
{
    // Walking backwards keeps the indices still to be visited valid after an erase. The empty
    // hypothesis holds no note and therefore stays.
    for (int i = map.size() - 1; i >= 0; --i)
    {
        const Hypothesis& key = map[i].key;
        if (std::any_of(key.begin(), key.end(), [note](float y) { return std::fabs(y - note) < 0.5f; }))
            map.Erase(i);
    }
}

void TrackVoices(const Hypothesis& chosen, const VoiceTrackingInputs& inputs, NoteList& voices, PathMap& lastHop)
{
    KeptIds kept;
    for (float x : chosen)
    {
        const double f = NoteToFrequency(x);
        // A note above the limit is not followed either, so a voice that only it matches is
        // released.
        if (f > kHighestNoteHz)
            continue;
        if (!FollowMatchingVoices(x, f, inputs, voices, lastHop, kept))
            StartVoice(x, f, inputs, voices, kept);
    }

    // Must precede the trim, or voices already given up would compete for the two places.
    voices.KeepOnly(kept.begin(), kept.size());

    while (voices.LiveCount() > kMaxKeptVoices)
    {
        int quietest = 0;
        // Levels below 1 count as equal, and the strict comparison then picks the earliest: of
        // 0.8, 0.3 and 5 the first is removed.
        auto level = [&](int i) { return std::max(voices.voices[i].amplitude.Newest(), 1.0f); };
        for (int i = 1; i < voices.LiveCount(); ++i)
            if (level(i) < level(quietest))
                quietest = i;
        RemoveVoice(voices, quietest);
    }
}
