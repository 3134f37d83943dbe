#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace juce
{
class AudioPlayHead;
}

// The note frame: the one record that carries played notes through the rack.
// Every record here is a plain value type with a fixed layout that module
// libraries share, so field order and widths must not change (the layout is
// checked with static_asserts at the end of this file).

constexpr int kFrameRingLength = 20;
constexpr int kFramePartialCount = 11;
constexpr int kMaxFrameVoices = 16; // writers that append voices themselves stop here
constexpr int kMaxAddedVoices = 8;  // NoteList::AddVoice stops here

// Frequency in Hz to fractional MIDI note (69 is 440 Hz); 0 below 1 Hz.
float FrequencyToNote(float hz);
// Fractional MIDI note to frequency in Hz.
double NoteToFrequency(double note);

// Process-wide running voice id, 1001 at start. A module that starts a voice
// takes the current value and advances it in one atomic step (`NextVoiceId++`
// or TakeVoiceId()), so trackers on different threads never share an id.
extern std::atomic<int32_t> NextVoiceId;
inline int32_t TakeVoiceId()
{
    return NextVoiceId.fetch_add(1);
}

// One harmonic of a voice.
struct FramePartial
{
    double frequency = 0.0;    // Hz
    float amplitude = 0.0f;    // held amplitude (may only decay after the tenth frame)
    float rawAmplitude = 0.0f; // amplitude measured in the newest frame
};

// History of one voice quantity: 20 entries, the newest at `index`.
struct FrameRing
{
    float entries[kFrameRingLength] = {};
    int32_t index = 0;

    void Push(float value)
    {
        index = (Wrap(index) + 1) % kFrameRingLength;
        entries[index] = value;
    }
    float Newest() const { return entries[Wrap(index)]; }
    void SetNewest(float value) { entries[Wrap(index)] = value; }
    // The entry k frames older than the newest (k = 0 is the newest).
    float Back(int k) const { return entries[Wrap(index - k)]; }

private:
    static int Wrap(int i) { return ((i % kFrameRingLength) + kFrameRingLength) % kFrameRingLength; }
};

// Brightness of 11 harmonics: weights are the fourth roots of the amplitudes,
// the result is (weighted mean harmonic number - 4) / 2, at least 0; 0 when
// nothing sounds. Entry 0 of `amplitudes` is ignored (indexed by harmonic).
float HarmonicBrightness(const float amplitudes[12]);
// The same over the `rawAmplitude` fields of a partial table.
float PartialBrightness(const FramePartial partials[kFramePartialCount]);

// Samples harmonics 1 to 11 of a magnitude spectrum (linear interpolation
// between bins, times gain; 0 at or above 20 kHz), writes them to `out` when
// given and returns the loudness sqrt(sum) x 200. The caller guarantees the
// spectrum reaches the bin after every harmonic below 20 kHz.
float MeasurePartials(float fundamentalHz, const float* spectrum, double binsPerHz, double gain, FramePartial* out);
// The same from a MIDI pitch, taking at each harmonic the larger value of two
// spectra (a null second spectrum uses the first only).
float MeasurePartialsMax(float pitch, const float* spectrumA, const float* spectrumB, double binsPerHz, double gain,
                         FramePartial* out);

// One sounding note.
struct FrameVoice
{
    int32_t age = 0;                           // frames since the start; 1 in the frame it starts
    int32_t id = 0;                            // identity; stays while the voice lives
    int32_t note = 0;                          // MIDI note it was (re)started on
    int32_t extra = 0;                         // source value carried along unchanged
    uint8_t flag = 0;                          // 1: continues a held note without a new attack
    float velocity = 0.0f;                     // strike level on the MIDI scale
    FrameRing pitch;                           // fractional MIDI notes
    FrameRing amplitude;                       // velocity scale, writers store at least 1.0
    FrameRing brightness;                      // 0.5 is neutral
    FrameRing spare;                           // cleared on start, restart and add; otherwise untouched
    FramePartial partials[kFramePartialCount]; // harmonics 1 to 11 of the newest frame

