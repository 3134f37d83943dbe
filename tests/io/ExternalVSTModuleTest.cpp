// The hosted plug-in module with a plug-in of our own: dry/wet mix by channel
// count, what is never processed, programs, knob bindings and turns, cabled
// knobs, and the panel's long press and learn buttons.
#include "HostedPluginTestSupport.h"

#include "core/GlobalFPS.h"
#include "io/ExternalVSTProgramSelector.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hostedtest;
using outputtest::Cc;

namespace
{
float Ramp(int i)
{
    return 0.001f * static_cast<float>(i) - 0.05f;
}

// A block of the given kind holding Ramp (left) and -Ramp (right).
void FillBlock(SignalBlock& block, bool stereo)
{
    float left[SignalBlock::kMaxFrames], right[SignalBlock::kMaxFrames];
    for (int i = 0; i < SignalBlock::kMaxFrames; ++i)
    {
        left[i] = Ramp(i);
        right[i] = -Ramp(i);
    }
    if (stereo)
        block.SetStereo(left, right);
    else
        block.SetMono(left);
}
} // namespace

// Mix 0 leaves the block as it came, mix 1 gives the plug-in's output (0.25
// on channel 1, 0.5 on channel 2), 0.5 the mean. A mono plug-in turns the
// block mono; a stereo one turns a mono block stereo. The plug-in is handed
// max(inputs, outputs) channels of the block's frames.
TEST(ExternalVSTModule, MixesThePluginsOutputIntoTheBlock)
{
    struct Case
    {
        int inputs, outputs;
        bool stereoBlock;
        double mix;
    };
    const Case cases[] = {
        {1, 1, false, 0.0}, {1, 1, false, 1.0}, {1, 1, true, 0.5},  {0, 1, false, 1.0}, {0, 2, false, 0.0},
        {0, 2, true, 1.0},  {2, 2, true, 0.5},  {1, 2, false, 1.0}, {2, 6, true, 1.0},  {2, 6, true, 0.0},
    };
    for (const Case& c : cases)
    {
        PluginRig rig(c.inputs, c.outputs);
        rig.Edit(0).SetValue(c.mix);
        rig.Publish();
        FillBlock(rig.audio, c.stereoBlock);
        // The dry signal as the module sees it after its conversion.
        float dryLeft[SignalBlock::kMaxFrames], dryRight[SignalBlock::kMaxFrames];
        for (int i = 0; i < SignalBlock::kMaxFrames; ++i)
        {
            dryLeft[i] = Ramp(i);
            dryRight[i] = c.stereoBlock ? -Ramp(i) : Ramp(i);
        }
        const int channels = std::max(c.inputs, c.outputs);
        if (channels == 1 && c.stereoBlock)
            for (int i = 0; i < SignalBlock::kMaxFrames; ++i)
                dryLeft[i] = 0.0f; // the mono sum of Ramp and -Ramp

        rig.EmptyBlock();
        const std::string label = std::to_string(c.inputs) + " in, " + std::to_string(c.outputs) + " out, mix " +
                                  std::to_string(c.mix) + (c.stereoBlock ? ", stereo block" : ", mono block");
        EXPECT_EQ(rig.plugin->blocks, 1) << label;
        EXPECT_EQ(rig.plugin->channels, channels) << label;
        EXPECT_EQ(rig.plugin->frames, 128) << label;
        const float mix = static_cast<float>(c.mix);
        if (channels == 1)
        {
            ASSERT_NE(rig.audio.Mono(), nullptr) << label;
            for (int i = 0; i < 128; ++i)
                ASSERT_NEAR(rig.audio.Mono()->samples[i], dryLeft[i] * (1 - mix) + 0.25f * mix, 1e-6f) << label;
        }
        else
        {
            ASSERT_NE(rig.audio.Stereo(), nullptr) << label;
            for (int i = 0; i < 128; ++i)
            {
                ASSERT_NEAR(rig.audio.Stereo()->left[i], dryLeft[i] * (1 - mix) + 0.25f * mix, 1e-6f) << label;
                ASSERT_NEAR(rig.audio.Stereo()->right[i], dryRight[i] * (1 - mix) + 0.5f * mix, 1e-6f) << label;
            }
        }
    }
}

