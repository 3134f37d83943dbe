#pragma once

#include "core/CanvasColor.h"
#include "core/Sprite.h"

#include <vector>

// Grouping a view's sprite list into batches, each drawn with one call: a
// run of sprites of one renderer (textured quads lit, textured quads as
// bitmaps, one curve) with one value, one colour and one scene light. Both
// sprite servers build them the same way. Render thread only.
struct SpriteBatch
{
    int kind = 0;        // the sprite kind of the batch, 0 to 4
    int textureKind = 1; // of the batch's first textured sprite; 0 without
    int first = 0, count = 0;
    float value = -999.0f; // at most 0.98 once closed
    CanvasColor colour{255, 0, 0, 255};
    float light[4] = {0.5f, 0.5f, 0.5f, 0.5f}; // x, y, intensity, distance
};

// Replaces batches with the batches of sprites, in order. A new batch starts
// at a curve's rectangle (so every curve is a batch of its two records), at
// a scene light (kind 4; it moves the light and draws nothing), at a
// textured sprite with another value, where lit and bitmap textures meet,
// and where the colour's red, green or blue changes. Lights carry over to
// the batches after them.
void BuildSpriteBatches(const std::vector<Sprite>& sprites, std::vector<SpriteBatch>& batches);

// Which renderer draws a batch.
enum class BatchRenderer
{
    none,
    lit,
    bitmap,
    curve
};
BatchRenderer RendererOf(const SpriteBatch& batch);
