#pragma once

#include "modules/midi/AbstractGridModule.h"

// The rack's "Arpeggiator": plays the notes the guitarist holds one at a
// time, in a rhythm drawn on a grid of 5 rows by 16 sixteenth steps. Row 0
// is the lowest held note and row 4 the highest of five; with fewer held
// notes the upper rows reach into the octaves above (PickArpeggioNote).
// Cells are on or off; the default pattern runs up and down the five rows
// twice per bar.
//
// On a step whose chosen row differs from the previous step's (or whose
// previous row is not set in this step) the sounding arpeggio note ends and
// the chosen held note starts as a new voice, with the pitch, level and
// partials the string has at that moment; otherwise the note holds. A step
// without a set cell is a rest: it ends the sounding note and starts none.
// Releasing every string ends the arpeggio note at once. With the main
// switch off the input passes, while the clock and the arpeggio keep running
// inside. At most one arpeggio note sounds at a time.
//
// Threads: as AbstractGridModule. Nothing allocates per frame.
class ArpeggiatorModule : public Grid5
{
public:
    static constexpr int kMaxCell = 1;
    static constexpr int kMaxHeld = 6; // more held notes than this give rests

    ArpeggiatorModule(ModuleAPI& api, const LoadData& data);
    ~ArpeggiatorModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    PanelAppearance GetPanelStyle() override;

    // The input voice a row plays: the held notes sorted by newest pitch
    // (ties by id), one picked by their number and the row, with an octave
    // offset of 0, 12 or 24 semitones written to offset. -1 (offset 0) for
    // no held note, more than six, or a row outside 0..4.
    static int32_t PickArpeggioNote(float row, const OndrelFrame& input, int& offset);

private:
    // A new step: whether it keeps the sounding note.
    bool KeepsNote(int index) const;
    // Ends the sounding note and starts the row's held note.
    void Strike(int row, const OndrelFrame& input);
};
