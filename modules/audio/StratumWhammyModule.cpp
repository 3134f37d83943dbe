/*
 * Turns the knob and the two interval settings into one shift per block, then applies it twice: as
 * a frequency ratio to the partials of a split block and as an added pitch to the voices of the
 * note frame. The panel's reels and the state text write the same two atomics that the audio pass
 * reads, so a new setting takes effect at the next block.
 */
#include "modules/audio/StratumWhammyModule.h"

#include "core/ByteBuffer.h"
#include "core/SignalBlock.h"
#include "core/StateTextNode.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "modules/audio/StratumPedalPanel.h"

#include <cmath>

const ParameterSpec StratumWhammyModule::kTable[1] = {
    ParameterSpec::Knob(kWhammy, "WHAMMY")
        .Default(0.5)
        .SavedCable("whammy")
        .Port(kPortValue)
        .At(0.0f, 0.5f, 1.0f, 0.3f),
};

std::string StratumWhammyModule::IntervalSelector::GetItemName(int i)
{
    // The base class is asked only for indices that have an item, since a loaded setting may lie
    // outside the reel.
    return i >= 0 && i < GetNumItems() ? OptionSelector::GetItemName(i) : "?";
}

StratumWhammyModule::StratumWhammyModule(ModuleAPI& moduleApi, const LoadData& data)
    : OndrelModule(moduleApi, kModuleKindStratumPedal)
{
    fromTexture = api.CreateTexture(1);
    toTexture = api.CreateTexture(1);
    // Defaults come first so that the saved state, when there is one, overrides them.
    SetParameterDefaults(kTable);
    if (data.state != nullptr)
        LoadState(data);
    SetParameterPorts(kTable);
}

// The textures belong to the API.
StratumWhammyModule::~StratumWhammyModule() = default;

void StratumWhammyModule::BuildPanel(const std::string& displayName)
{
    BuildStratumPedalPanel(*this, displayName);
}

void StratumWhammyModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    const Canvas2::Style& style = GetStyle();
    if (fromTexture != nullptr)
        fromSelector.DrawSelector(api, api.LayoutRect(panel, 0.0f, 0.21f, 1.0f, 0.11f, 0.0f), *fromTexture, mouse,
                                  style, -1);
    if (toTexture != nullptr)
        toSelector.DrawSelector(api, api.LayoutRect(panel, 0.0f, 0.32f, 1.0f, 0.11f, 0.0f), *toTexture, mouse, style,
                                -1);
    PaintKnobs(kTable, panel, mouse, [](int) { return 0.0f; });
}

void StratumWhammyModule::DrawParameter(int i, Texture* texture, bool selected)
{
    // Parameters that the table does not draw fall back to the base class.
    if (!DrawParameterFace(kTable, i, texture, selected))
        OndrelModule::DrawParameter(i, texture, selected);
}

bool StratumWhammyModule::SaveState(ByteBuffer& writer, FileTree*)
{
    writer.WriteKeyInt("from : ", from.load(), true);
    writer.WriteKeyInt("to : ", to.load(), true);
    SaveParameters(writer, kTable);
    return true;
}

bool StratumWhammyModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    // A missing entry leaves its setting as it was, which during construction means -12 for the
    // first and 12 for the second.
    if (const StateTextNode* entry = data.state->FindChild("from"))
        from.store(entry->GetIntValue());
    if (const StateTextNode* entry = data.state->FindChild("to"))
        to.store(entry->GetIntValue());
    LoadParameters(*data.state, kTable);
    SetParameterPorts(kTable);
    return true;
}

// Linear between the two settings: with -12 and 12, k = 0.5 gives 0 and k = 0.75 gives -12 + 24 x
// 0.75 = 6 semitones. Each atomic is read once per call.
double StratumWhammyModule::ShiftAt(double k) const
{
    const double low = from.load();
    const double high = to.load();
    return low + (high - low) * k;
}

OndrelFrame* StratumWhammyModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    const double shift = ShiftAt(renderModulations[kWhammy].Value());
    const float step = static_cast<float>(shift);
    if (SignalBlock::SplitArea* split = block.Split())
    {
        // A shift of 12 gives a ratio of about 2, and 0 gives exactly 1. The partials are changed
        // in place, whether or not there is a note frame.
        const float ratio = std::pow(kSemitoneRatio, step);
        for (int i = 0; i < kBins; ++i)
            split->part[0][i] *= ratio;
    }
    // Without a frame there are no voices to shift (and the last block's must
    // not be shifted twice).
    if (frame == nullptr)
        return frame;
    // The pitches are changed in the member copy, so the caller's frame keeps its own. A frame
    // that already is the member needs no copy and is shifted in place.
    if (frame != &output)
        output = *frame;
    for (int i = 0, n = output.notes.LiveCount(); i < n; ++i)
    {
        FrameVoice& voice = output.notes.voices[i];
        voice.SetCurrentPitch(voice.pitch.Newest() + step);
    }
    return &output;
}
