// The modelled instruments in the running program: every "... MOD" name makes
// its instrument through the factory, into a chain and through a patch; a
// saved "Sax MOD" gives its turned knobs back; the factory patches that call
// for them load and sound.
#include "RackTestSupport.h"

#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "framework/HostProcessorFamily.h"
#include "framework/ModuleHostProcessor.h"
#include "instruments/DEDA2Module.h"
#include "instruments/DEDAVoice.h"
#include "ui/FactoryPatches.h"

#include <cmath>

using namespace apptest;

namespace
{
// What the tests expect of the instrument made under each name. The flag loaded is compared with
// the opposite of Tables().IsEmpty().
struct Instrument
{
    const char* name;
    bool loaded; // tables built in
    float gain;
    bool piano;
};

// The order matters: the tests put the rows into consecutive slots from 5 on, so "Sax MOD" lands
// in slot 5 and "Piano MOD" in slot 12. "Cello MOD" is the one row without built-in tables, and
// "E-Piano MOD" the one with a gain other than 1.
const Instrument kInstruments[] = {
    {"Sax MOD", true, 1.0f, false},      {"Trombone MOD", true, 1.0f, false}, {"Horn MOD", true, 1.0f, false},
    {"Clarinet MOD", true, 1.0f, false}, {"Bassoon MOD", true, 1.0f, false},  {"Cello MOD", false, 1.0f, false},
    {"E-Piano MOD", true, 2.0f, true},   {"Piano MOD", true, 1.0f, true},
};

// Blocks of the controller's player: a stand-in tracker in slot 1 plays note
// 52 while a sine of that note comes in.
struct PlayedNote : RackRun
{
    // The base RackRun is built first and supplies the tracker and the player used here. Create a
    // PlayedNote only once the rack has its modules and routes, because the constructor publishes
    // the parameter table as it stands at that moment.
    explicit PlayedNote(TonvikInterface& controller) : RackRun(controller)
    {
        tracker->AddVoice(4001, 52.0f, 90.0f);
        player.PublishParameterTable(); // as the controller's timer does
        // The sine has the pitch of the tracked voice, about 164.8 Hz for note 52, so the input
        // and the tracker agree.
        InputSine(0.3f, NoteToFrequency(52));
    }
};

// The voice of the played note in the instrument, once it sounds.
const DEDA2Module::DEDAVoice* PlayedVoice(const DEDA2Module& module)
{
    // One voice is played, so exactly one slot is expected; none or several count as a failure and
    // give null, as does a generator of another type.
    if (module.Slots().size() != 1)
        return nullptr;
    return dynamic_cast<const DEDA2Module::DEDAVoice*>(module.Slots()[0].generator.get());
}
} // namespace

using DedaRack = ControllerTest;

// The names are first looked up in the factory's table, without a controller, and then made in a
// rack. All of them share one module class, so tables, gain and the piano flag have to be checked
// on the finished module to tell them apart.
TEST_F(DedaRack, TheFactoryMakesEveryInstrumentByName)
{
    for (const Instrument& i : kInstruments)
    {
        const HostFamilyRow* row = FindHostFamilyRow(i.name, true);
        ASSERT_NE(row, nullptr) << i.name;
        ASSERT_NE(row->maker, nullptr) << i.name;
        EXPECT_STREQ(row->moduleClass, "DEDA2Module") << i.name;
    }
    auto controller = MakeController();
    controller->BuildDefaultRack("Instruments");
    int slot = 5;
    for (const Instrument& i : kInstruments)
    {
        // MakeChainEntry returns its error as text; an empty string means the entry was made.
        ASSERT_EQ(controller->MakeChainEntry(slot, i.name, LoadData{}, false), "") << i.name;
        ASSERT_NE(controller->GetSlot(slot), nullptr) << i.name;
        EXPECT_EQ(controller->GetSlot(slot)->GetName(), i.name);
        DEDA2Module* module = ModuleIn<DEDA2Module>(*controller, slot);
        ASSERT_NE(module, nullptr) << i.name;
        EXPECT_EQ(module->Tables().IsEmpty(), !i.loaded) << i.name;
        EXPECT_EQ(module->Gain(), i.gain) << i.name;
        EXPECT_EQ(module->IsPiano(), i.piano) << i.name;
        ++slot;
    }
}

TEST_F(DedaRack, EveryInstrumentComesBackThroughAPatch)
{
    const juce::File file = TestWorkFolder("tonvik-deda-rack").getChildFile("Modelled.patch");
    {
        auto controller = MakeController();
        controller->BuildDefaultRack("Modelled");
        // The module ids are gathered in slot order while the entries are made, since the route
        // refers to modules by id and not by slot.
        std::vector<int32_t> lane;
        int slot = 5;
        for (const Instrument& i : kInstruments)
        {
            ASSERT_EQ(controller->MakeChainEntry(slot, i.name, LoadData{}, false), "") << i.name;
            // The slot is stepped only here, after the entry was made and its id read from the
            // same slot.
            lane.push_back(controller->GetPlayer()->GetHost(slot++).moduleId.load());
        }
        // All the instruments become children of a single route, one behind the other in table
        // order.
        RouteNode route;
        for (int32_t id : lane)
            route.children.push_back(apptest::Module(id));
        SetRoutes(*controller->GetPlayer(), {route});
        ASSERT_TRUE(controller->SavePatch(file));
    }
    // The controller that saved the patch is gone by now, so whatever this one holds comes from
    // the file.
    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    int slot = 5;
    for (const Instrument& i : kInstruments)
    {
        ASSERT_NE(controller->GetSlot(slot), nullptr) << i.name;
        EXPECT_EQ(controller->GetSlot(slot)->GetName(), i.name);
        // The step to the next slot has to stay in this last use of it; the two checks above still
        // need the current one.
        DEDA2Module* module = ModuleIn<DEDA2Module>(*controller, slot++);
        ASSERT_NE(module, nullptr) << i.name;
        EXPECT_EQ(module->Tables().IsEmpty(), !i.loaded) << i.name;
        EXPECT_EQ(module->IsPiano(), i.piano) << i.name;
    }
    file.getParentDirectory().deleteRecursively();
}