// No channels or more than 64: no processBlock (so no MIDI reaches the
// plug-in) and the block stays; 64 channels are processed, channels 3 and up
// in the module's scratch buffers, which are not mixed back.
TEST(ExternalVSTModule, ProcessesOneTo64Channels)
{
    struct Case
    {
        int inputs, outputs;
        int expectedBlocks;
    };
    for (const Case c : {Case{0, 0, 0}, Case{65, 2, 0}, Case{0, 65, 0}, Case{64, 2, 1}, Case{2, 40, 1}})
    {
        PluginRig rig(c.inputs, c.outputs);
        FillBlock(rig.audio, true);
        outputtest::FrameBuilder notes;
        notes.Add(1, 52.0f);
        rig.Block(*notes.frame);
        EXPECT_EQ(rig.plugin->blocks, c.expectedBlocks) << c.inputs << "/" << c.outputs;
        if (c.expectedBlocks == 0)
        {
            EXPECT_TRUE(rig.plugin->received.empty());
            ASSERT_NE(rig.audio.Stereo(), nullptr);
            EXPECT_EQ(rig.audio.Stereo()->left[10], Ramp(10));
            continue;
        }
        const int channels = std::max(c.inputs, c.outputs);
        EXPECT_EQ(rig.plugin->channels, channels);
        EXPECT_FALSE(outputtest::OfKind(rig.plugin->received, 0x90).empty()); // the note-on arrived
        EXPECT_EQ(rig.module->channelScratch[channels - 1][5], 0.25f * static_cast<float>(channels));
        EXPECT_EQ(rig.audio.Stereo()->left[5], 0.25f);
    }
}

// Without a plug-in the block stays as it is and nothing is delivered.
TEST(ExternalVSTModule, WithoutAPluginNothingHappens)
{
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    outputtest::OutputTestAPI api{5};
    ExternalVSTModule module(api, 5, engine, nullptr, 2, 2, true, true, LoadData{});
    SignalBlock block{128};
    FillBlock(block, true);
    OndrelFrame frame;
    module.ProcessAudioFrame(block, module.ProcessNoteFrame(&frame));
    EXPECT_EQ(block.Stereo()->left[3], Ramp(3));
    EXPECT_EQ(module.programSelector->GetNumItems(), 1);
    EXPECT_EQ(module.programSelector->GetItemName(0), "SHOW EDITOR");
}

// A plug-in without programs offers "SHOW EDITOR"; one with 200 offers the
// first 128 and starts at its current program; settling on an option makes
// it the plug-in's program.
TEST(ExternalVSTModule, ProgramSelectorOffersUpTo128Programs)
{
    PluginRig none(0, 2, true, 0);
    EXPECT_EQ(none.module->programSelector->GetNumItems(), 1);
    EXPECT_EQ(none.module->programSelector->GetItemName(0), "SHOW EDITOR");

    PluginRig many(0, 2, true, 200);
    ExternalVSTModule::ProgramSelector& programs = *many.module->programSelector;
    ASSERT_EQ(programs.GetNumItems(), 128);
    EXPECT_EQ(programs.GetItemName(0), "Program 0");
    EXPECT_EQ(programs.GetItemName(127), "Program 127");
    EXPECT_EQ(programs.GetItemName(128), "");
    programs.DoAction(17);
    EXPECT_EQ(many.plugin->program, 17);
    EXPECT_EQ(programs.SelectedIndex(), 17);
    many.plugin->program = 40;
    programs.LoadPrograms();
    EXPECT_EQ(programs.SelectedIndex(), 40);
}

