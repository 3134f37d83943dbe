/*
 * Builds the engine's numbered module lists from a data folder and checks what each list then
 * holds. The tests put scan results, skins and sample banks on disk first, run the build, and read
 * the lists back by count, by text search or by exact name, so a file has to exist before the
 * build that should pick it up. Each test gets a fresh engine, API recorder and folders from the
 * fixture, while repeated builds inside one test work on the same engine. The recorder supplies
 * settings to the build and keeps the lines it reports, which several tests count.
 */
#include "FactoryTestSupport.h"

#include "framework/ModuleCatalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using factorytest::DataSubFolder;
using factorytest::QuietLogger;
using factorytest::RecordingAPI;

namespace
{
// Fixes version, time and channel counts so that a test states only what it varies; an effect gets
// 2 inputs and an instrument none. The category and descriptive name set here are not the ones the
// lists are expected to hold, which lets a test see that the build replaced them: "Foo by Acme"
// goes in and "ACME" comes out.
juce::PluginDescription Plugin(const juce::String& name, const juce::String& format, const juce::String& file,
                               const juce::String& maker, bool instrument)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name + " by " + maker;
    d.pluginFormatName = format;
    d.category = instrument ? "Instrument" : "Fx";
    d.manufacturerName = maker;
    d.version = "1.2.3";
    d.fileOrIdentifier = file;
    // juce::Time counts months from 0, so this is 5 May 2023, 06:07.
    d.lastFileModTime = juce::Time(2023, 4, 5, 6, 7);
    // The id depends on the name alone, so a VST and a VST3 description of one name carry the same
    // id and differ in format and file.
    d.uniqueId = name.hashCode();
    d.isInstrument = instrument;
    d.numInputChannels = instrument ? 0 : 2;
    d.numOutputChannels = 2;
    return d;
}

// A scan-result file as the scanner writes it: the description's XML.
void WriteScanFile(const juce::File& file, const juce::PluginDescription& d)
{
    // Sub-folders such as "Deep" do not exist until a scan file needs them. A failed ASSERT leaves
    // only this helper; the calling test records the failure and carries on.
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(file.replaceWithText(d.createXml()->toString()));
}

// Collects the entries whose name matches exactly, case included, in list order, and gives an
// empty vector when there are none. It serves the tests that care how many entries share a name,
// which Find cannot tell.
std::vector<juce::PluginDescription> Named(OndrelEngine& engine, int kind, const juce::String& name)
{
    std::vector<juce::PluginDescription> out;
    for (const auto& d : engine.GetPluginList(kind).getTypes())
        if (d.name == name)
            out.push_back(d);
    return out;
}

class ModuleCatalogue : public ::testing::Test
{
protected:
    // Can be called again after files or settings change; the lists then have to reflect the new
    // state without leftovers. It leaves the plug-in step at its default, while the exception test
    // passes a step of its own as third argument.
    void Build() { BuildModuleCatalogue(api, engine); }
    int Count(int kind) { return engine.GetPluginList(kind).getNumTypes(); }
    // Uses the engine's own text search, which takes more than names: a skin named "Day" is found
    // by "Skins/Day.skin". A miss is recorded as a failure but does not stop the test, so the
    // checks that follow still run on the description returned.
    juce::PluginDescription Find(int kind, const juce::String& text)
    {
        juce::PluginDescription d;
        EXPECT_TRUE(engine.FindPlugin(kind, text, d)) << kind << " " << text;
        return d;
    }

    DataSubFolder plugins{"Plugins"};
    DataSubFolder instruments{"Instruments"};
    DataSubFolder skins{"Skins"};
    // Has to stay above the engine, which is constructed from it; members are built in this order
    // and destroyed in reverse.
    QuietLogger logger;
    OndrelEngine engine{logger};
    RecordingAPI api;
};

