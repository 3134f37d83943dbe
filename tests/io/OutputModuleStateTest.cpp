// The output modules' saved state: what a MIDI output writes and in which
// order, what each key loads as (numbers out of range, unknown words, cables,
// knob blocks), and the hosted plug-in's own state as an archive entry or
// inline base64, with the bounds on what a patch may name or declare.
#include "MidiPortTestSupport.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "framework/ArchiveFileTree.h"
#include "framework/MotherFileTree.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace porttest;
using hostedtest::TestPlugin;

namespace
{
// Saves output modules to text, parses that text or a handwritten one, and builds new modules from
// it to see what survives. One rig restores a MIDI output and the other a module around a fake
// plug-in, whose state bytes and restore count the tests read. Loading happens in the module's
// constructor, so the parsed tree and any file tree must exist before the rig does. Failures that
// the user should see are read from the test API as messages. The scratch folder gives the file
// tests a real directory and removes it however the test ends.
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }
    // Only a unique name is chosen here; the constructor body creates the directory, after this
    // member is initialised.
    const juce::File folder = juce::File::createTempFile("output_state");
};

// A plug-in whose state is a byte string the test chooses.
class StatefulPlugin : public TestPlugin
{
public:
    void getStateInformation(juce::MemoryBlock& out) override { out = state; }
    void setStateInformation(const void* data, int size) override
    {
        // Counts calls, so a test can tell a refused state from one that was restored, whatever
        // the bytes are.
        ++restores;
        // Copies the bytes, because the pointer belongs to the caller.
        state = juce::MemoryBlock(data, static_cast<size_t>(size));
    }
    juce::MemoryBlock state;
    int restores = 0;
};

// Since 37 is odd, the pattern starts 11, 48, 85 and repeats only after 256 bytes. A shifted or
// cut state therefore compares unequal, and blocks of 256 bytes or more hold every value.
juce::MemoryBlock Bytes(size_t size)
{
    juce::MemoryBlock block(size);
    for (size_t i = 0; i < size; ++i)
        block[i] = static_cast<char>((i * 37 + 11) & 0xff); // every byte value, zero included
    return block;
}

// Wraps the entries in a named node. The body must end with a line break, or the closing brace
// would land on its last entry's line.
std::unique_ptr<StateTextNode> Parse(const std::string& body)
{
    return StateTextParser::Parse("state : Output\n{\n" + body + "}\n");
}

// The top-level keys of a saved state, in order.
std::vector<std::string> TopKeys(const std::string& text)
{
    std::vector<std::string> keys;
    const auto state = Parse(text);
    // Text that does not parse gives an empty list, which then fails the caller's comparison.
    for (int c = 0; state != nullptr && c < state->childCount; ++c)
        keys.push_back(state->Child(c)->name);
    return keys;
}

// The saved state text, without the blanks the writer leaves at line ends.
std::string Save(ExternalVSTModule& module, FileTree* files = nullptr)
{
    ByteBuffer writer;
    EXPECT_TRUE(module.SaveState(writer, files));
    std::istringstream in(writer.ToIndentedText());
    std::string text, line;
    while (std::getline(in, line))
        text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    return text;
}

// A MIDI output (no ports: a VST3 host) restored from body.
struct Restored
{
    explicit Restored(const std::string& body) : state(Parse(body)), rig({}, kHostVST3, LoadData{state.get()}) {}
    // Declared before the rig because the rig's constructor reads it through a plain pointer; it
    // is also destroyed after the rig.
    std::unique_ptr<StateTextNode> state;
    MidiOutputRig rig;
    MIDIOutputModule& Module() { return *rig.module; }
    AbstractMIDIOutputModule::AbstractProcessor& Processor() { return *rig.module->processor; }
};

// A hosted plug-in module over a StatefulPlugin in slot 7.
struct HostedRig
{
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    PortTestAPI api{7, kHostVST3};
    // Owned here and lent to the module by address. It stands before the module, so it is
    // destroyed after it.
    StatefulPlugin plugin;
    std::unique_ptr<ExternalVSTModule> module;

    explicit HostedRig(const LoadData& data = LoadData{})
    {
        module = std::make_unique<ExternalVSTModule>(api, 7, engine, &plugin, 0, 2, true, true, data);
    }
    // Tells the module that the plug-in is going while both still exist; the members are destroyed
    // only after this body.
    ~HostedRig() { module->PluginReleasing(); }
};
} // namespace

