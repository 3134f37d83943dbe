#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "trackers/base/SpectralPeak.h"

#include <array>
#include <cstdint>
#include <vector>

class DFTModule;
class Texture;

// Post-stage that follows the voices of an earlier stage's frame into an
// output frame of its own, measuring every followed voice again from the
// front end's short-window spectrum. Its particular job is the re-attack:
// with the re-attack switch on, a voice that is struck again (its partials
// grow, or a young voice's rounded pitch moves to another note) is restarted
// in place as a new note (id + 10000), so that downstream modules see a new
// note start. A per-note loudness hold (notes 0..127) keeps a re-attack from
// firing on a voice no louder than what just sounded there.
//
// The owner (a tracker stage) creates it with its front end, prepares it,
// writes retriggerEnabled and calls the block pass once per hop after the
// front end analysed that hop, all on its analysis thread. The stage has no
// thread or lock of its own, and a pass allocates nothing: its id maps and
// partial histories are fixed-size tables.
class RetriggerTrackerModule2 : public OndrelModule
{
public:
    static constexpr int kHistoryLength = 200;
    static constexpr int kHistoryRings = 10; // ring 0 stays 0; ring k holds harmonic k
    static constexpr int kMaxFollowed = kMaxFrameVoices;

    RetriggerTrackerModule2(ModuleAPI& api, DFTModule* frontEnd);

    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    // One hop: follows input's voices; answers the stage's output frame, or
    // input itself while the front end has no spectra (or the stage has no
    // sample rate yet). Only the block's frame count is read.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* input) override;

    const OndrelFrame& Output() const { return outputFrame; }

    bool retriggerEnabled = false;    // the re-attack switch, written by the owner
    float noteLoudnessHold[128] = {}; // per MIDI note, readable by the owner
    double sampleRate = 0.0;
    Texture* panelTexture = nullptr;

private:
    struct PartialHistory
    {
        int32_t inputId = 0;
        bool used = false;
        int32_t index = 0;
        float rings[kHistoryRings][kHistoryLength] = {};

        void Push(const FrameVoice& voice);
        float Newest(int ring) const { return rings[ring][index]; }
        float FiveBack(int ring) const { return rings[ring][(index + kHistoryLength - 5) % kHistoryLength]; }
    };

    // A fixed-capacity map of voice ids (at most kMaxFollowed entries).
    class IdMap
    {
    public:
        bool Find(int32_t key, int32_t& value) const;
        void Set(int32_t key, int32_t value);
        void Erase(int32_t key);
        void Clear() { count = 0; }

    private:
        struct Entry
        {
            int32_t key, value;
        };
        std::array<Entry, kMaxFollowed> entries{};
        int count = 0;
    };

    PartialHistory* HistoryOf(int32_t inputId);
    void ForgetAbsentInputs(const OndrelFrame& input);
    void RemoveEndedVoices(const OndrelFrame& input);
    bool IsGrowing(const PartialHistory& history, const FrameVoice& voice) const;
    void FollowVoice(const FrameVoice& voice, const float* spectrum, double binsPerHz, float hopMs);
    void UpdateLoudnessHold(const float* spectrum, double binsPerHz);

    OndrelFrame outputFrame;
    DFTModule* frontEnd;
    IdMap voiceOfInput; // input voice id -> output voice id
    IdMap inputOfVoice; // output voice id -> input voice id
    std::array<PartialHistory, kMaxFollowed> histories;
    bool resetPending = true;
};

// Appends to out every peak at or below maxFrequency that the spectrum
// confirms: its value s, interpolated at frequency x 4096 / sampleRate, lies
// above the front end's noise floor (level above 0.01) and within a factor 1.3
// of the peak's magnitude. Reads only bins inside spectrumLength.
void ConfirmPeaksAgainstSpectrum(const DFTModule& frontEnd, const std::vector<SpectralPeak>& peaks,
                                 const float* spectrum, int spectrumLength, double sampleRate,
                                 std::vector<SpectralPeak>& out, float maxFrequency);
