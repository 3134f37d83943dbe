// The MIDI device module: notes to voices merged with the rack's, controller
// values, modes and latches, learning through the host's lock, the saved
// state, the device list and the inputs it opens, the panel and the factory
// row.
#include "tests/io/MIDIDeviceTestSupport.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "engine/VSTHostProcessor.h"
#include "framework/ModuleAPIFactory.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "framework/RenderLoop.h"
#include "framework/SlotMachineSelectorView.h"
#include "io/ControllerReel.h"
#include "io/MidiInputListWatcher.h"
#include "support/OptionReelCheck.h"
#include "tests/effects/EffectModuleTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace devicetest;

namespace
{
// Lists the note numbers in voice order, so a comparison with it checks the order of the voices as
// well as which notes sound.
std::vector<int32_t> NotesOf(const OndrelFrame& f)
{
    std::vector<int32_t> notes;
    for (int i = 0; i < f.notes.count; ++i)
        notes.push_back(f.notes.voices[i].note);
    return notes;
}

// ---------------------------------------------------------------------------
// Voices

TEST(MIDIDeviceModule, NoteOnGivesAVoiceFromTheFirstBlockUntilTheBlockOfItsNoteOff)
{
    Rig rig;
    // The id counter goes on across tests, so it is read before the note is played and the
    // expected ids are relative to it: the voice takes this value and the counter then stands one
    // higher.
    const int32_t id = NextVoiceId.load();
    rig.Play(On(60, 100));
    const OndrelFrame& first = rig.Block();
    ASSERT_EQ(first.notes.count, 1);
    const FrameVoice& v = first.notes.voices[0];
    EXPECT_EQ(v.id, id);
    EXPECT_EQ(v.note, 60);
    // Age counts the blocks a voice has sounded, the current one included: 1 here, 2 in the next
    // block. The amplitude is the velocity itself, 100, not a fraction of 127.
    EXPECT_EQ(v.age, 1);
    EXPECT_FLOAT_EQ(v.pitch.Newest(), 60.0f);
    EXPECT_FLOAT_EQ(v.amplitude.Newest(), 100.0f);
    EXPECT_FLOAT_EQ(v.brightness.Newest(), 0.5f);
    EXPECT_EQ(NextVoiceId.load(), id + 1);

    const OndrelFrame& held = rig.Block();
    ASSERT_EQ(held.notes.count, 1);
    EXPECT_EQ(held.notes.voices[0].age, 2);
    EXPECT_FLOAT_EQ(held.notes.voices[0].amplitude.Newest(), 100.0f);

    rig.Play(Off(60));
    EXPECT_EQ(rig.Block().notes.count, 0);
}

TEST(MIDIDeviceModule, NoteOnOfAHeldNoteStartsANewVoiceWithANewId)
{
    Rig rig;
    rig.Play(On(60, 100));
    // The id is copied out at once because Block returns a reference to the module's output frame,
    // and the next block may write that frame anew. No note-off comes between the two note-ons;
    // the count of 1 below shows that the second voice replaces the first.
    const int32_t first = rig.Block().notes.voices[0].id;
    rig.Play(On(60, 90));
    const OndrelFrame& again = rig.Block();
    ASSERT_EQ(again.notes.count, 1);
    EXPECT_NE(again.notes.voices[0].id, first);
    EXPECT_EQ(again.notes.voices[0].age, 1);
    EXPECT_FLOAT_EQ(again.notes.voices[0].amplitude.Newest(), 90.0f);
}

TEST(MIDIDeviceModule, NotesOutsideTheRangeAndBeyondEightVoicesStartNothing)
{
    struct Case
    {
        const char* name;
        std::vector<int> held; // note-ons in one block
        int released;          // its note-off, next block
        std::vector<int32_t> afterOn, afterOff;
    };
    // Of the notes tried, 5 and 10 start nothing while 11 and 127 do, so the range begins at 11.
    // In the last case notes 60 to 67 fill the eight voices; the ninth, 68, takes none from them,
    // and its note-off leaves all eight sounding.
    const Case cases[] = {
        {"note 5", {5}, 5, {}, {}},
        {"note 10 and 11", {10, 11}, 10, {11}, {11}},
        {"note 127", {127}, 127, {127}, {}},
        {"nine held notes",
         {60, 61, 62, 63, 64, 65, 66, 67, 68},
         68,
         {60, 61, 62, 63, 64, 65, 66, 67},
         {60, 61, 62, 63, 64, 65, 66, 67}},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        const int32_t before = NextVoiceId.load();
        for (int note : c.held)
            rig.Play(On(note, 80));
        EXPECT_EQ(NotesOf(rig.Block()), c.afterOn) << c.name;
        // Every note-on takes an id, also one that starts nothing.
        EXPECT_EQ(NextVoiceId.load(), before + static_cast<int32_t>(c.held.size())) << c.name;
        // VoiceOfNote gives a voice index for a sounding note and a negative number otherwise. It
        // is asked before the note-off is played, so its answer must agree with afterOn.
        EXPECT_EQ(rig.Processor().VoiceOfNote(c.released) >= 0,
                  std::find(c.afterOn.begin(), c.afterOn.end(), c.released) != c.afterOn.end())
            << c.name;
        rig.Play(Off(c.released));
        EXPECT_EQ(NotesOf(rig.Block()), c.afterOff) << c.name;
    }
}

TEST(MIDIDeviceModule, NoteOnOfVelocityZeroEndsTheNoteAndOtherMessagesAreIgnored)
{
    Rig rig;
    rig.Play(On(64, 70));
    rig.Play(juce::MidiMessage::pitchWheel(1, 300));
    rig.Play(juce::MidiMessage::programChange(1, 5));
    rig.Play(juce::MidiMessage::channelPressureChange(1, 90));
    // Read before the block takes the messages. Four were played and one waits, so pitch wheel,
    // program change and channel pressure are dropped on arrival and take no room in the queue.
    EXPECT_EQ(rig.Processor().GetWaitingMessages(), 1);
    EXPECT_EQ(NotesOf(rig.Block()), std::vector<int32_t>{64});
    // Sent on channel 3 while the note began on channel 1: notes are matched by number alone,
    // whatever their channel.
    rig.Play(juce::MidiMessage::noteOn(3, 64, static_cast<juce::uint8>(0)));
    EXPECT_EQ(rig.Block().notes.count, 0);
}

TEST(MIDIDeviceModule, MidiVoicesAreMergedWithTheRacksVoices)
{
    Rig rig;
    FrameVoice* tracked = rig.rack.notes.AppendVoice();
    tracked->Start(77, 40, 40.2f, 60.0f, 0.7f, 0, 0);
    rig.rack.lowestNote = 28;
    rig.Play(On(72, 110));
    const OndrelFrame& both = rig.Block();
    ASSERT_EQ(both.notes.count, 2);
    // The rack's voices come first and the MIDI voices are appended after them. The lowest note
    // and the duration are carried over from the rack's frame.
    EXPECT_EQ(both.notes.voices[0].id, 77);
    EXPECT_FLOAT_EQ(both.notes.voices[0].pitch.Newest(), 40.2f);
    EXPECT_EQ(both.notes.voices[1].note, 72);
    EXPECT_EQ(both.lowestNote, 28);
    EXPECT_FLOAT_EQ(both.durationInMs, rig.rack.durationInMs);

    // The rack's voice ends; the MIDI voice goes on.
    rig.rack.notes.count = 0;
    // The MIDI voice moves from index 1 to index 0 as the rack's voice goes, yet its age runs on
    // to 2. A voice's place in the output frame is therefore no key to it; its id is.
    const OndrelFrame& midiOnly = rig.Block();
    EXPECT_EQ(NotesOf(midiOnly), std::vector<int32_t>{72});
    EXPECT_EQ(midiOnly.notes.voices[0].age, 2);
}

// ---------------------------------------------------------------------------
// Controllers

TEST(MIDIDeviceModule, ControllerValuesModesAndLatches)
{
    struct Step
    {
        int value;     // controller value played in the block, -1 none
        float expects; // parameter 0 after the block
    };
    struct Case
    {
        const char* name;
        int controller;
        int mode;
        std::vector<Step> steps;
    };
    const float v64 = 64.0f / 127.0f;
    // In the latched case the steps 127, 0, 127, 0 give 1, 1, 0, 0: a rise past one half flips the
    // value, and a fall leaves it. In the held case 64/127 is about 0.504, already above one half,
    // so 100 is no new rise; only after the 0 does 90 flip it back. An unknown mode reads 0
    // whatever the controller sends.
    const Case cases[] = {
        {"CC 7 plain", 7, 0, {{64, v64}, {-1, v64}, {127, 1.0f}, {0, 0.0f}}},
        {"CC 7 inverted", 7, 1, {{64, 1.0f - v64}, {127, 0.0f}}},
        {"CC 64 latched", 64, 2, {{127, 1.0f}, {0, 1.0f}, {127, 0.0f}, {0, 0.0f}, {-1, 0.0f}}},
        // Resting at 64 is above one half: the latch toggles only on the rise.
        {"CC 64 latched, held", 64, 2, {{64, 1.0f}, {-1, 1.0f}, {100, 1.0f}, {0, 1.0f}, {90, 0.0f}}},
        {"CC 2 in an unknown mode", 2, 7, {{100, 0.0f}}},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        rig.module->ccSelectors[0].DoAction(c.controller);
        if (c.mode < rig.module->latchSelectors[0].GetNumItems())
            rig.module->latchSelectors[0].DoAction(c.mode);
        else // the reel offers no such mode: a record from elsewhere holds it
            rig.Parameter(0) = MIDIDeviceModule::MakeControllerRecord(c.controller, c.mode,
                                                                      rig.Processor().ValueHistory(c.controller));
        EXPECT_EQ(rig.module->ccSelectors[0].SelectedIndex(), c.controller) << c.name;
        EXPECT_EQ(rig.module->latchSelectors[0].SelectedIndex(), c.mode) << c.name;
        int n = 0;
        for (const Step& s : c.steps)
        {
            // Each step that sends uses the channel of its step number, from 1 upwards, so a
            // module bound to one channel would miss values. The remainder keeps the channel
            // within 1 to 16.
            if (s.value >= 0)
                rig.Play(Cc(c.controller, s.value, 1 + n % 16));
            rig.Block();
            EXPECT_NEAR(rig.Parameter(0).Value(), s.expects, 1e-6) << c.name << " step " << n;
            ++n;
        }
    }
}

TEST(MIDIDeviceModule, HistoriesKeepTheLast64BlocksNewestLast)
{
    Rig rig;
    rig.Play(Cc(7, 127));
    rig.Play(Cc(0, 127)); // controller 0 is not a controller here
    rig.Block();
    rig.Play(Cc(7, 0));
    rig.Block();
    // The pointer is taken once and read again after later blocks, so the history has to shift in
    // place. Parameter records hold such pointers as their target and would go stale if the
    // storage moved.
    const std::atomic<float>* values = rig.Processor().ValueHistory(7);
    EXPECT_FLOAT_EQ(values[63], 0.0f);
    EXPECT_FLOAT_EQ(values[62], 1.0f);
    EXPECT_FLOAT_EQ(values[61], 0.0f);
    // The rise to 127 in the first block flipped the latch to 1 and the 0 in the second left it
    // there, so both newest entries are 1 while the plain history already shows the fall.
    EXPECT_FLOAT_EQ(rig.Processor().LatchHistory(7)[63], 1.0f);
    EXPECT_FLOAT_EQ(rig.Processor().LatchHistory(7)[62], 1.0f);
    EXPECT_FLOAT_EQ(rig.Processor().ValueHistory(0)[63], 0.0f);
    // The 1.0 stands at index 62 and moves down one place per block, so 62 blocks bring it to
    // index 0, the oldest entry, and one more drops it.
    for (int b = 0; b < 62; ++b)
        rig.Block();
    EXPECT_FLOAT_EQ(values[0], 1.0f);
    rig.Block();
    EXPECT_FLOAT_EQ(values[0], 0.0f);
}

TEST(MIDIDeviceModule, NewModuleBindsCC64AndCC1To9AsControllerPorts)
{
    Rig rig;
    for (int p = 0; p < MIDIDeviceModule::kControllerParameters; ++p)
    {
        const ParameterRecord& r = rig.Parameter(p);
        EXPECT_EQ(r.kind, kExternalValueKind) << p;
        // Parameter 0 starts on controller 64 and parameter p from 1 upwards on controller p. In
        // mode 0 the record points at the plain value history, not at the latch history.
        EXPECT_EQ(r.targetNumber, p == 0 ? 64 : p) << p;
        EXPECT_EQ(r.targetMode, 0) << p;
        EXPECT_EQ(r.target, rig.Processor().ValueHistory(r.targetNumber)) << p;
        EXPECT_FLOAT_EQ(r.x1, 1.0f);
        EXPECT_FLOAT_EQ(r.x4, 0.15f);
        EXPECT_EQ(rig.api.GetPortType(5, p), kPortController) << p;
    }
    EXPECT_EQ(rig.module->kind, kModuleKindMidi);
    EXPECT_EQ(rig.module->GetDeviceName(), "");
    EXPECT_TRUE(rig.inputs.opened.empty()) << "a new module listens to nothing";
}

TEST(MIDIDeviceModule, SelectorsRebindFreeAndKeepTheMode)
{
    Rig rig;
    MIDIDeviceModule& m = *rig.module;
    // The mode decides which history a record points at: latch mode 2 reads the latch history, the
    // plain and inverted modes read the value history. A change of either the controller or the
    // mode must therefore set the target again, or the row would go on reading the old one.
    m.latchSelectors[1].DoAction(2);
    m.ccSelectors[1].DoAction(33); // the mode stays, the latch history follows
    EXPECT_EQ(rig.Parameter(1).targetNumber, 33);
    EXPECT_EQ(rig.Parameter(1).targetMode, 2);
    EXPECT_EQ(rig.Parameter(1).target, rig.Processor().LatchHistory(33));
    m.latchSelectors[1].DoAction(1);
    EXPECT_EQ(rig.Parameter(1).target, rig.Processor().ValueHistory(33));

    // Entry 0 frees the record, kind 0, and with it the mode is lost: a mode picked on a free row
    // is refused, and the controller picked next starts in mode 0 rather than in the earlier one.
    m.ccSelectors[1].DoAction(0); // "LEARN CC"
    EXPECT_EQ(rig.Parameter(1).kind, 0);
    EXPECT_EQ(m.ccSelectors[1].SelectedIndex(), 0);
    m.latchSelectors[1].DoAction(2); // a free parameter has no mode
    EXPECT_EQ(rig.Parameter(1).kind, 0);
    EXPECT_EQ(m.latchSelectors[1].SelectedIndex(), 0);
    m.ccSelectors[1].DoAction(5); // from a free record the mode starts at " - "
    EXPECT_EQ(rig.Parameter(1).targetMode, 0);
}

// Every row's controller and mode reels start on the new module's records and
// read back each pick; the controller names come from one naming function.
TEST(MIDIDeviceModule, EveryRowsReelsReadBackTheirPicks)
{
    Rig rig;
    MIDIDeviceModule& m = *rig.module;
    for (int i = 0; i < MIDIDeviceModule::kSelectors; ++i)
    {
        // Rows past the controller parameters begin on entry 0, which means free, since a new
        // module binds none of them.
        const int cc = i == 0 ? 64 : (i < MIDIDeviceModule::kControllerParameters ? i : 0);
        optionreel::Check({"controller", &m.ccSelectors[static_cast<size_t>(i)], cc, true});
        optionreel::Check({"mode", &m.latchSelectors[static_cast<size_t>(i)], 0, true});
    }
    struct Name
    {
        int cc;
        const char* name;
    };
    // Entries 1 to 127 have controller names. 0 and numbers on either side of the range, here 128
    // and -1, read as the learn entry.
    for (const Name n :
         {Name{0, "LEARN CC"}, Name{7, "CC 007"}, Name{127, "CC 127"}, Name{128, "LEARN CC"}, Name{-1, "LEARN CC"}})
        EXPECT_EQ(ControllerReel::ControllerName(n.cc), n.name) << n.cc;
    EXPECT_EQ(ControllerReel::ModeNames(), (std::vector<std::string>{" - ", "INVERT", "LATCH"}));
}

// ---------------------------------------------------------------------------
// Learning through the host

std::unique_ptr<ModuleAPI> MakeDeviceAPI(ModuleAPI&, int)
{
    // Both arguments go unused: DeviceAPI fixes its slot at 5, the number that SetUp also gives
    // the host.
    return std::make_unique<DeviceAPI>();
}

// Runs the module inside a real host, because a learned controller is written to the parameters
// under the host's lock after the module's own block. A test frees a row, publishes the edit so
// that the processor sees the free row, plays a controller and then runs a block. The module
// pointer is for access; the fixture hands the module to the host and does not delete it.
class Learning : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the host is made, since the host gets its module API from this maker,
        // and Api casts that object to DeviceAPI unchecked.
        SetModuleAPIMaker(MakeDeviceAPI);
        host = std::make_unique<ModuleHostProcessor>(parent, "MIDI Device", "MIDI Device", 5);
        module = new MIDIDeviceModule(*host->GetModuleAPI(), engine, LoadData{}, inputs);
        host->SetModule(module);
        block.MakeCleared(SignalBlock::kStereo);
    }
    void TearDown() override
    {
        // The host goes first, and the module with it, while the inputs and the engine it refers
        // to are still there. The maker is cleared afterwards so that later tests do not get this
        // one.
        host.reset();
        SetModuleAPIMaker(nullptr);
    }
    DeviceAPI& Api() { return static_cast<DeviceAPI&>(*host->GetModuleAPI()); }
    // One engine block through the host: note pass, audio pass, observer.
    void Block()
    {
        OndrelFrame* out = host->ProcessNoteFrame(&rack);
        host->ProcessAudioFrame(block, out);
    }
    // A block while a painter holds the host's lock.
    void BlockWhilePainting()
    {
        // The painter needs a thread of its own: the lock is re-entrant, so a lock held by the
        // test's thread would not keep the block out. Waiting for held ensures the lock is taken
        // before the block starts. The painter lets go only after Block returns, so a block that
        // waited for the lock would hang here; it has to try the lock and go on without it.
        std::atomic<bool> held{false}, done{false};
        std::thread painter([&] {
            const juce::ScopedLock hold(host->lock);
            held = true;
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Block();
        done = true;
        painter.join();
    }

    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    moduletest::TestModuleAPI parent{0};
    FakeInputs inputs;
    std::unique_ptr<ModuleHostProcessor> host;
    MIDIDeviceModule* module = nullptr;
    OndrelFrame rack;
    SignalBlock block{128};
};

TEST_F(Learning, ARowOnLearnTakesTheControllerAtTheEndOfABlockWithTheLockFree)
{
    module->ccSelectors[1].DoAction(0);
    Api().Publish();
    module->handleIncomingMidiMessage(nullptr, Cc(21, 90));
    BlockWhilePainting();
    EXPECT_EQ(module->modulations[1].kind, 0) << "the lock was taken: the assignment waits";
    // No new message is played: the assignment left over from the first block is made now. The
    // value below, 90/127, also dates from that block and is read from the history of controller
    // 21.
    Block();
    const ParameterRecord& learned = module->modulations[1];
    EXPECT_EQ(learned.kind, kExternalValueKind);
    EXPECT_EQ(learned.targetNumber, 21);
    EXPECT_EQ(learned.targetMode, 0);
    EXPECT_EQ(learned.target, module->processor->ValueHistory(21));
    EXPECT_NEAR(learned.Value(), 90.0 / 127.0, 1e-6);
    EXPECT_EQ(module->modulations[0].targetNumber, 64) << "bound rows stay";
}

TEST_F(Learning, WithTwoControllersMovedTheLastWins)
{
    // In one block.
    module->ccSelectors[2].DoAction(0);
    // Without this the processor would still see row 2 bound to its old controller and learn
    // nothing.
    Api().Publish();
    module->handleIncomingMidiMessage(nullptr, Cc(30, 1));
    module->handleIncomingMidiMessage(nullptr, Cc(31, 1));
    Block();
    EXPECT_EQ(module->modulations[2].targetNumber, 31);

    // In two blocks before the drawn parameters are refreshed.
    module->ccSelectors[2].DoAction(0);
    Api().Publish();
    module->handleIncomingMidiMessage(nullptr, Cc(40, 1));
    // Controller 40 is learned but cannot be assigned while the lock is held, and no Publish
    // follows, so the processor still sees the row as free when 41 arrives. The later assignment
    // has to win over the waiting one.
    BlockWhilePainting();
    module->handleIncomingMidiMessage(nullptr, Cc(41, 1));
    Block();
    EXPECT_EQ(module->modulations[2].targetNumber, 41);
}

TEST_F(Learning, NothingIsLearnedWhileAllTenParametersAreBound)
{
    Api().Publish();
    module->handleIncomingMidiMessage(nullptr, Cc(50, 100));
    Block();
    // The queue is looked at after the block, when the host may already have emptied it. The
    // unchanged controller numbers below cover that case.
    ParameterUpdate update;
    EXPECT_FALSE(module->processor->PopUpdate(update));
    for (int p = 0; p < 10; ++p)
        EXPECT_EQ(module->modulations[p].targetNumber, p == 0 ? 64 : p);
}

// ---------------------------------------------------------------------------
// Saved state

TEST(MIDIDeviceModule, SavedStateIsWrittenInItsFormAndRoundTripsOpeningTheDevice)
{
    Rig rig({"Port A", "Port B"});
    MIDIDeviceModule& m = *rig.module;
    m.ccSelectors[0].DoAction(64);
    m.ccSelectors[1].DoAction(1);
    m.latchSelectors[1].DoAction(2);
    m.ccSelectors[2].DoAction(2);
    m.latchSelectors[2].DoAction(1);
    rig.Choose("Port A");
    const std::string text = effecttest::SavedText(m);
    // The row with mode 0 has no latch line. The rows left on their initial controllers do not
    // appear, though they are bound.
    EXPECT_EQ(text, "device : \"Port A\"\n"
                    "cc1 : Modulation\n{\n   cc : 64\n}\n"
                    "cc2 : Modulation\n{\n   cc : 1\n   latch : 2\n}\n"
                    "cc3 : Modulation\n{\n   cc : 2\n   latch : 1\n}\n");

    const effecttest::ParsedState saved(text);
    Rig back({"Port A", "Port B"}, saved.data);
    EXPECT_EQ(back.module->GetDeviceName(), "Port A");
    EXPECT_EQ(back.inputs.opened, std::vector<juce::String>{"Port A"});
    EXPECT_EQ(back.module->GetOpenInputNames(), std::vector<juce::String>{"Port A"});
    // Index 1, because the entry for no controller stands before the ports.
    EXPECT_EQ(back.module->deviceSelector.SelectedIndex(), 1);
    const int cc[] = {64, 1, 2}, mode[] = {0, 2, 1};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(back.Parameter(i).kind, kExternalValueKind) << i;
        EXPECT_EQ(back.Parameter(i).targetNumber, cc[i]) << i;
        EXPECT_EQ(back.Parameter(i).targetMode, mode[i]) << i;
    }
    EXPECT_EQ(back.Parameter(1).target, back.Processor().LatchHistory(1));
    EXPECT_EQ(back.Parameter(2).target, back.Processor().ValueHistory(2));
    EXPECT_EQ(effecttest::SavedText(*back.module), text);
}

