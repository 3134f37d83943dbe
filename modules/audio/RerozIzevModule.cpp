/*
 * Runs stereo audio through a GainProcessor and draws its knobs and response curve. Install builds
 * a complete processor from the current knob values, keeps it as newest for the panel and
 * publishes it through processors for the audio pass. ProcessAudioFrame adopts what was published,
 * while PaintBody collects the retired ones and passes knob changes to the newest. Knob values
 * live in modulations, so they carry over whenever a processor is replaced. newestLock guards
 * newest and the curveWanted flag.
 */
#include "modules/audio/RerozIzevModule.h"

#include "core/ByteBuffer.h"
#include "core/CanvasColor.h"
#include "core/DrawList.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace RerozIzev
{
namespace
{
// The position in this table is the parameter index shared by kDefaults, kDecibels, modulations
// and the processor's own parameter list, so a reorder must be made in all of them. The strings
// are the names in saved state; changing one stops older state from matching.
const char* const kKeys[RerozIzevModule::kKnobs] = {"gain", "noisegate", "low", "midamount", "mid", "high", "drive"};
constexpr double kDefaults[RerozIzevModule::kKnobs] = {0.35, 0.5, 0.0, 0.5, 0.27, 1.0, 0.0};
// Stage parameters shown in decibels; the others are notes.
constexpr bool kDecibels[RerozIzevModule::kKnobs] = {true, true, false, true, false, false, true};

// One row of equally wide knobs, placed in fractions of the panel. Only the first count entries of
// parameters are used, and equaliser marks rows whose knobs change the response curve.
struct KnobRow
{
    float x, y, w, h;
    int count;
    int parameters[4];
    bool equaliser;
};
// In the second row the last 0 is padding, as count is 3. Its cells are 0.96 / 3 = 0.32 wide, so
// parameter 6 starts at 0.02 + 2 * 0.32 = 0.66.
constexpr KnobRow kRows[2] = {
    {0.0f, 0.44f, 1.0f, 0.22f, 4, {2, 3, 4, 5}, true},
    {0.02f, 0.77f, 0.96f, 0.22f, 3, {0, 1, 6, 0}, false},
};

juce::String ShownText(const juce::AudioProcessorParameter& parameter)
{
    // Cuts the decimals without rounding: "-12.7" becomes "-12". Text without a point stays whole.
    return parameter.getText(parameter.getValue(), 20).upToFirstOccurrenceOf(".", false, false);
}
} // namespace

RerozIzevModule::RerozIzevModule(ModuleAPI& moduleApi, const LoadData& data) : OndrelModule(moduleApi, kModuleKindAudio)
{
    markerTexture = api.CreateTexture(kTextureDrawn);
    // Set before loading, so a knob that the saved state does not mention keeps its default.
    for (int i = 0; i < kKnobs; ++i)
        modulations[i].SetValue(kDefaults[i]);
    // Text state is preferred; the binary form is read only when there is none. Data that is
    // refused leaves the defaults in place.
    if (data.state == nullptr || !LoadState(data))
        if (data.begin != nullptr && data.end > data.begin)
            ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
    // Inside a running engine the processor is built here, so that the
    // audio pass never waits for one.
    int rate = 0, frames = 0;
    // Comes after the state is loaded because Install copies the knob values into the new
    // processor.
    api.GetSampleRate(rate, frames);
    if (rate > 0 && frames > 0)
        Install(rate, frames);
}

// Processors go with the hand-over and the paint reference, on this
// (non-audio) thread.
RerozIzevModule::~RerozIzevModule() = default;

// ---------------------------------------------------------------------------
// State

bool RerozIzevModule::SaveState(ByteBuffer& writer, FileTree*)
{
    for (int i = 0; i < kKnobs; ++i)
        SaveParameterCable(writer, kKeys[i], i);
    return true;
}

bool RerozIzevModule::LoadState(const LoadData& data)
{
    const StateTextNode* node = data.state;
    if (node == nullptr)
        return false;
    for (int32_t c = 0; c < node->childCount; ++c)
    {
        // Entries are matched by name, so their order is free and unknown names are skipped.
        const StateTextNode* entry = node->Child(c);
        if (entry == nullptr)
            continue;
        for (int i = 0; i < kKnobs; ++i)
            if (entry->name == kKeys[i])
                LoadParameterState(*this, entry, i, ParameterRecord());
    }
    return true;
}

bool RerozIzevModule::ReceiveData(const uint8_t* bytes, int32_t size)
{
    if (bytes == nullptr || size < 5)
        return false;
    float values[8] = {};
    // Copies whole floats only, at most eight: size 10 copies two, and the rest of values stays
    // zero.
    std::memcpy(values, bytes, sizeof(float) * static_cast<size_t>(std::min<int32_t>(size, 32) / 4));
    // Stored little-endian, as this machine reads them.
    if (!(std::floor(values[0] + 0.5f) == 1.0f))
        return false;
    // Seven knob values follow the first float, 8 * 4 = 32 bytes in all. Another size with a valid
    // first float is accepted but changes no knob.
    if (size == 32)
        for (int i = 0; i < kKnobs; ++i)
        {
            const float v = values[i + 1];
            // Clamping does not remove NaN, so non-finite values are replaced by 0 before they
            // reach a knob.
            modulations[i].SetValue(std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f);
        }
    return true;
}

// ---------------------------------------------------------------------------
// Audio

void RerozIzevModule::Install(int rate, int blockSize)
{
    sampleRate.store(rate);
    // Shared ownership lets the panel go on using a processor while the audio side changes to
    // another.
    auto processor = std::make_shared<GainProcessor>(rate);
    processor->setPlayConfigDetails(2, 2, rate, blockSize);
    processor->prepareToPlay(rate, blockSize);
    // Done before publishing, so the first block the audio pass runs through it already has the
    // current settings.
    for (int i = 0; i < kKnobs; ++i)
        processor->getParameters()[i]->setValue(static_cast<float>(modulations[i].Value()));
    {
        // Processor and flag change together, so the panel cannot take the curve request while
        // still seeing the old processor.
        const juce::ScopedLock hold(newestLock);
        newest = processor;
        curveWanted = true;
    }
    // Comes last because the move empties processor; from here the audio pass may adopt it.
    processors.Publish(std::move(processor), rate);
}

void RerozIzevModule::Prepare(bool, int32_t rate, int32_t blockSize)
{
    // A rate or block size of zero or less keeps the present processor.
    if (rate <= 0 || blockSize <= 0)
        return;
    Install(rate, blockSize);
}

OndrelFrame* RerozIzevModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    int64_t adoptedRate = 0;
    // Adopting precedes Active so that a newly published processor is used from this block on.
    // Until one arrives, the block passes unchanged.
    processors.Adopt(adoptedRate);
    GainProcessor* processor = processors.Active();
    if (processor == nullptr)
        return frame;
    SignalBlock::StereoArea* area = block.AsStereo();
    if (area == nullptr)
        return frame;
    // Works in place on the block's two channels, with the count held to the block's capacity.
    processor->ProcessStereoBlock(std::clamp(area->count, 0, SignalBlock::kMaxFrames), area->left, area->right);
    return frame;
}

