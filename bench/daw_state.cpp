// The plug-in state a host asks for when it saves a project: the default rack
// plus a module whose resource file makes the patch image 10 KB, 1 MB or
// 20 MB, written and compressed as one zstd frame at level 22. Beside it, the
// floor: libzstd alone compressing the same image bytes at the same level.
// Counters: the image and block sizes, and the peak resident memory the call
// added (Linux resets the peak through /proc/self/clear_refs).
#include "app/TonvikInterface.h"
#include "bench/support/PeakMemory.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/ByteBuffer.h"
#include "engine/OndrelPlayer.h"
#include "framework/ArchiveFileTree.h"
#include "framework/ArchiveImage.h"
#include "framework/FileTree.h"

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace
{
using tonvik::bench::PeakMemory;

// A rack module that keeps a recording: 16-bit samples of a decaying plucked
// tone with a little noise, written as its resource file.
class RecordingHost : public VSTHostProcessor
{
public:
    explicit RecordingHost(size_t bytes)
    {
        recording.resize(bytes);
        uint32_t noise = 12345;
        for (size_t i = 0; i + 1 < bytes; i += 2)
        {
            const double t = static_cast<double>(i / 2) / 48000.0;
            noise = noise * 1664525u + 1013904223u;
            const double tone = std::sin(2.0 * M_PI * 110.0 * t) * std::exp(-2.0 * std::fmod(t, 2.0));
            const auto sample = static_cast<int16_t>(tone * 12000.0 + static_cast<int>(noise >> 24) - 128);
            recording[i] = static_cast<char>(sample & 0xff);
            recording[i + 1] = static_cast<char>((sample >> 8) & 0xff);
        }
    }
    std::string GetName() override { return "Recorder"; }
    int GetNumPrograms() override { return 1; }
    std::string GetProgramName(int) override { return {}; }
    void SetCurrentProgram(int) override {}
    int GetNumParameters() override { return 0; }
    std::string GetParameterName(int) override { return {}; }
    double GetParameterValue(int) override { return 0.0; }
    void SetParameterValue(int, double) override {}
    bool acceptsMidi() override { return true; }
    bool producesMidi() override { return true; }
    bool SaveState(ByteBuffer& writer, FileTree* folder) override
    {
        writer.WriteKeyText("file : ", "\"take1.raw\"", true);
        if (folder != nullptr)
            folder->WriteBytes("take1.raw", recording.data(), static_cast<int32_t>(recording.size()));
        return true;
    }

    std::string recording;
};

// The controller with the default rack and a recording of `bytes` on its
// first lane.
std::unique_ptr<TonvikInterface> MakeRack(size_t bytes)
{
    auto controller = std::make_unique<TonvikInterface>("Tonvik", "3.0.54", juce::AudioProcessor::wrapperType_VST3, "");
    controller->BuildDefaultRack({});
    OndrelPlayer& player = *controller->GetPlayer();
    player.GetSlot(6).SetProcessor(std::make_shared<RecordingHost>(bytes));
    OndrelPlayer::ScopedRackEdit edit(player);
    edit.Host(6).slotIndex.store(6);
    edit.Host(6).moduleId.store(99006);
    if (edit.Routes().children.size() > 1)
        edit.Routes().children[1].SetChild(1, 99006);
    return controller;
}

// The uncompressed image of the rack's plug-in state.
ByteBuffer ImageOf(TonvikInterface& controller)
{
    ByteBuffer block, image;
    controller.GetDAWState("Bench", block);
    if (auto read = ArchiveFileTree::FromBlock(block.data, static_cast<size_t>(block.size)))
        ArchiveImage::Write(*read, image);
    return image;
}

void GetDAWState(benchmark::State& state)
{
    auto controller = MakeRack(static_cast<size_t>(state.range(0)));
    int64_t blockBytes = 0;
    int64_t peakAdded = 0;
    for (auto _ : state)
    {
        PeakMemory memory;
        memory.Start();
        ByteBuffer block;
        if (!controller->GetDAWState("Bench", block))
            state.SkipWithError("no state");
        peakAdded = std::max(peakAdded, memory.AddedKilobytes());
        blockBytes = block.size;
    }
    const ByteBuffer raw = ImageOf(*controller);
    state.counters["image_bytes"] = raw.size;
    state.counters["block_bytes"] = static_cast<double>(blockBytes);
    state.counters["peak_added_MB"] = static_cast<double>(peakAdded) / 1024.0;
    state.SetBytesProcessed(state.iterations() * raw.size);
}

void ZstdLevel22Floor(benchmark::State& state)
{
    auto controller = MakeRack(static_cast<size_t>(state.range(0)));
    const ByteBuffer image = ImageOf(*controller);
    std::string out(ZSTD_compressBound(static_cast<size_t>(image.size)), '\0');
    int64_t peakAdded = 0;
    for (auto _ : state)
    {
        PeakMemory memory;
        memory.Start();
        const size_t written = ZSTD_compress(out.data(), out.size(), image.data, static_cast<size_t>(image.size), 22);
        benchmark::DoNotOptimize(written);
        peakAdded = std::max(peakAdded, memory.AddedKilobytes());
    }
    state.counters["image_bytes"] = image.size;
    state.counters["peak_added_MB"] = static_cast<double>(peakAdded) / 1024.0;
    state.SetBytesProcessed(state.iterations() * image.size);
}
} // namespace

BENCHMARK(GetDAWState)->Arg(10 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(GetDAWState)->Arg(20 << 20)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ZstdLevel22Floor)->Arg(10 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(ZstdLevel22Floor)->Arg(20 << 20)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
