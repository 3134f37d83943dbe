#include "modules/midi/MIDIControlModule.h"

#include "engine/OndrelEngine.h"
#include "framework/ModuleAPI.h"
#include "framework/PortType.h"
#include "io/MIDIDeviceModule.h"
#include "io/MidiInputListWatcher.h"
#include "modules/midi/MIDIControlModuleProcessor.h"

#include <juce_events/juce_events.h>

#include <array>
#include <string>

namespace
{
constexpr const char* kNoDevice = "No MIDI Controller";
constexpr const char* kAnyDevice = "Any MIDI Controller";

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
} // namespace

namespace XtoneToggles
{
namespace
{
std::array<std::atomic<uint8_t>, 128> states{};
std::atomic<int64_t> lastFlip{0};
} // namespace

int Press(int controller, int64_t nowMs)
{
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
    : OndrelModule(moduleApi, 2), engine(ondrelEngine), ports(inputPorts)
{
    panelTexture = api.CreateTexture(1);
    previousCaption = api.CreateTexture(1);
    nextCaption = api.CreateTexture(1);
    for (int i = 0; i < kSelectors; ++i)
    {
        ccTextures[i] = api.CreateTexture(1);
        latchTextures[i] = api.CreateTexture(1);
        ccSelectors[i].module = this;
        ccSelectors[i].line = i;
        latchSelectors[i].module = this;
        latchSelectors[i].line = i;
    }
    deviceTexture = api.CreateTexture(1);
    deviceSelector.module = this;
    processor = std::make_unique<Processor>(renderModulations);

    // Output 0 follows the sustain pedal, 1..9 controllers 1..9.
    for (int output = 0; output < kOutputs; ++output)
    {
        const int cc = output == 0 ? 64 : output;
        modulations[output] = MIDIDeviceModule::MakeControllerRecord(cc, 0, processor->ValueHistory(cc));
        api.SetPortType(0, output, kPortController);
    }

    ListInputDevices();
    watchLink = std::make_shared<WatchLink>();
    watchLink->module = this;
    watcher = std::make_shared<MidiInputListWatcher>(ports, [link = watchLink] {
        const juce::ScopedLock hold(link->lock);
        if (link->module != nullptr)
            link->module->DeviceListChanged();
    });
    LoadPreferences();
    if (data.state == nullptr || !LoadState(data))
        if (data.begin != nullptr && data.end != nullptr && data.end > data.begin)
            ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
}

MIDIControlModule::~MIDIControlModule()
{
    {
        const juce::ScopedLock hold(watchLink->lock);
        watchLink->module = nullptr;
    }
    {
        const juce::ScopedLock hold(deviceLock);
        openInputs.clear();
    }
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager != nullptr && !manager->isThisTheMessageThread())
        juce::MessageManager::callAsync([retired = std::move(watcher)]() mutable { retired.reset(); });
    watcher.reset();
    processor.reset();
}

void MIDIControlModule::handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message)
{
    HandleMessage(source != nullptr ? source->getName() : juce::String(), message);
}

void MIDIControlModule::HandleMessage(const juce::String& sourceName, const juce::MidiMessage& message)
{
    if (!message.isController() && !message.isProgramChange())
        return;
    if (message.isController() && sourceName == "XTONE" && message.getControllerNumber() != 7)
    {
        const int value = XtoneToggles::Press(message.getControllerNumber(), juce::Time::currentTimeMillis());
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
        if (event.value != 0)
        {
            pendingPatchSteps += event.value;
        }
        else if (pendingPatchSteps != 0)
        {
            const std::string steps =
                pendingPatchSteps > 0 ? "+" + std::to_string(pendingPatchSteps) : std::to_string(pendingPatchSteps);
            api.RunCommand(0, kCommandLoadPatch, steps);
            pendingPatchSteps = 0;
        }
        engine.patchStepper.exchange(pendingPatchSteps);
    }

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
    if (cc < 1 || cc > 127)
    {
        record = ParameterRecord(); // free for learning
        return;
    }
    const int mode = MIDIDeviceModule::IsControllerRecord(record) ? record.targetMode : 0;
    const float* history = mode == kModeLatch ? processor->LatchHistory(cc) : processor->ValueHistory(cc);
    record = MIDIDeviceModule::MakeControllerRecord(cc, mode, history);
}

