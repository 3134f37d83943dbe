#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

// The system's MIDI output ports as the MIDI output module sees them: the
// list of ports, opening one, creating the program's own virtual port, and a
// notice when the list changes. System() is the ALSA sequencer through JUCE;
// tests hand the module a list and ports of their own.
//
// Threads: GetAvailableDevices, OpenDevice and CreateNewDevice on any thread
// but the audio thread; Port::Send on the audio thread only (one sender at a
// time); a port is destroyed (closed) on a thread other than the audio thread,
// never while Send runs on it.
class MidiOutputPorts
{
public:
    // One open output port.
    class Port
    {
    public:
        virtual ~Port() = default;
        // The name the system gave the open port (empty when it has none).
        virtual juce::String GetName() const = 0;
        // Every message of the block, now, in order.
        virtual void Send(const juce::MidiBuffer& block) = 0;
    };

    // While it lives, changes of the port list are announced.
    class Watch
    {
    public:
        virtual ~Watch() = default;
    };

    virtual ~MidiOutputPorts() = default;

    virtual juce::Array<juce::MidiDeviceInfo> GetAvailableDevices() = 0;
    // The port of that identifier, or null when it cannot be opened.
    virtual std::unique_ptr<Port> OpenDevice(const juce::String& identifier) = 0;
    // A new port of this program that other programs can subscribe to; null
    // when the system has no MIDI.
    virtual std::unique_ptr<Port> CreateNewDevice(const juce::String& name) = 0;
    // changed runs on the message thread after the list of ports changed, and
    // never once the returned watch is destroyed.
    virtual std::unique_ptr<Watch> WatchDeviceList(std::function<void()> changed) = 0;

    // The ports of the system (process-wide; lives until exit).
    static MidiOutputPorts& System();
};