TEST(MIDIDeviceModule, LoadingSkipsWhatItCannotUse)
{
    struct Case
    {
        const char* name;
        std::string entries;
        std::string device;
        std::vector<int> rowControllers; // parameters 0..3 afterwards (0: free)
        std::vector<juce::String> opened;
    };
    // Blocks fill the rows by their position, not by their key: in the first case the block with
    // cc 0 uses up row 0, which keeps 64, and the second block sets row 1 to 20. In the second
    // case neither block gives a controller from 1 to 127, so both rows stay as they were. A block
    // that is not of type Modulation is passed over.
    const Case cases[] = {
        {"cc 0 leaves its row, the next block goes on",
         "cc1 : Modulation\n{\ncc : 0\n}\ncc2 : Modulation\n{\ncc : 20\n}\n",
         "",
         {64, 20, 2, 3},
         {}},
        {"cc 128 and a block without cc",
         "a : Modulation\n{\ncc : 128\n}\nb : Modulation\n{\n}\n",
         "",
         {64, 1, 2, 3},
         {}},
        {"unquoted device", "device : Port\n", "", {64, 1, 2, 3}, {}},
        {"device not connected", "device : \"Port Z\"\n", "Port Z", {64, 1, 2, 3}, {}},
        {"any controller", "device : \"Any MIDI Controller\"\n", "Any MIDI Controller", {64, 1, 2, 3}, {"Port A"}},
        {"other keys ignored", "x : 3\ncc : Other\n{\ncc : 9\n}\n", "", {64, 1, 2, 3}, {}},
    };
    for (const Case& c : cases)
    {
        const effecttest::ParsedState saved(c.entries);
        // The second port's name begins with a product name, so the case for any controller opens
        // Port A alone.
        Rig rig({"Port A", "Tonvik Out"}, saved.data);
        EXPECT_EQ(rig.module->GetDeviceName().toStdString(), c.device) << c.name;
        for (size_t p = 0; p < c.rowControllers.size(); ++p)
            EXPECT_EQ(rig.Parameter(static_cast<int>(p)).targetNumber, c.rowControllers[p]) << c.name << " " << p;
        EXPECT_EQ(rig.module->GetOpenInputNames(), c.opened) << c.name;
        if (c.device == "Port Z")
        {
            // The reel falls back to the entry for no controller, but the module keeps the missing
            // device's name and saves it again, so saving while the device is unplugged does not
            // lose the choice.
            EXPECT_EQ(rig.module->deviceSelector.SelectedIndex(), 0);
            EXPECT_NE(effecttest::SavedText(*rig.module).find("device : \"Port Z\""), std::string::npos);
        }
    }
}

