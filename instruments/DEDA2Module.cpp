/*
 * Sets up an additive instrument on top of BaseMOD: the constructor looks its name up in a fixed
 * list, sets the defaults and loads the harmonic tables. BaseMOD then calls CreateVoice for each
 * new note, and the resulting DEDAVoice reads the tables and gain from this module. The panel
 * methods add the notice, the power switch and the SPREAD and RELEASE faces to what BaseMOD draws.
 */
#include "instruments/DEDA2Module.h"

#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ParameterCables.h"
#include "instruments/DEDAVoice.h"
#include "instruments/DedaResources.h"

#include <cstring>

namespace
{
constexpr double kSpreadDefault = 0.2;
constexpr double kReleaseDefault = 0.1;
constexpr double kPianoSpread = 0.1;
constexpr double kPianoRelease = 0.5;

struct DedaInstrument
{
    const char* name;
    const char* resource;
    // Makes the voice hold the last table frame instead of swinging back through the sustain.
    bool piano;
};

constexpr DedaInstrument kDedaInstruments[] = {
    {"Sax", "baritonesax_deda", false},
    {"Piano", "steinway_deda", true},
    {"E-Piano", "rhodes_deda", true},
    {"Trombone", "basstrombone_deda", false},
    {"Clarinet", "clarinetsustain_deda", false},
    {"French Horn", "frenchhornsustain_deda", false},
    {"Bassoon", "bassoonsustain_deda", false},
};

// The match is exact, including case; an unknown name gives null.
const DedaInstrument* FindDedaInstrument(const std::string& name)
{
    for (const DedaInstrument& i : kDedaInstruments)
        if (name == i.name)
            return &i;
    return nullptr;
}
} // namespace

DEDA2Module::DEDA2Module(ModuleAPI& moduleApi, const std::string& name, float instrumentGain)
    : BaseMOD(moduleApi, true, false), gain(instrumentGain)
{
    modulations[kSpread].SetValue(kSpreadDefault);
    modulations[kRelease].SetValue(kReleaseDefault);
    const DedaInstrument* instrument = FindDedaInstrument(name);
    if (instrument == nullptr)
        return;
    isPiano = instrument->piano;
    // E-Piano is marked as a piano too but keeps the common spread, release and bend range.
    if (name == "Piano")
    {
        modulations[kSpread].SetValue(kPianoSpread);
        modulations[kRelease].SetValue(kPianoRelease);
        bendRange = 0;
    }
    LoadDedaResource(instrument->resource, tables);
}

DEDA2Module::~DEDA2Module() = default;

const char* DEDA2Module::ResourceFor(const std::string& name)
{
    const DedaInstrument* instrument = FindDedaInstrument(name);
    return instrument != nullptr ? instrument->resource : nullptr;
}

std::shared_ptr<BaseMOD::GeneratorVoice> DEDA2Module::CreateVoice(const FrameVoice& voice)
{
    // The voice keeps a reference to this module, so it must not outlive it.
    return std::make_shared<DEDAVoice>(*this, voice);
}

void DEDA2Module::BuildPanel(const std::string& displayName)
{
    BaseMOD::BuildPanel(displayName);
    // Drawn after the base has built the panel, so that the notice lies on top.
    if (bodyTexture != nullptr)
        bodyTexture->DrawText(kNotice, Texture::Rect{0.0f, 0.0f, 1.0f, 0.17f}, GetStyle().firstLevel, 3, 1);
}

void DEDA2Module::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    BaseMOD::PaintBody(panel, mouse, loop);
    // The base's knob column covers parameters 2 to 5, so the power switch is drawn and registered
    // here.
    const Sprite rect = api.LayoutRect(panel, 0.0f, 0.77f, 1.0f, 0.22f, 0.0f);
    DrawSwitch(rect, parameterTextures[kPower], kPower, ' ', mouse);
    api.RegisterWidget(PluginHostID(0), kPower, rect);
}

void DEDA2Module::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr || i < 0 || i >= kParameters)
        return;
    // Goes past BaseMOD to OndrelModule for 0 and 1, so BaseMOD's own power switch face is not
    // used.
    if (i <= 1)
    {
        OndrelModule::DrawParameter(i, texture, selected);
        return;
    }
    if (i <= kGlide)
    {
        BaseMOD::DrawParameter(i, texture, selected);
        return;
    }
    const ParameterRecord& record = modulations[i];
    // BaseMOD would call 6 MORPH and print a time under RELEASE; here 6 is SPREAD and both are
    // plain knobs. Other indices get no caption.
    const char* caption = i == kSpread ? "SPREAD" : (i == kRelease ? "RELEASE" : nullptr);
    if (i != kRelease && record.kind == ParameterCables::kCableKind)
    {
        texture->DrawButton(selected, GetStyle(), caption);
        return;
    }
    texture->DrawKnob(static_cast<float>(record.Value()), 0, selected, GetStyle(), caption, nullptr);
}
