// The output module family's base: defaults, selectors and what they change,
// the enable switch, the loudest-voice display, parameter drawing and the
// block pass to OutputMidi.
#include "OutputModuleTestSupport.h"

#include "core/Texture.h"
#include "framework/ModuleKinds.h"
#include "framework/ParameterCables.h"
#include "support/OptionReelCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace outputtest;

// A new module is in MPE with bend range 48, channel pressure, no lift-off and
// legacy channel 1; its parameters have the family's defaults and ports.
TEST(AbstractMIDIOutputModule, NewModuleDefaults)
{
    Rig rig;
    AbstractMIDIOutputModule& m = *rig.module;
    EXPECT_EQ(m.GetOutputMode(), MidiOutputMode::Mpe);
    EXPECT_EQ(m.formatSelector.SelectedIndex(), 2);
    EXPECT_EQ(m.bendRangeSelector.SelectedIndex(), 8);
    EXPECT_EQ(m.aftertouchSelector.SelectedIndex(), 1);
    EXPECT_EQ(m.releasePressureSelector.SelectedIndex(), 0);
    EXPECT_EQ(m.formatSelector.GetItemName(m.formatSelector.SelectedIndex()), "MIDI MPE");
    EXPECT_EQ(AbstractMIDIOutputModule::LegacyChannelOf(rig.Edit(1).Value()), 1);
    EXPECT_EQ(m.panelWidth, 4);
    EXPECT_EQ(m.GetPanelStyle().width, 4.0f);
    EXPECT_EQ(m.GetPanelStyle().colour.a, 255);
    EXPECT_EQ(m.kind, kModuleKindInstrument);
    EXPECT_EQ(m.sampleRate, 44100.0);
    EXPECT_EQ(m.processor->sampleRate, 44100);

    struct Expected
    {
        int parameter;
        int kind;
        float x1;
        int port;
    };
    for (const Expected e :
         {Expected{0, 0, 1.0f, 4}, Expected{1, 0, 0.0f, 6}, Expected{2, 1, 0.5f, 6}, Expected{3, 2, 0.5f, 6},
          Expected{4, 3, 0.0f, 6}, Expected{5, 0, 0.5f, 6}, Expected{6, 0, 0.0f, 6}, Expected{9, 0, 0.0f, 6}})
    {
        EXPECT_EQ(rig.Edit(e.parameter).kind, e.kind) << e.parameter;
        EXPECT_EQ(rig.Edit(e.parameter).x1, e.x1) << e.parameter;
        EXPECT_EQ(rig.api.GetPortType(5, e.parameter), e.port) << e.parameter;
    }
    EXPECT_EQ(rig.api.GetPortType(5, 19), 6);

    Rig narrow(false);
    EXPECT_EQ(narrow.module->panelWidth, 2);
}

// Every reel starts on the new module's setting and reads back each pick.
TEST(AbstractMIDIOutputModule, SelectorTexts)
{
    Rig rig;
    AbstractMIDIOutputModule& m = *rig.module;
    const optionreel::Reel reels[] = {
        {"format", &m.formatSelector, 2, true},       {"bend range", &m.bendRangeSelector, 8, true},
        {"pressure", &m.aftertouchSelector, 1, true}, {"lift-off", &m.releasePressureSelector, 0, true},
        {"channel", &m.channelSelector, 0, false},
    };
    for (const optionreel::Reel& r : reels)
        optionreel::Check(r);
    EXPECT_EQ(m.bendRangeSelector.GetItemName(0), "NO BENDS");
    EXPECT_EQ(m.bendRangeSelector.GetItemName(6), "BEND RANGE 24");
    EXPECT_EQ(m.channelSelector.GetItemName(15), "CHANNEL 16");
}