TEST_F(ModuleCatalogue, BuiltInKindsHoldTheirModules)
{
    // No scan file, skin or bank has been written, so these counts are the built-in entries alone.
    // Other tests add to them, as in 7 + 2 for two skins in kind 1.
    Build();
    EXPECT_EQ(Count(10), 2);
    EXPECT_EQ(Count(2), 20);
    EXPECT_EQ(Count(3), 2);
    EXPECT_EQ(Count(4), 8);
    EXPECT_EQ(Count(7), 6);
    EXPECT_EQ(Count(9), 4);
    // These kinds have no built-in entries, yet their lists can still be asked for and are empty.
    for (int kind : {5, 6, 8})
        EXPECT_EQ(Count(kind), 0) << kind;
    EXPECT_EQ(Count(0), 5);
    EXPECT_EQ(Count(1), 7);

    const juce::PluginDescription sustainer = Find(2, "Sustainer");
    EXPECT_EQ(sustainer.descriptiveName, "Infinite sustain, Piano-like sustain and freeze chords");
    EXPECT_EQ(sustainer.fileOrIdentifier, "Sustainer");
    EXPECT_TRUE(sustainer.pluginFormatName.isEmpty());
    EXPECT_TRUE(sustainer.manufacturerName.isEmpty());
    // The descriptive name is not simply a copy of the name when no text is given: Vibrato repeats
    // its name, while Gain keeps an empty one.
    EXPECT_EQ(Find(2, "Vibrato").descriptiveName, "Vibrato");
    EXPECT_EQ(Find(2, "Gain").descriptiveName, "");
    EXPECT_EQ(Find(3, "Poly Tuner").descriptiveName, "Poly Tuner");
    EXPECT_EQ(Find(1, "...").descriptiveName, "...");

    const juce::PluginDescription piano = Find(0, "MDA Piano");
    EXPECT_EQ(piano.pluginFormatName, "Built-in");
    EXPECT_EQ(piano.category, "CORVANE/MDA Piano");
    EXPECT_EQ(piano.manufacturerName, "MDA");
    EXPECT_EQ(piano.version, "1.0");
    // The list decides that this is an instrument, not the flag: the entry sits in kind 0 although
    // isInstrument is false and it has 2 inputs.
    EXPECT_FALSE(piano.isInstrument);
    EXPECT_EQ(piano.numInputChannels, 2);
    EXPECT_EQ(piano.numOutputChannels, 2);
    EXPECT_FALSE(piano.descriptiveName.isEmpty());
    const juce::Time t = piano.lastFileModTime;
    EXPECT_EQ(t.getYear(), 2024);
    EXPECT_EQ(t.getMonth(), 1); // February
    EXPECT_EQ(t.getDayOfMonth(), 1);
    EXPECT_EQ(t.getHours(), 1);
    EXPECT_EQ(t.getMinutes(), 1);
    EXPECT_EQ(Find(10, "AKAI PRO FIRE").manufacturerName, "AKAI");
    EXPECT_EQ(Find(4, "Stratum Drop").descriptiveName, "Pitch Shift without artifacts");
    EXPECT_EQ(Find(7, "Horn MOD").manufacturerName, "Corvane");

    const juce::PluginDescription reverb = Find(1, "Reverb");
    // Reverb has its own name as format, where Delay in the same list has "Built-in". The factory
    // accepts that format as well, even with an identifier such as "/irs/hall.wav".
    EXPECT_EQ(reverb.pluginFormatName, "Reverb");
    EXPECT_EQ(reverb.category, "CORVANE/Reverb");
    EXPECT_EQ(reverb.manufacturerName, "CORVANE");
    EXPECT_EQ(reverb.lastFileModTime.getYear(), 2016);
    const juce::PluginDescription delay = Find(1, "Delay");
    EXPECT_EQ(delay.descriptiveName, "Digital Delay");
    EXPECT_EQ(delay.category, "CORVANE/Delay");
    EXPECT_EQ(delay.pluginFormatName, "Built-in");

    const juce::PluginDescription hex = Find(9, "Tonvik 3 HEX");
    EXPECT_EQ(hex.category, "Tonvik");
    EXPECT_EQ(hex.pluginFormatName, "Built-in");
    EXPECT_EQ(hex.manufacturerName, "CORVANE");
    EXPECT_EQ(hex.numInputChannels, 0);
    EXPECT_EQ(hex.numOutputChannels, 0);
    EXPECT_EQ(Find(9, "Arvane 3").category, "Arvane");
}

