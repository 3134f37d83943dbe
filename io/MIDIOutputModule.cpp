/*
 * Sends the rack's MIDI to system output ports, or to the engine's queue when no port is open.
 * Listing fills deviceNames, choosing sets chosenName, and OpenMidiOutputDevices builds a port set
 * from it and publishes that through openOutputs, where OutputMidi picks it up for each block.
 * namesLock guards deviceNames and virtualListed; openOutputs and chosenFailed are used without
 * it. In hosts that get no ports there is no selector, and the panel shows a label in its place.
 */
#include "io/MIDIOutputModule.h"

#include "core/Texture.h"
#include "engine/OndrelEngine.h"
#include "framework/HostInfo.h"
#include "framework/ModuleAPI.h"
#include "framework/RenderLoop.h"
#include "io/MIDIOutputDeviceSelector.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
// Longest wait for the audio thread to let go of the port set being closed:
// it holds one for the length of a send, far below this.
constexpr int kCloseWaitMs = 100;

// Names of the maker's own instrument ports: never listed.
constexpr const char* kHiddenPrefixes[] = {"Microsoft ", "Tonvik", "Dunmor", "Sorrin", "Arvane", "Castova"};
// A port whose name holds one of these is the program's own: never opened.
constexpr const char* kOwnProducts[] = {"Tonvik", "Dunmor", "Arvane"};

bool HasPorts(int32_t hostKind)
{
    return hostKind == kHostStandalone || hostKind == kHostAudioUnit || hostKind == kHostAudioUnitV3;
}

bool IsListed(const juce::String& name)
{
    return std::none_of(std::begin(kHiddenPrefixes), std::end(kHiddenPrefixes),
                        [&](const char* prefix) { return name.startsWith(prefix); });
}

// Looks anywhere in the name, whereas IsListed looks at the beginning only. A port with a product
// name in the middle can therefore be listed but is not opened, and choosing it counts as failed.
bool IsOwnPort(const juce::String& name)
{
    return std::any_of(std::begin(kOwnProducts), std::end(kOwnProducts),
                       [&](const char* product) { return name.contains(product); });
}

// The loop-back drivers a new module sends to by default.
bool IsLoopBack(const std::string& name)
{
    return name.rfind("LoopBe", 0) == 0 || name.rfind("LoopMidi ", 0) == 0;
}

// Zeroes the samples of the block in place, whatever its kind.
void Silence(SignalBlock& block)
{
    if (auto* mono = block.Mono())
        std::fill(std::begin(mono->samples), std::end(mono->samples), 0.0f);
    else if (auto* stereo = block.Stereo())
    {
        std::fill(std::begin(stereo->left), std::end(stereo->left), 0.0f);
        std::fill(std::begin(stereo->right), std::end(stereo->right), 0.0f);
    }
    else if (auto* eight = block.EightChannels())
    {
        std::memset(eight->low, 0, sizeof eight->low);
        std::memset(eight->high, 0, sizeof eight->high);
    }
    else if (auto* buses = block.StereoBuses())
        for (auto& bus : buses->bus)
        {
            std::fill(std::begin(bus.left), std::end(bus.left), 0.0f);
            std::fill(std::begin(bus.right), std::end(bus.right), 0.0f);
        }
    else if (auto* split = block.Split())
        std::memset(split->part, 0, sizeof split->part);
}
} // namespace

MIDIOutputModule::MIDIOutputModule(ModuleAPI& moduleApi, int host, OndrelEngine& ondrelEngine, const LoadData& data)
    : MIDIOutputModule(moduleApi, host, ondrelEngine, data, MidiOutputPorts::System())
{
}

