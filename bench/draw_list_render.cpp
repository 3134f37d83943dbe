// The rasteriser on knob textures as the widget painters write them, against
// the 16.7 ms of a 60 Hz frame: a full repaint of a 4,096 x 4,096 page of 400
// knobs (relief, level and colour pages and the merge) drawn directly, on
// first use of a canvas and again (the textures drawn before); an update of
// 100 small tiles, first and again; and a text at a new height against a
// cached one. Uploads go to a function that reads the texels (no GL here).
#include "core/Canvas2.h"
#include "core/DrawList.h"
#include "render/CanvasLayers.h"
#include "render/DrawListPlayer.h"
#include "render/FontCache.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kPage = 4096;
constexpr int kKnob = 96;

struct Lists
{
    DrawList panel, relief, colour, level;
    CanvasLayers::Lists Page() const { return {panel, colour, relief, level}; }
};

// count knob textures of kKnob x kKnob pixels laid out on the page, with
// values from first on (a hundred different looks; all different when
// spread is set).
void WriteKnobs(Lists& lists, int count, int first = 0, bool spread = false)
{
    const Canvas2::Style style;
    const int perRow = kPage / kKnob;
    for (int i = 0; i < count; ++i)
    {
        const int x = (i % perRow) * kKnob;
        const int y = (i / perRow) * kKnob;
        for (DrawList* list : {&lists.relief, &lists.colour, &lists.level})
            list->buffer.WriteRegionHeader(x, y, kKnob, kKnob);
        const float value =
            spread ? static_cast<float>(first + i) / 1.0e6f : 0.01f * static_cast<float>((first + i) % 100);
        DrawList::DrawKnob(lists.relief, lists.colour, lists.level, value, 0, true, style, "GAIN", "0.5");
    }
}

uint8_t sink = 0;
const CanvasLayers::Upload kReadTexels = [](const juce::Rectangle<int>& area, const uint8_t* pixels, int stride) {
    sink = static_cast<uint8_t>(sink ^ pixels[static_cast<size_t>(area.getHeight() - 1) * static_cast<size_t>(stride)]);
};

// The page drawn command by command, as without the canvas (every texture rasterised).
void FullRepaintDirect(benchmark::State& state)
{
    Lists lists;
    WriteKnobs(lists, 400);
    FontCache fonts;
    juce::Image page(juce::Image::ARGB, kPage, kPage, true);
    juce::Image relief(juce::Image::SingleChannel, kPage, kPage, true);
    juce::Image level(juce::Image::SingleChannel, kPage, kPage, true);
    for (auto _ : state)
    {
        DrawListPlayer::RenderToImage(lists.relief, page, 1.0f, &fonts);
        DrawListPlayer::RenderToImage(lists.level, level, 1.0f, &fonts);
        page.clear(page.getBounds());
        DrawListPlayer::RenderToImage(lists.colour, page, 1.0f, &fonts);
        benchmark::DoNotOptimize(page.getPixelAt(10, 10));
    }
    state.counters["frame_ms"] = 1000.0 / 60.0;
}
BENCHMARK(FullRepaintDirect)->Unit(benchmark::kMillisecond)->Iterations(3);

// count knobs rendered by a canvas: a new canvas per round (page images
// made, every look rasterised once) or one kept canvas that drew them before.
void RenderKnobs(benchmark::State& state, int count, bool full, bool keepCanvas)
{
    Lists lists;
    WriteKnobs(lists, count);
    FontCache fonts;
    CanvasLayers kept;
    if (keepCanvas)
        kept.Render(lists.Page(), full, 1.0f, false, fonts, kReadTexels);
    for (auto _ : state)
    {
        if (keepCanvas)
            kept.Render(lists.Page(), full, 1.0f, false, fonts, kReadTexels);
        else
        {
            CanvasLayers canvas;
            canvas.Render(lists.Page(), full, 1.0f, false, fonts, kReadTexels);
        }
    }
    state.counters["frame_ms"] = 1000.0 / 60.0;
}

// The whole page of 400 knobs on a new canvas, and again on the same one (the
// page after a relayout of the textures it holds).
void FullRepaintFirst(benchmark::State& state)
{
    RenderKnobs(state, 400, true, false);
}
void FullRepaintAgain(benchmark::State& state)
{
    RenderKnobs(state, 400, true, true);
}
BENCHMARK(FullRepaintFirst)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FullRepaintAgain)->Unit(benchmark::kMillisecond);

// The same canvas with 400 knobs it has not drawn before (a relayout that
// changed every texture).
void FullRepaintNewLooks(benchmark::State& state)
{
    FontCache fonts;
    CanvasLayers canvas;
    int first = 0;
    {
        Lists lists;
        WriteKnobs(lists, 400, first, true);
        canvas.Render(lists.Page(), true, 1.0f, false, fonts, kReadTexels);
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        first += 400;
        Lists lists;
        WriteKnobs(lists, 400, first, true);
        state.ResumeTiming();
        canvas.Render(lists.Page(), true, 1.0f, false, fonts, kReadTexels);
    }
    state.counters["frame_ms"] = 1000.0 / 60.0;
}
BENCHMARK(FullRepaintNewLooks)->Unit(benchmark::kMillisecond);

// 100 knobs as tiles: looks not drawn before, and drawn before.
void HundredTilesFirst(benchmark::State& state)
{
    RenderKnobs(state, 100, false, false);
}
void HundredTilesAgain(benchmark::State& state)
{
    RenderKnobs(state, 100, false, true);
}
BENCHMARK(HundredTilesFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(HundredTilesAgain)->Unit(benchmark::kMillisecond);

// One label in a 200 x 40 box: a new font cache each time (the face made at
// that height, glyphs laid out the first time) against a kept one.
void TextPlay(benchmark::State& state, bool keepFonts)
{
    DrawList list;
    list.buffer.WriteRegionHeader(0, 0, 200, 40);
    list.SetColour(0xffffffffu);
    list.Text("CUTOFF 1200", 0.0f, 0.0f, 1.0f, 1.0f, 2, 0);
    juce::Image image(juce::Image::ARGB, 200, 40, true);
    FontCache kept;
    for (auto _ : state)
    {
        FontCache fresh;
        DrawListPlayer::RenderToImage(list, image, 1.0f, keepFonts ? &kept : &fresh);
        benchmark::DoNotOptimize(image.getPixelAt(10, 10));
    }
}
void TextFirstUse(benchmark::State& state)
{
    TextPlay(state, false);
}
void TextCached(benchmark::State& state)
{
    TextPlay(state, true);
}
BENCHMARK(TextFirstUse)->Unit(benchmark::kMicrosecond);
BENCHMARK(TextCached)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