// Choosing a format while parameter 1 is cabled: the cable becomes a plain
// record holding the cable's value, and format 1 is multi-channel without
// MPE. Each format reads back as chosen.
TEST(AbstractMIDIOutputModule, FormatChoiceUncablesTheChannel)
{
    Rig rig;
    rig.Edit(0) = Modulator(0);
    rig.api.Record(7, 3).SetValue(0.4); // the cable's source
    ASSERT_TRUE(rig.api.ConnectParameters(7, 3, 5, 1));
    ASSERT_EQ(rig.Edit(1).kind, ParameterCables::kCableKind);

    rig.module->formatSelector.DoAction(1);
    EXPECT_EQ(rig.Edit(1).kind, 0);
    EXPECT_FLOAT_EQ(rig.Edit(1).x1, 0.4f);
    EXPECT_EQ(rig.Processor().mpe.load(), 0);
    EXPECT_EQ(rig.Processor().multiChannel.load(), 1);
    EXPECT_EQ(rig.module->GetOutputMode(), MidiOutputMode::MultiChannel);
    EXPECT_EQ(rig.module->formatSelector.SelectedIndex(), 1);

    for (const int format : {0, 2, 1})
    {
        rig.module->formatSelector.DoAction(format);
        EXPECT_EQ(rig.module->formatSelector.SelectedIndex(), format);
    }
}

// The channel selector: its last option is channel 16 (value 1.0); value 0.5
// reads as channel 9; a cable on the parameter is replaced first.
TEST(AbstractMIDIOutputModule, ChannelSelectorSetsTheLegacyChannel)
{
    Rig rig;
    rig.module->formatSelector.DoAction(0);
    ASSERT_TRUE(rig.api.ConnectParameters(7, 3, 5, 1));
    rig.module->channelSelector.DoAction(15);
    EXPECT_EQ(rig.Edit(1).kind, 0);
    EXPECT_EQ(rig.Edit(1).x1, 1.0f);
    EXPECT_EQ(AbstractMIDIOutputModule::LegacyChannelOf(rig.Edit(1).Value()), 16);
    struct Case
    {
        double value;
        int channel;
    };
    for (const Case c : {Case{0.0, 1}, Case{0.5, 9}, Case{1.0, 16}, Case{7.0 / 15.0, 8}, Case{-0.3, 1}, Case{2.0, 16}})
        EXPECT_EQ(AbstractMIDIOutputModule::LegacyChannelOf(c.value), c.channel) << c.value;

    // The legacy stream goes out on the chosen channel (from the block after
    // the change).
    rig.module->channelSelector.DoAction(9);
    rig.Publish();
    rig.EmptyBlock();
    FrameBuilder f;
    f.Add(1001, 64.0f);
    const Messages block = rig.Block(f);
    const Messages ons = OfKind(block, 0x90);
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_EQ(ons[0][0], 0x99);
}

// A bend range no option names (3, from a saved state) reads as "NO BENDS"
// while the processor keeps using it; pressure and lift-off read back.
TEST(AbstractMIDIOutputModule, SettingSelectorsReadTheProcessor)
{
    Rig rig;
    AbstractMIDIOutputModule& m = *rig.module;
    rig.Processor().bendRange.exchange(3);
    EXPECT_EQ(m.bendRangeSelector.SelectedIndex(), 0);
    EXPECT_EQ(m.bendRangeSelector.GetItemName(m.bendRangeSelector.SelectedIndex()), "NO BENDS");
    EXPECT_EQ(rig.Processor().bendRange.load(), 3);
    for (int i = 0; i < 9; ++i)
    {
        m.bendRangeSelector.DoAction(i);
        EXPECT_EQ(rig.Processor().bendRange.load(), AbstractMIDIOutputModule::kBendRanges[i]);
        EXPECT_EQ(m.bendRangeSelector.SelectedIndex(), i);
    }
    for (int i = 0; i < 3; ++i)
    {
        m.aftertouchSelector.DoAction(i);
        EXPECT_EQ(rig.Processor().pressureMode.load(), i);
        EXPECT_EQ(m.aftertouchSelector.SelectedIndex(), i);
    }
    m.releasePressureSelector.DoAction(1);
    EXPECT_EQ(rig.Processor().liftOff.load(), 1);
    m.releasePressureSelector.DoAction(0);
    EXPECT_EQ(rig.Processor().liftOff.load(), 0);
}

