/*
 * Turns DRIVE into a gain ahead of the clip stage and a make-up gain behind it. ProcessAudioFrame
 * first makes sure that a stage fits the channel count, then moves the smoothed gain one step,
 * gathers a pointer per channel, scales, runs the stage and applies the make-up. The stage and
 * smoothedGain carry over between blocks, so blocks have to arrive in order. Painting works from
 * the parameter table and leaves that audio state alone.
 */
#include "effects/overdrive/OverdriveModule.h"

#include "core/CanvasColor.h"
#include "core/SignalBlock.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"

#include <algorithm>
#include <cmath>

namespace
{
double DriveKnob(double v)
{
    // std::clamp lets NaN through, and a NaN target would stay in smoothedGain for good, so a
    // non-finite value counts as 0, which is 0 dB.
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

// Every channel of the block times the gain: skipped at 1, cleared at 0.
void ScaleChannels(juce::dsp::AudioBlock<float>& channels, float gain)
{
    if (gain == 1.0f)
        return;
    if (gain == 0.0f)
        channels.clear();
    else
        channels.multiplyBy(gain);
}
} // namespace

const ParameterSpec OverdriveModule::kTable[2] = {
    ParameterSpec::Knob(kDrive, "DRIVE", 0, DriveText).Default(0.1).Port(kPortValue).At(0.0f, 0.33f, 1.0f, 0.28f),
    ParameterSpec::Plain(kUnused).Default(0.38),
};

OverdriveModule::OverdriveModule(ModuleAPI& moduleApi) : OndrelModule(moduleApi, kModuleKindAudio)
{
    SetParameterDefaults(kTable);
    SetParameterPorts(kTable);
}

// The stage goes with its oversamplers, then its clippers.
OverdriveModule::~OverdriveModule() = default;

std::string OverdriveModule::DriveText(double v)
{
    return std::to_string(std::lround(kMaxDriveDb * DriveKnob(v))) + "dB";
}

double OverdriveModule::TargetGain(double v)
{
    // A DRIVE of 0.5 is 20 dB, a gain of 10.
    return DBToGain(static_cast<float>(kMaxDriveDb * DriveKnob(v)), -100.0f);
}

double OverdriveModule::MakeupGain(double g)
{
    // Needs g above 0, since tanh(0) would divide by zero; the caller steps the smoothed gain
    // first, which makes it at least 0.05. Around g = 1 the result is close to 1 / g, and at g =
    // 100 it is about 0.05.
    return 0.05 / std::tanh(0.05 * g);
}

int OverdriveModule::ChannelCountOf(int32_t kind)
{
    switch (kind)
    {
        case SignalBlock::kMono: return 1;
        case SignalBlock::kStereo: return 2;
        case SignalBlock::kEightChannels:
        case SignalBlock::kStereoBuses: return 8;
        default: return 0;
    }
}

void OverdriveModule::Prepare(bool, int32_t rate, int32_t)
{
    sampleRate = rate;
}

OndrelFrame* OverdriveModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    const int channels = ChannelCountOf(block.kind);
    // Leaving before the smoothing step means that a skipped block moves neither the gain nor the
    // clipper history.
    if (channels == 0 || block.data == nullptr)
        return frame;
    // Eight-channel and four-bus blocks both need 8 channels, so switching between them keeps the
    // stage, while going from mono to stereo replaces it.
    if (stage == nullptr || stage->channelCount != channels)
    {
        auto made = std::make_unique<OverdriveStage>();
        InitOversampledStage(*made, channels);
        stage = std::move(made);
        PrepareOversampledStage(*stage, sampleRate, block.FrameLimit());
    }

    // At the default DRIVE of 0.1 the target is 4 dB, about 1.585, so the first block gets about
    // 0.079.
    smoothedGain = kSmoothing * smoothedGain + (1.0 - kSmoothing) * TargetGain(renderModulations[kDrive].Value());
    const double makeup = MakeupGain(smoothedGain);
    const float gain = static_cast<float>(smoothedGain);

    float* pointers[OverdriveStage::kScratchChannels] = {};
    int frames = 0;
    switch (block.kind)
    {
        case SignalBlock::kMono:
            frames = block.Mono()->count;
            pointers[0] = block.Mono()->samples;
            break;
        case SignalBlock::kStereo:
            frames = block.Stereo()->count;
            pointers[0] = block.Stereo()->left;
            pointers[1] = block.Stereo()->right;
            break;
        case SignalBlock::kEightChannels:
        {
            const SignalBlock::EightChannelArea* area = block.EightChannels();
            // Clamped here as well as below, because the copy into scratch runs before the common
            // clamp.
            frames = std::clamp(area->count, 0, SignalBlock::kMaxFrames);
            for (int c = 0; c < 8; ++c)
            {
                pointers[c] = stage->scratch.getWritePointer(c);
                // Rows of the channel's group of four. Picked as row pointers, not
                // as arrays: g++ 12 with UBSan's integer checks miscompiles a
                // conditional between two arrays indexed by c % 4 (it reads
                // every channel of the high group as its last).
                const float(*group)[4] = c < 4 ? area->low : area->high;
                for (int k = 0; k < frames; ++k)
                    pointers[c][k] = group[k][c % 4];
            }
            break;
        }
        default: // four stereo buses
        {
            SignalBlock::StereoBusArea* area = block.StereoBuses();
            // An AudioBlock has one length for all its channels, so the first bus's count serves
            // all four buses.
            frames = area->bus[0].count;
            for (int b = 0; b < 4; ++b)
            {
                pointers[2 * b] = area->bus[b].left;
                pointers[2 * b + 1] = area->bus[b].right;
            }
            break;
        }
    }
    frames = std::clamp(frames, 0, SignalBlock::kMaxFrames);
    juce::dsp::AudioBlock<float> audio(pointers, static_cast<size_t>(channels), static_cast<size_t>(frames));
    ScaleChannels(audio, gain);
    ProcessOversampledStage(*stage, audio);

    if (block.kind == SignalBlock::kEightChannels)
    {
        // This kind was processed in scratch, so the result has to be copied back, with the
        // make-up multiplied in on the way. The other kinds were processed in their own samples
        // and need only the gain.
        SignalBlock::EightChannelArea* area = block.EightChannels();
        const auto m = static_cast<float>(makeup);
        for (int c = 0; c < 8; ++c)
        {
            float(*group)[4] = c < 4 ? area->low : area->high;
            for (int k = 0; k < frames; ++k)
                group[k][c % 4] = pointers[c][k] * m;
        }
    }
    else
    {
        block.ApplyGain(static_cast<float>(makeup));
    }
    return frame;
}

void OverdriveModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    const ParameterSpec& row = kTable[0];
    const Sprite cell = api.LayoutRect(panel, row.knobX, row.knobY, row.knobW, row.knobH, 0.0f);
    api.Knob(cell, kDrive, modulations[kDrive], mouse);
    if (parameterTextures[kDrive] != nullptr)
        api.DrawSprite(cell, parameterTextures[kDrive], 1.0f, static_cast<float>(modulations[kDrive].Value()));
    api.RegisterWidget(PluginHostID(0), kDrive, cell);
}

void OverdriveModule::DrawParameter(int i, Texture* texture, bool selected)
{
    // A parameter that the table helper declines to draw falls back to the base class.
    if (!DrawParameterFace(kTable, i, texture, selected))
        OndrelModule::DrawParameter(i, texture, selected);
}