MIDIOutputModule::MIDIOutputModule(ModuleAPI& moduleApi, int host, OndrelEngine& ondrelEngine, const LoadData& data,
                                   MidiOutputPorts& systemPorts)
    : ExternalVSTModule(moduleApi, host, ondrelEngine, nullptr, 0, 0, true, true, data), ports(systemPorts),
      hostKind(moduleApi.GetHostInfo().hostKind)
{
    labelTexture = api.CreateTexture(1);
    selectorTexture = api.CreateTexture(1);
    // No plug-in, so no program reel: the port selector takes its place.
    programTexture = nullptr;

    // Leaves deviceSelector null and openOutputs empty, which PaintBody and OutputMidi answer with
    // the label and the engine's queue.
    if (!HasPorts(hostKind))
        return;
    ListMidiOutputDevices();
    deviceWatch = ports.WatchDeviceList([this] { ListMidiOutputDevices(); });

    std::vector<std::string> names = GetDeviceNames();
    const auto loopBack = std::find_if(names.begin(), names.end(), IsLoopBack);
    if (loopBack != names.end())
        chosenName = juce::String::fromUTF8(loopBack->c_str());
    else
    {
        // No loop-back driver: other programs subscribe to a port of our own.
        {
            const std::lock_guard<std::mutex> hold(namesLock);
            virtualListed = true;
        }
        // Listed again so that the virtual name is in deviceNames before it is chosen; otherwise
        // FindDevice would give -1 and the reel would show place 0.
        ListMidiOutputDevices();
        chosenName = kVirtualPortName;
    }
    OpenMidiOutputDevices();
    deviceSelector = std::make_shared<DeviceSelector>(*this, GetDeviceCount());
}

MIDIOutputModule::~MIDIOutputModule()
{
    // The list notice first: it must not reach a module being taken apart.
    deviceWatch.reset();
    // A list view may still share the selector, so dropping this pointer alone would leave the
    // view calling into a module that is gone.
    if (deviceSelector != nullptr)
        deviceSelector->Detach();
    deviceSelector.reset();
    openOutputs.Publish(nullptr); // closes every port: no block runs any more
}

// The system is asked before the lock is taken, and names is declared ahead of hold, so the old
// list swapped into it is freed after the lock is released. Place 0 is always kNoOutput, and the
// virtual port comes last.
void MIDIOutputModule::ListMidiOutputDevices()
{
    std::vector<std::string> names{kNoOutput};
    for (const juce::MidiDeviceInfo& info : ports.GetAvailableDevices())
        if (IsListed(info.name))
            names.push_back(info.name.toStdString());
    const std::lock_guard<std::mutex> hold(namesLock);
    if (virtualListed)
        names.push_back(kVirtualPortName);
    deviceNames.swap(names);
}

void MIDIOutputModule::OpenMidiOutputDevices()
{
    // Close first: the audio thread falls back to the engine's queue and the
    // old ports close here once no block holds them.
    openOutputs.Publish(nullptr);
    openOutputs.Drain(kCloseWaitMs);

    auto opened = std::make_shared<PortList>();
    // Drops a port that is null or has no name, so an empty list afterwards means that nothing
    // opened.
    const auto keep = [&](std::unique_ptr<MidiOutputPorts::Port> port) {
        if (port == nullptr || port->GetName().isEmpty())
            return;
        api.LogText(("Opening MIDI controller: " + port->GetName()).toRawUTF8(), true);
        opened->push_back(std::move(port));
    };
    bool chooseVirtual = false;
    {
        const std::lock_guard<std::mutex> hold(namesLock);
        chooseVirtual = virtualListed && chosenName == kVirtualPortName;
    }
    // System ports are matched by name but opened by identifier. The loop does not stop at the
    // first match, so two ports with the same name are both opened and both receive the MIDI.
    if (chooseVirtual)
        keep(ports.CreateNewDevice(kVirtualPortName));
    else if (chosenName != kNoOutput)
        for (const juce::MidiDeviceInfo& info : ports.GetAvailableDevices())
            if (!IsOwnPort(info.name) && info.name == chosenName)
                keep(ports.OpenDevice(info.identifier));

    // A chosen port that did not open (no ALSA sequencer, a port gone or
    // refused) is reported, not shown as open.
    const bool failed = chosenName.isNotEmpty() && chosenName != kNoOutput && opened->empty();
    chosenFailed.store(failed);
    if (failed)
        api.LogText(("Error: MIDI output port could not be opened: " + chosenName).toRawUTF8(), true);

    // An empty set is not published: the slot stays null and OutputMidi goes on using the engine's
    // queue.
    if (!opened->empty())
        openOutputs.Publish(std::move(opened));
    // Makes the reel read its text again, as the suffix for a failed port may have come or gone.
    if (deviceSelector != nullptr)
        deviceSelector->initialised = false;
}

void MIDIOutputModule::ChooseDevice(int index)
{
    if (index < 0 || index >= GetDeviceCount())
        return;
    chosenName = juce::String::fromUTF8(GetDeviceName(index).c_str());
    OpenMidiOutputDevices();
}

