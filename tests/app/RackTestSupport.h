#pragma once

// Rack pieces for the tests of module loading and patches: a slot processor
// with a chosen name and state, placed into player 0 with a module id.
#include "ControllerTestSupport.h"

#include "core/ByteBuffer.h"
#include "engine/OndrelPlayer.h"
#include "engine/VSTHostProcessor.h"
#include "framework/ArchiveFileTree.h"
#include "framework/FileTree.h"
#include "framework/LoadData.h"
#include "tests/engine/PlayerTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace apptest
{
// A rack processor named as the test says; it saves the given state lines
// (key, value) and, when resource is set, a file of that name into the
// patch's folder. It keeps the state it is restored from.
class NamedHost : public playertest::TestHost
{
public:
    explicit NamedHost(std::string hostName) : name(std::move(hostName)) {}

    std::string GetName() override { return name; }

    bool SaveState(ByteBuffer& writer, FileTree* folder) override
    {
        for (const auto& [key, value] : lines)
            writer.WriteKeyInt((key + " : ").c_str(), value, true);
        if (!resource.empty() && folder != nullptr)
            folder->WriteBytes(resource.c_str(), resource.data(), static_cast<int32_t>(resource.size()));
        return !lines.empty();
    }

    std::string name;
    std::vector<std::pair<std::string, int>> lines;
    std::string resource;
};

// Puts a named host into slot with module id, as a load would.
inline std::shared_ptr<NamedHost> Place(OndrelPlayer& player, int slot, const std::string& name, int32_t id)
{
    auto host = std::make_shared<NamedHost>(name);
    player.GetSlot(slot).SetProcessor(host);
    OndrelPlayer::ScopedRackEdit edit(player);
    edit.Host(slot).slotIndex.store(slot);
    edit.Host(slot).moduleId.store(id);
    edit.Host(slot).name = name;
    return host;
}

// A route node of one module, or a lane of module ids (0: an empty place).
inline RouteNode Module(int32_t id)
{
    RouteNode node;
    node.moduleId = id;
    return node;
}

inline RouteNode Lane(std::initializer_list<int32_t> ids)
{
    RouteNode lane;
    for (const int32_t id : ids)
        lane.children.push_back(Module(id));
    return lane;
}

inline void SetRoutes(OndrelPlayer& player, std::vector<RouteNode> children)
{
    OndrelPlayer::ScopedRackEdit edit(player);
    edit.Routes().children = std::move(children);
}

// The route tree as rows of module ids: "[id]" for a node without children
// (a module, or 0), "[a,b,...]" for a lane.
inline std::string Describe(const RouteNode& root)
{
    std::string text;
    for (const RouteNode& child : root.children)
    {
        text += "[";
        if (child.children.empty())
            text += std::to_string(child.moduleId);
        else
            for (size_t i = 0; i < child.children.size(); ++i)
                text += (i > 0 ? "," : "") + std::to_string(child.children[i].moduleId);
        text += "]";
    }
    return text;
}

// A folder of the running test's own under the temporary folder (CTest runs
// the tests of a program side by side); the test deletes it at the end.
inline juce::File TestWorkFolder(const juce::String& prefix)
{
    const juce::String test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile(prefix + "-" + juce::String(getpid()) + "-" + test);
    folder.createDirectory();
    return folder;
}

// Plays player 0 of a controller through its real output stage, as the
// plug-in processor does: the stage switched on, the edit table published
// before each run, then blocks of a steady input. The rack's reverb (slot 31)
// is kept dry, so that the output is exactly what its section before it made.
class RackAudio
{
public:
    explicit RackAudio(TonvikInterface& owner) : controller(owner), player(*owner.GetPlayer())
    {
        controller.EnableOutputProcessing(true);
    }

    // Runs `blocks` blocks of 128 frames whose every input sample is x (on
    // every channel of the eight a hexaphonic input has, with hexInput); the
    // last block's output.
    const SignalBlock::StereoArea& Run(int blocks, float x, int rate = 48000)
    {
        player.GetParameterBlock(31)[0].SetValue(0.0);
        player.PublishParameterTable();
        for (int b = 0; b < blocks; ++b)
        {
            if (hexInput)
            {
                auto* buses = static_cast<SignalBlock::StereoBusArea*>(in.MakeCleared(SignalBlock::kStereoBuses));
                for (SignalBlock::StereoArea& bus : buses->bus)
                {
                    std::fill(std::begin(bus.left), std::end(bus.left), x);
                    std::fill(std::begin(bus.right), std::end(bus.right), x);
                }
            }
            else
            {
                auto* mono = static_cast<SignalBlock::MonoArea*>(in.MakeCleared(SignalBlock::kMono));
                std::fill(std::begin(mono->samples), std::end(mono->samples), x);
            }
            out.count = 128;
            player.Process(in, out, -1, controllers, nullptr, blockIndex++, rate, -1, -1, -1);
        }
        return out;
    }

    TonvikInterface& controller;
    OndrelPlayer& player;
    bool hexInput = false;
    SignalBlock in{128};
    SignalBlock::StereoArea out{};
    ControllerList controllers;
    int blockIndex = 0;
};

// The patch text inside a saved patch file, or a note of what is wrong.
inline std::string SavedPatchText(const juce::File& file)
{
    const auto tree = ArchiveFileTree::FromFile(file);
    if (tree == nullptr)
        return "(not a patch file)";
    ByteBuffer text;
    if (tree->ReadFile(file.getFileNameWithoutExtension() + ".patch", text).isNotEmpty())
        return "(no patch text)";
    return std::string(reinterpret_cast<const char*>(text.data), static_cast<size_t>(text.size));
}
// Runs blocks of the controller's player with a stand-in tracker in slot 1
// that plays the voices the test gives it.
struct RackRun
{
    explicit RackRun(TonvikInterface& controller) : player(*controller.GetPlayer())
    {
        controller.EnableOutputProcessing(true); // as the plug-in processor does
        player.GetSlot(1).SetProcessor(tracker);
    }
    // From the next block on, a mono sine of the frequency (Hz at 48 kHz)
    // comes in as the guitar.
    void InputSine(float level, double hz)
    {
        sineLevel = level;
        sineStep = 2.0 * 3.14159265358979323846 * hz / 48000.0;
    }
    // Runs count blocks; the peak of both output channels over them.
    float Blocks(int count)
    {
        float peak = 0.0f;
        for (int k = 0; k < count; ++k)
        {
            if (sineLevel > 0.0f)
            {
                auto* mono = static_cast<SignalBlock::MonoArea*>(in.MakeCleared(SignalBlock::kMono));
                for (int i = 0; i < 128; ++i)
                    mono->samples[i] = sineLevel * static_cast<float>(std::sin(sineStep * double(sample++)));
            }
            out.count = 128;
            player.Process(in, out, -1, controllers, nullptr, block++, 48000, -1, -1, -1);
            tracker->out.notes.AgeAll();
            for (int i = 0; i < 128; ++i)
                peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
        }
        return peak;
    }

    OndrelPlayer& player;
    std::shared_ptr<playertest::FakeTracker> tracker = std::make_shared<playertest::FakeTracker>();
    SignalBlock in{128};
    SignalBlock::StereoArea out{};
    ControllerList controllers;
    int block = 0;
    float sineLevel = 0.0f;
    double sineStep = 0.0;
    long sample = 0;
};
} // namespace apptest
