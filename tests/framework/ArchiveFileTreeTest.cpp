// The archive image: exact bytes, order, round trips through zstd (library and
// command line), and damaged images.
#include "framework/ArchiveFileTree.h"
#include "framework/ArchiveImage.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace filetest;

namespace
{
// Serialises the tree to its uncompressed image and copies the bytes out, because the buffer ends
// with this call. Two trees with equal results here hold the same entries and data, so the round
// trip tests compare these bytes instead of walking both trees.
Bytes Image(const ArchiveFileTree& tree)
{
    ByteBuffer image;
    ArchiveImage::Write(tree, image);
    return Bytes(image.data, image.data + image.size);
}

// Spells out the little-endian order of the format, whatever the machine uses: 704 is 0x2C0 and
// gives C0 02 00 00, and -16 gives F0 FF FF FF.
Bytes Int32(int32_t v)
{
    return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
}

// Lets an expected image be written field by field, in the order in which the fields lie in the
// file.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Entry names end with a NUL, so that is the default. Entry data has a length in front instead and
// must be made with nul = false, otherwise the extra byte shifts every field after it.
Bytes Text(const std::string& s, bool nul = true)
{
    Bytes b(s.begin(), s.end());
    if (nul)
        b.push_back(0);
    return b;
}

// A missing entry and an empty one both come back as no bytes, since reading a missing entry adds
// nothing to the buffer. A test that must tell them apart needs Exists as well.
Bytes EntryData(ArchiveFileTree& tree, const char* name)
{
    ByteBuffer out;
    tree.ReadFile(name, out);
    return Bytes(out.data, out.data + out.size);
}

// A patch-like tree: the patch text, a plug-in state with NUL bytes, a
// resource folder with a nested file, an entry with an empty name.
void FillSample(ArchiveFileTree& tree)
{
    const std::string text = "patch : Patch\n{\n   tempo : 120\n}\n";
    tree.WriteBytes("Lead.patch", text.data(), (int32_t)text.size());
    // The length is passed with the bytes, so the zeros at the start, in the middle and at the end
    // must all survive; code that treated the data as a C string would lose them.
    const Bytes state = {0, 1, 2, 0, 255, 0};
    FileTree* folder = tree.OpenFolder("Lead", true);
    folder->WriteBytes("plugin 3.bin", state.data(), (int32_t)state.size());
    folder->OpenFolder("samples", true)->WriteBytes("kick.raw", "\x01\x02", 2);
    tree.WriteBytes("", "e", 1);
}

// The counterpart of FillSample; the two must be changed together. A failed ASSERT leaves only
// this helper, and the calling test goes on.
void ExpectSample(ArchiveFileTree& tree)
{
    // Three entries in the root: "Lead.patch", the folder "Lead" and the one with the empty name.
    // Nested entries are not counted.
    EXPECT_EQ(tree.GetEntries().size(), 3u);
    const std::string text = "patch : Patch\n{\n   tempo : 120\n}\n";
    EXPECT_EQ(EntryData(tree, "Lead.patch"), Bytes(text.begin(), text.end()));
    ASSERT_NE(tree.GetFolder("Lead"), nullptr);
    auto* folder = static_cast<ArchiveFileTree*>(tree.GetFolder("Lead"));
    EXPECT_EQ(EntryData(*folder, "plugin 3.bin"), (Bytes{0, 1, 2, 0, 255, 0}));
    auto* samples = static_cast<ArchiveFileTree*>(folder->GetFolder("samples"));
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(EntryData(*samples, "kick.raw"), (Bytes{1, 2}));
    EXPECT_TRUE(tree.Exists(""));
    EXPECT_EQ(EntryData(tree, ""), Bytes{'e'});
}
} // namespace