TEST_F(ModuleCatalogue, EveryListHoldsItsEntriesInTheOrderTheyAreAdded)
{
    // Scanned plug-ins in a listing order that is not alphabetical, an
    // instrument among them; two skins; two sample banks.
    WriteScanFile(plugins / "VST3_Zeta.txt", Plugin("Zeta", "VST3", "/usr/lib/vst3/Zeta.vst3", "Acme", false));
    // The lower-case name tells a sort that ignores case from one by character code: by code
    // "alpha" would follow "Zeta", but it is expected first among the scanned effects.
    WriteScanFile(plugins / "VST3_alpha.txt", Plugin("alpha", "VST3", "/usr/lib/vst3/alpha.vst3", "Acme", false));
    WriteScanFile(plugins / "VST_Mid.txt", Plugin("Mid", "VST", "/usr/lib/vst/Mid.so", "Acme", false));
    WriteScanFile(plugins / "VST3_Organ.txt", Plugin("Organ", "VST3", "/usr/lib/vst3/Organ.vst3", "Acme", true));
    WriteScanFile(plugins / "VST_Bass.txt", Plugin("Bass", "VST", "/usr/lib/vst/Bass.so", "Acme", true));
    ASSERT_TRUE((skins / "Day.skin").create().wasOk());
    // Created after Day but expected before it, since skins are listed by path and not by
    // creation.
    ASSERT_TRUE((skins / "Dark/Night.skin").create().wasOk());
    ASSERT_TRUE((instruments / "Piano.sfz").create().wasOk());
    ASSERT_TRUE((instruments / "Keys/Organ.sfz").create().wasOk());
    Build();

    // Kind 0 shows three groups in a row: built-in synths, scanned instruments A to Z, then sample
    // banks by path. Bass therefore precedes Organ although it was written later, and
    // "Keys/Organ.sfz" precedes "Piano.sfz" although only the file name is shown.
    const std::pair<int, juce::StringArray> cases[] = {
        {2, {"Dynamics", "Legato",        "Chromatic",    "Sustainer",    "Transposer",   "Modulators",    "Gain",
             "Looper",   "String Filter", "Auto Bassist", "Pitch Filter", "Scale Filter", "Strike Filter", "Vibrato",
             "Retuning", "Sequencer",     "Arpeggiator",  "Shredder",     "MIDI Device",  "MIDI Output"}},
        // Built-in effects and players, skins in listing order, then the
        // scanned effects A to Z.
        {1,
         {"Stratum Expressor", "RerozIzev", "Cabinet", "Reverb", "Delay", "Backing Track", "...", "Dark/Night", "Day",
          "alpha", "Mid", "Zeta"}},
        {4,
         {"Stratum AMP", "Stratum Sustainer", "Stratum Compressor", "Harmonics", "Stratum Freezer", "Stratum Drop",
          "Whammy", "Stratum Chorus"}},
        {0,
         {"Test Synth", "MDA E-Piano", "MDA Piano", "JX10 AM Synth", "DX10 FM Synth", "Bass", "Organ", "Organ.sfz",
          "Piano.sfz"}},
        {3, {"Poly Tuner", "Chord Name"}},
        {7, {"Sax MOD", "Trombone MOD", "Horn MOD", "Bassoon MOD", "Clarinet MOD", "E-Piano MOD"}},
        {9, {"Tonvik 3", "Tonvik 3 HEX", "Dunmor 3", "Arvane 3"}},
        {10, {"BEHRINGER FCB1010", "AKAI PRO FIRE"}},
    };
    for (const auto& [kind, names] : cases)
    {
        juce::StringArray held;
        for (const juce::PluginDescription& d : engine.GetPluginList(kind).getTypes())
            held.add(d.name);
        // StringArray compares element by element, so a missing, extra or misplaced name fails
        // here, and the joined text shows the list that was found.
        EXPECT_EQ(held, names) << "kind " << kind << ": " << held.joinIntoString(", ");
    }
}

TEST_F(ModuleCatalogue, SampleBanksOfOneNameInTwoFoldersAreTwoEntries)
{
    ASSERT_TRUE((instruments / "a/Strings.sfz").create().wasOk());
    ASSERT_TRUE((instruments / "b/Strings.sfz").create().wasOk());
    // The second build must drop the first one's banks and number from 0 again; leftovers would
    // show as more than two entries or as other ids.
    for (int build = 0; build < 2; ++build)
    {
        Build();
        const auto banks = Named(engine, 0, "Strings.sfz");
        ASSERT_EQ(banks.size(), 2u);
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ(banks[static_cast<size_t>(i)].fileOrIdentifier, "Strings.sfz");
            EXPECT_EQ(banks[static_cast<size_t>(i)].descriptiveName, "Strings.sfz");
            // The identifier is the bare file name, equal for both banks, so the id has to tell
            // them apart. KnownPluginList takes two descriptions with equal identifier and equal
            // id as one plug-in, and the second would replace the first.
            EXPECT_EQ(banks[static_cast<size_t>(i)].uniqueId, i);
        }
    }
    // Two banks reported in each of two builds; the recorded lines are not cleared in between.
    EXPECT_EQ(api.CountLines("  - Strings"), 4);
}

