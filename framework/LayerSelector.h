#pragma once

#include "framework/SlotMachineSelector.h"

// The reel with every default: two options named "?", no action. Owners that
// only show a fixed reel use it as it is; most selectors derive from
// OndrelModule::SlotMachineSelector or OndrelModule::DarkSlotMachineSelector
// instead.
class LayerSelector : public OndrelModule::SlotMachineSelector
{
};