TEST(ArchiveImage, OneEntryGivesTheExact35Bytes)
{
    ArchiveFileTree tree;
    tree.WriteBytes("a.patch", "xyz", 3);
    // Magic, format word, number of root entries, then for the entry its tag, name, data length,
    // data and number of sub-entries: 4 + 4 + 4 + 4 + 8 + 4 + 3 + 4 = 35 bytes.
    const Bytes expected = Concat(
        {Int32(704), Int32(514), Int32(1), Int32(1111), Text("a.patch"), Int32(3), Text("xyz", false), Int32(0)});
    ASSERT_EQ(expected.size(), 35u);
    EXPECT_EQ(Image(tree), expected);
    // Checks the header against literal bytes, so a mistake in Int32 cannot hide in both the
    // expected and the actual image.
    EXPECT_EQ(Bytes(expected.begin(), expected.begin() + 8), (Bytes{0xC0, 0x02, 0, 0, 0x02, 0x02, 0, 0}));

    ArchiveFileTree empty;
    EXPECT_EQ(Image(empty), Concat({Int32(704), Int32(514), Int32(0)}));
    // Twelve bytes with a root count of zero are a well-formed image: loading gives a tree, and
    // only IsValid tells that it has no entries.
    auto back = ArchiveFileTree::FromMemory(Image(empty).data(), 12);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->IsValid());
}

TEST(ArchiveImage, EntriesAreWrittenInByteOrder)
{
    ArchiveFileTree tree;
    // Added out of order on purpose. The sorted order follows the byte values: B is 0x42, _ is
    // 0x5F, a is 0x61 and the UTF-8 lead byte is 0xC3. "a" comes before "a.patch" because it is a
    // prefix of it.
    for (const char* name : {"a.patch", "a", "B", "\xC3\xA9", "_"})
        tree.WriteBytes(juce::String::fromUTF8(name), "", 0);
    Bytes image = Image(tree);
    std::vector<std::string> names;
    // Skips the magic, the format word and the root count, four bytes each, to stand at the first
    // entry's tag.
    size_t pos = 12;
    for (int i = 0; i < 5; ++i)
    {
        pos += 4;
        std::string name(reinterpret_cast<const char*>(image.data() + pos));
        names.push_back(name);
        // Steps over the name, its NUL, the data length and the sub-entry count. This reaches the
        // next entry only because these have neither data nor sub-entries: "B" has its tag at 12
        // and its name at 16, and the next tag is at 26.
        pos += name.size() + 1 + 4 + 4;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"B", "_", "a", "a.patch", "\xC3\xA9"}));
}

TEST(ArchiveImage, RoundTripsThroughZstdAndTheCommandLine)
{
    TempFolder temp;
    ArchiveFileTree tree;
    FillSample(tree);

    ByteBuffer block;
    block.WriteString("prefix");
    // The compressed archive is appended to what the block already holds, so its start is noted
    // before the call and reading begins there.
    const int32_t prefix = block.size;
    ASSERT_TRUE(tree.SerialiseArchive(block));
    auto fromBlock = ArchiveFileTree::FromBlock(block.data + prefix, (size_t)(block.size - prefix));
    ASSERT_NE(fromBlock, nullptr);
    ExpectSample(*fromBlock);
    EXPECT_EQ(Image(*fromBlock), Image(tree));

    // A saved patch: zstd on the command line gives back the image.
    const juce::File patch = temp / "Lead.patch";
    // The file has to be a plain zstd stream with nothing of our own around it, or the command
    // line tool could not unpack it.
    ASSERT_TRUE(tree.SaveArchive(patch.getFullPathName()));
    ASSERT_TRUE(Shell("zstd -q -d -c " + Quoted(patch) + " > " + Quoted(temp / "image.bin")));
    const Bytes image = Read(temp / "image.bin");
    EXPECT_EQ(image, Image(tree));
    ASSERT_GE(image.size(), 8u);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 8), (Bytes{0xC0, 0x02, 0, 0, 0x02, 0x02, 0, 0}));
    ASSERT_TRUE(Shell("zstd -q -l " + Quoted(patch) + " > /dev/null"));

    auto fromFile = ArchiveFileTree::FromFile(patch);
    ASSERT_NE(fromFile, nullptr);
    ExpectSample(*fromFile);

    // An image compressed by the zstd program loads too.
    ASSERT_TRUE(Shell("zstd -q -f " + Quoted(temp / "image.bin") + " -o " + Quoted(temp / "image.zst")));
    auto fromCli = ArchiveFileTree::FromFile(temp / "image.zst");
    ASSERT_NE(fromCli, nullptr);
    ExpectSample(*fromCli);

    // Uncompressed images and compressed non-images are not archives.
    EXPECT_EQ(ArchiveFileTree::FromFile(temp / "image.bin"), nullptr);
    // This compresses and unpacks without error, so the refusal below comes from the missing image
    // header and not from zstd.
    Write(temp / "text.bin", TextLikeBytes(2000, 9));
    ASSERT_TRUE(Shell("zstd -q -f " + Quoted(temp / "text.bin") + " -o " + Quoted(temp / "text.zst")));
    EXPECT_EQ(ArchiveFileTree::FromFile(temp / "text.zst"), nullptr);
    EXPECT_EQ(ArchiveFileTree::FromFile(temp / "missing.patch"), nullptr);
    // FromBlock wants compressed data; the raw image, which FromMemory would take, is refused.
    EXPECT_EQ(ArchiveFileTree::FromBlock(image.data(), image.size()), nullptr);
}

