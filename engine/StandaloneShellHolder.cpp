/*
 * Owns the standalone program's processor and connects it to the audio and MIDI devices. Device
 * callbacks arrive here, have their input silenced if muted, and go on to the player, which runs
 * the processor while one is set. The processor's state and the device setup are kept in the
 * settings, and the state can also be saved to and loaded from files. The processor must be taken
 * from the player before it is deleted, and its channel counts must be known before the devices
 * are opened. Apart from the audio callback, the work belongs on the message thread.
 */
#include "engine/StandaloneShellHolder.h"

#include "app/TonvikInterface.h"
#include "core/juce/Base64Block.h"
#include "core/ThreadRole.h"
#include "engine/SilentAudioDeviceType.h"
#include "engine/Tvk2AudioProcessor.h"

// Supplied by the plug-in itself; the caller owns the processor it returns.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
const char* const kFilterStateKey = "filterState";
const char* const kAudioSetupKey = "audioSetup";
const char* const kLastStateFileKey = "lastStateFile";
constexpr double kStartRate = 44100.0;
constexpr int kStartBlockSize = 256;

// The dialog's content: the device selector (no MIDI controls, channels one
// by one) and, when the processor could feed its output back into its input,
// the input-mute toggle.
class SettingsComponent : public juce::Component
{
public:
    SettingsComponent(StandaloneShellHolder& holder, juce::AudioDeviceManager& manager, int maxInputs, int maxOutputs)
        : owner(holder), selector(manager, 0, maxInputs, 0, maxOutputs, false, false, false, false),
          showMute(holder.GetProcessorHasPotentialFeedbackLoop())
    {
        setOpaque(true);
        addAndMakeVisible(selector);
        if (showMute)
        {
            addAndMakeVisible(muteLabel);
            addAndMakeVisible(muteToggle);
            muteLabel.attachToComponent(&muteToggle, true);
            // Shares the holder's value instead of copying it, so a click on the toggle reaches
            // the holder's valueChanged.
            muteToggle.getToggleStateValue().referTo(holder.GetMuteInputValue());
        }
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    }

    void resized() override
    {
        // Placing the selector below triggers childBoundsChanged; the flag keeps that from
        // resizing this component again in the middle of its own layout.
        const juce::ScopedValueSetter<bool> resizing(isResizing, true);
        auto area = getLocalBounds();
        if (showMute)
        {
            const int itemHeight = selector.getItemHeight();
            auto row = area.removeFromTop(itemHeight);
            muteToggle.setBounds(row.withTrimmedLeft(row.proportionOfWidth(0.35f)).reduced(2, 0));
            area.removeFromTop(itemHeight / 2);
        }
        selector.setBounds(area);
    }

    // Follows the selector when it changes its own height, for example after another device type
    // is chosen.
    void childBoundsChanged(juce::Component* child) override
    {
        if (!isResizing && child == &selector)
            SetToRecommendedSize();
    }

    void SetToRecommendedSize()
    {
        const int itemHeight = selector.getItemHeight();
        // Must equal the height that resized takes off the top, or the selector would change size
        // on each pass. With items 24 high that is 24 for the row and 12 for the gap, 36 in all.
        const int extra = showMute ? itemHeight + itemHeight / 2 : 0;
        setSize(getWidth(), selector.getHeight() + extra);
    }

private:
    StandaloneShellHolder& owner;
    juce::AudioDeviceSelectorComponent selector;
    juce::Label muteLabel{{}, "Feedback Loop:"};
    juce::ToggleButton muteToggle{"Mute audio input"};
    bool showMute;
    bool isResizing = false;
};
} // namespace

// The device types the standalone program offers: the system's low-latency
// ones (ALSA, and JACK when its server answers), or only the silent test
// device.
class StandaloneShellHolder::DeviceManager : public juce::AudioDeviceManager
{
public:
    explicit DeviceManager(bool testDevice) : useTestDevice(testDevice) {}

    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        if (useTestDevice)
        {
            types.add(new SilentAudioDeviceType());
            return;
        }
        // The create functions return null where the platform lacks the type. The list owns the
        // types added to it.
        if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
            types.add(alsa);
        if (auto* jack = juce::AudioIODeviceType::createAudioIODeviceType_JACK())
        {
            // JUCE requires a scan before a type's device names can be read.
            jack->scanForDevices();
            if (jack->getDeviceNames(false).isEmpty())
                delete jack; // no JACK server running
            else
                types.add(jack);
        }
    }

