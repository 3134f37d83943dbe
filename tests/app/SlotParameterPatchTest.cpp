// Modules that keep no state text of their own: their slot block keeps the
// records they did not make that way (turned knobs, cables), and patches,
// chain entries and the plug-in state bring them back.
#include "RackTestSupport.h"

#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "core/StateTextNode.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "framework/OndrelModule.h"

using namespace apptest;

namespace
{
// Built like the MOD instruments: records 2 and 3 are per-voice Strike and
// Pressure sources, record 5 a plain knob; no state text of its own.
class StrikeSourceModule : public OndrelModule
{
public:
    // Records 2 and 3 become sources of kind 1 and kind 2, while record 5 becomes a plain value.
    // The tests can so tell apart records that may be saved as numbers from those that may not.
    explicit StrikeSourceModule(ModuleAPI& api) : OndrelModule(api, kModuleKindInstrument)
    {
        modulations[2] = Modulator(1);
        modulations[3] = Modulator(2);
        modulations[5].SetValue(0.5);
    }
};

// The block of host slot in a patch text, its host line included.
std::string SlotBlock(const std::string& text, int slot)
{
    // The " : " after the number keeps slot 1 from matching a line such as "host 10 : ".
    const std::string start = "   host " + std::to_string(slot) + " : ";
    const size_t from = text.find(start);
    if (from == std::string::npos)
        return "(no block)";
    // Host blocks close at three spaces and blocks inside them at a deeper indent, so the first
    // match is the end of this host's own block. The + 6 takes in the closing text itself: a line
    // break, three spaces, the brace and a line break. A missing start or end gives a readable
    // text that shows in the failed comparison.
    const size_t end = text.find("\n   }\n", from);
    return end == std::string::npos ? "(open block)" : text.substr(from, end + 6 - from);
}

// Makes the modules into their slots of a rack named name, the first one
// (slot 1) alone and the others in one lane.
void BuildRack(TonvikInterface& controller, const std::string& name,
               std::initializer_list<std::pair<int, const char*>> modules)
{
    // The default rack comes first, then the modules, then the routes. Routes name modules by id
    // and not by slot, so each id can be read only once MakeChainEntry has made the module.
    OndrelPlayer& player = *controller.GetPlayer();
    controller.BuildDefaultRack(name);
    std::vector<RouteNode> routes;
    RouteNode lane;
    for (const auto& [slot, module] : modules)
    {
        ASSERT_EQ(controller.MakeChainEntry(slot, module, LoadData{}, false), "") << module;
        const int32_t id = player.GetHost(slot).moduleId.load();
        if (slot == 1)
            routes.push_back(apptest::Module(id));
        else
            lane.children.push_back(apptest::Module(id));
    }
    // The lane is added even when it has no children, as in a rack with a module in slot 1 alone.
    routes.push_back(lane);
    SetRoutes(player, routes);
}

// Gives the slot and parameter a cable comes from, looked up from the record at its receiving end.
// After ConnectParameters(5, 2, 1, 2), asking for slot 1, parameter 2 gives (5, 2).
std::pair<int, int> CableOf(TonvikInterface& controller, int slot, int parameter)
{
    return controller.GetModuleHost()->FindParameter(controller.GetPlayer()->GetParameterBlock(slot)[parameter]);
}

// Puts the test module into the slot by hand instead of making it by name with MakeChainEntry. The
// module is built with its host's own API, so the host has to exist first. The host is returned so
// that a test can save and load its state directly.
std::shared_ptr<ModuleHostProcessor> PlaceStrikeSourceModule(TonvikInterface& controller, int slot)
{
    auto host = std::make_shared<ModuleHostProcessor>(*controller.GetModuleHost(), "Strike Source", slot);
    host->SetModule(new StrikeSourceModule(*host->GetModuleAPI()));
    controller.GetPlayer()->GetSlot(slot).SetProcessor(host);
    return host;
}

// Adds the braces that ParseBlock expects around the lines, and gives null when they do not parse.
// The caller owns the block and must keep it while a LoadData points to it.
std::unique_ptr<StateTextNode> ParseSlotBlock(const std::string& lines)
{
    const std::string text = "{\n" + lines + "}\n";
    StateTextParser parser(text.data(), static_cast<int32_t>(text.size()));
    auto block = std::make_unique<StateTextNode>();
    return parser.ParseBlock(*block) ? std::move(block) : nullptr;
}
} // namespace

