#pragma once

#include "core/OndrelFrame.h"
#include "modules/midi/SwitchedNoteModule.h"

#include <atomic>

// The shared routing of the note filters (string, pitch, strike and scale
// filter): each new input voice goes either to the passed frame, which the
// module returns, or, while the filter is active and its criterion says so,
// to the rejected frame. The decision is taken once, when a voice starts;
// afterwards a routed note only follows its input voice (UpdateHeldNotes)
// until that voice ends, whatever the settings do meanwhile. A routed note
// keeps its input id; its velocity is the level it started with. A target
// list that already holds 8 notes first loses its quietest one.
//
// Parameters 8 and 9 are kind-112 records pointing at the rejected and the
// passed frame, which live as long as the module.
//
// Threads: ProcessNoteFrame on the audio thread (allocates nothing); the
// panels on the render thread read the counts and change the settings as
// atomic stores read by the next frame.
class NoteFilterModule : public SwitchedNoteModule
{
public:
    static constexpr int kRejectedRecord = 8;
    static constexpr int kPassedRecord = 9;

    explicit NoteFilterModule(ModuleAPI& api);
    ~NoteFilterModule() override;

    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;

    int PassedCount() const { return passedCount.load(); }
    int RejectedCount() const { return rejectedCount.load(); }

    OndrelFrame rejected;
    OndrelFrame passed;

protected:
    // Whether a new voice goes to the rejected frame while the filter is active.
    virtual bool Rejects(const FrameVoice& voice) const = 0;
    // The frame the routing reads (the scale filter's semitone copy); the
    // input by default.
    virtual const OndrelFrame& FilterInput(const OndrelFrame& in);
    // Sees every frame the routing reads, before it is routed (display values).
    virtual void ObserveInput(const OndrelFrame& in);

private:
    void Route(const OndrelFrame& in, bool active);

    std::atomic<int> passedCount{0};
    std::atomic<int> rejectedCount{0};
};

// Removes the quietest voice of a list (smallest newest amplitude, each taken
// at least 1.0; the first of equals). Nothing for an empty list.
void RemoveQuietestVoice(NoteList& list);
