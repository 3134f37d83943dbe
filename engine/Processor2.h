#pragma once

#include "core/SignalBlock.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace juce
{
class AudioPlayHead;
}

// Root of everything that carries parameters. It holds no data; the operations
// live on Processor2.
class Parameterized
{
public:
    virtual ~Parameterized() = default;
};

// (controller number, value) pairs of one block's controller messages.
using ControllerList = std::vector<std::pair<int32_t, int32_t>>;

// Everything the engine and the player run: the engine itself, the player and
// every host processor of the rack. Program and parameter queries in the manner
// of a plug-in, a resource hook and the block life cycle. The operations
// without a body here are implemented by OndrelActor (engine, player) and by the
// host processors.
class Processor2 : public Parameterized
{
public:
    ~Processor2() override = default;

    virtual std::string GetName() = 0;
    virtual std::string GetVendor();
    virtual int GetNumPrograms() = 0;
    virtual std::string GetProgramName(int program) = 0;
    virtual std::string GetCurrentProgramName();
    virtual void SetCurrentProgram(int program) = 0;
    // Appends the name of every program, in program order.
    virtual void GetProgramNames(std::vector<std::string>& names);
    // Hands a resource file the user picked or dropped to the processor;
    // returns the message to show.
    virtual std::string LoadResource(const std::string& path);
    virtual int GetNumParameters() = 0;
    // Lays the parameters out in `columns` columns for the generic editor:
    // parameter indices, -1 before the next entry of the same column, -2 before
    // the first entry of a new column, and -1 for every column left empty.
    virtual void GetParameterGroups(int columns, std::vector<int>& groups);
    virtual std::string GetParameterName(int parameter) = 0;
    virtual double GetParameterValue(int parameter) = 0;
    virtual void SetParameterValue(int parameter, double value) = 0;
    virtual void Refresh();
    // Appends one name per parameter; empty names read "Unnamed".
    virtual void GetParameterNames(std::vector<std::string>& names);
    // 1 + the sum of all parameter values: compared between frames to notice
    // parameter changes.
    virtual double SumParameterValues();
    virtual int QueryStatus();
    virtual void GetParameterRange(int parameter, double& minimum, double& maximum, double& step, bool& isInteger);
    virtual std::string GetParameterText(int parameter);
    virtual std::string GetParameterLabel(int parameter);
    virtual bool GetParameterValueNames(int parameter, std::vector<std::string>& names);

    virtual void Prepare(int sampleRate);
    virtual void Release();
    // One engine block. out is the stereo output area the engine cleared;
    // blockIndex is the engine's block index minus one. Returns -1 when the
    // processor does not process blocks.
    virtual int Process(SignalBlock& in, SignalBlock::StereoArea& out, int program, const ControllerList& controllers,
                        juce::AudioPlayHead* playHead, int blockIndex, int sampleRate, int64_t filePosition,
                        int64_t fileLength, int referenceNote);

    virtual bool acceptsMidi() = 0;
    virtual bool producesMidi() = 0;
};
