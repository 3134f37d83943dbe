/*
 * Connects MIDI inputs to the rack's parameters and patch loading. Input callbacks only queue
 * messages in the processor; on the audio side ProcessAudioFrame runs the processor's block and
 * turns its patch steps and program numbers into load commands, and ObserveFrame copies learned
 * assignments into the output records. The selectors change the same records through
 * SetOutputController and SetOutputMode, with recordLock keeping the writers apart. Each record
 * points at a history inside the processor, so the processor has to exist before any record is
 * made. Choosing and opening devices is left to the devices member, guided by the name rules
 * below.
 */
#include "modules/midi/MIDIControlModule.h"

#include "engine/OndrelEngine.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "io/ControllerReel.h"
#include "io/MIDIDeviceModule.h"
#include "modules/midi/MIDIControlModuleProcessor.h"

#include <juce_events/juce_events.h>

#include <array>
#include <string>

namespace
{
// Ports of other makers' guitar synthesizers and converters: "Any" leaves them
// alone, they speak their own language.
bool IsGuitarSynthPort(const juce::String& name)
{
    return name.contains("GP-") || name.contains("SY-") || name.contains("GM-");
}

// A named device is never one of the program's own ports.
bool NamesOwnPort(const juce::String& name)
{
    return name.contains("Tonvik") || name.contains("Dunmor") || name.contains("Sorrin");
}

bool NotOwnPort(const juce::String& name)
{
    return !MIDIDeviceModule::BeginsWithProductName(name);
}

bool OpenedByAny(const juce::String& name)
{
    return NotOwnPort(name) && !IsGuitarSynthPort(name);
}

bool NamedDeviceAllowed(const juce::String& name)
{
    // Refuses the program's own names anywhere in the text. Guitar ports are not tested here, so
    // one can be opened by choosing it by name although OpenedByAny passes it over.
    return name.isNotEmpty() && !NamesOwnPort(name);
}

// A name holding a double quote could not be read back from the mapping file.
bool Writable(const juce::String& name)
{
    return !name.containsChar('"');
}

MidiInputSelection::Rules DeviceRules()
{
    MidiInputSelection::Rules rules;
    rules.listed = NotOwnPort;
    rules.openedByAny = OpenedByAny;
    rules.openedByName = NamedDeviceAllowed;
    rules.accepted = Writable;
    return rules;
}
} // namespace

namespace XtoneToggles
{
namespace
{
std::array<std::atomic<uint8_t>, 128> states{};
// One time is shared by all controllers, so a flip of one also blocks the others for the window.
std::atomic<int64_t> lastFlip{0};
} // namespace

int Press(int controller, int64_t nowMs)
{
    // The clamp bounds the index before it reaches the table of 128 states.
    const size_t c = static_cast<size_t>(ControllerHistories::Clamp(controller));
    int64_t last = lastFlip.load();
    // One flip per debounce window, whoever presses: the winner of the
    // exchange flips, everyone else resends the state.
    if (nowMs - last > kDebounceMs && lastFlip.compare_exchange_strong(last, nowMs))
        states[c].fetch_xor(1);
    return states[c].load() != 0 ? 127 : 0;
}
} // namespace XtoneToggles

