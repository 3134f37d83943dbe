#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// The system's MIDI inputs as the MIDI device module uses them: the list of
// inputs (name and identifier, in the system's order) and opening one with a
// callback. The program uses System(), which goes through JUCE's ALSA MIDI
// input; tests hand the module inputs of their own.
//
// Threads: List and Open from the message or render thread (the module
// serialises its own calls); an open input calls its callback on the MIDI
// input thread from Start until it is deleted, and deleting it waits for a
// callback that is running.
class MidiInputPorts
{
public:
    // One opened input; deleting it stops and closes it.
    class OpenInput
    {
    public:
        virtual ~OpenInput() = default;
        virtual juce::String GetName() const = 0;
        virtual void Start() = 0;
    };

    virtual ~MidiInputPorts() = default;
    virtual juce::Array<juce::MidiDeviceInfo> List() = 0;
    // Null when the input cannot be opened.
    virtual std::unique_ptr<OpenInput> Open(const juce::MidiDeviceInfo& input, juce::MidiInputCallback& callback) = 0;

    // The system's inputs through juce::MidiInput; lives as long as the program.
    static MidiInputPorts& System();
};
