/*
 * Plays the instrument described by a list file: a note is given at most one region from each
 * layer that accepts it, and those regions are mixed into a stereo block. The constructor does the
 * file work, and the audio pass only selects from the finished layers. Regions hold raw sample
 * pointers and voices get copies of regions, so the layers own the samples and must keep them for
 * as long as a voice may play.
 */
#include "instruments/samplers/CorvSamplerModule.h"

#include "core/SignalBlock.h"
#include "core/Texture.h"
#include "core/juce/DecodedAudioReader.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "instruments/samplers/RegionResampler.h"
#include "instruments/samplers/RegionSamples.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr int kCorvVolume = 3;
constexpr int kCorvTone = 4;
constexpr int kCorvDetune = 5;
} // namespace

CorvSamplerModule::CorvSamplerModule(ModuleAPI& moduleApi, const juce::String& path, juce::AudioFormatManager& formats)
    : OndrelModule(moduleApi, kModuleKindAudio), listPath(path), formatManager(formats)
{
    // Voices start at volume, tone and detune 0.5 (detune 0) and stay there.
    for (int i : {kCorvVolume, kCorvTone, kCorvDetune})
        modulations[i].SetValue(0.5);

    LoadInstrumentList(layers, listPath);
    for (SamplerLayer& layer : layers)
    {
        const auto outside = [&layer](const SfzRegion& region) {
            return region.keyCentre < layer.pitchLow || region.keyCentre >= layer.pitchHigh;
        };
        // Dropped before the load loop, so their files are not read. A key centre equal to
        // pitchHigh is already outside.
        layer.regions.erase(std::remove_if(layer.regions.begin(), layer.regions.end(), outside), layer.regions.end());
        for (SfzRegion& region : layer.regions)
        {
            // Cleared first, because LoadRegionFile leaves the region as it is when its file is
            // missing or unreadable.
            region.left = region.right = nullptr;
            region.sampleRate = 0.0f;
            LoadRegionFile(region);
        }
    }
    int rate = 0, frames = 0;
    api.GetSampleRate(rate, frames);
    for (SamplerLayer& layer : layers)
        ConvertRegionsToSampleRate(layer.regions, static_cast<float>(rate));
}

CorvSamplerModule::~CorvSamplerModule()
{
    // Voices go first, as their region copies point at the samples freed below.
    voices.Voices().Clear();
    for (SamplerLayer& layer : layers)
    {
        SfzGroup owned;
        // FreeRegionSamples is given a group; the swap hands it the regions and leaves the layer
        // without pointers to freed samples.
        owned.regions.swap(layer.regions);
        FreeRegionSamples(owned);
    }
}

bool CorvSamplerModule::LoadRegionFile(SfzRegion& region)
{
    // False means only that the path is not absolute; true is also returned when the file is
    // missing or no samples were loaded.
    if (!juce::File::isAbsolutePath(region.sample))
        return false;
    const juce::File file(region.sample);
    if (!file.existsAsFile())
        return true;
    std::unique_ptr<juce::AudioFormatReader> probe(formatManager.createReaderFor(file));
    if (probe == nullptr)
        return true;
    probe.reset();
    DecodedAudioReader reader;
    if (reader.Open(file))
        LoadRegionSamples(region, reader);
    return true;
}

void CorvSamplerModule::SelectRegions(const SamplerVoice& voice, std::vector<SfzRegion>& regions) const
{
    // Cut to a whole number and capped, so 130.7 counts as 127; as strikeHigh is exclusive, a
    // layer needs at least 128 there to take the hardest strikes.
    const int32_t strike = std::min(static_cast<int32_t>(voice.level), 127);
    for (const SamplerLayer& layer : layers)
    {
        if (voice.note < layer.pitchLow || voice.note >= layer.pitchHigh || strike < layer.strikeLow ||
            strike >= layer.strikeHigh)
            continue;
        // A legato voice takes both kinds of layer, any other voice only the first; layers with a
        // different articulation are passed over.
        if (!(layer.articulation == kArticulationAny || (layer.articulation == kArticulationLegato && voice.legato)))
            continue;
        const SfzRegion* nearest = nullptr;
        // With the strict comparison below, a region 10 or more away is not used, and of two
        // equally near ones, such as 60 and 64 for note 62, the first in the list stays.
        int32_t best = 10;
        for (const SfzRegion& region : layer.regions)
        {
            const int32_t distance = std::abs(region.keyCentre - voice.note);
            if (distance < best)
            {
                best = distance;
                nearest = &region;
            }
        }
        if (nearest != nullptr)
            regions.push_back(*nearest);
    }
}

void CorvSamplerModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    if (titleTexture == nullptr)
        titleTexture = api.CreateTexture(1);
    if (titleTexture == nullptr)
        return;
    titleTexture->Clear();
    titleTexture->DrawText(listPath.toStdString(), Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, GetStyle().labelColor, 1, 1);
}

void CorvSamplerModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    if (titleTexture != nullptr)
        api.DrawSprite(api.LayoutRect(panel, 0.0f, 0.1f, 1.0f, 0.1f, 1.0f), titleTexture, 0.0f, 0.0f);
}

bool CorvSamplerModule::SaveState(ByteBuffer&, FileTree*)
{
    return true;
}

bool CorvSamplerModule::LoadState(const LoadData&)
{
    return false;
}

void CorvSamplerModule::Prepare(bool, int32_t sampleRate, int32_t)
{
    outputRate = sampleRate;
}

OndrelFrame* CorvSamplerModule::ProcessNoteFrame(OndrelFrame* frame)
{
    return frame;
}

OndrelFrame* CorvSamplerModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    const float position = static_cast<float>(api.GetPosition().songPosition);
    SignalBlock::StereoArea* out = block.AsStereo();
    if (out == nullptr)
        return frame;
    // Cleared ahead of the checks below, so without a frame or a rate the block is silent rather
    // than left as it came.
    std::fill(std::begin(out->left), std::end(out->left), 0.0f);
    std::fill(std::begin(out->right), std::end(out->right), 0.0f);
    // Nothing plays before a rate is known (a step needs it).
    if (frame == nullptr || !(outputRate > 0.0))
        return frame;
    const int n = std::clamp(static_cast<int>(out->count), 0, SignalBlock::kMaxFrames);
    const float rate = static_cast<float>(outputRate);
    const ParameterRecord* records = renderModulations;

    const NoteList& notes = frame->notes;
    voices.Follow(notes, records, rate, position, [&](const FrameVoice& fv) {
        SamplerVoice& v = voices.Voices().Add(fv.id);
        v.note = fv.note;
        v.pitch = fv.pitch.Newest();
        v.level = fv.velocity;
        v.volume = v.tone = v.prevVolume = v.prevTone = 0.5;
        v.detune = v.prevDetune = 0.0;
        v.legato = fv.flag;
        v.released = 0;
        // Comes after note, level and legato are set, since the selection reads them; it appends
        // to v.regions.
        SelectRegions(v, v.regions);
    });
    voices.Render(block, rate, 1.0f);
    voices.Finish(notes, n);
    return frame;
}