private:
    bool useTestDevice;
};

// The order matters: the processor supplies the channel counts for opening the devices, and the
// stored state is restored before the player gets the processor, so no block is played with the
// default state. Until then the device may already be running, with no processor in the player.
StandaloneShellHolder::StandaloneShellHolder(juce::PropertiesFile* settingsFile, bool useTestDevice)
    : settings(settingsFile), deviceManagerOwner(std::make_unique<DeviceManager>(useTestDevice)),
      deviceManager(*deviceManagerOwner)
{
    shouldMuteInput.addListener(this);
    shouldMuteInput = false;

    CreatePlugin();

    const bool enableInput = GetNumInputChannels() > 0;
    SetupAudioDevices(enableInput);
    ReloadPluginState();
    StartPlaying();
}

// Takes the processor from the player before deleting it. The device callbacks may still run until
// ShutDownAudioDevices removes them, but then find no processor.
StandaloneShellHolder::~StandaloneShellHolder()
{
    StopPlaying();
    DeletePlugin();
    ShutDownAudioDevices();
}

void StandaloneShellHolder::CreatePlugin()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    // The AudioProcessor constructor reads this setting to learn its wrapper type, so it is set
    // just before the creation and put back right after.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    processor.reset(createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    jassert(processor != nullptr);
    // Leaves only the main buses active, the ones the channel counts below are taken from.
    processor->disableNonMainBuses();
    processor->setRateAndBufferSizeDetails(kStartRate, kStartBlockSize);
    processorHasPotentialFeedbackLoop = GetNumInputChannels() > 0 && GetNumOutputChannels() > 0;
}

// Stops playing itself, so the player is never left with a pointer to a deleted processor, whoever
// calls.
void StandaloneShellHolder::DeletePlugin()
{
    StopPlaying();
    processor.reset();
}

int StandaloneShellHolder::GetNumInputChannels() const
{
    if (processor == nullptr)
        return 0;
    const int channels = processor->getMainBusNumInputChannels();
    return channels > 0 ? channels : 0;
}

int StandaloneShellHolder::GetNumOutputChannels() const
{
    if (processor == nullptr)
        return 0;
    const int channels = processor->getMainBusNumOutputChannels();
    return channels > 0 ? channels : 0;
}

void StandaloneShellHolder::StartPlaying()
{
    // The player does not own the processor. If a device is already running, the player prepares
    // the processor for its rate and block size here.
    player.setProcessor(processor.get());
}

void StandaloneShellHolder::StopPlaying()
{
    player.setProcessor(nullptr);
}

// Changes only the value held in settings; writing the file is left to the PropertiesFile. The
// text must stay in the form that DecodeBase64Block reads in ReloadPluginState.
void StandaloneShellHolder::SavePluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;
    juce::MemoryBlock data;
    processor->getStateInformation(data);
    settings->setValue(kFilterStateKey, data.toBase64Encoding());
}

void StandaloneShellHolder::ReloadPluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;
    juce::MemoryBlock data;
    // A missing, empty or undecodable value leaves the new processor in its initial state.
    if (DecodeBase64Block(settings->getValue(kFilterStateKey), data) && data.getSize() > 0)
        processor->setStateInformation(data.getData(), static_cast<int>(data.getSize()));
}

// Replaces the processor with a fresh one and forgets the stored state; the devices stay open.
// onProcessorDeleting runs while the old processor still exists, so that its users can let go of
// it, and onProcessorCreated runs before the new one starts playing.
void StandaloneShellHolder::ResetToDefaultState()
{
    StopPlaying();
    if (onProcessorDeleting)
        onProcessorDeleting();
    DeletePlugin();
    if (settings != nullptr)
        settings->removeValue(kFilterStateKey);
    CreatePlugin();
    if (onProcessorCreated)
        onProcessorCreated();
    StartPlaying();
}

juce::File StandaloneShellHolder::GetLastFile() const
{
    juce::File file;
    if (settings != nullptr)
        file = juce::File(settings->getValue(kLastStateFileKey));
    // With nothing remembered yet, file choosers start in the user's documents folder.
    if (file == juce::File())
        file = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    return file;
}

void StandaloneShellHolder::SetLastFile(const juce::File& file)
{
    if (settings != nullptr)
        settings->setValue(kLastStateFileKey, file.getFullPathName());
}

