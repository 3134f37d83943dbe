/*
 * Turns magnitude spectra into per-note state and carries that state from one list of voices to
 * another. The measuring functions sample harmonics 1 to 11 at a pitch, and FrameVoice::Update
 * stores them and pushes pitch, loudness and brightness into the voice's rings. Lists follow each
 * other by voice id: a source voice of age 1 is added with age 0, then the same pass copies its
 * newest state and brings it to age 1. The ids collected on the way can go to KeepOnly, which
 * drops the voices that were not seen.
 */
#include "core/OndrelFrame.h"

#include <algorithm>
#include <cmath>

std::atomic<int32_t> NextVoiceId{1001};

// 440 Hz is 64 x 6.875, so log2 gives 6 and the result is 12 x 6 - 3 = 69. Results are negative
// between 1 Hz and about 8.18 Hz, so 0 is not the lower bound.
float FrequencyToNote(float hz)
{
    if (hz < 1.0f)
        return 0.0f;
    return static_cast<float>(12.0 * std::log2(static_cast<double>(hz) / 6.875) - 3.0);
}

double NoteToFrequency(double note)
{
    return 6.875 * std::pow(2.0, (note + 3.0) / 12.0);
}

namespace
{
// Fourth-root weighted mean harmonic number, shifted so that a spectrum
// centred on the fourth harmonic gives 0 and each harmonic above adds 0.5.
template <typename AmplitudeOf>
float BrightnessOf(AmplitudeOf amplitudeOf)
{
    double sum = 0.0, weighted = 0.0;
    for (int h = 1; h <= kFramePartialCount; ++h)
    {
        const double a = static_cast<double>(amplitudeOf(h));
        // A zero, negative or NaN amplitude gets no weight. The fourth root flattens level
        // differences: an amplitude 16 times larger weighs only twice as much.
        const double w = a > 0.0 ? std::sqrt(std::sqrt(a)) : 0.0;
        sum += w;
        weighted += h * w;
    }
    // Avoids dividing by nothing for a silent spectrum.
    if (!(sum > 1e-8))
        return 0.0f;
    // Harmonic 6 alone gives (6 - 4) x 0.5 = 1; harmonic 1 alone would give -1.5 and is raised to
    // 0.
    return static_cast<float>(std::max(0.0, (weighted / sum - 4.0) * 0.5));
}

// Linear interpolation of a spectrum at harmonic h of f0; 0 at or above 20 kHz.
float SampleHarmonic(const float* spectrum, float f0, int h, double binsPerHz)
{
    // Written as a negated comparison so that a NaN frequency also returns 0 instead of reaching
    // the array index.
    if (!(static_cast<double>(h) * f0 < 20000.0))
        return 0.0f;
    const float p = static_cast<float>(h * (static_cast<double>(f0) * binsPerHz));
    if (!(p >= 0.0f))
        return 0.0f;
    const int i = static_cast<int>(p);
    const float q = p - static_cast<float>(i);
    // Position 10.25 gives 0.75 of bin 10 plus 0.25 of bin 11. Bin i + 1 is read even when q is 0,
    // so it must exist.
    return spectrum[i] * (1.0f - q) + spectrum[i + 1] * q;
}
} // namespace

float HarmonicBrightness(const float amplitudes[12])
{
    return BrightnessOf([amplitudes](int h) { return amplitudes[h]; });
}

float PartialBrightness(const FramePartial partials[kFramePartialCount])
{
    // The table starts at harmonic 1, hence h - 1, whereas HarmonicBrightness indexes by the
    // harmonic itself.
    return BrightnessOf([partials](int h) { return partials[h - 1].rawAmplitude; });
}

float MeasurePartials(float fundamentalHz, const float* spectrum, double binsPerHz, double gain, FramePartial* out)
{
    double sum = 0.0;
    for (int h = 1; h <= kFramePartialCount; ++h)
    {
        const float value =
            static_cast<float>(static_cast<double>(SampleHarmonic(spectrum, fundamentalHz, h, binsPerHz)) * gain);
        sum += value;
        if (out != nullptr)
        {
            out[h - 1].frequency = static_cast<double>(h) * static_cast<double>(fundamentalHz);
            out[h - 1].amplitude = value;
            out[h - 1].rawAmplitude = value;
        }
    }
    // Harmonic values adding up to 0.25 give 0.5 x 200 = 100.
    return static_cast<float>(std::sqrt(sum) * 200.0);
}

