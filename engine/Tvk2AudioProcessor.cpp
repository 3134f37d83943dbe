/*
 * Connects a JUCE host to the engine: audio and MIDI pass from processBlock straight into the
 * FIFOs, while patch loads become commands for the controller. The constructor requests a start
 * patch in the plug-ins, and setStateInformation queues whatever the host saved. Saved state has
 * two forms, a prefixed patch path and the controller's own binary state, and the reader tells
 * them apart by the prefix. The FIFOs are reset both when playback is prepared and when resources
 * are released.
 */
#include "engine/Tvk2AudioProcessor.h"

#include "app/CommandFifo.h"
#include "app/LoadDAWPatchCommand.h"
#include "app/LoadPatchCommand.h"
#include "app/PreferencesFile.h"
#include "app/ScanForPluginsCommand.h"
#include "app/Tvk2AudioProcessorEditor.h"
#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/ThreadRole.h"
#include "engine/ExternalAudioSystem.h"
#include "engine/OndrelEngine.h"
#include "framework/MotherModuleAPI.h"
#include "framework/UserDataFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
bool IsPlugin(juce::AudioProcessor::WrapperType type)
{
    // Anything that is not the standalone program counts as a plug-in, including JUCE's undefined
    // wrapper type.
    return type != juce::AudioProcessor::wrapperType_Standalone;
}
} // namespace

// The header declares controller before fifos, and that order must stay: fifos is built from the
// engine and audio system that controller already has to own. The base class sets wrapperType, so
// it can be used in the initialisers.
Tvk2AudioProcessor::Tvk2AudioProcessor(int inputChannels)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", InputSetOf(inputChannels), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      controller(ProductNameOf(JucePlugin_Name), kVersion, wrapperType, {}),
      fifos(*controller.GetEngine(), *controller.GetAudioSystem())
{
    controller.LoadPatchSettingsPatch();

    if (IsPlugin(wrapperType))
    {
        // Queued the way modules ask for a patch by name.
        const juce::String mini = MiniPatchOf(controller.GetProductVariant());
        // Variants without a mini patch yield an empty name and queue nothing.
        if (mini.isNotEmpty() && controller.GetModuleHost() != nullptr)
            controller.GetModuleHost()->RunCommand(0, kCommandLoadPatch, mini.toStdString());
    }
}

Tvk2AudioProcessor::~Tvk2AudioProcessor()
{
    // The destructor body runs before the members are destroyed, so the player is released while
    // both the FIFOs and the controller still exist.
    controller.ReleasePlayer();
}

juce::AudioChannelSet Tvk2AudioProcessor::InputSetOf(int inputChannels)
{
    // Eight or more channels give the eight-channel set and exactly two give stereo; every other
    // count, such as 0 or 6, falls back to mono.
    if (inputChannels >= 8)
        return juce::AudioChannelSet::octagonal(); // one channel per string of a hexaphonic pickup
    return inputChannels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
}

void Tvk2AudioProcessor::Queue(std::unique_ptr<TonvikInterface::Command> command)
{
    // The controller pointer has to be set before the push, which gives the command away. The
    // command must not be null.
    command->controller = &controller;
    PushCommand(controller.GetCommandQueue(), std::move(command));
}

void Tvk2AudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    fifos.Reset();
    controller.Log("Preparing to play: " + juce::String(sampleRate) + "/" +
                   juce::String(maximumExpectedSamplesPerBlock));
    // Rounds to the nearest whole rate: 44099.6 becomes 44100, where a plain cast would give
    // 44099. The host's block size is logged but not passed on.
    controller.GetAudioSystem()->SetSampleRate(static_cast<int>(std::floor(sampleRate + 0.5)));
    controller.EnableOutputProcessing(true);
}

void Tvk2AudioProcessor::releaseResources()
{
    controller.Log("Releasing resources");
    controller.GetAudioSystem()->Suspend();
    fifos.Reset();
}

void Tvk2AudioProcessor::memoryWarningReceived()
{
    controller.Log("Warning: Too high memory usage", true);
}

bool Tvk2AudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    // Any input layout with at least one channel is accepted, so a host may choose a width other
    // than the one the constructor proposed. A disabled main input has no channels and is refused.
    return layouts.inputBuses.size() > 0 && layouts.getMainInputChannelSet().size() >= 1;
}

void Tvk2AudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    TONVIK_THREAD_ROLE_SCOPE(ThreadRole::Audio); // thread-role mark
    // Flushes denormal numbers to zero until the function returns; otherwise decaying signals can
    // make the arithmetic very slow.
    juce::ScopedNoDenormals noDenormals;
    // The MIDI buffer is emptied for Audio Units after this call, not before it, so the host's
    // incoming events still reach the FIFOs.
    fifos.ProcessBlock(buffer, midi, getTotalNumInputChannels(), getTotalNumOutputChannels(), getPlayHead(),
                       isNonRealtime());
    // Audio Unit hosts get no MIDI from an effect.
    if (wrapperType == wrapperType_AudioUnit || wrapperType == wrapperType_AudioUnitv3)
        midi.clear();
}

