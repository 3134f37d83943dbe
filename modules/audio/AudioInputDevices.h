#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The audio input devices of the computer as a second input of the rack sees
// them: the input device names of every device type JUCE offers here (ALSA,
// JACK), in the order of the types and of each type's list, followed by the
// types added with AddDeviceType (test devices). Each call works on a fresh
// device manager, so a device plugged in since the last call is seen.
//
// Threads: the message thread only (JUCE's device types expect it).
namespace AudioInputDevices
{
using TypeMaker = std::function<std::unique_ptr<juce::AudioIODeviceType>()>;

// Every input device name, as UTF-8 text.
std::vector<std::string> ListInputNames();

// A device with the types that made it: some device types call back into
// their type object, so the type lives as long as the device (and the device
// is destroyed first).
struct InputDevice
{
    std::unique_ptr<juce::AudioDeviceManager> types;
    std::unique_ptr<juce::AudioIODevice> device;
};

// A new, unopened device for the input name, made by the first type that
// lists it; no device when no type lists the name or the type cannot make it.
InputDevice CreateInputDevice(const std::string& name);

// A further device type, made afresh for each listing and each device made
// after this call. Returns an id for RemoveDeviceType.
int AddDeviceType(TypeMaker maker);
void RemoveDeviceType(int id);
} // namespace AudioInputDevices