float MeasurePartialsMax(float pitch, const float* spectrumA, const float* spectrumB, double binsPerHz, double gain,
                         FramePartial* out)
{
    const float f0 = static_cast<float>(NoteToFrequency(pitch));
    double sum = 0.0;
    for (int h = 1; h <= kFramePartialCount; ++h)
    {
        float v = SampleHarmonic(spectrumA, f0, h, binsPerHz);
        // The larger value is chosen separately for each harmonic, so the loudness can exceed what
        // either spectrum gives alone.
        if (spectrumB != nullptr)
            v = std::max(v, SampleHarmonic(spectrumB, f0, h, binsPerHz));
        const float value = static_cast<float>(static_cast<double>(v) * gain);
        sum += value;
        if (out != nullptr)
        {
            out[h - 1].frequency = static_cast<double>(h) * static_cast<double>(f0);
            out[h - 1].amplitude = value;
            out[h - 1].rawAmplitude = value;
        }
    }
    return static_cast<float>(std::sqrt(sum) * 200.0);
}

// ---------------------------------------------------------------------------
// FrameVoice

void FrameVoice::Start(int32_t newId, int32_t newNote, float startPitch, float startVelocity, float startBrightness,
                       uint8_t newFlag, int32_t newExtra)
{
    *this = FrameVoice();
    age = 1;
    id = newId;
    note = newNote;
    extra = newExtra;
    flag = newFlag;
    velocity = startVelocity;
    // Fills 16 of the 20 ring entries, so Back(0) to Back(15) return the start values and older
    // entries read 0 after the reset above.
    for (int i = 0; i < 16; ++i)
    {
        pitch.Push(startPitch);
        amplitude.Push(startVelocity);
        brightness.Push(startBrightness);
        spare.Push(0.0f);
    }
}

// The duration is ignored. The spare ring does not advance here, so its entries do not line up
// with those of the other three.
void FrameVoice::PushFrame(float newPitch, float newAmplitude, float newBrightness, float)
{
    pitch.Push(newPitch);
    amplitude.Push(newAmplitude);
    brightness.Push(newBrightness);
    ++age;
}

void FrameVoice::Update(float newPitch, float loudness, float durationInMs,
                        const FramePartial newPartials[kFramePartialCount], float decay)
{
    float newBrightness;
    // PushFrame raises age at the end, so a voice begun by Start takes nine updates freely; from
    // age 10 on the held rules below apply.
    if (age <= 9)
    {
        SetPartials(newPartials);
        newBrightness = Brightness();
    }
    else
    {
        const float f0 =
            static_cast<float>(6.875 * std::exp((static_cast<double>(newPitch) + 3.0) / 12.0 * std::log(2.0)));
        for (int h = 1; h <= kFramePartialCount; ++h)
        {
            FramePartial& p = partials[h - 1];
            p.frequency = static_cast<double>(h) * static_cast<double>(f0);
            // The held amplitude can fall but not recover while decay is at most 1: with 0.5 held
            // and decay 0.9, a new 0.6 gives 0.45 and a new 0.3 gives 0.3.
            p.amplitude = std::min(newPartials[h - 1].amplitude, p.amplitude * decay);
            p.rawAmplitude = newPartials[h - 1].rawAmplitude;
        }
        // Must run before PushFrame, while Newest() is still the previous frame's brightness; the
        // minimum keeps brightness from rising.
        newBrightness = std::min(Brightness(), brightness.Newest());
    }
    PushFrame(newPitch, loudness, newBrightness, durationInMs);
}

void FrameVoice::UpdateFromSpectrum(float newPitch, const float* spectrum, float binsPerHz, float gain,
                                    float durationInMs, float decay)
{
    FramePartial measured[kFramePartialCount];
    const float loudness = MeasurePartials(static_cast<float>(NoteToFrequency(newPitch)), spectrum,
                                           static_cast<double>(binsPerHz), static_cast<double>(gain), measured);
    Update(newPitch, loudness, durationInMs, measured, decay);
}

