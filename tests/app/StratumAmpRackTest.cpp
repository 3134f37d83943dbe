// The Stratum AMP pedals in the running program: the built-in "STRATUM AMP"
// rack makes "Swell" and "Whammy" in chain B, whose notes the real output
// stage hands them with a split block, and a patch brings back Swell's knob
// and Whammy's range and knob cable.
#include "RackTestSupport.h"

#include "engine/StratumAmpWiring.h"
#include "framework/ArchiveFileTree.h"
#include "framework/ModuleHostProcessor.h"
#include "modules/audio/StratumSwellModule.h"
#include "modules/audio/StratumWhammyModule.h"

#include <cmath>
#include <unistd.h>

using namespace apptest;

namespace
{
// Gives the text of the patch inside the archive, from the entry named after the file itself:
// "Pedals.patch" for a file Pedals.patch. Failure is not reported as a test error here. A
// bracketed marker comes back instead, so the caller's searches find nothing and print the marker
// as their message.
std::string PedalPatchText(const juce::File& file)
{
    const auto tree = ArchiveFileTree::FromFile(file);
    if (tree == nullptr)
        return "(not a patch file)";
    ByteBuffer text;
    // ReadFile answers with an error text, so an empty string means success.
    if (tree->ReadFile(file.getFileNameWithoutExtension() + ".patch", text).isNotEmpty())
        return "(no patch text)";
    // The length is passed along because the conversion must not depend on a terminating zero in
    // the buffer.
    return std::string(reinterpret_cast<const char*>(text.data), static_cast<size_t>(text.size));
}
} // namespace

using StratumAmpRack = ControllerTest;

TEST_F(StratumAmpRack, TheBuiltInRackMakesSwellAndWhammyAndChainBComesOutShifted)
{
    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch("STRATUM AMP", error)) << error;
    OndrelPlayer& player = *controller->GetPlayer();
    ASSERT_NE(controller->GetSlot(13), nullptr);
    ASSERT_NE(controller->GetSlot(16), nullptr);
    EXPECT_EQ(controller->GetSlot(13)->GetName(), "Swell");
    EXPECT_EQ(controller->GetSlot(16)->GetName(), "Whammy");
    EXPECT_EQ(controller->GetSlot(18), nullptr); // "Spectrum" is not made
    StratumWhammyModule* whammy = ModuleIn<StratumWhammyModule>(*controller, 16);
    ASSERT_NE(whammy, nullptr);
    ASSERT_NE(ModuleIn<StratumSwellModule>(*controller, 13), nullptr);

    // A played A (57) from a stand-in tracker; Whammy's knob at its TO end.
    auto tracker = std::make_shared<playertest::FakeTracker>();
    tracker->AddVoice(1, 57.0f, 60.0f);
    // The tracker takes slot 1 only after the patch is loaded, so the loaded rack plays the note
    // chosen here.
    player.GetSlot(1).SetProcessor(tracker);
    player.GetParameterBlock(16)[StratumWhammyModule::kWhammy].SetValue(1.0);
    player.PublishParameterTable();
    // The program's output stage, as the controller makes it, kept in sight.
    auto owned = std::make_unique<StratumAmpWiring>(controller->GetModuleHost());
    // The raw pointer has to be taken before the move below, which leaves owned empty. The player
    // owns the stage from then on, so the pointer is good only while the player keeps it.
    StratumAmpWiring* stage = owned.get();
    player.SetOutputProcessing(std::move(owned));
    controller->EnableOutputProcessing(true);

    SignalBlock in(128);
    SignalBlock::StereoArea out{};
    ControllerList controllers;
    for (int b = 0; b < 8; ++b)
    {
        auto* mono = static_cast<SignalBlock::MonoArea*>(in.MakeCleared(SignalBlock::kMono));
        // The index runs on across blocks (block 1 starts at sample 128), so the sine has no jump
        // at block edges. Its 220 Hz is the pitch of note 57.
        for (int i = 0; i < 128; ++i)
            mono->samples[i] = 0.3f * float(std::sin(2.0 * M_PI * 220.0 * (b * 128 + i) / 48000.0));
        in.frames = 128;
        out.count = 128;
        ASSERT_EQ(player.Process(in, out, -1, controllers, nullptr, b, 48000, -1, -1, -1), 1);
        // The first block sees the voice with the age AddVoice gave it; the other seven see age 2,
        // a note that is being held.
        tracker->out.notes.voices[0].age = 2;
    }
    // Chain B (the second chain) made its split for Swell and Whammy and undid it.
    EXPECT_EQ(stage->GetAnalyser(1).GetAnalyseCount(), 8);
    // Eight blocks give eight splits and eight rebuilds, not sixteen: the two pedals of the chain
    // share one split per block.
    EXPECT_EQ(stage->GetAnalyser(1).GetResynthesizeCount(), 8);
    // Stops the test before voices[0] is read from an empty list.
    ASSERT_GE(whammy->output.notes.count, 1);
    EXPECT_FLOAT_EQ(whammy->output.notes.voices[0].pitch.Newest(), 57.0f + 12.0f);
}

