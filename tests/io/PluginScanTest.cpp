/*
 * Exercises the plug-in scan at three levels: helper functions called directly, the built program
 * run as a child with "scan" and a folder, and the PluginScanner, which launches such a child
 * itself or handles one file on request. The stages hand their state on through files in the
 * plug-ins data folder: screening.txt holds an identifier line and a path line per file, and each
 * identifier's own status file is empty as a crash marker and holds the description as XML after a
 * success. The tests therefore judge a scan by those files and by its log text. The data folder is
 * shared by the whole process, so the fixture removes it before and after each test.
 */
#include "core/juce/UserDataDirectory.h"
#include "io/PluginScanFiles.h"
#include "io/PluginScanner.h"
#include "io/RunPluginScan.h"
#include "framework/ModuleCatalogue.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <map>
#include <sstream>

namespace
{
// Real VST2 plug-ins that may not be installed. Every use is guarded by existsAsFile(), so a test
// skips or leaves out the part that needs them.
const juce::File kZynReverb("/usr/lib/vst/ZynReverb.so");
const juce::File kZynEcho("/usr/lib/vst/ZynEcho.so");
const juce::File kZynChorus("/usr/lib/vst/ZynChorus.so");

// The io tests run with HOME in a folder of their own (the user data folder
// is fixed once per process, and scanning children inherit it).
class ScanHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // createTempFile() only picks an unused name, so the folder has to be made separately.
        home = juce::File::createTempFile("io-home");
        home.createDirectory();
        // The last argument makes setenv replace the HOME that is already set. It must happen
        // before anything asks for the user data folder, which googletest ensures by setting up
        // environments ahead of the first test.
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    void TearDown() override { home.deleteRecursively(); }
    juce::File home;
};
// Registered while statics are initialised, before the tests start. Googletest takes ownership of
// the object, so it must not be deleted here; the pointer exists only to make the registration
// run.
[[maybe_unused]] ::testing::Environment* const scanHome = ::testing::AddGlobalTestEnvironment(new ScanHome);

// A fresh plug-ins data folder and a folder of plug-ins to scan per test.
class PluginScan : public ::testing::Test
{
protected:
    // The data folder is left absent, not empty: tests that call ScanNextFileImmedaite() directly
    // have to create it first. The scanned folder has a blank in its name, so every path in these
    // tests also checks that blanks survive.
    void SetUp() override
    {
        GetPluginsDataDirectory().deleteRecursively();
        root = juce::File::createTempFile("scan");
        ASSERT_TRUE(root.getChildFile("plug ins").createDirectory());
    }
    // deleteRecursively() also removes a plain file, which matters for the test that puts a file
    // where the data folder belongs.
    void TearDown() override
    {
        root.deleteRecursively();
        GetPluginsDataDirectory().deleteRecursively();
    }

    juce::File Folder() const { return root.getChildFile("plug ins"); }
    juce::File Status(const juce::String& identifier) const
    {
        // Gives only the path. A test may create a file or a folder there to imitate an earlier
        // scan or to block the name.
        return GetPluginsDataDirectory().getChildFile(identifier + ".txt");
    }
    // The built VST3 plug-in as a bundle of another name.
    juce::File CopyVst3(const juce::String& name) const
    {
        const juce::File binary(TONVIK_VST3_BINARY);
        const juce::File bundle = Folder().getChildFile(name + ".vst3");
        // The architecture folder's name is taken from the built bundle instead of being spelled
        // out, so the copy fits the machine the tests were built for.
        const juce::File inner =
            bundle.getChildFile("Contents").getChildFile(binary.getParentDirectory().getFileName());
        // EXPECT is used because ASSERT can only return from a void function, and this one returns
        // the bundle.
        EXPECT_TRUE(inner.createDirectory());
        // The library inside must carry the bundle's name for the bundle to load on Linux. Only
        // file names change, so the plug-in still reports its own product name.
        EXPECT_TRUE(binary.copyFileTo(inner.getChildFile(name + ".so")));
        return bundle;
    }
    void Copy(const juce::File& from, const juce::String& relative) const
    {
        const juce::File to = Folder().getChildFile(relative);
        // Makes folders named in relative, such as "a" in "a/Reverb.so". A failing ASSERT leaves
        // only this helper; the calling test runs on.
        ASSERT_TRUE(to.getParentDirectory().createDirectory());
        ASSERT_TRUE(from.copyFileTo(to));
    }

