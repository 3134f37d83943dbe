/*
 * Runs one audio block through the player's rack and leaves the result in the output block. The
 * input slots run first, then front nodes that can give a chain its own frame, then the chains one
 * after another on copies of the input, and last the master's modules or, without a master, a
 * plain sum. Besides the signal, an OndrelFrame pointer travels along, which a module may replace.
 * Scratch blocks and buses are members reused by each call, so one object must not run two Process
 * calls at once.
 */
#include "engine/StratumAmpWiring.h"

#include "framework/MotherModuleAPI.h"

#include <algorithm>
#include <cstring>

namespace
{
const std::string kWrongInputSize = "Error: Wrong buffersize!";
const std::string kWrongOutputSize = "Error: buffersize mismatch!";

// Zeroes the samples of the block's area, whatever its kind.
void ClearArea(SignalBlock& block)
{
    // Neither kind nor frames is assigned here, and a kind without a case is left untouched.
    switch (block.kind)
    {
        case SignalBlock::kMono:
            std::fill(std::begin(block.Mono()->samples), std::end(block.Mono()->samples), 0.0f);
            break;
        case SignalBlock::kStereo:
            std::fill(std::begin(block.Stereo()->left), std::end(block.Stereo()->left), 0.0f);
            std::fill(std::begin(block.Stereo()->right), std::end(block.Stereo()->right), 0.0f);
            break;
        case SignalBlock::kEightChannels:
        {
            auto* area = block.EightChannels();
            std::memset(area->low, 0, sizeof(area->low));
            std::memset(area->high, 0, sizeof(area->high));
            break;
        }
        case SignalBlock::kStereoBuses:
            for (auto& bus : block.StereoBuses()->bus)
            {
                std::fill(std::begin(bus.left), std::end(bus.left), 0.0f);
                std::fill(std::begin(bus.right), std::end(bus.right), 0.0f);
            }
            break;
        case SignalBlock::kControl: std::memset(block.Control()->bytes, 0, sizeof(block.Control()->bytes)); break;
        case SignalBlock::kSplit: std::memset(block.Split()->part, 0, sizeof(block.Split()->part)); break;
        default: break;
    }
}

void ResetBlock(SignalBlock& block, int frames)
{
    block.Clear();
    block.frames = frames;
}
} // namespace

StratumAmpWiring::StratumAmpWiring(MotherModuleAPI* moduleApi) : api(moduleApi)
{
    for (auto& analyser : analysers)
        analyser = std::make_unique<SplitAnalyser>();
    slotBlock.Reserve();
    frontBlock.Reserve();
    chainBlock.Reserve();
}

StratumAmpWiring::~StratumAmpWiring() = default;

void StratumAmpWiring::Prepare(double rate)
{
    // Needs a change between two positive rates: 44100 then 48000 loads a patch, 44100 twice does
    // not, and neither does 44100, 0, 48000, because the 0 is stored in between.
    if (sampleRate > 0.0 && rate > 0.0 && rate != sampleRate && api != nullptr)
    {
        const bool standalone = api->GetHostInfo().hostKind == kHostStandalone;
        api->RunCommand(0, kCommandLoadPatch, standalone ? "INTRODUCTION" : "TONVIK MINI");
    }
    sampleRate = rate;
    // Prepared in place: the player may prepare its stage on the audio thread.
    for (auto& analyser : analysers)
        analyser->Prepare(rate);
}

// Gives the player slot of a module id, or -1 for id 0, an id the rack does not know or a slot
// index out of range. threaded is written only on success, so callers set it to false first.
int StratumAmpWiring::SlotOf(const RackSnapshot& rack, int32_t moduleId, bool* threaded)
{
    if (moduleId == 0)
        return -1;
    const int entry = rack.FindHost(moduleId);
    if (entry < 0)
        return -1;
    const int slot = rack.hosts[entry].slotIndex;
    if (slot < 0 || slot >= OndrelPlayer::kSlots)
        return -1;
    if (threaded != nullptr)
        *threaded = rack.hosts[entry].threaded;
    return slot;
}

