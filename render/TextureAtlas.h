#pragma once

#include "core/Sprite.h"
#include "render/AtlasPage.h"

#include <vector>

class ModuleAPI;
class SecretTexture;

// Placing the textures a view shows on its atlas page, and queueing their
// draw commands for the rasteriser. Render thread only; the GL server calls
// UpdateTextureAtlas once per view and frame, before the page upload.

// The user message of a page that ran out of room.
inline constexpr const char* kAtlasFullMessage = "Error: Not enough graphics memory allocated!";

// The textures of a sprite list that need placing: with all, every texture of
// a kind-0 sprite; otherwise those whose colour layer changed and that are
// not empty. Each texture once, in the order the sprites show them.
std::vector<SecretTexture*> CollectDirtyTextures(const std::vector<Sprite>& sprites, bool all);

// Places the dirty textures on the page, largest first, and appends each
// placed texture's layers to the page's pending lists behind a Region for its
// slot. rebuild (the view changed) resets the page first. A texture wider or
// taller than 1,024 (2,048) pixels per grid cell is given a 2 x 2 (4 x 4)
// grid and drawn into a slot of that fraction of its size; a layer that does
// not vary along an axis takes 3 pixels of it. Returns how many textures were
// newly placed, or -1 when one did not fit (the page's out-of-space flag is
// then set and the textures after it in the order wait for a reset).
int PackTextureAtlas(AtlasPage& page, const std::vector<SecretTexture*>& dirty, bool rebuild);

// One view's atlas step: collects its dirty textures (all of them when the
// view changed or the page lost its content), packs them and, the first time
// a page runs out of room after its reset, shows kAtlasFullMessage through
// api. Returns what PackTextureAtlas returned. The caller builds the view's
// batches afterwards when the view did not change.
int UpdateTextureAtlas(AtlasPage& page, ModuleAPI& api, const std::vector<Sprite>& sprites, bool changed);
