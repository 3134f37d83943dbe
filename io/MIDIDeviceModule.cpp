/*
 * Joins notes from MIDI inputs with the rack's frame and keeps a table of parameter records that
 * follow MIDI controllers. Messages are pushed into the processor; ProcessNoteFrame asks it for a
 * frame and merges that with the rack's, while ObserveFrame collects the parameter changes it
 * queued. The reels edit the same records through SetController and SetMode. Records point at
 * histories obtained from the processor, so it is created before them and before the devices are
 * watched.
 */
#include "io/MIDIDeviceModule.h"

#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "io/ControllerReel.h"
#include "io/MIDIDeviceModuleProcessor.h"

#include <juce_events/juce_events.h>

namespace
{
// Names of the maker's own programs: their ports are never listened to.
const char* const kProductNames[] = {"Tonvik", "Dunmor", "Sorrin", "Arvane", "Castova"};

bool NotOwnPort(const juce::String& name)
{
    return !MIDIDeviceModule::BeginsWithProductName(name);
}

// A named device: an exact match whose name holds no product name at all.
bool NamedDeviceAllowed(const juce::String& name)
{
    return !MIDIDeviceModule::ContainsProductName(name);
}

// Listing and opening by "any" reject only names that begin with a product name; opening by name
// rejects one anywhere in it. A port with such a name in the middle therefore passes the first two
// tests and fails the third.
MidiInputSelection::Rules DeviceRules()
{
    MidiInputSelection::Rules rules;
    rules.listed = NotOwnPort;
    rules.openedByAny = NotOwnPort;
    rules.openedByName = NamedDeviceAllowed;
    return rules;
}
} // namespace

MIDIDeviceModule::MIDIDeviceModule(ModuleAPI& moduleApi, OndrelEngine& ondrelEngine, const LoadData& data,
                                   MidiInputPorts& inputPorts)
    : OndrelModule(moduleApi, kModuleKindMidi), engine(ondrelEngine),
      devices(inputPorts, *this, moduleApi, DeviceRules(), [this] { deviceSelector.initialised = false; })
{
    processor = std::make_unique<Processor>(renderModulations);
    mergeIds.reserve(4 * kMaxFrameVoices);
    deviceTexture = api.CreateTexture(1);
    for (int i = 0; i < kControllerParameters; ++i)
    {
        ccTextures[i] = api.CreateTexture(1);
        latchTextures[i] = api.CreateTexture(1);
    }
    ccSelectors.reserve(kSelectors);
    latchSelectors.reserve(kSelectors);
    for (int i = 0; i < kSelectors; ++i)
    {
        const auto controller = [this, i] {
            return IsControllerRecord(modulations[i]) ? modulations[i].targetNumber : 0;
        };
        const auto mode = [this, i] { return IsControllerRecord(modulations[i]) ? modulations[i].targetMode : 0; };
        ccSelectors.emplace_back(ControllerReel::kControllerOptions, ControllerReel::ControllerName, controller,
                                 [this, i](int v) { SetController(i, v); });
        ccSelectors.back().clicked = [this, i] {
            pendingSelector = i;
            return true;
        };
        latchSelectors.emplace_back(ControllerReel::ModeNames(), mode, [this, i](int v) { SetMode(i, v); });
    }
    deviceSelector.selection = &devices;

    // Parameter 0 follows the sustain pedal, 1..9 controllers 1..9.
    for (int p = 0; p < kControllerParameters; ++p)
    {
        const int cc = p == 0 ? 64 : p;
        modulations[p] = MakeControllerRecord(cc, 0, processor->ValueHistory(cc));
        api.SetPortType(0, p, kPortController);
    }

    ListInputDevices();
    devices.StartWatching();
    // Saved state comes first; the raw bytes are a fallback when there is none or LoadState fails,
    // and an empty range is skipped. This runs last, so either one finds the default records and
    // the device list in place.
    if (data.state == nullptr || !LoadState(data))
        if (data.begin != nullptr && data.end != nullptr && data.end > data.begin)
            ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
}

MIDIDeviceModule::~MIDIDeviceModule()
{
    // No callback may reach the processor once it goes: stop watching and
    // close the inputs before it.
    devices.Close();
    processor.reset();
}

// The record holds a pointer to the history, not a value, so it is usable only while that history
// exists. It starts from defaults each time, so a replaced record hands on only what the caller
// passes in.
ParameterRecord MIDIDeviceModule::MakeControllerRecord(int cc, int mode, const std::atomic<float>* history)
{
    ParameterRecord record; // value fields 1.0, 0.25, 0.5, 0.5, 1.0, 1.0, 0.15; no links
    record.kind = kExternalValueKind;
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

// JUCE calls this on a MIDI thread of its own, so the message is only handed over. The source is
// ignored: several open inputs feed one stream.
void MIDIDeviceModule::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    processor->PushMessage(message);
}

OndrelFrame* MIDIDeviceModule::ProcessNoteFrame(OndrelFrame* frame)
{
    // Without a rack frame the last output's duration is used again, so MIDI notes are still
    // processed with a frame length.
    const float duration = frame != nullptr ? frame->durationInMs : output.durationInMs;
    processor->SetFrameDuration(duration);
    const OndrelFrame* device = processor->ProcessNoteFrame(frame);
    if (frame != nullptr)
        output.CopyContext(*frame);
    // Set after CopyContext, so this duration holds whatever the copy brought along.
    output.durationInMs = duration;

    // The rack's voices and the MIDI voices, each followed by id.
    mergeIds.clear();
    if (frame != nullptr)
        output.TrackFrame(*frame, mergeIds);
    output.TrackFrame(*device, mergeIds);
    // Needs the ids of both frames: called before the second TrackFrame, it would not be told of
    // the MIDI voices.
    output.KeepOnly(mergeIds);
    return &output;
}

void MIDIDeviceModule::ObserveFrame(OndrelFrame*)
{
    ParameterUpdate update;
    // Empties the queue; of several updates for one parameter the last one stays, and an index
    // outside the table is dropped.
    while (processor->PopUpdate(update))
        if (update.parameterIndex >= 0 && update.parameterIndex < kParameters)
            modulations[update.parameterIndex] = update.record;
}

// ---------------------------------------------------------------------------
// Devices

void MIDIDeviceModule::ListInputDevices()
{
    devices.List();
}

void MIDIDeviceModule::OpenInputDevices()
{
    devices.Open();
}

void MIDIDeviceModule::DeviceListChanged()
{
    devices.DeviceListChanged();
}

juce::String MIDIDeviceModule::GetDeviceName() const
{
    return devices.GetName();
}

std::vector<std::string> MIDIDeviceModule::GetDeviceList() const
{
    return devices.GetList();
}

std::vector<juce::String> MIDIDeviceModule::GetOpenInputNames() const
{
    return devices.GetOpenInputNames();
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
    // Changing the controller keeps the mode: a latched 7 set to 11 becomes a latched 11 reading
    // LatchHistory(11). A record without a controller begins at mode 0.
    const int mode = IsControllerRecord(record) ? record.targetMode : 0;
    record =
        MakeControllerRecord(v, mode, mode == kModeLatch ? processor->LatchHistory(v) : processor->ValueHistory(v));
}

// Only controller records have a mode to change. Latch reads a different history from the other
// modes, so the record is rebuilt around the matching one; altering targetMode alone would leave
// it on the old history.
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