// Runs the slots from first to last inclusive and hands each one the latest non-null frame. Only
// the frame links them, as each slot gets a freshly cleared block.
OndrelFrame* StratumAmpWiring::ProcessSlots(int first, int last, OndrelPlayer* player, OndrelFrame* frame, int frames,
                                            int blockIndex, int rate)
{
    if (frames > SignalBlock::kMaxFrames)
        return nullptr;
    const float durationMs = frame != nullptr ? frame->durationInMs : 0.0f;
    for (int s = std::max(first, 0); s <= last && s < OndrelPlayer::kSlots; ++s)
    {
        ResetBlock(slotBlock, frames);
        CpuMeter meter;
        meter.Start(&player->GetCpuMeter()[s], durationMs);
        if (OndrelFrame* next = player->GetSlot(s).Process(slotBlock, blockIndex, rate, frame); next != nullptr)
            frame = next;
        meter.Finish();
    }
    slotBlock.Clear();
    return frame;
}

// The bus must be silent on entry, because some kinds write nothing to it. Mono goes to both sides
// at full level; kinds in the default branch are mixed to mono first.
void StratumAmpWiring::CopyToBus(const SignalBlock& block, ChainBus& bus)
{
    switch (block.kind)
    {
        case SignalBlock::kMono:
            std::copy(block.Mono()->samples, block.Mono()->samples + kBlockSize, bus.left);
            std::copy(block.Mono()->samples, block.Mono()->samples + kBlockSize, bus.right);
            break;
        case SignalBlock::kStereo:
            std::copy(std::begin(block.Stereo()->left), std::end(block.Stereo()->left), bus.left);
            std::copy(std::begin(block.Stereo()->right), std::end(block.Stereo()->right), bus.right);
            break;
        case SignalBlock::kSplit:
        case SignalBlock::kControl:
        case SignalBlock::kNone: break; // the bus stays silent
        default:
            block.MixToMono(monoMix);
            std::copy(monoMix, monoMix + kBlockSize, bus.left);
            std::copy(monoMix, monoMix + kBlockSize, bus.right);
            break;
    }
}

