#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "framework/OptionSelector.h"
#include "io/MidiInputPorts.h"
#include "io/MidiInputSelection.h"
#include "io/MidiInputSelector.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class OndrelEngine;

// The rack module "MIDI Control" (alias "MIDI Controller"): MIDI pedals and
// control surfaces steer the rack. Controllers 1..127 of the chosen device and
// of the note frame's controller list feed 64-block histories; the module's
// parameters 0..9 are ten controller outputs (kind-110 records: plain,
// "INVERT" or "LATCH") that other modules' parameters are cabled to. Two
// further controllers step through the patches of the current folder (with
// auto-repeat while held) and program changes load a patch by number. The
// device and the two patch controllers are kept in "Preferences/midicontrol.txt";
// the outputs travel with the patch. The note frame passes unchanged.
//
// Threads:
// - MIDI input thread(s): handleIncomingMidiMessage only pushes into the
//   processor's MIDI FIFO (any number of inputs at once).
// - Audio thread: ProcessAudioFrame (the processor's block, then the patch
//   loads); ObserveFrame, inside the host's try-lock, applies learned outputs.
// - Render thread: the panel, its keys and the selectors.
// - Message thread: DeviceListChanged, from the device-list watcher.
// Output records are written by the selectors and by ObserveFrame under one
// spin lock of the module's (ObserveFrame only tries it and leaves the
// updates for the next block). The device name, list and open inputs are the
// MidiInputSelection's, under its lock, which the audio thread and the MIDI
// callback never take.
class MIDIControlModule : public OndrelModule, public juce::MidiInputCallback
{
public:
    class Processor; // modules/midi/MIDIControlModuleProcessor.h

    static constexpr int kOutputs = 10;   // parameters 0..9
    static constexpr int kSelectors = 12; // lines: previous, next, outputs 0..9
    static constexpr int kModeInvert = 1;
    static constexpr int kModeLatch = 2;
    static constexpr int kDefaultPrevious = 14;
    static constexpr int kDefaultNext = 15;
    static constexpr int kUpKey = 0x10026;
    static constexpr int kDownKey = 0x10028;
    static constexpr const char* kPreferencesFile = "Preferences/midicontrol.txt";

    // ports: where the inputs come from (the system's unless a test says).
    MIDIControlModule(ModuleAPI& api, OndrelEngine& engine, const LoadData& data,
                      MidiInputPorts& ports = MidiInputPorts::System());
    ~MIDIControlModule() override;

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;
    // The same for a message from the input of that name.
    void HandleMessage(const juce::String& sourceName, const juce::MidiMessage& message);
    // The same at nowMs of the system clock (an "XTONE" press's debounce
    // time; tests give their own).
    void HandleMessage(const juce::String& sourceName, const juce::MidiMessage& message, int64_t nowMs);

    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void ObserveFrame(OndrelFrame* frame) override;
    void BuildPanel(const std::string& displayName) override;
    void PaintWithEvents(const Sprite& panel, MouseState& mouse, const KeyState& keys, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;

    // "No MIDI Controller", the inputs whose names do not begin with a
    // product name (system order), "Any MIDI Controller".
    void ListInputDevices();
    // Closes every open input, then opens those the device name stands for.
    void OpenInputDevices();
    // The system's inputs changed: "Any MIDI Controller" opens the new ones.
    void DeviceListChanged();
    // Reads "Preferences/midicontrol.txt"; a missing file changes nothing.
    void LoadPreferences();
    // The text of "Preferences/midicontrol.txt" for the current settings.
    std::string PreferencesText() const;

    juce::String GetDeviceName() const;
    // A name holding a double quote could not be read back: refused (false).
    bool SetDeviceName(const juce::String& name);
    std::vector<std::string> GetDeviceList() const;
    std::vector<juce::String> GetOpenInputNames() const;

    // Output i (0..9): controller cc (0 frees it) keeping an assigned
    // output's mode; or the mode of an assigned output.
    void SetOutputController(int output, int cc);
    void SetOutputMode(int output, int mode);
    // The output's controller, or 0 while it is free ("LEARN CC").
    int GetOutputController(int output) const;
    int GetOutputMode(int output) const;

    OndrelEngine& engine;
    Texture* panelTexture = nullptr;
    Texture* previousCaption = nullptr;
    Texture* nextCaption = nullptr;
    Texture* ccTextures[kSelectors] = {};
    Texture* latchTextures[kSelectors] = {};
    Texture* deviceTexture = nullptr;
    int selectorToOpen = -1;     // render thread: the CC selector whose list opens next
    bool openDeviceList = false; // render thread: the device list opens next
    // Line k's reels: its controller (io/ControllerReel.h; a click asks the
    // panel to open the full list, option 0 frees an output) and its mode
    // (lines 2..11 only). The device reel: choosing an entry reopens the
    // inputs, a click asks the panel to open the full list.
    std::vector<OptionSelector> ccSelectors;
    std::vector<OptionSelector> latchSelectors;
    MidiInputSelector deviceSelector;
    std::unique_ptr<Processor> processor;
    int32_t pendingPatchSteps = 0; // audio thread
    // Held while an output record is written off the audio thread (selectors,
    // loading); the frame observer only tries it.
    juce::SpinLock recordLock;

private:
    // Line k's controller: the previous- and next-patch controllers, then the
    // outputs'; 0 frees an output.
    int LineController(int line) const;
    void SetLineController(int line, int cc);
    void MarkSelectorsForRedraw();
    void PaintWide(const Sprite& panel, MouseState& mouse);
    void PaintNarrow(const Sprite& panel, MouseState& mouse);
    void PaintOutput(int output, const Sprite& socket, MouseState& mouse);
    void WritePreferences();
    void LoadOutputBlock(const StateTextNode& block, int output);

    MidiInputSelection devices;
};

// The toggle states of controllers from an "XTONE" pedal board, shared by all
// modules of the process: a press flips its controller's state unless any
// state flipped less than 200 ms before (the board sends a press twice), in
// which case the state is sent again unchanged. Safe from any thread.
namespace XtoneToggles
{
constexpr int64_t kDebounceMs = 200;
// The controller's value to send (127 on, 0 off) for a press at nowMs.
int Press(int controller, int64_t nowMs);
} // namespace XtoneToggles