TEST(MIDIDeviceModule, AtMostTenModulationBlocksAreRead)
{
    std::string entries;
    // Twelve blocks carry controllers 100 to 111 with modes 0, 1, 2 in turn. The first ten fill
    // parameters 0 to 9; those with 110 and 111 are dropped, and parameter 10 stays free.
    for (int i = 0; i < 12; ++i)
        entries +=
            "r : Modulation\n{\ncc : " + std::to_string(100 + i) + "\nlatch : " + std::to_string(i % 3) + "\n}\n";
    const effecttest::ParsedState saved(entries);
    Rig rig({}, saved.data);
    for (int p = 0; p < 10; ++p)
    {
        EXPECT_EQ(rig.Parameter(p).targetNumber, 100 + p);
        EXPECT_EQ(rig.Parameter(p).targetMode, p % 3);
    }
    EXPECT_EQ(rig.Parameter(10).kind, 0);
}

// ---------------------------------------------------------------------------
// Devices

TEST(MIDIDeviceModule, DeviceListLeavesOutTheProductsOwnPorts)
{
    Rig rig({"Tonvik 3 out", "Port A", "My Dunmor", "Castova", "tonvik lower", "Port B"});
    // A port is left out when its name begins with a product name in the same case. A product name
    // further inside the name, or in lower case, does not hide the port. The entries for none and
    // for any controller frame the ports, and an index outside the list, 6 or -1, has an empty
    // name.
    EXPECT_EQ(rig.module->GetDeviceList(), (std::vector<std::string>{"No MIDI Controller", "Port A", "My Dunmor",
                                                                     "tonvik lower", "Port B", "Any MIDI Controller"}));
    EXPECT_EQ(rig.module->deviceSelector.GetItemName(6), "");
    EXPECT_EQ(rig.module->deviceSelector.GetItemName(-1), "");
}