    juce::File root;
};

// Runs the built program's command line "scan folder"; its output.
juce::String RunProgramScan(const juce::File& folder, int& exitCode)
{
    juce::ChildProcess child;
    // Passing an array keeps a folder with blanks as one argument. If the program cannot be
    // started, the output is empty and exitCode keeps the caller's value.
    if (!child.start(juce::StringArray{TONVIK_STANDALONE_PROGRAM, "scan", folder.getFullPathName()}))
        return {};
    // Blocks until the child closes its output, so the exit code is read only after the child has
    // finished.
    const juce::String out = child.readAllProcessOutput();
    exitCode = static_cast<int>(child.getExitCode());
    return out;
}
} // namespace

TEST(PluginScanNames, IdentifiersAndOwnProducts)
{
    // The extension and the characters blank, parenthesis and é are dropped, while hyphen and plus
    // stay: "My-Synth+ (x64) é.so" becomes "My-Synth+x64" behind the format prefix.
    EXPECT_EQ(MakePluginIdentifier("VST3", "/x/Space Verb 2.vst3"), "VST3_SpaceVerb2");
    EXPECT_EQ(MakePluginIdentifier("VST", "/x/My-Synth+ (x64) é.so"), "VST_My-Synth+x64");
    for (const char* own : {"Tonvik 3", "The Dunmor", "Arvane2", "Sorrin", "Castova FX"})
        EXPECT_TRUE(IsOwnProductPlugin(own)) << own;
    // Case matters, so "tonvik" is not an own product, and neither is an empty name.
    for (const char* other : {"tonvik", "ZynReverb", ""})
        EXPECT_FALSE(IsOwnProductPlugin(other)) << other;
}

TEST_F(PluginScan, ScreeningListsEveryFileAndTheMapKeepsTheLaterOfOneName)
{
    // Using the aborting plug-in also shows that screening opens no file, since opening it would
    // take the test process down.
    const juce::File aborting(TONVIK_ABORTING_PLUGIN);
    Copy(aborting, "a/Reverb.so");
    Copy(aborting, "b/Reverb.so");
    Copy(aborting, "Tonvik Thing.so");
    CopyVst3("Space Verb 2");

    // This array ignores case in its keys, whereas the check against status files further down
    // does not.
    juce::StringPairArray screening(true);
    const juce::String report = PreparePluginScan(screening, false, Folder().getFullPathName(), nullptr);
    EXPECT_TRUE(report.startsWith("Scanning Folder: " + Folder().getFullPathName() + "\n\n")) << report;
    EXPECT_TRUE(report.contains("  Skipping: " + Folder().getChildFile("Tonvik Thing.so").getFullPathName())) << report;

    juce::StringArray list;
    list.addLines(GetPluginsDataDirectory().getChildFile("screening.txt").loadFileAsString());
    list.removeEmptyStrings();
    // Three files with two lines each: both Reverb.so copies and the bundle. The own product is
    // skipped by its file name, while the bundle's new name hides that it is one too.
    ASSERT_EQ(list.size(), 6) << list.joinIntoString("\n");
    EXPECT_EQ(list[0], "VST_Reverb");
    EXPECT_EQ(list[2], "VST_Reverb");
    EXPECT_NE(list[1], list[3]);
    EXPECT_EQ(list[4], "VST3_SpaceVerb2");
    ASSERT_EQ(screening.size(), 2);
    // The second Reverb overwrote the path of the first but kept its place in the order. Comparing
    // with list[3] avoids assuming whether folder a or b is walked first.
    EXPECT_EQ(screening["VST_Reverb"], list[3]);
    EXPECT_EQ(screening.getAllKeys()[1], "VST3_SpaceVerb2");

    // Entries without a status file are offered in order; case counts.
    EXPECT_EQ(NextScreeningEntry(screening).first, "VST_Reverb");
    // Differs from the entry's identifier only in case, so the entry must still be offered. This
    // relies on a case-sensitive file system.
    ASSERT_TRUE(Status("vst_reverb").create());
    EXPECT_EQ(NextScreeningEntry(screening).first, "VST_Reverb");
    ASSERT_TRUE(GetPluginsDataDirectory().getChildFile("sub").createDirectory());
    // A status file in a subfolder counts as well, so the Reverb entry is now finished.
    ASSERT_TRUE(GetPluginsDataDirectory().getChildFile("sub/VST_Reverb.txt").create());
    EXPECT_EQ(NextScreeningEntry(screening).first, "VST3_SpaceVerb2");
    ASSERT_TRUE(Status("VST3_SpaceVerb2").create());
    // A pair of empty strings means that no entry is left.
    EXPECT_EQ(NextScreeningEntry(screening), (std::pair<juce::String, juce::String>()));

    // Clean removes it all.
    EXPECT_EQ(PreparePluginScan(screening, true, {}, nullptr), "Cleaned all plugins. Please scan now.\n");
    EXPECT_FALSE(GetPluginsDataDirectory().exists());
    EXPECT_EQ(screening.size(), 0);
}