TEST(AbstractMIDIOutputModule, EnableSwitchBypassesBelowOneHalf)
{
    Rig rig;
    for (const auto& [value, bypassed] :
         {std::pair{0.49, true}, std::pair{0.5, false}, std::pair{1.0, false}, std::pair{0.0, true}})
    {
        rig.Edit(0).SetValue(value);
        EXPECT_EQ(rig.module->IsBypassed(), bypassed) << value;
    }
}

// The loudest voice by newest amplitude (at least 1.0 each): ties and
// amplitudes below 1 keep the first; no voices leave an all-zero voice.
TEST(AbstractMIDIOutputModule, ObserveFrameKeepsTheLoudestVoice)
{
    struct Case
    {
        std::vector<float> amplitudes;
        int loudestId; // 0: none
    };
    const std::vector<Case> cases{
        {{50.0f, 80.0f, 20.0f}, 2}, {{70.0f, 70.0f}, 1}, {{0.2f, 0.9f, 0.5f}, 1}, {{}, 0}, {{1.0f, 1.5f}, 2},
    };
    Rig rig;
    for (const Case& c : cases)
    {
        OndrelFrame frame;
        for (size_t i = 0; i < c.amplitudes.size(); ++i)
        {
            FrameVoice* v = frame.notes.AppendVoice();
            v->Start(static_cast<int32_t>(i + 1), 60, 60.0f, 90.0f, 0.5f, 0, 0);
            v->SetCurrentAmplitude(c.amplitudes[i]);
        }
        rig.module->ObserveFrame(&frame);
        EXPECT_EQ(rig.module->loudestVoice.id, c.loudestId);
        if (c.loudestId == 0)
        {
            EXPECT_EQ(rig.module->loudestVoice.age, 0);
            EXPECT_EQ(rig.module->loudestVoice.velocity, 0.0f);
        }
    }
}

// Parameters 9 and 16..19 draw nothing, nor a knob parameter without its
// widget; with a widget it draws; the others draw their switch, knob or
// button.
TEST(AbstractMIDIOutputModule, DrawParameterDrawsWhatThePanelShows)
{
    Rig rig;
    const auto drawn = [&](int i) {
        rig.api.textures.push_back(std::make_unique<SecretTexture>(1));
        Texture* t = rig.api.textures.back().get();
        rig.module->DrawParameter(i, t, false);
        return !t->IsEmpty();
    };
    for (const int i : {9, 10, 12, 15, 16, 17, 18, 19, 20, -1})
        EXPECT_FALSE(drawn(i)) << i;
    for (const int i : {0, 1, 2, 3, 4, 5, 6, 7, 8})
        EXPECT_TRUE(drawn(i)) << i;

    rig.module->widgets[2] = std::make_unique<AbstractMIDIOutputModule::KnobWidget>(*rig.module, "CC 7");
    EXPECT_TRUE(drawn(12));
    EXPECT_FALSE(drawn(13));
    ASSERT_TRUE(rig.api.ConnectParameters(7, 3, 5, 12));
    EXPECT_TRUE(drawn(12)); // a cable: the caption on a button
}