MIDIControlModule::MIDIControlModule(ModuleAPI& moduleApi, OndrelEngine& ondrelEngine, const LoadData& data,
                                     MidiInputPorts& inputPorts)
    : OndrelModule(moduleApi, kModuleKindMidi), engine(ondrelEngine),
      devices(inputPorts, *this, moduleApi, DeviceRules(), [this] { deviceSelector.initialised = false; })
{
    panelTexture = api.CreateTexture(1);
    previousCaption = api.CreateTexture(1);
    nextCaption = api.CreateTexture(1);
    ccSelectors.reserve(kSelectors);
    latchSelectors.reserve(kSelectors);
    for (int i = 0; i < kSelectors; ++i)
    {
        ccTextures[i] = api.CreateTexture(1);
        latchTextures[i] = api.CreateTexture(1);
        // The line number is captured by value because these functions are called long after the
        // loop variable is gone.
        ccSelectors.emplace_back(
            ControllerReel::kControllerOptions, ControllerReel::ControllerName, [this, i] { return LineController(i); },
            [this, i](int v) { SetLineController(i, v); });
        // A click only leaves a request in selectorToOpen; no list is opened from inside the
        // selector's own call.
        ccSelectors.back().clicked = [this, i] {
            selectorToOpen = i;
            return true;
        };
        latchSelectors.emplace_back(
            ControllerReel::ModeNames(), [this, i] { return i >= 2 ? GetOutputMode(i - 2) : 0; },
            [this, i](int v) {
                if (i >= 2)
                    SetOutputMode(i - 2, v);
            });
    }
    deviceTexture = api.CreateTexture(1);
    deviceSelector.clicked = [this] {
        openDeviceList = true;
        return true;
    };
    deviceSelector.selection = &devices;
    deviceSelector.countUnderPointer = true;
    // Created before the loop below, which stores pointers to its histories in the records.
    // Learning looks for a free output in renderModulations, the array handed over here.
    processor = std::make_unique<Processor>(renderModulations);

    // Output 0 follows the sustain pedal, 1..9 controllers 1..9.
    for (int output = 0; output < kOutputs; ++output)
    {
        const int cc = output == 0 ? 64 : output;
        modulations[output] = MIDIDeviceModule::MakeControllerRecord(cc, 0, processor->ValueHistory(cc));
        api.SetPortType(0, output, kPortController);
    }

    ListInputDevices();
    devices.StartWatching();
    LoadPreferences();
    // A parsed state has priority. The raw bytes are tried only when there is no state or
    // LoadState refuses it, and only if they form a range that is not empty.
    if (data.state == nullptr || !LoadState(data))
        if (data.begin != nullptr && data.end != nullptr && data.end > data.begin)
            ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
}

MIDIControlModule::~MIDIControlModule()
{
    // No callback may reach the processor once it goes.
    devices.Close();
    processor.reset();
}

void MIDIControlModule::handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message)
{
    // A missing source becomes an empty name, which matches no special device, so its message
    // takes the ordinary path.
    HandleMessage(source != nullptr ? source->getName() : juce::String(), message);
}

void MIDIControlModule::HandleMessage(const juce::String& sourceName, const juce::MidiMessage& message)
{
    HandleMessage(sourceName, message, juce::Time::currentTimeMillis());
}

void MIDIControlModule::HandleMessage(const juce::String& sourceName, const juce::MidiMessage& message, int64_t nowMs)
{
    if (!message.isController() && !message.isProgramChange())
        return;
    // For this device the value sent is replaced by the stored toggle state: a press that switches
    // a controller off goes on as 0 whatever the board sent. Each such message counts as a press,
    // even one of value 0. Controller 7 is exempt and keeps its own value.
    if (message.isController() && sourceName == "XTONE" && message.getControllerNumber() != 7)
    {
        const int value = XtoneToggles::Press(message.getControllerNumber(), nowMs);
        processor->PushMessage(
            juce::MidiMessage::controllerEvent(message.getChannel(), message.getControllerNumber(), value));
        return;
    }
    processor->PushMessage(message);
}

OndrelFrame* MIDIControlModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    static const TransportState noPosition{};
    OndrelFrame* out = processor->ProcessAudioFrame(block, frame, noPosition);

    ControllerEvent event;
    while (processor->PopPatchStep(event))
    {
        // A non-zero event is a press or a repeat and is only added up; the zero event of the
        // release triggers the load. Holding the next pedal through one repeat adds 1 twice, and
        // letting go sends "+2". The total is a member because a press usually spans many blocks.
        if (event.value != 0)
        {
            pendingPatchSteps += event.value;
        }
        else if (pendingPatchSteps != 0)
        {
            // The plus sign is added by hand, since to_string writes only a minus. It sets a
            // relative step such as "+2" apart from the bare program number "2" sent further down.
            const std::string steps =
                pendingPatchSteps > 0 ? "+" + std::to_string(pendingPatchSteps) : std::to_string(pendingPatchSteps);
            // Steps that cancelled out to 0 do not reach this point, so pressing both ways equally
            // loads nothing.
            api.RunCommand(0, kCommandLoadPatch, steps);
            pendingPatchSteps = 0;
        }
        // Passes the running total to the engine after every event; it falls back to 0 once the
        // pedal is released.
        engine.patchStepper.exchange(pendingPatchSteps);
    }

    // When several program changes arrive in one block, the last one wins. -1 marks that none
    // came, as 0 is a valid program.
    int32_t program = -1;
    while (processor->PopProgram(event))
        program = event.value;
    if (program >= 0)
        api.RunCommand(0, kCommandLoadPatch, std::to_string(program));
    return out;
}

