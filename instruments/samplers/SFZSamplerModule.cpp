/*
 * Builds the sampler, loads bank groups into its layers, picks the region a new voice plays, and
 * saves and restores the settings. LoadGroup copies a group from the bank, fills the copy with
 * samples and puts it in a slot; Publish then hands a snapshot of the slots to the audio pass, and
 * ChooseRegions reads that snapshot, not the slots. The bank and the sample rate have to be in
 * place before a state is restored, because LoadState reaches LoadGroup through LoadLayer and that
 * needs both.
 */
#include "instruments/samplers/SFZSamplerModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "core/juce/DecodedAudioReader.h"
#include "core/juce/UntrustedText.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "instruments/samplers/ConsolidatedBank.h"
#include "instruments/samplers/RegionResampler.h"
#include "instruments/samplers/RegionSamples.h"
#include "instruments/samplers/SfzBankLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
const char* const kLayerKeys[SFZSamplerModule::kLayers] = {"layer0", "layer1", "layer2"};

// The value text of an entry ("key : value"), or empty.
std::string ValueOf(const StateTextNode& entry)
{
    const StateTextNode* value = entry.Child(0);
    return value != nullptr ? value->name : std::string();
}

// A label the state text can carry between double quotes.
bool SavableLabel(const juce::String& label)
{
    for (const juce::juce_wchar c : label)
        if (c == '"' || c < 0x20)
            return false;
    return true;
}

// The sample file of a region: an absolute path as it is, a relative one in
// the bank's folder.
juce::File SampleFile(const juce::String& sample, const juce::File& folder)
{
    if (juce::File::isAbsolutePath(sample))
        return juce::File(sample);
    return folder.getChildFile(sample);
}

// Atomic because groups are created and destroyed on more than one thread.
std::atomic<int> liveGroups{0};
} // namespace

SFZSamplerModule::Group::Group()
{
    liveGroups.fetch_add(1);
}

SFZSamplerModule::Group::~Group()
{
    // Also runs for a group that LoadGroup gives up halfway, so the samples of the regions loaded
    // up to then are freed with it.
    FreeRegionSamples(group);
    liveGroups.fetch_sub(1);
}

int SFZSamplerModule::Group::Live()
{
    return liveGroups.load();
}

SFZSamplerModule::SFZSamplerModule(ModuleAPI& moduleApi, const juce::String& path, const LoadData& data,
                                   juce::AudioFormatManager& formatManager)
    : OndrelModule(moduleApi, kModuleKindInstrument), bankPath(path), formats(formatManager)
{
    modulations[kSwitch].SetValue(1.0);
    // The kinds 1, 2 and 3 set here are the defaults SaveState compares against: a parameter still
    // of its default kind is not written, and a state without its entry leaves the record as set
    // here. Change both places together.
    modulations[kStrike] = ParameterRecord(1);
    modulations[kPressure] = ParameterRecord(2);
    modulations[kBrightness] = ParameterRecord(3);
    // The middle value is neutral for both: StartVoice turns a glide of 0.5 into a detune of 0,
    // and GainDecibels turns a gain of 0.5 into 0 dB.
    modulations[kGlide].SetValue(0.5);
    modulations[kGain].SetValue(0.5);
    api.SetPortType(0, kSwitch, kPortDefault);
    for (int i = kStrike; i <= kGlide; ++i)
        api.SetPortType(0, i, kPortSetting);

    for (int i = 0; i < kLayers; ++i)
    {
        Layer& layer = layers[i];
        layer.index = i;
        layer.groupSelector = std::make_unique<GroupSelector>(*this, i);
        layer.strikeSelector = std::make_unique<StrikeTriggerSelector>(*this, i);
        for (Texture*& texture : layer.textures)
            texture = api.CreateTexture(1);
    }
    extraTexture = api.CreateTexture(1);

    if (bankPath.endsWithIgnoreCase(".exs"))
    {
        // EXS instruments come in through their own reader: no bank here.
    }
    else if (bankPath.endsWithIgnoreCase(".sfz"))
        LoadSFZBank(bankPath, bank);
    else if (bankPath.endsWithIgnoreCase(".caf"))
    {
        std::atomic<int> progress{0};
        LoadConsolidatedBank(bankPath, bank, formats, progress);
    }

    int rate = 0, frames = 0;
    api.GetSampleRate(rate, frames);
    if (rate > 0)
        sampleRate.store(rate);

    // LoadState returns true for any state that is present, even if a group named in it is not
    // found, so the fallbacks below run only without a state. Data bytes come next, then the first
    // bank group in layer 0. An empty bank skips that load and is not an error.
    const bool restored = data.state != nullptr && LoadState(data);
    if (!restored && data.begin != nullptr && data.end > data.begin)
        ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
    else if (!restored && !bank.groups.empty() && !LoadGroup(0, 0, sampleRate.load()))
    {
        api.PostMessage(kLoadError);
        return;
    }
    bannerTexture = api.CreateTexture(1);
    if (bannerTexture != nullptr)
        bannerTexture->DrawText(kBanner, Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, GetStyle().labelColor, 1, 1);
}