// Returns a counted reference taken under the lock, so the processor stays alive for the caller
// even if Install replaces newest meanwhile.
std::shared_ptr<GainProcessor> RerozIzevModule::NewestProcessor() const
{
    const juce::ScopedLock hold(newestLock);
    return newest;
}

// ---------------------------------------------------------------------------
// Panel

juce::String RerozIzevModule::FormatParameterValue(int i) const
{
    const auto processor = NewestProcessor();
    if (processor == nullptr || i < 0 || i >= kKnobs)
        return {};
    const juce::String text = ShownText(*processor->getParameters()[i]);
    if (kDecibels[i])
        return text + "dB";
    // A note is cut to a whole number before conversion: "60.7" is shown as the frequency of note
    // 60, rounded to whole hertz.
    return juce::String(static_cast<int64_t>(std::floor(NoteToFrequency(text.getIntValue()) + 0.5))) + "Hz";
}

void RerozIzevModule::ComputeResponseCurve()
{
    const auto processor = NewestProcessor();
    if (processor == nullptr)
        return;
    // The cut and tone settings go in as the whole numbers of their shown text, so the curve
    // follows the labels and moves in whole steps. The mid gain goes in as its raw 0 to 1 value;
    // the cast calls getValue through the base class, where it is public.
    curve.Compute(processor->getSampleRate(), ShownText(*processor->bassCut).getIntValue(),
                  ShownText(*processor->midFreq).getIntValue(), ShownText(*processor->driveTone).getIntValue(),
                  static_cast<const juce::AudioProcessorParameter*>(processor->midGain)->getValue());
}

void RerozIzevModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    const CanvasColor box = ColorGrey(0.15f);
    if (bodyTexture != nullptr)
        if (DrawList* layer = bodyTexture->GetLayer(0))
            layer->ColourRoundedRect(0.025f, 0.5f, 0.95f, 0.5f, 0.05f, 0.0f, box);
    if (headerTexture != nullptr)
        if (DrawList* layer = headerTexture->GetLayer(0))
            layer->ColourRoundedRect(0.025f, 0.0f, 0.95f, 0.29f, 0.05f, 0.0f, box);
    if (markerTexture != nullptr)
    {
        markerTexture->Clear();
        // One plain filled box serves as each marker; PaintBody stretches it into thin vertical
        // and horizontal lines.
        markerTexture->FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0.0f, GetStyle().backgroundColor);
    }
}

void RerozIzevModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    // Placed before the early return so that replaced processors are collected on every paint,
    // outside the audio pass.
    processors.CollectRetired();
    const auto processor = NewestProcessor();
    if (processor == nullptr)
        return;
    bool recompute = false;
    {
        const juce::ScopedLock hold(newestLock);
        // Reads and clears the request in one locked step. The curve is computed after the lock is
        // released, and a request made meanwhile stays set for the next paint.
        std::swap(recompute, curveWanted);
    }
    if (recompute)
        ComputeResponseCurve();

    for (const KnobRow& row : kRows)
        for (int c = 0; c < row.count; ++c)
        {
            const int i = row.parameters[c];
            juce::AudioProcessorParameter* parameter = processor->getParameters()[i];
            // Read before the knob handles the mouse, so the value drawn below is the processor's
            // from before this frame's change.
            const float shown = parameter->getValue();
            const float w = row.w / static_cast<float>(row.count);
            const Sprite cell = api.LayoutRect(panel, row.x + w * static_cast<float>(c), row.y, w, row.h, 0.0f);
            if (api.Knob(cell, i, modulations[i], mouse))
            {
                // The processor hears of a change only here, when the knob reports one; a
                // modulation value changed elsewhere is not copied by this loop.
                parameter->setValue(static_cast<float>(modulations[i].Value()));
                if (row.equaliser)
                    ComputeResponseCurve();
            }
            api.DrawSprite(cell, parameterTextures[i], 1.0f, shown);
        }

    const Sprite display = api.LayoutRect(panel, 0.025f, 0.11f, 0.95f, 0.33f, 0.0f);
    const ToneStageMarkers& m = curve.markers;
    // A bass position of 0 or less draws no line; the other markers are drawn unconditionally.
    if (m.bass > 0.0f)
        api.DrawSprite(display, markerTexture, m.bass, 0.0f, 0.009f, 1.0f, 0.0f);
    api.DrawSprite(display, markerTexture, m.mid, 0.0f, 0.009f, 1.0f, 0.0f);
    api.DrawSprite(display, markerTexture, m.high, 0.0f, 0.009f, 1.0f, 0.0f);
    api.DrawSprite(display, markerTexture, 0.0f, m.midHeight, 1.0f, 0.018f, 0.0f);
    api.DrawLine(display, curve.values, ToneStageCurve::kDrawn, 0.05f, 1.0f, -1.0f);
}

void RerozIzevModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr)
        return;
    if (i >= 0 && i < kKnobs)
    {
        const auto processor = NewestProcessor();
        // Without a processor the knob is still drawn, with an empty caption and value text.
        const juce::String caption =
            processor != nullptr ? processor->getParameters()[i]->getName(20).toUpperCase() : juce::String();
        texture->DrawKnob(static_cast<float>(modulations[i].Value()), 0, true, GetStyle(), caption.toRawUTF8(),
                          FormatParameterValue(i).toRawUTF8());
        return;
    }
    // The index just after the knobs, 7, is a switch; other indices go to the base class.
    if (i == kKnobs)
    {
        texture->DrawSwitch('A', false, selected, GetStyle());
        return;
    }
    OndrelModule::DrawParameter(i, texture, selected);
}

PanelAppearance RerozIzevModule::GetPanelStyle()
{
    PanelAppearance appearance = OndrelModule::GetPanelStyle();
    appearance.width = 3.0f;
    return appearance;
}
} // namespace RerozIzev
