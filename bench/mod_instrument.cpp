// One 128-frame block of the MOD instrument base at 48 kHz against the
// 2,667 us block budget:
// - BM_RendererBank: the analysis bank alone over a converted frame of 1, 6
//   or 16 notes (one renderer each; a frame handed to the bank directly, as
//   the instrument's converter keeps at most 8 notes).
// - BM_Slots: the whole instrument without the bank, with 1, 6 or 16 slots of
//   a plain sine voice; 16 slots are 8 held notes and 8 released ones still
//   decaying (the converter holds at most 8 notes), refreshed outside the
//   timing before they would be erased.
// - BM_InstrumentWithBank: the whole instrument with the bank, 1 and 6 notes.
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "instruments/BaseMOD.h"
#include "instruments/RendererBank.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

class PlainVoice : public BaseMOD::GeneratorVoice
{
public:
    void RenderSample(float out[2], double frequency, double amount) override
    {
        out[0] = out[1] = static_cast<float>(amount * std::sin(phase));
        phase += 2.0 * kPi * frequency;
        if (phase > 2.0 * kPi)
            phase -= 2.0 * kPi;
    }

private:
    double phase = 0.0;
};

class PlainMOD : public BaseMOD
{
public:
    PlainMOD(ModuleAPI& api, bool renderers) : BaseMOD(api, renderers, true) { Prepare(true, kRate, 128); }
    std::shared_ptr<GeneratorVoice> CreateVoice(const FrameVoice&) override { return std::make_shared<PlainVoice>(); }
};

// Input frames of held notes that wobble a little around their semitones.
struct HeldNotes
{
    OndrelFrame frame;
    long block = 0;

    void Start(int count, int firstId, int firstNote)
    {
        for (int i = 0; i < count; ++i)
            frame.notes.AppendVoice()->Start(firstId + i, firstNote + 3 * i, float(firstNote + 3 * i), 80.0f, 0.5f, 0,
                                             0);
        frame.durationInMs = 128.0f * 1000.0f / kRate;
    }
    void Next()
    {
        ++block;
        for (int i = 0; i < frame.notes.count; ++i)
        {
            FrameVoice& v = frame.notes.voices[i];
            v.PushFrame(float(v.note) + 0.2f * float(std::sin(0.05 * double(block) + i)), 60.0f + float(block % 30),
                        0.5f, frame.durationInMs);
        }
    }
};

void FillInput(SignalBlock& block, long b)
{
    auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
    for (int k = 0; k < 128; ++k)
        area->left[k] = area->right[k] = 0.1f * float(std::sin(0.05 * double(b * 128 + k)));
}

void BM_RendererBank(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    PlainMOD mod(api, true);
    BaseMOD::RendererBank& bank = mod.Bank();
    HeldNotes notes;
    notes.Start(int(state.range(0)), 1, 40);
    SignalBlock::StereoArea area{};
    area.count = 128;
    long b = 0;
    for (auto _ : state)
    {
        for (int k = 0; k < 128; ++k)
            area.left[k] = 0.1f * float(std::sin(0.05 * double(b * 128 + k)));
        bank.Process(area, notes.frame);
        benchmark::DoNotOptimize(area.left[0]);
        notes.Next();
        ++b;
    }
    state.counters["renderers"] = double(bank.Renderers().size());
}

void BM_Slots(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    const int slots = int(state.range(0));
    const int held = slots > 8 ? 8 : slots;
    SignalBlock block(128);
    block.Reserve();
    std::unique_ptr<PlainMOD> mod;
    HeldNotes notes;
    long b = 0;
    // A new instrument whose extra slots are notes played for one block and
    // released (5 s to 1 %), beside the held ones.
    auto restart = [&] {
        mod = std::make_unique<PlainMOD>(api, false);
        mod->modulations[BaseMOD::kRelease].SetValue(1.0);
        notes = HeldNotes();
        if (slots > held)
        {
            notes.Start(slots - held, 1000, 70);
            FillInput(block, b);
            mod->ProcessAudioFrame(block, &notes.frame);
            // They end a block before the held notes start: the converter
            // starts nothing while its list still holds 8 notes.
            notes = HeldNotes();
            FillInput(block, b);
            mod->ProcessAudioFrame(block, &notes.frame);
        }
        notes.Start(held, 1, 40);
    };
    restart();
    long sinceRestart = 0;
    for (auto _ : state)
    {
        if (++sinceRestart == 1500)
        {
            state.PauseTiming();
            restart();
            sinceRestart = 0;
            state.ResumeTiming();
        }
        FillInput(block, b);
        mod->ProcessAudioFrame(block, &notes.frame);
        benchmark::DoNotOptimize(block.data);
        notes.Next();
        ++b;
    }
    state.counters["slots"] = double(mod->Slots().size());
}

void BM_InstrumentWithBank(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    PlainMOD mod(api, true);
    SignalBlock block(128);
    block.Reserve();
    HeldNotes notes;
    notes.Start(int(state.range(0)), 1, 40);
    long b = 0;
    for (auto _ : state)
    {
        FillInput(block, b);
        mod.ProcessAudioFrame(block, &notes.frame);
        benchmark::DoNotOptimize(block.data);
        notes.Next();
        ++b;
    }
    state.counters["slots"] = double(mod.Slots().size());
    state.counters["renderers"] = double(mod.Bank().Renderers().size());
}
} // namespace

BENCHMARK(BM_RendererBank)->ArgName("renderers")->Arg(1)->Arg(6)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Slots)->ArgName("slots")->Arg(1)->Arg(6)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstrumentWithBank)->ArgName("notes")->Arg(1)->Arg(6)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