SFZSamplerModule::~SFZSamplerModule() = default;

// All the slow work happens on a private copy before the lock is taken. Any failure returns early,
// which destroys the copy and leaves the slot and the audio pass as they were; one bad region
// therefore rejects the whole group.
bool SFZSamplerModule::LoadGroup(int layer, int g, double rate)
{
    if (layer < 0 || layer >= kLayers || g < 0 || g >= static_cast<int>(bank.groups.size()))
        return false;
    auto made = std::make_shared<Group>();
    made->group = bank.groups[static_cast<size_t>(g)];
    // Cleared for all regions before the first one is loaded: after an early return the group's
    // destructor passes every region to FreeRegionSamples, including those not reached yet.
    for (SfzRegion& region : made->group.regions)
    {
        region.left = region.right = nullptr; // the bank's copy holds no samples
        region.sampleRate = 0.0f;
    }
    // getChildFile returns an absolute path as it is, so bankPath may be absolute or relative to
    // the working directory. With /data as working directory, banks/piano.sfz gives /data/banks,
    // and a sample c4.wav is looked up there.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(bankPath).getParentDirectory();
    for (SfzRegion& region : made->group.regions)
    {
        const juce::File file = SampleFile(region.sample, folder);
        if (!file.existsAsFile())
            return false;
        // Only tells whether a registered format can read the file; the samples themselves come
        // from the DecodedAudioReader below.
        std::unique_ptr<juce::AudioFormatReader> probe(formats.createReaderFor(file));
        if (probe == nullptr)
            return false;
        DecodedAudioReader reader;
        if (!reader.Open(file) || !LoadRegionSamples(region, reader))
            return false;
    }
    ConvertRegionsToSampleRate(made->group.regions, static_cast<float>(rate));

    // The slot change and Publish share one hold of the lock, so two building threads cannot hand
    // over their sets in the wrong order or lose each other's layer.
    const juce::ScopedLock hold(lock);
    slots[static_cast<size_t>(layer)] = std::move(made);
    Publish();
    return true;
}

void SFZSamplerModule::ClearLayer(int layer)
{
    if (layer < 0 || layer >= kLayers)
        return;
    const juce::ScopedLock hold(lock);
    slots[static_cast<size_t>(layer)].reset();
    Publish();
}

// The caller must hold the lock, which guards both slots and serial. The set holds its own shared
// pointers to all three groups, so a group replaced in slots stays alive for as long as a set that
// contains it.
void SFZSamplerModule::Publish()
{
    auto set = std::make_shared<LayerGroups>();
    set->groups = slots;
    handOver.Publish(std::move(set), ++serial);
}

juce::String SFZSamplerModule::GetLayerLabel(int layer) const
{
    if (layer < 0 || layer >= kLayers)
        return {};
    // Held until the label has been copied into the return value, since slot is a reference into
    // an array that LoadGroup and ClearLayer change.
    const juce::ScopedLock hold(lock);
    const auto& slot = slots[static_cast<size_t>(layer)];
    return slot != nullptr ? slot->group.label : juce::String();
}

