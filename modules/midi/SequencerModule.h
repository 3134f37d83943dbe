#pragma once

#include "modules/midi/AbstractGridModule.h"

// The rack's "Sequencer": a 16-step grid of 15 rows, one pitch per row (a
// major or minor scale on the root, a chromatic run around it, or a fixed
// General MIDI drum map). While the transport plays and the main switch is
// on, it replaces the incoming notes by the notes of its grid: a cell that
// changes from one step to the next ends the row's note and, when set,
// starts a new one (1 soft, velocity 42; 2 loud, 127; other values 84); a
// cell that keeps its value holds the note. Stopped or switched off, the
// input passes unchanged. At most 8 of its notes sound at once.
//
// Threads: as AbstractGridModule.
class SequencerModule : public Grid15
{
public:
    static constexpr int kMaxCell = 2;

    SequencerModule(ModuleAPI& api, const LoadData& data);
    ~SequencerModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    PanelAppearance GetPanelStyle() override;

    // The MIDI note of row r (0..14) for the root pitch (0..11) and mode.
    static int RowNote(int row, int root, int mode);
    // The velocity a cell value starts its note with.
    static float CellVelocity(uint8_t value);

    int drumMap[kRows] = {}; // one note per row, filled from kSequencerDrumMap

private:
    void ReleaseChangedRows(int index, int previous, int root, int m);
    void StartChangedRows(int index, int previous, int root, int m);
};
