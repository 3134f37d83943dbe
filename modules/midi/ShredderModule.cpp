/*
 * Shifts the pitch of held voices by the move drawn for the current step, measured in degrees of a
 * scale fitted to each note. A frame refreshes the voices in output, admits the onsets, and then
 * asks the step clock which step's choice to apply. RunStepClock and EndStepClock bracket that use
 * of the step. The result is converted into shredded, a separate frame, so the input frame can
 * still be returned when the switch is off.
 */
#include "modules/midi/ShredderModule.h"

#include "framework/ModuleAPI.h"
#include "modules/midi/ChromaticConvertFrame.h"
#include "modules/midi/UpdateHeldNotes.h"

#include <cmath>

namespace
{
constexpr int kScales[3][7] = {
    {0, 2, 4, 5, 7, 9, 11}, // major
    {0, 2, 3, 5, 7, 8, 10}, // minor
    {0, 2, 3, 5, 6, 9, 11}, // the third scale
};
constexpr int kMinorMode = 1;

// A step choice as a move in scale steps: the nearest whole number.
int ChosenMove(float choice)
{
    // Halves round up on both sides of zero: 1.5 gives 2 and -1.5 gives -1. A plain cast would
    // truncate toward zero instead.
    return static_cast<int>(std::floor(choice + 0.5f));
}
} // namespace

ShredderModule::ShredderModule(ModuleAPI& moduleApi, const LoadData& data) : Grid15(moduleApi, kMaxCell)
{
    resetsStepChoice = true;
    emptyStepChoice = 0.0f;
    for (int s = 0; s < kSteps; ++s)
        grid[0][kStayRow][s] = 1;
    // Comes after the default pattern, which would otherwise overwrite cells of a loaded one.
    if (data.state != nullptr)
        LoadState(data);
}

// The textures belong to the API.
ShredderModule::~ShredderModule() = default;

PanelAppearance ShredderModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 4.0f;
    return appearance;
}

const int* ShredderModule::Scale(int index)
{
    // An index outside 0..2 falls back to the major scale.
    return kScales[index >= 0 && index < 3 ? index : 0];
}

ShredderModule::ScaleFit ShredderModule::ScoreScaleFit(int note, int root, const int* keyScale)
{
    bool inKey[12] = {};
    for (int k = 0; k < 7; ++k)
        inKey[(((root + 12 + keyScale[k]) % 12) + 12) % 12] = true;

    ScaleFit fit;
    for (int c = 0; c < 3; ++c)
    {
        bool inCandidate[12] = {};
        for (int k = 0; k < 7; ++k)
            inCandidate[(((note + kScales[c][k]) % 12) + 12) % 12] = true;
        for (int i = 0; i < 12; ++i)
            if (inKey[i] && inCandidate[i])
                // The remainder keeps the sign of (i - note + 12): from note
                // 24 up the note's own class weighs 12 and a class d
                // semitones above it 24 - d.
                fit.scores[c] += 12 - (i - note + 12) % 12;
    }
    // The third scale must beat both others outright. In C major, note 62 scores 85 for major, 105
    // for minor and 89 for the third scale, so minor is chosen.
    if (fit.scores[1] < fit.scores[2] && fit.scores[0] < fit.scores[2])
        fit.index = 2;
    else if (fit.scores[0] < fit.scores[1])
        fit.index = 1;
    else
        fit.index = 0;
    fit.offsets = kScales[fit.index];
    return fit;
}

int ShredderModule::MovedNote(int note, int move, int root, const int* keyScale)
{
    // The degree stays in 0..6 for downward moves, and the floor in the next line takes the octave
    // down with it. From note 62 in C major, a move of -1 gives degree 6 and shift -12; the minor
    // offset 10 leads to 62 - 12 + 10 = 60.
    const int degree = ((move % 7) + 7) % 7;
    const int shift = 12 * static_cast<int>(std::floor(static_cast<double>(move) / 7.0));
    return note + shift + ScoreScaleFit(note, root, keyScale).offsets[degree];
}

void ShredderModule::TakeNewNotes(const OndrelFrame& input)
{
    for (int i = 0, n = input.notes.LiveCount(); i < n; ++i)
    {
        const FrameVoice& played = input.notes.voices[i];
        if (played.age != 1 || output.notes.FindVoice(played.id) != nullptr)
            continue;
        const float amplitude = AtLeastOne(played.amplitude.Newest());
        // A full list ignores the onset.
        if (!output.notes.Accepts(played.note, amplitude))
            continue;
        FrameVoice* held = output.notes.AppendVoice();
        held->Start(played.id, played.note, static_cast<float>(played.note), amplitude, 0.5f, played.flag, 0);
        held->age = 0;
        held->PushFrame(played.pitch.Newest(), amplitude, played.brightness.Newest(), input.durationInMs);
        held->SetPartials(played.partials);
    }
}

OndrelFrame* ShredderModule::ProcessNoteFrame(OndrelFrame* frame)
{
    // Without input neither the held notes nor the clock advance; the last converted frame is
    // returned again.
    if (frame == nullptr)
        return &shredded;
    output.CopyContext(*frame);
    ApplyRootOrModeChange();
    // Runs before TakeNewNotes, so a voice added in this frame is not also updated in it.
    UpdateHeldNotes(this, output, *frame);
    TakeNewNotes(*frame);

    const Step step = RunStepClock();
    const int move = ChosenMove(stepChoice[step.index]);
    const int root = seenRoot;
    const int* keyScale = kScales[seenMode == kMinorMode ? 1 : 0];
    for (int i = 0, n = output.notes.LiveCount(); i < n; ++i)
    {
        FrameVoice& held = output.notes.voices[i];
        const int32_t note = RoundedNote(held.pitch.Newest());
        held.SetCurrentPitch(static_cast<float>(MovedNote(note, move, root, keyScale)));
    }
    EndStepClock(step);

    // Switched off, the conversion is skipped as well: map and shredded stay as the last converted
    // frame left them.
    if (renderModulations[kSwitch].Value() == 0.0)
        return frame;
    ChromaticConvertFrame(output, shredded, 0, map, false);
    return &shredded;
}

void ShredderModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    Grid15::PaintBody(panel, mouse, loop);
    PaintRootAndMode(panel, mouse);
    const int d = DisplayedStep();
    const int row = kStayRow + ChosenMove(displayChoice[d]);
    // The chosen cell is marked only while it is set, so an empty step, or a cell cleared since
    // the choice, shows no mark.
    if (row >= 0 && row < kRows && grid[currentPattern.load()][row][d] != 0)
        api.DrawSprite(CellRect(GridArea(panel), d, row), hoverTexture, 0.0f, 0.0f);
}
