// Hosted plug-ins in rack slots with the build's own module maker: Debian's
// ZynAddSubFX (VST2 instrument) and ZynReverb (VST2 effect) listed in a
// private "Plugins" folder as the scanner writes it, the companion amp
// plug-in, the parameter view with learning, and the teardown order.
#include "HostedPluginTestSupport.h"

#include "framework/ArchiveFileTree.h"
#include "framework/ExternalVSTProcessor.h"
#include "framework/HostedPluginModule.h"
#include "framework/ModuleAPIFactory.h"
#include "framework/ModuleCatalogue.h"
#include "framework/ModuleFactory.h"
#include "io/ExternalVSTParameterSelectorView.h"
#include "io/RemoteVSTModule.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hostedtest;

namespace
{
const char* const kZynInstrument = "/usr/lib/vst/ZynAddSubFX.so";
const char* const kZynEffect = "/usr/lib/vst/ZynReverb.so";

std::unique_ptr<ModuleAPI> MakeTestAPI(ModuleAPI&, int hostIndex)
{
    return std::make_unique<outputtest::OutputTestAPI>(hostIndex);
}

class Hosting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetModuleAPIMaker(MakeTestAPI);
        SetHostedPluginModuleMaker(nullptr); // the build's
    }
    void TearDown() override { SetModuleAPIMaker(nullptr); }

    // The plug-in file's description, written to the private "Plugins"
    // folder as the scanner's status file; the catalogue is built from it.
    juce::PluginDescription ScanIntoCatalogue(const char* path, const char* identifier)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        for (int i = 0; i < engine.pluginFormatManager.getNumFormats(); ++i)
            if (auto* f = engine.pluginFormatManager.getFormat(i); f->getName() == "VST")
                f->findAllTypesForFile(types, path);
        if (types.size() != 1)
            return {};
        const std::unique_ptr<juce::XmlElement> xml = types[0]->createXml();
        plugins.folder.createDirectory();
        (plugins / (juce::String(identifier) + ".txt").toRawUTF8()).replaceWithText(xml->toString());
        BuildModuleCatalogue(api, engine);
        return *types[0];
    }

    factorytest::DataSubFolder plugins{"Plugins"};
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    factorytest::RecordingAPI api;
};

ExternalVSTModule* ModuleOf(VSTHostProcessor* made)
{
    auto* host = dynamic_cast<ExternalVSTProcessor*>(made);
    return host != nullptr ? dynamic_cast<ExternalVSTModule*>(host->GetModule()) : nullptr;
}

// The host's own module API, which the test maker made.
outputtest::OutputTestAPI& HostAPI(VSTHostProcessor& made)
{
    return *static_cast<outputtest::OutputTestAPI*>(static_cast<ExternalVSTProcessor&>(made).GetModuleAPI());
}

double Rms(const SignalBlock& block)
{
    const SignalBlock::StereoArea* s = block.Stereo();
    if (s == nullptr)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < block.frames; ++i)
        sum += double(s->left[i]) * s->left[i] + double(s->right[i]) * s->right[i];
    return std::sqrt(sum / (2.0 * block.frames));
}
} // namespace

// The factory, given the scanned ZynAddSubFX, builds the hosted plug-in
// processor with its module; a guitar note (E3, then held) in legacy mode
// through it sounds, silence before it does not.
TEST_F(Hosting, ScannedZynAddSubFXSoundsAGuitarNote)
{
    if (!juce::File(kZynInstrument).existsAsFile())
        GTEST_SKIP() << "zynaddsubfx-vst is not installed";
    const juce::PluginDescription d = ScanIntoCatalogue(kZynInstrument, "VST_ZynAddSubFX");
    ASSERT_TRUE(d.isInstrument);
    juce::String error;
    std::unique_ptr<VSTHostProcessor> made =
        CreateProcessorForDescription(api, engine, d, LoadData{}, PluginHostID(8), error);
    ExternalVSTModule* module = ModuleOf(made.get());
    ASSERT_NE(module, nullptr) << error;
    EXPECT_EQ(module->numInputs, 0);
    EXPECT_EQ(module->numOutputs, 2);
    EXPECT_TRUE(module->learnEnabled);
    EXPECT_EQ(module->hostIndex, 8);

    outputtest::OutputTestAPI& hostApi = HostAPI(*made);
    module->formatSelector.DoAction(0); // legacy, channel 1: the synth's first part listens there
    hostApi.audio = hostApi.edit;
    made->Prepare(48000, 128);

    SignalBlock block{128};
    double silent = 0.0, sounding = 0.0;
    OndrelFrame empty;
    for (int b = 0; b < 8; ++b)
    {
        block.MakeCleared(SignalBlock::kStereo);
        made->ProcessAudioFrame(block, made->ProcessNoteFrame(&empty));
        silent = std::max(silent, Rms(block));
    }
    outputtest::FrameBuilder guitar;
    guitar.Add(1, 52.0f, 100.0f);
    for (int b = 0; b < 40; ++b)
    {
        block.MakeCleared(SignalBlock::kStereo);
        made->ProcessAudioFrame(block, made->ProcessNoteFrame(guitar.frame.get()));
        sounding = std::max(sounding, Rms(block));
        guitar.Next();
    }
    EXPECT_LT(silent, 1e-4);
    EXPECT_GT(sounding, 0.005);
}