TEST_F(PluginScan, ScanningADebianPluginWritesItsDescription)
{
    if (!kZynReverb.existsAsFile())
        GTEST_SKIP() << "zynaddsubfx-vst is not installed";
    Copy(kZynReverb, "Good Reverb.so");
    std::ostringstream out;
    ASSERT_TRUE(RunPluginScan(Folder().getFullPathName(), out));
    EXPECT_NE(out.str().find("\nValidating VST_GoodReverb...\n"), std::string::npos) << out.str();
    const auto xml = juce::parseXML(Status("VST_GoodReverb").loadFileAsString());
    ASSERT_NE(xml, nullptr);
    juce::PluginDescription description;
    ASSERT_TRUE(description.loadFromXml(*xml));
    EXPECT_EQ(description.pluginFormatName, "VST");
    // The path keeps the blank that the identifier VST_GoodReverb has lost.
    EXPECT_TRUE(description.fileOrIdentifier.endsWith("Good Reverb.so"));

    // A second scan screens again and opens nothing.
    std::ostringstream again;
    ASSERT_TRUE(RunPluginScan(Folder().getFullPathName(), again));
    // The status file from the first scan marks the entry as finished, so nothing is left to
    // validate.
    EXPECT_EQ(again.str().find("Validating"), std::string::npos) << again.str();

    // An entry whose status file cannot be made is tried once, not for ever.
    Copy(kZynReverb, "Blocked.so");
    // A folder occupying the status file's name keeps the file from being created.
    ASSERT_TRUE(Status("VST_Blocked").createDirectory());
    std::ostringstream blocked;
    ASSERT_TRUE(RunPluginScan(Folder().getFullPathName(), blocked));
    const juce::String text(blocked.str());
    // Equal first and last positions mean at most one occurrence. Both are -1 when the text is
    // absent, so the next check is needed as well.
    EXPECT_EQ(text.indexOf("Validating VST_Blocked"), text.lastIndexOf("Validating VST_Blocked")) << text;
    EXPECT_TRUE(text.contains("Validating VST_Blocked")) << text;
}

TEST_F(PluginScan, AChildThatAbortsLeavesItsMarkerAndTheNextScanGoesOn)
{
    Copy(juce::File(TONVIK_ABORTING_PLUGIN), "Aborting.so");
    CopyVst3("Space Verb 2");
    if (kZynReverb.existsAsFile())
        Copy(kZynReverb, "Good Reverb.so");

    // Each run ends either on the aborting plug-in or with the scan done.
    juce::String out;
    // Stays -1 if the program could not be started, which fails the check for 0 below.
    int exitCode = -1;
    int runs = 0;
    // The limit of four keeps a scan that never completes from looping for ever.
    for (; runs < 4 && !out.contains("Scan complete!"); ++runs)
        out = RunProgramScan(Folder(), exitCode);
    ASSERT_TRUE(out.contains("Scan complete!")) << out;
    EXPECT_EQ(exitCode, 0);
    // At most one run may be lost to the aborting plug-in. That run leaves the marker, the next
    // one passes over it and completes, and runs is then 2.
    EXPECT_LE(runs, 2);

    EXPECT_TRUE(Status("VST_Aborting").existsAsFile());
    EXPECT_EQ(Status("VST_Aborting").getSize(), 0);
    const auto xml = juce::parseXML(Status("VST3_SpaceVerb2").loadFileAsString());
    ASSERT_NE(xml, nullptr);
    juce::PluginDescription description;
    ASSERT_TRUE(description.loadFromXml(*xml));
    EXPECT_EQ(description.pluginFormatName, "VST3");
    if (kZynReverb.existsAsFile())
    {
        EXPECT_GT(Status("VST_GoodReverb").getSize(), 4);
    }
}

