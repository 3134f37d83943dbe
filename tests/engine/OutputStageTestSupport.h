/*
 * Runs audio blocks through a player whose rack slots hold scripted modules, so a test can set
 * what a module writes and read back what it was given. StageRig builds the engine, API and player
 * and hands the output stage over to the player. A test fills slots with Place, pushes nodes with
 * the returned ids into routes(), publishes the rack on the player, fills the input block and then
 * calls Block once per audio block.
 */
#pragma once

// A player with the real output stage, the module host services and rack
// modules that write known audio, for the output stage tests.
#include "PlayerTestSupport.h"
#include "engine/StratumAmpWiring.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "tests/framework/ModuleHostTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace stagetest
{
// Writes a stereo block of `value` (all 256 frames); counts its calls.
class ValueModule : public playertest::TestHost
{
public:
    explicit ValueModule(float v = 1.0f, bool midi = false, bool split = false) : value(v), midi(midi), split(split) {}
    bool isMidiEffect() override { return midi; }
    bool UsesSplitInput() override { return split; }
    // The result is `answer`, null unless a test sets it, and not the incoming frame, which is
    // only recorded.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override
    {
        ++calls;
        seenKind = block.kind;
        seenFrames = block.frames;
        seenFrame = frame;
        if (order != nullptr)
            order->push_back(this);
        // A split module returns from this branch, so neither writes nor value affects it; when
        // Split() gives null the block stays as it was.
        if (split)
        {
            // A split-input module works on the partials: halve them.
            if (auto* area = block.Split())
                for (int i = 0; i < 128; ++i)
                    area->part[2][i] *= 0.5f;
            return answer;
        }
        if (writes)
        {
            auto* stereo = block.AsStereo();
            std::fill(std::begin(stereo->left), std::end(stereo->left), value);
            std::fill(std::begin(stereo->right), std::end(stereo->right), value);
        }
        return answer;
    }

    float value;
    bool midi, split;
    bool writes = true;
    OndrelFrame* answer = nullptr;
    int calls = 0;
    int seenKind = -1;
    int seenFrames = -1;
    OndrelFrame* seenFrame = nullptr;
    std::vector<ValueModule*>* order = nullptr;
};

struct StageRig
{
    explicit StageRig(int wrapperType = juce::AudioProcessor::wrapperType_Standalone)
    {
        hosttest::UseTemporaryHome();
        api = std::make_unique<MotherModuleAPI>(&controller, "Tonvik", kInstrumentGuitar, wrapperType);
        player = std::make_shared<OndrelPlayer>(api.get(), &engine);
        player->GetSlot(1).SetProcessor(tracker);
        auto owned = std::make_unique<StratumAmpWiring>(api.get());
        // The raw pointer is taken before the move below empties owned.
        stage = owned.get();
        player->SetOutputProcessing(std::move(owned));
        player->EnableOutputProcessing(true);
        routes().children.clear();
    }
    // Members die in reverse order of declaration, which would take modules and tracker before
    // player; the reset lets go of the player while they all still exist.
    ~StageRig() { player.reset(); }

    RouteNode& routes() { return player->GetRoutes(); }

    // Puts the module into rack slot `slot` under module id 100 + slot.
    int32_t Place(int slot, std::shared_ptr<ValueModule> module, bool threaded = false)
    {
        player->GetSlot(slot).SetProcessor(module);
        HostEntry& entry = player->GetHost(slot);
        // Slot 6 gets module id 106, the id to put in a route node.
        entry.slotIndex.store(slot);
        entry.moduleId.store(100 + slot);
        entry.threaded.store(threaded);
        modules.push_back(std::move(module));
        return 100 + slot;
    }

    // A chain node holding the module ids.
    static RouteNode Chain(std::initializer_list<int32_t> ids)
    {
        RouteNode chain;
        for (int32_t id : ids)
        {
            RouteNode node;
            node.moduleId = id;
            chain.children.push_back(node);
        }
        return chain;
    }

    // Sets only the frame count of `in`; its samples stay as the test left them. out.count is 128
    // even when frames differs, and blockIndex starts at 0 and grows by one per call.
    int Block(int frames = 128, int rate = 48000)
    {
        in.frames = frames;
        out.count = 128;
        return player->Process(in, out, -1, controllers, nullptr, blockIndex++, rate, -1, -1, -1);
    }

    // Declaration order matters: engine is built from log, and player is given raw pointers to api
    // and engine, so these come before it.
    enginetest::CollectingLogger log;
    OndrelEngine engine{log};
    hosttest::RecordingController controller;
    std::unique_ptr<MotherModuleAPI> api;
    std::shared_ptr<OndrelPlayer> player;
    std::shared_ptr<playertest::FakeTracker> tracker = std::make_shared<playertest::FakeTracker>();
    StratumAmpWiring* stage = nullptr; // owned by the player
    std::vector<std::shared_ptr<ValueModule>> modules;
    SignalBlock in{128};
    SignalBlock::StereoArea out{};
    ControllerList controllers;
    int blockIndex = 0;
};
} // namespace stagetest