void StratumAmpWiring::Process(OndrelPlayer* player, SignalBlock& in, SignalBlock& out, OndrelFrame* frame,
                               int blockIndex, int rate, bool& multiThread)
{
    // Silence is put in place first, so that the early returns below leave a silent output.
    for (ChainBus& bus : buses)
    {
        std::fill(std::begin(bus.left), std::end(bus.left), 0.0f);
        std::fill(std::begin(bus.right), std::end(bus.right), 0.0f);
    }
    ClearArea(out);

    // Read once, so the whole block follows one answer even if another thread changes the request.
    // A mute lets one more block run and fades it out; with muted set, later blocks stop here.
    const bool muteRequest = player->muteRequest.load();
    if (muteRequest && player->muted.load())
        return;

    if (in.frames != blockSize)
    {
        if (api != nullptr)
            api->PostMessage(kWrongInputSize);
        return;
    }
    if (out.frames != blockSize)
    {
        if (api != nullptr)
            api->PostMessage(kWrongOutputSize);
        return;
    }

    const RackSnapshot* rack = player->GetRack();
    float* loads = player->GetCpuMeter();

    frame = ProcessSlots(kFirstInputSlot, kLastInputSlot, player, frame, in.frames, blockIndex, rate);
    if (frame != nullptr)
        mutedFrame.durationInMs = frame->durationInMs;

    // In the block that fades out, mutedFrame stands in for the player's frame and takes over only
    // its duration. The master starts from this frame too, not from what the chains return.
    OndrelFrame* chainFrame = muteRequest ? &mutedFrame : frame;
    OndrelFrame* inputFrames[kBuses] = {chainFrame, chainFrame, chainFrame, chainFrame};
    OndrelFrame* masterFrame = chainFrame;

    // The rack snapshot is the player's copy of the route tree for this
    // block: it does not change while the block runs.
    if (rack != nullptr)
    {
        const std::vector<RouteNode>& root = rack->routes.children;

        if (root.size() > static_cast<size_t>(kFrontNode) && !root[kFrontNode].children.empty())
        {
            const std::vector<RouteNode>& front = root[kFrontNode].children;
            // Front child i supplies the frame of chain i; without a valid slot the chain keeps
            // the common frame.
            for (size_t i = 0; i < front.size() && i < static_cast<size_t>(kBuses); ++i)
            {
                const int slot = SlotOf(*rack, front[i].moduleId);
                if (slot < 0)
                    continue;
                ResetBlock(frontBlock, kBlockSize);
                // Stored even when null, in which case chain i is skipped below and its bus stays
                // silent.
                inputFrames[i] = player->GetSlot(slot).Process(frontBlock, blockIndex, rate, chainFrame);
            }
            frontBlock.Clear();
        }

        const RouteNode* master = nullptr;
        int chain = 0;
        // Root nodes with module id 0 are the chains, numbered apart from their position: ids 5,
        // 0, 0 give chain 0 at index 1 and chain 1 at index 2. The node right after chain kChains
        // - 1 is the master.
        for (size_t c = 0; c < root.size(); ++c)
        {
            if (root[c].moduleId != 0)
                continue;
            const RouteNode& node = root[c];
            const int j = chain++;
            if (inputFrames[j] != nullptr)
            {
                for (const RouteNode& child : node.children)
                {
                    bool threaded = false;
                    if (SlotOf(*rack, child.moduleId, &threaded) >= 0 && threaded)
                        multiThread = true;
                }
                ResetBlock(chainBlock, in.frames);
                in.CopyTo(chainBlock);
                // Shared by both passes, so that a chain goes through the split stage at most once
                // per block.
                bool splitPending = true;
                OndrelFrame* f = inputFrames[j];
                // MIDI effects run first, and the frame they leave feeds the second pass over the
                // other modules.
                f = RunChainPass(node, 0, player, blockIndex, rate, f, chainBlock, *analysers[j], loads, splitPending);
                RunChainPass(node, 1, player, blockIndex, rate, f, chainBlock, *analysers[j], loads, splitPending);
                CopyToBus(chainBlock, buses[j]);
                chainBlock.Clear();
            }
            if (j == kChains - 1)
            {
                if (c + 1 < root.size())
                    master = &root[c + 1];
                break;
            }
        }

        if (master != nullptr)
        {
            // The buses reach the master unmixed, each as its own stereo pair; its modules then
            // work on out in turn.
            SignalBlock::StereoBusArea* area = out.AsStereoBuses();
            for (int j = 0; j < kBuses; ++j)
            {
                std::copy(std::begin(buses[j].left), std::end(buses[j].left), area->bus[j].left);
                std::copy(std::begin(buses[j].right), std::end(buses[j].right), area->bus[j].right);
            }
            // The cast to double matters, since integer division would give 0 here: 64 samples at
            // 48000 make about 1.33 ms.
            const float durationMs = static_cast<float>(double(kBlockSize) / rate * 1000.0);
            for (const RouteNode& child : master->children)
            {
                bool threaded = false;
                const int slot = SlotOf(*rack, child.moduleId, &threaded);
                if (slot < 0)
                    continue;
                if (threaded)
                    multiThread = true;
                CpuMeter meter;
                meter.Start(&loads[slot], durationMs);
                if (OndrelFrame* next = player->GetSlot(slot).Process(out, blockIndex, rate, masterFrame);
                    next != nullptr)
                    masterFrame = next;
                meter.Finish();
            }
        }
        else
            rack = nullptr; // fall through to the plain mix below
    }

    // Reached without a rack or when no master was found. The sum applies no gain: four buses at
    // 0.5 give 2.0.
    if (rack == nullptr)
    {
        SignalBlock::StereoArea* stereo = out.AsStereo();
        std::fill(std::begin(stereo->left), std::end(stereo->left), 0.0f);
        std::fill(std::begin(stereo->right), std::end(stereo->right), 0.0f);
        for (int i = 0; i < kBlockSize; ++i)
        {
            stereo->left[i] = buses[0].left[i] + buses[1].left[i] + buses[2].left[i] + buses[3].left[i];
            stereo->right[i] = buses[0].right[i] + buses[1].right[i] + buses[2].right[i] + buses[3].right[i];
        }
    }

    if (muteRequest)
    {
        // muted is set only after the fade, so the next block is the first to return early.
        out.FadeOut();
        player->muted.exchange(true);
    }
    else
        player->muted.exchange(false);
}

