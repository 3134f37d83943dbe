/*
 * Keeps the patterns of a step grid and the clock that walks through them, as a base for grid
 * modules of different sizes. A derived module calls RunStepClock to learn the current step, does
 * its work, and then calls EndStepClock, which stores what the next call compares with. Pattern
 * changes wait in pendingPattern until the bar's first step, where one row per column is also
 * drawn at random. ObserveFrame copies position, grid and choices into separate members for
 * display, and the state text holds the grid alone.
 */
#include "modules/midi/AbstractGridModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"

#include <cmath>
#include <cstring>

namespace
{
// A cell's line of the state text: "[v0,v1,...,v15]" and the separator.
std::string RowLine(const uint8_t* cells, int steps, bool last)
{
    std::string line = "[";
    for (int s = 0; s < steps; ++s)
    {
        if (s > 0)
            line += ',';
        line += std::to_string(cells[s]);
    }
    line += last ? "]" : "],";
    return line;
}

void WriteLine(ByteBuffer& writer, const std::string& line)
{
    writer.WriteKeyText(line.c_str(), "", true);
}
} // namespace

// Rounds a 0 to 1 value to a pattern from 0 to 3: 0.5 gives floor(1.5 + 0.5) = 2. The range is
// fixed, so it fits only grids of four patterns.
int GridPatternOf(double value)
{
    const double p = std::floor(3.0 * value + 0.5);
    // Written as a negation so that NaN, which fails every comparison, also ends up at pattern 0.
    if (!(p >= 0.0))
        return 0;
    return p > 3.0 ? 3 : static_cast<int>(p);
}

uint8_t GridCellOf(const std::string& text)
{
    // Keeps the low byte, so 300 is stored as 44 and -1 as 255.
    return static_cast<uint8_t>(static_cast<uint32_t>(ParseStateInt(text.c_str())) & 0xFFu);
}

template <int P, int R, int S>
AbstractGridModule<P, R, S>::AbstractGridModule(ModuleAPI& moduleApi, int maximum)
    : OndrelModule(moduleApi, kModuleKindMidi), maxCellValue(maximum)
{
    pitchTexture = api.CreateTexture(1);
    modeTexture = api.CreateTexture(1);
    cursorTexture = api.CreateTexture(1);
    patternHighlightTexture = api.CreateTexture(1);
    gridTexture = api.CreateTexture(1);
    for (int i = 0; i < P; ++i)
        buttonTextures[i] = api.CreateButton(std::to_string(i).c_str());
    softCellTexture = api.CreateTexture(1);
    loudCellTexture = api.CreateTexture(1);
    hoverTexture = api.CreateTexture(1);
    secondHighlightTexture = api.CreateTexture(1);

    const Texture::Rect inner{0.08f, 0.08f, 0.84f, 0.84f};
    if (softCellTexture != nullptr)
        softCellTexture->FillBox(inner, 0.0f, 0.0f, maxCellValue == 1 ? 0.3f : 0.25f);
    if (loudCellTexture != nullptr)
        loudCellTexture->FillBox(inner, 0.0f, 0.0f, 0.45f);
    if (hoverTexture != nullptr)
        hoverTexture->FillBox(Texture::Rect{0.04f, 0.04f, 0.92f, 0.92f}, 0.0f, 0.08f, 0.6f);
    if (secondHighlightTexture != nullptr)
        secondHighlightTexture->FillBox(Texture::Rect{0.04f, 0.04f, 0.92f, 0.92f}, 0.0f, 0.12f, 0.9f);
    if (cursorTexture != nullptr)
        cursorTexture->FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0.0f, 0.7f);
    if (patternHighlightTexture != nullptr)
        patternHighlightTexture->FillBox(Texture::Rect{0.03f, 0.05f, 0.94f, 0.9f}, 0.0f, 0.06f, 0.8f);

    modulations[kPattern].SetValue(0.0);
    api.SetPortType(0, kSwitch, 3);
    api.SetPortType(0, kPattern, 3);
}

// The textures belong to the API.
template <int P, int R, int S>
AbstractGridModule<P, R, S>::~AbstractGridModule() = default;

template <int P, int R, int S>
std::string AbstractGridModule<P, R, S>::PitchSelector::GetItemName(int i)
{
    return i >= 0 && i < 12 ? NoteName(i, false) : "-";
}

