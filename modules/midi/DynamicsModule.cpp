/*
 * Reshapes the strike, pressure and brightness of each note while keeping its pitch.
 * ProcessNoteFrame reads the knobs once into Settings, lets Follow update the voices already in
 * the output, then lets StartNew add the newly struck ones. Both compute levels through Shaped and
 * write them through Feed. The output frame is kept between calls, because Follow needs a voice's
 * previous level to let it fade slowly.
 */
#include "modules/midi/DynamicsModule.h"

#include "core/StateTextNode.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "modules/midi/ChromaticConvertFrame.h"
#include "modules/midi/FollowInput.h"
#include "modules/midi/NoteFilterModule.h"

#include <algorithm>
#include <cmath>

// The one table serves the defaults, painting, saving and loading, so a change to a row affects
// all four.
const ParameterSpec DynamicsModule::kTable[7] = {
    ParameterSpec::Knob(kStrike, "STRIKE").Default(0.5),
    ParameterSpec::Knob(kPressure, "PRESSURE").Default(0.5),
    ParameterSpec::Knob(kBrightness, "BRIGHTNESS").Default(0.5),
    ParameterSpec::Knob(kCompress, "COMPRESS").Default(0.0).SavedValue("compression").At(0.0f, 0.11f, 1.0f, 0.22f),
    ParameterSpec::Knob(kHold, "HOLD PRESS").Default(0.0).SavedValue("hold").At(0.0f, 0.33f, 1.0f, 0.22f),
    ParameterSpec::Knob(kTone, "TONE").Default(0.5).SavedValue("tone").At(0.0f, 0.55f, 1.0f, 0.22f),
    ParameterSpec::Switch(kIcon, 'A').KeepFace(),
};

DynamicsModule::DynamicsModule(ModuleAPI& moduleApi, const LoadData& data) : OndrelModule(moduleApi, kModuleKindMidi)
{
    SetParameterDefaults(kTable);
    if (data.state != nullptr)
        LoadState(data);
}

// The textures belong to the API.
DynamicsModule::~DynamicsModule() = default;

double DynamicsModule::ToneGain(int32_t note, double tone)
{
    // m rises from 0 at note 40 to 1 at note 76 and stays there. At note 58 it is 0.5, so either
    // end of the tone knob halves the level; tone 0 favours low notes, tone 1 high ones, and 0.5
    // gives a gain of 1 everywhere. Below note 40 m is negative, which the final clamp absorbs.
    const double m = std::fmin(1.0, (note - 40) / 36.0);
    const double t = 2.0 * (tone - 0.5);
    const double g = t < 0.0 ? 1.0 + t * m : 1.0 - t * (1.0 - m);
    return std::clamp(g, 0.0, 1.0);
}

double DynamicsModule::Shaped(double x, int32_t note, double tone, double compression)
{
    // Levels are scaled so that 100 is the fixed point of the curve. At a gain of 1, compression 1
    // takes the square root and lifts 25 to 50, while compression -1 squares and lowers 50 to 25.
    double y = ToneGain(note, tone) * x / 100.0;
    if (compression > 0.0)
        y = std::pow(y, 1.0 / (1.0 + compression));
    else if (compression < 0.0)
        y = std::pow(y, 1.0 - compression);
    return y * 100.0;
}

double DynamicsModule::HoldFactor(double holdMs, float durationInMs)
{
    if (!(holdMs > 0.0) || !(durationInMs > 0.0f))
        return 0.0;
    // This is the factor for one frame, chosen so that a level falls to a tenth over holdMs. With
    // 1000 ms and 10 ms frames it is about 0.977, and 100 such frames multiply to 0.1.
    return std::exp(std::log(0.1) / (holdMs / static_cast<double>(durationInMs)));
}

void DynamicsModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    PaintKnobs(kTable, panel, mouse, [this](int i) { return static_cast<float>(modulations[i].Value()); });
}

void DynamicsModule::DrawParameter(int i, Texture* texture, bool selected)
{
    // Indexes up to kIcon do not fall back to the base drawing, even when DrawParameterFace
    // returns false.
    if (!DrawParameterFace(kTable, i, texture, selected) && i > kIcon)
        OndrelModule::DrawParameter(i, texture, selected);
}

PanelAppearance DynamicsModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 1.5f;
    return appearance;
}

bool DynamicsModule::SaveState(ByteBuffer& writer, FileTree*)
{
    SaveParameters(writer, kTable);
    return true;
}

bool DynamicsModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    LoadParameters(*data.state, kTable);
    return true;
}

void DynamicsModule::Prepare(bool, int32_t rate, int32_t)
{
    sampleRate = rate;
}

