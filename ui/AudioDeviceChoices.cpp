/*
 * Converts between the option indices shown on the page and the names, channel masks and frame
 * counts a device works with. The conversions run both ways: a device's state is turned into
 * indices for display, and the chosen indices are turned back into values for a setup. Only
 * ReadDeviceState calls the device service; the other functions depend on their arguments alone.
 */
#include "ui/AudioDeviceChoices.h"

#include "engine/AudioSystemManager.h"

#include <algorithm>

namespace AudioDeviceChoices
{
namespace
{
constexpr int kChannelPair = 17;
constexpr int kSixChannels = 18;
constexpr int kHexPickups = 19;
constexpr int kSingleChannels = 16;

std::vector<std::string> WithEmptyFirst(const juce::StringArray& names)
{
    // The empty entry takes index 0, so the device name at position i of names becomes option i +
    // 1.
    std::vector<std::string> options{std::string()};
    for (const juce::String& name : names)
        options.push_back(name.toStdString());
    return options;
}
} // namespace

std::string ChannelConfigurationText(int index)
{
    if (index == 0)
        return "No Input!";
    if (index == 1)
        return "Channel 1 (default)";
    if (index >= 2 && index <= kSingleChannels)
        return "Channel " + std::to_string(index);
    if (index == kChannelPair)
        return "Channel 1+2";
    if (index == kSixChannels)
        return "Channel 1 ... 6";
    if (index == kHexPickups)
        return "Channel 1 ... 8 (HEX PICKUPS)";
    return "Unknown configuration";
}

int32_t ChannelConfigurationMask(int index)
{
    // Index and channel number agree here, so channel 5 gives bit 4, a mask of 16.
    if (index >= 1 && index <= kSingleChannels)
        return static_cast<int32_t>(1u << (index - 1));
    if (index == kChannelPair)
        return 3;
    if (index == kSixChannels)
        return 63;
    if (index == kHexPickups)
        return 255;
    return 0;
}

int ChannelConfigurationForInputs(const juce::BigInteger& activeInputs)
{
    const int count = activeInputs.countNumberOfSetBits();
    if (count == 0)
        return 0;
    const int highest = activeInputs.getHighestBit();
    // A single active bit 4 gives configuration 5. A single bit above 15 has no entry of its own
    // and ends at 0 further down.
    if (count == 1 && highest < kSingleChannels)
        return highest + 1;
    // Only bits 0 to 30 are read into the mask below. A higher active channel has to be turned
    // away first, or it would be dropped and the rest could pass for a known set.
    if (highest >= 31)
        return 0;
    const int32_t mask = static_cast<int32_t>(activeInputs.getBitRangeAsInt(0, 31));
    // Comparing with the masks of ChannelConfigurationMask keeps both directions in agreement.
    // Channels 1 and 3 make mask 5, which matches none of them.
    for (const int index : {kChannelPair, kSixChannels, kHexPickups})
        if (mask == ChannelConfigurationMask(index))
            return index;
    return 0;
}

std::string BufferSizeText(int index)
{
    if (index == 0)
        return "64 buffer size";
    if (index == 2)
        return "256 buffer size (SLOWER)";
    return "128 buffer size (RECOMMENDED)";
}

int BufferSizeIndex(int frames)
{
    switch (frames)
    {
        case 64: return 0;
        case 128: return 1;
        case 256: return 2;
        // A device running at 512 frames has no option and gives -1, which BufferSizeFrames turns
        // into 128.
        default: return -1;
    }
}

int32_t BufferSizeFrames(int index)
{
    if (index == 0)
        return 64;
    if (index == 2)
        return 256;
    return 128;
}

DeviceState ReadDeviceState(AudioSystemManager* devices)
{
    DeviceState state;
    if (devices == nullptr)
        return state;
    // Tells a service that lists no devices from a missing service; the lists alone would not show
    // which it was.
    state.available = true;
    juce::StringArray names;
    devices->GetDeviceNames(true, names);
    state.inputOptions = WithEmptyFirst(names);
    devices->GetDeviceNames(false, names);
    state.outputOptions = WithEmptyFirst(names);
    state.currentInput = devices->GetCurrentDeviceName(true).toStdString();
    state.currentOutput = devices->GetCurrentDeviceName(false).toStdString();
    state.activeInputs = devices->GetActiveInputChannels();
    state.bufferSize = devices->GetBufferSize();
    return state;
}

int IndexOf(const std::vector<std::string>& options, const std::string& name)
{
    // With equal names the first one wins, so a second device of the same name cannot be told
    // apart by index.
    const auto found = std::find(options.begin(), options.end(), name);
    return found != options.end() ? static_cast<int>(found - options.begin()) : -1;
}
} // namespace AudioDeviceChoices
