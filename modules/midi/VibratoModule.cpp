/*
 * Adds a sine to the pitch of each followed note, with its start, speed and depth evaluated per
 * voice. ProcessNoteFrame copies the input into output, updating known voices in Follow and adding
 * fresh ones in StartNew. ObserveFrame records a voice, the song position and the frame length;
 * the panel draws from these, and Follow uses the recorded position as well. The audio path reads
 * renderModulations, the panel reads modulations.
 */
#include "modules/midi/VibratoModule.h"

#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "modules/midi/ChromaticConvertFrame.h"
#include "modules/midi/DisplayVoice.h"
#include "modules/midi/FollowInput.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// Samples from a voice's first frame to the start of its newest one, the
// time its modulators are evaluated at.
int32_t VoiceSamples(const FrameVoice& voice, double frameMs, double sampleRate)
{
    // At age 11 with 10 ms frames and 44100 Hz this is 10 * 10 * 44.1 = 4410 samples. The clamp
    // keeps very old voices within an int32_t.
    const double samples = std::floor((voice.age - 1) * frameMs * sampleRate / 1000.0 + 0.5);
    return static_cast<int32_t>(std::clamp(samples, 0.0, static_cast<double>(std::numeric_limits<int32_t>::max())));
}
} // namespace

float VibratoOffset(const ParameterRecord* block, const FrameVoice& voice, float songPosition, double frameMs,
                    double sampleRate)
{
    // The negated comparisons also turn away NaN, and they keep the division by frameMs below from
    // meeting zero.
    if (block == nullptr || !(sampleRate > 0.0) || !(frameMs > 0.0))
        return 0.0f;
    const int32_t at = VoiceSamples(voice, frameMs, sampleRate);
    const float rate = static_cast<float>(sampleRate);
    const double onset = block[VibratoModule::kOnset].VoiceValue(&voice, at, rate, songPosition);
    const double speed = block[VibratoModule::kSpeed].VoiceValue(&voice, at, rate, songPosition);
    const double amount = block[VibratoModule::kAmount].VoiceValue(&voice, at, rate, songPosition);
    // The onset is rounded to whole frames, so the sine begins at phase 0 and the pitch does not
    // jump. An onset of 0.5 with 10 ms frames is 50 frames, which makes k 0 at age 51.
    const double onsetFrames = std::floor(onset * 1000.0 / frameMs + 0.5);
    const double k = static_cast<double>(voice.age) - 1.0 - onsetFrames;
    if (!(k >= 0.0)) // before the onset, or no number from a modulator
        return 0.0f;
    // With speed 0.5 the rate is 3.5 Hz; at k = 1, 10 ms frames and amount 0.5 the result is 0.5 *
    // sin(0.22), about 0.11 semitones.
    return static_cast<float>(amount * std::sin(kTwoPi * (1.0 + 5.0 * speed) * k * frameMs / 1000.0));
}

const ParameterSpec VibratoModule::kTable[4] = {
    ParameterSpec::Knob(0, ""),
    ParameterSpec::Knob(kOnset, "ONSET").Default(0.5).Port(kPortValue).At(0.0f, 0.11f, 1.0f, 0.22f),
    ParameterSpec::Knob(kSpeed, "SPEED").Default(0.5).Port(kPortValue).At(0.0f, 0.33f, 1.0f, 0.22f),
    ParameterSpec::Knob(kAmount, "AMOUNT").Default(0.5).Port(kPortValue).At(0.0f, 0.77f, 1.0f, 0.22f),
};

VibratoModule::VibratoModule(ModuleAPI& moduleApi, const LoadData&) : OndrelModule(moduleApi, kModuleKindMidi)
{
    SetParameterDefaults(kTable);
    SetParameterPorts(kTable);
}

// The textures belong to the API.
VibratoModule::~VibratoModule() = default;

float VibratoModule::DisplayValue(int i) const
{
    // An offset of -1..1 maps to 0..1, so the knob rests at 0.5 while there is no vibrato.
    if (i == kAmount)
        return 0.5f + 0.5f * VibratoOffset(modulations, displayVoice, displayPosition, displayFrameMs, sampleRate);
    const float rate = static_cast<float>(sampleRate);
    const int32_t at = sampleRate > 0 ? VoiceSamples(displayVoice, displayFrameMs, sampleRate) : 0;
    return modulations[i].VoiceValue(&displayVoice, at, rate, displayPosition);
}

void VibratoModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    PaintKnobs(kTable, panel, mouse, [this](int i) { return DisplayValue(i); });
}

void VibratoModule::ObserveFrame(OndrelFrame* frame)
{
    // Without a frame the panel keeps its last readings.
    if (frame == nullptr)
        return;
    displayVoice = PickDisplayVoice(*frame);
    displayPosition = static_cast<float>(api.GetPosition().songPosition);
    displayFrameMs = frame->durationInMs;
}

void VibratoModule::DrawParameter(int i, Texture* texture, bool selected)
{
    DrawParameterFace(kTable, i, texture, selected);
}

PanelAppearance VibratoModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 1.5f;
    return appearance;
}

void VibratoModule::Prepare(bool, int32_t rate, int32_t)
{
    // A rate that is not positive is stored as 0, which VibratoOffset answers with no vibrato.
    sampleRate = rate > 0 ? rate : 0;
}

OndrelFrame* VibratoModule::ProcessNoteFrame(OndrelFrame* frame)
{
    if (frame == nullptr)
        return &output;
    const OndrelFrame& in = *frame;
    output.CopyContext(in);
    output.durationInMs = in.durationInMs;
    // Follow has to run first: after StartNew it would find the new voices in the input too and
    // push a second frame to them.
    Follow(in);
    StartNew(in);
    return &output;
}

void VibratoModule::Follow(const OndrelFrame& in)
{
    FollowById(output.notes, in.notes, [&](FrameVoice& voice, const FrameVoice& from) {
        // Taken before PushFrame because the timing counts the frames the voice has run so far.
        // The offset is added to the input's pitch, not to the voice's own last pitch, so it never
        // builds up from frame to frame.
        const float offset = VibratoOffset(renderModulations, voice, displayPosition, in.durationInMs, sampleRate);
        voice.PushFrame(from.pitch.Newest() + offset, AtLeastOne(from.amplitude.Newest()), from.brightness.Newest(),
                        in.durationInMs);
        voice.SetPartials(from.partials);
    });
}

void VibratoModule::StartNew(const OndrelFrame& in)
{
    NoteList& notes = output.notes;
    for (int i = 0, n = in.notes.LiveCount(); i < n; ++i)
    {
        const FrameVoice& from = in.notes.voices[i];
        // Only voices in their first frame start, so a note refused once is not picked up later.
        if (from.age != 1)
            continue;
        // Clearing the semitone before AddVoice lets a re-struck note take the place of the old
        // one even when the list is full.
        RemoveVoicesOnSemitone(notes, from.pitch.Newest());
        if (!notes.AddVoice(from.id, from.note, from.velocity, 0))
            continue;
        FrameVoice& added = notes.voices[notes.count - 1];
        // The first frame carries the plain pitch; the vibrato comes in through Follow from the
        // next frame on.
        added.PushFrame(from.pitch.Newest(), AtLeastOne(from.amplitude.Newest()), from.brightness.Newest(),
                        in.durationInMs);
        added.SetPartials(from.partials);
    }
}