TEST(MIDIDeviceModule, ChoosingADeviceOpensWhatItStandsFor)
{
    struct Case
    {
        const char* name;
        std::string choice;
        std::vector<juce::String> open;
    };
    const std::vector<std::string> ports{"Tonvik 3 out", "Port A", "My Dunmor", "Sorrin", "Port B", "Broken", "Blank"};
    // Choosing any controller passes over the port that fails and the one without a name and still
    // opens the rest. The port that merely holds a product name is opened that way, but not when
    // it is chosen by itself. The chosen name is kept even where nothing opens.
    const Case cases[] = {
        {"any", "Any MIDI Controller", {"Port A", "My Dunmor", "Port B"}},
        {"one", "Port B", {"Port B"}},
        {"a name holding a product name", "My Dunmor", {}},
        {"one that fails to open", "Broken", {}},
        {"one that opens without a name", "Blank", {}},
        {"none", "No MIDI Controller", {}},
    };
    for (const Case& c : cases)
    {
        Rig rig(ports);
        // Set after the module is built, which is early enough: a new module has no device and
        // opens nothing before Choose.
        rig.inputs.failing = {"Broken"};
        rig.inputs.unnamed = {"Blank"};
        rig.Choose(c.choice);
        EXPECT_EQ(rig.module->GetDeviceName().toStdString(), c.choice) << c.name;
        EXPECT_EQ(rig.module->GetOpenInputNames(), c.open) << c.name;
        // An input is started only once it counts as open: the one without a name is opened but
        // neither started nor logged.
        EXPECT_EQ(rig.inputs.started, c.open) << c.name;
        EXPECT_EQ(rig.api.log.size(), c.open.size()) << c.name;
        // Bounded by both sizes, so that a log that is too short fails the size check above
        // instead of being read past its end.
        for (size_t i = 0; i < c.open.size() && i < rig.api.log.size(); ++i)
        {
            EXPECT_EQ(rig.api.log[i].first, "Opening MIDI controller: " + c.open[i].toStdString()) << c.name;
            EXPECT_TRUE(rig.api.log[i].second) << c.name;
        }
    }
}