    void Start(int32_t id, int32_t note, float pitch, float velocity, float brightness, uint8_t flag, int32_t extra);
    void PushFrame(float pitch, float amplitude, float brightness, float durationInMs);
    void Update(float pitch, float loudness, float durationInMs, const FramePartial newPartials[kFramePartialCount],
                float decay);
    void UpdateFromSpectrum(float pitch, const float* spectrum, float binsPerHz, float gain, float durationInMs,
                            float decay);
    // The voice becomes a new note in place: id + 10000, age 1 afterwards.
    void Restart(float pitch, float velocity, float durationInMs, const FramePartial* newPartials = nullptr);
    void SetPartials(const FramePartial newPartials[kFramePartialCount]);
    void SetCurrentPitch(float value) { pitch.SetNewest(value); }
    void SetCurrentAmplitude(float value) { amplitude.SetNewest(value); }
    void SetCurrentBrightness(float value) { brightness.SetNewest(value); }
    float Brightness() const;
    float Loudness() const;
    float AgeTime(float durationInMs) const { return static_cast<float>(age) * durationInMs; }
};

struct OndrelFrame;

// The voices of a frame: `count` live voices in list order, the rest undefined.
struct NoteList
{
    int32_t count = 0;
    FrameVoice voices[kMaxFrameVoices];

    // Whether a new voice of the note and velocity may join the list: not for
    // a list of 8 or more voices, a note outside 11..127 or a velocity outside
    // (0, 10000]. The one rule for everything that starts voices.
    bool Accepts(int32_t note, float velocity) const
    {
        return count >= 0 && count < kMaxAddedVoices && note >= 11 && note <= 127 && velocity > 0.0f &&
               velocity <= 10000.0f;
    }
    // Appends a voice as FrameVoice::Start would (pitch = note, brightness 0.5,
    // extra 0) with age 0, so that following it in the same pass brings it to
    // age 1. Refused where Accepts refuses.
    bool AddVoice(int32_t id, int32_t note, float velocity, uint8_t flag);
    // For writers that append voices themselves: the next free voice (count
    // grows by one), or null when all 16 are in use. The caller fills it.
    FrameVoice* AppendVoice();

    FrameVoice* FindVoice(int32_t id);
    const FrameVoice* FindVoice(int32_t id) const;
    FrameVoice* FindNearestPitch(float pitch);
    FrameVoice* FindYoungest();
    FrameVoice* FindOldest();
    void AgeAll();
    int32_t GetNumLiveVoices() const { return count; }
    // count limited to 0..16, for loops that must never leave the array.
    int LiveCount() const { return count < 0 ? 0 : (count > kMaxFrameVoices ? kMaxFrameVoices : count); }
    FrameVoice* GetLiveVoiceAtIndex(int32_t i) { return (i >= 0 && i < count) ? &voices[i] : nullptr; }
    const FrameVoice* GetLiveVoiceAtIndex(int32_t i) const { return (i >= 0 && i < count) ? &voices[i] : nullptr; }

    // Following the voices of another list (see OndrelFrame::TrackFrame).
    void TrackFrame(const NoteList& source, float durationInMs, std::vector<int32_t>& seenIds);
    void TrackVoice(const FrameVoice& voice, float durationInMs, std::vector<int32_t>& seenIds);
    // Removes every voice whose id is not among ids; the others keep their order.
    void KeepOnly(const int32_t* ids, int idCount);
    void KeepOnly(const std::vector<int32_t>& ids) { KeepOnly(ids.data(), static_cast<int>(ids.size())); }
};

// One controller change that arrived with a block.
struct ControllerChange
{
    int32_t controller = 0;
    int32_t value = 0;
};

// The controller changes of one block, held inline so that copying a frame
// never allocates. Holds up to kCapacity (128) changes, one of every
// controller number per block; a change that finds the list full replaces the
// value of the newest listed change of the same controller (so each listed
// controller still ends at its newest value) and is otherwise dropped.
struct FrameControllerList
{
    static constexpr int kCapacity = 128;

    int32_t count = 0;
    int32_t reserved = 0; // keeps the context that follows 8-byte aligned
    ControllerChange items[kCapacity];