using SlotParameters = ControllerTest;

TEST_F(SlotParameters, HexTrackerKnobsAndCableComeBackWithThePatch)
{
    const juce::File file = TestWorkFolder("tonvik-slot-parameters").getChildFile("Hex Knobs.patch");
    {
        auto controller = MakeController();
        // Slot 5 is there as the source of the cable into the tracker in slot 1.
        BuildRack(*controller, "Hex Knobs", {{1, "Tonvik 3 HEX"}, {5, "Transpose"}});
        ParameterRecord* hex = controller->GetPlayer()->GetParameterBlock(1);
        hex[1].SetValue(0.63);
        hex[3].SetValue(0.42);
        // Four decimals on purpose: the patch stores two, so 0.8712 is written as 0.87 and comes
        // back as 0.87.
        hex[9].SetValue(0.8712);
        // The order is source slot, source parameter, receiving slot, receiving parameter. The
        // cable is saved with the receiver: the block of host 1 names host 5, parameter 2 under
        // p2.
        ASSERT_TRUE(controller->GetModuleHost()->ConnectParameters(5, 2, 1, 2));
        ASSERT_TRUE(controller->SavePatch(file));
    }
    // The text is compared exactly, with the spaces that follow each value. Records appear in
    // index order, and those nobody touched, such as p0 and p4, have no line.
    EXPECT_EQ(SlotBlock(SavedPatchText(file), 1), "   host 1 : Tonvik 3 HEX\n"
                                                  "   {\n"
                                                  "      parameters :\n"
                                                  "      {\n"
                                                  "         p1 : 0.63         \n"
                                                  "         p2 : Cable         \n"
                                                  "         {\n"
                                                  "            host : 5            \n"
                                                  "            parameter : 2            \n"
                                                  "         }\n"
                                                  "         p3 : 0.42         \n"
                                                  "         p9 : 0.87         \n"
                                                  "      }\n"
                                                  "   }\n");

    // A new controller, so what is found below can only have come from the file.
    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    ASSERT_NE(controller->GetSlot(1), nullptr);
    EXPECT_EQ(controller->GetSlot(1)->GetName(), "Tonvik 3 HEX");
    const ParameterRecord* hex = controller->GetPlayer()->GetParameterBlock(1);
    // Kind 0 is a plain value. The cabled record 2 is checked through its source instead, since a
    // number alone would not show that the cable is back.
    EXPECT_EQ(hex[1].kind, 0);
    EXPECT_FLOAT_EQ(hex[1].x1, 0.63f);
    EXPECT_FLOAT_EQ(hex[3].x1, 0.42f);
    EXPECT_FLOAT_EQ(hex[9].x1, 0.87f);
    EXPECT_FLOAT_EQ(hex[0].x1, 0.5f); // untouched knobs keep their defaults
    EXPECT_FLOAT_EQ(hex[4].x1, 0.5f);
    EXPECT_EQ(CableOf(*controller, 1, 2), std::make_pair(5, 2));
    file.getParentDirectory().deleteRecursively();
}

