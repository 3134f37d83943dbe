#pragma once

#include "framework/DarkSlotMachineSelector.h"

#include <cstdint>
#include <string>

// A dark reel of tempos from "0 BPM" to "300 BPM" (301 options). A click on
// the reel does not turn it: it asks the owner to open the whole list (the
// owner does so from its next paint). A chosen option is clamped to 0..300,
// kept, and handed to the owner.
//
// The patch settings reel (which replaces the engine tempo) and the track
// module's region reels (which only keep their tempo) are both this class.
// Threads: the render thread, inside the owner's paint pass, as every
// OndrelModule::SlotMachineSelector.
class BPMSelector : public OndrelModule::DarkSlotMachineSelector
{
public:
    static constexpr int32_t kMaxTempo = 300;

    // What the owner does with the reel's click and its chosen tempo. The
    // tag tells the owner's reels apart (a track region's index).
    class Owner
    {
    public:
        virtual void OpenTempoList(BPMSelector& selector) = 0;
        virtual void TempoChosen(BPMSelector& selector, int32_t bpm) = 0;

    protected:
        ~Owner() = default;
    };

    BPMSelector(Owner& owner, int32_t tag = 0, int32_t bpm = 120);

    int GetNumItems() override { return kMaxTempo + 1; }
    std::string GetItemName(int i) override;
    // Asks the owner for the list; takes the click.
    bool OnClicked() override;
    // Keeps i clamped to 0..300 and tells the owner.
    void DoAction(int i) override;
    int SelectedIndex() override { return tempo; }

    static int32_t ClampTempo(int32_t bpm);

    int32_t tempo;
    const int32_t tag;

private:
    Owner& owner;
};
