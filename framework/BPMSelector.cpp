/*
 * Clamps every tempo that comes in through the constructor or DoAction to 0..300, so the kept
 * value is also a valid index into the 301 items.
 */
#include "framework/BPMSelector.h"

#include <algorithm>

BPMSelector::BPMSelector(Owner& selectorOwner, int32_t selectorTag, int32_t bpm)
    : tempo(ClampTempo(bpm)), tag(selectorTag), owner(selectorOwner)
{
}

std::string BPMSelector::GetItemName(int i)
{
    return std::to_string(i) + " BPM";
}

bool BPMSelector::OnClicked()
{
    owner.OpenTempoList(*this);
    return true;
}

void BPMSelector::DoAction(int i)
{
    tempo = ClampTempo(i);
    owner.TempoChosen(*this, tempo);
}

int32_t BPMSelector::ClampTempo(int32_t bpm)
{
    return std::clamp(bpm, 0, kMaxTempo);
}
