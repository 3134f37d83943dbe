// The factory makes the chromatic, legato, sustain, dynamics, transpose and
// vibrato modules, the note filters and the bass filter by each of their
// names, hosted under the row's name, restored from the load data; the
// chromatic module's selectors and panel.
#include "tests/framework/ModuleFactoryFixture.h"

#include "MidiModuleTestSupport.h"

#include "engine/VSTHostProcessor.h"
#include "framework/HostProcessorFamily.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "modules/midi/BassFilterModule.h"
#include "modules/midi/ChromaticModule.h"
#include "modules/midi/DynamicsModule.h"
#include "modules/midi/LegatoModule.h"
#include "modules/midi/PitchFilterModule.h"
#include "modules/midi/ScaleFilterModule.h"
#include "modules/midi/StrikeFilterModule.h"
#include "modules/midi/StringFilterModule.h"
#include "modules/midi/SustainModule.h"
#include "modules/midi/TransposeModule.h"
#include "modules/midi/VibratoModule.h"

#include <gtest/gtest.h>

#include <typeinfo>

using miditest::InputStream;
using miditest::ParsedState;

namespace
{
// Makes MIDI modules by name and checks the host that comes back: its name, the exact class of the
// module inside and the settings restored from the load data. The first test takes each name of a
// table through creation, one note frame and the bypass switch, then makes it again from a plugin
// description. The tests copy api.edit to api.audio before they ask IsBypassed, as a player would
// publish the tables. The last two tests need no host and build the modules directly on
// miditest::Apis, to read their selectors, their output and the sprites they paint.
class MidiModuleFactory : public factorytest::ModuleFactoryFixture
{
};

TEST_F(MidiModuleFactory, EveryNameMakesItsModuleUnderTheRowsName)
{
    struct Case
    {
        const char* name;
        const char* hostName;
        // A reference, since type_info cannot be copied; the objects typeid returns live until the
        // program ends.
        const std::type_info& module;
        bool bypassedWhenOff; // parameter 0 at 0 bypasses the host
    };
    // Several names lead to one class. "Sustain" and "Bass Filter" take the host name of their
    // row, "Sustainer" and "Auto Bassist", whereas "Freeze" makes a SustainModule yet keeps its
    // own name.
    const Case cases[] = {
        {"Chromatic", "Chromatic", typeid(ChromaticModule), false},
        {"Legato", "Legato", typeid(LegatoModule), false},
        {"Dynamics", "Dynamics", typeid(DynamicsModule), false},
        {"Sustain", "Sustainer", typeid(SustainModule), false},
        {"Sustainer", "Sustainer", typeid(SustainModule), false},
        {"Freeze", "Freeze", typeid(SustainModule), false},
        {"Transpose", "Transposer", typeid(TransposeModule), false},
        {"Transposer", "Transposer", typeid(TransposeModule), false},
        {"Vibrato", "Vibrato", typeid(VibratoModule), false},
        {"String Filter", "String Filter", typeid(StringFilterModule), true},
        {"Auto Bassist", "Auto Bassist", typeid(BassFilterModule), true},
        {"Bass Filter", "Auto Bassist", typeid(BassFilterModule), true},
        {"Pitch Filter", "Pitch Filter", typeid(PitchFilterModule), true},
        {"Note Filter", "Pitch Filter", typeid(PitchFilterModule), true},
        {"Scale Filter", "Scale Filter", typeid(ScaleFilterModule), true},
        {"Strike Filter", "Strike Filter", typeid(StrikeFilterModule), true},
    };
    for (const Case& c : cases)
    {
        auto made = Make(c.name, LoadData{});
        ASSERT_NE(made, nullptr) << c.name;
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr) << c.name;
        EXPECT_EQ(host->GetName(), c.hostName);
        ASSERT_NE(host->GetModule(), nullptr);
        // typeid of a reference to a polymorphic object gives the object's real class, so the
        // check below is exact: a class derived from the expected one would fail it.
        OndrelModule& module = *host->GetModule();
        EXPECT_EQ(typeid(module), c.module) << c.name;
        EXPECT_EQ(host->GetModuleKind(), kModuleKindMidi) << c.name;
        EXPECT_TRUE(host->isMidiEffect()) << c.name;
        api.audio = api.edit; // published, as the player does after a load
        EXPECT_FALSE(host->IsBypassed()) << c.name;

        // A frame goes through the host's note pass.
        InputStream s;
        // The voice at 45 must come out of each module as one voice, so the filters' default
        // settings have to let it through.
        s.Strike(1, 45.0f);
        OndrelFrame* out = host->ProcessNoteFrame(&s.frame);
        ASSERT_NE(out, nullptr) << c.name;
        EXPECT_EQ(out->notes.count, 1) << c.name;

        // Parameter 0 at 0 makes the host bypass the filters; the chromatic
        // module has no switch, and the legato and sustain modules go on
        // following the input.
        module.modulations[0].SetValue(0.0);
        // The knob was set in the edit table; the copy brings the 0 to the audio table before the
        // host is asked again.
        api.audio = api.edit;
        EXPECT_EQ(host->IsBypassed(), c.bypassedWhenOff) << c.name;

        juce::String error;
        juce::PluginDescription d = factorytest::Describe("Built-in", c.name);
        // The same name also has to work through a plugin description, the second way to make a
        // module. The error text is printed if nothing comes back.
        auto described = CreateProcessorForDescription(api, engine, d, LoadData{}, PluginHostID(8), error);
        EXPECT_NE(described, nullptr) << c.name << ": " << error;
    }
}

