// Downloads from a local python3 web server: the target file, 404 and other
// failing statuses, targets left alone, zip archives unpacked (and refused when
// they would leave their folder), and the download queue run by the timer.
#include "ControllerTestSupport.h"
#include "LocalWebServer.h"

#include "app/DownloadCommand.h"
#include "app/ZipUnpack.h"

#include <iterator>
#include <utility>
#include <vector>

using namespace apptest;

namespace
{
// Writes zips with one python3 and its zipfile module, one archive per row;
// entries are "name=text", a name starting with "@" is stored as a symbolic
// link to text.
void MakeZips(const std::vector<std::pair<juce::File, juce::StringArray>>& zips)
{
    juce::String code = "import zipfile, sys\n"
                        "z = None\n"
                        "for e in sys.argv[1:]:\n"
                        "    if e.startswith('zip='):\n"
                        "        if z: z.close()\n"
                        "        z = zipfile.ZipFile(e[4:], 'w', zipfile.ZIP_DEFLATED)\n"
                        "        continue\n"
                        "    name, text = e.split('=', 1)\n"
                        "    if name.startswith('@'):\n"
                        "        info = zipfile.ZipInfo(name[1:])\n"
                        "        info.create_system = 3\n"
                        "        info.external_attr = 0o120777 << 16\n"
                        "        z.writestr(info, text)\n"
                        "    else:\n"
                        "        z.writestr(name, text)\n"
                        "z.close()\n";
    juce::StringArray args{"python3", "-c", code};
    for (const auto& [zip, entries] : zips)
    {
        args.add("zip=" + zip.getFullPathName());
        args.addArray(entries);
    }
    juce::ChildProcess python;
    ASSERT_TRUE(python.start(args));
    python.waitForProcessToFinish(10000);
    ASSERT_EQ(python.getExitCode(), 0u);
}

void MakeZip(const juce::File& zip, const juce::StringArray& entries)
{
    MakeZips({{zip, entries}});
}

class DownloadTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        site = juce::File::createTempFile("site");
        site.createDirectory();
        site.getChildFile("hello.txt").replaceWithText("hello from the server");
        server = std::make_unique<LocalWebServer>(site);
        ASSERT_NE(server->Port(), 0);
        controller = MakeController();
    }
    void TearDown() override
    {
        controller.reset();
        server.reset();
        site.deleteRecursively();
    }

    // Runs one command to its end; its result text.
    juce::String Download(const juce::String& path, const std::string& folder, bool overwrite)
    {
        TonvikInterface::DownloadCommand command((server->Base() + path).toStdString(), folder, overwrite);
        command.controller = controller.get();
        EXPECT_TRUE(command.Invoke().isEmpty());
        juce::String text;
        for (int i = 0; i < 1000 && !command.IsFinished(text); ++i)
            juce::Thread::sleep(10);
        EXPECT_TRUE(command.IsFinished(text));
        return text;
    }

    juce::File site;
    std::unique_ptr<LocalWebServer> server;
    std::unique_ptr<TonvikInterface> controller;
};

