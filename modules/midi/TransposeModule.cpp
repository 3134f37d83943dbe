/*
 * Re-voices incoming notes at a shifted pitch and scales part of the split audio block by the
 * matching frequency ratio. ProcessNoteFrame first follows the voices already in output, using
 * sources to find the input behind each one, then restarts those whose target moved, then starts
 * new input notes through Start. ReadShift turns the knob values into whole steps kept in the
 * fields, and both process methods call it themselves, so neither depends on the other having run.
 */
#include "modules/midi/TransposeModule.h"

#include "core/SignalBlock.h"
#include "core/StateTextNode.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "modules/midi/ChromaticConvertFrame.h"

#include <cmath>

namespace
{
// Maps a knob value to a whole step, rounding halves up. The octave default 0.25 gives 4 * 0.25 -
// 2 + 0.5 = -0.5, whose floor is -1.
int Steps(double v, double span, double offset)
{
    // The limits also cover NaN: fmax returns its other argument, so the cast below gets -1000000
    // and not an undefined conversion.
    const double x = std::floor(span * v - offset + 0.5);
    // A loaded value is not limited to 0..1; keep the count an int.
    return static_cast<int>(std::fmin(std::fmax(x, -1.0e6), 1.0e6));
}

// The target note of a shifted pitch, nearest semitone.
double Target(int32_t note, double shift)
{
    // Halves go up, so +50 cents moves note 60 to 61 (floor of 61.0), while -50 cents leaves it on
    // 60 (floor of 60.0).
    return std::floor(static_cast<double>(note) + shift + 0.5);
}
} // namespace

// The step counts match the conversions below: 25 for -12..12, 101 for -50..50 and 5 for -2..2.
// Changing a range means changing both places.
const ParameterSpec TransposeModule::kTable[4] = {
    ParameterSpec::Knob(kSemitones, "SEMITONES", 25, SemitonesText)
        .KeepFace()
        .Default(0.5)
        .SavedCable("semitones")
        .At(0.0f, 0.12f, 0.5f, 0.22f),
    ParameterSpec::Knob(kCents, "CENTS", 101, CentsText)
        .KeepFace()
        .Default(0.5)
        .SavedCable("cents")
        .At(0.5f, 0.12f, 0.5f, 0.22f),
    ParameterSpec::Knob(kOctaves, "OCTAVES", 5, OctavesText)
        .KeepFace()
        .Default(0.25)
        .SavedCable("octaves")
        .At(0.0f, 0.38f, 1.0f, 0.27f),
    ParameterSpec::Switch(kSwitch, ' ').Default(0.0).SavedCable("switch").Port(kPortEnable),
};

TransposeModule::TransposeModule(ModuleAPI& moduleApi, const LoadData& data) : OndrelModule(moduleApi, kModuleKindMidi)
{
    SetParameterDefaults(kTable);
    // The defaults come first so that a saved state can override them. The ports are set once more
    // below because LoadState, which also sets them, is skipped when there is no state.
    if (data.state != nullptr)
        LoadState(data);
    SetParameterPorts(kTable);
}

// The textures belong to the API.
TransposeModule::~TransposeModule() = default;

int TransposeModule::SemitonesOf(double v)
{
    return Steps(v, 24.0, 12.0);
}

int TransposeModule::CentsOf(double v)
{
    return Steps(v, 100.0, 50.0);
}

int TransposeModule::OctavesOf(double v)
{
    return Steps(v, 4.0, 2.0);
}

std::string TransposeModule::ValueText(int value)
{
    return (value > 0 ? "+" : "") + std::to_string(value);
}

void TransposeModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    PaintKnobs(kTable, panel, mouse, [](int) { return 0.0f; });
}

void TransposeModule::DrawParameter(int i, Texture* texture, bool selected)
{
    DrawParameterFace(kTable, i, texture, selected);
}

PanelAppearance TransposeModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 2.0f;
    appearance.second = 3;
    return appearance;
}

bool TransposeModule::SaveState(ByteBuffer& writer, FileTree*)
{
    SaveParameters(writer, kTable);
    return true;
}

bool TransposeModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    LoadParameters(*data.state, kTable);
    SetParameterPorts(kTable);
    return true;
}

void TransposeModule::Prepare(bool, int32_t rate, int32_t)
{
    sampleRate = rate;
}

void TransposeModule::ReadShift()
{
    semitones = SemitonesOf(renderModulations[kSemitones].Value());
    cents = CentsOf(renderModulations[kCents].Value());
    octaves = OctavesOf(renderModulations[kOctaves].Value());
}