void MIDIControlModule::SetOutputMode(int output, int mode)
{
    if (output < 0 || output >= kOutputs)
        return;
    const juce::SpinLock::ScopedLockType hold(recordLock);
    ParameterRecord& record = modulations[output];
    if (!MIDIDeviceModule::IsControllerRecord(record))
        return;
    const int cc = record.targetNumber;
    const float* history = mode == kModeLatch ? processor->LatchHistory(cc) : processor->ValueHistory(cc);
    record = MIDIDeviceModule::MakeControllerRecord(cc, mode, history);
}

int MIDIControlModule::GetOutputController(int output) const
{
    if (output < 0 || output >= kOutputs)
        return 0;
    const ParameterRecord& record = modulations[output];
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
    const juce::ScopedLock hold(deviceLock);
    const juce::Array<juce::MidiDeviceInfo> inputs = ports.List();
    std::vector<std::string> list;
    list.reserve(static_cast<size_t>(inputs.size()) + 2);
    list.emplace_back(kNoDevice);
    for (const juce::MidiDeviceInfo& input : inputs)
        if (!MIDIDeviceModule::BeginsWithProductName(input.name))
            list.push_back(input.name.toStdString());
    list.emplace_back(kAnyDevice);
    deviceList.swap(list);
}

void MIDIControlModule::OpenInput(const juce::MidiDeviceInfo& input)
{
    std::unique_ptr<MidiInputPorts::OpenInput> opened = ports.Open(input, *this);
    if (opened == nullptr)
        return;
    const juce::String name = opened->GetName();
    if (name.isEmpty())
        return; // closed again as it goes
    api.LogText(("Opening MIDI controller: " + name).toRawUTF8(), true);
    opened->Start();
    openInputs.push_back(std::move(opened));
}

void MIDIControlModule::OpenInputDevices()
{
    const juce::ScopedLock hold(deviceLock);
    openInputs.clear();
    if (deviceName != kNoDevice && deviceName.isNotEmpty())
    {
        const juce::Array<juce::MidiDeviceInfo> inputs = ports.List();
        const bool any = deviceName == kAnyDevice;
        for (const juce::MidiDeviceInfo& input : inputs)
        {
            const bool wanted =
                any ? !MIDIDeviceModule::BeginsWithProductName(input.name) && !IsGuitarSynthPort(input.name)
                    : input.name == deviceName && !NamesOwnPort(input.name);
            if (wanted)
                OpenInput(input);
        }
    }
    deviceSelector.initialised = false;
}

void MIDIControlModule::DeviceListChanged()
{
    const juce::ScopedLock hold(deviceLock);
    if (deviceName == kAnyDevice)
        OpenInputDevices();
    ListInputDevices();
}

juce::String MIDIControlModule::GetDeviceName() const
{
    const juce::ScopedLock hold(deviceLock);
    return deviceName;
}

bool MIDIControlModule::SetDeviceName(const juce::String& name)
{
    if (name.containsChar('"'))
    {
        api.LogText(("MIDI controller name not usable: " + name).toRawUTF8(), true);
        return false;
    }
    const juce::ScopedLock hold(deviceLock);
    deviceName = name;
    OpenInputDevices();
    return true;
}

std::vector<std::string> MIDIControlModule::GetDeviceList() const
{
    const juce::ScopedLock hold(deviceLock);
    return deviceList;
}

std::vector<juce::String> MIDIControlModule::GetOpenInputNames() const
{
    const juce::ScopedLock hold(deviceLock);
    std::vector<juce::String> names;
    for (const auto& input : openInputs)
        names.push_back(input->GetName());
    return names;
}
