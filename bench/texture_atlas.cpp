// The atlas and the renderers' vertex work of one frame, on the CPU (no GL):
// packing 500 knob-sized textures into a fresh page, the incremental pass of
// a frame in which one of them changed, and the vertex appends of 1,000
// sprites for the curve renderer, the lit canvas and the bitmap canvas.
#include "core/Canvas2.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "render/AtlasPage.h"
#include "render/BitmapCanvas.h"
#include "render/CurveRenderer.h"
#include "render/LitCanvas.h"
#include "render/TextureAtlas.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Owns the textures, while each sprite holds only a raw pointer to its own. The textures sit
// behind unique_ptr, so their addresses stay put when the vector grows, but the sprites must not
// be used after the scene is gone.
struct Scene
{
    std::vector<std::unique_ptr<SecretTexture>> textures;
    std::vector<Sprite> sprites;

    explicit Scene(int count)
    {
        const Canvas2::Style style;
        for (int i = 0; i < count; ++i)
        {
            auto t = std::make_unique<SecretTexture>(i % 10 == 0 ? kTextureImage : kTextureDrawn);
            // Widths cover 40 to 199 and heights 30 to 119; i = 5 gives 65 x 115. The pair of
            // sizes first repeats after 1,440 textures, so no two in a scene of 1,000 are the same
            // size.
            t->width = 40 + (i * 37) % 160;
            t->height = 30 + (i * 53) % 90;
            DrawList::DrawKnob(t->layer1, t->layer0, t->layer2, 0.01f * static_cast<float>(i % 100), 0, true, style,
                               "CUTOFF", "1200");
            Sprite s(t->width, t->height);
            s.xx = static_cast<float>((i * 97) % 1800);
            s.yy = static_cast<float>((i * 61) % 1000);
            // Has to come before the move below, which leaves t null.
            s.texture = t.get();
            sprites.push_back(s);
            textures.push_back(std::move(t));
        }
    }
};

void PackFreshPage(benchmark::State& state)
{
    Scene scene(500);
    AtlasPage page;
    for (auto _ : state)
    {
        // The page object is reused between iterations; the two true arguments ask for the full
        // pass, where the incremental benchmark passes false. Collecting the textures is timed
        // along with packing them.
        const int placed = PackTextureAtlas(page, CollectDirtyTextures(scene.sprites, true), true);
        benchmark::DoNotOptimize(placed);
    }
    state.counters["placed"] = page.PlacedCount();
    state.counters["colour list MB"] = page.colour.Size() / 1.0e6;
}
BENCHMARK(PackFreshPage)->Unit(benchmark::kMicrosecond);

void IncrementalOneChanged(benchmark::State& state)
{
    Scene scene(500);
    AtlasPage page;
    PackTextureAtlas(page, CollectDirtyTextures(scene.sprites, true), true);
    page.ClearPending();
    SecretTexture& changed = *scene.textures[250];
    for (auto _ : state)
    {
        // Marked again in every iteration, so each pass has a changed texture even if the one
        // before cleared the mark.
        changed.layer0.changed = 1;
        const int placed = PackTextureAtlas(page, CollectDirtyTextures(scene.sprites, false), false);
        benchmark::DoNotOptimize(placed);
        page.ClearPending();
    }
}
BENCHMARK(IncrementalOneChanged)->Unit(benchmark::kMicrosecond);

void CurveAppend1000Sprites(benchmark::State& state)
{
    // 500 curves (two records each) of 64 points.
    std::vector<float> points(128);
    // Even slots rise from 0 to 126/128 and odd slots cycle through 0 to 6/7, giving 64 pairs.
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = static_cast<float>(i % 2 == 0 ? i / 128.0 : (i % 7) / 7.0);
    std::vector<Sprite> records;
    for (int i = 0; i < 500; ++i)
    {
        Sprite rect(200, 50);
        rect.xx = static_cast<float>(i % 10) * 100.0f;
        records.push_back(rect);
        Sprite curve(kSpriteStyledLine, 0.0f, 0.0f, 0.0f, 0.01f, 1.0f, 0.0f, 1.0f);
        const float* data = points.data();
        const int32_t count = 64;
        // Copies the raw bits of the address and, below, of the count into the record's fields;
        // assigning them would convert the values to float. The record does not own the points, so
        // the array must outlive the appends and must not be resized.
        std::memcpy(&curve.xx, &data, sizeof(data));
        std::memcpy(&curve.ww, &count, sizeof(count));
        records.push_back(curve);
    }
    CurveRenderer curves;
    for (auto _ : state)
    {
        // Starts each iteration from zero, so the counter after the loop gives the vertices of one
        // pass, not of the whole run.
        curves.ResetCount();
        for (size_t i = 0; i < records.size(); i += 2)
            benchmark::DoNotOptimize(curves.Append(&records[i], 2, 1920.0f, 1080.0f));
    }
    state.counters["vertices"] = curves.VertexCount();
}
BENCHMARK(CurveAppend1000Sprites)->Unit(benchmark::kMicrosecond);

template <typename Canvas>
void CanvasAppend1000Sprites(benchmark::State& state)
{
    Scene scene(1000);
    AtlasPage page;
    // Packed once before timing, so the loop measures only the appends. The scene's 1,000 sprites
    // divide evenly into batches of 20; a count that did not would make the last batch read past
    // the end.
    PackTextureAtlas(page, CollectDirtyTextures(scene.sprites, true), true);
    Canvas canvas;
    for (auto _ : state)
    {
        canvas.ResetCount();
        // Batches of 20 sprites, as a rack's panels come.
        for (size_t i = 0; i < scene.sprites.size(); i += 20)
            benchmark::DoNotOptimize(canvas.Append(&scene.sprites[i], 20));
    }
    state.counters["vertices"] = canvas.VertexCount();
}
BENCHMARK_TEMPLATE(CanvasAppend1000Sprites, LitCanvas)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(CanvasAppend1000Sprites, BitmapCanvas)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