void FrameVoice::Restart(float newPitch, float newVelocity, float durationInMs, const FramePartial* newPartials)
{
    // Voice 1001 becomes 11001, so lists that follow by id no longer match the old note and take
    // this one as a new voice of age 1.
    id += 10000;
    age = 0;
    note = static_cast<int32_t>(std::lround(newPitch));
    velocity = newVelocity;
    flag = 0;
    // With the PushFrame below, 17 of the 20 pitch and amplitude entries belong to the new note.
    // The brightness ring gets just that one push and keeps its earlier history.
    for (int i = 0; i < 16; ++i)
    {
        pitch.Push(newPitch);
        amplitude.Push(newVelocity);
        spare.Push(0.0f);
    }
    // Without new partials the old harmonics stay and determine the brightness pushed next.
    if (newPartials != nullptr)
        SetPartials(newPartials);
    PushFrame(newPitch, newVelocity, Brightness(), durationInMs);
}

void FrameVoice::SetPartials(const FramePartial newPartials[kFramePartialCount])
{
    // std::copy does not allow the destination to begin inside the source range, so copying the
    // table onto itself is skipped.
    if (newPartials != partials)
        std::copy(newPartials, newPartials + kFramePartialCount, partials);
}

float FrameVoice::Brightness() const
{
    return PartialBrightness(partials);
}

// Sums the held amplitudes, while Brightness reads the raw ones; the two can therefore move
// differently once holding begins.
float FrameVoice::Loudness() const
{
    double sum = 0.0;
    for (const FramePartial& p : partials)
        sum += p.amplitude;
    return static_cast<float>(std::sqrt(sum) * 200.0);
}

// ---------------------------------------------------------------------------
// NoteList

bool NoteList::AddVoice(int32_t id, int32_t note, float velocity, uint8_t flag)
{
    if (!Accepts(note, velocity))
        return false;
    FrameVoice& v = voices[count];
    v.Start(id, note, static_cast<float>(note), velocity, 0.5f, flag, 0);
    // Start leaves age at 1; going back to 0 lets the PushFrame in FollowVoice count the first
    // frame.
    v.age = 0;
    ++count;
    return true;
}

FrameVoice* NoteList::AppendVoice()
{
    if (count < 0 || count >= kMaxFrameVoices)
        return nullptr;
    // The slot is not cleared and may still hold a voice that was removed earlier.
    return &voices[count++];
}

FrameVoice* NoteList::FindVoice(int32_t id)
{
    for (int i = 0, n = LiveCount(); i < n; ++i)
        if (voices[i].id == id)
            return &voices[i];
    return nullptr;
}

const FrameVoice* NoteList::FindVoice(int32_t id) const
{
    // The cast is sound because the non-const search only reads.
    return const_cast<NoteList*>(this)->FindVoice(id);
}

FrameVoice* NoteList::FindNearestPitch(float p)
{
    FrameVoice* best = nullptr;
    // A voice 48 or more semitones away does not count as near, so null is possible with a filled
    // list. On equal distance the earlier voice wins.
    float bestDistance = 48.0f;
    for (int i = 0, n = LiveCount(); i < n; ++i)
    {
        const float d = std::fabs(voices[i].pitch.Newest() - p);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = &voices[i];
        }
    }
    return best;
}

FrameVoice* NoteList::FindYoungest()
{
    FrameVoice* best = nullptr;
    int32_t bestAge = 999999;
    // The <= lets the later of two equally young voices win; FindOldest uses > and so keeps the
    // earlier one.
    for (int i = 0, n = LiveCount(); i < n; ++i)
        if (voices[i].age <= bestAge)
        {
            bestAge = voices[i].age;
            best = &voices[i];
        }
    return best;
}

FrameVoice* NoteList::FindOldest()
{
    FrameVoice* best = nullptr;
    for (int i = 0, n = LiveCount(); i < n; ++i)
        if (best == nullptr || voices[i].age > best->age)
            best = &voices[i];
    return best;
}

void NoteList::AgeAll()
{
    for (int i = 0, n = LiveCount(); i < n; ++i)
        ++voices[i].age;
}

namespace
{
// Brings `target` one frame forward with the newest state of `source`.
void FollowVoice(FrameVoice& target, const FrameVoice& source, float durationInMs)
{
    // All source values are read before target is written, so both may be the same voice. Age,
    // note and velocity are not copied; target counts its own age.
    const float p = source.pitch.Newest();
    const float a = std::max(source.amplitude.Newest(), 1.0f);
    const float b = source.brightness.Newest();
    const int32_t extra = source.extra;
    const uint8_t flag = source.flag;
    FramePartial partials[kFramePartialCount];
    std::copy(source.partials, source.partials + kFramePartialCount, partials);

    target.extra = extra;
    target.PushFrame(p, a, b, durationInMs);
    target.SetPartials(partials);
    target.flag = flag;
}
} // namespace

