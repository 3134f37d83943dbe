/*
 * Builds the process-wide state the harnesses share: a private home folder, JUCE and one plug-in
 * processor. Initialise has to run before Plugin, because the processor needs JUCE running and its
 * catalogue comes from the listing written under the new HOME. RunWaitingCommands then drives the
 * work that the processor's controller queues, both while Plugin is being made and after each
 * input. Compress and PlainOrPacked keep no state and only shape input bytes.
 */
#include "FuzzSupport.h"

#include "app/CommandFifo.h"
#include "app/ScanForPluginsCommand.h"
#include "core/juce/UserDataDirectory.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz
{
namespace
{
// Equal to an empty juce::File until Initialise has run, which is how a repeated call is
// recognised.
juce::File home;

void ListZynReverb()
{
    const juce::File plugin("/usr/lib/vst/ZynReverb.so");
    if (!plugin.existsAsFile())
        return;
    juce::VSTPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, plugin.getFullPathName());
    // A load that fails leaves the list empty, so nothing is listed and the run goes on without
    // the plug-in.
    if (types.size() != 1)
        return;
    const juce::File folder = GetUserDataFolder().getChildFile("Plugins");
    folder.createDirectory();
    folder.getChildFile("VST_ZynReverb.txt").replaceWithText(types[0]->createXml()->toString());
}
} // namespace

void Initialise()
{
    if (home != juce::File())
        return;
    char pattern[] = "/tmp/tonvik-fuzz-home-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        std::abort();
    // mkdtemp has replaced the X's in place, so pattern now holds the real path. HOME must change
    // before ListZynReverb asks for the user data folder.
    setenv("HOME", pattern, 1);
    home = juce::File(pattern);
    // Never destroyed: JUCE's shut-down lists are function statics that may
    // be gone by the time a static of ours would end JUCE at exit.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI;
    juce::ignoreUnused(juce);
    ListZynReverb();
}

juce::File Home()
{
    return home;
}

Tvk2AudioProcessor& Plugin()
{
    static Tvk2AudioProcessor* processor = [] { // never destroyed, as JUCE above
        // JUCE reads this type while the processor is constructed, so it is set just before and
        // reset straight after.
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
        auto made = std::make_unique<Tvk2AudioProcessor>(1);
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        made->GetController().ScanForPlugins(false, false, ""); // the catalogue from the listed plug-ins
        RunWaitingCommands(made->GetController());
        return made.release();
    }();
    return *processor;
}

void RunWaitingCommands(TonvikInterface& controller)
{
    while (auto* taken = controller.GetCommandQueue().TryPop())
    {
        // Owns the popped command, so a dropped scan is deleted too.
        std::unique_ptr<TonvikInterface::Command> command(taken);
        if (dynamic_cast<TonvikInterface::ScanForPluginsCommand*>(command.get()) != nullptr)
            continue;
        command->Invoke();
        juce::String text;
        const auto start = juce::Time::getMillisecondCounter();
        while (!command->IsFinished(text))
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
            // The unsigned difference survives the counter's wrap: start 4294967290 and now 4 give
            // 10 ms.
            if (juce::Time::getMillisecondCounter() - start > 60000)
            {
                std::fprintf(stderr, "a command did not finish within a minute\n");
                std::abort();
            }
        }
    }
}

std::string Compress(const uint8_t* data, size_t size)
{
    // Worst-case size, so incompressible input fits too; the string is cut to the written length
    // below.
    std::string out(ZSTD_compressBound(size), '\0');
    const size_t written = ZSTD_compress(out.data(), out.size(), data, size, 1);
    if (ZSTD_isError(written))
        return {};
    out.resize(written);
    return out;
}

std::string PlainOrPacked(const uint8_t* data, size_t size)
{
    // Bytes 02 41 42 give "AB" as it is; 03 41 42 give a frame holding "AB". With size 0, size - 1
    // would wrap.
    return (data[0] & 1) != 0 ? Compress(data + 1, size - 1)
                              : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
}
} // namespace fuzz
