// The MIDI control module's reels against a capture taken before they became
// option lists: a table of picks made through the reels, the state text and
// mapping file that follow from them, the picks a module loaded from them
// reads back, and every byte the wide and narrow panels and the parameter
// faces draw, all byte for byte.
#include "MIDIControlTestSupport.h"

#include "support/PanelCapture.h"
#include "tests/effects/EffectModuleTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace controltest;
using panelcapture::Line;

namespace
{
std::string Picks(MIDIControlModule& m)
{
    std::string text;
    for (int k = 0; k < MIDIControlModule::kSelectors; ++k)
        text += Line("line %d cc %s mode %s", k, panelcapture::Pick(m.ccSelectors[k]).c_str(),
                     panelcapture::Pick(m.latchSelectors[k]).c_str());
    return text;
}

std::string ReadFile(const juce::File& file)
{
    return file.loadFileAsString().toStdString();
}
} // namespace

TEST(MIDIControlCapture, StateMappingAndPanel)
{
    Rig rig({"Port A"});
    MIDIControlModule& m = *rig.module;
    struct Pick
    {
        bool mode; // the latch reel, else the controller reel
        int line, option;
    };
    const Pick picks[] = {{false, 0, 30}, {false, 1, 0}, {false, 2, 11},  {true, 2, 2}, {false, 3, 0},
                          {true, 3, 1},   {true, 4, 1},  {false, 6, 127}, {true, 6, 2}, {true, 0, 1}};
    for (const Pick& p : picks)
    {
        if (p.mode)
            m.latchSelectors[p.line].DoAction(p.option);
        else
            m.ccSelectors[p.line].DoAction(p.option);
    }
    const std::string picked = Picks(m);
    const std::string state = effecttest::SavedText(m);
    const std::string mapping = ReadFile(PreferencesFile());
    std::string text = "-- picks\n" + picked + "-- state\n" + state + "-- mapping\n" + mapping;

    const effecttest::ParsedState saved(state);
    Rig back({"Port A"}, LoadData{}, true);
    for (int output = 0; output < MIDIControlModule::kOutputs; ++output)
        back.module->SetOutputController(output, 0);
    EXPECT_TRUE(back.module->LoadState(saved.data));
    EXPECT_EQ(effecttest::SavedText(*back.module), state);
    text += "-- loaded\n" + Picks(*back.module);

    m.BuildPanel("MIDI Control");
    MouseState away;
    away.mx = -1000;
    for (const Sprite& panel : {Sprite(900, 200), Sprite(300, 400)})
        for (int frame = 0; frame < 2; ++frame)
        {
            rig.api.ClearSprites();
            m.PaintWithEvents(panel, away, KeyState{}, nullptr);
            if (frame == 1)
                text += "-- panel\n" + panelcapture::Sprites(rig.api.sprites, rig.api.textures);
        }
    text += panelcapture::Textures(rig.api.textures) + "-- faces\n" +
            panelcapture::ParameterFaces(m, MIDIControlModule::kOutputs);
    panelcapture::ExpectFixture("modules/midi/fixtures/midi_control_capture.txt", text);
}
