/*
 * Sets up the mixer's parameters, saves and restores them, and mixes each audio block.
 * ProcessAudioFrame turns the parameter records into target gains, ramps every chain bus in place
 * from the previous gains, feeds the scope, sums the buses and ramps the sum by the output gain.
 * The targets then become the previous gains, so that step has to follow the last ramp. The panel
 * code shares the scope, the chain host list and FaderPosition with this code.
 */
#include "modules/audio/MixerModule.h"

#include "core/ByteBuffer.h"
#include "core/OndrelFrame.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "engine/OndrelPlayer.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "modules/audio/MixerFaderLaw.h"

#include <algorithm>
#include <cstring>

namespace Mixer
{
namespace
{
// The host whose module makes the strips show their chain labels.
constexpr int kAmpHost = 3;
// The constructor gives this many ports the switch type, more than the seven parameters of kTable.
constexpr int kPortedParameters = 20;

// The blocks of the saved state: each names a fader and, for a chain, its pan.
struct StateBlock
{
    const char* name;
    ParameterTable table;
};

constexpr ParameterSpec kChainA[] = {ParameterSpec::Plain(0).SavedCable("gain"),
                                     ParameterSpec::Plain(4).SavedCable("pan")};
constexpr ParameterSpec kChainB[] = {ParameterSpec::Plain(1).SavedCable("gain"),
                                     ParameterSpec::Plain(5).SavedCable("pan")};
constexpr ParameterSpec kChainC[] = {ParameterSpec::Plain(2).SavedCable("gain"),
                                     ParameterSpec::Plain(6).SavedCable("pan")};
constexpr ParameterSpec kOutput[] = {ParameterSpec::Plain(3).SavedCable("gain")};

// SaveState and LoadState both walk this list, so a block renamed here no longer matches states
// saved under its old name.
const StateBlock kStateBlocks[] = {{"chainA", kChainA}, {"chainB", kChainB}, {"chainC", kChainC}, {"output", kOutput}};
} // namespace

// Of the three chains only B sounds in a fresh mixer: its fader and the output start at 0.7, gain
// 1, while A and C start at 0. With its pan at 0.5, B reaches each side at 0.7071.
const ParameterSpec MixerModule::kTable[7] = {
    ParameterSpec::Plain(0).Default(0.0),
    ParameterSpec::Plain(1).Default(0.7),
    ParameterSpec::Plain(2).Default(0.0),
    ParameterSpec::Plain(3).Default(0.7),
    ParameterSpec::Plain(4).Default(0.5).Port(kPortValue),
    ParameterSpec::Plain(5).Default(0.5).Port(kPortValue),
    ParameterSpec::Plain(6).Default(0.5).Port(kPortValue),
};

MixerModule::MixerModule(ModuleAPI& moduleApi, const LoadData& data) : OndrelModule(moduleApi, kModuleKindAudio)
{
    ownHost = api.GetHost().host;
    meterTexture = api.CreateTexture(kTextureDrawn);
    // BuildPanel scans hosts 5 to 31, at most 27 entries, so filling the list stays within this
    // capacity.
    chainHosts.reserve(32);
    // Defaults go in before any saved state is loaded, because LoadState touches only the blocks
    // it finds and the rest must already hold a value.
    SetParameterDefaults(kTable);
    // Every port first takes the switch type; the pans then become knobs.
    for (int i = 0; i < kPortedParameters; ++i)
        api.SetPortType(0, i, kPortEnable);
    SetParameterPorts(kTable);

    // LoadState returns true for any state tree, so the raw bytes are used only when there is no
    // tree, and an empty byte range is skipped.
    if (data.state == nullptr || !LoadState(data))
        if (data.begin != nullptr && data.end > data.begin)
            ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));

    // Looked up once, at construction. If host 3 has no entry or another name at that moment, the
    // flag stays false for the life of this mixer.
    if (const HostEntry* entry = api.GetHostEntry(kAmpHost))
        ampLayout = entry->name == "Stratum AMP";
}

MixerModule::~MixerModule() = default;

bool MixerModule::SaveState(ByteBuffer& writer, FileTree*)
{
    for (const StateBlock& block : kStateBlocks)
    {
        // Each block is written as its name and " :", then its parameters between braces on lines
        // of their own, for example "chainA :" followed by "{".
        writer.WriteString((std::string(block.name) + " :\n").c_str());
        writer.WriteString("{\n");
        SaveParameters(writer, block.table);
        writer.WriteString("}\n");
    }
    return true;
}