TEST_F(SlotParameters, AModuleWithItsOwnStateKeepsExactlyItsOwnLines)
{
    const juce::File file = TestWorkFolder("tonvik-slot-parameters").getChildFile("Own State.patch");
    // The module is made as "Transpose" but saved under the name "Transposer", with lines of its
    // own. No parameters block may follow them.
    const std::string expected = "   host 5 : Transposer\n"
                                 "   {\n"
                                 "      semitones : 0.75      \n"
                                 "      cents : 0.50      \n"
                                 "      octaves : 0.25      \n"
                                 "      switch : 0.00      \n"
                                 "   }\n";
    {
        auto controller = MakeController();
        BuildRack(*controller, "Own State", {{5, "Transpose"}});
        ParameterRecord* records = controller->GetPlayer()->GetParameterBlock(5);
        records[1].SetValue(0.75); // a knob of its own state
        records[12].SetValue(0.3); // one it does not save
        // Record 12 is turned away from its default, yet it must not appear in the patch: for a
        // module that writes its own state, the slot block adds nothing.
        ASSERT_TRUE(controller->SavePatch(file));
    }
    const std::string first = SavedPatchText(file);
    EXPECT_EQ(SlotBlock(first, 5), expected);
    EXPECT_EQ(first.find("parameters"), std::string::npos) << first;

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    EXPECT_FLOAT_EQ(controller->GetPlayer()->GetParameterBlock(5)[1].x1, 0.75f);
    // Saving the loaded patch again has to give the same text, so loading neither loses nor adds a
    // line. The file is overwritten, which is why the first text was kept in a string.
    ASSERT_TRUE(controller->SavePatch(file));
    EXPECT_EQ(SavedPatchText(file), first);
    file.getParentDirectory().deleteRecursively();
}

TEST_F(SlotParameters, PadPathsAndRecordsTheModuleWritesComeBackAsTheModuleMadeThem)
{
    const juce::File file = TestWorkFolder("tonvik-slot-parameters").getChildFile("Pad.patch");
    // Three points of two numbers each, handed over below as a flat run of six floats with the
    // count 3.
    static const float path[3][2] = {{0.1f, 0.2f}, {0.4f, 0.6f}, {0.9f, 0.3f}};
    {
        auto controller = MakeController();
        BuildRack(*controller, "Pad", {{5, "XY Pad"}});
        ParameterRecord* records = controller->GetPlayer()->GetParameterBlock(5);
        records[0].SetValue(0.2); // plain, but the pad writes it itself
        // Cleared before it becomes a path record, so nothing of the module's own record remains
        // beside the pair table.
        records[1] = ParameterRecord();
        records[1].kind = 101;
        records[1].SetPairTable(3, &path[0][0]);
        // The pad does not write this record itself, so it is the only one of the three changes
        // that belongs in the patch.
        records[6].SetValue(0.3);
        ASSERT_TRUE(controller->SavePatch(file));
    }
    // Neither the value 0.2 in record 0 nor the path in record 1 is written, only p6.
    EXPECT_EQ(SlotBlock(SavedPatchText(file), 5), "   host 5 : XY Pad\n"
                                                  "   {\n"
                                                  "      parameters :\n"
                                                  "      {\n"
                                                  "         p6 : 0.30         \n"
                                                  "      }\n"
                                                  "   }\n");

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    // A second pad in slot 7 is the reference for an untouched one, so the test needs no numbers
    // for what the pad puts into its records.
    ASSERT_EQ(controller->MakeChainEntry(7, "XY Pad", LoadData{}, false), ""); // as the pad makes them
    const ParameterRecord* loaded = controller->GetPlayer()->GetParameterBlock(5);
    const ParameterRecord* fresh = controller->GetPlayer()->GetParameterBlock(7);
    // Both records are back to what a new pad has: the 0.2 and the three-point path are gone. The
    // comparison is exact because both pads are made in the same way.
    for (int i : {0, 1})
    {
        EXPECT_EQ(loaded[i].kind, fresh[i].kind) << i;
        EXPECT_EQ(loaded[i].x1, fresh[i].x1) << i;
        EXPECT_EQ(loaded[i].PairCount(), fresh[i].PairCount()) << i;
    }
    EXPECT_FLOAT_EQ(loaded[6].x1, 0.3f);
    file.getParentDirectory().deleteRecursively();
}