TEST_F(MidiModuleFactory, HostsRestoreTheirModulesFromTheLoadData)
{
    // Restored through the second name, "Note Filter", which shows that the load data reaches the
    // module whichever name made it.
    ParsedState pitch("from : 50\nto : 52\n");
    auto host = Make("Note Filter", pitch.data);
    ASSERT_NE(host, nullptr);
    auto* module = dynamic_cast<PitchFilterModule*>(dynamic_cast<ModuleHostProcessor&>(*host).GetModule());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->from.load(), 50);
    EXPECT_EQ(module->to.load(), 52);

    // The saved kind decides and not the name: "Sustainer" given this text comes back as a freeze
    // as well.
    ParsedState sustain("kind : freeze\n");
    for (const char* name : {"Sustainer", "Freeze"})
    {
        auto sustainHost = Make(name, sustain.data);
        auto* sustainModule =
            dynamic_cast<SustainModule*>(dynamic_cast<ModuleHostProcessor&>(*sustainHost).GetModule());
        ASSERT_NE(sustainModule, nullptr);
        EXPECT_EQ(sustainModule->kind.load(), SustainModule::kFreeze) << name;
    }
    ParsedState legato("stealing : 4\nextending : 30\n");
    auto legatoHost = Make("Legato", legato.data);
    auto* legatoModule = dynamic_cast<LegatoModule*>(dynamic_cast<ModuleHostProcessor&>(*legatoHost).GetModule());
    ASSERT_NE(legatoModule, nullptr);
    // The saved words differ from the fields: "stealing" fills stealingRange and "extending" fills
    // extensionMs.
    EXPECT_EQ(legatoModule->stealingRange.load(), 4);
    EXPECT_EQ(legatoModule->extensionMs.load(), 30);

    ParsedState bass("to : x\n");
    auto bassHost = Make("Bass Filter", bass.data);
    auto* bassModule = dynamic_cast<BassFilterModule*>(dynamic_cast<ModuleHostProcessor&>(*bassHost).GetModule());
    ASSERT_NE(bassModule, nullptr);
    // "x" is not a number and reads as 0.
    EXPECT_EQ(bassModule->to.load(), 0);
}

