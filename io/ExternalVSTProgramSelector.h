#pragma once

#include "framework/SlotMachineSelector.h"
#include "io/ExternalVSTModule.h"

#include <string>

// The hosted plug-in's programs on a reel: the first 128 of them, or the one
// option "SHOW EDITOR" for a plug-in without programs. Settling on an option
// makes it the plug-in's current program.
//
// Threads: the render thread (setCurrentProgram reaches the plug-in from
// there), as every panel selector.
class ExternalVSTModule::ProgramSelector : public OndrelModule::SlotMachineSelector
{
public:
    static constexpr int kMaxPrograms = 128;

    explicit ProgramSelector(ExternalVSTModule& owner);

    int GetNumItems() override { return count; }
    std::string GetItemName(int i) override;
    void DoAction(int i) override;
    int SelectedIndex() override { return current; }

    // Reads the plug-in's program names and current program again.
    void LoadPrograms();

    ExternalVSTModule& owner;
    std::string names[kMaxPrograms];
    int32_t count = 1;
    int32_t current = 0;
};
