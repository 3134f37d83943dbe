// Import of TONVIK 2 patches (".opatch", an XML document whose settings are
// child elements of the root with a "value" attribute). The old patch is not
// translated one to one: the fixed rack of the current layout is built, the
// mixer takes the old gains, pitch shift and sustain become a Transposer and
// a Sustain in row 1, and the old modules and plug-ins with their saved
// states go into fixed hosts. Runs where the patch loader runs, under its
// rack lock.
#include "app/LegacyPatchValues.h"
#include "app/ScopedRackLoad.h"
#include "app/TonvikInterface.h"
#include "core/juce/Base64Block.h"
#include "core/juce/UntrustedXml.h"
#include "engine/OndrelPlayer.h"
#include "engine/VSTHostProcessor.h"
#include "framework/LoadData.h"
#include "framework/MotherModuleAPI.h"
#include "modules/midi/SustainModule.h"
#include "modules/midi/TransposeModule.h"

#include <algorithm>
#include <cmath>

namespace
{
// The "value" attribute of the first child element tagged key; fallback when
// the element or the attribute is missing.
double ReadNumber(const juce::XmlElement& root, const char* key, double fallback)
{
    const juce::XmlElement* element = root.getChildByName(key);
    if (element == nullptr || !element->hasAttribute("value"))
        return fallback;
    return element->getDoubleAttribute("value", fallback);
}

juce::String ReadTreeString(const juce::ValueTree& tree, const juce::String& key)
{
    const juce::ValueTree child = tree.getChildWithName(key);
    return child.isValid() ? child.getProperty("value").toString() : juce::String();
}

juce::String ReadTreeString64(const juce::ValueTree& tree, const juce::String& key)
{
    return ReadTreeString(tree, key + "-64");
}

int ReadTreeInt(const juce::ValueTree& tree, const juce::String& key)
{
    const juce::ValueTree child = tree.getChildWithName(key);
    return child.isValid() ? static_cast<int>(child.getProperty("value", 0)) : 0;
}

} // namespace

float LegacyPatchValues::MixerLevel(double product)
{
    return std::clamp(std::sqrt(static_cast<float>(std::max(product, 0.0))) * 0.7f, 0.0f, 1.0f);
}

std::pair<double, double> LegacyPatchValues::TransposerValues(int pitchShift)
{
    const int octaves = pitchShift / 12;
    const int semitones = pitchShift - 12 * octaves;
    return {octaves * 0.25 + 0.5, semitones / 24.0 + 0.5};
}

juce::String TonvikInterface::LoadOPatch(const juce::String& path)
{
    Log("Load Patch: " + path, true);
    const juce::File file(path);
    if (!file.existsAsFile())
        return ".opatch file not found";
    const std::shared_ptr<juce::XmlElement> document = UntrustedXml::ParseFile(file);
    if (document == nullptr)
        return ".opatch file couldnt be read";
    return ImportOPatch(path, document);
}

bool TonvikInterface::LoadModuleFromText(int host, const juce::String& name, const juce::String& state,
                                         juce::String& errors)
{
    if (name.isEmpty() || name == "Keyboard")
        return false;
    juce::MemoryBlock bytes;
    LoadData loadData;
    if (state.length() >= 3)
    {
        DecodeBase64Block(state, bytes); // a text that does not decode leaves no bytes
        loadData.begin = static_cast<const uint8_t*>(bytes.getData());
        loadData.end = loadData.begin + bytes.getSize();
    }
    const juce::String error = MakeChainEntry(host, name, loadData, true);
    if (error.isEmpty())
        return true;
    errors += error + ". ";
    if (moduleHost->GetVerboseLog())
        moduleHost->LogText((name + ": " + errors + "\n").toRawUTF8(), false);
    return false;
}