template <int P, int R, int S>
std::string AbstractGridModule<P, R, S>::ModeSelector::GetItemName(int i)
{
    static const char* const names[kModes] = {"MAJOR", "MINOR", "CHROMATIC", "DRUM MAP"};
    return i >= 0 && i < kModes ? names[i] : "-";
}

template <int P, int R, int S>
void AbstractGridModule<P, R, S>::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    if (gridTexture == nullptr)
        return;
    gridTexture->Clear();
    const float w = 1.0f / static_cast<float>(S), h = 1.0f / static_cast<float>(R);
    for (int r = 0; r < R; ++r)
        for (int s = 0; s < S; ++s)
        {
            // Every fourth column is brighter, to show the beats. The 15-row grid also marks its
            // bottom, middle and top rows, which are seven rows apart.
            const bool marked = s % 4 == 0 || (R == 15 && (r == 0 || r == 7 || r == 14));
            // Row 0 is drawn at the bottom, while texture coordinates start at the top.
            const float y = static_cast<float>(R - 1 - r) * h;
            gridTexture->FillBox(Texture::Rect{static_cast<float>(s) * w + 0.1f * w, y + 0.1f * h, 0.8f * w, 0.8f * h},
                                 0.0f, 0.0f, marked ? 0.23f : 0.2f);
        }
}

template <int P, int R, int S>
void AbstractGridModule<P, R, S>::ObserveFrame(OndrelFrame*)
{
    // The copies let the display work from one consistent moment while the originals move on. Each
    // copy takes its size from the source, so source and destination arrays must keep the same
    // dimensions.
    displayPosition = api.GetPosition().ppqPosition;
    std::memcpy(audioGrid, grid, sizeof grid);
    std::memcpy(displayChoice, stepChoice, sizeof stepChoice);
}

template <int P, int R, int S>
bool AbstractGridModule<P, R, S>::IsBypassed()
{
    return renderModulations[kSwitch].Value() == 0.0;
}

template <int P, int R, int S>
void AbstractGridModule<P, R, S>::Prepare(bool, int32_t rate, int32_t)
{
    sampleRate = rate;
}

template <int P, int R, int S>
PanelAppearance AbstractGridModule<P, R, S>::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 5.0f;
    return appearance;
}

template <int P, int R, int S>
uint8_t AbstractGridModule<P, R, S>::NextCellValue(uint8_t value) const
{
    // Clicking cycles through the levels: with a maximum of 2 a cell goes 0, 1, 2, 0. A value
    // above the maximum also returns to 0.
    return value < maxCellValue ? static_cast<uint8_t>(value + 1) : 0;
}

template <int P, int R, int S>
void AbstractGridModule<P, R, S>::ClickCell(int column, int rowFromTop)
{
    if (column < 0 || column >= S || rowFromTop < 0 || rowFromTop >= R)
        return;
    // Rows are stored from the bottom up, so in a 15-row grid the top row, 0 on screen, is row 14
    // here. The edit goes to the playing pattern, not to one still pending.
    uint8_t& cell = grid[currentPattern.load()][R - 1 - rowFromTop][column];
    cell = NextCellValue(cell);
}

// Step clock -----------------------------------------------------------------

template <int P, int R, int S>
typename AbstractGridModule<P, R, S>::Step AbstractGridModule<P, R, S>::RunStepClock()
{
    pendingPattern.store(GridPatternOf(modulations[kPattern].Value()));

    const TransportState transport = api.GetPosition();
    Step step;
    // Quarter notes times four are sixteenth steps. Rounding to float lifts a position a hair
    // below a step, such as 3.9999999999, to 4, so the step is not taken for the one before.
    step.position = static_cast<double>(static_cast<float>(transport.ppqPosition * 4.0));
    const int number = static_cast<int>(step.position);
    // A host's pre-roll gives negative step numbers: they still map onto the
    // bar's steps.
    step.index = ((number % S) + S) % S;
    step.playing = transport.playing;
    // A step begins when the whole step number has grown since the last EndStepClock, or when the
    // transport has started or stopped.
    step.begins = number > static_cast<int>(previousStepPosition) || step.playing != previousPlaying;

    // Switching only on the bar's first step lets the playing pattern finish its bar.
    if (step.begins && step.index == 0)
    {
        const int pattern = pendingPattern.load();
        currentPattern.store(pattern);
        // Snaps the knob to the pattern it chose: 0.5 selects pattern 2 and becomes 2/3, which
        // again reads as 2. A cabled parameter is left alone, as writing a value would replace its
        // source.
        if (modulations[kPattern].kind != kCableKind)
            modulations[kPattern].SetValue(static_cast<double>(pattern) / 3.0);
        ChooseSteps();
    }
    return step;
}

