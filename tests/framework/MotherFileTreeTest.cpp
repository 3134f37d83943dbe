// Disk file trees and the helpers for files in the user data folder.
#include "framework/MotherFileTree.h"
#include "framework/UserDataFiles.h"

#include "core/juce/UserDataDirectory.h"
#include "framework/ArchiveFileTree.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

using namespace filetest;

namespace
{
// The user data folder of this test program lives in a temporary folder: the
// platform's configuration folder is taken from XDG_CONFIG_HOME and HOME,
// which are set before anything asks for the folder.
const juce::File& TestHome()
{
    // The lambda runs once, on the first call; later calls return the same folder.
    static const juce::File home = [] {
        juce::File folder = juce::File::createTempFile("tonvik_home");
        folder.createDirectory();
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", folder.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
        // atexit takes a plain function, so the lambda cannot capture the folder and reads it back
        // from HOME. The name check keeps it from deleting another folder if HOME has been changed
        // in the meantime.
        std::atexit([] {
            const char* home = std::getenv("HOME");
            const juce::File folder(home != nullptr ? juce::String::fromUTF8(home) : juce::String());
            if (folder.getFileName().contains("tonvik_home"))
                folder.deleteRecursively();
        });
        return folder;
    }();
    return home;
}
// Initialising this variable calls TestHome during program start, so the environment is set before
// a test asks for the data folder.
const bool homeSet = !TestHome().getFullPathName().isEmpty();

juce::File DataFolder()
{
    return GetUserDataFolder();
}

Bytes Contents(const ByteBuffer& buffer)
{
    return Bytes(buffer.data, buffer.data + buffer.size);
}

// Gives each test an empty TreeTest folder inside the temporary data folder and removes it
// afterwards.
class MotherFileTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(homeSet);
        // Must come before the deletion below: a failed ASSERT leaves SetUp at once, so nothing is
        // deleted when the data folder is not the temporary one.
        ASSERT_TRUE(DataFolder().isAChildOf(TestHome())) << "the tests must not touch the real data folder";
        root = DataFolder().getChildFile("TreeTest");
        root.deleteRecursively();
        root.createDirectory();
    }
    void TearDown() override { root.deleteRecursively(); }

    juce::File root;
};
} // namespace

TEST_F(MotherFileTreeTest, ListsFilesSortedWithoutDotNames)
{
    // The mix of upper and lower case, nested folders and dot names covers sorting without regard
    // to case, recursion and hidden entries in one listing.
    for (const char* name :
         {"b.txt", "A.txt", ".hidden", "c.patch", "sub/inner.patch", "sub/.dot.patch", "Sub2/x.patch", "with.dot.txt"})
        Write(root.getChildFile(name), {1});
    root.getChildFile(".git").createDirectory();
    Write(root.getChildFile(".git/config"), {1});

    MotherFileTree tree(root);
    juce::StringArray flat;
    // A flat listing also counts folders: four files plus sub and Sub2, with .hidden and .git left
    // out.
    EXPECT_EQ(tree.ListFiles(flat, false, "*"), 6);
    EXPECT_EQ(flat, juce::StringArray({"A.txt", "b.txt", "c.patch", "sub", "Sub2", "with.dot.txt"}));

    juce::StringArray patches;
    patches.add("kept");
    // The result is the length of the list after adding, not the number added: one entry was there
    // and three patches match. Entries already in the list stay in front, and sub/.dot.patch is
    // left out.
    EXPECT_EQ(tree.ListFiles(patches, true, "*.patch"), 4);
    EXPECT_EQ(patches, juce::StringArray({"kept", "c.patch", "sub/inner.patch", "Sub2/x.patch"}));

    juce::StringArray all;
    tree.ListFiles(all, true, "*");
    EXPECT_FALSE(all.contains("config"));
    EXPECT_TRUE(all.contains(".git/config")) << "only an entry's own name is tested for the dot";
}