// ZynReverb is an effect: it gets the block's audio and, at mix 1, returns
// its reverberated output; at mix 0 the block is untouched.
TEST_F(Hosting, ZynReverbProcessesTheBlock)
{
    if (!juce::File(kZynEffect).existsAsFile())
        GTEST_SKIP() << "zynaddsubfx-vst is not installed";
    const juce::PluginDescription d = ScanIntoCatalogue(kZynEffect, "VST_ZynReverb");
    ASSERT_FALSE(d.isInstrument);
    juce::String error;
    std::unique_ptr<VSTHostProcessor> made =
        CreateProcessorForDescription(api, engine, d, LoadData{}, PluginHostID(9), error);
    ExternalVSTModule* module = ModuleOf(made.get());
    ASSERT_NE(module, nullptr) << error;
    EXPECT_GE(std::max(module->numInputs, module->numOutputs), 1);
    outputtest::OutputTestAPI& hostApi = HostAPI(*made);
    made->Prepare(48000, 128);

    for (const double mix : {0.0, 1.0})
    {
        hostApi.Record(9, 0).SetValue(mix);
        hostApi.audio = hostApi.edit;
        SignalBlock block{128};
        double tail = 0.0;
        OndrelFrame empty;
        for (int b = 0; b < 60; ++b)
        {
            float left[SignalBlock::kMaxFrames] = {}, right[SignalBlock::kMaxFrames] = {};
            if (b == 0)
                left[0] = right[0] = 1.0f; // one click, then silence
            block.SetStereo(left, right);
            made->ProcessAudioFrame(block, made->ProcessNoteFrame(&empty));
            if (b >= 10)
                tail = std::max(tail, Rms(block));
        }
        if (mix == 0.0)
            EXPECT_EQ(tail, 0.0);
        else
            EXPECT_GT(tail, 1e-5); // the reverb's tail long after the click
    }
}