TEST(MIDIDeviceModule, ReopeningClosesWhatWasOpen)
{
    Rig rig({"Port A", "Port B"});
    rig.Choose("Any MIDI Controller");
    EXPECT_TRUE(rig.inputs.closed.empty());
    rig.Choose("Port B");
    // Everything open is closed first, in the order it was opened, even Port B, which is then
    // opened afresh. The next choice closes it again, which makes three.
    EXPECT_EQ(rig.inputs.closed, (std::vector<juce::String>{"Port A", "Port B"}));
    rig.Choose("No MIDI Controller");
    EXPECT_EQ(rig.inputs.closed.size(), 3u);
    EXPECT_TRUE(rig.module->GetOpenInputNames().empty());
    rig.Choose("Port A");
    // The module is destroyed while the rig's inputs still exist, because each closing input
    // writes its name into them.
    rig.module.reset();
    EXPECT_EQ(rig.inputs.closed.back(), "Port A") << "the module closes its inputs";
}

TEST(MIDIDeviceModule, AModuleDeletedOffTheMessageThreadClosesItsInputsThere)
{
    Rig rig({"Port A", "Port B"});
    rig.Choose("Any MIDI Controller");
    // The test's thread is blocked in join while the module is destroyed and handles no messages,
    // so a destructor that waited for the message thread would never finish.
    std::thread loader([&] { rig.module.reset(); });
    loader.join();
    EXPECT_EQ(rig.inputs.closed, (std::vector<juce::String>{"Port A", "Port B"}));
}

