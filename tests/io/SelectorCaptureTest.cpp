// The reels of the output family and of the MIDI device module against a
// capture taken before they became option lists: a table of picks made
// through the reels, the state text that follows from them, the picks a
// module loaded from that text reads back and what it saves again, and every
// byte the panels and parameter faces draw, all byte for byte.
#include "MidiPortTestSupport.h"
#include "tests/effects/EffectModuleTestSupport.h"
#include "tests/io/MIDIDeviceTestSupport.h"

#include "support/PanelCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using panelcapture::Line;

namespace
{
std::string OutputPicks(AbstractMIDIOutputModule& m)
{
    std::string text;
    for (OndrelModule::SlotMachineSelector* s : std::initializer_list<OndrelModule::SlotMachineSelector*>{
             &m.formatSelector, &m.bendRangeSelector, &m.aftertouchSelector, &m.releasePressureSelector,
             &m.channelSelector})
        text += Line("selector %d of %d %s", s->SelectedIndex(), s->GetNumItems(),
                     s->GetItemName(s->SelectedIndex()).c_str());
    text += Line("mode %d legacy channel %d", int(m.GetOutputMode()),
                 AbstractMIDIOutputModule::LegacyChannelOf(m.modulations[1].Value()));
    return text;
}

std::string DevicePicks(MIDIDeviceModule& m)
{
    std::string text;
    for (int i = 0; i < MIDIDeviceModule::kSelectors; ++i)
        text += Line("row %d cc %s mode %s", i, panelcapture::Pick(m.ccSelectors[i]).c_str(),
                     panelcapture::Pick(m.latchSelectors[i]).c_str());
    return text;
}
} // namespace

TEST(SelectorCapture, OutputSettingsStateAndPanel)
{
    struct Pick
    {
        int format, channel, bendRange, pressure, liftOff;
    };
    const Pick tables[] = {{0, 9, 3, 2, 1}, {1, 4, 7, 0, 0}, {2, 15, 0, 1, 1}};
    std::string text;
    for (const Pick& p : tables)
    {
        porttest::MidiOutputRig rig({}, kHostVST3);
        AbstractMIDIOutputModule& m = *rig.module;
        m.formatSelector.DoAction(p.format);
        m.channelSelector.DoAction(p.channel);
        m.bendRangeSelector.DoAction(p.bendRange);
        m.aftertouchSelector.DoAction(p.pressure);
        m.releasePressureSelector.DoAction(p.liftOff);
        const std::string picks = OutputPicks(m);
        const std::string state = effecttest::SavedText(m);
        text += "-- picks\n" + picks + "-- state\n" + state;

        const effecttest::ParsedState saved(state);
        porttest::MidiOutputRig back({}, kHostVST3, saved.data);
        text += "-- loaded\n" + OutputPicks(*back.module) + "-- saved again\n" + effecttest::SavedText(*back.module);

        m.BuildPanel("MIDI Output");
        text += panelcapture::PaintedBody(m, rig.api, Sprite(400, 300), AbstractMIDIOutputModule::kModuleParameters);
    }
    panelcapture::ExpectFixture("io/fixtures/output_settings_capture.txt", text);
}

TEST(SelectorCapture, MIDIDeviceStateAndPanel)
{
    devicetest::Rig rig({"Port A"});
    MIDIDeviceModule& m = *rig.module;
    m.ccSelectors[0].DoAction(20);
    m.latchSelectors[0].DoAction(2);
    m.ccSelectors[1].DoAction(0);
    m.latchSelectors[1].DoAction(1); // a free row keeps no mode
    m.ccSelectors[2].DoAction(127);
    m.latchSelectors[2].DoAction(1);
    const std::string picks = DevicePicks(m);
    const std::string state = effecttest::SavedText(m);
    std::string text = "-- picks\n" + picks + "-- state\n" + state;

    const effecttest::ParsedState saved(state);
    devicetest::Rig back({"Port A"}, saved.data);
    text += "-- loaded\n" + DevicePicks(*back.module) + "-- saved again\n" + effecttest::SavedText(*back.module);

    m.BuildPanel("MIDI Device");
    text += panelcapture::PaintedBody(m, rig.api, Sprite(300, 400), MIDIDeviceModule::kControllerParameters);
    panelcapture::ExpectFixture("io/fixtures/midi_device_capture.txt", text);
}
