#pragma once

#include "io/MidiInputPorts.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MidiInputListWatcher;
class ModuleAPI;

// The MIDI inputs a rack module listens to: the device list its selector
// shows ("No MIDI Controller", the listed inputs, "Any MIDI Controller"), the
// chosen name, the inputs opened for it and the watcher that follows the
// system's inputs. The modules differ only in their name rules.
//
// Threads: everything here runs on the render, message and loading threads
// under one lock of its own, so a reopen and a list rebuild never overlap.
// The audio thread never calls in, and neither may the MIDI callback
// (closing an input waits for its running callback).
class MidiInputSelection
{
public:
    using NameRule = bool (*)(const juce::String& name);
    struct Rules
    {
        NameRule listed = nullptr;       // an input shown in the device list
        NameRule openedByAny = nullptr;  // an input "Any MIDI Controller" opens
        NameRule openedByName = nullptr; // a chosen input's name that may be opened
        NameRule accepted = nullptr;     // a name that may be chosen (null: every name)
    };

    static constexpr const char* kNoDevice = "No MIDI Controller";
    static constexpr const char* kAnyDevice = "Any MIDI Controller";

    // callback: where the opened inputs deliver; reopened: called (under the
    // lock) after every reopen, e.g. to redraw the selector.
    MidiInputSelection(MidiInputPorts& ports, juce::MidiInputCallback& callback, ModuleAPI& api, Rules rules,
                       std::function<void()> reopened);
    ~MidiInputSelection();

    // Starts following the system's inputs (DeviceListChanged on a change).
    void StartWatching();
    // Stops following, then closes every input; afterwards nothing reaches
    // the callback. Called again it does nothing more.
    void Close();

    // Rebuilds the device list from the system's inputs.
    void List();
    // Closes every open input, then opens those the chosen name stands for.
    void Open();
    // The system's inputs changed: "Any MIDI Controller" opens the new ones.
    void DeviceListChanged();
    // Chooses a name and reopens; a name the rules refuse is logged and
    // changes nothing (false).
    bool Choose(const juce::String& name);
    // Chooses entry index of the device list; nothing outside it.
    void ChooseListed(int index);

    juce::String GetName() const;
    std::vector<std::string> GetList() const;
    int ListSize() const;
    // Empty outside the list.
    std::string ListEntry(int index) const;
    // The first entry equal to the chosen name; 0 when none is.
    int SelectedIndex() const;
    std::vector<juce::String> GetOpenInputNames() const;

private:
    void OpenInput(const juce::MidiDeviceInfo& input);

    MidiInputPorts& ports;
    juce::MidiInputCallback& callback;
    ModuleAPI& api;
    const Rules rules;
    const std::function<void()> reopened;
    mutable juce::CriticalSection lock;
    juce::String name;
    std::vector<std::string> list;
    std::vector<std::unique_ptr<MidiInputPorts::OpenInput>> inputs;
    // The watcher's way back: cleared (under its lock) on Close, so a late
    // timer callback reaches nothing.
    struct WatchLink
    {
        juce::CriticalSection lock;
        MidiInputSelection* selection = nullptr;
    };
    std::shared_ptr<WatchLink> watchLink;
    std::shared_ptr<MidiInputListWatcher> watcher;
};