TEST(ArchiveImage, SavingReplacesTheFile)
{
    TempFolder temp;
    const juce::File patch = temp / "p.patch";
    // The old file is far longer than the new archive, so old bytes left behind it would show.
    Write(patch, TextLikeBytes(100000, 3));
    ArchiveFileTree tree;
    tree.WriteBytes("p.patch", "abc", 3);
    ASSERT_TRUE(tree.SaveArchive(patch.getFullPathName()));
    auto back = ArchiveFileTree::FromFile(patch);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(EntryData(*back, "p.patch"), Text("abc", false));
    // Counted before the folder below is made; the patch must be the only thing in the directory.
    EXPECT_EQ(temp.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1) << "no temporary left";

    // A folder in the way, or a missing folder: refused, nothing destroyed.
    (temp / "dir.patch").createDirectory();
    EXPECT_FALSE(tree.SaveArchive((temp / "dir.patch").getFullPathName()));
    EXPECT_TRUE((temp / "dir.patch").isDirectory());
    EXPECT_FALSE(tree.SaveArchive((temp / "no/such/folder.patch").getFullPathName()));
}

TEST(ArchiveFileTree, EntryOperations)
{
    ArchiveFileTree tree;
    EXPECT_FALSE(tree.IsValid());
    tree.WriteBytes("x", "ab", 2);
    // A second write to the same name appends, it does not replace: "ab" and "cd" give "abcd".
    tree.WriteBytes("x", "cd", 2);
    EXPECT_EQ(EntryData(tree, "x"), Text("abcd", false));
    EXPECT_TRUE(tree.IsValid());

    ByteBuffer buffer;
    buffer.WriteBytes("12", 2);
    // Names are case-sensitive, so this is a new entry beside "x", and "x.patch" does not find it.
    EXPECT_TRUE(tree.WriteBuffer("X.PATCH", buffer));
    EXPECT_TRUE(tree.Exists("X.PATCH"));
    EXPECT_FALSE(tree.Exists("x.patch"));

    juce::StringArray names;
    names.add("already there");
    // The result is the size of the array, counting what was in it before: one old name and one
    // match give 2. The ending is compared without regard to case, while Exists is strict.
    EXPECT_EQ(tree.ListFiles(names, false, ".patch"), 2);
    EXPECT_EQ(names[1], "X.PATCH");
    juce::StringArray none;
    EXPECT_EQ(tree.ListFiles(none, true, "*.patch"), 0);
    juce::StringArray all;
    EXPECT_EQ(tree.ListFiles(all, false, ""), 2);

    // Folders: an entry with sub-entries; OpenFolder creates, GetFolder does not.
    EXPECT_FALSE(tree.IsFolder("x"));
    EXPECT_EQ(tree.GetFolder("missing"), nullptr);
    // The entry is made even with false as the second argument. It counts as a folder for IsFolder
    // only once it has a sub-entry, although GetFolder already returns it.
    FileTree* sub = tree.OpenFolder("sub", false);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(tree.GetFolder("sub"), sub);
    EXPECT_FALSE(tree.IsFolder("sub"));
    sub->WriteBytes("inner", "1", 1);
    EXPECT_TRUE(tree.IsFolder("sub"));
    EXPECT_FALSE(tree.IsFolder(""));

    // A missing entry reads as nothing, without an error.
    ByteBuffer out;
    // A byte put in beforehand shows that reading a missing entry neither clears the buffer nor
    // adds to it.
    out.WriteByte(7);
    EXPECT_EQ(tree.ReadFile("missing", out), "");
    EXPECT_EQ(out.size, 1);
    EXPECT_EQ(tree.GetPath(), "");
    EXPECT_EQ(tree.GetFolderPath(), "");
    ASSERT_NE(tree.GetData(), nullptr);
}