TEST_F(SlotParameters, PerVoiceSourcesAreNeitherWrittenNorTurnedIntoPlainValues)
{
    auto controller = MakeController();
    auto host = PlaceStrikeSourceModule(*controller, 7);
    ParameterRecord* records = controller->GetPlayer()->GetParameterBlock(7);
    // Only the number changes while the kind stays 1. What counts for saving is the kind, so this
    // record must not be written as a plain 0.30.
    records[2].x1 = 0.3f; // still a Strike source
    records[5].SetValue(0.8);
    ByteBuffer state;
    ASSERT_TRUE(host->SaveState(state, nullptr));
    int32_t depth = 0;
    const std::string lines = state.ToIndentedTextAtDepth(depth);
    // At depth 0 the block starts without an indent. Of the changed records only the plain one,
    // record 5, has a line.
    EXPECT_EQ(lines, "parameters :\n{\n   p5 : 0.80   \n}\n");

    // A block that also names the sources as values leaves them alone.
    auto block = ParseSlotBlock("parameters :\n{\n   p2 : 0.40\n   p3 : 0.40\n   p5 : 0.80\n}\n");
    ASSERT_NE(block, nullptr);
    // A new controller and module, so the sources start from their original values and not from
    // the 0.3 set above.
    auto other = MakeController();
    auto restored = PlaceStrikeSourceModule(*other, 7);
    restored->LoadState(LoadData{block.get()});
    const ParameterRecord* back = other->GetPlayer()->GetParameterBlock(7);
    // Kind and number are both those of a new source: the 0.40 from the block reached neither
    // record, while p5 beside them was taken.
    EXPECT_EQ(back[2].kind, 1);
    EXPECT_EQ(back[2].x1, Modulator(1).x1);
    EXPECT_EQ(back[3].kind, 2);
    EXPECT_EQ(back[3].x1, Modulator(2).x1);
    EXPECT_EQ(back[5].kind, 0);
    EXPECT_FLOAT_EQ(back[5].x1, 0.8f);
}

TEST_F(SlotParameters, ADamagedEntryRestoresWhatIsSoundAndThePatchLoadsOn)
{
    const juce::File file = TestWorkFolder("tonvik-slot-parameters").getChildFile("Damaged.patch");
    // Sound and damaged entries are mixed, so a reader that stopped at the first bad one would
    // lose p3 or p9. Damaged are p1, which is no number, p2 with host 0, p4 with parameter 20 and
    // p0 without a host. p24 lies past the records 0 to 23, and q5 is no record name. The cable in
    // p9 is sound, though host 5 only follows later in the file.
    const std::string text = "\"Damaged\" : Patch\n"
                             "{\n"
                             "   host 1 : Tonvik 3 HEX\n"
                             "   {\n"
                             "      parameters :\n"
                             "      {\n"
                             "         p1 : abc\n"
                             "         p3 : 0.42\n"
                             "         p2 : Cable\n"
                             "         {\n"
                             "            host : 0\n"
                             "            parameter : 2\n"
                             "         }\n"
                             "         p4 : Cable\n"
                             "         {\n"
                             "            host : 5\n"
                             "            parameter : 20\n"
                             "         }\n"
                             "         p0 : Cable\n"
                             "         {\n"
                             "            parameter : 1\n"
                             "         }\n"
                             "         p9 : Cable\n"
                             "         {\n"
                             "            host : 5\n"
                             "            parameter : 3\n"
                             "         }\n"
                             "         p24 : 0.5\n"
                             "         q5 : 0.5\n"
                             "      }\n"
                             "   }\n"
                             "   host 5 : Transposer\n"
                             "   {\n"
                             "      semitones : 0.75\n"
                             "   }\n"
                             "}";
    ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));

    // An untouched tracker supplies the values the damaged entries must leave in place. Its 24
    // records are copied into a vector because the player's block goes away with the controller.
    auto fresh = MakeController();
    BuildRack(*fresh, "Fresh", {{1, "Tonvik 3 HEX"}});
    std::vector<ParameterRecord> defaults(fresh->GetPlayer()->GetParameterBlock(1),
                                          fresh->GetPlayer()->GetParameterBlock(1) + 24);
    fresh.reset();

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    // Skipped entries are not reported: the load succeeds and the error text stays empty.
    EXPECT_EQ(error, "");
    const ParameterRecord* hex = controller->GetPlayer()->GetParameterBlock(1);
    EXPECT_FLOAT_EQ(hex[3].x1, 0.42f);
    EXPECT_EQ(CableOf(*controller, 1, 9), std::make_pair(5, 3));
    // The records named by a damaged entry, each compared with the untouched tracker. The two
    // sound ones, 3 and 9, were checked above.
    for (int i : {0, 1, 2, 4})
    {
        EXPECT_EQ(hex[i].kind, defaults[size_t(i)].kind) << i;
        EXPECT_EQ(hex[i].x1, defaults[size_t(i)].x1) << i;
    }
    ASSERT_NE(controller->GetSlot(5), nullptr); // the patch loaded on
    EXPECT_FLOAT_EQ(controller->GetPlayer()->GetParameterBlock(5)[1].x1, 0.75f);
    file.getParentDirectory().deleteRecursively();
}