TEST(MIDIDeviceModule, ANewDeviceIsOpenedWhileAnyControllerIsChosen)
{
    Rig rig({"Port A"});
    rig.Choose("Any MIDI Controller");
    rig.inputs.Add("Port C");
    // Adding a port changes just the fake list; the module learns of it through this call, which
    // lists the inputs again and, while any controller is chosen, opens them anew.
    rig.module->DeviceListChanged();
    EXPECT_EQ(rig.module->GetOpenInputNames(), (std::vector<juce::String>{"Port A", "Port C"}));
    EXPECT_EQ(rig.module->GetDeviceList(),
              (std::vector<std::string>{"No MIDI Controller", "Port A", "Port C", "Any MIDI Controller"}));

    // A named device is not reopened by a change of the list.
    Rig named({"Port A"});
    named.Choose("Port A");
    named.inputs.Add("Port C");
    named.module->DeviceListChanged();
    EXPECT_EQ(named.inputs.opened.size(), 1u);
    EXPECT_EQ(named.module->GetDeviceList().size(), 4u);
}

TEST(MIDIDeviceModule, TheDeviceReelRedrawsWhenTheListChangesLength)
{
    Rig rig({"Port A"});
    MIDIDeviceModule::DeviceSelector& reel = rig.module->deviceSelector;
    const Sprite cell(100, 20);
    MouseState mouse;
    reel.Meter(cell, mouse);
    EXPECT_EQ(reel.knownCount, 3);
    // Set by hand to stand for a reel already drawn. A pass with the same number of entries must
    // leave it set; the pass after the fourth entry appears must clear it, so that the reel is
    // built again.
    reel.initialised = true;
    reel.Meter(cell, mouse);
    EXPECT_TRUE(reel.initialised);
    rig.inputs.Add("Port B");
    rig.module->ListInputDevices();
    reel.Meter(cell, mouse);
    EXPECT_FALSE(reel.initialised);
    EXPECT_EQ(reel.knownCount, 4);
}