    int size() const { return count; }
    bool empty() const { return count == 0; }
    static constexpr int capacity() { return kCapacity; }
    void clear() { count = 0; }
    // False when the change was dropped or only merged into an earlier entry.
    bool push_back(const ControllerChange& change);
    bool push_back(int32_t controller, int32_t value) { return push_back(ControllerChange{controller, value}); }
    ControllerChange& operator[](int i) { return items[i]; }
    const ControllerChange& operator[](int i) const { return items[i]; }
    ControllerChange* begin() { return items; }
    ControllerChange* end() { return items + count; }
    const ControllerChange* begin() const { return items; }
    const ControllerChange* end() const { return items + count; }
};

// Settings with fixed defaults that no operation changes; carried by copies.
struct FrameSettings
{
    int32_t setting0 = 0;
    float setting1 = 1.0f;
    double setting2 = 50.0;
    double setting3 = 1000.0;
    uint8_t reserved1[168] = {};
    // Where a spectrum analyser that analysed the frame's block left its
    // result (trackers/analysis/DFTAnalyzer.h): band frequencies in Hz,
    // magnitudes and phases, 256 each, owned by the analyser; null otherwise.
    const double* analysisFrequencies = nullptr;
    const float* analysisMagnitudes = nullptr;
    const float* analysisPhases = nullptr;
    const void* analysisSpare = nullptr;
    float setting4 = 1.0f;
    uint8_t reserved2[12] = {};
    // Tone context read by the renderers: per-harmonic gains, the sustain
    // profile table (none), fade-in time, profile level and release time.
    float harmonicGains[13] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    const void* sustainProfile = nullptr;
    float fadeInMs = 10.0f;
    float profileLevel = 0.1f;
    float releaseMs = 100.0f;
    uint64_t reserved3 = 0;
};

// The note frame. Copied by value (trivially: a copy never allocates).
struct OndrelFrame
{
    // Fixed part, copied by modules as one block.
    int32_t lowestNote = 40;
    int32_t highestNote = 88;
    NoteList notes;
    uint32_t flags = 0;         // tracker kind bit (2, 256, 512); 1 from modules that sound notes
    int32_t programChange = -1; // program change of the block, -1 when none

    FrameControllerList controllers; // controller changes of the block

    // Context.
    uint8_t contextByte1 = 20;
    uint8_t contextByte2 = 127;
    float durationInMs = 0.0f; // duration of one frame in ms
    juce::AudioPlayHead* playHead = nullptr;
    FrameSettings settings;

    // Copies the note range, play head, context bytes and controllers (nothing
    // when from is this frame). Voices, flags, program change, duration and
    // settings stay.
    void CopyContext(const OndrelFrame& from);
    // Follow the voices of another frame: add the source's new voices (age 1)
    // this frame lacks, then bring every voice of this frame that the source
    // carries up to date, appending its id to seenIds.
    void TrackFrame(const OndrelFrame& source, std::vector<int32_t>& seenIds);
    void TrackVoice(const FrameVoice& voice, float durationInMs, std::vector<int32_t>& seenIds);
    void KeepOnly(const std::vector<int32_t>& ids) { notes.KeepOnly(ids); }
    void KeepOnly(const int32_t* ids, int idCount) { notes.KeepOnly(ids, idCount); }

    // Per-voice renderer that instrument and effect modules implement. The
    // reserved operations keep their places so that implementations in
    // module libraries line up.
    class VoiceRenderer
    {
    public:
        virtual ~VoiceRenderer() = 0;
        virtual void Start() {}
        virtual double GetLevel() { return 0.0; }
        // Per-frame update from the voice; context is the frame (may be null).
        virtual void Update(const FrameVoice& /*voice*/, const OndrelFrame* /*context*/) {}
        virtual int Reserved1() { return 0; }
        // Per-sample render for instrument hosts; out holds 12 values (index = harmonic).
        virtual bool GenerateSample(const FrameVoice& /*voice*/, int /*phase*/, double /*input*/, double /*chained*/,
                                    double* /*out*/, double& /*chainedOut*/)
        {
            return false;
        }
        // Per-sample render for effect hosts.
        virtual bool ProcessSample(const FrameVoice& /*voice*/, int /*phase*/, double /*input*/, double /*chain*/,
                                   double& /*tonalOut*/, double& /*chainOut*/)
        {
            return false;
        }
        virtual int Reserved2() { return 0; }
        virtual int Reserved3() { return 0; }
        virtual int Reserved4() { return 0; }
        virtual void Reserved5() {}
        virtual void Release() = 0;
        virtual bool IsFinished() = 0;
        virtual int32_t GetReleaseTime() = 0;
    };
};