void NoteList::TrackFrame(const NoteList& source, float durationInMs, std::vector<int32_t>& seenIds)
{
    const int sourceCount = std::clamp(static_cast<int>(source.count), 0, kMaxFrameVoices);
    for (int i = 0; i < sourceCount; ++i)
    {
        const FrameVoice& s = source.voices[i];
        // A voice that is refused or missed in its first frame is not picked up later, because its
        // age has then passed 1. The newest amplitude serves as velocity, and its floor of 1.0
        // meets the above-zero rule in Accepts.
        if (s.age == 1 && FindVoice(s.id) == nullptr)
            AddVoice(s.id, s.note, std::max(s.amplitude.Newest(), 1.0f), s.flag);
    }
    for (int i = 0, n = LiveCount(); i < n; ++i)
    {
        FrameVoice& v = voices[i];
        const FrameVoice* s = source.FindVoice(v.id);
        // A voice the source lacks stays unchanged and unlisted, so a KeepOnly with seenIds
        // removes it. seenIds is appended to, not cleared, so ids from several sources can be
        // gathered.
        if (s == nullptr)
            continue;
        FollowVoice(v, *s, durationInMs);
        seenIds.push_back(v.id);
    }
}

void NoteList::TrackVoice(const FrameVoice& voice, float durationInMs, std::vector<int32_t>& seenIds)
{
    const FrameVoice source = voice; // the voice may live in this list
    if (source.age == 1 && FindVoice(source.id) == nullptr)
        AddVoice(source.id, source.note, std::max(source.amplitude.Newest(), 1.0f), source.flag);
    for (int i = 0, n = LiveCount(); i < n; ++i)
    {
        FrameVoice& v = voices[i];
        if (v.id != source.id)
            continue;
        FollowVoice(v, source, durationInMs);
        seenIds.push_back(v.id);
    }
}

void NoteList::KeepOnly(const int32_t* ids, int idCount)
{
    int kept = 0;
    for (int i = 0, n = LiveCount(); i < n; ++i)
    {
        if (std::find(ids, ids + std::max(idCount, 0), voices[i].id) == ids + std::max(idCount, 0))
            continue;
        // kept never exceeds i, so no unread voice is overwritten. Keeping ids 1 and 3 of 1, 2, 3
        // moves the third voice to slot 1. Pointers to voices taken earlier may then refer to
        // another voice.
        if (kept != i)
            voices[kept] = voices[i];
        ++kept;
    }
    count = kept;
}

// ---------------------------------------------------------------------------
// FrameControllerList and OndrelFrame

bool FrameControllerList::push_back(const ControllerChange& change)
{
    if (count < 0)
        count = 0;
    if (count < kCapacity)
    {
        items[count++] = change;
        return true;
    }
    // Searches from the end because a controller can be listed several times, and a reader going
    // in order finishes with the last entry.
    for (int i = count - 1; i >= 0; --i)
        if (items[i].controller == change.controller)
        {
            items[i].value = change.value;
            break;
        }
    return false;
}

void OndrelFrame::CopyContext(const OndrelFrame& from)
{
    if (&from == this)
        return;
    lowestNote = from.lowestNote;
    highestNote = from.highestNote;
    playHead = from.playHead;
    contextByte1 = from.contextByte1;
    contextByte2 = from.contextByte2;
    // Set first, since the clamped count is also the length of the copy below; entries past it
    // keep their old contents.
    controllers.count = std::clamp(from.controllers.count, 0, FrameControllerList::kCapacity);
    std::copy(from.controllers.items, from.controllers.items + controllers.count, controllers.items);
}

void OndrelFrame::TrackFrame(const OndrelFrame& source, std::vector<int32_t>& seenIds)
{
    notes.TrackFrame(source.notes, source.durationInMs, seenIds);
}

void OndrelFrame::TrackVoice(const FrameVoice& voice, float durationInMs, std::vector<int32_t>& seenIds)
{
    notes.TrackVoice(voice, durationInMs, seenIds);
}

// A pure virtual destructor still needs a body, because the destructors of derived renderers call
// it.
OndrelFrame::VoiceRenderer::~VoiceRenderer() = default;
