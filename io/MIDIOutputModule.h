#pragma once

#include "engine/AudioHandOver.h"
#include "io/ExternalVSTModule.h"
#include "io/MidiOutputPorts.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The rack module "MIDI Output": the output family's MIDI for each block goes
// to the chosen MIDI output ports or, while none is open, to the engine's
// outgoing queue, which the plug-in host receives at sample 0 of its next
// block. It is the hosted plug-in module without a plug-in: output settings,
// expression knobs and four knobs bound to MIDI controllers, all saved with
// the family's state.
//
// Ports exist where the program talks to MIDI itself (standalone and the
// Audio Unit kinds): there the panel has a port selector whose full list
// opens on a click. A new module picks the first port whose name begins with
// "LoopBe" or "LoopMidi " (case-sensitive); where there is none it opens its
// own virtual port kVirtualPortName, which other programs subscribe to. In a
// VST2 or VST3 host the panel reads "SENDING MIDI OUT TO THE TRACK" and every
// block goes to the host.
//
// Threads: OutputMidi on the audio thread; the selector, its list and
// OpenMidiOutputDevices on the render thread (and in the constructor);
// ListMidiOutputDevices on the message thread when the system's port list
// changes. The open ports cross to the audio thread through an AudioHandOver:
// a block sends through the set it acquired, and a replaced set is closed on
// the render thread only once no block holds it. The port names are guarded
// by namesLock.
class MIDIOutputModule : public ExternalVSTModule
{
public:
    class DeviceSelector; // io/MIDIOutputDeviceSelector.h
    class DeviceListView; // io/MIDIOutputDeviceSelector.h
    using PortList = std::vector<std::unique_ptr<MidiOutputPorts::Port>>;

    static constexpr const char* kNoOutput = "No MIDI Output";
    static constexpr const char* kVirtualPortName = "Virtual MIDI Out";
    static constexpr const char* kTrackLabel = "SENDING MIDI OUT TO THE TRACK";
    // Follows the chosen port's name on the reel and in its list while that
    // port could not be opened.
    static constexpr const char* kNotOpenSuffix = " (could not open)";

    // hostIndex: the slot's host index (the hosted-module base keeps it).
    MIDIOutputModule(ModuleAPI& api, int hostIndex, OndrelEngine& engine, const LoadData& data);
    // The same on ports of the caller's choosing (tests); ports outlives the module.
    MIDIOutputModule(ModuleAPI& api, int hostIndex, OndrelEngine& engine, const LoadData& data, MidiOutputPorts& ports);
    ~MIDIOutputModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    // Sends the block to every open port, or to the engine's queue when none
    // is open, and silences the audio block.
    void OutputMidi(SignalBlock& block, const OndrelFrame& rendered, const juce::MidiBuffer& out,
                    juce::MidiBuffer& spare) override;

    // Rebuilds the port names: kNoOutput, every listed port except those
    // beginning with "Microsoft " or one of the maker's instrument names, and
    // the own virtual port once the module used it. The chosen name and the
    // open ports stay as they are.
    void ListMidiOutputDevices();
    // Closes every open port, then opens every listed port named chosenName
    // (never one whose name contains one of the maker's product names), or
    // the own virtual port when that is chosen. Each port opened with a name
    // is logged as "Opening MIDI controller: <name>"; a chosen port of which
    // none opened as "Error: MIDI output port could not be opened: <name>",
    // and the reel then says so (GetOptionText).
    void OpenMidiOutputDevices();
    // Makes option index of the list the chosen port and opens it; indexes
    // outside the list are ignored.
    void ChooseDevice(int index);

    // The port names (any thread but the audio thread): all of them, how
    // many, one (empty outside the list) and the place of one (-1 when it is
    // not listed).
    std::vector<std::string> GetDeviceNames() const;
    int GetDeviceCount() const;
    std::string GetDeviceName(int index) const;
    // The name as the reel and its list show it: with kNotOpenSuffix for the
    // chosen port while it could not be opened.
    std::string GetOptionText(int index) const;
    int FindDevice(const juce::String& name) const;
    // The names of the ports open now.
    std::vector<std::string> GetOpenPortNames() const;
    bool HasDeviceSelector() const { return deviceSelector != nullptr; }
    bool IsActive() const { return activity.load(); }

    juce::String chosenName;
    int32_t listRequest = -1; // >= 0: the next paint opens the full list
    Texture* labelTexture = nullptr;
    Texture* selectorTexture = nullptr;

private:
    MidiOutputPorts& ports;
    const int32_t hostKind;
    mutable std::mutex namesLock;
    std::vector<std::string> deviceNames;
    bool virtualListed = false; // the own virtual port is one of the names
    AudioHandOver<PortList> openOutputs;
    std::atomic<bool> activity{false};
    std::atomic<bool> chosenFailed{false}; // the chosen port did not open
    std::unique_ptr<MidiOutputPorts::Watch> deviceWatch;
    std::shared_ptr<DeviceSelector> deviceSelector;
};