TEST(OutputModuleState, DefaultMpeModuleSavesItsEntriesInOrder)
{
    MidiOutputRig rig({}, kHostVST3);
    const std::string text = Save(*rig.module);
    EXPECT_EQ(TopKeys(text), (std::vector<std::string>{"enable", "mode", "bendrange", "channelpressure", "strike",
                                                       "pressure", "cc74", "glide", "widgets"}))
        << text;
    // The match ends after "strike : ", so the order and the first values are pinned but the
    // strike value is not.
    EXPECT_NE(text.find("enable : 1.00\nmode : MPE\nbendrange : 48\nchannelpressure : 1\nstrike : "), std::string::npos)
        << text;
    // Knobs that are not installed still write an empty block. No Width entry precedes them while
    // the panel has its default width.
    EXPECT_NE(text.find("widgets :\n{\n   knob0 : Knob\n   {\n   }\n   knob1 : Knob\n   {\n   }\n"
                        "   knob2 : Knob\n   {\n   }\n   knob3 : Knob\n   {\n   }\n}\n"),
              std::string::npos)
        << text;
    // A MIDI output hosts no plug-in, so the word must not occur at all.
    EXPECT_EQ(text.find("state"), std::string::npos);
}

TEST(OutputModuleState, LegacyModuleWritesItsChannelAfterChannelPressure)
{
    MidiOutputRig rig({}, kHostVST3);
    rig.module->processor->SetMode(MidiOutputMode::Legacy);
    // The channel is held as a fraction of 15 steps above channel 1: 9 / 15 = 0.6, and 1 + 0.6 *
    // 15 = 10.
    rig.api.Record(7, 1).SetValue(9.0 / 15.0); // channel 10
    const std::string text = Save(*rig.module);
    const std::vector<std::string> keys = TopKeys(text);
    // Guards the two lookups by position below.
    ASSERT_GE(keys.size(), 6u);
    EXPECT_EQ(keys[3], "channelpressure");
    EXPECT_EQ(keys[4], "midi channel");
    EXPECT_NE(text.find("mode : legacy\n"), std::string::npos);
    EXPECT_NE(text.find("midi channel : 10\n"), std::string::npos) << text;
}

TEST(OutputModuleState, SettingsLoadClampedAndUnknownWordsAsLegacy)
{
    struct Case
    {
        const char* body;
        MidiOutputMode mode;
        int bendRange, pressure;
        double channel;
        int panelWidth;
    };
    // An entry that is absent keeps its default: mode MPE, bend range 48, pressure 1, width 4.
    // Bend range is clamped to 0 to 48, pressure to 0 to 2 and width to 2 to 8, and unreadable
    // numbers count as 0 first, so a width of x becomes 2. Channel 4 is stored as 3 / 15 = 0.2,
    // and 99 is cut to 16, stored as 1.0. Case matters both in mode words, where "mpe" loads as
    // legacy, and in keys, where "Bendrange" is ignored.
    const Case cases[] = {
        {"bendrange : 200\n", MidiOutputMode::Mpe, 48, 1, 0.0, 4},
        {"bendrange : -3\n", MidiOutputMode::Mpe, 0, 1, 0.0, 4},
        {"bendrange : 3\nchannelpressure : 7\n", MidiOutputMode::Mpe, 3, 2, 0.0, 4},
        {"bendrange : lots\nchannelpressure : -1\n", MidiOutputMode::Mpe, 0, 0, 0.0, 4},
        {"mode : mpe\nmidi channel : 0\n", MidiOutputMode::Legacy, 48, 1, 0.0, 4},
        {"mode : multichannel\nmidi channel : 16\n", MidiOutputMode::MultiChannel, 48, 1, 1.0, 4},
        {"mode : MPE\nmidi channel : 4\n", MidiOutputMode::Mpe, 48, 1, 0.2, 4},
        {"mode : Legacy\nmidi channel : 99\n", MidiOutputMode::Legacy, 48, 1, 1.0, 4},
        {"widgets :\n{\nWidth : 1\n}\n", MidiOutputMode::Mpe, 48, 1, 0.0, 2},
        {"widgets :\n{\nWidth : 12\n}\n", MidiOutputMode::Mpe, 48, 1, 0.0, 8},
        {"widgets :\n{\nWidth : 3\n}\n", MidiOutputMode::Mpe, 48, 1, 0.0, 3},
        {"Bendrange : 2\nwidgets :\n{\nWidth : x\n}\n", MidiOutputMode::Mpe, 48, 1, 0.0, 2},
    };
    for (const Case& c : cases)
    {
        // A new module for each case, so no setting carries over from the one before.
        Restored r(c.body);
        EXPECT_EQ(r.Processor().GetMode(), c.mode) << c.body;
        EXPECT_EQ(r.Processor().bendRange.load(), c.bendRange) << c.body;
        EXPECT_EQ(r.Processor().pressureMode.load(), c.pressure) << c.body;
        EXPECT_NEAR(r.rig.api.Record(7, 1).Value(), c.channel, 1e-6) << c.body;
        EXPECT_EQ(r.Module().panelWidth, c.panelWidth) << c.body;
    }
}