// Searches twice. The first search respects velocity ranges and stops at the first layer with a
// match; the second ignores them and takes the nearest key centre over all admitting layers, so a
// strike that falls in a gap between velocity ranges still sounds.
int SFZSamplerModule::ChooseRegions(const SamplerVoice& voice, std::vector<SfzRegion>& regions) const
{
    const LayerGroups* playing = Playing();
    if (playing == nullptr)
        return -1;
    const int n = voice.note;
    // Rounds half up and keeps the result in 1..127: a level of 96.5 counts as 97 and one of 0.2
    // as 1. The tone runs from 0 to 1 and is scaled first, so 0.5 becomes 64.
    const int s = std::clamp(static_cast<int>(std::floor(voice.level + 0.5)), 1, 127);
    const int t = std::clamp(static_cast<int>(std::floor(voice.tone * 127.0 + 0.5)), 1, 127);
    // The test for a group is part of this check, so nearest may dereference the group of any
    // layer that passes.
    const auto admits = [&](int i) {
        const Layer& layer = layers[i];
        return s >= layer.strikeLow.load() && s <= layer.strikeHigh && n >= layer.pitchLow && n <= layer.pitchHigh &&
               t >= layer.brightnessLow && t <= layer.brightnessHigh && playing->groups[static_cast<size_t>(i)];
    };
    // The nearest key centre (distances of 100 and more are no match) among
    // the regions whose key range holds the note, and whose velocity range
    // holds the strike when asked.
    const auto nearest = [&](const Group& group, bool byVelocity, int& best) -> const SfzRegion* {
        const SfzRegion* found = nullptr;
        for (const SfzRegion& r : group.group.regions)
        {
            if (n < r.lokey || n > r.hikey || (byVelocity && (s < r.lovel || s > r.hivel)))
                continue;
            // For note 60, key centres 57 and 62 lie 3 and 2 away, so 62 wins. The comparison is
            // strict, so of two equally near regions the earlier one stays. A key centre of 0 or
            // below never matches.
            const int d = std::abs(r.keyCentre - n);
            if (d < 100 && d < best && r.keyCentre > 0)
            {
                best = d;
                found = &r;
            }
        }
        return found;
    };

    for (int i = 0; i < kLayers; ++i)
    {
        if (!admits(i))
            continue;
        // Starts afresh for each layer: here layer order decides, and a nearer key centre in a
        // later layer does not count.
        int best = 100;
        if (const SfzRegion* r = nearest(*playing->groups[static_cast<size_t>(i)], true, best))
        {
            // The voice's copy of the region still points at the group's sample arrays, which is
            // why ProcessAudioFrame clears the voices before it adopts another set.
            regions.push_back(*r);
            return i;
        }
    }
    const SfzRegion* chosen = nullptr;
    int chosenLayer = -1;
    // Shared by all layers this time: a later layer replaces the choice only with a strictly
    // smaller distance, and a tie stays with the lower layer.
    int best = 100;
    for (int i = 0; i < kLayers; ++i)
        if (admits(i))
            if (const SfzRegion* r = nearest(*playing->groups[static_cast<size_t>(i)], false, best))
            {
                chosen = r;
                chosenLayer = i;
            }
    if (chosen != nullptr)
        regions.push_back(*chosen);
    return chosenLayer;
}

bool SFZSamplerModule::IsBypassed()
{
    return modulations[kSwitch].Value() < 0.5;
}

void SFZSamplerModule::Prepare(bool, int32_t rate, int32_t)
{
    // A rate of zero or less keeps the previous one. The stored rate applies to later LoadGroup
    // calls; groups already loaded are not converted again here.
    if (rate > 0)
        sampleRate.store(rate);
}

OndrelFrame* SFZSamplerModule::ProcessNoteFrame(OndrelFrame* frame)
{
    return frame;
}

PanelAppearance SFZSamplerModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 4.0f;
    return appearance;
}

double SFZSamplerModule::GainDecibels(double value)
{
    // Clamping would let NaN through, so a value that is not finite gives 0 dB. Otherwise 0.75
    // gives 5 dB, and 0 and 1 give the limits of -10 and 10 dB.
    if (!std::isfinite(value))
        return 0.0;
    return std::clamp((value - 0.5) * 20.0, -10.0, 10.0);
}

std::string SFZSamplerModule::GainText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%ddB", static_cast<int>(std::lround(GainDecibels(value))));
    return text;
}

// State ----------------------------------------------------------------------