OndrelFrame* TransposeModule::ProcessNoteFrame(OndrelFrame* frame)
{
    // Without an input frame the output of the previous call is returned unchanged.
    if (frame == nullptr)
        return &output;
    const OndrelFrame& in = *frame;
    ReadShift();
    const bool on = renderModulations[kSwitch].Value() > 0.5;
    // The shift in semitones: octaves -1, semitones 3 and cents 50 give -12 + 3 + 0.5 = -8.5, so
    // note 60 gets target 52 while its pitch moves by exactly -8.5.
    const double shift = 12.0 * octaves + semitones + cents / 100.0;
    const float pitchShift = on ? static_cast<float>(shift) : 0.0f;
    output.CopyContext(in);
    output.durationInMs = in.durationInMs;

    // Follow: an output note goes on while its input sounds and its target
    // note stays; otherwise it ends, and a still sounding input is struck
    // again on its new target.
    NoteList& notes = output.notes;
    int32_t kept[kMaxFrameVoices];
    int keptCount = 0;
    int32_t restarts[kMaxFrameVoices];
    int restartCount = 0;
    for (int k = 0, m = notes.LiveCount(); k < m; ++k)
    {
        FrameVoice& voice = notes.voices[k];
        int32_t sourceId = 0;
        // The map is keyed by output id here, so Find yields the input id. A voice without an
        // entry is treated like one whose input has ended.
        const FrameVoice* from = sources.Find(voice.id, sourceId) ? in.notes.FindVoice(sourceId) : nullptr;
        if (from == nullptr)
        {
            // The entry goes together with the voice, which KeepOnly drops below because its id is
            // not in kept; a leftover entry would use up room in the fixed table.
            sources.Erase(voice.id);
            continue;
        }
        const double target = on ? Target(from->note, shift) : static_cast<double>(from->note);
        // Turning the switch also changes the target, so a sounding note is restarted then too
        // unless the shift rounds to the same note.
        if (target != static_cast<double>(voice.note))
        {
            sources.Erase(voice.id);
            restarts[restartCount++] = sourceId;
            continue;
        }
        voice.PushFrame(from->pitch.Newest() + pitchShift, AtLeastOne(from->amplitude.Newest()),
                        from->brightness.Newest(), in.durationInMs);
        voice.SetPartials(from->partials);
        kept[keptCount++] = voice.id;
    }
    // Ended voices are removed before anything starts, so their places are free for the restarts
    // and new notes below.
    notes.KeepOnly(kept, keptCount);

    // Restarts come before new notes and so get the free places first. One that is refused here
    // stays silent even if the shift moves back, because later frames start only inputs of age 1
    // or those behind a sounding output voice.
    for (int k = 0; k < restartCount && notes.LiveCount() < kMaxAddedVoices; ++k)
        if (const FrameVoice* from = in.notes.FindVoice(restarts[k]))
            Start(*from, AtLeastOne(from->amplitude.Newest()), on, shift, in.durationInMs);
    for (int i = 0, n = in.notes.LiveCount(); i < n && notes.LiveCount() < kMaxAddedVoices; ++i)
    {
        const FrameVoice& from = in.notes.voices[i];
        if (from.age == 1)
            Start(from, from.velocity, on, shift, in.durationInMs);
    }
    return &output;
}

void TransposeModule::Start(const FrameVoice& from, float velocity, bool on, double shift, float durationInMs)
{
    const int32_t id = TakeVoiceId();
    const double target = on ? Target(from.note, shift) : static_cast<double>(from.note);
    // The range holds with the switch off too, and the negated form also refuses NaN. A full map
    // is refused before AddVoice, since a voice without an entry would be dropped on the next
    // frame.
    if (!(target >= 11.0 && target <= 127.0) || sources.full())
        return;
    NoteList& notes = output.notes;
    if (!notes.AddVoice(id, static_cast<int32_t>(target), velocity, from.flag))
        return;
    sources.Set(id, from.id);
    // AddVoice has just succeeded, and the new voice is the last one in the list.
    FrameVoice& added = notes.voices[notes.count - 1];
    // The note number is rounded but the pitch is not: note 60 at pitch 60.2 with shift 3.5
    // becomes note 64 at pitch 63.7.
    added.PushFrame(from.pitch.Newest() + (on ? static_cast<float>(shift) : 0.0f), AtLeastOne(from.amplitude.Newest()),
                    from.brightness.Newest(), durationInMs);
    added.SetPartials(from.partials);
}

OndrelFrame* TransposeModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    SignalBlock::SplitArea* split = block.Split();
    if (split == nullptr || !(renderModulations[kSwitch].Value() > 0.5))
        return frame;
    ReadShift();
    // Same shift as for the notes, as a power of two: octaves -1 alone gives 0.5, and with
    // semitones 12 added the two cancel to 1.
    const float ratio = static_cast<float>(std::exp2(octaves + semitones / 12.0 + cents / 1200.0));
    // The values are scaled in place and the note frame is passed on untouched.
    float* values = split->part[0];
    for (int k = 0; k < kScaledValues; ++k)
        values[k] *= ratio;
    return frame;
}