// Bindings: a parameter binding takes the index, the caption and the value;
// controllers 1..127 give "CC n", -n and 0.5; 0, 128, a negative index and a
// fifth knob are refused.
TEST(ExternalVSTModule, KnobBindings)
{
    PluginRig rig;
    ExternalVSTModule& m = *rig.module;
    auto& assignments = m.processor->knobAssignments;
    auto caption = [&](int knob) {
        auto* w = dynamic_cast<AbstractMIDIOutputModule::KnobWidget*>(m.widgets[knob].get());
        return w != nullptr ? w->caption : std::string("(none)");
    };

    m.selectedKnob = 2;
    m.AssignKnobParameter(2, 3, "Resonance", 1.7f);
    EXPECT_EQ(assignments[2].load(), 3);
    EXPECT_EQ(caption(2), "Resonance");
    EXPECT_EQ(rig.Edit(12).x1, 1.0f);
    EXPECT_EQ(m.selectedKnob, -1);
    EXPECT_FALSE(m.parameterTextures[12]->IsEmpty());

    m.AssignKnobController(0, 1);
    EXPECT_EQ(assignments[0].load(), -1);
    EXPECT_EQ(caption(0), "CC 1");
    EXPECT_EQ(rig.Edit(10).x1, 0.5f);
    m.AssignKnobController(1, 127);
    EXPECT_EQ(assignments[1].load(), -127);

    for (const int refused : {0, 128, -5})
    {
        m.AssignKnobController(3, refused);
        EXPECT_EQ(assignments[3].load(), AbstractMIDIOutputModule::AbstractProcessor::kNoAssignment) << refused;
        EXPECT_EQ(caption(3), "(none)");
    }
    m.AssignKnobParameter(3, -1, "Nothing", 0.5f);
    m.AssignKnobParameter(4, 1, "Fifth", 0.5f);
    m.AssignKnobController(4, 7);
    EXPECT_EQ(assignments[3].load(), AbstractMIDIOutputModule::AbstractProcessor::kNoAssignment);
    EXPECT_EQ(assignments[4].load(), AbstractMIDIOutputModule::AbstractProcessor::kNoAssignment);

    // A controller binding sends its controller with the knob's value.
    rig.module->formatSelector.DoAction(0);
    rig.Publish();
    rig.EmptyBlock();
    const outputtest::Messages sent = outputtest::OfKind(rig.plugin->received, 0xB0);
    EXPECT_NE(std::find(sent.begin(), sent.end(), Cc(1, 1, 64)), sent.end()) << outputtest::Hex(sent);
}

// Of 150 turns queued before the audio thread runs, the newest 99 reach the
// plug-in in the next block, in order; turns for indices outside the
// plug-in's list are dropped.
TEST(ExternalVSTModule, QueuedTurnsKeepTheNewest99)
{
    PluginRig rig;
    for (int i = 0; i < 150; ++i)
        rig.module->parameterChanges.Push({0, static_cast<float>(i) / 150.0f});
    EXPECT_EQ(rig.module->parameterChanges.GetNumReady(), 99);
    rig.EmptyBlock();
    const std::vector<float>& set = rig.plugin->Parameter(0).set;
    ASSERT_EQ(set.size(), 99u);
    EXPECT_FLOAT_EQ(set.front(), 51.0f / 150.0f);
    EXPECT_FLOAT_EQ(set.back(), 149.0f / 150.0f);
    EXPECT_EQ(rig.module->parameterChanges.GetNumReady(), 0);

    for (const int outside : {4, 99, -1})
        rig.module->parameterChanges.Push({outside, 0.5f});
    rig.EmptyBlock();
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(rig.plugin->Parameter(p).set.size(), p == 0 ? 99u : 0u);
}

// A knob whose parameter is cabled follows the cable's source every block
// (for the loudest voice); an assignment beyond the list is ignored.
TEST(ExternalVSTModule, CabledKnobFollowsItsSourcePerBlock)
{
    PluginRig rig;
    rig.module->AssignKnobParameter(1, 2, "Cutoff", 0.0f);
    rig.module->AssignKnobParameter(0, 9, "Missing", 0.0f); // beyond the 4 parameters
    rig.api.Record(7, 0).SetValue(0.8);
    ASSERT_TRUE(rig.api.ConnectParameters(7, 0, 5, 11));
    ASSERT_TRUE(rig.api.ConnectParameters(7, 0, 5, 10));
    rig.Publish();
    rig.EmptyBlock();
    EXPECT_FLOAT_EQ(rig.plugin->Parameter(2).value, 0.8f);
    rig.api.Record(7, 0).SetValue(0.2);
    rig.EmptyBlock();
    EXPECT_FLOAT_EQ(rig.plugin->Parameter(2).value, 0.2f);
    EXPECT_EQ(rig.plugin->Parameter(2).set.size(), 2u);
    for (const int p : {0, 1, 3})
        EXPECT_TRUE(rig.plugin->Parameter(p).set.empty()) << p;
}

namespace
{
// Knob k's cell on a 400 x 200 panel of width 4 (knob area from 0.25, width
// 0.5, narrowed to 0.9).
Sprite KnobCell(ModuleAPI& api, const Sprite& panel, int k)
{
    const float x = 0.25f + 0.025f, w = 0.45f;
    const Sprite cell = api.LayoutRect(panel, x + 0.5f * w * static_cast<float>(k % 2),
                                       0.33f + 0.22f * static_cast<float>(k / 2), 0.5f * w, 0.22f, 0.0f);
    return cell.FitAspect(1.0f);
}

MouseState PointerAt(const Sprite& s)
{
    MouseState m;
    m.mx = static_cast<int32_t>(s.xx + s.ww / 2);
    m.my = static_cast<int32_t>(s.yy + s.hh / 2);
    return m;
}

bool Shows(outputtest::OutputTestAPI& api, const Texture* texture)
{
    for (const Sprite& s : api.sprites)
        if (s.texture == texture)
            return true;
    return false;
}
} // namespace