TEST_F(ModuleCatalogue, NetworkOutputIsListedOnlyWithNetworking)
{
    Build();
    EXPECT_EQ(Count(3), 2);
    // The setting is read anew by each build, so changing it has no effect on the lists until
    // Build runs again.
    api.settings["networking"] = "1";
    Build();
    EXPECT_EQ(Count(3), 3);
    EXPECT_EQ(Find(3, "Castova").descriptiveName, "Castova");
    // A non-empty value alone does not switch networking on: this one takes the list from 3
    // entries back to 2, while "1" and "enabled" give 3.
    api.settings["networking"] = "disabled";
    Build();
    EXPECT_EQ(Count(3), 2);
    api.settings["networking"] = "enabled";
    Build();
    EXPECT_EQ(Count(3), 3);
}

TEST_F(ModuleCatalogue, ScannedPluginsLandByKindWithCategoryAndMaker)
{
    WriteScanFile(plugins / "VST3_Foo.txt", Plugin("Foo", "VST3", "/usr/lib/vst3/Foo.vst3", "Acme", false));
    WriteScanFile(plugins / "Deep/VST3_Synth.txt", Plugin("Big Synth", "VST3", "/usr/lib/vst3/Big.vst3", "Acme", true));
    WriteScanFile(plugins / "VST_Anon.txt", Plugin("Anon", "VST", "/usr/lib/vst/Anon.so", "", false));
    Build();

    const juce::PluginDescription foo = Find(1, "Foo");
    // An effect's category is its maker in capitals, a slash and the scan file's path below
    // Plugins. The maker in capitals also replaces the scanned descriptive name, while format,
    // identifier and version stay as scanned.
    EXPECT_EQ(foo.category, "ACME/VST3_Foo.txt");
    EXPECT_EQ(foo.descriptiveName, "ACME");
    EXPECT_EQ(foo.pluginFormatName, "VST3");
    EXPECT_EQ(foo.fileOrIdentifier, "/usr/lib/vst3/Foo.vst3");
    EXPECT_EQ(foo.version, "1.2.3");
    const juce::PluginDescription synth = Find(0, "Big Synth");
    // For an instrument the category is the path alone, sub-folder included, with no maker in
    // front.
    EXPECT_EQ(synth.category, "Deep/VST3_Synth.txt");
    EXPECT_TRUE(synth.isInstrument);
    EXPECT_TRUE(Named(engine, 1, "Big Synth").empty());
    // Without a maker the slash goes too, leaving just the file name, and the descriptive name is
    // empty.
    EXPECT_EQ(Find(1, "Anon").category, "VST_Anon.txt");
    EXPECT_EQ(Find(1, "Anon").descriptiveName, "");
}

TEST_F(ModuleCatalogue, Vst3WinsOverVst2OfTheSameName)
{
    WriteScanFile(plugins / "VST_Foo.txt", Plugin("Foo", "VST", "/usr/lib/vst/Foo.so", "Acme", false));
    WriteScanFile(plugins / "VST3_Foo.txt", Plugin("Foo", "VST3", "/usr/lib/vst3/Foo.vst3", "Acme", false));
    WriteScanFile(plugins / "VST_Bar.txt", Plugin("Bar", "VST", "/usr/lib/vst/Bar.so", "Acme", false));
    Build();
    // The two Foo files have different identifiers, so the plug-in list itself would keep both as
    // separate types; a single entry shows that the build dropped the VST one. Bar has no VST3
    // twin and stays.
    const auto foo = Named(engine, 1, "Foo");
    ASSERT_EQ(foo.size(), 1u);
    EXPECT_EQ(foo[0].pluginFormatName, "VST3");
    EXPECT_EQ(Named(engine, 1, "Bar").size(), 1u);
}