TEST(MidiInputListWatcher, CallsBackOnlyWhenTheInputsChange)
{
    FakeInputs inputs({"Port A"});
    int calls = 0;
    MidiInputListWatcher watcher(inputs, [&] { ++calls; });
    // The list found at construction is the starting point, so the first poll reports nothing. A
    // reported change becomes the new starting point, hence the false after the true, and a
    // removal counts as much as an addition.
    EXPECT_FALSE(watcher.Poll());
    inputs.Add("Port B");
    EXPECT_TRUE(watcher.Poll());
    EXPECT_FALSE(watcher.Poll());
    inputs.inputs.remove(0);
    EXPECT_TRUE(watcher.Poll());
    EXPECT_EQ(calls, 2);
}

// ---------------------------------------------------------------------------
// Panel

class RecordingLoop : public RenderLoop
{
public:
    // The loop owns the views it is given and deletes them here. In the test it is declared after
    // the rig, so the views go before the module whose selectors they may show.
    ~RecordingLoop() override
    {
        for (View* v : views)
            delete v;
    }
    int64_t GetFrameCount() const override { return 1; }
    void OpenView(View* view) override { views.push_back(view); }
    std::vector<View*> views;
};

TEST(MIDIDeviceModule, PanelShowsKnobsOfBoundRowsAndOpensTheListOfAClickedRow)
{
    Rig rig({"Port A"});
    rig.module->ccSelectors[1].DoAction(0);
    RecordingLoop loop;
    MouseState mouse;
    rig.api.ClearSprites();
    rig.module->PaintBody(Sprite(300, 400), mouse, &loop);
    // Row 1 was freed above and gets no knob; the rows on either side of it, parameters 0 and 2,
    // do.
    EXPECT_EQ(rig.api.widgets, (std::vector<std::pair<int, int>>{{0, 0}, {0, 2}}));
    EXPECT_TRUE(loop.views.empty());

    EXPECT_TRUE(rig.module->ccSelectors[2].OnClicked());
    // The click only notes the row, since it has no render loop to open a view with. The next
    // PaintBody, which gets the loop, opens the list and sets the mark back to -1, so one click
    // opens one list.
    EXPECT_EQ(rig.module->pendingSelector, 2);
    rig.module->PaintBody(Sprite(300, 400), mouse, &loop);
    ASSERT_EQ(loop.views.size(), 1u);
    auto* list = dynamic_cast<SlotMachineSelectorView*>(loop.views[0]);
    ASSERT_NE(list, nullptr);
    // The learn entry and controllers 1 to 127.
    EXPECT_EQ(list->GetItemCount(0), 128);
    EXPECT_EQ(rig.module->pendingSelector, -1);
    EXPECT_FLOAT_EQ(rig.module->GetPanelStyle().width, 1.5f);
}

