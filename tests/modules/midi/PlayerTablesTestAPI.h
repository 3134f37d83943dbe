#pragma once

// A module API over a real set of player tables: a module's block is the
// edit table's, its audio block the audio table's, and cables go through the
// tables' own checks. Tests publish and take the tables themselves.
#include "MidiModuleTestSupport.h"

#include "engine/ParameterTables.h"
#include "framework/ParameterCables.h"

namespace miditest
{
class PlayerTablesAPI : public TableAPI
{
public:
    ParameterRecord* GetParameterBlock(int h) override { return tables.EditBlock(h); }
    const ParameterRecord* GetDrawnParameterBlock(int h) override { return tables.AudioBlock(h); }
    bool ConnectParameters(int hostA, int parameterA, int hostB, int parameterB) override
    {
        ParameterCables::Position target;
        ParameterRecord cable;
        return ParameterCables::MakeCable(tables.EditBlock(0), hostA, parameterA, hostB, parameterB, target, cable) &&
               tables.SetRecord(target.host, target.parameter, cable);
    }
    int32_t GetTableTakeBlock() override { return tables.GetTableTakeBlock(); }
    ParameterTables tables;
};
} // namespace miditest
