// The MIDI control module: controller histories and outputs, patch stepping
// with auto-repeat, program changes, learning, latches, the XTONE toggles,
// the saved state and the controller-mapping file, the panel and its keys,
// the devices and the factory row.
#include "MIDIControlTestSupport.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "engine/VSTHostProcessor.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "framework/RenderLoop.h"
#include "framework/SlotMachineSelectorView.h"
#include "support/OptionReelCheck.h"
#include "tests/effects/EffectModuleTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <cstdio>

using namespace controltest;

namespace
{
// Plays a control module block by block: messages go in through Play or the rack frame, Block
// moves the test clock and runs the audio pass and then the frame observer, and results are read
// from histories, output records and the commands the fake API keeps. Selectors 0 and 1 belong to
// previous and next patch, selector n + 2 to output n. A Rig deletes the mapping file as it is
// built unless told to keep it, because settings saved by one test would otherwise load in the
// next. XTONE toggle state outlives a Rig, so those tests compare presses with each other.
const Command kNext{0, kCommandLoadPatch, "+1"};

// ---------------------------------------------------------------------------
// Controllers and outputs

TEST(MIDIControlModule, TwoValuesOfOneControllerInABlockAddOneEntryTheLast)
{
    Rig rig;
    rig.Play(Cc(20, 64));
    rig.Block();
    rig.Play(Cc(20, 127));
    rig.Play(Cc(20, 0));
    rig.Block();
    // A history holds its newest entry at index 63 and older ones below it.
    const std::atomic<float>* history = rig.module->processor->ValueHistory(20);
    EXPECT_FLOAT_EQ(history[63], 0.0f);
    EXPECT_FLOAT_EQ(history[62], 64.0f / 127.0f) << "one entry per block";
    // Index 61 is still at its starting zero; had 127 and 0 each added an entry, 64/127 would have
    // moved down to here.
    EXPECT_FLOAT_EQ(history[61], 0.0f);
}

TEST(MIDIControlModule, FrameControllersAndDeviceMessagesFeedTheHistoriesTheDeviceLast)
{
    Rig rig;
    rig.rack.controllers.push_back(21, 100);
    // Controller 22 arrives twice in this block, 50 from the frame and 10 from the device, so the
    // order in which the two sources are applied decides the result.
    rig.rack.controllers.push_back(22, 50);
    rig.rack.controllers.push_back(0, 127);   // no controller 0
    rig.rack.controllers.push_back(128, 127); // nor beyond 127
    rig.Play(Cc(22, 10));
    OndrelFrame* out = rig.Block();
    EXPECT_EQ(out, &rig.rack) << "the frame passes unchanged";
    EXPECT_FLOAT_EQ(rig.Newest(21), 100.0f / 127.0f);
    EXPECT_FLOAT_EQ(rig.Newest(22), 10.0f / 127.0f);
    EXPECT_FLOAT_EQ(rig.Newest(0), 0.0f);
    // Checks that 128 is dropped and not clamped to 127.
    EXPECT_FLOAT_EQ(rig.Newest(127), 0.0f);
    // Block empties the frame's controller list after each pass, so this block brings no message
    // for controller 21.
    rig.Block();
    EXPECT_FLOAT_EQ(rig.Newest(21), 100.0f / 127.0f) << "a value holds until it changes";
}

TEST(MIDIControlModule, NewModuleAssignsCC64AndCC1To9AsControllerOutputs)
{
    Rig rig;
    for (int i = 0; i < MIDIControlModule::kOutputs; ++i)
    {
        EXPECT_EQ(rig.Output(i).kind, kExternalValueKind) << i;
        // Output 0 takes controller 64 and output i takes controller i, so output 9 ends on
        // controller 9.
        EXPECT_EQ(rig.Output(i).targetNumber, i == 0 ? 64 : i) << i;
        EXPECT_EQ(rig.Output(i).targetMode, 0) << i;
        EXPECT_EQ(rig.api.GetPortType(0, i), kPortController) << i;
    }
    EXPECT_EQ(rig.module->kind, kModuleKindMidi);
    EXPECT_EQ(rig.module->processor->previousController.load(), 14);
    EXPECT_EQ(rig.module->processor->nextController.load(), 15);
}

// Every line's controller and mode reels start on the new module's settings
// and read back each pick; the patch lines have no mode.
TEST(MIDIControlModule, EveryLinesReelsReadBackTheirPicks)
{
    Rig rig;
    MIDIControlModule& m = *rig.module;
    for (int k = 0; k < MIDIControlModule::kSelectors; ++k)
    {
        // From selector 2 on the lines are outputs: k = 2 is output 0 on controller 64, k = 3 is
        // output 1 on controller 1, k = 11 is output 9 on controller 9.
        const int cc = k == 0   ? MIDIControlModule::kDefaultPrevious
                       : k == 1 ? MIDIControlModule::kDefaultNext
                       : k == 2 ? 64
                                : k - 2;
        optionreel::Check({"controller", &m.ccSelectors[static_cast<size_t>(k)], cc, true});
        optionreel::Check({"mode", &m.latchSelectors[static_cast<size_t>(k)], 0, k >= 2});
    }
}

TEST(MIDIControlModule, OutputsReadPlainInvertedOrLatched)
{
    Rig rig;
    // The mode reel's index is the mode itself: 0 plain, 1 inverted, 2 latched.
    rig.module->latchSelectors[3].DoAction(1); // output 1 (controller 1) inverted
    rig.module->latchSelectors[2].DoAction(2); // output 0 (controller 64) latched
    // A latched output points at a different history from a plain one, so changing the mode must
    // also change the record's target.
    EXPECT_EQ(rig.Output(0).target, rig.module->processor->LatchHistory(64));

    // Controller 64 as a sustain pedal: each rise through 0.5 flips the
    // latched output, a release never does.
    struct Step
    {
        int pedal;
        double latched;
    };
    // The 64 and 63 steps lie on either side of the threshold: 64/127 is about 0.504 and counts as
    // a rise, 63/127 is about 0.496 and counts as a release. The second 127 is a held pedal, not a
    // new rise, so it flips nothing.
    const Step steps[] = {{0, 0.0}, {127, 1.0}, {127, 1.0}, {0, 1.0}, {64, 0.0}, {63, 0.0}, {100, 1.0}, {0, 1.0}};
    for (const Step& s : steps)
    {
        rig.Play(Cc(64, s.pedal));
        rig.Play(Cc(1, 32));
        rig.Block();
        EXPECT_DOUBLE_EQ(rig.Output(0).Value(), s.latched) << "pedal " << s.pedal;
        // Inversion is one minus the value, here 1 - 32/127, or about 0.748. The controller is
        // sent again with every step but its output must not depend on the pedal.
        EXPECT_NEAR(rig.Output(1).Value(), 1.0 - 32.0 / 127.0, 1e-6);
    }

    // A new controller keeps the mode and its history kind.
    rig.module->ccSelectors[2].DoAction(65);
    EXPECT_EQ(rig.Output(0).targetNumber, 65);
    EXPECT_EQ(rig.Output(0).targetMode, 2);
    EXPECT_EQ(rig.Output(0).target, rig.module->processor->LatchHistory(65));
    // "LEARN CC" frees the output; a mode needs a controller.
    rig.module->ccSelectors[2].DoAction(0);
    EXPECT_EQ(rig.Output(0).kind, 0);
    // The pick is made while the output has no controller, and must not bring the record back to
    // life.
    rig.module->latchSelectors[2].DoAction(1);
    EXPECT_EQ(rig.Output(0).kind, 0);
    EXPECT_EQ(rig.module->ccSelectors[2].SelectedIndex(), 0);
    EXPECT_EQ(rig.module->ccSelectors[2].GetItemName(0), "LEARN CC");
    // An item's index is its controller number, which works because item 0 is the learn entry and
    // there is no controller 0.
    EXPECT_EQ(rig.module->ccSelectors[2].GetItemName(7), "CC 007");
}

// ---------------------------------------------------------------------------
// Patch stepping and program changes

TEST(MIDIControlModule, AQuickPressOfNextPatchLoadsOnePatchOnRelease)
{
    Rig rig;
    rig.Play(Cc(15, 127));
    rig.Block();
    EXPECT_TRUE(rig.api.commands.empty()) << "nothing loads while the switch is down";
    // The press only raises the pending step count; the load command is built from that count on
    // release.
    EXPECT_EQ(rig.engine.patchStepper.load(), 1);
    rig.Play(Cc(15, 0));
    // The release comes 100 ms after the press, well short of the first repeat, so the count is
    // still 1.
    rig.Block(100);
    EXPECT_EQ(rig.api.commands, (std::vector<Command>{kNext}));
    EXPECT_EQ(rig.engine.patchStepper.load(), 0);
    EXPECT_EQ(rig.api.IsPatchStepperActive(), 0);
}

TEST(MIDIControlModule, HoldingNextPatchRepeatsAboutEverySecondAndTheReleaseLoadsTheSum)
{
    Rig rig;
    rig.Play(Cc(15, 127));
    std::vector<int> counts;
    // The division gives 1312 blocks. With steps of 3, 3 and 2 ms they add up to 3499 ms, which
    // passes the repeats near 1, 2 and 3 seconds but stops before a fourth.
    const int blocks = 3500 * 48 / 128; // 3.5 s of 128-sample blocks at 48 kHz
    for (int b = 0; b < blocks; ++b)
    {
        // The test clock counts whole milliseconds, so the uneven steps stand in for a block
        // length that is not a whole number.
        rig.Block(b % 3 == 2 ? 2 : 3); // 2.67 ms on average
        const int count = rig.engine.patchStepper.load();
        // Stores a count only when it differs from the last one, which turns over a thousand
        // blocks into the sequence of steps.
        if (counts.empty() || counts.back() != count)
            counts.push_back(count);
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(rig.api.commands.empty());
    rig.Play(Cc(15, 0));
    rig.Block();
    // One command carries the whole sum, so the patches passed over on the way are not loaded one
    // by one.
    EXPECT_EQ(rig.api.commands, (std::vector<Command>{{0, kCommandLoadPatch, "+4"}}));
    EXPECT_EQ(rig.engine.patchStepper.load(), 0);
}

TEST(MIDIControlModule, NextThenPreviousBeforeReleasingEitherLoadsNothing)
{
    Rig rig;
    rig.Play(Cc(15, 127));
    rig.Block();
    rig.Play(Cc(14, 127));
    rig.Block();
    // The two presses add +1 and -1 to the same count. With a sum of zero neither release has
    // anything to load.
    EXPECT_EQ(rig.engine.patchStepper.load(), 0);
    rig.Play(Cc(15, 0));
    rig.Block();
    rig.Play(Cc(14, 0));
    rig.Block();
    EXPECT_TRUE(rig.api.commands.empty());

    // Previous alone steps back.
    rig.Play(Cc(14, 127));
    rig.Block();
    rig.Play(Cc(14, 0));
    rig.Block();
    EXPECT_EQ(rig.api.commands, (std::vector<Command>{{0, kCommandLoadPatch, "-1"}}));
}

TEST(MIDIControlModule, AFrameAndADeviceProgramChangeInOneBlockLoadTheDevicesOnce)
{
    Rig rig;
    // The frame asks for program 7 and the device for 5 in the same block; exactly one load may
    // follow, and it is the device's.
    rig.rack.programChange = 7;
    rig.Play(Program(5));
    rig.Block();
    EXPECT_EQ(rig.api.commands, (std::vector<Command>{{0, kCommandLoadPatch, "5"}}));
    rig.Block();
    EXPECT_EQ(rig.api.commands.size(), 1u) << "a program change loads once";
    // Program 0 is a real program. Block sets the field back to -1 after each pass, and that is
    // the value for no change, so a test for non-zero would lose this load.
    rig.rack.programChange = 0;
    rig.Block();
    // A program change sends the bare number, while patch steps send a signed one such as +1 or
    // -1.
    EXPECT_EQ(rig.api.commands.back(), (Command{0, kCommandLoadPatch, "0"}));
}

// ---------------------------------------------------------------------------
// Learning

TEST(MIDIControlModule, AnOutputOnLearnTakesTheNextControllerMoved)
{
    Rig rig;
    rig.module->ccSelectors[4].DoAction(0); // output 2 on "LEARN CC"
    rig.api.Publish();
    rig.Play(Cc(30, 90));
    rig.Block();
    const ParameterRecord& learned = rig.Output(2);
    EXPECT_EQ(learned.kind, kExternalValueKind);
    EXPECT_EQ(learned.targetNumber, 30);
    EXPECT_EQ(learned.targetMode, 0);
    EXPECT_EQ(learned.target, rig.module->processor->ValueHistory(30));
    // The message that teaches the output also sets its value, so the first move is not lost.
    EXPECT_NEAR(learned.Value(), 90.0 / 127.0, 1e-6);
    EXPECT_EQ(rig.Output(0).targetNumber, 64);
    EXPECT_EQ(rig.Output(1).targetNumber, 1);
}

TEST(MIDIControlModule, APatchControllerOnLearnTakesTheMoveBeforeAnyOutput)
{
    Rig rig;
    rig.module->ccSelectors[4].DoAction(0); // output 2 on "LEARN CC"
    rig.module->ccSelectors[1].DoAction(0); // next patch on "LEARN CC"
    rig.api.Publish();
    rig.Play(Cc(30, 90));
    rig.Block();
    // Output 2 is waiting as well, but one move teaches one line only, and the patch controllers
    // come first.
    EXPECT_EQ(rig.module->processor->nextController.load(), 30);
    EXPECT_EQ(rig.Output(2).kind, 0) << "the output still waits";
    EXPECT_EQ(rig.module->ccSelectors[1].SelectedIndex(), 30);

    rig.module->ccSelectors[0].DoAction(0); // previous patch
    // A value of 0 is enough to teach a line; learning looks at the controller's number and not at
    // how far it was moved.
    rig.Play(Cc(31, 0));
    rig.Block();
    EXPECT_EQ(rig.module->processor->previousController.load(), 31);
    rig.Play(Cc(32, 0));
    rig.Block();
    // With both patch controllers assigned, the third move finally reaches the waiting output.
    EXPECT_EQ(rig.Output(2).targetNumber, 32);
}

TEST(MIDIControlModule, ALearnedOutputWaitsWhileASelectorWritesARecord)
{
    Rig rig;
    rig.module->ccSelectors[4].DoAction(0);
    rig.api.Publish();
    rig.Play(Cc(33, 90));
    // Runs the two halves of a block by hand: the audio pass only queues the learned assignment,
    // and the observer writes it into the record.
    rig.module->ProcessAudioFrame(rig.block, &rig.rack);
    {
        // A selector holds the records: the observer leaves the update queued.
        const juce::SpinLock::ScopedLockType writing(rig.module->recordLock);
        // The observer has to give up at once when the lock is taken. A JUCE SpinLock is not
        // re-entrant, so waiting for it here, on the thread that holds it, would never end.
        rig.module->ObserveFrame(&rig.rack);
        EXPECT_EQ(rig.Output(2).kind, 0);
    }
    // With the lock released, the next observer call applies the queued update without any new
    // message.
    rig.module->ObserveFrame(&rig.rack);
    EXPECT_EQ(rig.Output(2).targetNumber, 33);
}

// ---------------------------------------------------------------------------
// XTONE

// The XTONE toggles are shared by the whole process: each test presses at
// times a second past every press made before it and past the system clock,
// so no earlier flip is inside its debounce window.
int64_t FreshXtoneTime()
{
    static int64_t last = 0;
    // The maximum is taken before the second is added, so results rise by at least 1000 even when
    // the clock has not moved: at clock time 5000 two calls give 6000 and then 7000.
    last = std::max<int64_t>(last, juce::Time::currentTimeMillis()) + 1000;
    return last;
}

TEST(XtoneToggles, ASecondPressWithin200MsResendsTheState)
{
    const int64_t t0 = FreshXtoneTime();
    // Earlier tests may have left the toggle either way, so the state returned here is the
    // reference and no fixed value is expected.
    const int first = XtoneToggles::Press(12, t0);
    EXPECT_EQ(XtoneToggles::Press(12, t0 + 150), first);
    // This press is 400 ms after the first and 250 ms after the repeated one, so it lies outside
    // the window counted from either.
    EXPECT_NE(XtoneToggles::Press(12, t0 + 400), first);
}

TEST(MIDIControlModule, XtonePressesToggleAndControllerSevenPassesUnchanged)
{
    Rig rig;
    const int64_t t0 = FreshXtoneTime();
    rig.PlayAt(Cc(11, 127), "XTONE", t0);
    rig.Block();
    const float first = rig.Newest(11);
    // The value sent was 127, but what reaches the history is the toggle's state, exactly 0 or 1.
    EXPECT_TRUE(first == 0.0f || first == 1.0f);
    rig.PlayAt(Cc(11, 127), "XTONE", t0 + 1); // the board's second message, at once
    rig.Block();
    // The second message falls 1 ms after the first, inside the debounce window, so it repeats the
    // state where a second flip would undo the press.
    EXPECT_EQ(rig.Newest(11), first);
    rig.PlayAt(Cc(7, 33), "XTONE", t0 + 2);
    rig.Block();
    EXPECT_FLOAT_EQ(rig.Newest(7), 33.0f / 127.0f);
    rig.Play(Cc(11, 5), "Port A"); // other devices are not toggled
    rig.Block();
    EXPECT_FLOAT_EQ(rig.Newest(11), 5.0f / 127.0f);
}

// ---------------------------------------------------------------------------
// Saved state and the mapping file

// The mapping file without the blanks the state-text printer leaves at line ends.
std::string ReadPreferences()
{
    const std::string text = PreferencesFile().loadFileAsString().toStdString();
    std::string trimmed;
    for (char c : text)
    {
        // Blanks are dropped only when a carriage return follows, so indentation and spaces inside
        // a line stay as written.
        if (c == '\r')
            while (!trimmed.empty() && trimmed.back() == ' ')
                trimmed.pop_back();
        trimmed += c;
    }
    return trimmed;
}

TEST(MIDIControlModule, MappingFileIsWrittenWithCrLfAndWithoutAnEmptyDevice)
{
    Rig rig({"Port A"});
    ByteBuffer writer;
    rig.module->SaveState(writer, nullptr);
    // Saving the module's state also writes the mapping file. With no device chosen the device
    // line is left out altogether.
    EXPECT_EQ(ReadPreferences(),
              "midicontrol : MIDI Control\r\n{\r\n   prev patch : 14\r\n   next patch : 15\r\n}\r\n");

    rig.module->SetDeviceName("Port A");
    rig.module->ccSelectors[0].DoAction(20);
    rig.module->SaveState(writer, nullptr);
    EXPECT_EQ(ReadPreferences(),
              "midicontrol : MIDI Control\r\n{\r\n   device : \"Port A\"\r\n   prev patch : 20\r\n   next patch : "
              "15\r\n}\r\n");

    // The bytes as xxd shows them: every line ends in 0d 0a.
    const std::string command = "xxd -p -c 1 '" + PreferencesFile().getFullPathName().toStdString() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> bytes;
    char line[16];
    // With these options xxd prints one byte to a line as two hex digits, so the first two
    // characters are the byte and the rest is the newline.
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        bytes.emplace_back(line, 2);
    // A non-zero status, for instance when xxd is not installed, ends the test here before an
    // empty byte list is judged.
    ASSERT_EQ(pclose(pipe), 0);
    int lineEnds = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == "0a")
        {
            // Guards the look back at i - 1, which would wrap round if the file began with a line
            // feed.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(bytes[i - 1], "0d") << "byte " << i;
            ++lineEnds;
        }
    // Six lines: the header, the opening brace, device, prev patch, next patch and the closing
    // brace.
    EXPECT_EQ(lineEnds, 6);

    // A new module reads it back and opens the device.
    Rig again({"Port A", "Port B"}, LoadData{}, true);
    // This rig was told to keep the mapping file; otherwise its constructor would have deleted it
    // before the module could read it.
    EXPECT_EQ(again.module->processor->previousController.load(), 20);
    EXPECT_EQ(again.module->GetDeviceName(), "Port A");
    EXPECT_EQ(again.module->GetOpenInputNames(), (std::vector<juce::String>{"Port A"}));
}

TEST(MIDIControlModule, MappingFileValuesOutOfRangeOrMissingGiveTheDefaults)
{
    struct Case
    {
        const char* text;
        int previous, next;
    };
    // Each value is judged by itself: a bad or missing one falls back to its own default while a
    // good one beside it is kept. The accepted range is 1 to 127, unknown keys are passed over,
    // and text that does not parse gives both defaults.
    const Case cases[] = {
        {"midicontrol : MIDI Control\r\n{\r\n   prev patch : 0\r\n}\r\n", 14, 15},
        {"midicontrol : MIDI Control\r\n{\r\n   prev patch : 30\r\n   next patch : 31\r\n}\r\n", 30, 31},
        {"midicontrol : MIDI Control\r\n{\r\n   prev patch : 128\r\n   next patch : x\r\n}\r\n", 14, 15},
        {"midicontrol : MIDI Control\r\n{\r\n   next patch : 127\r\n   other : 3\r\n}\r\n", 14, 127},
        {"}}} not state text", 14, 15},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(PreferencesFile().getParentDirectory().createDirectory());
        ASSERT_TRUE(PreferencesFile().replaceWithText(c.text));
        Rig rig({}, LoadData{}, true);
        EXPECT_EQ(rig.module->processor->previousController.load(), c.previous) << c.text;
        EXPECT_EQ(rig.module->processor->nextController.load(), c.next) << c.text;
        EXPECT_EQ(rig.module->GetDeviceName(), "") << c.text;
    }
}

TEST(MIDIControlModule, ADeviceNameWithADoubleQuoteIsRefusedSoTheFileReadsBack)
{
    Rig rig({"Bad \"Name\""});
    const auto list = rig.module->GetDeviceList();
    // Three entries: no controller, the port and any controller. The port is still offered in the
    // list, and it is the choice of it that is refused.
    ASSERT_EQ(list.size(), 3u);
    rig.module->deviceSelector.DoAction(1);
    EXPECT_EQ(rig.module->GetDeviceName(), "");
    EXPECT_TRUE(rig.module->GetOpenInputNames().empty());
    ByteBuffer writer;
    rig.module->SaveState(writer, nullptr);
    const auto root = StateTextParser::Parse(ReadPreferences());
    ASSERT_NE(root, nullptr);
    // The fallback is 0, so 15 can only have come from the parsed file.
    EXPECT_EQ(root->GetInt("next patch", 0), 15);
}

TEST(MIDIControlModule, UnwritableMappingFileIsPostedAndThePatchStateStillSaved)
{
    Rig rig;
    const juce::File file = PreferencesFile();
    file.deleteFile();
    ASSERT_TRUE(file.createDirectory()); // a folder in the file's place
    ByteBuffer writer;
    // The mapping file is a side product of saving; failing to write it must not make the patch
    // state count as unsaved.
    EXPECT_TRUE(rig.module->SaveState(writer, nullptr));
    EXPECT_GT(writer.size, 0);
    ASSERT_EQ(rig.api.messages.size(), 1u);
    EXPECT_NE(rig.api.messages[0].find("already exists"), std::string::npos) << rig.api.messages[0];
    file.deleteRecursively();
}

TEST(MIDIControlModule, StateRoundTripsByBlockNamesLeavingAnUnassignedOutputFree)
{
    Rig rig;
    rig.module->ccSelectors[3].DoAction(0);    // output 1 free
    rig.module->ccSelectors[4].DoAction(3);    // output 2: controller 3...
    rig.module->latchSelectors[4].DoAction(2); // ...latched
    for (int output = 3; output < MIDIControlModule::kOutputs; ++output)
        rig.module->ccSelectors[output + 2].DoAction(0);
    const std::string text = effecttest::SavedText(*rig.module);
    // Block names count from 1, so cc1 is output 0 and cc3 is output 2. Free outputs write no
    // block, and latch is left out for a plain output.
    EXPECT_EQ(text, "cc1 : Modulation\n{\n   cc : 64\n}\ncc3 : Modulation\n{\n   cc : 3\n   latch : 2\n}\n");

    const effecttest::ParsedState saved(text);
    Rig loaded({}, LoadData{}, true);
    // A new module starts with controllers on its outputs, output 1 on controller 1 among them.
    // Freeing them all first means that whatever is assigned afterwards came from the loaded
    // state.
    for (int output = 0; output < MIDIControlModule::kOutputs; ++output)
        loaded.module->SetOutputController(output, 0);
    EXPECT_TRUE(loaded.module->LoadState(saved.data));
    EXPECT_EQ(loaded.module->GetOutputController(0), 64);
    EXPECT_EQ(loaded.module->GetOutputController(1), 0) << "cc3 is not shifted into output 1";
    EXPECT_EQ(loaded.module->GetOutputController(2), 3);
    EXPECT_EQ(loaded.module->GetOutputMode(2), 2);
    EXPECT_EQ(loaded.Output(2).target, loaded.module->processor->LatchHistory(3));
    EXPECT_EQ(effecttest::SavedText(*loaded.module), text);
}

TEST(MIDIControlModule, ABlockWithoutCCLeavesItsOutputAndTheNextTakesItsOwnNumber)
{
    Rig rig;
    rig.module->SetOutputController(0, 0);
    rig.module->SetOutputController(1, 0);
    const effecttest::ParsedState saved("cc1 : Modulation\n{\n}\ncc2 : Modulation\n{\n}\n");
    EXPECT_TRUE(rig.module->LoadState(saved.data));
    EXPECT_EQ(rig.module->GetOutputController(0), 0) << "the default 0 is out of range";
    // A block without a cc line falls back to its output's index: output 1 gets controller 1,
    // while output 0 would get 0, which is no controller, and stays free.
    EXPECT_EQ(rig.module->GetOutputController(1), 1);

    // Blocks of other names go by their place; at most ten are read.
    std::string many;
    // Twelve blocks carry controllers 40 to 51; outputs 0 to 9 take 40 to 49 and the last two
    // blocks are ignored.
    for (int k = 0; k < 12; ++k)
        many += "out : Modulation\n{\n   cc : " + std::to_string(40 + k) + "\n}\n";
    const effecttest::ParsedState unnamed(many);
    EXPECT_TRUE(rig.module->LoadState(unnamed.data));
    for (int output = 0; output < MIDIControlModule::kOutputs; ++output)
        EXPECT_EQ(rig.module->GetOutputController(output), 40 + output);
    EXPECT_FALSE(rig.module->LoadState(LoadData{}));
}

// ---------------------------------------------------------------------------
// Panel and keys

class RecordingLoop : public RenderLoop
{
public:
    // The loop owns the views passed to OpenView, so tests may look at them until it goes out of
    // scope but must not delete them.
    ~RecordingLoop() override
    {
        for (View* v : views)
            delete v;
    }
    int64_t GetFrameCount() const override { return 1; }
    void OpenView(View* view) override { views.push_back(view); }
    std::vector<View*> views;
};

// Lists the output numbers in the order the API holds them, without sorting, so comparing with a
// list checks order and duplicates too.
std::vector<int> Sockets(ControlAPI& api)
{
    std::vector<int> outputs;
    for (const auto& [host, parameter] : api.widgets)
        outputs.push_back(parameter);
    return outputs;
}

TEST(MIDIControlModule, TheWidePanelShowsAsManySocketsAsTheRackRowsLeaveRoomFor)
{
    struct Case
    {
        int rows;
        int lastOutput;
    };
    // One and two rows both show outputs 0 to 6, and a third row adds 7 and 8. Output 9 has no
    // socket in any of these layouts.
    for (const Case c : {Case{1, 6}, Case{2, 6}, Case{3, 8}})
    {
        Rig rig;
        rig.api.patch.rows = c.rows;
        rig.module->BuildPanel("MIDI Control");
        RecordingLoop loop;
        MouseState mouse;
        rig.api.ClearSprites();
        rig.module->PaintWithEvents(Sprite(900, 200), mouse, KeyState{}, &loop);
        std::vector<int> expected;
        for (int output = 0; output <= c.lastOutput; ++output)
            expected.push_back(output);
        EXPECT_EQ(Sockets(rig.api), expected) << c.rows << " rows";

        // A free output has no socket.
        rig.module->SetOutputController(1, 0);
        rig.api.ClearSprites();
        rig.module->PaintWithEvents(Sprite(900, 200), mouse, KeyState{}, &loop);
        // The remaining sockets keep their own output numbers; they do not close up over the gap,
        // so with one row the list becomes 0, 2, 3, 4, 5, 6.
        expected.erase(expected.begin() + 1);
        EXPECT_EQ(Sockets(rig.api), expected) << c.rows << " rows";
    }
}

TEST(MIDIControlModule, TheNarrowPanelShowsOutputs0To2AndClickedSelectorsOpenTheirLists)
{
    Rig rig({"Port A"});
    RecordingLoop loop;
    MouseState mouse;
    rig.api.ClearSprites();
    rig.module->PaintWithEvents(Sprite(300, 400), mouse, KeyState{}, &loop);
    EXPECT_EQ(Sockets(rig.api), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(loop.views.empty());

    // A click only notes which list is wanted. The view opens in the next paint, where a render
    // loop is at hand.
    EXPECT_TRUE(rig.module->ccSelectors[1].OnClicked());
    rig.module->PaintWithEvents(Sprite(300, 400), mouse, KeyState{}, &loop);
    ASSERT_EQ(loop.views.size(), 1u);
    auto* list = dynamic_cast<SlotMachineSelectorView*>(loop.views[0]);
    ASSERT_NE(list, nullptr);
    // The learn entry plus controllers 1 to 127.
    EXPECT_EQ(list->GetItemCount(0), 128);
    // The request is cleared once served, or every later paint would open the list again.
    EXPECT_EQ(rig.module->selectorToOpen, -1);

    EXPECT_TRUE(rig.module->deviceSelector.OnClicked());
    rig.module->PaintWithEvents(Sprite(300, 400), mouse, KeyState{}, &loop);
    ASSERT_EQ(loop.views.size(), 2u);
    list = dynamic_cast<SlotMachineSelectorView*>(loop.views[1]);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetItemCount(0), 3) << "none, Port A, any";
    EXPECT_FALSE(rig.module->openDeviceList);
}

Keys::KeyPress Key(int code, char16_t character = 0)
{
    Keys::KeyPress k;
    k.keyCode = code;
    k.character = character;
    return k;
}

TEST(MIDIControlModule, ArrowKeysStepAtOnceTheLastWinsAndDigitsFlipAController)
{
    Rig rig;
    MouseState mouse;
    KeyState keys;
    // Both arrows arrive in one paint and give a single command, from the later key. Up steps back
    // and down steps forward.
    keys.keys = {Key(MIDIControlModule::kDownKey), Key(MIDIControlModule::kUpKey)};
    rig.module->PaintWithEvents(Sprite(900, 200), mouse, keys, nullptr);
    EXPECT_EQ(rig.api.commands, (std::vector<Command>{{0, kCommandLoadPatch, "-1"}}));
    keys.keys = {Key(MIDIControlModule::kUpKey), Key(MIDIControlModule::kDownKey)};
    rig.module->PaintWithEvents(Sprite(900, 200), mouse, keys, nullptr);
    // Keys load at once and have no release, so the pending count used by the foot switches plays
    // no part.
    EXPECT_EQ(rig.api.commands.back(), kNext);

    keys.keys = {Key('3', u'3')};
    rig.module->PaintWithEvents(Sprite(900, 200), mouse, keys, nullptr);
    rig.Block();
    EXPECT_FLOAT_EQ(rig.Newest(3), 1.0f);
    // A new module has output 3 on controller 3, so the flipped value shows up there as well.
    EXPECT_FLOAT_EQ(rig.Output(3).Value(), 1.0f);
    rig.module->PaintWithEvents(Sprite(900, 200), mouse, keys, nullptr);
    rig.Block();
    EXPECT_FLOAT_EQ(rig.Newest(3), 0.0f);
    // No paint comes before this block, so a third flip could only come from a key that was
    // applied twice.
    rig.Block();
    EXPECT_FLOAT_EQ(rig.Newest(3), 0.0f) << "one flip per key";
}

// ---------------------------------------------------------------------------
// Devices

TEST(MIDIControlModule, DeviceChoicesOpenWhatTheyStandFor)
{
    struct Case
    {
        const char* choice;
        std::vector<juce::String> opened;
    };
    const std::vector<std::string> ports = {"Pedal Board", "Tonvik Out", "Boss GP-10", "Keys", "Arvane In"};
    // Two of the five ports are missing from the list altogether, and a third is listed but not
    // opened by the any choice. That is why the last case opens only two.
    const Case cases[] = {
        {"No MIDI Controller", {}},
        {"Pedal Board", {"Pedal Board"}},
        {"Any MIDI Controller", {"Pedal Board", "Keys"}},
    };
    for (const Case& c : cases)
    {
        Rig rig(ports);
        EXPECT_EQ(rig.module->GetDeviceList(), (std::vector<std::string>{"No MIDI Controller", "Pedal Board",
                                                                         "Boss GP-10", "Keys", "Any MIDI Controller"}));
        rig.module->SetDeviceName(c.choice);
        EXPECT_EQ(rig.module->GetOpenInputNames(), c.opened) << c.choice;
        EXPECT_EQ(rig.inputs.started, c.opened) << c.choice;
        for (const juce::String& name : c.opened)
        {
            const std::pair<std::string, bool> line{"Opening MIDI controller: " + name.toStdString(), true};
            EXPECT_NE(std::find(rig.api.log.begin(), rig.api.log.end(), line), rig.api.log.end()) << name;
        }
    }
    // A named device holding one of the program's names is never opened.
    Rig own({"Tonvik Loop"});
    // Sets the name directly, past the list that would not offer it, so the refusal has to hold at
    // opening time as well.
    own.module->SetDeviceName("Tonvik Loop");
    EXPECT_TRUE(own.module->GetOpenInputNames().empty());
}

TEST(MIDIControlModule, ANewDeviceIsOpenedWhileAnyControllerIsChosen)
{
    Rig rig({"Pedal Board"});
    rig.module->SetDeviceName("Any MIDI Controller");
    rig.inputs.Add("Keys");
    rig.module->DeviceListChanged();
    EXPECT_EQ(rig.module->GetOpenInputNames(), (std::vector<juce::String>{"Pedal Board", "Keys"}));
    EXPECT_EQ(rig.module->GetDeviceList().size(), 4u);
    rig.module.reset();
    // Three closes: the first port when the new device makes the module reopen its inputs, then
    // both ports in the destructor. The fake inputs belong to the rig and outlive the module, so
    // they can still be read here.
    EXPECT_EQ(rig.inputs.closed.size(), 3u) << "reopening and the destructor close every input";
}

// ---------------------------------------------------------------------------
// Factory

TEST(MIDIControlModule, FactoryBuildsItByBothNamesUnderMIDIControl)
{
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    factorytest::RecordingAPI api;
    // No Rig is used in this test, so a mapping file left by an earlier one has to be removed by
    // hand.
    PreferencesFile().deleteFile();
    for (const char* name : {"MIDI Control", "MIDI Controller"})
    {
        const effecttest::ParsedState saved("cc1 : Modulation\n{\ncc : 11\nlatch : 1\n}\n");
        std::unique_ptr<VSTHostProcessor> made =
            CreateModuleProcessorByName(api, name, saved.data, engine, PluginHostID(32));
        ASSERT_NE(made, nullptr) << name;
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr) << name;
        // Either name may stand in a saved patch, but the host reports the same one for both.
        EXPECT_EQ(host->GetName(), "MIDI Control");
        auto* module = dynamic_cast<MIDIControlModule*>(host->GetModule());
        ASSERT_NE(module, nullptr) << name;
        EXPECT_EQ(&module->engine, &engine);
        EXPECT_EQ(module->GetOutputController(0), 11);
        EXPECT_EQ(module->GetOutputMode(0), 1);
    }
}
} // namespace