// Through the scanning child: names with blanks keep their whole paths, and
// of two plug-in files of one name in different folders the one screened
// later is the one opened and described; the catalogue then lists it once.
TEST_F(PluginScan, ChildScanOfBlankNamesAndOneNameInTwoFolders)
{
    // All three are required: the two Echo.so files must hold different plug-ins, or nothing could
    // tell which one was opened.
    for (const juce::File& debian : {kZynReverb, kZynEcho, kZynChorus})
        if (!debian.existsAsFile())
            GTEST_SKIP() << "zynaddsubfx-vst is not installed";
    Copy(kZynReverb, "Good Reverb.so");
    Copy(kZynEcho, "first folder/Echo.so");
    Copy(kZynChorus, "second folder/Echo.so");
    Copy(juce::File(TONVIK_ABORTING_PLUGIN), "Crash Test.so");
    const juce::File bundle = CopyVst3("Space Verb 2");

    // Each run ends either on the aborting plug-in or with the scan done.
    juce::String out, all;
    int exitCode = -1;
    for (int runs = 0; runs < 4 && !out.contains("Scan complete!"); ++runs)
    {
        out = RunProgramScan(Folder(), exitCode);
        // Validating lines may be spread over two runs, so the text of all runs is kept.
        all += out;
    }
    ASSERT_TRUE(out.contains("Scan complete!")) << all;
    EXPECT_EQ(exitCode, 0);

    // The screening file: identifier and full path lines of all five files.
    juce::StringArray list;
    list.addLines(GetPluginsDataDirectory().getChildFile("screening.txt").loadFileAsString());
    list.removeEmptyStrings();
    ASSERT_EQ(list.size(), 10) << list.joinIntoString("\n");
    std::map<juce::String, juce::StringArray> screened;
    // Lines come in pairs of identifier and path. Collecting the paths in an array keeps both Echo
    // files in the order they were screened.
    for (int i = 0; i + 1 < list.size(); i += 2)
        screened[list[i]].add(list[i + 1]);
    const juce::StringArray echoes{Folder().getChildFile("first folder/Echo.so").getFullPathName(),
                                   Folder().getChildFile("second folder/Echo.so").getFullPathName()};
    EXPECT_EQ(screened["VST_GoodReverb"], juce::StringArray(Folder().getChildFile("Good Reverb.so").getFullPathName()));
    EXPECT_EQ(screened["VST_CrashTest"], juce::StringArray(Folder().getChildFile("Crash Test.so").getFullPathName()));
    EXPECT_EQ(screened["VST3_SpaceVerb2"], juce::StringArray(bundle.getFullPathName()));
    ASSERT_EQ(screened["VST_Echo"].size(), 2);
    // Which folder is walked first is left open; the two paths only have to be the expected ones
    // and differ.
    EXPECT_TRUE(echoes.contains(screened["VST_Echo"][0]) && echoes.contains(screened["VST_Echo"][1]));
    EXPECT_NE(screened["VST_Echo"][0], screened["VST_Echo"][1]);
    const juce::String laterEcho = screened["VST_Echo"][1];

    // One status file per identifier, none for a path.
    juce::StringArray statusNames;
    for (const auto& entry : juce::RangedDirectoryIterator(GetPluginsDataDirectory(), false, "*.txt"))
        statusNames.add(entry.getFile().getFileName());
    // A case-sensitive sort puts capitals before small letters, which is why screening.txt comes
    // last, and "3" before "_", which puts VST3 before VST_.
    statusNames.sort(false);
    EXPECT_EQ(statusNames, juce::StringArray({"VST3_SpaceVerb2.txt", "VST_CrashTest.txt", "VST_Echo.txt",
                                              "VST_GoodReverb.txt", "screening.txt"}));
    EXPECT_EQ(Status("VST_CrashTest").getSize(), 0);

    struct Case
    {
        const char* identifier;
        juce::String format;
        juce::String file;
        // The name the plug-in reports. For the renamed bundle it is still "Tonvik 3", because
        // that name comes from the library and not from the file.
        juce::String name;
    };
    // A VST2 plug-in is named after its file.
    const Case cases[] = {
        {"VST_GoodReverb", "VST", Folder().getChildFile("Good Reverb.so").getFullPathName(), "Good Reverb"},
        {"VST_Echo", "VST", laterEcho, "Echo"},
        {"VST3_SpaceVerb2", "VST3", bundle.getFullPathName(), "Tonvik 3"},
    };
    for (const Case& c : cases)
    {
        // Names the row in a failure message. A failing ASSERT in this loop ends the whole test,
        // so later rows are then not checked.
        SCOPED_TRACE(c.identifier);
        const auto xml = juce::parseXML(Status(c.identifier).loadFileAsString());
        ASSERT_NE(xml, nullptr);
        juce::PluginDescription description;
        ASSERT_TRUE(description.loadFromXml(*xml));
        EXPECT_EQ(description.pluginFormatName, c.format);
        EXPECT_EQ(description.fileOrIdentifier, c.file);
        EXPECT_EQ(description.name, c.name);
        EXPECT_TRUE(all.contains("\nValidating " + juce::String(c.identifier) + "...\n")) << all;
    }

    // The echo status describes the later file's plug-in, not the other one's
    // (the two files hold different plug-ins).
    const auto echoXml = juce::parseXML(Status("VST_Echo").loadFileAsString());
    ASSERT_NE(echoXml, nullptr);
    juce::PluginDescription echo;
    ASSERT_TRUE(echo.loadFromXml(*echoXml));
    juce::VSTPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> later, earlier;
    // Both echo files are listed here directly, as an independent reference for the id that the
    // scan wrote.
    format.findAllTypesForFile(later, laterEcho);
    format.findAllTypesForFile(earlier, screened["VST_Echo"][0]);
    ASSERT_EQ(later.size(), 1);
    ASSERT_EQ(earlier.size(), 1);
    // Without different ids, the next check would pass whichever file had been scanned.
    EXPECT_NE(later[0]->uniqueId, earlier[0]->uniqueId);
    EXPECT_EQ(echo.uniqueId, later[0]->uniqueId);

    // What the program then offers: the reverb and the later echo file, by
    // their whole paths; the own product in the renamed bundle is left out.
    juce::KnownPluginList found;
    ReadScannedPlugins(found);
    juce::StringArray files;
    for (const juce::PluginDescription& d : found.getTypes())
        files.add(d.fileOrIdentifier);
    files.sort(false);
    juce::StringArray expected{Folder().getChildFile("Good Reverb.so").getFullPathName(), laterEcho};
    expected.sort(false);
    // The crashed plug-in is missing too, since its empty status file holds no description.
    EXPECT_EQ(files, expected);
}