TEST(ArchiveFileTree, ReadsStateTextOfEntries)
{
    ArchiveFileTree tree;
    const std::string text = "midicontrol : MIDI Control\n{\n   prev patch : 3\n}\n";
    tree.WriteBytes("midi.txt", text.data(), (int32_t)text.size());
    auto node = tree.ReadStateText("midi.txt");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->name, "midicontrol");
    EXPECT_EQ(node->value, "MIDI Control");
    // The key contains a space. The default of -1 differs from the stored 3, so a key that was not
    // found would fail here.
    EXPECT_EQ(node->GetNumber("prev patch", -1), 3);
    EXPECT_EQ(tree.ReadStateText("missing"), nullptr); // zero bytes parse to nothing
}

TEST(ArchiveImage, DuplicateNamesMerge)
{
    // Two entries "d" in the root: the data parts follow each other and the
    // sub-entries come together.
    const Bytes image = Concat({Int32(704),  Int32(514),  Int32(2),                     //
                                Int32(1111), Text("d"),   Int32(2),  Text("ab", false), //
                                Int32(1),    Int32(1111), Text("p"), Int32(1),          Text("1", false),
                                Int32(0),    Int32(1111), Text("d"), Int32(1),          Text("c", false), //
                                Int32(1),    Int32(1111), Text("q"), Int32(0),          Int32(0)});
    auto tree = ArchiveFileTree::FromMemory(image.data(), image.size());
    ASSERT_NE(tree, nullptr);
    // The image announces two root entries, but the tree has one after the merge.
    ASSERT_EQ(tree->GetEntries().size(), 1u);
    auto* d = static_cast<ArchiveFileTree*>(tree->GetFolder("d"));
    // "ab" from the first "d" and "c" from the second, in file order.
    EXPECT_EQ(Bytes(d->GetData()->data, d->GetData()->data + d->GetData()->size), Text("abc", false));
    EXPECT_TRUE(d->Exists("p"));
    EXPECT_TRUE(d->Exists("q"));
}