juce::AudioProcessorEditor* Tvk2AudioProcessor::createEditor()
{
    // JUCE takes ownership of the returned editor and deletes it.
    return new Tvk2AudioProcessorEditor(*this);
}

void Tvk2AudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // The hosted plug-ins' windows close before the state is written. They
    // belong to the message thread, where the controller's commands open and
    // close them too: a host that saves from another thread leaves them open.
    if (juce::MessageManager::existsAndIsCurrentThread())
        controller.CloseAllPluginWindows();
    controller.SavePreferences();

    const std::string& path = controller.GetCurrentPatchPath();
    if (!IsPlugin(wrapperType))
    {
        // A path of 5 bytes gives 27 + 5 + 1 = 33 bytes. An empty path still gives 28, which
        // passes the length test on restore, reads back as empty and loads nothing.
        destData.append(kStatePrefix, kStatePrefixLength);
        destData.append(path.data(), path.size());
        const char nul = 0;
        destData.append(&nul, 1);
        return;
    }
    ByteBuffer state;
    // When there is no state to save nothing is appended, and an empty state is ignored on
    // restore.
    if (controller.GetDAWState(path, state) && state.size > 0)
        destData.append(state.data, static_cast<size_t>(state.size));
}

void Tvk2AudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= kStatePrefixLength)
    {
        controller.Log("Host state of " + juce::String(std::max(0, sizeInBytes)) +
                       " bytes ignored: too short to hold a patch");
        return;
    }

    std::string path;
    // The prefix is tested in every wrapper, so a plug-in also accepts a state that holds a patch
    // path. The scan is queued ahead of the load in both branches.
    if (ReadPrefixedPath(data, sizeInBytes, path))
    {
        if (!path.empty())
        {
            Queue(std::make_unique<TonvikInterface::ScanForPluginsCommand>(false, true, std::string()));
            Queue(std::make_unique<TonvikInterface::LoadPatchCommand>(path));
        }
        return;
    }
    // The standalone program ignores a state without the prefix.
    if (IsPlugin(wrapperType))
    {
        Queue(std::make_unique<TonvikInterface::ScanForPluginsCommand>(false, true, std::string()));
        Queue(std::make_unique<TonvikInterface::LoadDAWPatchCommand>(data, sizeInBytes));
    }
}

bool Tvk2AudioProcessor::ReadPrefixedPath(const void* data, int size, std::string& path)
{
    // The size test comes first so that memcmp stays inside the state. On failure path is left as
    // it was.
    if (data == nullptr || size < kStatePrefixLength || std::memcmp(data, kStatePrefix, kStatePrefixLength) != 0)
        return false;
    // The path ends at its NUL, and never beyond the state.
    const char* text = static_cast<const char*>(data) + kStatePrefixLength;
    const size_t room = static_cast<size_t>(size - kStatePrefixLength);
    // With a 33-byte state room is 6; a NUL at offset 5 gives a path of 5 bytes, and without a NUL
    // all 6 are taken.
    const void* nul = std::memchr(text, 0, room);
    path.assign(text, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : room);
    return true;
}

juce::String Tvk2AudioProcessor::ProductNameOf(const juce::String& pluginName)
{
    // Just the last word is examined: "Tonvik 2 3" gives "Tonvik 2", while "Tonvik 3b" and "Tonvik
    // 0" stay whole. Requiring blank > 0 keeps a name such as " 3" from becoming empty.
    const int blank = pluginName.lastIndexOfChar(' ');
    if (blank > 0)
    {
        const juce::String number = pluginName.substring(blank + 1);
        if (number.isNotEmpty() && number.containsOnly("0123456789") && number.getLargeIntValue() >= 1)
            return pluginName.substring(0, blank);
    }
    return pluginName;
}

// A new variant needs its own case here to get a start patch; the constructor takes the empty
// default as "load nothing".
juce::String Tvk2AudioProcessor::MiniPatchOf(int productVariant)
{
    switch (productVariant)
    {
        case 10: return "TONVIK MINI";
        case 17: return "TONVIK HEX MINI";
        case 20: return "DUNMOR MINI";
        case 30: return "ARVANE MINI";
        default: return {};
    }
}

// Static because the bus layout is fixed in the constructor's initialisers, so the channel count
// must be known before a processor exists. Missing or unreadable preferences mean mono.
int Tvk2AudioProcessor::ReadInputMode()
{
    auto preferences = OpenFileTree(PreferencesFile::kFolder, false, false);
    if (preferences == nullptr || !preferences->IsValid())
        return 1;
    const auto root = preferences->ReadStateText(PreferencesFile::kFileName);
    if (root == nullptr)
        return 1;
    for (const auto& child : root->children)
        if (child != nullptr && child->name == "forcehex")
            return 8;
    return 1;
}

// JUCE calls this for each new instance and owns the result. A changed input preference therefore
// takes effect with the next instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Tvk2AudioProcessor(Tvk2AudioProcessor::ReadInputMode());
}