void MIDIControlModule::ObserveFrame(OndrelFrame*)
{
    // A selector writing a record now: the updates wait for the next block.
    const juce::SpinLock::ScopedTryLockType hold(recordLock);
    if (!hold.isLocked())
        return;
    ParameterUpdate update;
    // Learned records are applied here and not where they are learned, so that they are written
    // under the same lock as the selectors' changes.
    while (processor->PopUpdate(update))
        if (update.parameterIndex >= 0 && update.parameterIndex < kOutputs)
            modulations[update.parameterIndex] = update.record;
}

// ---------------------------------------------------------------------------
// Outputs

void MIDIControlModule::SetOutputController(int output, int cc)
{
    if (output < 0 || output >= kOutputs)
        return;
    const juce::SpinLock::ScopedLockType hold(recordLock);
    ParameterRecord& record = modulations[output];
    // Any number outside 1..127 frees the output, not just 0, and its mode is dropped with it.
    if (cc < 1 || cc > 127)
    {
        record = ParameterRecord(); // free for learning
        return;
    }
    // An output that was free starts in mode 0; an assigned one keeps its mode when its controller
    // changes.
    const int mode = MIDIDeviceModule::IsControllerRecord(record) ? record.targetMode : 0;
    const std::atomic<float>* history = mode == kModeLatch ? processor->LatchHistory(cc) : processor->ValueHistory(cc);
    record = MIDIDeviceModule::MakeControllerRecord(cc, mode, history);
}

void MIDIControlModule::SetOutputMode(int output, int mode)
{
    if (output < 0 || output >= kOutputs)
        return;
    const juce::SpinLock::ScopedLockType hold(recordLock);
    ParameterRecord& record = modulations[output];
    // A free output has no controller whose history could be attached, so a mode chosen for it is
    // ignored.
    if (!MIDIDeviceModule::IsControllerRecord(record))
        return;
    const int cc = record.targetNumber;
    // Latch mode reads a history of its own, while plain and inverted share the value history.
    // Changing the mode may therefore change the pointer, which is why the whole record is
    // rebuilt.
    const std::atomic<float>* history = mode == kModeLatch ? processor->LatchHistory(cc) : processor->ValueHistory(cc);
    record = MIDIDeviceModule::MakeControllerRecord(cc, mode, history);
}

int MIDIControlModule::GetOutputController(int output) const
{
    if (output < 0 || output >= kOutputs)
        return 0;
    const ParameterRecord& record = modulations[output];
    // 0 stands both for a free output and for an index out of range.
    return MIDIDeviceModule::IsControllerRecord(record) ? record.targetNumber : 0;
}

int MIDIControlModule::GetOutputMode(int output) const
{
    if (output < 0 || output >= kOutputs)
        return 0;
    const ParameterRecord& record = modulations[output];
    return MIDIDeviceModule::IsControllerRecord(record) ? record.targetMode : 0;
}

void MIDIControlModule::MarkSelectorsForRedraw()
{
    // Clears the same flag that the devices callback clears for the device reel, here for every
    // reel of the panel.
    deviceSelector.initialised = false;
    for (int i = 0; i < kSelectors; ++i)
    {
        ccSelectors[i].initialised = false;
        latchSelectors[i].initialised = false;
    }
}

// ---------------------------------------------------------------------------
// Devices

void MIDIControlModule::ListInputDevices()
{
    // This and the methods after it only forward. The module keeps no copy of the device name,
    // list or open inputs that could fall out of step with devices.
    devices.List();
}

void MIDIControlModule::OpenInputDevices()
{
    devices.Open();
}

void MIDIControlModule::DeviceListChanged()
{
    devices.DeviceListChanged();
}

juce::String MIDIControlModule::GetDeviceName() const
{
    return devices.GetName();
}

bool MIDIControlModule::SetDeviceName(const juce::String& name)
{
    return devices.Choose(name);
}

std::vector<std::string> MIDIControlModule::GetDeviceList() const
{
    return devices.GetList();
}

std::vector<juce::String> MIDIControlModule::GetOpenInputNames() const
{
    return devices.GetOpenInputNames();
}
