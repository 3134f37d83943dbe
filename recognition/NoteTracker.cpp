/*
 * Carries the list of sounding voices from one hop to the next, following the set of notes just
 * chosen. TrackNotes first decides which voices continue, reading their ages and histories as the
 * previous hop left them, then ends the rest, writes pitch and clarity, starts new voices, ages
 * the list, reassigns strings and finally sets the partial levels. That order matters, since a
 * voice started in this hop must reach age 1 before its levels are set. Pitches come from the
 * spectrum through RefineNotePitch and, when a single voice or note is involved, from the analysis
 * history through RefinePeriod.
 */
#include "recognition/NoteTracker.h"

#include <algorithm>
#include <cmath>

#include "core/OndrelFrame.h"
#include "core/STFT.h"
#include "recognition/GuitarSpectrumProcessor.h"
#include "recognition/NoteSetChoice.h"
#include "recognition/StringAssignment.h"

using namespace NoteTracker;

namespace
{
constexpr int kSlots = SpectrumFrame::kNotes;

int RoundNote(float x)
{
    return static_cast<int>(std::floor(x + 0.5f));
}

// Minus infinity lets neighbour comparisons run off either end of the table without a slot outside
// it ever winning.
float SalienceOf(const SpectrumFrame& frame, int slot)
{
    return (slot >= 0 && slot < kSlots) ? frame.salience[slot] : -INFINITY;
}

// Fundamental (Hz) of the note slot nearest to the pitch, or of a neighbour
// slot with more salience.
double FundamentalNear(const SpectrumFrame& frame, float pitch, double binWidth)
{
    const int m = RoundNote(pitch);
    int best = m;
    if (SalienceOf(frame, m + 1) > SalienceOf(frame, m))
        best = m + 1;
    if (SalienceOf(frame, m - 1) > SalienceOf(frame, m) && SalienceOf(frame, m - 1) > SalienceOf(frame, m + 1))
        best = m - 1;
    if (best < 0 || best >= kSlots)
        return 0.0;
    return static_cast<double>(frame.fundamentalBin[best]) * binWidth;
}

// The voice's pitch refined in time: one period at the pitch, searched near a
// whole number of periods in the analysis history.
float RefineInTime(float pitch, int sampleRate, GuitarSpectrumProcessor& processor)
{
    const AlignedFloatArray& history = processor.GetSTFT().History();
    const float period =
        static_cast<float>(static_cast<double>(sampleRate) / NoteToFrequency(static_cast<double>(pitch)));
    const float refined = RefinePeriod(history.data, static_cast<int>(history.count), period);
    return FrequencyToNote(static_cast<float>(sampleRate) / refined);
}

float ClarityOfNote(const SpectrumFrame& frame, int note)
{
    return NoteClarity(frame, NoteMaskBit(note));
}

void RemoveVoiceAt(NoteList& voices, int index)
{
    for (int i = index; i + 1 < voices.count; ++i)
        voices.voices[i] = voices.voices[i + 1];
    --voices.count;
}
} // namespace

RefinedPitch RefineNotePitch(const SpectrumFrame& frame, float note, float tolerance)
{
    const double f = NoteToFrequency(static_cast<double>(note));
    const int i = RoundNote(note);
    const int order[3] = {i, i + 1, i - 1};
    bool taken = false;
    float takenHz = 0.0f;
    float takenSalience = 0.0f;
    for (int c = 0; c < 3; ++c)
    {
        const int j = order[c];
        if (j < 0 || j >= kSlots)
            continue;
        const float h = frame.fundamentalBin[j] * frame.binHz;
        if (!(std::fabs(1.0 - static_cast<double>(h) / f) < static_cast<double>(tolerance)))
            continue;
        // The note's own slot is taken whenever it is within tolerance, whatever its salience; a
        // neighbour, which must pass the tolerance too, replaces it only with strictly more.
        if (c == 0 || frame.salience[j] > (taken ? takenSalience : 0.0f))
        {
            taken = true;
            takenHz = h;
            takenSalience = frame.salience[j];
        }
    }
    RefinedPitch result;
    if (taken && takenHz != 0.0f)
    {
        result.pitch = FrequencyToNote(takenHz);
        result.salience = takenSalience;
    }
    return result;
}

float RefinePeriod(const float* x, int n, float period)
{
    // Measuring k periods at once divides the one-sample lag step by k. With n = 4096 and a period
    // of 100, k = 20 and lags 1960 to 2040 are tried; a best lag of 2010 gives 100.5. The factor
    // 1.02 keeps the longest lag within about half the history.
    const int k = static_cast<int>((static_cast<float>(n) * 0.5f) / (period * 1.02f));
    if (k == 0)
        return period;
    const int centre = static_cast<int>(std::floor(static_cast<float>(k) * period + 0.5f));
    const int width = static_cast<int>(std::floor(0.02f * static_cast<float>(k) * period + 0.5f));
    int bestLag = centre;
    // If no lag scores below this, the rounded centre stands and the result stays close to the
    // period passed in.
    float best = 100000.0f;
    for (int lag = centre - width; lag <= centre + width; ++lag)
    {
        // Lags that would leave the history are not compared (the recognisers'
        // windows never produce them).
        if (lag < 1 || lag > n - kRefineLength)
            continue;
        float d = 0.0f;
        const float* newest = x + (n - 1);
        for (int j = 0; j < kRefineLength; ++j)
        {
            const float e = newest[-j] - newest[-lag - j];
            d += e * e;
        }
        if (d < best)
        {
            best = d;
            bestLag = lag;
        }
    }
    return static_cast<float>(bestLag) / static_cast<float>(k);
}