TEST_F(PluginScan, ScannerThreadRunsTheProgramAsAChild)
{
    Copy(juce::File(TONVIK_ABORTING_PLUGIN), "Aborting.so");
    PluginScanner scanner;
    scanner.program = juce::File(TONVIK_STANDALONE_PROGRAM);
    // Before StartScan() there is no folder to pass on, so the arguments end with "scan".
    EXPECT_EQ(scanner.MakeChildArguments(), juce::StringArray(juce::String(TONVIK_STANDALONE_PROGRAM), "scan"));
    scanner.StartScan(false, true, Folder().getFullPathName().toStdString());
    EXPECT_EQ(scanner.MakeChildArguments(),
              juce::StringArray(juce::String(TONVIK_STANDALONE_PROGRAM), "scan", Folder().getFullPathName()));
    // Waits up to 30 seconds, 600 times 50 ms. The scanner has to finish even though its child
    // dies.
    for (int i = 0; i < 600 && !scanner.IsDone(); ++i)
        juce::Thread::sleep(50);
    ASSERT_TRUE(scanner.IsDone());
    juce::String line;
    ASSERT_TRUE(scanner.PopLogLine(line));
    EXPECT_EQ(line, "Scanning for plugins... Please wait...");
    // The child wrote the crash marker before it died.
    EXPECT_TRUE(Status("VST_Aborting").existsAsFile());
    EXPECT_EQ(Status("VST_Aborting").getSize(), 0);
}

