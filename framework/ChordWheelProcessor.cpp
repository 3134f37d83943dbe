/*
 * Keeps a root and a mode as small integers and translates them to and from the 0..1 values and
 * the saved bytes. Restoring goes through SetParameterValue, so saved numbers get the same
 * rounding and limits as live edits.
 */
#include "framework/ChordWheelProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ChordWheelProcessor::ChordWheelProcessor() : MidiProcessor(13)
{
}

std::string ChordWheelProcessor::GetParameterName(int parameter)
{
    return parameter == 0 ? "Root" : parameter == 1 ? "Mode" : "";
}

double ChordWheelProcessor::GetParameterValue(int parameter)
{
    // Root 7 reports about 0.636; setting that again gives floor(7.0 + 0.5) = 7, so every root
    // survives the round trip.
    if (parameter == 0)
        return static_cast<double>(static_cast<float>(root) / 11.0f);
    if (parameter == 1)
        return static_cast<double>(mode);
    return 0.0;
}

void ChordWheelProcessor::SetParameterValue(int parameter, double value)
{
    // std::clamp lets a NaN through, and converting it to an integer would be undefined.
    // Infinities are dropped here too, not limited.
    if (!std::isfinite(value))
        return;
    if (parameter == 0)
        root = static_cast<int32_t>(std::clamp(std::floor(11.0 * value + 0.5), 0.0, static_cast<double>(kRoots - 1)));
    else if (parameter == 1)
        mode = static_cast<int32_t>(std::clamp(std::floor(value + 0.5), 0.0, 1.0));
}

void ChordWheelProcessor::GetParameterRange(int parameter, double& minimum, double& maximum, double& step,
                                            bool& isInteger)
{
    minimum = 0.0;
    maximum = 1.0;
    isInteger = true;
    step = parameter == 0 ? static_cast<double>(1.0f / 11.0f) : 1.0;
}

bool ChordWheelProcessor::GetParameterValueNames(int parameter, std::vector<std::string>& names)
{
    if (parameter == 0)
    {
        // Adds to the caller's list without clearing it.
        names.insert(names.end(), kRootNames.begin(), kRootNames.end());
        return true;
    }
    if (parameter == 1)
    {
        names.push_back("Major");
        names.push_back("Minor");
        return true;
    }
    return false;
}

bool ChordWheelProcessor::ReceiveData(const uint8_t* bytes, int32_t size)
{
    const int count = GetNumParameters();
    if (bytes == nullptr || size != 4 * count)
        return false;
    // Sized for the two parameters; a larger GetNumParameters would need a larger array.
    float values[2] = {};
    for (int i = 0; i < count; ++i)
    {
        const uint8_t* p = bytes + 4 * i;
        // Building the word from single bytes gives the same result on any byte order and needs no
        // aligned input.
        const uint32_t word = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        std::memcpy(&values[i], &word, sizeof(float));
        if (!std::isfinite(values[i]))
            return false; // a damaged state changes nothing
    }
    // Applied only after all values have passed, so a bad Mode cannot leave a new Root behind.
    for (int i = 0; i < count; ++i)
        SetParameterValue(i, static_cast<double>(values[i]));
    return true;
}

void ChordWheelProcessor::GetParameterValues(juce::MemoryBlock& out)
{
    for (int i = 0; i < GetNumParameters(); ++i)
    {
        const float value = static_cast<float>(GetParameterValue(i));
        uint32_t word = 0;
        std::memcpy(&word, &value, sizeof(word));
        // Lowest byte first, matching how ReceiveData puts the word together.
        const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                  static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
        out.append(bytes, sizeof(bytes));
    }
}