// The block pass: the processor's MIDI goes to OutputMidi with an empty
// spare buffer, and the rendered frame comes back (legacy: chromatic voices
// with ids of their own); the note pass leaves the frame alone.
TEST(AbstractMIDIOutputModule, BlockPassHandsTheProcessorsMidiToOutputMidi)
{
    Rig rig;
    FrameBuilder f;
    f.Add(91001, 61.7f);
    OndrelFrame before = *f.frame;
    rig.Block(f);
    EXPECT_EQ(rig.module->calls, 1);
    EXPECT_TRUE(rig.module->spareWasEmpty);
    EXPECT_EQ(rig.module->delivered, &rig.Processor().out);
    EXPECT_EQ(f.frame->notes.voices[0].pitch.Newest(), before.notes.voices[0].pitch.Newest());
    ASSERT_NE(rig.module->lastRendered, nullptr);
    EXPECT_EQ(rig.module->lastRendered->notes.voices[0].id, 91001);

    // Switching to legacy ends the held note for good; a note started after
    // the change sounds as a chromatic voice.
    rig.SetMode(MidiOutputMode::Legacy);
    f.Next();
    EXPECT_EQ(rig.Block(f).size(), 44u + 1u);
    EXPECT_EQ(rig.module->lastRendered->notes.count, 0);
    f.Next();
    f.Add(91002, 64.2f);
    OndrelFrame* frame = f.frame.get();
    OndrelFrame* rendered = rig.module->ProcessAudioFrame(rig.audio, rig.module->ProcessNoteFrame(frame));
    ASSERT_EQ(rendered, rig.module->lastRendered);
    ASSERT_EQ(rendered->notes.count, 1); // the held note is not resumed
    EXPECT_EQ(rendered->notes.voices[0].note, 64);
    EXPECT_NE(rendered->notes.voices[0].id, 91002);
    EXPECT_FLOAT_EQ(rendered->notes.voices[0].pitch.Newest(), 64.2f);
}

// Painting: the format selector, the channel selector with its cable end in
// legacy mode only, the expression knobs with their cable ends; touching a
// plain strike knob brings back its per-voice source.
TEST(AbstractMIDIOutputModule, PanelShowsTheChannelOnlyInLegacy)
{
    Rig rig;
    const Sprite panel{400, 200};
    const auto paint = [&](MouseState mouse) {
        rig.api.ClearSprites();
        rig.module->PaintBody(panel, mouse, nullptr);
        std::vector<int> ends;
        for (const auto& w : rig.api.widgets)
            ends.push_back(w.second);
        return ends;
    };
    const auto has = [](const std::vector<int>& v, int p) { return std::find(v.begin(), v.end(), p) != v.end(); };

    std::vector<int> ends = paint(MouseState{});
    EXPECT_FALSE(has(ends, 1));
    for (const int p : {2, 3, 4, 5})
        EXPECT_TRUE(has(ends, p)) << p;
    const size_t mpeSprites = rig.api.sprites.size();

    rig.module->formatSelector.DoAction(0);
    ends = paint(MouseState{});
    EXPECT_TRUE(has(ends, 1));
    EXPECT_GT(rig.api.sprites.size(), mpeSprites);

    Rig narrow(false);
    narrow.api.ClearSprites();
    MouseState none;
    narrow.module->PaintBody(panel, none, nullptr);
    for (const auto& w : narrow.api.widgets)
        EXPECT_NE(w.second, 2) << "no expression knobs without output settings";
}

// Turning a plain strike knob brings back the per-voice strike source; the
// glide knob stays a plain value.
TEST(AbstractMIDIOutputModule, TouchingAPlainExpressionKnobRestoresItsSource)
{
    Rig rig;
    rig.api.dpi = 254.0f;
    const Sprite panel{400, 200};
    rig.Edit(2) = Modulator(0);
    rig.Edit(2).SetValue(0.3);
    const auto turn = [&](int x, int y) {
        for (const bool press : {true, false})
        {
            MouseState mouse;
            mouse.mx = x;
            mouse.my = y;
            mouse.pressed = 1;
            mouse.justPressed = press ? 1 : 0;
            mouse.dragging = press ? 0 : 1;
            mouse.dx = press ? 0 : 100;
            rig.api.ClearSprites();
            rig.module->PaintBody(panel, mouse, nullptr);
        }
    };
    turn(50, 44); // the strike knob: row 0.11..0.33 of the panel's left quarter
    EXPECT_EQ(rig.Edit(2).kind, 1);
    EXPECT_EQ(rig.Edit(2).x1, 0.5f);

    const float glide = rig.Edit(5).x1;
    turn(50, 176); // the glide knob: row 0.77..0.99
    EXPECT_EQ(rig.Edit(5).kind, 0);
    EXPECT_GT(rig.Edit(5).x1, glide);
}