template <int P, int R, int S>
void AbstractGridModule<P, R, S>::EndStepClock(const Step& step)
{
    // Until this runs, another RunStepClock would compare with the old position and could report
    // the same step as beginning again.
    previousStepPosition = step.position;
    previousPlaying = step.playing;
}

template <int P, int R, int S>
bool AbstractGridModule<P, R, S>::ApplyRootOrModeChange()
{
    const int root = rootPitch.load();
    const int m = mode.load();
    // The values last seen are updated below, so each change is reported by one call only.
    if (root == seenRoot && m == seenMode)
        return false;
    output.notes.count = 0;
    seenRoot = root;
    seenMode = m;
    return true;
}

// Draws one filled row per column. Going up from the bottom, each filled row replaces the choice
// and ends the search with probability 0.4; if none does, the highest filled row stays. Three
// filled rows are thus chosen with 0.4, 0.24 and 0.36 for uniform random numbers.
template <int P, int R, int S>
void AbstractGridModule<P, R, S>::ChooseSteps()
{
    const int pattern = currentPattern.load();
    for (int s = 0; s < S; ++s)
    {
        // Without the reset, a column with no filled cell keeps the choice from an earlier bar.
        if (resetsStepChoice)
            stepChoice[s] = emptyStepChoice;
        for (int r = 0; r < R; ++r)
        {
            if (grid[pattern][r][s] == 0)
                continue;
            // The 15-row grid counts from its middle row, so rows 0, 7 and 14 give -7, 0 and 7;
            // the other size uses the row number itself.
            stepChoice[s] = static_cast<float>(R == 15 ? r - 7 : r);
            if (random.NextUnit() < 0.4f)
                break;
        }
    }
}

// State ----------------------------------------------------------------------

template <int P, int R, int S>
bool AbstractGridModule<P, R, S>::SaveState(ByteBuffer& writer, FileTree*)
{
    // Writes nested lists, pattern by pattern and row by row from the bottom, in the order
    // LoadState reads them. The last row and the last pattern go without a comma.
    WriteLine(writer, "grid : [ ");
    for (int p = 0; p < P; ++p)
    {
        WriteLine(writer, "[ ");
        for (int r = 0; r < R; ++r)
            WriteLine(writer, RowLine(grid[p][r], S, r == R - 1));
        WriteLine(writer, p < P - 1 ? "]," : "]");
    }
    WriteLine(writer, "]");
    return true;
}

template <int P, int R, int S>
bool AbstractGridModule<P, R, S>::LoadState(const LoadData& data)
{
    const StateTextNode* state = data.state;
    if (state == nullptr)
        return false;
    // Checked before anything is stored, so a malformed state leaves the grid untouched. It also
    // guarantees the single child taken from the grid entry below.
    for (int i = 0; i < state->childCount; ++i)
        if (state->Child(i)->childCount != 1)
            return false;
    const StateTextNode* entry = state->FindChild("grid");
    // A state without a grid is valid and keeps the present cells.
    if (entry == nullptr)
        return true;
    const StateTextNode* patterns = entry->Child(0);
    if (patterns->childCount != P)
        return false;
    for (int p = 0; p < P; ++p)
    {
        const StateTextNode* pattern = patterns->Child(p);
        // An empty pattern is accepted and keeps its cells.
        if (pattern->childCount == 0)
            continue;
        if (pattern->childCount != R)
            return false;
        for (int r = 0; r < R; ++r)
        {
            const StateTextNode* row = pattern->Child(r);
            for (int s = 0; s < row->childCount; ++s)
            {
                // A shorter row leaves its remaining cells as they were; a longer one ends the
                // load, with the cells read so far already stored.
                if (s >= S)
                    return false;
                grid[p][r][s] = GridCellOf(row->Child(s)->name);
            }
        }
    }
    return true;
}

// The member definitions are visible only in this source file, so each grid size in use has to be
// instantiated here, or linking fails.
template class AbstractGridModule<4, 15, 16>;
template class AbstractGridModule<4, 5, 16>;