// A cabled legacy channel reconnects, and the entries after it still load.
TEST(OutputModuleState, CabledChannelReconnectsAndLaterEntriesStillLoad)
{
    MidiOutputRig source({}, kHostVST3);
    // The channel entry is missing from a default MPE save, so the mode is changed before the
    // cable is made.
    source.module->processor->SetMode(MidiOutputMode::Legacy);
    ASSERT_TRUE(source.api.ConnectParameters(3, 2, 7, 1));
    source.module->processor->bendRange.exchange(12);
    // Knobs are written last, after the nested cable block, so this binding shows that loading
    // went on past that block.
    source.module->AssignKnobController(2, 7);
    const std::string text = Save(*source.module);
    ASSERT_NE(text.find("midi channel : Cable\n{\n   host : 3\n   parameter : 2\n}\n"), std::string::npos) << text;

    Restored r(text);
    // Exactly one connection is expected, from parameter 2 of host 3, and the record must resolve
    // to that same source.
    EXPECT_EQ(r.rig.api.connections, (std::vector<std::pair<int, int>>{{3, 2}}));
    EXPECT_EQ(r.rig.api.Record(7, 1).kind, kCableKind);
    EXPECT_EQ(r.rig.api.FindParameter(r.rig.api.Record(7, 1)), std::make_pair(3, 2));
    EXPECT_EQ(r.Processor().GetMode(), MidiOutputMode::Legacy);
    EXPECT_EQ(r.Processor().bendRange.load(), 12);
    ASSERT_NE(r.Module().widgets[2], nullptr);
    EXPECT_EQ(r.Processor().knobAssignments[2].load(), -7);
}

