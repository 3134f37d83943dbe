/*
 * Turns device queries and changes into calls on a juce::AudioDeviceManager. Queries fetch the
 * current device afresh and return an empty value, zero or false when none is open. Most changes
 * read the manager's present setup, alter a few fields and hand the result to Apply, so the
 * untouched fields carry over; ApplySetup builds its setup from scratch instead. Changes return an
 * error text, empty on success.
 */
#include "engine/JuceAudioSystem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
// Spreads a 32-bit channel mask over a BigInteger, bit i standing for channel i: mask 5 sets bits
// 0 and 2. The cast to unsigned makes the shift bring in zeros, so a negative mask works too and
// -1 sets all 32 bits.
juce::BigInteger MaskBits(int32_t mask)
{
    juce::BigInteger bits;
    for (int i = 0; i < 32; ++i)
        if ((static_cast<uint32_t>(mask) >> i) & 1u)
            bits.setBit(i);
    return bits;
}
} // namespace

JuceAudioSystem::JuceAudioSystem(juce::AudioDeviceManager& deviceManager)
    : manager(deviceManager), deviceType(deviceManager.getCurrentDeviceTypeObject())
{
}

JuceAudioSystem::~JuceAudioSystem()
{
    juce::Logger::writeToLog("Destroy Audio System");
}

juce::String JuceAudioSystem::Apply(const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    return manager.setAudioDeviceSetup(setup, true);
}

void JuceAudioSystem::RestartDevice()
{
    // The manager reopens its last device only when none is open, so the close has to come first.
    manager.closeAudioDevice();
    manager.restartLastAudioDevice();
}

juce::String JuceAudioSystem::GetDeviceTypeName()
{
    return deviceType != nullptr ? deviceType->getTypeName() : juce::String();
}

void JuceAudioSystem::GetDeviceNames(bool inputs, juce::StringArray& names)
{
    names.clear();
    if (auto* type = manager.getCurrentDeviceTypeObject())
        names = type->getDeviceNames(inputs);
}

juce::String JuceAudioSystem::GetCurrentDeviceName(bool input)
{
    auto* device = manager.getCurrentAudioDevice();
    if (device == nullptr || deviceType == nullptr)
        return {};
    // The device's index is looked up on the requested side, because one device can have different
    // places in the input and output lists. An index outside the list, such as -1 for a device not
    // found, gives an empty name.
    const int index = deviceType->getIndexOfDevice(device, input);
    const juce::StringArray names = deviceType->getDeviceNames(input);
    if (index < 0 || index >= names.size())
        return {};
    return names[index];
}

juce::BigInteger JuceAudioSystem::GetActiveInputChannels()
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getActiveInputChannels() : juce::BigInteger();
}

juce::BigInteger JuceAudioSystem::GetActiveOutputChannels()
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getActiveOutputChannels() : juce::BigInteger();
}

juce::StringArray JuceAudioSystem::GetInputChannelNames()
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getInputChannelNames() : juce::StringArray();
}

juce::StringArray JuceAudioSystem::GetOutputChannelNames()
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getOutputChannelNames() : juce::StringArray();
}

int32_t JuceAudioSystem::GetSampleRate()
{
    auto* device = manager.getCurrentAudioDevice();
    // JUCE reports the rate as a double. Adding 0.5 before floor rounds to the nearest whole rate,
    // where the cast alone would cut 44099.9 down to 44099.
    return device != nullptr ? static_cast<int32_t>(std::floor(device->getCurrentSampleRate() + 0.5)) : 0;
}

int32_t JuceAudioSystem::GetBufferSize()
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
}