// A VST2 plug-in's state in a patch goes to JUCE's VST2 loader only when every
// size and count in it fits its bytes. Forged banks (fixtures) that claim 64
// parameters with one present, or a count whose program length overflows,
// leave ZynReverb's parameters as they were; ZynReverb's own saved state,
// inline or as the archive entry, restores the parameter that was changed.
TEST_F(Hosting, ZynReverbStatesMustFitTheirBytes)
{
    if (!juce::File(kZynEffect).existsAsFile())
        GTEST_SKIP() << "zynaddsubfx-vst is not installed";
    const juce::PluginDescription d = ScanIntoCatalogue(kZynEffect, "VST_ZynReverb");
    juce::String error;
    std::unique_ptr<VSTHostProcessor> first =
        CreateProcessorForDescription(api, engine, d, LoadData{}, PluginHostID(9), error);
    ExternalVSTModule* source = ModuleOf(first.get());
    ASSERT_NE(source, nullptr) << error;
    ASSERT_GE(source->plugin->getParameters().size(), 1);
    const float defaultValue = source->plugin->getParameters()[0]->getValue();
    source->plugin->getParameters()[0]->setValue(defaultValue < 0.5f ? 0.75f : 0.25f);
    const float savedValue = source->plugin->getParameters()[0]->getValue(); // in the plug-in's steps
    juce::MemoryBlock saved;
    source->plugin->getStateInformation(saved);
    ASSERT_GT(saved.getSize(), 0u);

    const juce::File fixtures = juce::File(TONVIK_SOURCE_DIR).getChildFile("tests/io/fixtures");
    struct Case
    {
        const char* what;
        juce::MemoryBlock state;
        bool inArchive;
        bool restores;
    };
    const auto fixture = [&](const char* name) {
        juce::MemoryBlock bytes;
        EXPECT_TRUE(fixtures.getChildFile(name).loadFileAsData(bytes)) << name;
        return bytes;
    };
    const Case cases[] = {
        {"parameters past the end", fixture("fxb-parameters-past-the-end.fxb"), false, false},
        {"parameter count overflow", fixture("fxb-parameter-count-overflow.fxb"), true, false},
        {"ZynReverb's own state inline", saved, false, true},
        {"ZynReverb's own state as archive entry", saved, true, true},
    };
    for (const Case& c : cases)
    {
        ArchiveFileTree archive;
        std::string text;
        if (c.inArchive)
        {
            archive.WriteBytes("plugin 9.bin", c.state.getData(), static_cast<int32_t>(c.state.getSize()));
            text = "state : \"plugin 9.bin\"\n";
        }
        else
            text = "state : \"" + c.state.toBase64Encoding().toStdString() + "\"\n";
        const std::unique_ptr<StateTextNode> state = StateTextParser::Parse("state : Output\n{\n" + text + "}\n");
        ASSERT_NE(state, nullptr);
        std::unique_ptr<VSTHostProcessor> made = CreateProcessorForDescription(
            api, engine, d, LoadData{state.get(), nullptr, nullptr, &archive}, PluginHostID(9), error);
        ExternalVSTModule* module = ModuleOf(made.get());
        ASSERT_NE(module, nullptr) << c.what << ": " << error;
        EXPECT_NEAR(module->plugin->getParameters()[0]->getValue(), c.restores ? savedValue : defaultValue, 1e-3)
            << c.what;
    }
}

// The companion amp plug-in's exact name gets exactly one module, the remote
// link without learning; any other name the plain module with learning. The
// host releases the plug-in before it deletes the module.
TEST_F(Hosting, CompanionAmpGetsExactlyOneRemoteLinkModule)
{
    outputtest::OutputTestAPI reference{3};
    {
        TestPlugin plain;
        ExternalVSTModule one(reference, 3, engine, &plain, 0, 2, true, true, LoadData{});
        one.PluginReleasing();
    }
    for (const char* name : {"Stratum AMP", "Stratum Amp"})
    {
        const bool remote = std::string(name) == "Stratum AMP";
        std::unique_ptr<juce::AudioPluginInstance> instance = std::make_unique<TestPlugin>(0, name);
        ExternalVSTProcessor host(api, engine, 3, instance, "", "", "", LoadData{});
        auto* module = dynamic_cast<ExternalVSTModule*>(host.GetModule());
        ASSERT_NE(module, nullptr) << name;
        EXPECT_EQ(dynamic_cast<RemoteVSTModule*>(module) != nullptr, remote) << name;
        EXPECT_EQ(module->learnEnabled, !remote) << name;
        // One module's worth of textures in the host's API: no second module was made.
        EXPECT_EQ(HostAPI(host).textures.size(), reference.textures.size()) << name;
    }
}

// The parameter view: groups and learning in column 0, the chosen group's
// parameters with their values in column 1, controllers in column 2.
TEST(ExternalVSTParameterView, ColumnsAndPicks)
{
    PluginRig rig;
    TestLoop loop;
    rig.module->OpenParameterView(1, loop);
    ASSERT_EQ(loop.opened.size(), 1u);
    auto& view = *static_cast<ExternalVSTModule::ParameterSelectorView*>(loop.opened[0]);
    EXPECT_EQ(view.GetItemCount(0), 2); // learn, "Filter"
    EXPECT_EQ(view.GetItemCount(1), 2); // "Volume", "Pan"
    EXPECT_EQ(view.GetItemCount(2), 128);

    EXPECT_TRUE(view.SelectItem(1, 0, 0.0f)); // the group: its parameters in column 1
    EXPECT_EQ(view.GetItemCount(1), 2);
    rig.plugin->Parameter(3).setValue(0.75f);
    EXPECT_FALSE(view.SelectItem(1, 1, 0.0f)); // "Resonance" (flat index 3) closes the list
    auto& assignments = rig.module->processor->knobAssignments;
    EXPECT_EQ(assignments[1].load(), 3);
    EXPECT_FLOAT_EQ(rig.Edit(11).x1, 0.75f);
    auto* widget = dynamic_cast<AbstractMIDIOutputModule::KnobWidget*>(rig.module->widgets[1].get());
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->caption, "Resonance");

    EXPECT_FALSE(view.SelectItem(5, 2, 0.0f));
    EXPECT_EQ(assignments[1].load(), -5);
    EXPECT_FALSE(view.SelectItem(0, 2, 0.0f)); // "-" only closes
    EXPECT_EQ(assignments[1].load(), -5);

    // Long names are cut to 10 characters for the knob.
    view.SelectItem(1, 0, 0.0f);
    view.SelectItem(0, 1, 0.0f);
    widget = dynamic_cast<AbstractMIDIOutputModule::KnobWidget*>(rig.module->widgets[1].get());
    EXPECT_EQ(widget->caption, "Cutoff Fre");
}

