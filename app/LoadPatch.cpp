// Patch loading: a reference (a file, a name in the patches folder, a
// built-in name, a number, a step, "Recent" or "" for the default rack)
// turned into the rack of player 0. The whole load holds player 0's rack lock
// with its loading flag raised; any failure leaves the default rack.
#include "app/PatchReference.h"
#include "app/ScopedRackLoad.h"
#include "app/TonvikInterface.h"
#include "engine/OndrelPlayer.h"
#include "framework/ArchiveFileTree.h"
#include "framework/MotherFileTree.h"

#include <memory>

bool TonvikInterface::RunBuiltInPatch(const std::string& reference)
{
    if (reference == "INTRODUCTION")
        LoadIntroductionPatch();
    else if (reference == "DUNMOR MINI" || reference == "ARVANE MINI" || reference == "TONVIK MINI" ||
             reference == "TONVIK HEX MINI")
        LoadMiniPatch();
    else if (reference == "STRING SEPARATION")
        LoadStringSeparationPatch();
    else if (reference == "STRATUM AMP")
        LoadStratumAmpPatch();
    else
        return false;
    return true;
}

bool TonvikInterface::LoadPatch(const std::string& reference, juce::String& error)
{
    Log("Loading Patch: " + juce::String::fromUTF8(reference.c_str()));
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr)
    {
        error = "No rack to load the patch into";
        return false;
    }
    const ScopedRackLoad load(*player);

    if (reference.empty())
    {
        BuildDefaultRack({});
        return true;
    }
    if (RunBuiltInPatch(reference))
        return true;

    const juce::File dir(juce::String::fromUTF8(GetPatchesDirectory().c_str()));
    const juce::File file = PatchReference::Choose(reference, GetCurrentPatchPath(), dir);
    if (file.hasFileExtension(".opatch"))
    {
        error = LoadOPatch(file.getFullPathName());
        if (error.isEmpty())
            return true;
        if (error == ".opatch file not found" || error == ".opatch file couldnt be read")
            BuildDefaultRack({});
        return false;
    }
    if (file.hasFileExtension(".patch"))
    {
        BuildDefaultRack(file.getFullPathName().toStdString());
        std::unique_ptr<FileTree> tree = ArchiveFileTree::FromFile(file);
        if (tree == nullptr && file.existsAsFile() && file.getParentDirectory().isDirectory())
            tree = std::make_unique<MotherFileTree>(file.getParentDirectory());
        if (tree == nullptr)
            error = "Unknown format";
        else
        {
            RouteNode root;
            if (ReadPatch(*tree, file.getFileName().toStdString(), root, error))
            {
                ScopedRackLoad::ReplaceRoutes(*player, std::move(root));
                file.setLastAccessTime(juce::Time::getCurrentTime());
                return true;
            }
        }
    }
    BuildDefaultRack({});
    return false;
}