void TrackNotes(NoteList& voices, NoteMask chosen, const uint8_t* ageBlock, double binWidth, int trackingModeA,
                int trackingModeB, const SpectrumFrame& frame, const float (*energies)[SpectrumFrame::kHarmonics],
                int sampleRate, GuitarSpectrumProcessor& processor)
{
    if (voices.count < 0 || voices.count > kMaxFrameVoices)
        voices.count = voices.LiveCount();

    bool continued[kMaxFrameVoices] = {};
    float continuation[kMaxFrameVoices] = {};
    bool reattack[kSlots] = {};
    NoteMask startSet = 0;
    float clarity = 0.0f;
    bool changed = false;

    const int voicesAtStart = voices.count;

    if (trackingModeA >= 1 && chosen == 0)
    {
        clarity = 0.0f;
    }
    else if (trackingModeA >= 1 && NoteMaskCount(chosen) == 1)
    {
        const int n = NoteMaskLowestNote(chosen);
        FrameVoice* v = voices.FindNearestPitch(static_cast<float>(n));
        if (v == nullptr)
        {
            const float p2 = RefineNotePitch(frame, static_cast<float>(n), kAnyTolerance).pitch;
            startSet |= NoteMaskBit(n);
            clarity = ClarityOfNote(frame, RoundNote(p2 > 0.0f ? p2 : static_cast<float>(n)));
        }
        else
        {
            const int index = static_cast<int>(v - voices.voices);
            const float p = RefineNotePitch(frame, v->pitch.Newest(), kNearTolerance).pitch;
            float q = 0.0f;
            // Only a spectral pitch within 4 semitones of the chosen note is refined in time.
            // Otherwise q stays 0, and p2 serves for the clarity and, if the voice goes on, the
            // pitch.
            if (std::fabs(p - static_cast<float>(n)) <= 4.0f)
                q = RefineInTime(p, sampleRate, processor);
            const float p2 = RefineNotePitch(frame, static_cast<float>(n), kAnyTolerance).pitch;
            clarity = ClarityOfNote(frame, RoundNote(q > 0.0f ? q : p2));

            bool noteChanged = false;
            // The hypothesis counts this note as younger than the voice. The cap means a line age
            // of kReattackAgeCap or more never restarts a voice here, however old it is.
            if (static_cast<int>(ageBlock[n]) < std::min(v->age, kReattackAgeCap))
            {
                noteChanged = true; // struck again
            }
            else
            {
                const FrameRing& x = v->pitch;
                const FrameRing& c = v->spare;
                const float current = x.Newest();
                const float fq = q - static_cast<float>(RoundNote(q));
                for (int j = 2; j <= 7; ++j)
                {
                    const float a = x.Back(j);
                    const float a1 = x.Back(j + 1);
                    const float distance = std::fabs(a - q);
                    // Further than 1.67 semitones is a new note at once. A smaller move counts
                    // only as a step between two steady pitches at nearly the same offset from
                    // their nearest notes: 45.05 to 46.02 moves 0.97 with offsets 0.05 and 0.02
                    // and can qualify, whereas a pitch still gliding by 0.2 or more per hop fails.
                    if (distance > 1.67f)
                    {
                        noteChanged = true;
                    }
                    else if (distance > 0.8f && std::fabs(a - a1) < 0.2f && std::fabs(q - current) < 0.2f &&
                             std::fabs((a - static_cast<float>(RoundNote(a))) - fq) < 0.2f)
                    {
                        if (j <= 4)
                        {
                            noteChanged = true;
                        }
                        else
                        {
                            float m = c.Back(1);
                            for (int b = 2; b <= j - 1; ++b)
                                m = std::min(m, c.Back(b));
                            // An older step also needs a drop in clarity, kept in the spare ring,
                            // between the two pitches: a low of 0.5 against 0.7 at the clearer end
                            // gives 0.71 and restarts the note.
                            if (m / std::max(clarity, c.Back(j)) < 0.8f)
                                noteChanged = true;
                        }
                    }
                }
            }
            if (noteChanged)
            {
                // The voice is not marked continued, so it ends and a fresh one starts in this
                // same hop.
                startSet |= NoteMaskBit(n);
            }
            else
            {
                continued[index] = true;
                // The voice's note field stays as it was and only the pitch moves, so a bend keeps
                // its voice.
                continuation[index] = q > 0.0f ? q : p2;
            }
        }
    }
    else
    {
        NoteMask continuedNotes = 0;
        for (int i = 0; i < voices.count; ++i)
        {
            FrameVoice& v = voices.voices[i];
            if (v.note < kNoteMaskLowestNote || !NoteMaskHas(chosen, v.note))
                continue;
            float pitch = RefineNotePitch(frame, static_cast<float>(v.note), kNearTolerance).pitch;
            if (voicesAtStart == 1)
                pitch = RefineInTime(pitch, sampleRate, processor);
            continued[i] = true;
            continuation[i] = pitch;
            continuedNotes |= NoteMaskBit(v.note);
        }
        startSet = chosen & ~continuedNotes;
        clarity = kNoClarity;

        for (int i = 0; i < voices.count; ++i)
        {
            const FrameVoice& v = voices.voices[i];
            // The age is looked up under the sounding pitch if trackingModeB is positive, but the
            // flag is stored under the voice's own note, which the restart loop searches for.
            const int s = trackingModeB > 0 ? RoundNote(v.pitch.Newest()) : v.note;
            if (NoteMaskHas(chosen, s) && static_cast<int>(ageBlock[s]) < std::min(v.age, kReattackAgeCap) &&
                v.note >= 0 && v.note < kSlots)
                reattack[v.note] = true;
        }
    }

    // End the voices that were not continued; the others keep their order.
    int kept = 0;
    for (int i = 0; i < voices.count; ++i)
    {
        if (!continued[i])
        {
            changed = true;
            continue;
        }
        if (kept != i)
            voices.voices[kept] = voices.voices[i];
        // Continuation values move together with their voices, as the push loop pairs them by
        // index.
        continuation[kept] = continuation[i];
        ++kept;
    }
    voices.count = kept;

    for (int i = 0; i < voices.count; ++i)
    {
        FrameVoice& v = voices.voices[i];
        v.pitch.Push(continuation[i]);
        v.spare.Push(clarity);
        const double f0 = FundamentalNear(frame, v.pitch.Newest(), binWidth);
        for (int h = 1; h <= kFramePartialCount; ++h)
            v.partials[h - 1].frequency = static_cast<double>(h) * f0;
    }

    for (int k = kNoteMaskLowestNote; k <= kNoteMaskHighestNote; ++k)
    {
        if (!NoteMaskHas(startSet, k) && !reattack[k])
            continue;
        // Removing the old voice first frees its place for the restruck note, which returns at the
        // end of the list with a new id.
        if (reattack[k])
        {
            for (int i = 0; i < voices.count; ++i)
                if (voices.voices[i].note == k)
                {
                    RemoveVoiceAt(voices, i);
                    break;
                }
        }
        const int32_t id = TakeVoiceId();
        if (voices.count <= kMaxVoices - 1)
        {
            FrameVoice& v = voices.voices[voices.count++];
            v.Start(id, k, static_cast<float>(k), kStartVelocity, kStartBrightness, 0, 0);
            v.age = 0;
            changed = true;
        }
    }

    for (int i = 0; i < voices.count; ++i)
        ++voices.voices[i].age;

    if (changed)
    {
        int32_t slots[StringAssignment::kStrings];
        StringAssignment assignment(slots);
        int32_t notes[kMaxFrameVoices];
        for (int i = 0; i < voices.count; ++i)
            notes[i] = voices.voices[i].note;
        AssignNotesToStrings(assignment, notes, voices.count);
        // A voice whose note received no string keeps the extra value it had.
        for (int i = 0; i < voices.count; ++i)
            for (int s = 0; s < StringAssignment::kStrings; ++s)
                if (slots[s] == voices.voices[i].note)
                    voices.voices[i].extra = s;
    }

    for (int i = 0; i < voices.count; ++i)
    {
        FrameVoice& v = voices.voices[i];
        // When trackingModeA is not 0, the row is that of the note now sounding, so a bent voice
        // reads the energies of the pitch it reached.
        const int m = trackingModeA == 0 ? v.note : RoundNote(v.pitch.Newest());
        if (m > SpectrumFrame::kLastNote || m < 0)
            continue;
        float sum = 0.0f;
        for (int h = 1; h <= kFramePartialCount; ++h)
        {
            // Rows below the note range are never written by the energy pass.
            const float t = m >= SpectrumFrame::kFirstNote ? energies[m][h] : 0.0f;
            float& u = v.partials[h - 1].amplitude;
            // The first hop copies, hops 2 to 5 can only rise, and later hops can only fall, by at
            // most a tenth: from 1.0, a new 0.5 gives 0.9, 0.95 gives 0.95 and 2.0 leaves 1.0.
            if (v.age <= 1)
                u = t;
            else if (v.age <= 5)
                u = std::max(u, t);
            else
                u = std::max(0.9f * u, std::min(u, t));
            sum += u;
        }
        const float level = 10.0f * sum;
        v.amplitude.Push(level);
        // Replaces the fixed velocity given to Start with the measured level of the first hop.
        if (v.age == 1)
            v.velocity = level;
    }
}
