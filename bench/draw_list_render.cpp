// The rasteriser's players on knob textures as the widget painters write
// them: a full page (4,096 x 4,096, 400 knobs, relief, colour and level
// lists) and an update of 100 small tiles, against the 16.7 ms of a 60 Hz
// frame. Text is not drawn by the players yet, so the labels cost nothing.
#include "core/Canvas2.h"
#include "core/DrawList.h"
#include "render/DrawListPlayer.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kPage = 4096;
constexpr int kKnob = 96;

struct Lists
{
    DrawList relief, colour, level;
};

// count knob textures of kKnob x kKnob pixels laid out on the page.
void WriteKnobs(Lists& lists, int count)
{
    const Canvas2::Style style;
    const int perRow = kPage / kKnob;
    for (int i = 0; i < count; ++i)
    {
        const int x = (i % perRow) * kKnob;
        const int y = (i / perRow) * kKnob;
        for (DrawList* list : {&lists.relief, &lists.colour, &lists.level})
            list->buffer.WriteRegionHeader(x, y, kKnob, kKnob);
        DrawList::DrawKnob(lists.relief, lists.colour, lists.level, 0.01f * static_cast<float>(i % 100), 0, true, style,
                           "GAIN", "0.5");
    }
}

void FullRepaint(benchmark::State& state)
{
    Lists lists;
    WriteKnobs(lists, 400);
    juce::Image page(juce::Image::ARGB, kPage, kPage, true);
    juce::Image relief(juce::Image::SingleChannel, kPage, kPage, true);
    juce::Image level(juce::Image::SingleChannel, kPage, kPage, true);
    for (auto _ : state)
    {
        DrawListPlayer::RenderToImage(lists.relief, page, 1.0f, nullptr);
        DrawListPlayer::RenderToImage(lists.level, level, 1.0f, nullptr);
        page.clear(page.getBounds());
        DrawListPlayer::RenderToImage(lists.colour, page, 1.0f, nullptr);
        benchmark::DoNotOptimize(page.getPixelAt(10, 10));
    }
    state.counters["frame_ms"] = 1000.0 / 60.0;
}
BENCHMARK(FullRepaint)->Unit(benchmark::kMillisecond);

void HundredTiles(benchmark::State& state)
{
    Lists lists;
    WriteKnobs(lists, 100);
    std::vector<juce::Image> images;
    std::vector<juce::Rectangle<int>> rects;
    for (auto _ : state)
    {
        for (auto* list : {&lists.colour, &lists.relief})
        {
            images.clear();
            rects.clear();
            DrawListPlayer::RenderToTiles(*list, images, rects, false, 1.0f, nullptr);
        }
        images.clear();
        rects.clear();
        DrawListPlayer::RenderToTiles(lists.level, images, rects, true, 1.0f, nullptr);
        benchmark::DoNotOptimize(images.data());
    }
    state.counters["frame_ms"] = 1000.0 / 60.0;
}
BENCHMARK(HundredTiles)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