juce::String JuceAudioSystem::SetDeviceNames(const juce::String& inputName, const juce::String& outputName)
{
    auto setup = manager.getAudioDeviceSetup();
    if (deviceType == nullptr || deviceType->hasSeparateInputsAndOutputs())
    {
        const juce::StringArray inputs = deviceType != nullptr ? deviceType->getDeviceNames(true) : juce::StringArray();
        const juce::StringArray outputs =
            deviceType != nullptr ? deviceType->getDeviceNames(false) : juce::StringArray();
        // With separate sides, an empty name borrows the other side's name only if this side lists
        // a device called that. Otherwise the name already in the setup stays. With an empty input
        // and output "A", the input becomes "A" only when "A" is among the inputs.
        if (inputName.isNotEmpty())
            setup.inputDeviceName = inputName;
        else if (inputs.contains(outputName))
            setup.inputDeviceName = outputName;
        if (outputName.isNotEmpty())
            setup.outputDeviceName = outputName;
        else if (outputs.contains(inputName))
            setup.outputDeviceName = inputName;
    }
    else
    {
        // One device serves both sides: an empty name takes the other one.
        setup.inputDeviceName = inputName.isNotEmpty() ? inputName : outputName;
        setup.outputDeviceName = outputName.isNotEmpty() ? outputName : inputName;
    }
    // Rate, buffer size and channel choice go back to defaults here, so choices made for the
    // previous device don't carry over to the new one.
    setup.bufferSize = kDefaultBufferSize;
    setup.sampleRate = kDefaultSampleRate;
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = true;
    return Apply(setup);
}

juce::String JuceAudioSystem::SetInputChannel(int32_t channel)
{
    auto setup = manager.getAudioDeviceSetup();
    setup.inputChannels.clear();
    // A negative channel leaves the mask empty. With the default channels switched off below, that
    // asks for no input at all.
    if (channel >= 0)
        setup.inputChannels.setBit(channel);
    setup.useDefaultInputChannels = false;
    return Apply(setup);
}

juce::String JuceAudioSystem::SetOutputChannelPair(int32_t first)
{
    auto setup = manager.getAudioDeviceSetup();
    setup.outputChannels.clear();
    if (first >= 0)
    {
        // The pair is two neighbouring channels counted from zero: first = 2 selects channels 2
        // and 3. A negative first selects none.
        setup.outputChannels.setBit(first);
        setup.outputChannels.setBit(first + 1);
    }
    setup.useDefaultOutputChannels = false;
    return Apply(setup);
}

juce::String JuceAudioSystem::SetSampleRateAndBufferSize(int32_t rate, int32_t size)
{
    auto setup = manager.getAudioDeviceSetup();
    setup.sampleRate = rate;
    // A size of zero or less keeps the buffer size of the present setup, so the rate can be
    // changed alone.
    if (size > 0)
        setup.bufferSize = size;
    return Apply(setup);
}

juce::String JuceAudioSystem::SetBufferSize(int32_t size)
{
    auto setup = manager.getAudioDeviceSetup();
    setup.bufferSize = size;
    return Apply(setup);
}

juce::String JuceAudioSystem::ApplySetup(const juce::String& inputName, int32_t inputMask,
                                         const juce::String& outputName, int32_t outputMask, int32_t bufferSize)
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = outputName;
    setup.inputDeviceName = inputName;
    setup.sampleRate = kDefaultSampleRate;
    setup.bufferSize = bufferSize;
    setup.inputChannels = MaskBits(inputMask);
    setup.outputChannels = MaskBits(outputMask);
    // While these flags are set, the manager picks the channels itself and the masks above would
    // not count.
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    return Apply(setup);
}

bool JuceAudioSystem::HasControlPanel()
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr && device->hasControlPanel();
}

juce::String JuceAudioSystem::ShowControlPanel()
{
    auto* device = manager.getCurrentAudioDevice();
    if (device == nullptr)
        return "Control panel not avaiable for your audio driver";

    // The device's panel is modal to the program: an empty component stands
    // in the modal state while it is up.
    juce::Component modalStandIn;
    modalStandIn.setOpaque(true);
    modalStandIn.setSize(1, 1);
    modalStandIn.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    modalStandIn.enterModalState();
    const bool shown = device->showControlPanel();
    modalStandIn.exitModalState(0);
    modalStandIn.removeFromDesktop();

    if (!shown)
        return "Error opening the audio driver's control window";
    // The panel may have changed the driver's settings, so the device is reopened to take them up.
    RestartDevice();
    return {};
}
