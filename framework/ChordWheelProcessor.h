#pragma once

#include "framework/MidiProcessor.h"

#include <array>

// "Deded Iruvi": a note processor with two parameters, Root (a key on the
// circle of fifths, C G D ... F) and Mode (Major, Minor). It keeps, reports,
// saves and restores them; no chord logic uses them yet. Like every
// MidiProcessor it hands on the input's note range and context with no
// voices, so the notes that reach its slot stop there.
//
// Its state is two little-endian 32-bit floats, the Root value (root / 11)
// then the Mode value: GetParameterValues writes them, ReceiveData reads them.
//
// Threads: parameters on the message or render thread (plain integers,
// nothing on the audio thread reads them); the frame pass on the audio thread.
class ChordWheelProcessor : public MidiProcessor
{
public:
    static constexpr int kRoots = 12;
    static constexpr std::array<const char*, kRoots> kRootNames{"C",  "G",  "D",  "A",  "E",  "B",
                                                                "F#", "C#", "G#", "D#", "A#", "F"};

    // Type number 13, root and mode 0.
    ChordWheelProcessor();
    ~ChordWheelProcessor() override = default;

    std::string GetName() override { return "Deded Iruvi"; }
    int GetNumParameters() override { return 2; }
    std::string GetParameterName(int parameter) override;
    double GetParameterValue(int parameter) override;
    // Root: floor(11 x value + 0.5), limited to 0..11; Mode: floor(value +
    // 0.5), limited to 0..1. A value that is not a number changes nothing.
    void SetParameterValue(int parameter, double value) override;
    // 0..1 integer steps: 1/11 for Root, 1 for Mode.
    void GetParameterRange(int parameter, double& minimum, double& maximum, double& step, bool& isInteger) override;
    // Appends the twelve root names or "Major", "Minor"; false (list
    // untouched) for other parameters.
    bool GetParameterValueNames(int parameter, std::vector<std::string>& names) override;
    // Exactly 4 bytes per parameter, all finite: sets every parameter in turn;
    // anything else changes nothing and answers false.
    bool ReceiveData(const uint8_t* bytes, int32_t size) override;
    void GetParameterValues(juce::MemoryBlock& out) override;
    int GetEditorWidth(int n) override { return n; }

    int32_t root = 0; // 0..11, index into kRootNames
    int32_t mode = 0; // 0 Major, 1 Minor
};