// Touching a control in the plug-in's editor (a gesture on its parameter)
// binds that parameter to the selected knob at the next frame whose count
// ends in 99, and the view closes; other frames only refresh.
TEST(ExternalVSTParameterView, LearnsTheTouchedParameter)
{
    PluginRig rig;
    TestLoop loop;
    rig.module->selectedKnob = 2;
    rig.module->OpenParameterView(2, loop);
    View& view = *loop.opened[0];
    const Sprite layout(1200, 720);
    MouseState mouse;
    const KeyState keys;
    loop.frames = 50;
    rig.plugin->Parameter(1).beginChangeGesture();
    rig.plugin->Parameter(1).endChangeGesture();
    EXPECT_TRUE(view.Draw(layout, layout, mouse, keys));
    EXPECT_EQ(rig.module->processor->knobAssignments[2].load(),
              AbstractMIDIOutputModule::AbstractProcessor::kNoAssignment);
    loop.frames = 199;
    EXPECT_FALSE(view.Draw(layout, layout, mouse, keys));
    EXPECT_EQ(rig.module->processor->knobAssignments[2].load(), 1);
    EXPECT_EQ(rig.module->selectedKnob, -1);

    // A touched index outside the plug-in's list binds nothing but still
    // closes the view.
    rig.module->selectedKnob = 3;
    rig.module->OpenParameterView(3, loop);
    auto& second = *static_cast<ExternalVSTModule::ParameterSelectorView*>(loop.opened[1]);
    second.touchedParameter.store(7);
    loop.frames = 299;
    EXPECT_FALSE(second.Draw(layout, layout, mouse, keys));
    EXPECT_EQ(rig.module->processor->knobAssignments[3].load(),
              AbstractMIDIOutputModule::AbstractProcessor::kNoAssignment);
}

// When the plug-in goes while its parameter view is open, the view lets go of
// the parameters first: later gestures reach no view, and the view closes at
// its next frame without touching the plug-in.
TEST_F(Hosting, ParameterViewLetsGoBeforeThePluginIsReleased)
{
    TestLoop loop;
    TestPlugin* raw = nullptr;
    {
        auto owned = std::make_unique<TestPlugin>();
        raw = owned.get();
        std::unique_ptr<juce::AudioPluginInstance> instance = std::move(owned);
        ExternalVSTProcessor host(api, engine, 6, instance, "", "", "", LoadData{});
        auto* module = dynamic_cast<ExternalVSTModule*>(host.GetModule());
        ASSERT_NE(module, nullptr);
        module->OpenParameterView(0, loop);
        auto* view = static_cast<ExternalVSTModule::ParameterSelectorView*>(loop.opened[0]);
        raw->Parameter(2).beginChangeGesture();
        EXPECT_EQ(view->touchedParameter.load(), 2);
        view->touchedParameter.store(-1);

        // What the host does first when it goes.
        module->PluginReleasing();
        raw->Parameter(2).beginChangeGesture();
        EXPECT_EQ(view->touchedParameter.load(), -1);
        EXPECT_EQ(module->plugin, nullptr);
    } // plug-in, then module deleted
    const Sprite layout(1200, 720);
    MouseState mouse;
    loop.frames = 99;
    EXPECT_FALSE(loop.opened[0]->Draw(layout, layout, mouse, KeyState()));
}