// Knob blocks: a binding makes the widget, a number out of range still
// installs it unbound, no binding discards it; layout numbers are clamped.
TEST(OutputModuleState, KnobBlocksRestoreWidgetsAndBindings)
{
    struct Case
    {
        const char* knob;
        bool installed;
        int32_t assignment;
    };
    // One number holds both kinds of binding: a plug-in parameter as itself, a controller as its
    // negative, and -1000 for none. Parameters run from 0 to 999 and controllers from 1 to 127;
    // controller 0 would have no sign to tell it from parameter 0. When both are given, the
    // parameter wins.
    const Case cases[] = {
        {"parameter : 0\nlabel : \"Volume\"\n", true, 0},
        {"parameter : 999\n", true, 999},
        {"parameter : 1000\n", true, -1000},
        {"parameter : x\n", true, 0}, // unreadable numbers count as 0
        {"cc : 74\n", true, -74},
        {"cc : 0\n", true, -1000},
        {"cc : 128\n", true, -1000},
        {"parameter : 3\ncc : 9\n", true, 3},
        {"label : \"Lonely\"\nvalue : 0.30\n", false, -1000},
    };
    for (const Case& c : cases)
    {
        Restored r(std::string("widgets :\n{\nknob0 : Knob\n{\n") + c.knob + "}\n}\n");
        EXPECT_EQ(r.Module().widgets[0] != nullptr, c.installed) << c.knob;
        EXPECT_EQ(r.Processor().knobAssignments[0].load(), c.assignment) << c.knob;
    }

    // The label takes position 0, so each of the others has the same number in its name and in its
    // place. Layout numbers are held between 0 and 1, which turns y : 2 into 1, w : -1 into 0 and
    // the unreadable h into 0.
    Restored r("widgets :\n{\n"
               "title : Label\n{\nText : \"x\"\n}\n"
               "knob1 : Knob\n{\nLayout :\n{\nx : 0.5\ny : 2\nw : -1\nh : q\n}\ncc : 1\nlabel : \"Mod\"\n"
               "value : 0.25\n}\n"
               "knob2 : Slider\n{\ncc : 2\n}\n"
               "knob3 : Knob\n{\ncc : 3\n}\n"
               "knob4 : Knob\n{\ncc : 4\n}\n}\n");
    const auto* knob = dynamic_cast<AbstractMIDIOutputModule::KnobWidget*>(r.Module().widgets[1].get());
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->caption, "Mod");
    EXPECT_EQ(knob->x, 0.5f);
    EXPECT_EQ(knob->y, 1.0f);
    EXPECT_EQ(knob->w, 0.0f);
    EXPECT_EQ(knob->h, 0.0f);
    // A knob's value lives in parameter 10 plus its index, hence 11 for knob 1.
    EXPECT_NEAR(r.rig.api.Record(7, 11).Value(), 0.25, 1e-6);
    EXPECT_EQ(r.Processor().knobAssignments[1].load(), -1);
    EXPECT_EQ(r.Module().widgets[2], nullptr); // not a Knob
    EXPECT_EQ(r.Processor().knobAssignments[3].load(), -3);
    EXPECT_EQ(r.Module().widgets[4], nullptr); // position 4 is beyond the knobs
}