TEST_F(DownloadTest, FetchesFailsAndLeavesTargetsAlone)
{
    struct Case
    {
        const char* path;    // on the server
        bool existingTarget; // a target file is there before
        bool overwrite;
        const char* fileName;  // the target's name
        const char* content;   // what it holds afterwards, nullptr: no file
        const char* logPrefix; // a log line that must be there, "" for none
        bool requested;        // the server saw the request
    };
    const Case cases[] = {
        {"/hello.txt", false, false, "hello.txt", "hello from the server", "Downloaded: ", true},
        {"/hello.txt", true, true, "hello.txt", "hello from the server", "Downloaded: ", true},
        {"/hello.txt", true, false, "hello.txt", "old", "", false},
        {"/missing.patch", true, true, "missing.patch", nullptr, "Error downloading (404): ", true},
        {"/status/500/broken.patch", false, false, "broken.patch", nullptr, "Error downloading (500): ", true},
        {"/status/204/empty.patch", false, false, "empty.patch", "", "Downloaded: ", true},
    };
    const juce::File folder = GetUserDataFolder("Downloads/Test");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const juce::File target = folder.getChildFile(c.fileName);
        target.deleteFile();
        if (c.existingTarget)
            target.replaceWithText("old");
        const int seen = server->Requests().length();
        EXPECT_TRUE(Download(c.path, "Downloads/Test", c.overwrite).isEmpty());
        if (c.content == nullptr)
        {
            EXPECT_FALSE(target.exists());
        }
        else
        {
            EXPECT_EQ(target.loadFileAsString(), c.content);
        }
        if (juce::String(c.logPrefix).isNotEmpty())
        {
            EXPECT_GE(FindLine(LogLines(controller->GetLogFile()), c.logPrefix + target.getFullPathName()), 0);
        }
        EXPECT_EQ(server->Requests().substring(seen).contains("GET " + juce::String(c.path) + " "), c.requested);
        // No temporary file is left beside the target.
        EXPECT_TRUE(folder.findChildFiles(juce::File::findFiles, false, ".*").isEmpty());
        target.deleteFile();
    }
}

TEST_F(DownloadTest, BadAddressesAndFoldersFetchNothing)
{
    const juce::String base = server->Base();
    const std::pair<juce::String, std::string> cases[] = {
        {base + "/", "Downloads"},             // no file name
        {base + "/a/..", "Downloads"},         // ".." as the name
        {base + "/hello.txt", "../outside"},   // folder leaves the user data folder
        {base + "/hello.txt", "/tmp"},         // absolute folder
        {"file:///etc/hostname", "Downloads"}, // not http or https
    };
    for (const auto& [address, folder] : cases)
    {
        SCOPED_TRACE(address + " " + folder);
        TonvikInterface::DownloadCommand command(address.toStdString(), folder, true);
        command.controller = controller.get();
        command.Invoke();
        juce::String text;
        for (int i = 0; i < 3000 && !command.IsFinished(text); ++i)
            juce::Thread::sleep(10);
        EXPECT_EQ(text, "Prevented from downloading: " + address);
    }
    EXPECT_FALSE(server->Requests().contains("GET /hello.txt"));
    EXPECT_FALSE(GetUserDataFolder().getSiblingFile("outside").exists());
}

TEST_F(DownloadTest, ZipIsUnpackedThenDeleted)
{
    MakeZip(site.getChildFile("bundle.zip"), {"one.patch=first", "sub/two.patch=second"});
    const juce::File folder = GetUserDataFolder("Downloads/Zip");
    folder.getChildFile("one.patch").replaceWithText("replaced");
    EXPECT_TRUE(Download("/bundle.zip", "Downloads/Zip", false).isEmpty());
    EXPECT_EQ(folder.getChildFile("one.patch").loadFileAsString(), "first");
    EXPECT_EQ(folder.getChildFile("sub/two.patch").loadFileAsString(), "second");
    EXPECT_FALSE(folder.getChildFile("bundle.zip").exists());
}

TEST_F(DownloadTest, QueuedDownloadsRunOnTheTimer)
{
    ASSERT_TRUE(controller->QueueDownload((server->Base() + "/hello.txt").toStdString(), "Downloads/Queued", 0));
    const juce::File target = GetUserDataFolder("Downloads/Queued").getChildFile("hello.txt");
    for (int i = 0; i < 3000 && !target.existsAsFile(); ++i)
    {
        controller->timerCallback();
        juce::Thread::sleep(10);
    }
    EXPECT_EQ(target.loadFileAsString(), "hello from the server");
    // Downloads do not make the controller busy.
    EXPECT_TRUE(controller->IsIdle());
}

