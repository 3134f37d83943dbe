/*
 * Smooths the magnitudes of a split block in place, one remembered value per partial, so the
 * memory must persist from block to block. The constructor fills the parameter records before
 * audio runs; the audio pass then reads the knob once per block from renderModulations and takes
 * frequencies from part 0 and magnitudes from part 2.
 */
#include "modules/audio/StratumSwellModule.h"

#include "core/CanvasColor.h"
#include "core/SignalBlock.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "modules/audio/StratumPedalPanel.h"

namespace
{
// Parameters 0 to 9 start at this value before the knob gets its own.
constexpr double kOtherDefault = 0.5;
constexpr int kDefaultedRecords = 10;
} // namespace

const ParameterSpec StratumSwellModule::kTable[1] = {
    ParameterSpec::Knob(kSwell, "SWELL", 101).Default(1.0).Port(kPortValue).At(0.0f, 0.4f, 1.0f, 0.33f),
};

StratumSwellModule::StratumSwellModule(ModuleAPI& moduleApi, const LoadData& data)
    : OndrelModule(moduleApi, kModuleKindStratumPedal)
{
    // The loop also writes 0.5 into the swell record, so the table's default of 1.0 has to be set
    // after it.
    for (int i = 0; i < kDefaultedRecords; ++i)
        modulations[i].SetValue(kOtherDefault);
    SetParameterDefaults(kTable);
    if (data.state != nullptr)
        LoadState(data);
    SetParameterPorts(kTable);
}

// The textures belong to the API.
StratumSwellModule::~StratumSwellModule() = default;

void StratumSwellModule::BuildPanel(const std::string& displayName)
{
    BuildStratumPedalPanel(*this, displayName);
}

void StratumSwellModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    PaintKnobs(kTable, panel, mouse, [](int) { return 0.0f; });
}

void StratumSwellModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (!DrawParameterFace(kTable, i, texture, selected))
        OndrelModule::DrawParameter(i, texture, selected);
}

// The knob lives in the slot's parameter block, which the patch keeps.
bool StratumSwellModule::SaveState(ByteBuffer&, FileTree*)
{
    return true;
}

bool StratumSwellModule::LoadState(const LoadData&)
{
    return true;
}

void StratumSwellModule::Prepare(bool, int32_t rate, int32_t)
{
    sampleRate = rate;
}

OndrelFrame* StratumSwellModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    SignalBlock::SplitArea* split = block.Split();
    if (split == nullptr)
        return frame;
    const double k = renderModulations[kSwell].Value();
    // About 0.0000316 in linear gain.
    const float floor = DBToGain(-90.0f, -100.0f);
    const float* frequencies = split->part[0];
    float* magnitudes = split->part[2];
    for (int i = 0; i < kBins; ++i)
    {
        const float m = magnitudes[i];
        if (m < floor)
        {
            // Clearing the memory makes a partial that returns later rise from zero again instead
            // of from its old level.
            smoothed[i] = 0.0f;
            magnitudes[i] = 0.0f;
            continue;
        }
        // An equal value would come out of the smoothing unchanged, so the costlier decay
        // calculation is skipped.
        if (m != smoothed[i])
        {
            // The decay count grows with frequency: at k = 0.5 a partial at 440 Hz gets 440 x 0.25
            // x 10 + 1 = 1101 blocks, one at 880 Hz 2201. The added 1 keeps the count from
            // reaching zero when k is 0.
            const double d = DecayInXSteps(0.01, static_cast<double>(frequencies[i]) * k * k * 10.0 + 1.0);
            smoothed[i] = static_cast<float>(smoothed[i] * d + (1.0 - d) * m);
        }
        magnitudes[i] = smoothed[i];
    }
    return frame;
}
