// The audio pass of the SFZ sampler: adopting a new set of layer groups,
// starting, following and ending voices, rendering their regions and the
// loudest voice's values for the panel. Audio thread; allocates, frees and
// locks nothing.
#include "core/CanvasColor.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "framework/ModuleAPI.h"
#include "instruments/samplers/SFZSamplerModule.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kGuardLevel = 10.0f;
} // namespace

OndrelFrame* SFZSamplerModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    SignalBlock::StereoArea* out = block.AsStereo();
    if (out == nullptr)
        return frame;
    const int n = std::clamp(static_cast<int>(out->count), 0, SignalBlock::kMaxFrames);
    std::fill(std::begin(out->left), std::end(out->left), 0.0f);
    std::fill(std::begin(out->right), std::end(out->right), 0.0f);
    if (frame == nullptr)
        return frame;

    // A new set of groups: the voices of the old one stop before it can go.
    // Only this thread fills the retired slot, so with a pending set and an
    // empty retired slot the adoption below cannot fail.
    if (handOver.HasPending() && !handOver.HasRetired())
    {
        voices.Voices().Clear();
        int64_t tag = 0;
        handOver.Adopt(tag);
    }

    const ParameterRecord* records = renderModulations;
    const float gain = DBToGain(static_cast<float>(GainDecibels(records[kGain].Value())), -100.0f);
    const float rate = static_cast<float>(sampleRate.load(std::memory_order_relaxed));
    const float position = static_cast<float>(api.GetPosition().songPosition);

    // Voices that left the frame are released, the others follow it.
    const NoteList& notes = frame->notes;
    voices.Follow(notes, records, rate, position,
                  [&](const FrameVoice& fv) { StartVoice(fv, records, rate, position); });
    voices.Render(block, rate, gain);

    for (int i = 0; i < n; ++i)
        if (!(std::fabs(out->left[i]) <= kGuardLevel) || !(std::fabs(out->right[i]) <= kGuardLevel))
        {
            std::fill(std::begin(out->left), std::end(out->left), 0.0f);
            std::fill(std::begin(out->right), std::end(out->right), 0.0f);
            break;
        }

    voices.Finish(notes, n);

    ShowLoudestVoice(*frame, records, n, rate, position);

    return frame;
}

void SFZSamplerModule::StartVoice(const FrameVoice& fv, const ParameterRecord* records, float rate, float position)
{
    SamplerVoice& v = voices.Voices().Add(fv.id);
    const int32_t start = fv.age * 128;
    v.note = fv.note;
    v.pitch = fv.pitch.Newest();
    v.level = fv.velocity;
    v.volume = records[kPressure].VoiceValue(&fv, start, rate, position);
    v.tone = std::clamp<double>(records[kBrightness].VoiceValue(&fv, start, rate, position), 0.0, 1.0);
    v.detune = (records[kGlide].VoiceValue(&fv, start, rate, position) - 0.5) * 2.0;
    v.prevVolume = v.volume;
    v.prevTone = v.tone;
    v.prevDetune = v.detune;
    v.legato = fv.flag;
    v.released = 0;
    // A voice without a region stays too: it sounds nothing until its
    // release has died away.
    ChooseRegions(v, v.regions);
}

void SFZSamplerModule::ShowLoudestVoice(const OndrelFrame& frame, const ParameterRecord* records, int frames,
                                        float rate, float position)
{
    const FrameVoice* loudest = nullptr;
    float top = 0.0f;
    for (int k = 0; k < frame.notes.LiveCount(); ++k)
    {
        const FrameVoice& fv = frame.notes.voices[k];
        const float a = std::max(1.0f, fv.amplitude.Newest());
        if (loudest == nullptr || a > top)
        {
            loudest = &fv;
            top = a;
        }
    }
    if (loudest == nullptr)
        return;
    const int32_t at = frames * (loudest->age - 1);
    for (int i = kStrike; i <= kGlide; ++i)
        display[i].store(records[i].VoiceValue(loudest, at, rate, position), std::memory_order_relaxed);
}