TEST(OutputModuleState, KnobsRoundTrip)
{
    HostedRig rig;
    rig.module->AssignKnobParameter(0, 2, "Cutoff Frequency", 0.75f);
    // Given no label or value, a controller knob is saved with the caption "CC 11" and the value
    // 0.50.
    rig.module->AssignKnobController(3, 11);
    const std::string text = Save(*rig.module);
    EXPECT_NE(text.find("knob0 : Knob\n   {\n      parameter : 2\n      label : \"Cutoff Frequency\"\n"
                        "      value : 0.75\n   }\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("knob3 : Knob\n   {\n      cc : 11\n      label : \"CC 11\"\n      value : 0.50\n   }\n"),
              std::string::npos)
        << text;

    const auto state = Parse(text);
    // The tree is passed as a plain pointer, so it is kept in a local that outlives the restored
    // rig.
    HostedRig restored(LoadData{state.get()});
    const auto* first = dynamic_cast<AbstractMIDIOutputModule::KnobWidget*>(restored.module->widgets[0].get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->caption, "Cutoff Frequency");
    EXPECT_EQ(restored.module->processor->knobAssignments[0].load(), 2);
    EXPECT_EQ(restored.module->processor->knobAssignments[3].load(), -11);
    EXPECT_NEAR(restored.api.Record(7, 10).Value(), 0.75, 1e-6);
    // Knob 1 was saved as an empty block, and a block without a binding installs nothing.
    EXPECT_EQ(restored.module->widgets[1], nullptr);
}

// With a patch archive the plug-in's state is the entry "plugin <host>.bin";
// it comes back byte for byte.
TEST(OutputModuleState, PluginStateGoesToTheArchiveAndComesBack)
{
    HostedRig rig;
    // Far above the 100 bytes allowed inline, so the bytes can only come back through the archive.
    rig.plugin.state = Bytes(70000);
    ArchiveFileTree archive;
    const std::string text = Save(*rig.module, &archive);
    EXPECT_NE(text.find("state : \"plugin 7.bin\"\n"), std::string::npos) << text;
    // The entry is named after the module's slot, which is 7 in this rig.
    ASSERT_TRUE(archive.Exists("plugin 7.bin"));

    const auto state = Parse(text);
    HostedRig restored(LoadData{state.get(), nullptr, nullptr, &archive});
    // The constructor hands the state to the plug-in once, not once for each stage of loading.
    EXPECT_EQ(restored.plugin.restores, 1);
    EXPECT_TRUE(restored.plugin.state == rig.plugin.state);
    EXPECT_TRUE(restored.api.TakeMessage().empty());
}

// Without an archive a state of up to 100 bytes goes inline as base64; a
// larger one is refused with a message and the rest is still written.
TEST(OutputModuleState, InlineStateOnlyWhenSmall)
{
    // 100 and 101 sit on either side of the inline limit; the others are the smallest state and
    // one far beyond it.
    for (const size_t size : {size_t(1), size_t(100), size_t(101), size_t(5000)})
    {
        HostedRig rig;
        rig.plugin.state = Bytes(size);
        const std::string text = Save(*rig.module);
        EXPECT_NE(text.find("widgets"), std::string::npos);
        if (size > 100)
        {
            EXPECT_EQ(text.find("state"), std::string::npos) << size;
            EXPECT_EQ(rig.api.TakeMessage(), "Cannot share patch which contains external plugins");
            continue;
        }
        // JUCE's own base64 text starts with the byte count in decimal and a dot, so the expected
        // entry is made with the same function.
        EXPECT_NE(text.find("state : \"" + rig.plugin.state.toBase64Encoding().toStdString() + "\"\n"),
                  std::string::npos)
            << text;
        const auto state = Parse(text);
        HostedRig restored(LoadData{state.get()});
        EXPECT_EQ(restored.plugin.restores, 1) << size;
        EXPECT_TRUE(restored.plugin.state == rig.plugin.state) << size;
    }
}

// What a patch may say about the plug-in state: only a quoted entry name
// without a path, and only base64 whose byte count its characters can fill.
TEST(OutputModuleState, StateEntriesAreBoundedAndNeverPaths)
{
    const ScratchFolder temporary;
    const juce::File patch = temporary.folder.getChildFile("patch");
    ASSERT_TRUE(patch.createDirectory());
    const juce::MemoryBlock secret = Bytes(64);
    // Real, readable files are placed beside the patch folder and in its subfolder. The refusals
    // below must then come from the entry's name, not from a file that is absent.
    ASSERT_TRUE(temporary.folder.getChildFile("secret.bin").replaceWithData(secret.getData(), secret.getSize()));
    ASSERT_TRUE(patch.getChildFile("sub").createDirectory());
    ASSERT_TRUE(patch.getChildFile("sub").getChildFile("x.bin").replaceWithData(secret.getData(), secret.getSize()));
    ASSERT_TRUE(patch.getChildFile("plugin 3.bin").replaceWithData(secret.getData(), secret.getSize()));
    MotherFileTree folder(patch);

    struct Case
    {
        std::string state;
        int restores;
        bool message;
    };
    // A name with either kind of slash is dropped without a message, while a plain name that does
    // not exist is looked up and its read error shown. In base64 each character carries 6 bits, so
    // 4 characters hold 24 bits: a declared count of 3 is accepted, while 5, a huge count and a
    // negative one are refused before the plug-in is called.
    const Case cases[] = {
        {"\"plugin 3.bin\"", 1, false},
        {"\"../secret.bin\"", 0, false},
        {"\"sub/x.bin\"", 0, false},
        {"\"sub\\\\x.bin\"", 0, false},
        {"\"..\\\\secret.bin\"", 0, false},
        {"\"plugin 4.bin\"", 0, true}, // missing: its read error is shown
        {"plugin", 0, false},          // not quoted
        {"\"2000000000.AAAA\"", 0, false},
        {"\"-5.AAAA\"", 0, false},
        {"\"5.AAAA\"", 0, false}, // 4 characters carry 3 bytes
        {"\"3.AAAA\"", 1, false},
        {"\"nodot\"", 0, false},
    };
    for (const Case& c : cases)
    {
        const auto state = Parse("state : " + c.state + "\n");
        HostedRig restored(LoadData{state.get(), nullptr, nullptr, &folder});
        EXPECT_EQ(restored.plugin.restores, c.restores) << c.state;
        EXPECT_EQ(!restored.api.TakeMessage().empty(), c.message) << c.state;
        // Character 0 is the quote, so character 1 tells the file row from the accepted base64
        // row, whose bytes are not those of the file.
        if (c.restores == 1 && c.state[1] == 'p')
        {
            EXPECT_TRUE(restored.plugin.state == secret);
        }
    }
}