void StandaloneShellHolder::AskUserToSaveState()
{
    // Held in a member because launchAsync returns at once and the chooser must live until its
    // callback has run.
    stateFileChooser = std::make_unique<juce::FileChooser>("Save current state", GetLastFile(), "*");
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::warnAboutOverwriting;
    stateFileChooser->launchAsync(flags, [this](const juce::FileChooser& chooser) {
        const juce::File file = chooser.getResult();
        // An empty file means the user cancelled. The processor is checked again because it may
        // have gone while the dialog was open.
        if (file == juce::File() || processor == nullptr)
            return;
        SetLastFile(file);
        // The file gets the raw state bytes, not the Base64 text used in the settings, and
        // AskUserToLoadState hands them back unchanged.
        juce::MemoryBlock data;
        processor->getStateInformation(data);
        if (!file.replaceWithData(data.getData(), data.getSize()))
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Error whilst saving",
                                                   "Couldn't write to the specified file!");
    });
}

void StandaloneShellHolder::AskUserToLoadState()
{
    stateFileChooser = std::make_unique<juce::FileChooser>("Load a saved state", GetLastFile(), "*");
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    stateFileChooser->launchAsync(flags, [this](const juce::FileChooser& chooser) {
        const juce::File file = chooser.getResult();
        if (file == juce::File() || processor == nullptr)
            return;
        // Remembered before reading, so the next chooser opens there even if this file cannot be
        // read.
        SetLastFile(file);
        juce::MemoryBlock data;
        if (file.loadFileAsData(data))
            processor->setStateInformation(data.getData(), static_cast<int>(data.getSize()));
        else
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Error whilst loading",
                                                   "Couldn't read from the specified file!");
    });
}

std::unique_ptr<juce::Component> StandaloneShellHolder::MakeSettingsComponent()
{
    int maxInputs = 0;
    int maxOutputs = 0;
    if (processor != nullptr)
    {
        // Uses the bus's default layout, not the current one, so the channels on offer do not
        // shrink with the layout in use.
        if (auto* bus = processor->getBus(true, 0))
            maxInputs = juce::jmax(0, bus->getDefaultLayout().size());
        if (auto* bus = processor->getBus(false, 0))
            maxOutputs = juce::jmax(0, bus->getDefaultLayout().size());
    }
    auto content = std::make_unique<SettingsComponent>(*this, deviceManager, maxInputs, maxOutputs);
    // The first size gives the selector a width to lay itself out in; the second call then fits
    // the height to the result.
    content->setSize(500, 550);
    content->SetToRecommendedSize();
    return content;
}

