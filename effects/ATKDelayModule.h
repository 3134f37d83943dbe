#pragma once

#include "effects/ATKEffect.h"
#include "framework/LoadData.h"
#include "framework/ParameterSpec.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// The rack's echo "Delay": each channel through its own fixed delay line with
// feedback (ATKMonoDelay). With blend 1, feedback g, feedforward s and delay
// D a unit makes p[n] = x[n] + g p[n - D] and y[n] = p[n] + s p[n - D]; the
// module gives (1 - w) x + w y, w the DRY / WET value, so the wet signal
// holds the dry one once. A mono block runs through the left unit only and
// stays mono; any kind but mono and stereo passes untouched.
//
// Parameters (kTable):
//   0 DELAY TIME "delaytime", default 0.5: D = floor(rate x max(v, 0.05))
//     samples, 50 ms to 1 s;
//   1 FEEDBACK "feedback", default 0.25: the record keeps min(v, 0.999), the
//     line feeds back min(v, 0.9);
//   2 DRY / WET "drywet", default 1.0, port type 4, the only cable socket:
//     read from the audio table at every block;
//   3 SLAPBACK "slapback", default 0: the feedforward gain.
// The state text holds "drywet" (value or cable), then "delaytime",
// "feedback" and "slapback" with two decimals; a value that is no number
// loads as 0. The packed state is version 1 and the four values.
//
// Threads: as ATKEffect. A knob change (paint pass) or a load writes the
// record and the module's atomic settings; the audio pass brings the settings
// into both lines at the start of every block, so a change is heard from the
// next block on, and a line's delay never reaches its size.
class ATKDelayModule : public ATKEffect
{
public:
    enum Parameter
    {
        kDelayTime = 0,
        kFeedback = 1,
        kDryWet = 2,
        kSlapback = 3,
    };
    static const ParameterSpec kTable[4];
    static constexpr double kShortestDelay = 0.05; // seconds
    static constexpr double kRecordedFeedbackLimit = 0.999;
    static constexpr float kFeedbackLimit = 0.9f;

    ATKDelayModule(ModuleAPI& api, const LoadData& data);
    ~ATKDelayModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    int GetStateVersion() const override { return 1; }
    int GetParameterCount() const override { return 4; }
    void SetParameter(int index, double value) override;

    // DELAY TIME's value text for a record value v: "50MS" .. "999MS", from
    // one second "1.0SEC" (the delay heard: below 0.05 it shows 50 ms).
    static std::string DelayTimeText(double v);
    // The line's delay in samples at the rate for a DELAY TIME value v.
    static int64_t DelaySamples(int32_t rate, double v);

    // The settings the audio pass applies.
    float GetDelayTimeSetting() const { return delayTime.load(); }
    float GetFeedbackSetting() const { return feedbackGain.load(); }
    float GetSlapbackSetting() const { return slapbackGain.load(); }

protected:
    std::shared_ptr<Units> MakeUnits(int32_t sampleRate) override;
    void ApplySettings(Units& set) override;

private:
    // The settings of records 0, 1 and 3 as they stand (records unchanged).
    void TakeSettingsFromRecords();
    void StoreSetting(int index, double value);

    std::atomic<float> delayTime{0.5f};
    std::atomic<float> feedbackGain{0.25f};
    std::atomic<float> slapbackGain{0.0f};
};