TEST_F(DedaRack, ASavedSaxGivesItsReleaseAndAmpBack)
{
    const juce::File file = TestWorkFolder("tonvik-deda-rack").getChildFile("Sax Knobs.patch");
    {
        auto controller = MakeController();
        controller->BuildDefaultRack("Sax Knobs");
        ASSERT_EQ(controller->MakeChainEntry(5, "Sax MOD", LoadData{}, false), "");
        SetRoutes(*controller->GetPlayer(), {Lane({controller->GetPlayer()->GetHost(5).moduleId.load()})});
        // The records are reached through the player by host number, and the knobs of BaseMOD and
        // of DEDA2Module index the same block.
        ParameterRecord* sax = controller->GetPlayer()->GetParameterBlock(5);
        sax[BaseMOD::kRelease].SetValue(0.80);
        sax[BaseMOD::kAmp].SetValue(0.30);
        ASSERT_TRUE(controller->SavePatch(file));
    }
    const std::string text = SavedPatchText(file);
    EXPECT_NE(text.find("host 5 : Sax MOD"), std::string::npos) << text;

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    // The records come from the player and not from the module, so correct values alone would not
    // show that the sax was rebuilt.
    ASSERT_NE(ModuleIn<DEDA2Module>(*controller, 5), nullptr);
    const ParameterRecord* sax = controller->GetPlayer()->GetParameterBlock(5);
    EXPECT_FLOAT_EQ(sax[BaseMOD::kRelease].x1, 0.80f);
    EXPECT_FLOAT_EQ(sax[BaseMOD::kAmp].x1, 0.30f);
    EXPECT_NEAR(sax[DEDA2Module::kSpread].Value(), 0.2, 1e-6); // untouched: the default
    EXPECT_EQ(sax[BaseMOD::kPressure].kind, 2);
    file.getParentDirectory().deleteRecursively();
}

TEST_F(DedaRack, TheSaxSoundsInTheRunningRack)
{
    auto controller = MakeController();
    controller->BuildDefaultRack("Sax");
    ASSERT_EQ(controller->MakeChainEntry(5, "Sax MOD", LoadData{}, false), "");
    SetRoutes(*controller->GetPlayer(), {Lane({controller->GetPlayer()->GetHost(5).moduleId.load()})});
    PlayedNote note(*controller);
    // The blocks must run before the voice is looked up, because it is the played note that brings
    // the voice into the module's slots.
    EXPECT_GT(note.Blocks(40), 0.0f);
    const DEDA2Module* sax = ModuleIn<DEDA2Module>(*controller, 5);
    ASSERT_NE(sax, nullptr);
    const DEDA2Module::DEDAVoice* voice = PlayedVoice(*sax);
    ASSERT_NE(voice, nullptr);
    // Sound at the output could also come from the sine that is fed in, so the voice itself must
    // report a level.
    EXPECT_GT(voice->Level(), 0.0);
    EXPECT_GT(voice->Amplitudes()[1], 0.0f);
}

TEST_F(DedaRack, FactoryPatchesThatCallForTheInstrumentsLoadAndSound)
{
    const juce::File patches(juce::String::fromUTF8(TonvikInterface::GetPatchesDirectory().c_str()));
    // The patches are loaded from files below, so they have to be unpacked into the patches
    // directory first.
    ASSERT_TRUE(ExtractFactoryPatches(patches));
    const std::pair<const char*, const char*> cases[] = {{"Guitars/Clarinety Guitar", "Clarinet MOD"},
                                                         {"Guitars/Reedy Guitar", "Sax MOD"}};
    for (const auto& [patch, instrument] : cases)
    {
        // Each patch gets a fresh controller, so no module of the previous patch can be taken for
        // one of this patch.
        auto controller = MakeController();
        juce::String error;
        const juce::File file = patches.getChildFile(juce::String("Factory/") + patch + ".patch");
        ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << patch << ": " << error;
        // The patch decides which host holds the instrument, so slots 2 to 99 are searched by
        // name. The loop condition stops at the first match, and -1 remains when there is none,
        // which the check below turns into a failure.
        int slot = -1;
        for (int s = 2; s < 100 && slot < 0; ++s)
            if (controller->GetSlot(s) != nullptr && controller->GetSlot(s)->GetName() == instrument)
                slot = s;
        ASSERT_GT(slot, 0) << patch;
        DEDA2Module* module = ModuleIn<DEDA2Module>(*controller, slot);
        ASSERT_NE(module, nullptr) << patch;
        PlayedNote note(*controller);
        EXPECT_GT(note.Blocks(40), 0.0f) << patch;
        const DEDA2Module::DEDAVoice* voice = PlayedVoice(*module);
        ASSERT_NE(voice, nullptr) << patch;
        EXPECT_GT(voice->Level(), 0.0) << patch;
    }
}
