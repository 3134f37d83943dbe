/*
 * Prepares one wavetable per note at construction and then only reads them for the voices it
 * creates. HarmonicsOf lists what goes into a table, the constructor has one generator fill a
 * slice of a single large buffer for each note, and Table finds that slice again. TableRate and
 * PlayingRate let a voice correct its pitch when the two rates differ. BuildPanel adds the
 * explanatory texts to the base's panel.
 */
#include "instruments/StringsModule.h"

#include "core/OndrelFrame.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "instruments/StringsPadVoice.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPadDefaultRate = 44100.0;
constexpr double kHighestHarmonicHz = 20000.0;
constexpr float kHarmonicAmplitude = 1e-5f;
constexpr float kBandwidthCents = 11.0f;
constexpr double kBandwidthScale = 0.9;
constexpr double kStrikeDefault = 0.5;
} // namespace

std::vector<PadSynthTable::Harmonic> StringsModule::HarmonicsOf(int note)
{
    std::vector<PadSynthTable::Harmonic> harmonics;
    // The limit is taken a semitone above the note, so the harmonics stay below 20 kHz when GLIDE
    // raises the pitch by that much. With A4 at 440 Hz, note 91 gives 20000 / 1661.2 = 12.04, so
    // count is 12 and harmonics 1 to 11 are listed.
    const int count = static_cast<int>(kHighestHarmonicHz / NoteToFrequency(note + 1));
    for (int h = 1; h < count; ++h)
        harmonics.push_back({static_cast<float>(h), kHarmonicAmplitude / static_cast<float>(h), kBandwidthCents});
    return harmonics;
}

StringsModule::StringsModule(ModuleAPI& moduleApi)
    : BaseMOD(moduleApi, false, true), tables(new double[static_cast<size_t>(kTables) * kTableSize])
{
    renderTwiceAtStart = true;
    modulations[kStrike].SetValue(kStrikeDefault);
    int32_t rate = 0, frames = 0;
    api.GetSampleRate(rate, frames);
    // This rate holds for the life of the tables: 48000 here makes them for 192000.
    tableRate = rate > 0 ? static_cast<double>(rate) : kPadDefaultRate;
    auto generator = std::make_unique<PadSynthTable>();
    for (int note = kLowestNote; note <= kHighestNote; ++note)
        generator->Generate(kOversampling * tableRate, HarmonicsOf(note), NoteToFrequency(note), kBandwidthScale,
                            tables.get() + static_cast<size_t>(note - kLowestNote) * kTableSize);
}

// The tables go with the module; the voices hold no reference beyond its life
// (the slots die with the base).
StringsModule::~StringsModule() = default;

const double* StringsModule::Table(int note) const
{
    if (note < kLowestNote || note > kHighestNote)
        return nullptr;
    // The table of note 60 starts at 32 x 262144 = 8388608.
    return tables.get() + static_cast<size_t>(note - kLowestNote) * kTableSize;
}

double StringsModule::PlayingRate() const
{
    // Voices divide by this result, so a rate of 0 before preparation must not get through.
    return SampleRate() > 0.0 ? SampleRate() : tableRate;
}

std::shared_ptr<BaseMOD::GeneratorVoice> StringsModule::CreateVoice(const FrameVoice& voice)
{
    return std::make_shared<PadVoice>(*this, voice);
}

void StringsModule::BuildPanel(const std::string& displayName)
{
    // The base builds its panel first. Either texture may still be null afterwards, and its part
    // is then left out.
    BaseMOD::BuildPanel(displayName);
    const Canvas2::Style& style = GetStyle();
    const float boxGrey = style.backgroundColor - 0.05f;
    const float textGrey = style.firstLevel;
    if (headerTexture != nullptr)
    {
        headerTexture->DrawText("FOR TESTING YOUR SETUP  ", Texture::Rect{0.32f, 0.44f, 0.66f, 0.25f}, textGrey, 1, 1);
        headerTexture->FillBox(Texture::Rect{0.33f, 0.8f, 0.67f, 0.2f}, 0.0f, 0.0f, boxGrey);
    }
    if (bodyTexture == nullptr)
        return;
    // Filled before the texts are drawn, since the box would otherwise cover them.
    bodyTexture->FillBox(Texture::Rect{0.33f, 0.0f, 0.67f, 1.0f}, 0.0f, 0.0f, boxGrey);
    struct Line
    {
        const char* text;
        Texture::Rect place;
        int32_t lines;
    };
    const Line lines[] = {
        {"This synth is a baseline test for how other 3rd party instruments should respond.",
         {0.33f, 0.0f, 0.67f, 0.15f},
         3},
        {"All instruments will have these 4 dimensions of MIDI Polyphonic Expression (MPE), on the left side. They "
         "can be wired with MODULATORS.",
         {0.35f, 0.18f, 0.6f, 0.3f},
         6},
        {"Every INSTRUMENT will interpret this as it wants, but STRIKE has to do with the note attack, whereas "
         "PRESSURE transmit during the sustain of the note.",
         {0.33f, 0.5f, 0.67f, 0.3f},
         6},
        {"BRIGHTNESS is typically a filter. GLIDE is always a pitch/vibrato modulation.",
         {0.33f, 0.82f, 0.67f, 0.15f},
         3},
    };
    for (const Line& line : lines)
        bodyTexture->DrawText(line.text, line.place, textGrey, line.lines, 1);
}