bool SFZSamplerModule::SaveState(ByteBuffer& writer, FileTree*)
{
    SaveParameterCable(writer, "enable", kSwitch);
    SaveParameterCable(writer, "gain", kGain);
    if (modulations[kStrike].kind != 1)
        SaveParameterCable(writer, "strike", kStrike);
    if (modulations[kPressure].kind != 2)
        SaveParameterCable(writer, "pressure", kPressure);
    if (modulations[kBrightness].kind != 3)
        SaveParameterCable(writer, "brightness", kBrightness);
    SaveParameterCable(writer, "glide", kGlide);
    for (int i = 0; i < kLayers; ++i)
    {
        // Empty for a layer without a group, and such a layer writes no block.
        const juce::String label = GetLayerLabel(i);
        if (label.isEmpty())
            continue;
        writer.WriteString((std::string(kLayerKeys[i]) + " :\n").c_str());
        writer.WriteString("{\n");
        // A label with a double quote or a control character would end the
        // value early and let the bank's text write the patch: the layer is
        // then kept without its group.
        if (SavableLabel(label))
            writer.WriteString(("group : \"" + label.toStdString() + "\"\n").c_str());
        // A threshold of 1 admits any strike and is the default, so it is left out. LoadLayer
        // reads back the number before the two dots.
        if (const int low = GetStrikeLow(i); low > 1)
            writer.WriteString(("strike : " + std::to_string(low) + " .. 128\n").c_str());
        writer.WriteString("}\n");
    }
    return true;
}

bool SFZSamplerModule::LoadState(const LoadData& data)
{
    const StateTextNode* node = data.state;
    if (node == nullptr)
        return false;
    struct Keyed
    {
        const char* key;
        int index;
    };
    static constexpr Keyed kKeys[] = {{"gain", kGain},     {"glide", kGlide},       {"enable", kSwitch},
                                      {"strike", kStrike}, {"pressure", kPressure}, {"brightness", kBrightness}};
    const ParameterRecord plain;
    // Entries are matched by name, so their order does not matter and unknown names are skipped.
    for (int32_t c = 0; c < node->childCount; ++c)
    {
        const StateTextNode* child = node->Child(c);
        if (child == nullptr)
            continue;
        for (const Keyed& k : kKeys)
            if (child->name == k.key)
                LoadParameterState(*this, child, k.index, plain);
        for (int i = 0; i < kLayers; ++i)
            if (child->name == kLayerKeys[i])
                LoadLayer(i, *child);
    }
    return true;
}

void SFZSamplerModule::LoadLayer(int layer, const StateTextNode& block)
{
    if (layer < 0 || layer >= kLayers)
        return;
    for (int32_t c = 0; c < block.childCount; ++c)
    {
        const StateTextNode* entry = block.Child(c);
        if (entry == nullptr)
            continue;
        if (entry->name == "strike")
        {
            // For "40 .. 128" this leaves "40"; a value without the dots is taken whole.
            const juce::String value = StringFromUntrustedText(ValueOf(*entry).c_str());
            const juce::String low = value.upToFirstOccurrenceOf("..", false, false).trim();
            // The digit check rules out signs and stray text, and the length limit keeps the
            // number small enough for an int. A value that fails leaves the threshold as it was.
            if (low.containsOnly("0123456789") && low.isNotEmpty() && low.length() <= 4)
                if (const int n = low.getIntValue(); n >= 1 && n <= 128)
                    SetStrikeLow(layer, n);
        }
        else if (entry->name == "group")
        {
            juce::String label = StringFromUntrustedText(ValueOf(*entry).c_str());
            // The length check keeps a lone quote, which both starts and ends the text, from being
            // cut as if it were a pair.
            if (label.length() >= 2 && label.startsWithChar('"') && label.endsWithChar('"'))
                label = label.substring(1, label.length() - 1);
            if (label.isEmpty())
                continue;
            // Groups are restored by label, not by position in the bank. If several share a label
            // the first is loaded; if none matches, or loading fails, the layer keeps what it had.
            for (size_t g = 0; g < bank.groups.size(); ++g)
                if (bank.groups[g].label == label)
                {
                    LoadGroup(layer, static_cast<int>(g), sampleRate.load());
                    break;
                }
        }
    }
}
