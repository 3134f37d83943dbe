#include "io/MIDIDeviceModule.h"

#include "framework/ModuleAPI.h"
#include "framework/PortType.h"
#include "io/MIDIDeviceModuleProcessor.h"
#include "io/MidiInputListWatcher.h"

#include <juce_events/juce_events.h>

namespace
{
// Names of the maker's own programs: their ports are never listened to.
const char* const kProductNames[] = {"Tonvik", "Dunmor", "Sorrin", "Arvane", "Castova"};
} // namespace

MIDIDeviceModule::MIDIDeviceModule(ModuleAPI& moduleApi, OndrelEngine& ondrelEngine, const LoadData& data,
                                   MidiInputPorts& inputPorts)
    : OndrelModule(moduleApi, 2), engine(ondrelEngine), ports(inputPorts)
{
    processor = std::make_unique<Processor>(renderModulations);
    mergeIds.reserve(4 * kMaxFrameVoices);
    deviceTexture = api.CreateTexture(1);
    for (int i = 0; i < kControllerParameters; ++i)
    {
        ccTextures[i] = api.CreateTexture(1);
        latchTextures[i] = api.CreateTexture(1);
    }
    for (int i = 0; i < kSelectors; ++i)
    {
        ccSelectors[i].module = this;
        ccSelectors[i].index = i;
        latchSelectors[i].module = this;
        latchSelectors[i].index = i;
    }
    deviceSelector.module = this;

    // Parameter 0 follows the sustain pedal, 1..9 controllers 1..9.
    for (int p = 0; p < kControllerParameters; ++p)
    {
        const int cc = p == 0 ? 64 : p;
        modulations[p] = MakeControllerRecord(cc, 0, processor->ValueHistory(cc));
        api.SetPortType(0, p, kPortController);
    }

    ListInputDevices();
    watchLink = std::make_shared<WatchLink>();
    watchLink->module = this;
    watcher = std::make_shared<MidiInputListWatcher>(ports, [link = watchLink] {
        const juce::ScopedLock hold(link->lock);
        if (link->module != nullptr)
            link->module->DeviceListChanged();
    });
    if (data.state == nullptr || !LoadState(data))
        if (data.begin != nullptr && data.end != nullptr && data.end > data.begin)
            ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
}

MIDIDeviceModule::~MIDIDeviceModule()
{
    // A watcher callback running now finishes first; later ones find no module
    // (and so cannot open inputs again).
    {
        const juce::ScopedLock hold(watchLink->lock);
        watchLink->module = nullptr;
    }
    // No callback may reach the processor once it goes: close the inputs before it.
    {
        const juce::ScopedLock hold(deviceLock);
        openInputs.clear();
    }
    // The watcher's timer goes on the message thread, where its callback runs.
    // Without a message loop no callback can run, and it goes here.
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager != nullptr && !manager->isThisTheMessageThread())
        juce::MessageManager::callAsync([retired = std::move(watcher)]() mutable { retired.reset(); });
    watcher.reset();
    processor.reset();
}

ParameterRecord MIDIDeviceModule::MakeControllerRecord(int cc, int mode, const float* history)
{
    ParameterRecord record; // value fields 1.0, 0.25, 0.5, 0.5, 1.0, 1.0, 0.15; no links
    record.kind = kControllerKind;
    record.target = history;
    record.targetNumber = cc;
    record.targetMode = mode;
    record.targetFlag = 0;
    return record;
}

bool MIDIDeviceModule::BeginsWithProductName(const juce::String& name)
{
    for (const char* product : kProductNames)
        if (name.startsWith(product))
            return true;
    return false;
}

bool MIDIDeviceModule::ContainsProductName(const juce::String& name)
{
    for (const char* product : kProductNames)
        if (name.contains(product))
            return true;
    return false;
}

void MIDIDeviceModule::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    processor->PushMessage(message);
}

