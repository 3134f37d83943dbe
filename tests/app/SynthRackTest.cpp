// The FM and analogue synth modules and the piano hosts in the running rack:
// made by name (and alias) into a chain, sounding a played note through the
// player, and a saved patch that gives their programs and values back.
#include "RackTestSupport.h"

#include "framework/ModuleHostProcessor.h"
#include "instruments/synths/DX10SynthModule.h"
#include "instruments/synths/EPianoSynth.h"
#include "instruments/synths/JX10SynthModule.h"
#include "instruments/synths/PianoSynth.h"

#include <cmath>
#include <typeinfo>

using namespace apptest;

namespace
{
// A rack with the named synth alone in slot 12, in one lane after the tracker.
void BuildSynthRack(TonvikInterface& controller, int slot, const char* name)
{
    BuildLaneRack(controller, "Synths", {{slot, name}});
}

// Gives the run-time type of what the slot really holds. A module inside a host is asked first,
// which covers JX10 and DX10; the pianos are hosts themselves and answer through the second
// branch. An empty slot gives typeid(void), which matches none of the expected types.
const std::type_info& MadeType(TonvikInterface& controller, int slot)
{
    if (OndrelModule* module = ModuleIn(controller, slot))
        return typeid(*module);
    VSTHostProcessor* host = controller.GetSlot(slot).get();
    return host != nullptr ? typeid(*host) : typeid(void);
}
} // namespace

using SynthRack = ControllerTest;

TEST_F(SynthRack, EveryNameAndAliasMakesItsSynthWhichSoundsAPlayedNote)
{
    struct Case
    {
        const char* name;
        const char* hostName;
        // A reference is enough, as type_info objects last until the program ends, and they cannot
        // be copied.
        const std::type_info& made;
    };
    // Each synth appears twice, once by its "mda" alias and once by its host name, and both rows
    // expect the same host name and type.
    const Case cases[] = {
        {"mda Piano", "MDA Piano", typeid(PianoSynth)},
        {"MDA Piano", "MDA Piano", typeid(PianoSynth)},
        {"mda ePiano", "MDA E-Piano", typeid(EPianoSynth)},
        {"MDA E-Piano", "MDA E-Piano", typeid(EPianoSynth)},
        {"mda JX10", "JX10 AM Synth", typeid(JX10SynthModule)},
        {"JX10 AM Synth", "JX10 AM Synth", typeid(JX10SynthModule)},
        {"mda DX10", "DX10 FM Synth", typeid(DX10SynthModule)},
        {"DX10 FM Synth", "DX10 FM Synth", typeid(DX10SynthModule)},
    };
    for (const Case& c : cases)
    {
        // A new controller for each name keeps a sounding voice of one case out of the silence
        // check of the next.
        auto controller = MakeController();
        BuildSynthRack(*controller, 12, c.name);
        ASSERT_NE(controller->GetSlot(12), nullptr) << c.name;
        EXPECT_EQ(controller->GetSlot(12)->GetName(), c.hostName) << c.name;
        EXPECT_EQ(MadeType(*controller, 12), c.made) << c.name;

        RackRun run(*controller);
        // Compared with exactly zero: without a voice the synth may not add even a faint signal.
        EXPECT_EQ(run.Blocks(4), 0.0f) << c.name << ": silent before a note";
        run.tracker->AddVoice(4001, 57.0f, 90.0f);
        // Forty blocks leave the note time to rise through its attack before the level is judged.
        EXPECT_GT(run.Blocks(40), 1e-3f) << c.name;
    }
}

TEST_F(SynthRack, ASavedPatchGivesThePianoAndJX10ProgramsAndValuesBack)
{
    const juce::File file = TestWorkFolder("tonvik-synths").getChildFile("Synths.patch");
    // Declared outside the braces so that the values outlive the controller they are read from.
    std::vector<float> pianoValues;
    {
        auto controller = MakeController();
        controller->BuildDefaultRack("Synths");
        ASSERT_EQ(controller->MakeChainEntry(12, "mda Piano", LoadData{}, false), "");
        ASSERT_EQ(controller->MakeChainEntry(13, "mda JX10", LoadData{}, false), "");
        OndrelPlayer& player = *controller->GetPlayer();
        SetRoutes(player, {Lane({player.GetHost(12).moduleId.load(), player.GetHost(13).moduleId.load()})});

        // The piano is the slot's own processor, so the slot is cast directly, while JX10 is
        // reached through ModuleIn.
        auto* piano = dynamic_cast<PianoSynth*>(controller->GetSlot(12).get());
        ASSERT_NE(piano, nullptr);
        // The program is chosen first and the value set after it, so 0.37 is an edit on top of
        // program 3. A patch that kept only the program number would then fail the comparison
        // below.
        piano->SetCurrentProgram(3);
        ASSERT_EQ(piano->GetParameterName(2), "Hardness Offset");
        piano->SetParameterValue(2, 0.37);
        // Read after the edit, so entry 2 holds the changed value and the others those of the
        // program.
        for (int i = 0; i < 12; ++i)
            pianoValues.push_back(float(piano->GetParameterValue(i)));

        auto* jx10 = ModuleIn<JX10SynthModule>(*controller, 13);
        ASSERT_NE(jx10, nullptr);
        // Going to program 1 and back makes program 0 a real selection and not just the starting
        // state. The knob follows afterwards, so the edit belongs to program 0.
        jx10->GetProgramSelector().DoAction(1);
        jx10->GetProgramSelector().DoAction(0);
        player.GetParameterBlock(13)[6].SetValue(0.30);
        ASSERT_TRUE(controller->SavePatch(file));
    }
    const std::string first = SavedPatchText(file);
    EXPECT_NE(first.find("host 12 : MDA Piano"), std::string::npos) << first;
    // Only the start of the piano's state is matched; the values in it are checked after loading.
    EXPECT_NE(first.find("state : \"MDA Piano "), std::string::npos) << first;
    EXPECT_NE(first.find("host 13 : JX10 AM Synth"), std::string::npos) << first;
    EXPECT_NE(first.find("program : Solid Backing"), std::string::npos) << first;
    // Parameter 6, set to 0.30 above, is saved under this name.
    EXPECT_NE(first.find("vcf freq : 0.30"), std::string::npos) << first;

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    auto* piano = dynamic_cast<PianoSynth*>(controller->GetSlot(12).get());
    ASSERT_NE(piano, nullptr);
    EXPECT_EQ(piano->engine.GetProgram(), 3);
    EXPECT_EQ(piano->GetCurrentProgramName(), piano->GetProgramName(3));
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(float(piano->GetParameterValue(i)), pianoValues[size_t(i)]) << i;
    auto* jx10 = ModuleIn<JX10SynthModule>(*controller, 13);
    ASSERT_NE(jx10, nullptr);
    EXPECT_EQ(jx10->engine.currentProgram, 0);
    EXPECT_NEAR(controller->GetPlayer()->GetParameterBlock(13)[6].Value(), 0.30, 1e-6);
    // The value must reach the engine's copy of program 0 as well as the player's block, since the
    // two are stored separately.
    EXPECT_NEAR(jx10->engine.programs[0].params[6], 0.30, 1e-6);

    // Saved again, the patch is the same.
    ASSERT_TRUE(controller->SavePatch(file));
    // Equal text shows that loading and saving neither drop nor add anything.
    EXPECT_EQ(SavedPatchText(file), first);
    file.getParentDirectory().deleteRecursively();
}