TEST_F(SlotParameters, AChainEntryWithStateTextRestoresTheRecords)
{
    // The same kind of block as in a patch, but handed to MakeChainEntry directly, so this
    // restores a single module without a patch file.
    auto block = ParseSlotBlock("parameters :\n{\n   p2 : 0.25\n   p3 : Cable\n   {\n      host : 6\n"
                                "      parameter : 1\n   }\n}\n");
    ASSERT_NE(block, nullptr);
    auto controller = MakeController();
    controller->BuildDefaultRack("Entry");
    ASSERT_EQ(controller->MakeChainEntry(5, "Vibrato", LoadData{block.get()}, false), "");
    EXPECT_FLOAT_EQ(controller->GetPlayer()->GetParameterBlock(5)[2].x1, 0.25f);
    // The cable is kept although this test makes no module in slot 6, so an entry may be restored
    // before its source is there.
    EXPECT_EQ(CableOf(*controller, 5, 3), std::make_pair(6, 1));
    // Record 1 is not named in the block and keeps the value the module gave it.
    EXPECT_FLOAT_EQ(controller->GetPlayer()->GetParameterBlock(5)[1].x1, 0.5f);
}

TEST_F(SlotParameters, ToneStageKnobsAndCableComeBackWithThePatch)
{
    const juce::File file = TestWorkFolder("tonvik-slot-parameters").getChildFile("Tone Stage.patch");
    {
        auto controller = MakeController();
        // The module in slot 1 only serves as the source of the cable into the tone stage.
        BuildRack(*controller, "Tone Stage", {{1, "Transpose"}, {5, "RerozIzev"}});
        ASSERT_NE(controller->GetSlot(5), nullptr);
        EXPECT_EQ(controller->GetSlot(5)->GetName(), "RerozIzev");
        ParameterRecord* records = controller->GetPlayer()->GetParameterBlock(5);
        records[0].SetValue(0.60); // gain
        records[2].SetValue(0.30); // low
        records[4].SetValue(0.50); // mid
        records[6].SetValue(0.20); // drive
        // Record 1 of the tone stage is the one saved as "noisegate", so the cable shows up under
        // that name in the patch and not as p1.
        ASSERT_TRUE(controller->GetModuleHost()->ConnectParameters(1, 2, 5, 1));
        ASSERT_EQ(CableOf(*controller, 5, 1), std::make_pair(1, 2));
        ASSERT_TRUE(controller->SavePatch(file));
    }
    const std::string block = SlotBlock(SavedPatchText(file), 5);
    // This module's records are saved under names and not as p0, p2 and so on. The lines are
    // looked for one by one, so their order and other lines do not matter.
    for (const char* line : {"gain : 0.60", "low : 0.30", "mid : 0.50", "drive : 0.20", "noisegate : Cable"})
        EXPECT_NE(block.find(line), std::string::npos) << line << "\n" << block;

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    const auto host = controller->GetSlot(5);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetName(), "RerozIzev");
    const ParameterRecord* records = controller->GetPlayer()->GetParameterBlock(5);
    EXPECT_FLOAT_EQ(records[0].x1, 0.60f);
    EXPECT_FLOAT_EQ(records[2].x1, 0.30f);
    EXPECT_FLOAT_EQ(records[4].x1, 0.50f);
    EXPECT_FLOAT_EQ(records[6].x1, 0.20f);
    EXPECT_FLOAT_EQ(records[3].x1, 0.50f); // untouched: its default
    EXPECT_EQ(CableOf(*controller, 5, 1), std::make_pair(1, 2));

    // The loaded stage runs in its slot: the right channel follows the left.
    host->Prepare(44100, 128);
    SignalBlock signal(128);
    signal.Reserve();
    OndrelFrame frame;
    auto* area = static_cast<SignalBlock::StereoArea*>(signal.MakeCleared(SignalBlock::kStereo));
    // A single 1 at sample 0 in both channels, silence after it.
    for (int k = 0; k < 128; ++k)
        area->left[k] = area->right[k] = k == 0 ? 1.0f : 0.0f;
    // Only the right input gets this second pulse, so the inputs differ while the outputs must
    // still be equal in every sample.
    area->right[100] = 0.5f;
    host->ProcessAudioFrame(signal, &frame);
    // The output is read from the same signal block the input was written to. AsStereo is checked
    // for null before the samples are compared.
    const SignalBlock::StereoArea* out = signal.AsStereo();
    ASSERT_NE(out, nullptr);
    for (int k = 0; k < 128; ++k)
        ASSERT_EQ(out->left[k], out->right[k]) << k;
    EXPECT_EQ(out->left[0], 0.0f); // held back by the look-ahead
    file.getParentDirectory().deleteRecursively();
}

