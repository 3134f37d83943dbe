#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "modules/midi/VoiceIdMap.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Base of the generator-voice ("MOD") instruments: rack instruments (module
// kind 0) that sound every recognised note with a voice of their own. Per
// block the incoming frame is put on semitones with stable ids
// (ChromaticConvertFrame, bend range 4); each note id gets one slot that owns
// the derived instrument's generator voice (CreateVoice). A slot follows
// PRESSURE (amplitude envelope) and BRIGHTNESS (cutoff envelope) per sample,
// ramps AMP and GLIDE across the block and, once its note has left the frame
// or power is off, decays at the RELEASE speed until it is erased. With the
// renderer bank on (RendererBank) the input is split into per-note harmonic
// bands, the voices get the bands' block peaks as partial amplitudes and the
// residual is mixed into both outputs.
//
// Parameters: 0 power (plays at 0.5 and above), 2 STRIKE (MORPH with the
// bank; its first level also sets the bank's time), 3 PRESSURE, 4
// BRIGHTNESS (per-voice sources by default), 5 GLIDE, 6 MORPH (for the
// voices), 7 AMP, 9 RELEASE. The instrument keeps no state text: the host
// keeps its turned and cabled records.
//
// Threads: the constructor on the thread that makes the module (it allocates
// the slot table and the bank's spare renderers); Prepare and
// ProcessAudioFrame on the audio thread, which allocates only when a note
// gets a generator voice (and a renderer beyond the spare ones) and frees
// only when a slot is erased (its voice goes with it); the panel (PaintBody, DrawParameter) on
// the render thread, sharing only the parameter records and the knob levels.
class BaseMOD : public OndrelModule
{
public:
    class GeneratorVoice;
    class RendererBank;
    struct VoiceSlot;

    static constexpr int kPower = 0;
    static constexpr int kStrike = 2;
    static constexpr int kPressure = 3;
    static constexpr int kBrightness = 4;
    static constexpr int kGlide = 5;
    static constexpr int kMorph = 6;
    static constexpr int kAmp = 7;
    static constexpr int kRelease = 9;
    static constexpr int kKnobLevels = 20;
    // Slots the table holds without growing: 16 held notes and as many
    // decaying ones.
    static constexpr int kReservedSlots = 64;

    // useRenderers: run the renderer bank and mix its residual into the
    // output. The second flag is accepted for the derived instruments' sake
    // and changes nothing.
    BaseMOD(ModuleAPI& api, bool useRenderers, bool unused);
    ~BaseMOD() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    // Nothing to write or read: the framework keeps the parameter records.
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    // The converted frame; audio holds the voices (stereo), plus the residual
    // when the bank runs. With power off the audio leaves as it came, in its
    // stereo form.
    OndrelFrame* ProcessAudioFrame(SignalBlock& audio, OndrelFrame* input) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    // Kept in its place for derived instruments; answers 0.
    virtual int Reserved();
    // A new generator voice for the note of the frame voice (audio thread).
    virtual std::shared_ptr<GeneratorVoice> CreateVoice(const FrameVoice& voice) = 0;

    // The RELEASE knob's text for a value v: n = 50 v rounded half away from
    // zero, written "n/10.(n mod 10)s" ("0.3s" at 0.06, "5.0s" at 1).
    static std::string ReleaseText(double value);
    // The caption of parameter i (null for those without one).
    const char* Caption(int i) const;

    // Audio-thread state, readable by tests between blocks ---------------------
    const std::vector<VoiceSlot>& Slots() const { return slots; }
    const VoiceSlot* FindSlot(int32_t id) const;
    const RendererBank& Bank() const { return *rendererBank; }
    RendererBank& Bank() { return *rendererBank; }
    float KnobLevel(int i) const
    {
        return i >= 0 && i < kKnobLevels ? knobLevels[i].load(std::memory_order_relaxed) : 0.0f;
    }
    double SampleRate() const { return sampleRate; }
    double RendererTimeMs() const { return rendererTimeMs; }
    const OndrelFrame& ConvertedFrame() const { return frame; }

protected:
    // Options a derived instrument may set in its constructor.
    bool knobsOnRight = false;
    bool showOuterKnobs = true;
    // Renders a new voice's first block twice (the first pass is thrown away).
    bool renderTwiceAtStart = false;
    int32_t bendRange = 4;

private:
    // One block of one slot into the stereo area (frame count kept): voice is
    // the slot's frame voice with the bank's band peaks, or null once released.
    void RenderSlot(VoiceSlot& slot, const FrameVoice* voice, SignalBlock::StereoArea& block);
    VoiceSlot* MutableSlot(int32_t id);
    void InsertSlot(VoiceSlot&& slot);
    void ReleaseEndedNotes();
    void StartNewNotes();
    void UpdateKnobLevels();

    std::unique_ptr<RendererBank> rendererBank;
    OndrelFrame previousFrame;
    std::vector<VoiceSlot> slots; // ascending id order
    double sampleRate = 0.0;
    float songPosition = 0.0f;
    const bool useRenderers;
    std::atomic<float> knobLevels[kKnobLevels] = {};
    OndrelFrame frame;
    VoiceIdMap idMap;
    double rendererTimeMs = 500.0;
};

// The generator voice of one note. The base calls UpdateParameters once per
// block while the note is held, RenderSample once per output sample and
// Render once per block after them (audio thread, in that order).
class BaseMOD::GeneratorVoice
{
public:
    virtual ~GeneratorVoice();
    // time and the two integers are always 0.0, 0, 0; the result is ignored.
    virtual double UpdateParameters(const FrameVoice& voice, double time, int a, int b, float strike, float pressure,
                                    float brightness, float glide);
    // One stereo pair at frequency (cycles per sample) and amount (0.135 x AMP).
    virtual void RenderSample(float out[2], double frequency, double amount);
    virtual void Reserved1();
    virtual void Reserved2();
    // The whole block after the per-sample loop (voice null once released):
    // may overwrite or scale it; amplitude and cutoff (cycles per sample) hold
    // n values. The result is ignored.
    virtual int Render(const FrameVoice* voice, SignalBlock::StereoArea& block, const float* amplitude,
                       const float* cutoff, int n);
};

// One note id's voice and its envelopes.
struct BaseMOD::VoiceSlot
{
    int32_t id = 0;
    int32_t note = 0;
    float pitch = 0.0f; // where the next block's glide starts
    double velocity = 0.0;
    uint8_t staccato = 0;
    uint8_t released = 0;
    std::shared_ptr<GeneratorVoice> generator;
    float amount = 0.5f;
    float glide = 0.5f;
    float strikeShown = 0.0f;
    float pressureShown = 0.0f;
    float brightnessShown = 0.0f;
    double envelope = 0.0;
    double brightness = 0.0;
    float amountStep = 0.0f;
    float glideStep = 0.0f;
};
