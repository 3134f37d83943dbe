// Cost of a state text: writing, printing and parsing a patch-sized text, and
// the locale-free number formatting against printf's.
#include "core/StateText.h"
#include "core/StateTextNode.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace
{
// About the size of a full patch: 32 modules of 40 entries each.
void WritePatch(ByteBuffer& b)
{
    b.WriteKeyText("patch : Patch", "", true);
    b.WriteKeyText("{", "", true);
    for (int m = 0; m < 32; ++m)
    {
        const std::string heading = "host " + std::to_string(m + 1) + " : Module";
        b.WriteKeyText(heading.c_str(), "", true);
        b.WriteKeyText("{", "", true);
        // The 40 entries are 30 floats, 8 integers, the file and the mode. The floats run from
        // -0.4 to 29 * 0.037 - 0.4 = 0.673, so both signs occur; the integers run from 0 to 91.
        for (int p = 0; p < 30; ++p)
            b.WriteKeyFloat("param value : ", p * 0.037 - 0.4, true);
        for (int p = 0; p < 8; ++p)
            b.WriteKeyInt("cc : ", p * 13, true);
        // The quoted path holds spaces and braces, so the text also has braces that do not open or
        // close a block.
        b.WriteKeyText("file : ", "\"/home/me/My Songs/{live}/take 12.wav\"", true);
        b.WriteKeyText("mode : ", "Poly", true);
        b.WriteKeyText("}", "", true);
    }
    b.WriteKeyText("}", "", true);
}

void BM_WritePatch(benchmark::State& state)
{
    ByteBuffer b;
    for (auto _ : state)
    {
        b.Clear();
        WritePatch(b);
        benchmark::DoNotOptimize(b.data);
    }
    // Clear empties the buffer before each write, so b.size is the size of one patch and the
    // product is the total over all passes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * b.size);
}
BENCHMARK(BM_WritePatch);

void BM_PrintPatch(benchmark::State& state)
{
    ByteBuffer b;
    WritePatch(b);
    // Kept outside the loop because each printed string is gone by the time the byte count is set.
    size_t length = 0;
    for (auto _ : state)
    {
        const std::string text = b.ToIndentedText();
        length = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}
BENCHMARK(BM_PrintPatch);

void BM_ParsePatch(benchmark::State& state)
{
    ByteBuffer b;
    WritePatch(b);
    const std::string text = b.ToIndentedText();
    for (auto _ : state)
    {
        // The tree is released at the end of each pass, so the time covers freeing it as well as
        // parsing.
        auto root = StateTextParser::Parse(text);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParsePatch);

void BM_FormatStateFloat(benchmark::State& state)
{
    char text[stateFloatTextSize];
    double v = -1000.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(FormatStateFloat(v, text, sizeof text));
        // Stepping the value gives each pass different digits. It starts negative and crosses zero
        // after about 73,000 passes.
        v += 0.0137;
    }
}
BENCHMARK(BM_FormatStateFloat);

// Peer: the C library's "%.2f" (locale-dependent).
void BM_SnprintfFloat(benchmark::State& state)
{
    char text[stateFloatTextSize];
    // Same start and step as BM_FormatStateFloat, so both formatters meet the same sequence of
    // values.
    double v = -1000.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%.2f", v));
        v += 0.0137;
    }
}
BENCHMARK(BM_SnprintfFloat);
} // namespace

BENCHMARK_MAIN();
