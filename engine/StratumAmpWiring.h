#pragma once

#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "engine/OndrelPlayer.h"
#include "engine/SplitAnalyser.h"

#include <memory>

class MotherModuleAPI;

// The player's output stage: everything in the rack after the tracker. Per
// block it runs the input modules (rack slots 32 to 35) on an empty block,
// up to four front modules that give each chain its own note frame, up to
// three parallel chains each on its own copy of the input audio, and an
// optional master list that mixes the chains' results; without a master the
// chains are summed into the stereo output. Split-input modules get the
// chain's audio as tracked sinusoidal partials, which are resynthesised into
// audio after the last of them has run.
//
// Audio thread: every block, bus and analyser table is a member made at
// construction, so a block never allocates, locks or waits (the two error
// messages of a wrongly sized block go through the module host services).
class StratumAmpWiring : public OndrelPlayer::OutputProcessing
{
public:
    static constexpr int kBlockSize = 128;
    static constexpr int kChains = 3;
    static constexpr int kBuses = 4;
    static constexpr int kFirstInputSlot = 32;
    static constexpr int kLastInputSlot = 35;
    static constexpr int kFrontNode = 5; // root child holding the front modules

    struct ChainBus
    {
        int32_t count = kBlockSize;
        float left[SignalBlock::kMaxFrames] = {};
        float right[SignalBlock::kMaxFrames] = {};
    };

    // api: the module host services (may be null: no messages, no patch loads).
    explicit StratumAmpWiring(MotherModuleAPI* api);
    ~StratumAmpWiring() override;

    void Prepare(double sampleRate) override;
    OndrelFrame* ProcessSlots(int first, int last, OndrelPlayer* player, OndrelFrame* frame, int frames, int blockIndex,
                              int sampleRate) override;
    void Process(OndrelPlayer* player, SignalBlock& in, SignalBlock& out, OndrelFrame* frame, int blockIndex,
                 int sampleRate, bool& multiThread) override;

    double GetSampleRate() const { return sampleRate; }
    const SplitAnalyser& GetAnalyser(int chain) const { return *analysers[chain]; }
    const ChainBus& GetBus(int bus) const { return buses[bus]; }

private:
    // One pass over a chain's nodes: pass 0 runs the MIDI effects, pass 1 the
    // rest; the split is made before the first split-input module and undone
    // after the last.
    OndrelFrame* RunChainPass(const RouteNode& chain, int pass, OndrelPlayer* player, int blockIndex, int sampleRate,
                              OndrelFrame* frame, SignalBlock& block, SplitAnalyser& analyser, float* loads,
                              bool& splitPending);
    // The rack slot of the host a route node names, or -1.
    static int SlotOf(const RackSnapshot& rack, int32_t moduleId, bool* threaded = nullptr);
    void CopyToBus(const SignalBlock& block, ChainBus& bus);

    double sampleRate = 0.0;
    std::unique_ptr<SplitAnalyser> analysers[kChains];
    MotherModuleAPI* api = nullptr;
    OndrelFrame mutedFrame;
    int32_t blockSize = kBlockSize;
    ChainBus buses[kBuses];

    // Work blocks, reserved at construction.
    SignalBlock slotBlock;
    SignalBlock frontBlock;
    SignalBlock chainBlock;
    SignalBlock::SplitArea splitCopy{};
    float monoMix[SignalBlock::kMaxFrames] = {};
};