TEST_F(StratumAmpRack, APatchGivesBackSwellsKnobAndWhammysRangeAndCable)
{
    // The process id in the name keeps test programs running at the same time out of each other's
    // folder.
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("tonvik-stratum-rack-" + juce::String(getpid()));
    folder.createDirectory();
    const juce::File file = folder.getChildFile("Pedals.patch");
    {
        // This controller lives only inside the braces, so the values checked after loading cannot
        // come from it.
        auto controller = MakeController();
        OndrelPlayer& player = *controller->GetPlayer();
        controller->BuildDefaultRack("Pedals");
        // MakeChainEntry returns an error text, and empty means the module was made.
        ASSERT_EQ(controller->MakeChainEntry(5, "Swell", LoadData{}, false), "");
        ASSERT_EQ(controller->MakeChainEntry(6, "Whammy", LoadData{}, false), "");
        // The lane is built from the module ids, which can be read only once both entries exist.
        // The signal passes Swell first, then Whammy.
        SetRoutes(player, {Lane({player.GetHost(5).moduleId.load(), player.GetHost(6).moduleId.load()})});
        player.GetParameterBlock(5)[StratumSwellModule::kSwell].SetValue(0.30);
        StratumWhammyModule* whammy = ModuleIn<StratumWhammyModule>(*controller, 6);
        ASSERT_NE(whammy, nullptr);
        // The two selectors count in opposite directions: entry 7 of the from list stands for -7,
        // entry 5 of the to list for 5.
        whammy->fromSelector.DoAction(7);
        whammy->toSelector.DoAction(5);
        // The source comes first: parameter 3 of host 5 drives Whammy's knob in host 6.
        ASSERT_TRUE(controller->GetModuleHost()->ConnectParameters(5, 3, 6, StratumWhammyModule::kWhammy));
        ASSERT_TRUE(controller->SavePatch(file));
    }
    const std::string text = PedalPatchText(file);
    // Looking at the text before loading separates a value lost in saving from one lost in
    // loading.
    EXPECT_NE(text.find("from : -7"), std::string::npos) << text;
    EXPECT_NE(text.find("to : 5"), std::string::npos) << text;
    // A cabled knob is written as the word Cable in place of a number.
    EXPECT_NE(text.find("whammy : Cable"), std::string::npos) << text;

    auto controller = MakeController();
    juce::String error;
    ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    ASSERT_NE(ModuleIn<StratumSwellModule>(*controller, 5), nullptr);
    StratumWhammyModule* whammy = ModuleIn<StratumWhammyModule>(*controller, 6);
    ASSERT_NE(whammy, nullptr);
    EXPECT_FLOAT_EQ(controller->GetPlayer()->GetParameterBlock(5)[StratumSwellModule::kSwell].x1, 0.30f);
    EXPECT_EQ(whammy->from.load(), -7);
    EXPECT_EQ(whammy->to.load(), 5);
    // FindParameter follows the cable to its source, so the answer is host 5, parameter 3 and not
    // Whammy's own place.
    EXPECT_EQ(controller->GetModuleHost()->FindParameter(
                  controller->GetPlayer()->GetParameterBlock(6)[StratumWhammyModule::kWhammy]),
              std::make_pair(5, 3));
    folder.deleteRecursively();
}