void StandaloneShellHolder::ShowAudioSettingsDialog()
{
    juce::DialogWindow::LaunchOptions options;
    // The dialog takes over the component and deletes it.
    options.content.setOwned(MakeSettingsComponent().release());
    options.dialogTitle = "Audio Device Settings";
    options.dialogBackgroundColour =
        juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

void StandaloneShellHolder::SetupAudioDevices(bool enableInput)
{
    // Registered before the devices are opened, so that audioDeviceAboutToStart is called when one
    // starts. The empty identifier on the next line means every enabled MIDI input.
    deviceManager.addAudioCallback(&maxSizeEnforcer);
    deviceManager.addMidiInputDeviceCallback({}, &player);

    std::unique_ptr<juce::XmlElement> savedState;
    // Null when no setup is stored. The last argument of initialise then lets the manager fall
    // back to a default device, as it also does when the stored one fails to open.
    if (settings != nullptr)
        savedState = settings->getXmlValue(kAudioSetupKey);

    const int inputs = enableInput ? GetNumInputChannels() : 0;
    int outputs = GetNumOutputChannels();
    // A MIDI effect without audio channels still needs a running device to drive its callback, so
    // one output is requested.
    if (outputs == 0 && inputs == 0 && processor != nullptr && processor->isMidiEffect())
        outputs = 1;
    const juce::String error = deviceManager.initialise(inputs, outputs, savedState.get(), true);
    if (deviceManager.getCurrentAudioDevice() == nullptr)
    {
        // The program runs on without sound; the log says what was tried.
        const juce::String text = DescribeNoDevice(deviceManager, error);
        if (auto* tonvik = dynamic_cast<Tvk2AudioProcessor*>(processor.get()))
            tonvik->GetController().Log(text);
        else
            juce::Logger::writeToLog(text);
    }
    else if (error.isNotEmpty())
        juce::Logger::writeToLog("Audio device: " + error);
}

// Builds one line naming each device type and the default device it would have used. With only
// ALSA, no devices, no requested names and no error text, it reads: Error: no audio device could
// be opened; tried ALSA (it lists no devices): no device to open (no sound card, no JACK server).
juce::String StandaloneShellHolder::DescribeNoDevice(juce::AudioDeviceManager& manager, const juce::String& error)
{
    juce::StringArray tried;
    for (juce::AudioIODeviceType* type : manager.getAvailableDeviceTypes())
    {
        const juce::StringArray outputs = type->getDeviceNames(false);
        const juce::StringArray inputs = type->getDeviceNames(true);
        if (outputs.isEmpty() && inputs.isEmpty())
        {
            tried.add(type->getTypeName() + " (it lists no devices)");
            continue;
        }
        // jmax turns a default index of -1 into 0. If one of the lists is empty, the lookup gives
        // an empty string, so a type with inputs only is described by its input.
        const juce::String output = outputs[juce::jmax(0, type->getDefaultDeviceIndex(false))];
        const juce::String input = inputs[juce::jmax(0, type->getDefaultDeviceIndex(true))];
        tried.add(type->getTypeName() + " \"" + (output.isNotEmpty() ? output : input) + "\"");
    }
    if (tried.isEmpty())
        tried.add("no device type");
    const juce::AudioDeviceManager::AudioDeviceSetup setup = manager.getAudioDeviceSetup();
    juce::String text = "Error: no audio device could be opened; tried " + tried.joinIntoString(", ");
    if (setup.outputDeviceName.isNotEmpty() || setup.inputDeviceName.isNotEmpty())
        text << "; asked for output \"" << setup.outputDeviceName << "\", input \"" << setup.inputDeviceName << "\"";
    text << ": " << (error.isNotEmpty() ? error : juce::String("no device to open (no sound card, no JACK server)"));
    return text;
}

void StandaloneShellHolder::SaveAudioDeviceState()
{
    if (settings == nullptr)
        return;
    // Null while the manager runs on default settings; the stored setup is then left as it is.
    if (auto xml = deviceManager.createStateXml())
        settings->setValue(kAudioSetupKey, xml.get());
}

// Saves the setup first, while the device is still open, then unregisters so that no further
// callback reaches this object.
void StandaloneShellHolder::ShutDownAudioDevices()
{
    SaveAudioDeviceState();
    deviceManager.removeMidiInputDeviceCallback({}, &player);
    deviceManager.removeAudioCallback(&maxSizeEnforcer);
}

// Copies the flag into an atomic, since the audio thread must not read a juce::Value directly.
void StandaloneShellHolder::valueChanged(juce::Value& value)
{
    muteInput = static_cast<bool>(value.getValue());
}

void StandaloneShellHolder::audioDeviceIOCallbackWithContext(const float* const* inputData, int numInputs,
                                                             float* const* outputData, int numOutputs, int numSamples,
                                                             const juce::AudioIODeviceCallbackContext& context)
{
    TONVIK_THREAD_ROLE_SCOPE(ThreadRole::Audio); // thread-role mark
    // Relaxed order is enough for the flag and the counter, as neither guards other data.
    if (muteInput.load(std::memory_order_relaxed))
    {
        emptyBuffer.clear();
        inputData = emptyBuffer.getArrayOfReadPointers();
        // The device may pass more channels than the silent buffer has: with 4 passed and 2 in the
        // buffer, 2 are used.
        numInputs = juce::jmin(numInputs, emptyBuffer.getNumChannels());
    }
    callbackCount.fetch_add(1, std::memory_order_relaxed);
    player.audioDeviceIOCallbackWithContext(inputData, numInputs, outputData, numOutputs, numSamples, context);
}

void StandaloneShellHolder::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    // Sized here so that the audio callback need not allocate: one channel per active input, two
    // if bits 0 and 1 are set.
    emptyBuffer.setSize(device->getActiveInputChannels().countNumberOfSetBits(), device->getCurrentBufferSizeSamples());
    emptyBuffer.clear();
    player.audioDeviceAboutToStart(device);
    player.setMidiOutput(deviceManager.getDefaultMidiOutput());
}

void StandaloneShellHolder::audioDeviceStopped()
{
    player.setMidiOutput(nullptr);
    player.audioDeviceStopped();
    // Freed last, once the player has been told that the device stopped.
    emptyBuffer.setSize(0, 0);
}