TEST_F(ModuleCatalogue, OwnProductsAndBrokenFilesAreLeftOut)
{
    // Covers full product names as well as names that only begin like one, such as "TonvikX" and
    // "Castova Sender".
    for (const char* name : {"Tonvik 3", "TonvikX", "Dunmor 3", "Arvane", "Sorrin 1", "Castova Sender"})
        WriteScanFile(plugins / (juce::String("VST3_") + name + ".txt").toRawUTF8(),
                      Plugin(name, "VST3", juce::String("/usr/lib/vst3/") + name + ".vst3", "Corvane", false));
    // Starts in lower case and has another maker, so it is kept; it is the one entry added in the
    // final count.
    WriteScanFile(plugins / "VST3_lower.txt", Plugin("tonvik clone", "VST3", "/usr/lib/vst3/tc.vst3", "Other", false));
    // Four kinds of unusable content: cut-off XML, another root tag, an empty file and a plug-in
    // tag without attributes. Each has to yield no entry and must not stop the reading of the
    // other files.
    ASSERT_TRUE((plugins / "VST3_broken.txt").replaceWithText("<PLUGIN name=\"Half"));
    ASSERT_TRUE((plugins / "VST3_other.txt").replaceWithText("<KNOWNPLUGINS/>"));
    ASSERT_TRUE((plugins / "VST3_empty.txt").replaceWithText(""));
    ASSERT_TRUE((plugins / "VST3_bare.txt").replaceWithText("<PLUGIN/>"));
    // The description is valid, but the file name lacks the VST_ or VST3_ start that the scan
    // files have, so it adds nothing.
    WriteScanFile(plugins / "notes.txt", Plugin("Elsewhere", "VST3", "/usr/lib/vst3/E.vst3", "Other", false));
    Build();
    EXPECT_EQ(Count(1), 7 + 1);
    EXPECT_EQ(Named(engine, 1, "tonvik clone").size(), 1u);
}

TEST_F(ModuleCatalogue, SkinsAreFoundInSubFolders)
{
    ASSERT_TRUE((skins / "Dark/Night.skin").create().wasOk());
    ASSERT_TRUE((skins / "Day.skin").create().wasOk());
    // A folder with the skin extension and a file with another extension must both be passed over,
    // which leaves 7 + 2 entries.
    ASSERT_TRUE((skins / "Folder.skin").createDirectory().wasOk());
    ASSERT_TRUE((skins / "readme.txt").create().wasOk());
    Build();
    EXPECT_EQ(Count(1), 7 + 2);
    // The identifier keeps the "Skins/" prefix and the extension, while the name drops both but
    // keeps the sub-folder: "Skins/Dark/Night.skin" is named "Dark/Night".
    const juce::PluginDescription night = Find(1, "Skins/Dark/Night.skin");
    EXPECT_EQ(night.name, "Dark/Night");
    EXPECT_EQ(night.descriptiveName, "Dark/Night");
    EXPECT_EQ(night.pluginFormatName, "Skin");
    EXPECT_EQ(Find(1, "Skins/Day.skin").name, "Day");
    EXPECT_GE(api.CountLines("Reading Skins"), 1);
}

TEST_F(ModuleCatalogue, MissingFoldersLeaveTheirPartsEmptyAndSkinsIsCreated)
{
    // Removed first so that a Skins folder found afterwards can only come from the build. The
    // other two folders are never created here, and the build has to leave them absent.
    skins.folder.deleteRecursively();
    Build();
    EXPECT_TRUE(skins.folder.isDirectory());
    EXPECT_FALSE(plugins.folder.exists());
    EXPECT_FALSE(instruments.folder.exists());
    // The heading for sample banks is reported only when their folder exists.
    EXPECT_EQ(api.CountLines("Loading SFZ samplebanks from: "), 0);
}

TEST_F(ModuleCatalogue, OnlyTheFirstThousandSampleBanksAreListed)
{
    ASSERT_TRUE(instruments.folder.createDirectory().wasOk());
    ASSERT_TRUE((instruments / "Strings").createDirectory().wasOk());
    // Even numbers go to the top folder and odd ones to Strings, 600 each. Neither folder reaches
    // 1000 alone, so a limit applied per folder would let all 1200 through.
    for (int i = 0; i < 1200; ++i)
    {
        const juce::String name = juce::String::formatted("bank%04d.sfz", i);
        const juce::File file =
            i % 2 == 0 ? instruments / name.toRawUTF8() : instruments.folder.getChildFile("Strings").getChildFile(name);
        ASSERT_TRUE(file.create().wasOk());
    }
    Build();
    int banks = 0;
    for (const auto& d : engine.GetPluginList(0).getTypes())
        banks += d.fileOrIdentifier.endsWith(".sfz") ? 1 : 0;
    EXPECT_EQ(banks, 1000);
    // The limit counts sample banks only; the 5 built-in synths come on top of it.
    EXPECT_EQ(Count(0), 5 + 1000);
    // Listing order is by path: the top folder's files sort before "Strings/".
    const juce::PluginDescription bank = Find(0, "bank0000.sfz");
    // A bank keeps its extension in the name, unlike a skin.
    EXPECT_EQ(bank.name, "bank0000.sfz");
    EXPECT_EQ(bank.descriptiveName, "bank0000.sfz");
    EXPECT_TRUE(bank.pluginFormatName.isEmpty());

    int bankLines = 0;
    // rfind with position 0 matches only at the start of a line. Banks beyond the limit must not
    // be reported either, so the lines stop at 1000 too.
    for (const std::string& line : api.lines)
        bankLines += line.rfind("  - bank", 0) == 0 ? 1 : 0;
    EXPECT_EQ(bankLines, 1000);
    EXPECT_EQ(api.CountLines("  - bank0000"), 1);
    EXPECT_EQ(api.CountLines("Loading SFZ samplebanks from: " + instruments.folder.getFullPathName().toStdString()), 1);
    for (bool forced : api.forced)
        EXPECT_TRUE(forced);
}

