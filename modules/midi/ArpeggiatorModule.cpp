#include "modules/midi/ArpeggiatorModule.h"

#include "framework/ModuleAPI.h"
#include "modules/midi/ChromaticConvertFrame.h"

#include <cmath>
#include <cstring>

namespace
{
// Pattern 0 of a new arpeggiator: up and down the five rows, twice per bar.
constexpr int kDefaultRows[16] = {0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3, 4, 3, 2, 1};

struct Pick
{
    int entry;
    int offset;
};

// [held notes - 1][row]: which of the sorted held notes a row plays, and
// how many semitones above it.
constexpr Pick kPicks[ArpeggiatorModule::kMaxHeld][5] = {
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},   {{0, 0}, {1, 0}, {0, 12}, {1, 12}, {0, 24}},
    {{0, 0}, {1, 0}, {2, 0}, {1, 12}, {2, 12}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {2, 12}},
    {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}},   {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}},
};

// A step choice as a row: the nearest whole number, -1 for a step without
// a set cell.
int ChosenRow(float choice)
{
    return static_cast<int>(std::floor(choice + 0.5f));
}

struct Held
{
    float pitch;
    int32_t id;
};

bool Lower(const Held& a, const Held& b)
{
    return a.pitch < b.pitch || (a.pitch == b.pitch && a.id < b.id);
}
} // namespace

ArpeggiatorModule::ArpeggiatorModule(ModuleAPI& moduleApi, const LoadData& data) : Grid5(moduleApi, kMaxCell)
{
    resetsStepChoice = true;
    emptyStepChoice = -1.0f;
    for (int s = 0; s < kSteps; ++s)
        grid[0][kDefaultRows[s]][s] = 1;
    if (data.state != nullptr)
        LoadState(data);
    // The steps compare cells of the audio copy: it starts as the grid, so a
    // module made while the transport plays strikes on its first step.
    std::memcpy(audioGrid, grid, sizeof grid);
}

// The textures belong to the API.
ArpeggiatorModule::~ArpeggiatorModule() = default;

PanelAppearance ArpeggiatorModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 4.0f;
    return appearance;
}

int32_t ArpeggiatorModule::PickArpeggioNote(float row, const OndrelFrame& input, int& offset)
{
    offset = 0;
    const int n = input.notes.LiveCount();
    if (n == 0 || n > kMaxHeld || !(row >= 0.0f && row < static_cast<float>(kRows)))
        return -1;

    // At most six entries: sorted in place by insertion, nothing allocated.
    Held held[kMaxHeld];
    for (int i = 0; i < n; ++i)
    {
        const Held h{input.notes.voices[i].pitch.Newest(), input.notes.voices[i].id};
        int j = i;
        for (; j > 0 && Lower(h, held[j - 1]); --j)
            held[j] = held[j - 1];
        held[j] = h;
    }
    const Pick pick = kPicks[n - 1][static_cast<int>(row)];
    offset = pick.offset;
    return held[pick.entry].id;
}

bool ArpeggiatorModule::KeepsNote(int index) const
{
    const int row = ChosenRow(stepChoice[index]);
    const int previousRow = ChosenRow(stepChoice[(index + kSteps - 1) % kSteps]);
    // A rest, or a step after a rest, is always a change.
    if (row < 0 || row >= kRows || previousRow < 0 || previousRow >= kRows)
        return false;
    const int pattern = currentPattern.load();
    return audioGrid[pattern][row][index] == audioGrid[pattern][previousRow][index];
}

void ArpeggiatorModule::Strike(int row, const OndrelFrame& input)
{
    output.notes.count = 0;
    if (row < 0)
        return;
    int offset = 0;
    const int32_t chosen = PickArpeggioNote(static_cast<float>(row), input, offset);
    if (chosen <= 0)
        return;
    const FrameVoice* held = input.notes.FindVoice(chosen);
    if (held == nullptr)
        return;
    const int32_t id = TakeVoiceId();
    const float velocity = AtLeastOne(held->amplitude.Newest());
    const int32_t note = RoundedNote(held->pitch.Newest()) + offset;
    if (!output.notes.Accepts(note, velocity))
        return;
    FrameVoice* voice = output.notes.AppendVoice();
    voice->Start(id, note, static_cast<float>(note), velocity, 0.5f, held->flag, 0);
    voice->age = 0;
    voice->PushFrame(held->pitch.Newest() + static_cast<float>(offset), velocity, held->brightness.Newest(),
                     input.durationInMs);
    voice->SetPartials(held->partials);
}

OndrelFrame* ArpeggiatorModule::ProcessNoteFrame(OndrelFrame* frame)
{
    if (frame == nullptr)
        return &output;
    output.CopyContext(*frame);
    ApplyRootOrModeChange();
    const Step step = RunStepClock();
    if (step.begins && !KeepsNote(step.index))
        Strike(ChosenRow(stepChoice[step.index]), *frame);
    else
    {
        // The arpeggio note keeps the pitch and level it started with.
        for (int i = 0, n = output.notes.LiveCount(); i < n; ++i)
        {
            FrameVoice& v = output.notes.voices[i];
            v.PushFrame(v.pitch.Newest(), AtLeastOne(v.amplitude.Newest()), v.brightness.Newest(), frame->durationInMs);
        }
    }
    if (frame->notes.LiveCount() == 0)
        output.notes.count = 0;
    EndStepClock(step);
    return renderModulations[kSwitch].Value() != 0.0 ? &output : frame;
}

void ArpeggiatorModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    Grid5::PaintBody(panel, mouse, loop);
    const int d = DisplayedStep();
    const int row = ChosenRow(displayChoice[d]);
    if (row >= 0 && row < kRows && grid[currentPattern.load()][row][d] != 0)
        api.DrawSprite(CellRect(GridArea(panel), d, row), hoverTexture, 0.0f, 0.0f);
}
