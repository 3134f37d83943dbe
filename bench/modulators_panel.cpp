// One paint of the modulators' panel on the render thread (four rows, each
// evaluating its modulator 64 times for the curve and a few more for the
// handles and the output), against the 16.7 ms of a 60 Hz frame. Rows:
// the envelope, a wobble, a sine and a strike, with a voice sounding.
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "framework/SecretModuleAPI.h"
#include "modules/midi/ModulatorsModule.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
void BM_ModulatorsPanelPaint(benchmark::State& state)
{
    MotherModuleAPI parent(nullptr, "Tonvik", kInstrumentGuitar, 0);
    SecretModuleAPI api(&parent, 5);
    auto module = std::make_unique<ModulatorsModule>(api, LoadData{});
    module->BuildPanel("Modulators");
    module->selectors[0].DoAction(1); // ADSR
    module->selectors[2].DoAction(7); // SINE
    auto frame = std::make_unique<OndrelFrame>();
    FrameVoice* voice = frame->notes.AppendVoice();
    voice->Start(1, 52, 52.0f, 90.0f, 0.5f, 0, 0);
    for (int k = 0; k < 40; ++k)
        voice->PushFrame(52.0f, 60.0f, 0.5f, 2.67f);
    module->ObserveFrame(frame.get());

    Sprite panel;
    panel.ww = 540.0f;
    panel.hh = 360.0f;
    MouseState mouse;
    mouse.mx = 100;
    mouse.my = 80;
    for (auto _ : state)
    {
        api.ClearSprites();
        module->PaintBody(panel, mouse, nullptr);
        benchmark::DoNotOptimize(api.GetSprites().data());
    }
}
BENCHMARK(BM_ModulatorsPanelPaint)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
