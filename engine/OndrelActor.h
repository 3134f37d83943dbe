#pragma once

#include "engine/Processor2.h"

// Base of the engine and the player: a processor with one program named
// "default", no parameters and no MIDI.
class OndrelActor : public Processor2
{
public:
    ~OndrelActor() override = default;

    std::string GetName() override { return "actor"; }
    int GetNumPrograms() override { return 1; }
    std::string GetProgramName(int) override { return "default"; }
    void SetCurrentProgram(int) override {}
    int GetNumParameters() override { return 0; }
    std::string GetParameterName(int) override { return {}; }
    double GetParameterValue(int) override { return 0.0; }
    void SetParameterValue(int, double) override {}
    bool acceptsMidi() override { return false; }
    bool producesMidi() override { return false; }
};
