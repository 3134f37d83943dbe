#pragma once

// Rack pieces for the tests of module loading and patches: a slot processor
// with a chosen name and state, placed into player 0 with a module id.
#include "ControllerTestSupport.h"

#include "core/ByteBuffer.h"
#include "core/FFT.h"
#include "engine/OndrelPlayer.h"
#include "engine/VSTHostProcessor.h"
#include "framework/ArchiveFileTree.h"
#include "framework/FileTree.h"
#include "framework/LoadData.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/OndrelModule.h"
#include "support/FluidsynthRender.h"
#include "tests/engine/PlayerTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace apptest
{
// The module a module host in slot holds, as Module; nullptr when the slot
// holds no module host or another module.
template <typename Module = OndrelModule>
Module* ModuleIn(TonvikInterface& controller, int slot)
{
    auto* host = dynamic_cast<ModuleHostProcessor*>(controller.GetSlot(slot).get());
    return host != nullptr ? dynamic_cast<Module*>(host->GetModule()) : nullptr;
}

// "name" made into host through MakeChainEntry and put into the empty place
// of the lane route (children index of the routes).
inline void PlaceInLane(TonvikInterface& controller, int host, const char* name, size_t lane, size_t place)
{
    ASSERT_EQ(controller.MakeChainEntry(host, name, LoadData{}, false), "") << name;
    OndrelPlayer& player = *controller.GetPlayer();
    OndrelPlayer::ScopedRackEdit edit(player);
    RouteNode& chain = edit.Routes().children.at(lane);
    ASSERT_GT(chain.children.size(), place);
    ASSERT_EQ(chain.children[place].moduleId, 0);
    chain.children[place].moduleId = player.GetHost(host).moduleId.load();
}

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

// The default rack named rack with each entry's name made into its slot
// through MakeChainEntry, in order, as the one lane after the tracker.
inline void BuildLaneRack(TonvikInterface& controller, const char* rack,
                          std::initializer_list<std::pair<int, const char*>> entries)
{
    OndrelPlayer& player = *controller.GetPlayer();
    controller.BuildDefaultRack(rack);
    RouteNode lane;
    for (const auto& [slot, name] : entries)
    {
        ASSERT_EQ(controller.MakeChainEntry(slot, name, LoadData{}, false), "") << name;
        lane.children.push_back(Module(player.GetHost(slot).moduleId.load()));
    }
    SetRoutes(player, {lane});
}

// A module made by name into a slot: the slot's name and the type of the
// module its host holds.
struct MadeModule
{
    int slot;
    const char* name;
    const std::type_info& module;
};

// Each module stands in its slot under its name, hosted as its type.
inline void ExpectMadeModules(TonvikInterface& controller, std::initializer_list<MadeModule> modules)
{
    for (const MadeModule& c : modules)
    {
        ASSERT_NE(controller.GetSlot(c.slot), nullptr) << c.name;
        EXPECT_EQ(controller.GetSlot(c.slot)->GetName(), c.name);
        OndrelModule* module = ModuleIn(controller, c.slot);
        ASSERT_NE(module, nullptr) << c.name;
        EXPECT_EQ(typeid(*module), c.module) << c.name;
    }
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

// The note through the rack's real output stage at the rate, 128 frames a
// block, the rack's reverb (slot 31) kept dry; the left output.
inline std::vector<float> PlayThroughRack(TonvikInterface& controller, const std::vector<float>& note, int rate)
{
    OndrelPlayer& player = *controller.GetPlayer();
    controller.EnableOutputProcessing(true);
    player.GetParameterBlock(31)[0].SetValue(0.0);
    player.PublishParameterTable();
    SignalBlock in(128);
    SignalBlock::StereoArea out{};
    ControllerList controllers;
    std::vector<float> heard;
    for (size_t start = 0, block = 0; start < note.size(); start += 128, ++block)
    {
        auto* mono = static_cast<SignalBlock::MonoArea*>(in.MakeCleared(SignalBlock::kMono));
        for (size_t k = 0; k < 128 && start + k < note.size(); ++k)
            mono->samples[k] = note[start + k];
        out.count = 128;
        player.Process(in, out, -1, controllers, nullptr, static_cast<int>(block), rate, -1, -1, -1);
        heard.insert(heard.end(), out.left, out.left + 128);
    }
    return heard;
}

// The largest magnitude of the samples.
inline float PeakOf(const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

// after is before again sample for sample, within 1e-5 of before's peak
// (which must be above 0.01).
inline void ExpectSameSamples(const std::vector<float>& after, const std::vector<float>& before)
{
    ASSERT_EQ(after.size(), before.size());
    const float peak = PeakOf(before);
    ASSERT_GT(peak, 0.01f);
    for (size_t n = 0; n < before.size(); ++n)
        ASSERT_NEAR(after[n], before[n], 1e-5f * peak) << "sample " << n;
}

// A steel-guitar E3 rendered by fluidsynth at the rate: 0.3 s starting at
// 0.1 s, seconds long in all (silence where fluidsynth gave nothing).
inline std::vector<float> GuitarNote(int rate, double seconds)
{
    std::vector<float> note =
        fluidtest::Render({{0.1, 0.3, 52}}, 25, rate, ::testing::TempDir() + "tonvik-rack-guitar-note");
    note.resize(static_cast<size_t>(seconds * rate), 0.0f);
    return note;
}

// The strongest frequency of the first 8192 samples (Hann window, the peak
// placed between bins by a parabola through the log magnitudes), in Hz.
inline double StrongestFrequency(const std::vector<float>& samples, double rate)
{
    constexpr int n = 8192;
    std::unique_ptr<FFT> fft(CreateFFT(n, 0));
    AlignedFloatArray input(n);
    for (int i = 0; i < n; ++i)
        input[uint32_t(i)] = samples[size_t(i)] * float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / n));
    std::vector<float> m(n / 2);
    fft->Magnitudes(input.data, m.data(), n / 2);
    int top = 1;
    for (int k = 2; k < n / 2 - 1; ++k)
        if (m[size_t(k)] > m[size_t(top)])
            top = k;
    const double a = std::log(m[size_t(top - 1)]), b = std::log(m[size_t(top)]), c = std::log(m[size_t(top + 1)]);
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (top + offset) * rate / n;
}

// The MIDI note (fractional) of a frequency in Hz.
inline double NoteOfFrequency(double hz)
{
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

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

// The left output while the stand-in tracker holds a voice at note
// (velocity 100) and the one lane holds only slot: blocks 8 to 79 of 80,
// after the parameters are taken as the rack view does every frame.
inline std::vector<float> HeldVoiceOutput(TonvikInterface& controller, int slot, float note)
{
    OndrelPlayer& player = *controller.GetPlayer();
    SetRoutes(player, {Lane({player.GetHost(slot).moduleId.load()})});
    controller.GetModuleHost()->SnapshotParameters();
    RackRun run(controller);
    run.tracker->AddVoice(4001, note, 100.0f);
    std::vector<float> out;
    for (int b = 0; b < 80; ++b)
    {
        run.Blocks(1);
        if (b >= 8)
            out.insert(out.end(), run.out.left, run.out.left + 128);
    }
    return out;
}
} // namespace apptest