// ---------------------------------------------------------------------------
// Factory

std::unique_ptr<ModuleAPI> MakeTestAPI(ModuleAPI&, int hostIndex)
{
    return std::make_unique<moduletest::TestModuleAPI>(hostIndex);
}

TEST(MIDIDeviceModule, FamilyRowBuildsTheModuleFromADescriptionOnly)
{
    // Set before the factory is called, as the host makes its module API through it, and cleared
    // only after the host is gone.
    SetModuleAPIMaker(MakeTestAPI);
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    factorytest::RecordingAPI api;
    juce::String error;
    const effecttest::ParsedState saved("cc1 : Modulation\n{\ncc : 11\nlatch : 1\n}\n");
    std::unique_ptr<VSTHostProcessor> made = CreateProcessorForDescription(
        api, engine, factorytest::Describe("Built-in", "MIDI Device"), saved.data, PluginHostID(7), error);
    ASSERT_NE(made, nullptr) << error;
    auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetName(), "MIDI Device");
    auto* module = dynamic_cast<MIDIDeviceModule*>(host->GetModule());
    ASSERT_NE(module, nullptr);
    // The module works on the API the host made for itself, not on the one passed to the factory.
    EXPECT_EQ(&module->api, host->GetModuleAPI());
    EXPECT_EQ(module->kind, kModuleKindMidi);
    EXPECT_EQ(module->modulations[0].targetNumber, 11);
    EXPECT_EQ(module->modulations[0].targetMode, 1);
    made.reset();
    SetModuleAPIMaker(nullptr);
}
} // namespace