TEST(ZipUnpack, RefusesArchivesThatLeaveTheFolderOrAreTooLarge)
{
    struct Case
    {
        juce::StringArray entries;
        juce::int64 maxBytes;
        bool unpacked;
    };
    const Case cases[] = {
        {{"a.txt=abc", "d/b.txt=de"}, 100, true},
        {{"a.txt=abc", "../escape.txt=x"}, 100, false},
        {{"a.txt=abc", "d/../../escape.txt=x"}, 100, false},
        {{"/tmp/escape.txt=x"}, 100, false},
        {{"@link=/tmp"}, 100, false},
        {{"a.txt=abcdef", "b.txt=abcdef"}, 11, false},
        {{"a.txt=abcdef", "b.txt=abcdef"}, 12, true},
    };
    // Every archive first, by one python3, outside the folder each case clears.
    const juce::File zips = juce::File::createTempFile("zips");
    zips.createDirectory();
    std::vector<std::pair<juce::File, juce::StringArray>> archives;
    for (const Case& c : cases)
        archives.emplace_back(zips.getChildFile(juce::String(archives.size()) + ".zip"), c.entries);
    const juce::File throughLink = zips.getChildFile("link.zip");
    archives.emplace_back(throughLink, juce::StringArray{"d/c.txt=fg", "d/b.txt=de"});
    ASSERT_NO_FATAL_FAILURE(MakeZips(archives));

    const juce::File work = juce::File::createTempFile("unzip");
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.entries.joinIntoString(" "));
        work.deleteRecursively();
        const juce::File into = work.getChildFile("into");
        into.createDirectory();
        EXPECT_EQ(UnpackZip(archives[i].first, into, c.maxBytes).isEmpty(), c.unpacked);
        const int written = into.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*");
        EXPECT_EQ(written > 0, c.unpacked); // a refused archive writes nothing
        EXPECT_FALSE(work.getChildFile("escape.txt").exists());
    }
    // An entry is never written through a link already in the folder.
    work.deleteRecursively();
    const juce::File into = work.getChildFile("into");
    into.createDirectory();
    work.getChildFile("elsewhere").createDirectory();
    ASSERT_TRUE(work.getChildFile("elsewhere").createSymbolicLink(into.getChildFile("d"), true));
    work.getChildFile("elsewhere/c.txt").replaceWithText("kept");
    EXPECT_FALSE(UnpackZip(throughLink, into, 100).isEmpty());
    EXPECT_FALSE(work.getChildFile("elsewhere/b.txt").exists());
    // Nor is a file beyond such a link deleted to make room.
    EXPECT_EQ(work.getChildFile("elsewhere/c.txt").loadFileAsString(), "kept");
    work.deleteRecursively();
    zips.deleteRecursively();
}
// Saved archives the unpacking once mishandled: an entry name that is not
// UTF-8 ("\xd8/x", which sent JUCE's containment check into endless
// recursion) and 1 MiB of zeros declaring 10 bytes (written whole past the
// cap). Both are refused with nothing written; the same entry unpacks whole
// under a cap that holds it, and not one byte short of it.
TEST(ZipUnpack, CountsInflatedBytesAndRefusesNamesThatAreNotText)
{
    const juce::File fixtures = juce::File(TONVIK_SOURCE_DIR).getChildFile("tests/app/fixtures");
    const juce::File zeros = fixtures.getChildFile("zip_declares_ten_bytes.zip");
    struct Case
    {
        juce::File zip;
        juce::int64 maxBytes;
        bool unpacked;
    };
    const Case cases[] = {
        {fixtures.getChildFile("zip_name_not_utf8.zip"), 100, false},
        {zeros, 1000, false},
        {zeros, (1 << 20) - 1, false},
        {zeros, 1 << 20, true},
    };
    const juce::File work = juce::File::createTempFile("unzip");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.zip.getFileName() + " " + juce::String(c.maxBytes));
        ASSERT_TRUE(c.zip.existsAsFile());
        work.deleteRecursively();
        const juce::File into = work.getChildFile("into");
        into.createDirectory();
        EXPECT_EQ(UnpackZip(c.zip, into, c.maxBytes).isEmpty(), c.unpacked);
        EXPECT_EQ(into.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), c.unpacked ? 1 : 0);
        if (c.unpacked)
        {
            EXPECT_EQ(into.getChildFile("zeros.bin").getSize(), 1 << 20);
        }
    }
    work.deleteRecursively();
}
} // namespace
