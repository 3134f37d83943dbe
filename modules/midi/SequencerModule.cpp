/*
 * Plays a grid pattern by comparing each step's column with the one before it: equal cells hold
 * their note, changed cells release it and may strike a new one. ProcessNoteFrame runs the clock,
 * then the release, the start and one push per voice, on an output frame that keeps its voices
 * between blocks. The audio side reads audioGrid, the painting reads grid.
 */
#include "modules/midi/SequencerModule.h"

#include "core/Texture.h"
#include "framework/HostProcessorFamily.h"
#include "framework/ModuleAPI.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
} // namespace

SequencerModule::SequencerModule(ModuleAPI& moduleApi, const LoadData& data) : Grid15(moduleApi, kMaxCell)
{
    // RowNote reads the constant map directly, so changing this copy does not change the notes
    // played here.
    std::copy(kSequencerDrumMap.begin(), kSequencerDrumMap.end(), drumMap);
    if (data.state != nullptr)
        LoadState(data);
}

// The textures belong to the API.
SequencerModule::~SequencerModule() = default;

int SequencerModule::RowNote(int row, int root, int m)
{
    // Mode 2 is chromatic around row 7: row 7 gives root + 48 and row 0 gives root + 41.
    if (m == 2)
        return root + 48 + (row - 7);
    if (m == 3)
        return row >= 0 && row < kRows ? kSequencerDrumMap[static_cast<size_t>(row)] : 0;
    // Modes other than 1, 2 and 3 use the major scale. Root 0 and row 9 give 48 + 4 = 52; rows
    // from 14 up give the closing root. The row must not be negative here.
    const int* scale = m == 1 ? kMinor : kMajor;
    if (row < 7)
        return root + 36 + scale[row];
    if (row < 14)
        return root + 48 + scale[row - 7];
    return root + 60;
}

float SequencerModule::CellVelocity(uint8_t value)
{
    if (value == 1)
        return 42.0f;
    if (value == 2)
        return 127.0f;
    return 84.0f;
}

PanelAppearance SequencerModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 4.0f;
    return appearance;
}

void SequencerModule::ReleaseChangedRows(int index, int previous, int root, int m)
{
    const int pattern = currentPattern.load();
    int32_t released[kMaxFrameVoices];
    int count = 0;
    const int live = output.notes.LiveCount();
    for (int r = 0; r < kRows; ++r)
    {
        // A change of level counts as well, so going from 1 to 2 ends the note before it is struck
        // again.
        if (audioGrid[pattern][r][index] == audioGrid[pattern][r][previous])
            continue;
        // Voices are found by note, so root and m must be those they were started with; otherwise
        // the note is not found and sounds on.
        const int note = RowNote(r, root, m);
        for (int i = 0; i < live && count < kMaxFrameVoices; ++i)
            if (output.notes.voices[i].note == note)
                released[count++] = output.notes.voices[i].id;
    }
    if (count == 0)
        return;
    int kept = 0;
    for (int i = 0; i < live; ++i)
    {
        const int32_t id = output.notes.voices[i].id;
        if (std::find(released, released + count, id) != released + count)
            continue;
        // Closes the gaps in place and keeps the order of the voices that stay.
        if (kept != i)
            output.notes.voices[kept] = output.notes.voices[i];
        ++kept;
    }
    output.notes.count = kept;
}

void SequencerModule::StartChangedRows(int index, int previous, int root, int m)
{
    const int pattern = currentPattern.load();
    for (int r = 0; r < kRows; ++r)
    {
        const uint8_t v = audioGrid[pattern][r][index];
        // Cells 0, 1, 1, 2 strike at the second step with 42, hold through the third and strike
        // again at the fourth with 127.
        if (v == 0 || v == audioGrid[pattern][r][previous])
            continue;
        const int32_t id = TakeVoiceId();
        output.notes.AddVoice(id, RowNote(r, root, m), CellVelocity(v), 0);
    }
}

OndrelFrame* SequencerModule::ProcessNoteFrame(OndrelFrame* frame)
{
    if (frame == nullptr)
        return &output;
    output.CopyContext(*frame);
    ApplyRootOrModeChange();
    const Step step = RunStepClock();
    if (step.begins)
    {
        // Adding kSteps - 1 makes the last column the predecessor of step 0 without a negative
        // remainder.
        const int previous = (step.index + kSteps - 1) % kSteps;
        // Must come before the start: a release matches by note and would drop a voice just struck
        // on the same one.
        ReleaseChangedRows(step.index, previous, seenRoot, seenMode);
        StartChangedRows(step.index, previous, seenRoot, seenMode);
    }
    const int live = output.notes.LiveCount();
    for (int i = 0; i < live; ++i)
    {
        FrameVoice& v = output.notes.voices[i];
        // Held voices repeat their last pitch and level in each block; the floor of 1 keeps the
        // amplitude from reaching zero.
        const float amplitude = std::max(1.0f, v.amplitude.Newest());
        v.PushFrame(v.pitch.Newest(), amplitude, amplitude / 127.0f, frame->durationInMs);
    }
    EndStepClock(step);
    if (step.playing && renderModulations[kSwitch].Value() != 0.0)
        return &output;
    // When stopped or switched off, the held notes are dropped and the input frame is passed on in
    // place of the output.
    output.notes.count = 0;
    return frame;
}

void SequencerModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    Grid15::PaintBody(panel, mouse, loop);
    PaintRootAndMode(panel, mouse);

    const Sprite area = GridArea(panel);
    const int d = DisplayedStep();
    const int pattern = currentPattern.load();
    for (int r = 0; r < kRows; ++r)
    {
        // The lit cells of the current column are drawn again over the finished grid, so this has
        // to follow the base painting.
        const uint8_t v = grid[pattern][r][d];
        if (v != 0)
            api.DrawSprite(CellRect(area, d, r), v == 1 ? hoverTexture : secondHighlightTexture, 0.0f, 0.0f);
    }
}
