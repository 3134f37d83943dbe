#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "instruments/samplers/SamplerLayer.h"
#include "instruments/samplers/SamplerFrameVoices.h"

#include <juce_core/juce_core.h>

#include <array>
#include <string>
#include <vector>

namespace juce
{
class AudioFormatManager;
}

// The layered sampler of an instrument list file ("instrument" format): a
// state text naming EXS and SFZ sources and layers that each play one source
// group for a pitch range, a strike range and an articulation. Every note of
// the frame starts a voice playing, from each layer that admits it, the
// region whose key centre is nearest (closer than 10 semitones) at the note's
// pitch; a voice that leaves the frame fades by 0.9996 per frame.
//
// The module is made from its list path and keeps no state of its own: a
// patch finds the instrument again through the path alone.
//
// Threads: the constructor (the creating thread) reads the list, the sources
// and the samples and converts them to the engine rate; nothing is loaded or
// freed later. ProcessAudioFrame runs on the audio thread and allocates only
// when a voice starts with more than SamplerVoiceTable::kRegionsPerVoice
// regions.
class CorvSamplerModule : public OndrelModule
{
public:
    CorvSamplerModule(ModuleAPI& api, const juce::String& listPath, juce::AudioFormatManager& formats);
    ~CorvSamplerModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    // Reads the instrument list at path and appends its layers with copies of
    // the regions of the groups they name (no sample data yet). A missing,
    // empty or malformed list appends nothing; a failed EXS source stops the
    // later sources. True when the list had the instrument form.
    static bool LoadInstrumentList(std::vector<SamplerLayer>& layers, const juce::String& path);
    // Loads the region's samples when its path is absolute and a registered
    // format opens it; true for an absolute path.
    bool LoadRegionFile(SfzRegion& region);
    // Appends to regions, per admitting layer, the region a new voice plays.
    void SelectRegions(const SamplerVoice& voice, std::vector<SfzRegion>& regions) const;

    const std::vector<SamplerLayer>& GetLayers() const { return layers; }
    // Audio thread, or while no audio runs.
    const SamplerVoiceTable& GetVoices() const { return voices.Voices(); }

private:
    std::vector<SamplerLayer> layers;
    juce::String listPath;
    juce::AudioFormatManager& formatManager;
    double outputRate = 0.0;
    SamplerFrameVoices voices;
    Texture* titleTexture = nullptr;
};

// A copy of text without one pair of enclosing double quotes; empty for a
// text of 0 or 1 characters.
std::string UnquotedText(const std::string& text);