// Layout shared with module libraries.
static_assert(sizeof(FramePartial) == 16 && offsetof(FramePartial, amplitude) == 8 &&
                  offsetof(FramePartial, rawAmplitude) == 12,
              "FramePartial layout");
static_assert(sizeof(FrameRing) == 84 && offsetof(FrameRing, index) == 80, "FrameRing layout");
static_assert(offsetof(FrameVoice, age) == 0 && offsetof(FrameVoice, id) == 4 && offsetof(FrameVoice, note) == 8 &&
                  offsetof(FrameVoice, extra) == 12 && offsetof(FrameVoice, flag) == 16 &&
                  offsetof(FrameVoice, velocity) == 20 && offsetof(FrameVoice, pitch) == 24 &&
                  offsetof(FrameVoice, amplitude) == 108 && offsetof(FrameVoice, brightness) == 192 &&
                  offsetof(FrameVoice, spare) == 276 && offsetof(FrameVoice, partials) == 360 &&
                  sizeof(FrameVoice) == 536,
              "FrameVoice layout");
static_assert(offsetof(NoteList, count) == 0 && offsetof(NoteList, voices) == 8 && sizeof(NoteList) == 8584,
              "NoteList layout");
static_assert(offsetof(OndrelFrame, lowestNote) == 0 && offsetof(OndrelFrame, highestNote) == 4 &&
                  offsetof(OndrelFrame, notes) == 8 && offsetof(OndrelFrame, flags) == 8592 &&
                  offsetof(OndrelFrame, programChange) == 8596 && offsetof(OndrelFrame, controllers) == 8600,
              "OndrelFrame fixed part layout");
static_assert(sizeof(FrameControllerList) == 8 + 8 * FrameControllerList::kCapacity, "FrameControllerList layout");
static_assert(offsetof(OndrelFrame, contextByte1) % 8 == 0, "the context starts 8-byte aligned");
static_assert(offsetof(OndrelFrame, durationInMs) == offsetof(OndrelFrame, contextByte1) + 4 &&
                  offsetof(OndrelFrame, contextByte2) == offsetof(OndrelFrame, contextByte1) + 1 &&
                  offsetof(OndrelFrame, playHead) == offsetof(OndrelFrame, contextByte1) + 8 &&
                  offsetof(OndrelFrame, settings) == offsetof(OndrelFrame, contextByte1) + 16,
              "OndrelFrame context layout");
static_assert(offsetof(FrameSettings, setting1) == 4 && offsetof(FrameSettings, setting2) == 8 &&
                  offsetof(FrameSettings, setting3) == 16 && offsetof(FrameSettings, reserved1) == 24 &&
                  offsetof(FrameSettings, setting4) == 224 && offsetof(FrameSettings, reserved2) == 228 &&
                  offsetof(FrameSettings, harmonicGains) == 240 && offsetof(FrameSettings, sustainProfile) == 296 &&
                  offsetof(FrameSettings, fadeInMs) == 304 && offsetof(FrameSettings, profileLevel) == 308 &&
                  offsetof(FrameSettings, releaseMs) == 312 && offsetof(FrameSettings, reserved3) == 320 &&
                  sizeof(FrameSettings) == 328,
              "FrameSettings layout");
static_assert(offsetof(FrameSettings, analysisFrequencies) == 192 && offsetof(FrameSettings, analysisSpare) == 216,
              "the analyser's pointers end where setting4 starts");
static_assert(std::is_trivially_copyable<OndrelFrame>::value, "frames are copied by value without allocating");