TEST_F(MotherFileTreeTest, FoldersFilesAndData)
{
    MotherFileTree tree(root);
    EXPECT_TRUE(tree.IsValid());
    EXPECT_EQ(tree.GetPath(), "TreeTest");
    EXPECT_EQ(tree.GetFolderPath(), root.getFullPathName());

    // Asking for a missing folder gives a tree object that is not valid, and it creates nothing on
    // disk.
    std::unique_ptr<FileTree> missing(tree.GetFolder("missing"));
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->IsValid());
    EXPECT_FALSE(root.getChildFile("missing").exists());

    // With true, the missing parent folder is created as well.
    std::unique_ptr<FileTree> made(tree.OpenFolder("made/deeper", true));
    EXPECT_TRUE(made->IsValid());
    EXPECT_TRUE(tree.IsFolder("made"));
    // An empty name does not count as the tree's own folder.
    EXPECT_FALSE(tree.IsFolder(""));
    // The path starts at the user data folder, not at the tree it was opened from.
    EXPECT_EQ(made->GetPath(), "TreeTest/made/deeper");

    const Bytes bytes = TextLikeBytes(20000, 8);
    ASSERT_TRUE(made->WriteBytes("file.bin", bytes.data(), (int32_t)bytes.size()));
    EXPECT_TRUE(made->Exists("file.bin"));
    EXPECT_FALSE(made->IsFolder("file.bin"));
    ByteBuffer out;
    // An empty string means success; a failure returns the message to show.
    EXPECT_EQ(made->ReadFile("file.bin", out), "");
    EXPECT_EQ(Contents(out), bytes);
    EXPECT_EQ(made->ReadFile("nope.bin", out),
              "File does not exist: " + root.getChildFile("made/deeper/nope.bin").getFullPathName());

    // Replacing, and size 0 deleting without creating anything.
    ASSERT_TRUE(made->WriteBytes("file.bin", "xy", 2));
    // Two bytes replace 20,000, which shows that the old content is replaced and not just written
    // over at its start.
    EXPECT_EQ(Read(root.getChildFile("made/deeper/file.bin")), (Bytes{'x', 'y'}));
    EXPECT_TRUE(made->WriteBytes("file.bin", "", 0));
    EXPECT_FALSE(made->Exists("file.bin"));
    // With size 0 the data pointer may be null, and deleting a file that does not exist counts as
    // success.
    EXPECT_TRUE(made->WriteBytes("never.bin", nullptr, 0));
    EXPECT_FALSE(made->Exists("never.bin"));

    // A folder of that name is in the way.
    EXPECT_FALSE(tree.WriteBytes("made", "abc", 3));
    EXPECT_TRUE(tree.IsFolder("made"));

    ByteBuffer buffer;
    buffer.WriteBytes("state", 5);
    EXPECT_TRUE(tree.WriteBuffer("state.txt", buffer));

    // GetData: the file at the tree's own path, kept once loaded.
    MotherFileTree asFile(root.getChildFile("state.txt"));
    ByteBuffer* data = asFile.GetData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Contents(*data), (Bytes{'s', 't', 'a', 't', 'e'}));
    // The second call returns the same buffer, so a pointer from the first call is still good as
    // long as the tree lives.
    EXPECT_EQ(asFile.GetData(), data);
    MotherFileTree none(root.getChildFile("absent.bin"));
    EXPECT_EQ(none.GetData(), nullptr);
    EXPECT_EQ(tree.GetData(), nullptr); // a folder has no bytes

    // A disk tree cannot be saved as an archive: the call returns false and leaves no file behind.
    EXPECT_FALSE(tree.SaveArchive(root.getChildFile("x.patch").getFullPathName()));
    EXPECT_FALSE(root.getChildFile("x.patch").exists());
}

TEST_F(MotherFileTreeTest, ReadsStateTextFiles)
{
    // The first line gives the node's name and value, and the braces hold its children. The checks
    // below read the value Style, the child hue and the name style.
    const std::string text = "style : Style\n{\n   hue : 0.50\n}\n";
    Write(root.getChildFile("style.txt"), Bytes(text.begin(), text.end()));
    MotherFileTree tree(root);
    auto node = tree.ReadStateText("style.txt");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value, "Style");
    EXPECT_DOUBLE_EQ(node->GetNumber("hue", 0), 0.5);
    EXPECT_EQ(tree.ReadStateText("missing.txt"), nullptr);

    // The helper takes a path from the user data folder, hence the TreeTest part that the tree
    // call does not need.
    auto viaHelper = ReadStateTextFile("TreeTest/style.txt");
    ASSERT_NE(viaHelper, nullptr);
    EXPECT_EQ(viaHelper->name, "style");
}