TEST_F(PluginScan, ScannerWithoutAProgramOrAskedToStopEndsAtOnce)
{
    PluginScanner missing;
    // An empty File names no program, so there is nothing to start.
    missing.program = juce::File();
    missing.StartScan(false, true, "");
    for (int i = 0; i < 1000 && !missing.IsDone(); ++i)
        juce::Thread::sleep(10);
    EXPECT_TRUE(missing.IsDone());
    juce::String line;
    // Not even the "Please wait" line is logged when no child can be started.
    EXPECT_FALSE(missing.PopLogLine(line));

    // A child that would run long is killed on a stop request.
    PluginScanner stopped;
    stopped.program = root.getChildFile("long scan");
    // Written without a byte order mark and with plain line feeds, as the "#!" line needs. The
    // script's 30 seconds outlast the 10 second wait below, so finishing in time proves that the
    // child was stopped.
    ASSERT_TRUE(stopped.program.replaceWithText("#!/bin/sh\nsleep 30\n", false, false, "\n"));
    ASSERT_TRUE(stopped.program.setExecutePermission(true));
    stopped.StartScan(false, true, "");
    // Gives the scan time to get under way, so the stop request meets a running child.
    juce::Thread::sleep(100);
    EXPECT_FALSE(stopped.IsDone());
    stopped.RequestStop();
    for (int i = 0; i < 1000 && !stopped.IsDone(); ++i)
        juce::Thread::sleep(10);
    EXPECT_TRUE(stopped.IsDone());
}

TEST_F(PluginScan, StatusFileProtocolOfOneFile)
{
    PluginScanner scanner;
    const juce::String missing = Folder().getChildFile("Missing.so").getFullPathName();
    ASSERT_TRUE(GetPluginsDataDirectory().createDirectory());
    // Works in the calling thread, so the marker and the log can be checked straight afterwards.
    // The marker remains because the open fails.
    scanner.ScanNextFileImmedaite("VST_Missing", missing);
    EXPECT_TRUE(Status("VST_Missing").existsAsFile());
    EXPECT_EQ(Status("VST_Missing").getSize(), 0);
    scanner.ScanNextFileImmedaite("VST_Missing", missing);
    // The first call logs one line. The second finds the empty marker, reports it, and still tries
    // the file again, which adds two more.
    const juce::StringArray expected{
        "... Error: " + missing + " could not be opened. Are you sure it's correctly installed?",
        "Already failed: VST_Missing",
        "... Error: " + missing + " could not be opened. Are you sure it's correctly installed?"};
    juce::StringArray lines;
    for (juce::String line; scanner.PopLogLine(line);)
        lines.add(line);
    EXPECT_EQ(lines, expected);
    // An own product's path gets no marker.
    scanner.ScanNextFileImmedaite("VST_Own", Folder().getChildFile("Tonvik.so").getFullPathName());
    // The file name in the path decides, not the identifier: "Tonvik.so" counts as an own product
    // although it is passed as VST_Own.
    EXPECT_FALSE(Status("VST_Own").exists());
}

namespace
{
// Empties the log, oldest line first, so a later call on the same scanner returns only what was
// logged since.
juce::StringArray TakeLog(PluginScanner& scanner)
{
    juce::StringArray lines;
    for (juce::String line; scanner.PopLogLine(line);)
        lines.add(line);
    return lines;
}
} // namespace