std::vector<std::string> MIDIOutputModule::GetDeviceNames() const
{
    const std::lock_guard<std::mutex> hold(namesLock);
    return deviceNames;
}

int MIDIOutputModule::GetDeviceCount() const
{
    const std::lock_guard<std::mutex> hold(namesLock);
    return static_cast<int>(deviceNames.size());
}

// The suffix is added only to the text shown. ChooseDevice takes its name from GetDeviceName, so
// the suffix does not get into chosenName, where it would match no port.
std::string MIDIOutputModule::GetOptionText(int index) const
{
    std::string name = GetDeviceName(index);
    if (chosenFailed.load() && !name.empty() && juce::String::fromUTF8(name.c_str()) == chosenName)
        name += kNotOpenSuffix;
    return name;
}

// Tests the index under the same lock as the read, since the list can shrink after a caller asked
// for its count; such a caller gets an empty string.
std::string MIDIOutputModule::GetDeviceName(int index) const
{
    const std::lock_guard<std::mutex> hold(namesLock);
    return index >= 0 && index < static_cast<int>(deviceNames.size()) ? deviceNames[static_cast<size_t>(index)]
                                                                      : std::string();
}

int MIDIOutputModule::FindDevice(const juce::String& name) const
{
    const std::string wanted = name.toStdString();
    const std::lock_guard<std::mutex> hold(namesLock);
    const auto found = std::find(deviceNames.begin(), deviceNames.end(), wanted);
    return found != deviceNames.end() ? static_cast<int>(found - deviceNames.begin()) : -1;
}

std::vector<std::string> MIDIOutputModule::GetOpenPortNames() const
{
    std::vector<std::string> names;
    // The shared_ptr keeps the set alive while its names are read, even if another set is
    // published meanwhile.
    if (const std::shared_ptr<PortList> open = openOutputs.Get())
        for (const auto& port : *open)
            names.push_back(port->GetName().toStdString());
    return names;
}

void MIDIOutputModule::OutputMidi(SignalBlock& block, const OndrelFrame&, const juce::MidiBuffer& out,
                                  juce::MidiBuffer&)
{
    activity.exchange(!out.isEmpty());
    // The set may be used only between Acquire and Release. A return in between would leave it
    // held, and closing the ports would then wait out kCloseWaitMs.
    PortList* open = openOutputs.Acquire();
    if (open == nullptr || open->empty())
        engine.QueueMidiOut(out);
    else
        for (const auto& port : *open)
            port->Send(out);
    openOutputs.Release();
    Silence(block);
}

void MIDIOutputModule::BuildPanel(const std::string& displayName)
{
    ExternalVSTModule::BuildPanel(displayName);
    if (labelTexture == nullptr)
        return;
    const Canvas2::Style& style = GetStyle();
    const Texture::Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
    labelTexture->Clear();
    labelTexture->FillBox(whole, 0.0f, 0.0f, style.backgroundColor + (style.flat != 0 ? 0.025f : 0.05f));
    // Hosts with ports show the selector in this place, so they need no text; the remaining kinds
    // get the plain box.
    if (hostKind == kHostVST2 || hostKind == kHostVST3)
        labelTexture->DrawText(kTrackLabel, whole, style.labelColor, 2, style.font);
}

void MIDIOutputModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    ExternalVSTModule::PaintBody(panel, mouse, loop);
    const Sprite area = api.LayoutRect(panel, 0.01f, 0.0f, 0.98f, 1.0f, 0.0f);
    const Sprite cell = api.LayoutRect(area, 0.26f, 0.11f, 0.48f, 0.21f, 0.0f);
    if (deviceSelector != nullptr)
    {
        if (selectorTexture != nullptr)
            deviceSelector->DrawSelector(api, cell, *selectorTexture, mouse, GetStyle(), -1);
    }
    else if (labelTexture != nullptr)
        api.DrawSprite(cell, labelTexture, 0.0f, IsActive() ? 1.0f : 0.0f);

    // Without a loop the request stays pending for a later paint. It is cleared once the view is
    // opened, so one click does not open a list on every paint.
    if (listRequest >= 0 && deviceSelector != nullptr && loop != nullptr)
    {
        loop->OpenView(new DeviceListView(api, *this, deviceSelector));
        listRequest = -1;
    }
}
