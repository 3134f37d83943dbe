/*
 * Keeps the opened inputs in step with the chosen name. Choose goes through Open, which closes the
 * inputs first and then opens what the name and the rules allow; List only rebuilds the names to
 * show. Methods call one another while holding the lock, which works because juce::CriticalSection
 * is re-entrant. StartWatching is a separate step after construction, and Close cuts the watcher's
 * way back before it clears the inputs.
 */
#include "io/MidiInputSelection.h"

#include "framework/ModuleAPI.h"
#include "io/MidiInputListWatcher.h"

#include <juce_events/juce_events.h>

MidiInputSelection::MidiInputSelection(MidiInputPorts& inputPorts, juce::MidiInputCallback& inputCallback,
                                       ModuleAPI& moduleApi, Rules nameRules, std::function<void()> onReopened)
    : ports(inputPorts), callback(inputCallback), api(moduleApi), rules(nameRules), reopened(std::move(onReopened))
{
}

MidiInputSelection::~MidiInputSelection()
{
    Close();
}

void MidiInputSelection::StartWatching()
{
    // The watcher's callback shares ownership of the link and does not hold this object directly,
    // so the link is still there for a callback that comes after the selection is gone.
    watchLink = std::make_shared<WatchLink>();
    watchLink->selection = this;
    watcher = std::make_shared<MidiInputListWatcher>(ports, [link = watchLink] {
        const juce::ScopedLock hold(link->lock);
        if (link->selection != nullptr)
            link->selection->DeviceListChanged();
    });
}

void MidiInputSelection::Close()
{
    // A watcher callback running now finishes first; later ones find nothing
    // (and so cannot open inputs again).
    if (watchLink != nullptr)
    {
        const juce::ScopedLock hold(watchLink->lock);
        watchLink->selection = nullptr;
    }
    {
        const juce::ScopedLock hold(lock);
        inputs.clear();
    }
    // The watcher's timer goes on the message thread, where its callback runs.
    // Without a message loop no callback can run, and it goes here.
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (watcher != nullptr && manager != nullptr && !manager->isThisTheMessageThread())
        juce::MessageManager::callAsync([retired = std::move(watcher)]() mutable { retired.reset(); });
    watcher.reset();
}

void MidiInputSelection::List()
{
    const juce::ScopedLock hold(lock);
    const juce::Array<juce::MidiDeviceInfo> found = ports.List();
    std::vector<std::string> entries;
    entries.reserve(static_cast<size_t>(found.size()) + 2);
    entries.emplace_back(kNoDevice);
    for (const juce::MidiDeviceInfo& input : found)
        if (rules.listed(input.name))
            entries.push_back(input.name.toStdString());
    // The last entry, after the inputs: with two listed inputs the indexes run from 0 to 3, and
    // this one is 3.
    entries.emplace_back(kAnyDevice);
    list.swap(entries);
}

void MidiInputSelection::OpenInput(const juce::MidiDeviceInfo& input)
{
    std::unique_ptr<MidiInputPorts::OpenInput> opened = ports.Open(input, callback);
    if (opened == nullptr)
        return;
    const juce::String openedName = opened->GetName();
    if (openedName.isEmpty())
        return; // closed again as it goes
    api.LogText(("Opening MIDI controller: " + openedName).toRawUTF8(), true);
    opened->Start();
    inputs.push_back(std::move(opened));
}

void MidiInputSelection::Open()
{
    const juce::ScopedLock hold(lock);
    // Closing comes before the new listing, so an input that stays chosen is no longer held by
    // this object when it is opened again.
    inputs.clear();
    if (name != kNoDevice)
    {
        const juce::Array<juce::MidiDeviceInfo> found = ports.List();
        const bool any = name == kAnyDevice;
        for (const juce::MidiDeviceInfo& input : found)
        {
            // For a single name, each input that bears it is opened, not just the first, provided
            // openedByName agrees; the \"any\" choice asks openedByAny alone.
            const bool wanted =
                any ? rules.openedByAny(input.name) : input.name == name && rules.openedByName(input.name);
            if (wanted)
                OpenInput(input);
        }
    }
    if (reopened)
        reopened();
}

void MidiInputSelection::DeviceListChanged()
{
    const juce::ScopedLock hold(lock);
    // Any other choice leaves its open inputs alone, and only the list is rebuilt.
    if (name == kAnyDevice)
        Open();
    List();
}

bool MidiInputSelection::Choose(const juce::String& chosen)
{
    // Checked before anything changes, so a refused name leaves the old choice and its inputs as
    // they are.
    if (rules.accepted != nullptr && !rules.accepted(chosen))
    {
        api.LogText(("MIDI controller name not usable: " + chosen).toRawUTF8(), true);
        return false;
    }
    const juce::ScopedLock hold(lock);
    name = chosen;
    Open();
    return true;
}

void MidiInputSelection::ChooseListed(int index)
{
    const juce::ScopedLock hold(lock);
    // The lock stays held across the test and the read, so a rebuild on another thread cannot
    // shorten the list in between.
    if (index >= 0 && index < static_cast<int>(list.size()))
        Choose(juce::String(list[static_cast<size_t>(index)]));
}

juce::String MidiInputSelection::GetName() const
{
    const juce::ScopedLock hold(lock);
    return name;
}

std::vector<std::string> MidiInputSelection::GetList() const
{
    const juce::ScopedLock hold(lock);
    return list;
}

int MidiInputSelection::ListSize() const
{
    const juce::ScopedLock hold(lock);
    return static_cast<int>(list.size());
}

std::string MidiInputSelection::ListEntry(int index) const
{
    const juce::ScopedLock hold(lock);
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<size_t>(index)] : std::string();
}

int MidiInputSelection::SelectedIndex() const
{
    const juce::ScopedLock hold(lock);
    const std::string chosen = name.toStdString();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == chosen)
            return static_cast<int>(i);
    return 0;
}

std::vector<juce::String> MidiInputSelection::GetOpenInputNames() const
{
    const juce::ScopedLock hold(lock);
    std::vector<juce::String> names;
    // Taken from the inputs that really opened, so the result can be empty although a name is
    // chosen.
    for (const auto& input : inputs)
        names.push_back(input->GetName());
    return names;
}