// A plug-in file whose listing throws: what it threw is logged before the
// usual error, and its crash marker stays empty.
TEST_F(PluginScan, AListingThatThrowsIsLogged)
{
    const juce::File vst2 = Folder().getChildFile("Throwing.so");
    ASSERT_TRUE(juce::File(TONVIK_THROWING_PLUGIN).copyFileTo(vst2));
    const juce::File vst3 = Folder().getChildFile("Throwing.vst3");
    // Same layout as in CopyVst3(), but with the throwing library inside.
    const juce::File library = vst3.getChildFile("Contents")
                                   .getChildFile(juce::File(TONVIK_VST3_BINARY).getParentDirectory().getFileName())
                                   .getChildFile("Throwing.so");
    ASSERT_TRUE(library.getParentDirectory().createDirectory());
    ASSERT_TRUE(juce::File(TONVIK_THROWING_VST3_LIBRARY).copyFileTo(library));
    // The fixture leaves this folder absent, and a plug-in is opened only once its marker could be
    // written.
    ASSERT_TRUE(GetPluginsDataDirectory().createDirectory());

    struct Case
    {
        juce::String identifier;
        juce::File file;
        juce::String thrown;
    };
    const Case cases[] = {{"VST_Throwing", vst2, "the throwing plug-in refuses to be listed"},
                          {"VST3_Throwing", vst3, "the throwing VST3 plug-in has no factory to give"}};
    for (const Case& c : cases)
    {
        // A new scanner for each case keeps the lines of one case out of the next.
        PluginScanner scanner;
        const juce::String path = c.file.getFullPathName();
        scanner.ScanNextFileImmedaite(c.identifier, path);
        const juce::StringArray expected{"... Error: " + path + " threw while it was listed: " + c.thrown,
                                         "... Error: " + path +
                                             " could not be opened. Are you sure it's correctly installed?"};
        EXPECT_EQ(TakeLog(scanner), expected) << c.identifier;
        EXPECT_TRUE(Status(c.identifier).existsAsFile()) << c.identifier;
        EXPECT_EQ(Status(c.identifier).getSize(), 0) << c.identifier;
    }
}

// The plug-ins data folder is a regular file, so nothing can be written in it
// (not even by root): a plug-in is not opened without its crash marker, and
// a description that cannot be written is logged.
TEST_F(PluginScan, AStatusFolderThatCannotBeWrittenIsLoggedAndOpensNoPlugin)
{
    ASSERT_TRUE(GetPluginsDataDirectory().replaceWithText("not a folder"));
    const juce::File throwing = Folder().getChildFile("Throwing.so");
    ASSERT_TRUE(juce::File(TONVIK_THROWING_PLUGIN).copyFileTo(throwing));
    PluginScanner scanner;
    scanner.ScanNextFileImmedaite("VST_Throwing", throwing.getFullPathName());
    const juce::StringArray lines = TakeLog(scanner);
    // The throwing plug-in gives itself away: had it been opened, a line with what it threw would
    // follow. A single line shows that it was not.
    ASSERT_EQ(lines.size(), 1) << lines.joinIntoString("\n");
    // The check stops at the parenthesis because the reason inside it comes from the system and
    // may vary.
    EXPECT_TRUE(lines[0].startsWith("... Error: " + throwing.getFullPathName() + " was not opened: its status file " +
                                    Status("VST_Throwing").getFullPathName() + " could not be written ("))
        << lines[0];

    // An own product gets no marker; it is opened, and its description cannot
    // be written.
    if (!kZynReverb.existsAsFile())
        GTEST_SKIP() << "zynaddsubfx-vst is not installed";
    // The new file name alone makes this foreign plug-in count as an own product.
    Copy(kZynReverb, "Tonvik Reverb.so");
    scanner.ScanNextFileImmedaite("VST_TonvikReverb", Folder().getChildFile("Tonvik Reverb.so").getFullPathName());
    const juce::StringArray own = TakeLog(scanner);
    // The earlier lines were already taken, so these two belong to this call: the plug-in was
    // found, then writing its description failed.
    ASSERT_EQ(own.size(), 2) << own.joinIntoString("\n");
    EXPECT_TRUE(own[0].startsWith("Found: ")) << own[0];
    EXPECT_EQ(own[1],
              "... Error: the status file " + Status("VST_TonvikReverb").getFullPathName() + " could not be written");
    // The scanner must not have replaced the file with a folder to get its status written.
    EXPECT_TRUE(GetPluginsDataDirectory().existsAsFile());
}
