// A host restoring a plug-in state the built VST3 cannot read (a damaged
// project, a state of another program): the plug-in stays as quiet as a new
// instance, keeps sending the notes it hears and logs why it refused the state.
#include "PluginHostSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#if defined(TONVIK_VST3_BINARY) && defined(TONVIK_VST2_BINARY)

namespace
{
using plugintest::Arpeggio;
using plugintest::HostedPlugin;
using plugintest::NoteOn;

constexpr int kBlock = 256;

// Plays silence until the log holds text after its first from characters
// (the plug-in writes it as it goes).
bool WaitForLog(HostedPlugin& host, const juce::File& log, int from, const juce::String& text)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end)
    {
        if (log.loadFileAsString().substring(from).contains(text))
            return true;
        host.Block(nullptr, kBlock);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// JUCE's VST3 host keeps the plug-in's own state as base64 text of an
// "IComponent" element in its state: the plug-in's part of hostState.
juce::MemoryBlock PluginPart(const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock part;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize())))
    {
        if (auto* component = xml->getChildByName("IComponent"))
            part.fromBase64Encoding(component->getAllSubText());
    }
    return part;
}

// hostState with the plug-in's part replaced.
juce::MemoryBlock WithPluginPart(const juce::MemoryBlock& hostState, const juce::MemoryBlock& part)
{
    juce::MemoryBlock out;
    auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
    if (component != nullptr)
    {
        component->deleteAllTextElements();
        component->addTextElement(part.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary(*xml, out);
    }
    return out;
}

class HostedPluginState : public plugintest::ArpeggioTest
{
};
} // namespace

TEST_F(HostedPluginState, AStateThatCannotBeReadLeavesTheRackOfANewInstance)
{
    const plugintest::Format vst3 = plugintest::Formats()[0];

    struct Case
    {
        const char* name;
        int bytes;          // -1: the first half of a saved state
        const char* logged; // what the log says about it (null: nothing reaches the plug-in)
        bool reloads;       // whether a rack is loaded again
    };
    // JUCE's VST3 wrapper hands an empty state on to no one.
    for (const Case c : {Case{"junk", 300, "Plug-in state of 300 bytes refused (Unknown format)", true},
                         Case{"truncated", -1, "bytes refused (Unknown format)", true},
                         Case{"short", 20, "Host state of 20 bytes ignored", false}, Case{"empty", 0, nullptr, false}})
    {
        SCOPED_TRACE(c.name);
        plugintest::PrivateHome home;
        auto format = vst3.make();
        HostedPlugin host(*format, vst3.file, kBlock);
        ASSERT_TRUE(host.IsReady()) << host.error;
        ASSERT_TRUE(host.WaitForMidi()) << "the rack never played";

        juce::MemoryBlock saved;
        host.instance->getStateInformation(saved);
        juce::MemoryBlock part;
        if (c.bytes < 0)
        {
            // The patch of the rack: one zstd frame (its magic number first),
            // cut in half.
            part = PluginPart(saved);
            ASSERT_GT(part.getSize(), 16u);
            EXPECT_EQ(static_cast<const uint8_t*>(part.getData())[0], 0x28);
            EXPECT_EQ(static_cast<const uint8_t*>(part.getData())[3], 0xfd);
            part.setSize(part.getSize() / 2);
        }
        else
        {
            for (int i = 0; i < c.bytes; ++i)
                part.append(&"not a patch "[i % 12], 1);
        }
        const juce::MemoryBlock state = WithPluginPart(saved, part);
        ASSERT_GT(state.getSize(), 0u);
        const juce::File log = home.Log("Tonvik Log VST3.txt");
        const int logged = log.loadFileAsString().length();
        host.instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));

        if (c.logged != nullptr)
        {
            EXPECT_TRUE(WaitForLog(host, log, logged, c.logged)) << log.loadFileAsString().substring(logged);
        }
        if (c.reloads)
        {
            EXPECT_TRUE(host.WaitForMidi(std::chrono::seconds(10))) << "the rack sends no MIDI";
        }

        host.inputPeak = host.outputPeak = 0.0f;
        // The notes of the twelve played, the low E first (which of them the
        // tracker hears depends a little on where its hops meet them).
        const std::vector<NoteOn> notes = host.Play(Arpeggio(), [] { return kBlock; });
        EXPECT_GE(notes.size(), 10u) << plugintest::Describe(notes);
        EXPECT_LE(notes.size(), 20u) << plugintest::Describe(notes);
        if (!notes.empty())
        {
            EXPECT_EQ(notes[0].note, 40) << plugintest::Describe(notes);
        }
        EXPECT_GT(host.inputPeak, 0.1f);
        EXPECT_LE(host.outputPeak, host.inputPeak) << "louder than the guitar";
    }
}

#endif