OndrelFrame* MIDIDeviceModule::ProcessNoteFrame(OndrelFrame* frame)
{
    const float duration = frame != nullptr ? frame->durationInMs : output.durationInMs;
    processor->SetFrameDuration(duration);
    const OndrelFrame* device = processor->ProcessNoteFrame(frame);
    if (frame != nullptr)
        output.CopyContext(*frame);
    output.durationInMs = duration;

    // The rack's voices and the MIDI voices, each followed by id.
    mergeIds.clear();
    if (frame != nullptr)
        output.TrackFrame(*frame, mergeIds);
    output.TrackFrame(*device, mergeIds);
    output.KeepOnly(mergeIds);
    return &output;
}

void MIDIDeviceModule::ObserveFrame(OndrelFrame*)
{
    ParameterUpdate update;
    while (processor->PopUpdate(update))
        if (update.parameterIndex >= 0 && update.parameterIndex < kParameters)
            modulations[update.parameterIndex] = update.record;
}

// ---------------------------------------------------------------------------
// Devices

void MIDIDeviceModule::ListInputDevices()
{
    const juce::Array<juce::MidiDeviceInfo> inputs = ports.List();
    std::vector<std::string> list;
    list.reserve(static_cast<size_t>(inputs.size()) + 2);
    list.emplace_back(kNoDevice);
    for (const juce::MidiDeviceInfo& input : inputs)
        if (!BeginsWithProductName(input.name))
            list.push_back(input.name.toStdString());
    list.emplace_back(kAnyDevice);
    const juce::ScopedLock hold(deviceLock);
    deviceList.swap(list);
}

void MIDIDeviceModule::OpenInput(const juce::MidiDeviceInfo& input)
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

void MIDIDeviceModule::OpenInputDevices()
{
    const juce::ScopedLock hold(deviceLock);
    openInputs.clear();
    if (deviceName != kNoDevice)
    {
        const juce::Array<juce::MidiDeviceInfo> inputs = ports.List();
        const bool any = deviceName == kAnyDevice;
        for (const juce::MidiDeviceInfo& input : inputs)
        {
            // Any: every input not beginning with a product name; a named
            // device: an exact match whose name holds no product name at all.
            const bool wanted = any ? !BeginsWithProductName(input.name)
                                    : (!ContainsProductName(input.name) && input.name == deviceName);
            if (wanted)
                OpenInput(input);
        }
    }
    deviceSelector.initialised = false;
}

void MIDIDeviceModule::DeviceListChanged()
{
    const juce::ScopedLock hold(deviceLock);
    if (deviceName == kAnyDevice)
        OpenInputDevices();
    ListInputDevices();
}

juce::String MIDIDeviceModule::GetDeviceName() const
{
    const juce::ScopedLock hold(deviceLock);
    return deviceName;
}

std::vector<std::string> MIDIDeviceModule::GetDeviceList() const
{
    const juce::ScopedLock hold(deviceLock);
    return deviceList;
}

std::vector<juce::String> MIDIDeviceModule::GetOpenInputNames() const
{
    const juce::ScopedLock hold(deviceLock);
    std::vector<juce::String> names;
    for (const auto& input : openInputs)
        names.push_back(input->GetName());
    return names;
}

// ---------------------------------------------------------------------------
// Parameters

void MIDIDeviceModule::SetController(int parameter, int v)
{
    if (parameter < 0 || parameter >= kParameters)
        return;
    ParameterRecord& record = modulations[parameter];
    if (v <= 0 || v > 127)
    {
        record = ParameterRecord(); // free for learning
        return;
    }
    const int mode = IsControllerRecord(record) ? record.targetMode : 0;
    record =
        MakeControllerRecord(v, mode, mode == kModeLatch ? processor->LatchHistory(v) : processor->ValueHistory(v));
}

void MIDIDeviceModule::SetMode(int parameter, int mode)
{
    if (parameter < 0 || parameter >= kParameters || !IsControllerRecord(modulations[parameter]))
        return;
    ParameterRecord& record = modulations[parameter];
    const int cc = record.targetNumber;
    record =
        MakeControllerRecord(cc, mode, mode == kModeLatch ? processor->LatchHistory(cc) : processor->ValueHistory(cc));
}

void MIDIDeviceModule::MarkSelectorsForRedraw()
{
    deviceSelector.initialised = false;
    for (int i = 0; i < kSelectors; ++i)
    {
        ccSelectors[i].initialised = false;
        latchSelectors[i].initialised = false;
    }
}
