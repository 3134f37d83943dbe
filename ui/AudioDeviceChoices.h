#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

class AudioSystemManager;

// The choices of the audio devices page as plain tables: the twenty input
// channel configurations with their channel masks, the three buffer sizes,
// and a copy of what the device service reports. The page reads the device
// once (on the message thread, where the service lives) and works on the
// copy from then on, so the render thread never touches the device.
namespace AudioDeviceChoices
{
inline constexpr int kChannelConfigurations = 20;
inline constexpr int kBufferSizes = 3;
// The output always plays on channels 1 and 2.
inline constexpr int32_t kOutputMask = 3;

// Text of configuration index ("No Input!", "Channel 1 (default)", "Channel 2"
// to "Channel 16", "Channel 1+2", "Channel 1 ... 6", "Channel 1 ... 8 (HEX
// PICKUPS)"); "Unknown configuration" outside 0 to 19.
std::string ChannelConfigurationText(int index);
// Input channel mask of configuration index (bit k is channel k + 1); 0 for
// "No Input!" and outside 0 to 19.
int32_t ChannelConfigurationMask(int index);
// The configuration that shows a device's active inputs: none gives 0, one
// of channels 1 to 16 its number, channels 1+2, 1 to 6 and 1 to 8 give 17,
// 18 and 19; any other set 0.
int ChannelConfigurationForInputs(const juce::BigInteger& activeInputs);

// "64 buffer size" (0), "256 buffer size (SLOWER)" (2), any other index "128
// buffer size (RECOMMENDED)".
std::string BufferSizeText(int index);
// 0, 1 or 2 for a size of 64, 128 or 256 frames; -1 for any other size.
int BufferSizeIndex(int frames);
// 64 for index 0, 256 for index 2, 128 for any other index (also -1).
int32_t BufferSizeFrames(int index);

// What the device service reported when asked.
struct DeviceState
{
    bool available = false;                 // there was a service to ask
    std::vector<std::string> inputOptions;  // "" then the input device names
    std::vector<std::string> outputOptions; // "" then the output device names
    std::string currentInput;
    std::string currentOutput;
    juce::BigInteger activeInputs;
    int bufferSize = 0;
};

// Asks the service (message thread); without one the state is not available
// and its lists are empty.
DeviceState ReadDeviceState(AudioSystemManager* devices);

// Index of name in options, -1 when it is not there.
int IndexOf(const std::vector<std::string>& options, const std::string& name);
} // namespace AudioDeviceChoices
