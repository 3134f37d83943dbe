#pragma once

#include "engine/OndrelPlayer.h"

#include <juce_core/juce_core.h>

// A whole-rack load of player 0 (a patch file, a plug-in state): raises the
// player's loading flag, gives blocks under way 50 ms to see it and holds the
// rack lock; at the end hands the rebuilt parameter table to the audio thread
// (waiting until it is taken), lowers the flag and lets the lock go. Loading
// threads only.
class ScopedRackLoad
{
public:
    explicit ScopedRackLoad(OndrelPlayer& p) : player(p)
    {
        player.SetLoading(true);
        juce::Thread::sleep(50);
        player.GetRackLock().enter();
    }
    ~ScopedRackLoad()
    {
        player.PublishAndWait();
        player.SetLoading(false);
        player.GetRackLock().exit();
    }

    // The player's route tree becomes root (children and module id), published.
    static void ReplaceRoutes(OndrelPlayer& player, RouteNode root)
    {
        OndrelPlayer::ScopedRackEdit edit(player);
        edit.Routes().children = std::move(root.children);
        edit.Routes().moduleId = root.moduleId;
    }

private:
    OndrelPlayer& player;
    JUCE_DECLARE_NON_COPYABLE(ScopedRackLoad)
};