TEST_F(MidiModuleFactory, ChromaticSelectorsNameTheirOptionsAndSetTheModule)
{
    miditest::Apis apis;
    ChromaticModule m(apis.proxy, LoadData{});
    const char* bends[] = {"NO BENDS ALLOWED",           "ALLOW BENDS OF 1 SEMITONE",  "ALLOW BENDS OF 2 SEMITONES",
                           "ALLOW BENDS OF 3 SEMITONES", "ALLOW BENDS OF 4 SEMITONES", "-"};
    EXPECT_EQ(m.bendSelector.GetNumItems(), 5);
    // Runs one past the five options, as index 5 must give "-" and not read beyond the list.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m.bendSelector.GetItemName(i), bends[i]);
    EXPECT_EQ(m.strikeSelector.GetItemName(0), "REEVALUATE STRIKE");
    EXPECT_EQ(m.strikeSelector.GetItemName(1), "PRESERVE STRIKE");
    EXPECT_EQ(m.strikeSelector.GetItemName(2), "-");

    // The settings reach the conversion: with bends of 1 a glide of 0.8
    // follows the input instead of re-triggering.
    m.bendSelector.DoAction(1);
    EXPECT_EQ(m.bendSelector.SelectedIndex(), 1);
    InputStream s;
    s.Strike(1, 60.0f);
    m.ProcessNoteFrame(&s.frame);
    // Copied before the second pass, which writes its result into the same m.output.
    const int32_t id = m.output.notes.voices[0].id;
    s.Next();
    // 60.8 is nearer to 61 than to the struck 60, so the nearest semitone changes. It is still
    // only 0.8 from the start, within the one semitone allowed, and the voice keeps its id and its
    // bent pitch.
    s.Bend(1, 60.8f);
    OndrelFrame* out = m.ProcessNoteFrame(&s.frame);
    // The module answers with its own frame, not with the input frame it was given.
    ASSERT_EQ(out, &m.output);
    ASSERT_EQ(out->notes.count, 1);
    EXPECT_EQ(out->notes.voices[0].id, id);
    EXPECT_FLOAT_EQ(out->notes.voices[0].pitch.Newest(), 60.8f);
    // Nothing is saved: a new module starts with no bends.
    EXPECT_EQ(miditest::SavedText(m), "");
    EXPECT_EQ(m.GetPanelStyle().width, 1.5f);
}

TEST_F(MidiModuleFactory, PanelsDrawTheirSelectorsAndTheSwitch)
{
    miditest::Apis apis;
    ModuleAPI& proxy = apis.proxy;
    // The five modules share one proxy, so whatever one paints is seen by the checks of the next
    // unless it is cleared first.
    ChromaticModule chromatic(proxy, LoadData{});
    PitchFilterModule pitch(proxy, LoadData{});
    ScaleFilterModule scale(proxy, LoadData{});
    StrikeFilterModule strike(proxy, LoadData{});
    BassFilterModule bass(proxy, LoadData{});
    struct Case
    {
        OndrelModule* module;
        const char* caption;
        int widgets; // cable ends registered
    };
    const Case cases[] = {
        {&chromatic, "TRIGGER INSTEAD OF BENDING", 0},
        {&pitch, "FROM", 1},
        {&scale, nullptr, 1},
        {&strike, nullptr, 2},
        {&bass, "HIGHEST BASS PITCH", 1},
    };
    const Sprite panel(150, 400);
    for (const Case& c : cases)
    {
        // The panel has to be built before the header's labels are looked up and the body is
        // painted.
        c.module->BuildPanel("Name");
        if (c.caption != nullptr)
        {
            EXPECT_TRUE(c.module->headerTexture->HasLabel(c.caption)) << c.caption;
        }
        proxy.ClearSprites();
        apis.parent.widgets.clear();
        MouseState mouse;
        c.module->PaintBody(panel, mouse, nullptr);
        EXPECT_GE(proxy.GetSprites().size(), 3u);
        // A cable end may be recorded as a connection on the proxy or as a widget on the parent,
        // so the two lists are added up.
        EXPECT_EQ(int(proxy.GetConnections().size()) + int(apis.parent.widgets.size()), c.widgets);
    }
    EXPECT_TRUE(pitch.bodyTexture->HasLabel("TO"));
    // With twelve notes to an octave and 60 as C 4, note 40 is 3 * 12 + 4: the fifth note, E, of
    // octave 2. Note 20 has no name here and gives "?".
    EXPECT_EQ(pitch.lowSelector.GetItemName(40), "E 2");
    EXPECT_EQ(pitch.lowSelector.GetItemName(20), "?");
    EXPECT_EQ(scale.rootSelector.GetItemName(2), "D");
    EXPECT_EQ(scale.keySelector.GetItemName(2), "MINOR");
    // One past the last key type gives an empty name, unlike the "-" of the chromatic selectors.
    EXPECT_EQ(scale.keySelector.GetItemName(3), "");
}
} // namespace
