// The patch reader: the patch text of an archive entry (or a plain-text file)
// put into the rack of player 0, one module per host line, and its routing
// rebuilt into a route tree. The loaders call it holding the rack lock.
#include "app/TonvikInterface.h"
#include "core/StateTextNode.h"
#include "core/juce/UntrustedText.h"
#include "engine/OndrelPlayer.h"
#include "framework/ArchiveFileTree.h"
#include "framework/FileTree.h"
#include "framework/LoadData.h"
#include "framework/PlainFileName.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
constexpr int kMidiControlSlot = 32;
constexpr int kFirstHighLaneSlot = 40;
constexpr int kLastRoutedLowSlot = 31;

// Slots that some module names always go to, whatever the host line says.
int FixedSlotOf(const std::string& name)
{
    struct Fixed
    {
        const char* name;
        int slot;
    };
    static const Fixed fixed[] = {{"Tonvik 3", 1},      {"Tonvik 2", 1},  {"Recorder", 4},       {"Mixer", 26},
                                  {"MIDI Control", 32}, {"Keyboard", 33}, {"Patch Settings", 34}};
    for (const Fixed& f : fixed)
        if (name == f.name)
            return f.slot;
    return 0;
}

// The number the host token ends with ("host 12" gives 12, "host -3" gives
// -3); 0 without digits or when it does not fit 32 bits.
int TrailingNumber(const std::string& token)
{
    size_t start = token.size();
    while (start > 0 && token[start - 1] >= '0' && token[start - 1] <= '9')
        --start;
    if (start == token.size())
        return 0;
    int64_t number = 0;
    for (size_t i = start; i < token.size(); ++i)
    {
        number = number * 10 + (token[i] - '0');
        if (number > INT_MAX)
            return 0;
    }
    return static_cast<int>(start > 0 && token[start - 1] == '-' ? -number : number);
}

// A sub-tree of tree: an archive keeps its sub-trees, a disk tree hands out
// new ones, which holder then owns.
FileTree* SubTree(FileTree& tree, const juce::String& name, std::unique_ptr<FileTree>& holder)
{
    FileTree* sub = tree.GetFolder(name);
    if (dynamic_cast<ArchiveFileTree*>(&tree) == nullptr)
        holder.reset(sub);
    return sub;
}

// The entry named entryName, else the tree's only ".patch" entry.
FileTree* FindPatchEntry(FileTree& tree, const std::string& entryName, std::unique_ptr<FileTree>& holder)
{
    const juce::String named = juce::String::fromUTF8(entryName.c_str());
    if (named.isNotEmpty() && tree.Exists(named))
        return SubTree(tree, named, holder);
    const bool archive = dynamic_cast<ArchiveFileTree*>(&tree) != nullptr;
    juce::StringArray entries;
    tree.ListFiles(entries, false, archive ? ".patch" : "*.patch");
    return entries.size() == 1 ? SubTree(tree, entries[0], holder) : nullptr;
}

std::string TextOf(const char* token)
{
    return token != nullptr ? std::string(token) : std::string();
}
} // namespace

bool TonvikInterface::ReadPatch(FileTree& tree, const std::string& entryName, RouteNode& root, juce::String& error)
{
    OndrelPlayer* player = GetPlayer();
    const juce::String entryText = juce::String::fromUTF8(entryName.c_str());
    std::unique_ptr<FileTree> entryHolder;
    FileTree* entry = FindPatchEntry(tree, entryName, entryHolder);
    if (entry == nullptr || player == nullptr)
    {
        error = "Wrong patch format";
        return false;
    }
    const ByteBuffer* data = entry->GetData();
    if (data == nullptr)
    {
        error = "Error reading patch";
        return false;
    }

    const char* text = reinterpret_cast<const char*>(data->data);
    StateTextParser parser(text, data->size);
    std::string name = TextOf(parser.NextToken());
    StripQuotes(name);
    if (!parser.AcceptToken(":") || !parser.AcceptToken("Patch") || !parser.AcceptToken("{"))
    {
        error = "Error Parsing patch: " + entryText;
        return false;
    }

    // The resource folder is named by the patch, which came from outside: a
    // name that would lead out of the patch's own folder gives no folder.
    std::unique_ptr<FileTree> folderHolder;
    FileTree* folder = nullptr;
    const juce::String folderName = StringFromUntrustedText(name.c_str());
    if (IsPlainFileName(folderName))
        folder = SubTree(tree, folderName, folderHolder);
    else
        Log("Patch name is not a folder name, its resources are not read: " + folderName);
    // Module blocks are parsed by a second parser over the same text; it is
    // made once and made anew only when a block nested too deep spoilt it.
    auto blockParser = std::make_unique<StateTextParser>(text, data->size);
    bool mixerSeen = false;
    bool highLane = false;
    RouteNode* current = &root;

    for (;;)
    {
        const int32_t beforeLine = parser.position;
        const std::string next = TextOf(parser.NextToken());
        parser.position = beforeLine;
        if (next.empty() || next == "}")
            break;

        const std::string host = StringFromUntrustedText(parser.NextToken()).trim().toStdString();
        int slot = TrailingNumber(host);
        const int32_t afterHost = parser.position;
        if (!parser.AcceptToken(":"))
        {
            parser.position = afterHost;
            continue;
        }
        std::string moduleName = TextOf(parser.NextToken());
        StripQuotes(moduleName);
        if (parser.AcceptToken("("))
        {
            const std::string inner = TextOf(parser.NextToken());
            if (!parser.AcceptToken(")"))
                return false;
            moduleName += " (" + inner + ")";
        }
        const juce::String moduleText = StringFromUntrustedText(moduleName.c_str());

        if (const int fixed = FixedSlotOf(moduleName); fixed != 0)
            slot = fixed;
        // Slots outside the rack are a damaged line: its block is skipped.
        const bool inRack = slot >= 1 && slot < OndrelPlayer::kSlots;
        if (!inRack)
            error = "Error parsing patch";
        else
        {
            if (blockParser->NestingExceeded())
                blockParser = std::make_unique<StateTextParser>(text, data->size);
            blockParser->position = parser.position;
            StateTextNode block;
            LoadData loadData;
            if (blockParser->ParseBlock(block))
            {
                loadData.state = &block;
                loadData.folder = folder;
            }

            if (moduleName.empty() || moduleName == "None")
            {
            }
            else if (slot == kMidiControlSlot)
            {
                if (PluginManager* midiControl = GetRackSlot(kMidiControlSlot))
                    midiControl->SetPluginState(loadData);
            }
            else
            {
                if (const juce::String made = MakePatchModule(slot, moduleText, loadData); made.isNotEmpty())
                    error = made;

                if (moduleName == "Mixer")
                {
                    current = &root.InsertChild(root.children.size());
                    mixerSeen = true;
                }
                else if (moduleName == "Chain" && !mixerSeen)
                    current = &root.InsertChild(root.children.size());
                else if (slot >= kFirstHighLaneSlot && !highLane)
                {
                    current = &root.InsertChild(root.children.size());
                    highLane = true;
                    current->SetChild(0, 0);
                }
                const int32_t id = player->GetHost(slot).moduleId.load();
                if ((slot <= kLastRoutedLowSlot || slot >= kFirstHighLaneSlot) && id != 0)
                    current->SetChild(current->children.size(), id);
            }
        }

        if (!parser.SkipBlock())
        {
            error = "Error loading plugin " + moduleText + " in patch " + entryText;
            return false;
        }
    }

    if (parser.AcceptToken("}"))
        return true;
    error = "Error reading Patch: " + entryText;
    return false;
}
