#pragma once

#include "modules/midi/AbstractGridModule.h"
#include "modules/midi/VoiceIdMap.h"

// The rack's "Shredder": turns held notes into fast diatonic figures. On
// every sixteenth step each held note moves by the number of scale steps
// drawn in a grid of 15 rows (row 7 leaves it, the rows above and below move
// it up or down by 1 to 7 steps), in the scale that fits the note best in the
// chosen key (ScoreScaleFit). The moved notes go through the semitone
// conversion, so a step that moves a note ends it and strikes the new one;
// steps with the same move keep the notes sounding. The held notes follow
// the strings' onsets and releases (at most 8), not their bends. The default
// pattern sets row 7 on every step: the held notes pass on semitones.
//
// With the main switch off the input passes unchanged while the held notes
// and the clock stay up to date. The key is the root-pitch selector with the
// minor scale for the mode "MINOR" and the major scale for the others.
//
// Threads: as AbstractGridModule. Nothing allocates per frame.
class ShredderModule : public Grid15
{
public:
    static constexpr int kMaxCell = 1;
    static constexpr int kStayRow = 7; // the row that moves nothing

    // One candidate scale for a note: its 7 semitone offsets, its index
    // (0 major, 1 minor, 2 the third scale) and the scores of all three.
    struct ScaleFit
    {
        const int* offsets = nullptr;
        int index = 0;
        int scores[3] = {};
    };

    ShredderModule(ModuleAPI& api, const LoadData& data);
    ~ShredderModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    PanelAppearance GetPanelStyle() override;

    // Which of the major, minor and third scale built on the note shares the
    // most of the key (the root 0..11 and the 7 offsets of its scale), each
    // shared pitch class weighed by how close above the note it lies. Ties
    // favour the major, then the minor scale.
    static ScaleFit ScoreScaleFit(int note, int root, const int* keyScale);
    // The 7 offsets of scale 0 (major), 1 (minor) or 2 (the third scale).
    static const int* Scale(int index);
    // Where a held note goes for a step's move (scale steps, -7..+7).
    static int MovedNote(int note, int move, int root, const int* keyScale);

    // The semitone conversion of the held notes (output holds them).
    VoiceIdMap map;
    OndrelFrame shredded;

private:
    void TakeNewNotes(const OndrelFrame& input);
};