TEST(ArchiveImage, DamagedImagesFailCleanly)
{
    ArchiveFileTree sample;
    FillSample(sample);
    const Bytes good = Image(sample);
    ASSERT_NE(ArchiveFileTree::FromMemory(good.data(), good.size()), nullptr);

    // Every cut of a good image.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_EQ(ArchiveFileTree::FromMemory(good.data(), cut), nullptr) << "cut at " << cut;

    // Builds a chain in which each entry is the only sub-entry of the one before. A level is a
    // count of 1, a tag, the name "n" and an empty data part, 14 bytes; the last zero is the
    // innermost entry's sub-entry count. 100000 levels make 1400012 bytes.
    auto deep = [](int levels) {
        Bytes b = Concat({Int32(704), Int32(514)});
        const Bytes level = Concat({Int32(1), Int32(1111), Text("n"), Int32(0)});
        for (int i = 0; i < levels; ++i)
            b.insert(b.end(), level.begin(), level.end());
        return Concat({b, Int32(0)});
    };
    struct Case
    {
        const char* what;
        Bytes image;
        // Whether FromMemory must give a tree; some odd images are accepted on purpose.
        bool valid;
    };
    // Counts and lengths in the image are claims to be checked against the bytes that remain: a
    // length of 5 before the four bytes "abcd" must fail, as must a count of 0x7FFFFFFF with one
    // entry behind it. The format word and the tag may hold other values. The depth limit is
    // tested on both sides, at kMaxDepth and one above.
    const Case cases[] = {
        {"wrong magic", Concat({Int32(705), Int32(514), Int32(0)}), false},
        {"magic only", Int32(704), false},
        {"no root count", Concat({Int32(704), Int32(514)}), false},
        {"format word not tested", Concat({Int32(704), Int32(-7), Int32(0)}), true},
        {"lying count", Concat({Int32(704), Int32(514), Int32(0x7FFFFFFF), Int32(1111), Text("a"), Int32(0), Int32(0)}),
         false},
        {"negative count", Concat({Int32(704), Int32(514), Int32(-1), Int32(1111), Text("a"), Int32(0), Int32(0)}),
         false},
        {"lying child count",
         Concat({Int32(704), Int32(514), Int32(1), Int32(1111), Text("a"), Int32(0), Int32(100000)}), false},
        {"huge length", Concat({Int32(704), Int32(514), Int32(1), Int32(1111), Text("a"), Int32(-16), Int32(0)}),
         false},
        {"length one past the end",
         Concat({Int32(704), Int32(514), Int32(1), Int32(1111), Text("a"), Int32(5), Text("abcd", false)}), false},
        {"name without NUL", Concat({Int32(704), Int32(514), Int32(1), Int32(1111), Text("abcdef", false)}), false},
        {"tag not tested", Concat({Int32(704), Int32(514), Int32(1), Int32(42), Text("a"), Int32(0), Int32(0)}), true},
        {"empty name",
         Concat({Int32(704), Int32(514), Int32(1), Int32(1111), Text(""), Int32(1), Text("z", false), Int32(0)}), true},
        {"nesting at the bound", deep(ArchiveImage::kMaxDepth), true},
        {"nesting past the bound", deep(ArchiveImage::kMaxDepth + 1), false},
        {"very deep nesting", deep(100000), false},
    };
    for (const auto& c : cases)
    {
        auto tree = ArchiveFileTree::FromMemory(c.image.data(), c.image.size());
        EXPECT_EQ(tree != nullptr, c.valid) << c.what;
    }

    // Random bytes after a good header, and random flips of a good image.
    std::mt19937 rng(77);
    // Even rounds replace everything after the eight header bytes, odd rounds flip one bit there.
    // The header stays whole so that reading gets past the magic to the entries. The fixed seed
    // repeats the same images in every run.
    for (int round = 0; round < 2000; ++round)
    {
        Bytes bad = good;
        if (round % 2 == 0)
            for (size_t i = 8; i < bad.size(); ++i)
                bad[i] = (uint8_t)rng();
        else
            bad[8 + rng() % (bad.size() - 8)] ^= (uint8_t)(1u << (rng() % 8));
        // The result is not compared, since a flipped bit inside an entry's data still leaves a
        // valid image.
        ArchiveFileTree::FromMemory(bad.data(), bad.size()); // must simply not crash
    }

    // Compressed garbage and damaged compressed images.
    ByteBuffer block;
    ASSERT_TRUE(sample.SerialiseArchive(block));
    // From nothing at all, through a few bytes of the start, to a block that lacks only its last
    // byte.
    for (int cut : {0, 1, 4, 10, block.size / 2, block.size - 1})
        EXPECT_EQ(ArchiveFileTree::FromBlock(block.data, (size_t)cut), nullptr) << cut;
    EXPECT_EQ(ArchiveFileTree::FromBlock(nullptr, 0), nullptr);
}