juce::String TonvikInterface::ImportOPatch(const juce::String& path, std::shared_ptr<juce::XmlElement> document)
{
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr || document == nullptr)
        return "No rack to load the patch into";
    BuildDefaultRack(path.toStdString());

    const double gi = ReadNumber(*document, "instrument-gain", 0.5);
    const double ga = ReadNumber(*document, "amp-gain", 0.5);
    const double m = ReadNumber(*document, "master-mix", 0.5);
    juce::String errors;
    const juce::ValueTree tree = juce::ValueTree::fromXml(*document);

    const std::pair<int, const char*> fixed[] = {{34, "Patch Settings"}, {33, "Keyboard"}, {1, "Tonvik 3"},
                                                 {5, "Chain"},           {12, "Chain"},    {19, "Chain"},
                                                 {26, "Mixer"},          {27, "Chain"}};
    for (const auto& [host, name] : fixed)
        MakeChainEntry(host, name, LoadData{}, false);

    const auto id = [player](int host) { return player->GetHost(host).moduleId.load(); };
    RouteNode root;
    root.InsertChild(0).moduleId = id(1);
    for (size_t row = 1; row <= 4; ++row)
        root.InsertChild(row);
    root.children[1].SetChild(0, id(5));
    root.children[2].SetChild(0, id(12));
    root.children[3].SetChild(0, id(19));
    root.children[4].SetChild(0, id(26));
    root.children[4].SetChild(1, id(27));
    const auto route = [&](int row, int position, int host) {
        root.children[static_cast<size_t>(row)].SetChild(static_cast<size_t>(position), id(host));
    };

    ParameterRecord* mixer = player->GetParameterBlock(26);
    mixer[0].SetValue(LegacyPatchValues::MixerLevel(gi * m));
    mixer[1].SetValue(LegacyPatchValues::MixerLevel(ga * (1.0 - m)));

    MakeChainEntry(6, "Dynamics", LoadData{}, false);
    route(1, 1, 6);

    int next = 7;
    const int pitchShift = ReadTreeInt(tree, "pitch-shift");
    // Built-in module hosts take no values through SetParameterValue: the old
    // settings go straight into the modules' own knobs in the host's parameter
    // table, as the mixer's levels do, and the Transposer is switched on so
    // that it shifts as the old patch did.
    if (pitchShift != 0 && LoadModuleFromText(next, "Transposer", {}, errors))
    {
        const auto [octave, semitone] = LegacyPatchValues::TransposerValues(pitchShift);
        ParameterRecord* knobs = player->GetParameterBlock(next);
        knobs[TransposeModule::kOctaves].SetValue(octave);
        knobs[TransposeModule::kSemitones].SetValue(semitone);
        knobs[TransposeModule::kSwitch].SetValue(1.0);
        route(1, 2, next);
        next = 8;
    }
    const int sustain = ReadTreeInt(tree, "sustain");
    if (sustain > 0 && LoadModuleFromText(next, "Sustain", {}, errors))
    {
        player->GetParameterBlock(next)[SustainModule::kPedal].SetValue(sustain / 100.0);
        route(1, next - 5, next);
        ++next;
    }

    bool rowFull = false;
    for (int i = 1; i <= 3 && !rowFull; ++i)
    {
        const juce::String key = "notewright" + juce::String(i);
        if (LoadModuleFromText(next, ReadTreeString(tree, key), ReadTreeString(tree, key + "-state"), errors))
        {
            route(1, next - 5, next);
            if (i == 3 && next > 10)
                rowFull = true;
            else
                ++next;
        }
    }
    if (!rowFull && LoadModuleFromText(next, ReadTreeString64(tree, "instrument"),
                                       ReadTreeString64(tree, "instrument-state"), errors))
    {
        route(1, next - 5, next);
        if (next > 10)
            rowFull = true;
        else
            ++next;
    }
    if (!rowFull && LoadModuleFromText(next, ReadTreeString64(tree, "instrument-effect"),
                                       ReadTreeString64(tree, "instrument-effect-state"), errors))
        route(1, next - 5, next);

    struct FixedHost
    {
        juce::String name, state;
        int host, row, position;
    };
    const FixedHost hosts[] = {
        {ReadTreeString64(tree, "stomp-effect"), ReadTreeString64(tree, "stomp-effect-state"), 13, 2, 1},
        {ReadTreeString64(tree, "amp"), ReadTreeString64(tree, "amp-state"), 14, 2, 2},
        {ReadTreeString64(tree, "amp-effect"), ReadTreeString64(tree, "amp-effect-state"), 15, 2, 3},
        {ReadTreeString(tree, "amp-cabinet"), ReadTreeString(tree, "amp-cabinet-state"), 16, 2, 4},
        {ReadTreeString64(tree, "master-effect"), ReadTreeString64(tree, "master-effect-state"), 28, 4, 2},
        {ReadTreeString(tree, "reverb-cabinet"), ReadTreeString(tree, "reverb-cabinet-state"), 29, 4, 3},
        {ReadTreeString(tree, "reverb"), ReadTreeString(tree, "reverb-state"), 31, 4, 5},
    };
    for (const FixedHost& h : hosts)
        if (LoadModuleFromText(h.host, h.name, h.state, errors))
            route(h.row, h.position, h.host);

    ScopedRackLoad::ReplaceRoutes(*player, std::move(root));
    return errors;
}
