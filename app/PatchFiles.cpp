// Patch files and the plug-in state: the rack written as a ".patch" file or
// as the block a plug-in host keeps, and that block read back.
#include "app/PatchWriter.h"
#include "app/ScopedRackLoad.h"
#include "app/TonvikInterface.h"
#include "core/ByteBuffer.h"
#include "engine/OndrelPlayer.h"
#include "engine/Tvk2AudioProcessor.h"
#include "framework/ArchiveFileTree.h"

namespace
{
// The patch name a plug-in state carries: the file name of a patch path, a
// name of letters, digits and blanks as it is, else "Default".
std::string DAWStatePatchName(const std::string& currentPatch)
{
    const juce::String current = juce::String::fromUTF8(currentPatch.c_str());
    if (juce::File::isAbsolutePath(current))
    {
        const juce::String stem = juce::File(current).getFileNameWithoutExtension();
        return stem.isNotEmpty() ? stem.toStdString() : std::string("Default");
    }
    if (current.isNotEmpty() && current.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "))
        return currentPatch;
    return "Default";
}
} // namespace

std::string TonvikInterface::GetCurrentPatchPath() const
{
    const std::lock_guard<std::mutex> guard(patchPathLock);
    return currentPatch.path;
}

void TonvikInterface::SetCurrentPatchPath(const std::string& path)
{
    const std::lock_guard<std::mutex> guard(patchPathLock);
    currentPatch.path = path;
}

bool TonvikInterface::SavePatch(const juce::File& file)
{
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr)
        return false;
    const std::string name = file.getFileNameWithoutExtension().toStdString();
    ArchiveFileTree tree;
    const juce::String error = WritePatch(tree, name, *player);
    if (error.isNotEmpty())
    {
        Log(error, true);
        return false;
    }
    const juce::File target = file.withFileExtension(".patch");
    if (!tree.SaveArchive(target.getFullPathName()))
    {
        Log("Could not write the patch file " + target.getFullPathName(), true);
        return false;
    }
    return true;
}

bool TonvikInterface::GetDAWState(const std::string& currentPatch, ByteBuffer& out)
{
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr)
        return false;
    ArchiveFileTree tree;
    const juce::String error = WritePatch(tree, DAWStatePatchName(currentPatch), *player);
    if (error.isNotEmpty())
    {
        Log(error, true);
        return false;
    }
    return tree.SerialiseArchive(out);
}

bool TonvikInterface::LoadDAWPatch(const void* data, int size, juce::String& error)
{
    Log("Loading Patch in DAW");
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr)
    {
        error = "No rack to load the patch into";
        return false;
    }
    const ScopedRackLoad load(*player);

    std::string name = "Default";
    const std::unique_ptr<ArchiveFileTree> tree =
        data != nullptr && size > 0 ? ArchiveFileTree::FromBlock(data, static_cast<size_t>(size)) : nullptr;
    if (tree != nullptr)
    {
        juce::StringArray entries;
        tree->ListFiles(entries, false, ".patch");
        if (entries.size() == 1)
            name = entries[0].upToFirstOccurrenceOf(".", false, false).toStdString();
    }
    BuildDefaultRack(name);

    bool loaded = false;
    if (tree == nullptr)
        error = "Unknown format";
    else
    {
        RouteNode root;
        loaded = ReadPatch(*tree, {}, root, error);
        if (loaded)
            ScopedRackLoad::ReplaceRoutes(*player, std::move(root));
    }
    if (!loaded)
    {
        // The rack a new instance plays, never the standalone's default rack:
        // that one sends no MIDI, and its mix-down adds up the dry guitar of
        // its three chain rows, left and right of each (+12.6 dB on a guitar
        // recording).
        Log("Plug-in state of " + juce::String(size) + " bytes refused (" + error +
            "): the rack starts as in a new instance");
        if (Tvk2AudioProcessor::MiniPatchOf(productVariant).isNotEmpty())
            LoadMiniPatch();
        else
        {
            BuildDefaultRack("Default");
            LoadPatchSettingsPatch();
        }
    }
    return loaded;
}