TEST_F(ModuleCatalogue, BuildingTwiceGivesTheSameListsWithoutDuplicates)
{
    WriteScanFile(plugins / "VST3_Foo.txt", Plugin("Foo", "VST3", "/usr/lib/vst3/Foo.vst3", "Acme", false));
    WriteScanFile(plugins / "VST_Synth.txt", Plugin("Synth", "VST", "/usr/lib/vst/Synth.so", "Acme", true));
    ASSERT_TRUE((skins / "Dark/Night.skin").create().wasOk());
    ASSERT_TRUE((instruments / "Piano.sfz").create().wasOk());
    api.settings["networking"] = "on";

    // Turns all eleven lists into text: the kind number plus the description's full XML, in list
    // order. Comparing two snapshots therefore catches a changed field, a changed order or a moved
    // entry.
    auto snapshot = [&] {
        std::vector<juce::String> all;
        for (int kind = 0; kind <= 10; ++kind)
        {
            // Made anew for each kind, so an identifier may occur in two lists but not twice in
            // one; insert reports false for a repeat.
            std::set<juce::String> identifiers;
            for (const auto& d : engine.GetPluginList(kind).getTypes())
            {
                EXPECT_TRUE(identifiers.insert(d.fileOrIdentifier).second) << kind << " " << d.fileOrIdentifier;
                all.push_back(juce::String(kind) + ":" + d.createXml()->toString());
            }
        }
        return all;
    };
    Build();
    const auto first = snapshot();
    Build();
    EXPECT_EQ(snapshot(), first);
    // The terms are kinds 10, 2, 3, 4, 7, 9, 0 and 1, 59 in all. Kind 3 has 3 because networking
    // is on; kind 0 adds one plug-in and one bank to its 5, and kind 1 one plug-in and one skin to
    // its 7.
    EXPECT_EQ(first.size(), 2u + 20 + 3 + 8 + 6 + 4 + (5 + 1 + 1) + (7 + 1 + 1));
}

TEST_F(ModuleCatalogue, ExceptionInThePluginStepIsLoggedAndTheBuildGoesOn)
{
    ASSERT_TRUE((instruments / "Piano.sfz").create().wasOk());
    // The three ways a step can fail: an exception with a message, one whose message is empty, and
    // a thrown value that is no std::exception. The last two have no text to show and share the
    // fallback message.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { throw std::runtime_error("scan file unreadable"); }, "scan file unreadable"},
        {[] { throw std::runtime_error(""); }, "Unknown exception"},
        {[] { throw 42; }, "Unknown exception"},
    };
    for (const auto& [thrower, message] : cases)
    {
        // Without this the search below would find the error line of the previous case, as all
        // three run on the same API and engine.
        api.lines.clear();
        // The step adds an entry before it throws, so the test can see that a half-filled result
        // is thrown away and not passed on to the effects list.
        BuildModuleCatalogue(api, engine, [&](juce::KnownPluginList& found) {
            found.addType(Plugin("Half", "VST3", "/usr/lib/vst3/Half.vst3", "Acme", false));
            thrower();
        });
        const auto error = std::find(api.lines.begin(), api.lines.end(), "Error while building list of plugins!");
        ASSERT_NE(error, api.lines.end());
        // The message is expected on the line right after the heading, so that line has to exist
        // before it is read.
        ASSERT_NE(error + 1, api.lines.end());
        EXPECT_EQ(*(error + 1), message);
        EXPECT_TRUE(Named(engine, 1, "Half").empty());
        // Sample banks and the modules of kind 9 are still there, so the failure cost only the
        // scanned plug-ins.
        EXPECT_EQ(Named(engine, 0, "Piano.sfz").size(), 1u);
        EXPECT_EQ(Count(9), 4);
    }
}
} // namespace
