/*
 * Cuts a sprite list into consecutive runs in one pass. A running batch holds the state of the
 * open run; a sprite that does not fit closes it and starts the next at its own index. Value and
 * light stay in the running batch across a cut until a sprite replaces them, so the order of the
 * list matters.
 */
#include "render/SpriteBatches.h"

#include "core/Texture.h"

#include <algorithm>

namespace
{
bool IsCurveKind(int kind)
{
    return kind >= kSpriteLine && kind <= kSpriteLastLine;
}

bool IsBitmapTextureKind(int kind)
{
    return kind == 2 || kind == 3;
}

// The texture kind of a textured kind-0 sprite; 0 for every other sprite.
int TextureKindOf(const Sprite& s)
{
    if (s.kind != kSpriteTexture || s.texture == nullptr)
        return 0;
    return static_cast<const SecretTexture*>(s.texture)->kind;
}

// Sprites of one class may share a batch: curves (2), lit quads (1),
// bitmap quads (3). Each side is judged with the other side's texture kind,
// so the two differ exactly where lit and bitmap textures meet.
int SpriteClass(int effectiveKind, const SpriteBatch& batch)
{
    if (IsCurveKind(effectiveKind))
        return 2;
    if (effectiveKind == kSpriteTexture)
        return IsBitmapTextureKind(batch.textureKind) ? 3 : 1;
    return 0;
}

// Counterpart of SpriteClass with the texture kinds swapped. For a batch of texture kind 2 and a
// sprite of texture kind 1, SpriteClass gives 3 and this gives 1, so the run is cut; when both are
// lit, both give 1.
int BatchClass(const SpriteBatch& batch, const Sprite& s)
{
    if (batch.kind == kSpriteTexture || batch.kind == kSpriteCircle)
        return IsBitmapTextureKind(TextureKindOf(s)) ? 3 : 1;
    if (IsCurveKind(batch.kind))
        return 2;
    return 0;
}

void Close(SpriteBatch& running, int end, std::vector<SpriteBatch>& batches)
{
    running.count = end - running.first;
    if (running.count <= 0)
        return;
    SpriteBatch closed = running;
    // Only the copy is capped. The running value stays as the sprites gave it, so after a run with
    // meter 1.0 and a scene light, another sprite with meter 1.0 still compares equal and can join
    // the light's batch.
    closed.value = std::min(closed.value, 0.98f);
    batches.push_back(closed);
}
} // namespace

void BuildSpriteBatches(const std::vector<Sprite>& sprites, std::vector<SpriteBatch>& batches)
{
    batches.clear();
    SpriteBatch running;
    const int n = static_cast<int>(sprites.size());
    for (int i = 0; i < n; ++i)
    {
        const Sprite& s = sprites[static_cast<size_t>(i)];
        // A curve is recognised one record early, by looking at the next sprite, so that its
        // rectangle opens the batch under the curve's kind.
        const bool pair = i + 1 < n && IsCurveKind(sprites[static_cast<size_t>(i + 1)].kind);
        const int effective = pair ? sprites[static_cast<size_t>(i + 1)].kind : s.kind;

        const bool starts =
            pair || effective == kSpriteCircle || (effective == kSpriteTexture && s.meter != running.value) ||
            SpriteClass(effective, running) != BatchClass(running, s) || s.color.r != running.colour.r ||
            s.color.g != running.colour.g || s.color.b != running.colour.b;
        if (starts)
        {
            Close(running, i, batches);
            running.kind = effective;
            running.textureKind = TextureKindOf(s);
            if (effective == kSpriteTexture)
                running.value = s.meter;
            running.colour = s.color;
            running.first = i;
        }
        if (s.kind == kSpriteCircle)
        {
            // Runs after the cut, so the closed batch keeps the old light. A zero position leaves
            // that coordinate as it was, while intensity and distance are always replaced.
            if (s.xx != 0.0f)
                running.light[0] = s.xx;
            if (s.yy != 0.0f)
                running.light[1] = s.yy;
            running.light[2] = s.ww;
            running.light[3] = s.hh;
        }
    }
    Close(running, n, batches);
}

BatchRenderer RendererOf(const SpriteBatch& batch)
{
    if (IsCurveKind(batch.kind))
        return BatchRenderer::curve;
    // Textured sprites with the same value and colour can join the batch a light opened, so such a
    // batch needs a renderer too.
    if (batch.kind == kSpriteTexture || batch.kind == kSpriteCircle)
        return IsBitmapTextureKind(batch.textureKind) ? BatchRenderer::bitmap : BatchRenderer::lit;
    return BatchRenderer::none;
}