// Turning a bound knob queues its value for the plug-in; a long press removes
// the binding and the knob shows its learn button again; a click on that
// opens the parameter list for the knob.
TEST(ExternalVSTModule, PanelTurnsRemovesAndLearns)
{
    PluginRig rig;
    TestLoop loop;
    ExternalVSTModule& m = *rig.module;
    const Sprite panel(400, 200);
    m.AssignKnobParameter(0, 1, "Pan", 0.5f);
    const Sprite cell = KnobCell(rig.api, panel, 0);

    // A press, then a drag to the right turns it.
    MouseState press = PointerAt(cell);
    press.pressed = 1;
    press.justPressed = 1;
    m.PaintBody(panel, press, &loop);
    EXPECT_EQ(m.parameterChanges.GetNumReady(), 0);
    MouseState drag = PointerAt(cell);
    drag.pressed = 1;
    drag.dragging = 1;
    drag.dx = 40;
    rig.api.ClearSprites();
    m.PaintBody(panel, drag, &loop);
    EXPECT_TRUE(Shows(rig.api, m.parameterTextures[10]));
    PluginParameterChange change;
    ASSERT_TRUE(m.parameterChanges.Pop(change));
    EXPECT_EQ(change.index, 1);
    EXPECT_GT(change.value, 0.5f);
    EXPECT_FLOAT_EQ(change.value, static_cast<float>(rig.Edit(10).Value()));

    // A long press.
    globalFPS.store(60);
    MouseState hold = PointerAt(cell);
    hold.pressed = 1;
    hold.timeHeld = 59;
    rig.api.ClearSprites();
    m.PaintBody(panel, hold, &loop);
    ASSERT_NE(m.widgets[0], nullptr);
    hold.timeHeld = 60;
    m.PaintBody(panel, hold, &loop);
    EXPECT_EQ(m.widgets[0], nullptr);
    EXPECT_EQ(m.processor->knobAssignments[0].load(), AbstractMIDIOutputModule::AbstractProcessor::kNoAssignment);
    EXPECT_EQ(rig.Edit(10).x1, 0.0f);

    MouseState idle;
    rig.api.ClearSprites();
    m.PaintBody(panel, idle, &loop);
    EXPECT_TRUE(Shows(rig.api, m.learnButtons[0]));
    EXPECT_FALSE(Shows(rig.api, m.learnButtons[0]) && Shows(rig.api, m.parameterTextures[10]));

    MouseState click = PointerAt(cell);
    click.clicked = 1;
    m.PaintBody(panel, click, &loop);
    ASSERT_EQ(loop.opened.size(), 1u);
    EXPECT_NE(dynamic_cast<ExternalVSTModule::ParameterSelectorView*>(loop.opened[0]), nullptr);
    EXPECT_EQ(m.selectedKnob, 0);

    // Without learning, unbound knobs show nothing.
    PluginRig plain(0, 2, true, 0, false);
    rig.api.ClearSprites();
    plain.module->PaintBody(panel, idle, &loop);
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE(Shows(plain.api, plain.module->learnButtons[k]));
}

// A click on the program reel asks for the plug-in's editor window.
TEST(ExternalVSTModule, ClickOnTheProgramsOpensTheEditor)
{
    class CommandAPI : public outputtest::OutputTestAPI
    {
    public:
        using outputtest::OutputTestAPI::OutputTestAPI;
        void RunCommand(int host, CommandKind kind, const std::string& text) override
        {
            commands.push_back({host, kind});
            EXPECT_EQ(text, "");
        }
        std::vector<std::pair<int, int>> commands;
    };
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    CommandAPI api{9};
    TestPlugin plugin(3);
    ExternalVSTModule module(api, 9, engine, &plugin, 0, 2, false, true, LoadData{});
    const Sprite panel(200, 200);
    MouseState click;
    click.mx = 100;
    click.my = static_cast<int32_t>(200 * 0.2f);
    click.clicked = 1;
    module.PaintBody(panel, click, nullptr);
    ASSERT_EQ(api.commands.size(), 1u);
    EXPECT_EQ(api.commands[0], (std::pair<int, int>{9, kCommandShowPluginWindow}));
    module.PluginReleasing();
}