TEST_F(MotherFileTreeTest, WriteTextAndDataFiles)
{
    const juce::File target = root.getChildFile("prefs.txt");
    // Line ends are stored as CR LF: a lone LF gains a CR, and an existing CR LF is not doubled.
    // The 13 characters become 14 bytes.
    EXPECT_EQ(WriteTextFile("TreeTest/prefs.txt", "a : 1\nb : 2\r\n", false), "");
    EXPECT_EQ(Read(target), (Bytes{'a', ' ', ':', ' ', '1', '\r', '\n', 'b', ' ', ':', ' ', '2', '\r', '\n'}));

    const juce::String utf8 = juce::String::fromUTF8("b : \xc3\xa9\n");
    // Overwriting leaves only the new text, here 8 bytes with the accented letter as two bytes of
    // UTF-8.
    EXPECT_EQ(WriteTextFile("TreeTest/prefs.txt", utf8, true), "");
    EXPECT_EQ(Read(target), (Bytes{'b', ' ', ':', ' ', 0xC3, 0xA9, '\r', '\n'}));

    // Without overwrite an existing file is left alone and the message names its full path.
    EXPECT_EQ(WriteTextFile("TreeTest/prefs.txt", "other", false),
              "File: " + target.getFullPathName() + " already exists!");
    EXPECT_EQ(Read(target), (Bytes{'b', ' ', ':', ' ', 0xC3, 0xA9, '\r', '\n'}));

    ByteBuffer bytes;
    // The length is passed because the first byte is zero and would end a C string at once.
    bytes.WriteBytes("\x00\x01\x02", 3);
    EXPECT_EQ(WriteDataFile("TreeTest/data.bin", bytes, false), "");
    ByteBuffer back;
    EXPECT_EQ(LoadDataFile("TreeTest/data.bin", back), "");
    EXPECT_EQ(Contents(back), (Bytes{0, 1, 2}));

    // A folder of the name is never replaced, also with overwrite.
    root.getChildFile("folder.txt").createDirectory();
    EXPECT_EQ(WriteTextFile("TreeTest/folder.txt", "x", true),
              "File: " + root.getChildFile("folder.txt").getFullPathName() + " already exists!");
    // The missing parent folder is not created, so the write fails, and with a different message
    // than for a name already taken.
    EXPECT_EQ(WriteDataFile("TreeTest/missing/data.bin", bytes, true),
              "Could not write file: " + root.getChildFile("missing/data.bin").getFullPathName());
}

TEST_F(MotherFileTreeTest, FailedWriteKeepsTheOldFile)
{
    const juce::File target = root.getChildFile("keep.bin");
    const Bytes old = TextLikeBytes(100, 1);
    Write(target, old);
    MotherFileTree tree(root);

    // A file size limit makes the write itself fail half-way.
    const Bytes big = TextLikeBytes(200000, 2);
    ByteBuffer buffer;
    buffer.WriteBytes(big.data(), (int32_t)big.size());
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error instead.
    auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    limit.rlim_cur = 50000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Both results are kept and checked only after the limit and the signal handler are restored,
    // because they apply to the whole process, including the test's own output.
    const bool written = tree.WriteBytes("keep.bin", big.data(), (int32_t)big.size());
    const juce::String error = WriteDataFile("TreeTest/keep.bin", buffer, true);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(error, "Could not write file: " + target.getFullPathName());
    EXPECT_EQ(Read(target), old);
    // Counts every entry in the folder: one means that only keep.bin is there after two failed
    // writes.
    EXPECT_EQ(root.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1) << "no temporary left";
}

TEST_F(MotherFileTreeTest, OpenFileTreeAndRelativePaths)
{
    // A null path opens the user data folder itself, whose own path is empty.
    std::unique_ptr<FileTree> data = OpenFileTree(nullptr, false, false);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetFolderPath(), DataFolder().getFullPathName());
    EXPECT_EQ(data->GetPath(), "");

    std::unique_ptr<FileTree> prefs = OpenFileTree("TreeTest/Preferences", false, true);
    ASSERT_NE(prefs, nullptr);
    EXPECT_TRUE(prefs->IsValid());
    EXPECT_TRUE(root.getChildFile("Preferences").isDirectory());
    // Without the create flag a missing folder still gives a tree, but one that is not valid.
    std::unique_ptr<FileTree> notMade = OpenFileTree("TreeTest/Other", false, false);
    ASSERT_NE(notMade, nullptr);
    EXPECT_FALSE(notMade->IsValid());

    ArchiveFileTree archive;
    archive.WriteBytes("p.patch", "x", 1);
    const juce::File patch = root.getChildFile("p.patch");
    ASSERT_TRUE(archive.SaveArchive(patch.getFullPathName()));
    std::unique_ptr<FileTree> opened = OpenFileTree(patch.getFullPathName().toRawUTF8(), true, false);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->Exists("p.patch"));
    // A missing archive gives null, unlike a missing folder, so callers have to check the pointer
    // here.
    EXPECT_EQ(OpenFileTree(root.getChildFile("missing.patch").getFullPathName().toRawUTF8(), true, false), nullptr);

    juce::String relative = "untouched";
    // The folder is given relative to the user data folder and the file by its full path; the
    // result is the part below that folder.
    EXPECT_TRUE(GetDataRelativePath("TreeTest", patch.getFullPathName(), relative));
    EXPECT_EQ(relative, "p.patch");
    EXPECT_TRUE(GetDataRelativePath("TreeTest", root.getChildFile("Preferences/x.txt").getFullPathName(), relative));
    EXPECT_EQ(relative, "Preferences/x.txt");
    // Reset after the successful calls, so the last check shows that neither failing call, a file
    // outside the folder or an empty path, writes to the output.
    relative = "untouched";
    EXPECT_FALSE(GetDataRelativePath("TreeTest/Preferences", patch.getFullPathName(), relative));
    EXPECT_FALSE(GetDataRelativePath("TreeTest", "", relative));
    EXPECT_EQ(relative, "untouched");
}