OndrelFrame* StratumAmpWiring::RunChainPass(const RouteNode& chain, int pass, OndrelPlayer* player, int blockIndex,
                                            int rate, OndrelFrame* frame, SignalBlock& block, SplitAnalyser& analyser,
                                            float* loads, bool& splitPending)
{
    const RackSnapshot& rack = *player->GetRack();
    const std::vector<RouteNode>& nodes = chain.children;
    for (size_t n = 0; n < nodes.size(); ++n)
    {
        if (block.kind == SignalBlock::kSplit && !splitPending)
            continue;
        const int slot = SlotOf(rack, nodes[n].moduleId);
        if (slot < 0)
            continue;
        PluginManager& module = player->GetSlot(slot);
        const bool midiEffect = module.IsMidiEffect();
        // Pass 0 takes only MIDI effects and pass 1 only the others: for a plain module in pass 0,
        // true differs from false and it is skipped.
        if ((pass == 0) != midiEffect)
            continue;
        const bool usesSplit = module.UsesSplitInput();
        // After the split stage, modules that want split input are passed over; the loop below has
        // already run those placed later in the chain.
        if (usesSplit && !splitPending)
            continue;

        CpuMeter meter;
        meter.Start(&loads[slot], frame != nullptr ? frame->durationInMs : 0.0f);
        if (splitPending && usesSplit && (block.kind == SignalBlock::kMono || block.kind == SignalBlock::kStereo))
        {
            // The mix is taken first because AsSplit turns this same block into the split one.
            // From here on the chain carries the mono mix, even if it was stereo.
            block.MixToMono(monoMix);
            SignalBlock::SplitArea* split = block.AsSplit(static_cast<double>(rate));
            analyser.Analyse(monoMix, block.frames, frame, *split);
        }
        if (OndrelFrame* next = module.Process(block, blockIndex, rate, frame); next != nullptr)
            frame = next;

        if (block.kind == SignalBlock::kSplit && splitPending)
        {
            // Later split users run now, while the block is still split, ahead of plain modules
            // between them: with A split, B plain and C split, the order is A, C, resynthesis, B.
            for (size_t later = n + 1; later < nodes.size(); ++later)
            {
                const int laterSlot = SlotOf(rack, nodes[later].moduleId);
                if (laterSlot < 0 || !player->GetSlot(laterSlot).UsesSplitInput())
                    continue;
                CpuMeter laterMeter;
                laterMeter.Start(&loads[laterSlot], frame != nullptr ? frame->durationInMs : 0.0f);
                if (OndrelFrame* next = player->GetSlot(laterSlot).Process(block, blockIndex, rate, frame);
                    next != nullptr)
                    frame = next;
                laterMeter.Finish();
            }
            if (const SignalBlock::SplitArea* split = block.Split(); split != nullptr)
            {
                // The split area belongs to the block that MakeCleared is about to turn into mono,
                // so its data is copied out before the resynthesis reads it.
                splitCopy = *split;
                auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
                analyser.Resynthesize(splitCopy, *mono);
            }
            splitPending = false;
        }
        meter.Finish();
    }
    return frame;
}
