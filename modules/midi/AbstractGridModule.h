#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "modules/midi/NoteOptionSelector.h"
#include "modules/midi/StepRandom.h"

#include <atomic>
#include <cstdint>
#include <string>

class ByteBuffer;

// Base of the step-grid note modules (sequencer, arpeggiator, shredder): P
// patterns of R rows by S steps of small cell values that the user draws
// with the pointer, a step clock of sixteenth notes taken from the engine's
// transport, pattern switches on bar starts, a random choice of one set row
// per step (made at every bar start), the root and mode selectors, and the
// grid's saved state. What a row means and what a step does is the
// subclass's ProcessNoteFrame, which calls RunStepClock first, then
// EndStepClock.
//
// Parameter 0 is the main switch, parameter 1 the pattern (pattern p shows
// as p / 3; a value v selects floor(3 v + 0.5)).
//
// Threads: ProcessNoteFrame runs on the audio thread; the panel and the
// selectors run on the render thread under the host's lock, and ObserveFrame
// on the audio thread only when the host's try-lock succeeded. The pointer
// edits the grid under that lock; the per-step note decisions read the audio
// copy ObserveFrame refreshes, and the panel reads the step choice through
// the display copy ObserveFrame takes. Pattern numbers, root and mode cross as
// atomics. Nothing here allocates after construction.
template <int P, int R, int S>
class AbstractGridModule : public OndrelModule
{
public:
    static constexpr int kPatterns = P;
    static constexpr int kRows = R;
    static constexpr int kSteps = S;
    static constexpr int kSwitch = 0;
    static constexpr int kPattern = 1;
    static constexpr int kModes = 4;

    AbstractGridModule(ModuleAPI& api, int maxCellValue);
    ~AbstractGridModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void ObserveFrame(OndrelFrame* frame) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    bool IsBypassed() override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    PanelAppearance GetPanelStyle() override;

    // Root pitch 0..11 (C = 0), shown as the note name without octave.
    class PitchSelector : public NoteOptionSelector
    {
    public:
        explicit PitchSelector(AbstractGridModule& owner) : module(owner) {}
        int GetNumItems() override { return 12; }
        std::string GetItemName(int i) override;
        void DoAction(int i) override { module.rootPitch.exchange(i); }
        int SelectedIndex() override { return module.rootPitch.load(); }

    private:
        AbstractGridModule& module;
    };

    // Mode 0 "MAJOR", 1 "MINOR", 2 "CHROMATIC", 3 "DRUM MAP".
    class ModeSelector : public NoteOptionSelector
    {
    public:
        explicit ModeSelector(AbstractGridModule& owner) : module(owner) {}
        int GetNumItems() override { return kModes; }
        std::string GetItemName(int i) override;
        void DoAction(int i) override { module.mode.exchange(i); }
        int SelectedIndex() override { return module.mode.load(); }

    private:
        AbstractGridModule& module;
    };

    // What the step clock found in this frame.
    struct Step
    {
        double position = 0.0; // in sixteenths
        int index = 0;         // 0..S-1
        bool playing = false;
        bool begins = false; // a new step begins in this frame
    };

    // The clock's first part, at the start of ProcessNoteFrame: reads the
    // pending pattern and the transport and, at a bar start, switches the
    // pattern, writes parameter 1 back and makes the step choice.
    Step RunStepClock();
    // The clock's last part, at the end of ProcessNoteFrame.
    void EndStepClock(const Step& step);
    // Empties the output's voices when the root or the mode changed since
    // the previous frame; true when they did.
    bool ApplyRootOrModeChange();
    // The step choice of the current pattern, read from the grid itself.
    void ChooseSteps();

    // A cell as a click leaves it: 0, 1, ..., maximum, 0.
    uint8_t NextCellValue(uint8_t value) const;
    // The click rule of the grid: the cell under the pointer (row counted
    // from the top) of the current pattern advances.
    void ClickCell(int column, int rowFromTop);

    uint8_t grid[P][R][S] = {};      // [pattern][row][step], row 0 lowest; render thread, under the lock
    uint8_t audioGrid[P][R][S] = {}; // the copy the audio thread plays
    std::atomic<int> currentPattern{0};
    std::atomic<int> pendingPattern{0};
    double displayPosition = 0.0; // transport position in quarter notes, for the panel
    double previousStepPosition = 0.0;
    bool previousPlaying = false;
    const int maxCellValue;
    std::atomic<int> rootPitch{0};
    std::atomic<int> mode{0};
    int seenRoot = 0;
    int seenMode = 0;
    float stepChoice[S] = {};
    float displayChoice[S] = {}; // the step choice as the panel shows it (copied by ObserveFrame)
    // Subclasses set these: whether a bar start starts each step's choice
    // afresh, and at which value (a step without set cells keeps it).
    bool resetsStepChoice = false;
    float emptyStepChoice = 0.0f;
    StepRandom random;
    OndrelFrame output;
    int sampleRate = 0;

    Texture* pitchTexture = nullptr;
    Texture* modeTexture = nullptr;
    Texture* cursorTexture = nullptr;
    Texture* patternHighlightTexture = nullptr;
    Texture* gridTexture = nullptr;
    Texture* buttonTextures[P] = {};
    Texture* softCellTexture = nullptr;
    Texture* loudCellTexture = nullptr;
    Texture* hoverTexture = nullptr;
    Texture* secondHighlightTexture = nullptr;
    PitchSelector pitchSelector{*this};
    ModeSelector modeSelector{*this};

protected:
    // The grid area of the panel and the rectangle of one cell in it.
    Sprite GridArea(const Sprite& panel) const;
    Sprite CellRect(const Sprite& area, int step, int row) const;
    // Whether the pattern button's highlight shows in this frame.
    bool PatternHighlightLit() const;
    // The step (0..S-1) the displayed transport position lies in.
    int DisplayedStep() const;
    // The root-pitch and mode selectors in their cells of the panel.
    void PaintRootAndMode(const Sprite& panel, MouseState& mouse);

private:
    void PaintGrid(const Sprite& area, MouseState& mouse);
    void PaintPatternButtons(const Sprite& panel, MouseState& mouse);
    void PaintCursor(const Sprite& area);
};

// The two grids built into the program.
using Grid15 = AbstractGridModule<4, 15, 16>;
using Grid5 = AbstractGridModule<4, 5, 16>;

extern template class AbstractGridModule<4, 15, 16>;
extern template class AbstractGridModule<4, 5, 16>;

// The pattern a parameter value selects: floor(3 v + 0.5), kept to 0..3.
int GridPatternOf(double value);
// A state value as a grid cell: the decimal integer it starts with (blanks
// and a sign allowed), 0 for anything else or beyond 32 bits; its low 8 bits.
uint8_t GridCellOf(const std::string& text);