DynamicsModule::Settings DynamicsModule::Read() const
{
    // Squaring gives fine control over short times: 0.5 means 2500 ms, 1.0 means 10000 ms. Strike
    // and pressure are doubled so that their default of 0.5 leaves the input unscaled.
    const double hold = renderModulations[kHold].Value();
    return Settings{2.0 * renderModulations[kStrike].Value(),
                    2.0 * renderModulations[kPressure].Value(),
                    renderModulations[kBrightness].Value(),
                    renderModulations[kCompress].Value(),
                    10000.0 * hold * hold,
                    renderModulations[kTone].Value()};
}

OndrelFrame* DynamicsModule::ProcessNoteFrame(OndrelFrame* frame)
{
    if (frame == nullptr)
        return &output;
    const OndrelFrame& in = *frame;
    const Settings s = Read();
    output.CopyContext(in);
    output.durationInMs = in.durationInMs;
    // Following comes first; otherwise a voice added in this frame would already be in the output
    // and could be fed twice.
    Follow(in, s);
    StartNew(in, s);
    return &output;
}

void DynamicsModule::Feed(FrameVoice& voice, const FrameVoice& from, float level, const Settings& s, float durationInMs)
{
    voice.PushFrame(from.pitch.Newest(), std::fmax(level, 1.0f),
                    static_cast<float>(from.brightness.Newest() * 2.0 * s.brightness), durationInMs);
    // The partials are taken afresh from the input before the loop below scales them in place, so
    // the factors do not build up from frame to frame.
    voice.SetPartials(from.partials);
    // Brightness below neutral darkens the upper partials, above it lifts them.
    const double exponent = (1.0 - 2.0 * s.brightness) / 2.0;
    if (exponent == 0.0)
        return;
    const double f0 = NoteToFrequency(static_cast<double>(voice.pitch.Newest()));
    for (int i = 0; i < kFramePartialCount; ++i)
    {
        // The factor depends on the partial's frequency. With f0 = 100 and brightness 0 the
        // exponent is 0.5, so the first partial is scaled by 0.1 and the fourth by 0.05; with
        // brightness 1 they get 10 and 20.
        const float factor = static_cast<float>(std::pow(1.0 / ((i + 1) * f0), exponent));
        voice.partials[i].amplitude *= factor;
        voice.partials[i].rawAmplitude *= factor;
    }
}

void DynamicsModule::Follow(const OndrelFrame& in, const Settings& s)
{
    const double h = HoldFactor(s.hold, in.durationInMs);
    FollowById(output.notes, in.notes, [&](FrameVoice& voice, const FrameVoice& from) {
        double level = Shaped(s.pressure * AtLeastOne(from.amplitude.Newest()), voice.note, s.tone, s.compression);
        // In its first 20 ms a voice may drop freely, so the peak of the strike is not held. After
        // that the previous output level times h is a floor: 80 can fall only to about 78.2 at h =
        // 0.977. With the hold off, h is 0 and the floor vanishes.
        if (voice.age * static_cast<double>(in.durationInMs) > 20.0)
            level = std::fmax(level, std::fmax(1.0, static_cast<double>(voice.amplitude.Newest())) * h);
        Feed(voice, from, static_cast<float>(level), s, in.durationInMs);
    });
}

void DynamicsModule::StartNew(const OndrelFrame& in, const Settings& s)
{
    NoteList& notes = output.notes;
    for (int i = 0, n = in.notes.LiveCount(); i < n; ++i)
    {
        const FrameVoice& from = in.notes.voices[i];
        if (from.age != 1)
            continue;
        // Clearing the semitone before counting means a repeated note replaces its predecessor and
        // need not cost another voice its place.
        RemoveVoicesOnSemitone(notes, from.pitch.Newest());
        if (notes.LiveCount() >= kMaxAddedVoices)
            RemoveQuietestVoice(notes);
        if (notes.LiveCount() >= kMaxAddedVoices)
            continue;
        const double velocity = Shaped(s.strike * from.velocity, from.note, s.tone, s.compression);
        // The input's id is kept so that Follow can pair the two voices in later frames. A strike
        // knob at 0 gives velocity 0, which AddVoice refuses, so the note stays silent.
        if (!notes.AddVoice(from.id, from.note, static_cast<float>(velocity), 0))
            continue;
        FrameVoice& added = notes.voices[notes.count - 1];
        // The new voice gets its first level in the same frame, without the hold, as it has no
        // earlier level to fade from.
        const double level = Shaped(s.pressure * AtLeastOne(from.amplitude.Newest()), from.note, s.tone, s.compression);
        Feed(added, from, static_cast<float>(level), s, in.durationInMs);
    }
}
