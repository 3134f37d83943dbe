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

// The rack module "MIDI Device": brings a MIDI keyboard or controller into
// the rack. Notes of the chosen inputs become voices merged into the rack's
// note frame; controllers 1..127 become the values of the module's ten
// controller parameters (kind-110 records reading a 64-block history), which
// cables carry to other modules. Three rows on the panel choose a
// controller ("LEARN CC", "CC 001".."CC 127") and a mode (" - ", "INVERT",
// "LATCH") for parameters 0..2; a row on "LEARN CC" takes the next controller
// that moves.
//
// Threads:
// - MIDI input thread(s): handleIncomingMidiMessage only pushes into the
//   processor's MIDI FIFO (any number of inputs may call at once; a full
//   FIFO gives up its oldest message).
// - Audio thread: ProcessNoteFrame (the processor's block, then the merge);
//   ObserveFrame, inside the host's try-lock, applies learned controllers.
//   The audio thread never touches the device list or the open inputs.
// - Render thread: the panel and the selectors under the host lock; they
//   write parameter records directly and may reopen inputs.
// - Message thread: DeviceListChanged, from the device-list watcher.
// The device name, the device list and the open inputs are the
// MidiInputSelection's, under its one lock (render, message and loading
// threads only; never the MIDI callback nor the audio thread).
class MIDIDeviceModule : public OndrelModule, public juce::MidiInputCallback
{
public:
    class Processor; // io/MIDIDeviceModuleProcessor.h

    static constexpr int kRows = 3;                  // rows painted and saved
    static constexpr int kControllerParameters = 10; // parameters 0..9
    static constexpr int kSelectors = 12;
    static constexpr int kModeInvert = 1;
    static constexpr int kModeLatch = 2;
    static constexpr const char* kNoDevice = MidiInputSelection::kNoDevice;
    static constexpr const char* kAnyDevice = MidiInputSelection::kAnyDevice;

    // The device list; choosing an entry reopens the inputs.
    using DeviceSelector = MidiInputSelector;

    // ports: where the inputs come from (the system's unless a test says).
    MIDIDeviceModule(ModuleAPI& api, OndrelEngine& engine, const LoadData& data,
                     MidiInputPorts& ports = MidiInputPorts::System());
    ~MIDIDeviceModule() override;

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    void ObserveFrame(OndrelFrame* frame) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    // "No MIDI Controller", the inputs whose names do not begin with a
    // product name (system order), "Any MIDI Controller".
    void ListInputDevices();
    // Closes every open input, then opens those the device name stands for.
    void OpenInputDevices();
    // The system's inputs changed: "Any MIDI Controller" opens the new ones.
    void DeviceListChanged();
    // A saved "Modulation" block into parameter row.
    void LoadModulationBlock(const StateTextNode& block, int row);

    juce::String GetDeviceName() const;
    std::vector<std::string> GetDeviceList() const;
    std::vector<juce::String> GetOpenInputNames() const;

    // A controller record for controller cc in mode, reading history.
    static ParameterRecord MakeControllerRecord(int cc, int mode, const std::atomic<float>* history);
    static bool IsControllerRecord(const ParameterRecord& record) { return record.kind == kExternalValueKind; }
    // Whether an input name begins with / contains one of the product names.
    static bool BeginsWithProductName(const juce::String& name);
    static bool ContainsProductName(const juce::String& name);

    OndrelEngine& engine;
    const int rowCount = kRows;
    OndrelFrame output;
    Texture* ccTextures[kSelectors] = {};
    Texture* latchTextures[kSelectors] = {};
    Texture* deviceTexture = nullptr;
    int pendingSelector = -1; // render thread: the CC selector whose list opens next
    // Row i's reels: its controller (io/ControllerReel.h; a click asks the
    // panel to open the full list, option 0 frees the parameter for learning)
    // and its mode (controller records only).
    std::vector<OptionSelector> ccSelectors;
    std::vector<OptionSelector> latchSelectors;
    DeviceSelector deviceSelector;
    std::unique_ptr<Processor> processor;

private:
    // The record the controller reel's option v stands for.
    void SetController(int parameter, int v);
    void SetMode(int parameter, int mode);
    void MarkSelectorsForRedraw();

    MidiInputSelection devices;
    std::vector<int32_t> mergeIds; // room reserved once: the merge does not allocate
};