// Matches the children of the state by name, in any order. Unknown names are ignored, a missing
// block leaves its parameters as they were, and a missing state counts as success.
bool MixerModule::LoadState(const LoadData& data)
{
    const StateTextNode* node = data.state;
    if (node == nullptr)
        return true;
    for (int32_t c = 0; c < node->childCount; ++c)
    {
        const StateTextNode* child = node->Child(c);
        if (child == nullptr)
            continue;
        for (const StateBlock& block : kStateBlocks)
            if (child->name == block.name)
                LoadParameters(*child, block.table);
    }
    return true;
}

void MixerModule::Prepare(bool, int32_t rate, int32_t)
{
    // Only the scope's trigger uses the rate. Until this is called it is 0, which
    // MixerScope::Follow answers by putting the trigger at 0.
    sampleRate = rate;
}

PanelAppearance MixerModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 3.0f;
    return appearance;
}

double MixerModule::FaderPosition(const ParameterRecord& record) const
{
    const double value = record.Value();
    if (record.kind == kCableKind && record.linkHost == ownHost)
        return MixerFaderLaw::LinkedPosition(value);
    return value;
}

void MixerModule::Ramp(float* samples, int n, float from, float to)
{
    // n must be above 0, which both callers check. The last sample stops one step short of `to`,
    // and the next block starts exactly there: 0 to 1 over 4 samples gives 0, 0.25, 0.5, 0.75.
    const float step = (to - from) / static_cast<float>(n);
    for (int k = 0; k < n; ++k)
        samples[k] *= from + static_cast<float>(k) * step;
}

OndrelFrame* MixerModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    SignalBlock::StereoBusArea* area = block.StereoBuses();
    if (area == nullptr)
    {
        api.Assert(false);
        return frame;
    }

    const ParameterRecord* records = renderModulations;
    for (int j = 0; j < kChainFaders; ++j)
    {
        const double gain = MixerFaderLaw::Gain(FaderPosition(records[j]));
        const double pan = records[kFirstPan + j].Value();
        targetLeft[j] = static_cast<float>(gain * MixerFaderLaw::PanLeft(pan));
        targetRight[j] = static_cast<float>(gain * MixerFaderLaw::PanRight(pan));
    }
    const float output = static_cast<float>(MixerFaderLaw::Gain(FaderPosition(records[kOutputFader])));
    // Slot 3 holds the output fader's gain for the whole mix, not a gain for bus 3, which is
    // summed as it arrives.
    targetLeft[kOutputFader] = output;
    targetRight[kOutputFader] = output;

    for (int j = 0; j < kChainFaders; ++j)
    {
        SignalBlock::StereoArea& bus = area->bus[j];
        const int n = std::min(bus.count, static_cast<int32_t>(SignalBlock::kMaxFrames));
        if (n <= 0)
            continue;
        Ramp(bus.left, n, previousLeft[j], targetLeft[j]);
        Ramp(bus.right, n, previousRight[j], targetRight[j]);
        // Pushed after the ramps, so the scope and its levels show the chain after fader and pan
        // but before the output fader.
        scope.Push(j, bus.left, bus.right, n);
    }

    const int frames = block.FrameLimit();
    // Cleared over the full length because the loop below only adds, and SetStereo is given no
    // frame count.
    std::memset(mixLeft, 0, sizeof mixLeft);
    std::memset(mixRight, 0, sizeof mixRight);
    for (const SignalBlock::StereoArea& bus : area->bus)
        for (int k = 0; k < frames; ++k)
        {
            mixLeft[k] += bus.left[k];
            mixRight[k] += bus.right[k];
        }
    if (frames > 0)
    {
        Ramp(mixLeft, frames, previousLeft[kOutputFader], targetLeft[kOutputFader]);
        Ramp(mixRight, frames, previousRight[kOutputFader], targetRight[kOutputFader]);
    }
    block.SetStereo(mixLeft, mixRight);

    std::copy(std::begin(targetLeft), std::end(targetLeft), std::begin(previousLeft));
    std::copy(std::begin(targetRight), std::end(targetRight), std::begin(previousRight));

    // The order matters: Push has shifted the history left, Follow moves the trigger back to
    // match, and Capture then reads at the new position.
    scope.Follow(frame, frames, sampleRate);
    scope.Capture();
    return frame;
}
} // namespace Mixer
