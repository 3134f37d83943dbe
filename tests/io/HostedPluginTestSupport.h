/*
 * Stands in for a real plug-in host, so a test can drive the module block by block and read back
 * what reached the plug-in. PluginRig builds engine, API, plug-in and module, and its Block passes
 * a note frame and then the audio through the module. The module calls into TestPlugin, which
 * records the call and writes a known output, while each TestParameter logs the values set on it.
 * TestLoop takes the place of the render loop when a test paints the panel.
 */
#pragma once

// Hosted plug-in module tests: a small plug-in instance of our own that shows
// what the module did to it (blocks, channels, MIDI, parameter values,
// programs), and a rig of engine, module API and module in rack slot 5.
#include "OutputModuleTestSupport.h"

#include "framework/RenderLoop.h"
#include "io/ExternalVSTModule.h"
#include "io/ExternalVSTParameterSelectorView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

namespace hostedtest
{
// A parameter that keeps every value it was set to.
class TestParameter : public juce::HostedAudioProcessorParameter
{
public:
    explicit TestParameter(juce::String parameterName) : name(std::move(parameterName)) {}
    float getValue() const override { return value; }
    // Repeated equal values are logged too, so the size of the log counts the calls and not the
    // changes.
    void setValue(float v) override
    {
        value = v;
        set.push_back(v);
    }
    float getDefaultValue() const override { return 0.0f; }
    // Cuts to the length asked for: "Cutoff Frequency" at 6 gives "Cutoff".
    juce::String getName(int maximumLength) const override { return name.substring(0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    float getValueForText(const juce::String& text) const override { return text.getFloatValue(); }
    // Rounds to whole percent: 0.256 gives "26 %".
    juce::String getText(float v, int) const override { return juce::String(juce::roundToInt(v * 100.0f)) + " %"; }
    juce::String getParameterID() const override { return name; }

    juce::String name;
    float value = 0.0f;
    std::vector<float> set;
};

// A plug-in whose output is channel c = 0.25 x (c + 1) on every sample.
// Parameters: "Volume" and "Pan" at the top, a group "Filter" with
// "Cutoff Frequency" and "Resonance" (flat indices 0 to 3).
class TestPlugin : public juce::AudioPluginInstance
{
public:
    explicit TestPlugin(int programCount = 0, juce::String pluginName = "Test Synth")
        : programs(programCount), name(std::move(pluginName))
    {
        juce::AudioProcessorParameterGroup tree;
        tree.addChild(std::make_unique<TestParameter>("Volume"));
        tree.addChild(std::make_unique<TestParameter>("Pan"));
        auto filter = std::make_unique<juce::AudioProcessorParameterGroup>("filter", "Filter", "|");
        filter->addChild(std::make_unique<TestParameter>("Cutoff Frequency"));
        filter->addChild(std::make_unique<TestParameter>("Resonance"));
        tree.addChild(std::move(filter));
        // The tree takes ownership of the parameters and is flattened in the order they were
        // added, so adding one before the group would shift the indices the tests use.
        setHostedParameterTree(std::move(tree));
    }

    // The cast is unchecked; it holds because the constructor adds only TestParameter objects. The
    // index must be 0 to 3.
    TestParameter& Parameter(int i) { return *static_cast<TestParameter*>(getParameters()[i]); }

    const juce::String getName() const override { return name; }
    void fillInPluginDescription(juce::PluginDescription& d) const override
    {
        d.name = name;
        d.pluginFormatName = "Test";
    }
    void prepareToPlay(double rate, int block) override { prepared.push_back({rate, block}); }
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ++blocks;
        channels = buffer.getNumChannels();
        frames = buffer.getNumSamples();
        // Replaced on every block, while the block count and the parameters' logs keep growing, so
        // a test must read the MIDI before it runs another block.
        received = outputtest::Flatten(midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(c, i, 0.25f * static_cast<float>(c + 1));
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return programs; }
    int getCurrentProgram() override { return program; }
    void setCurrentProgram(int i) override { program = i; }
    const juce::String getProgramName(int i) override { return "Program " + juce::String(i); }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    int programs = 0;
    int program = 0;
    juce::String name;
    int blocks = 0;
    int channels = 0;
    int frames = 0;
    outputtest::Messages received;
    std::vector<std::pair<double, int>> prepared;
};

// A render loop that keeps the views it is asked to open.
class TestLoop : public RenderLoop
{
public:
    ~TestLoop() override
    {
        // The loop owns the views it was handed, so a test must not delete them itself.
        for (View* v : opened)
            delete v;
    }
    int64_t GetFrameCount() const override { return frames; }
    void OpenView(View* view) override { opened.push_back(view); }
    int64_t frames = 1;
    std::vector<View*> opened;
};

// A hosted plug-in module over a TestPlugin in rack slot 5.
struct PluginRig
{
    // Members are destroyed in reverse order, so the engine goes before the logger it was built
    // with.
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    outputtest::OutputTestAPI api{5};
    std::unique_ptr<TestPlugin> plugin;
    std::unique_ptr<ExternalVSTModule> module;
    SignalBlock audio{128};

    explicit PluginRig(int inputs = 0, int outputs = 2, bool acceptsMidi = true, int programs = 0, bool learn = true)
        : plugin(std::make_unique<TestPlugin>(programs))
    {
        module = std::make_unique<ExternalVSTModule>(api, 5, engine, plugin.get(), inputs, outputs, acceptsMidi, learn,
                                                     LoadData{});
        module->Prepare(false, 48000, 128);
        Publish();
    }
    ~PluginRig()
    {
        // The module lets go of the plug-in while both still exist, and is destroyed before the
        // plug-in it holds a pointer to.
        module->PluginReleasing();
        module.reset();
    }

    ParameterRecord& Edit(int parameter) { return api.Record(5, parameter); }
    // Tests call this after changing the mix or binding a knob, before they run the next block.
    void Publish() { api.audio = api.edit; }
    void Block(OndrelFrame& frame)
    {
        OndrelFrame* passed = module->ProcessNoteFrame(&frame);
        // The module works on the rig's block in place, so a second call without a refill starts
        // from the first one's output.
        module->ProcessAudioFrame(audio, passed);
    }
    void EmptyBlock()
    {
        OndrelFrame empty;
        Block(empty);
    }
};
} // namespace hostedtest
