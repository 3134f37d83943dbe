// The built VST3 and VST2 plug-ins, loaded the way a host loads them: through
// JUCE's own plug-in formats, in this process.
#include "EngineTestSupport.h"
#include "PluginHostSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#if defined(TONVIK_VST3_BINARY) && defined(TONVIK_VST2_BINARY)

namespace
{
// What nm lists as defined in the binary's dynamic symbol table; demangled
// names with demangle.
std::string DynamicSymbols(const juce::File& binary, bool demangle = false)
{
    const std::string command =
        std::string(demangle ? "nm -DC" : "nm -D") + " --defined-only '" + binary.getFullPathName().toStdString() + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            out += line;
        pclose(pipe);
    }
    return out;
}

// Our own code's names, as nm -C prints them, that a plug-in must not export:
// the foundation's globals, the recogniser, the tuning library, the built-in
// fonts and the shared code. A host process with the same code (the program's own plug-in
// hosting) would otherwise take their place inside the plug-in.
const char* const kOwnNames[] = {"globalFPS", "globalTransport", "StateTextParser::", "GuitarRecognitionProcessor7::",
                                 "Tunings::", "RenderFonts::",   "OndrelPlayer::",    "TonvikInterface::"};

bool Exports(const std::string& symbols, const std::string& name)
{
    return symbols.find(" T " + name + "\n") != std::string::npos;
}

// The events as "time: bytes" lines, for failure messages.
std::string MidiText(const juce::MidiBuffer& midi)
{
    std::string text;
    for (const auto event : midi)
        text += std::to_string(event.samplePosition) + ": " +
                juce::String::toHexString(event.data, event.numBytes).toStdString() + "\n";
    return text;
}

// Lists the plug-in in the file, instantiates it, and runs a few blocks.
// logName: the log file the plug-in's controller writes in its data folder.
void HostPlugin(juce::AudioPluginFormat& format, const juce::String& fileOrBundle, const juce::String& logName)
{
    plugintest::PrivateHome home;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, fileOrBundle);
    ASSERT_EQ(types.size(), 1) << fileOrBundle;
    const juce::PluginDescription& description = *types[0];
    EXPECT_EQ(description.name, "Tonvik 3");
    // VST2 hosts show the version number with four parts.
    EXPECT_TRUE(description.version == "3.0.54" || description.version == "3.0.54.0") << description.version;
    EXPECT_EQ(description.manufacturerName, "Corvane");
    EXPECT_EQ(description.numInputChannels, 1);
    EXPECT_EQ(description.numOutputChannels, 2);

    juce::String error;
    auto instance = format.createInstanceFromDescription(description, 48000.0, 256, error);
    ASSERT_NE(instance, nullptr) << error;
    EXPECT_EQ(instance->getName(), "Tonvik 3");
    EXPECT_TRUE(instance->acceptsMidi());
    EXPECT_TRUE(instance->producesMidi());

    instance->setRateAndBufferSizeDetails(48000.0, 256);
    instance->prepareToPlay(48000.0, 256);
    const int channels = std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    ASSERT_GE(channels, 2);
    juce::AudioBuffer<float> buffer(channels, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        for (int i = 0; i < 256; ++i)
            buffer.setSample(0, i, 0.5f * std::sin(0.05f * static_cast<float>(i)));
        for (int k = 1; k < channels; ++k)
            buffer.clear(k, 0, 256);
        midi.clear();
        midi.addEvent(juce::MidiMessage::noteOn(1, 52, 0.7f), 3);
        instance->processBlock(buffer, midi);
        // An empty rack sounds nothing: neither the guitar nor the host's
        // MIDI come back.
        EXPECT_EQ(buffer.getMagnitude(0, 256), 0.0f);
        EXPECT_TRUE(midi.isEmpty()) << "block " << block << ": " << MidiText(midi);
    }
    instance->releaseResources();
    instance.reset();

    // The processor inside ran with its controller, engine and audio system.
    const juce::File log = home.Log(logName);
    const juce::String text = log.loadFileAsString();
    EXPECT_TRUE(text.contains("Preparing to play: 48000")) << log.getFullPathName() << "\n" << text;
    EXPECT_TRUE(text.contains("Releasing resources"));
}
} // namespace

TEST(PluginBinaries, Vst3BundleExportsTheLinuxEntryPointsAndRunsInAHost)
{
    const juce::File binary(TONVIK_VST3_BINARY);
    ASSERT_TRUE(binary.existsAsFile()) << binary.getFullPathName();
    const juce::File bundle = binary.getParentDirectory().getParentDirectory().getParentDirectory();
    EXPECT_EQ(bundle.getFileName(), "Tonvik 3.vst3");
    EXPECT_EQ(binary.getParentDirectory().getFileName(), "x86_64-linux");

    const std::string symbols = DynamicSymbols(binary);
    EXPECT_TRUE(Exports(symbols, "GetPluginFactory")) << symbols;
    EXPECT_TRUE(Exports(symbols, "ModuleEntry"));
    EXPECT_TRUE(Exports(symbols, "ModuleExit"));
    EXPECT_FALSE(Exports(symbols, "VSTPluginMain"));

    juce::VST3PluginFormat format;
    HostPlugin(format, bundle.getFullPathName(), "Tonvik Log VST3.txt");
}

TEST(PluginBinaries, NeitherPluginExportsOurOwnCode)
{
    for (const char* path : {TONVIK_VST3_BINARY, TONVIK_VST2_BINARY})
    {
        const juce::File binary(path);
        ASSERT_TRUE(binary.existsAsFile()) << path;
        const std::string symbols = DynamicSymbols(binary, true);
        ASSERT_NE(symbols.find(" T "), std::string::npos) << path << "\n" << symbols;
        for (const char* name : kOwnNames)
            EXPECT_EQ(symbols.find(name), std::string::npos) << path << " exports " << name;
    }
}

TEST(PluginBinaries, Vst2LibraryExportsItsEntryPointAndRunsInAHost)
{
    const juce::File binary(TONVIK_VST2_BINARY);
    ASSERT_TRUE(binary.existsAsFile()) << binary.getFullPathName();
    EXPECT_EQ(binary.getFileName(), "Tonvik 3.so");
    const std::string symbols = DynamicSymbols(binary);
    EXPECT_TRUE(Exports(symbols, "VSTPluginMain")) << symbols;
    EXPECT_FALSE(Exports(symbols, "GetPluginFactory"));

    juce::VSTPluginFormat format;
    HostPlugin(format, binary.getFullPathName(), "Tonvik Log VST.txt");
}

#endif

TEST(PluginBinaries, EngineHostsVst2BeforeVst3)
{
    enginetest::CollectingLogger log;
    OndrelEngine engine(log);
    ASSERT_EQ(engine.pluginFormatManager.getNumFormats(), 2);
    EXPECT_EQ(engine.pluginFormatManager.getFormat(0)->getName(), "VST");
    EXPECT_EQ(engine.pluginFormatManager.getFormat(1)->getName(), "VST3");
}