TEST_F(SlotParameters, MicrophoneGainAndCabledSwitchComeBackWithThePatchButNoDevice)
{
    const juce::File file = TestWorkFolder("tonvik-slot-parameters").getChildFile("Microphone.patch");
    {
        auto controller = MakeController();
        // The tracker stands alone in slot 1, while Transpose and the microphone share the lane.
        // Transpose is the source of the cable into the microphone's record 0.
        BuildRack(*controller, "Microphone", {{1, "Tonvik 3 HEX"}, {5, "Transpose"}, {6, "Microphone"}});
        ASSERT_NE(controller->GetSlot(6), nullptr);
        EXPECT_EQ(controller->GetSlot(6)->GetName(), "Microphone");
        ParameterRecord* mic = controller->GetPlayer()->GetParameterBlock(6);
        EXPECT_FLOAT_EQ(mic[1].x1, 0.5f); // unity gain at first
        // Has to differ from the 0.5 checked just above, since a knob left at its default would
        // have no line in the patch.
        mic[1].SetValue(0.70);
        ASSERT_TRUE(controller->GetModuleHost()->ConnectParameters(5, 2, 6, 0));
        ASSERT_TRUE(controller->SavePatch(file));
    }
    // Two entries and nothing else: the cable into record 0 and the gain in record 1. An exact
    // comparison is needed here, because a search for these lines would not notice a device saved
    // beside them.
    EXPECT_EQ(SlotBlock(SavedPatchText(file), 6), "   host 6 : Microphone\n"
                                                  "   {\n"
                                                  "      parameters :\n"
                                                  "      {\n"
                                                  "         p0 : Cable         \n"
                                                  "         {\n"
                                                  "            host : 5            \n"
                                                  "            parameter : 2            \n"
                                                  "         }\n"
                                                  "         p1 : 0.70         \n"
                                                  "      }\n"
                                                  "   }\n");

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    ASSERT_NE(controller->GetSlot(6), nullptr);
    EXPECT_EQ(controller->GetSlot(6)->GetName(), "Microphone");
    EXPECT_FLOAT_EQ(controller->GetPlayer()->GetParameterBlock(6)[1].x1, 0.70f);
    // The switch has to come back as a cable from slot 5, parameter 2, and not as the value it had
    // when the patch was saved.
    EXPECT_EQ(CableOf(*controller, 6, 0), std::make_pair(5, 2));
    file.getParentDirectory().deleteRecursively();
}
