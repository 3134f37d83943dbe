/*
 * Drives a real player one audio block at a time between two fakes: a tracker in slot 1 that
 * supplies the voices, and an output stage that notes what reaches it. PlayerRig::Block sets the
 * block sizes, runs OndrelPlayer::Process and returns its result. Tests set the fakes' public
 * fields before a block and read their counters after it. The rig installs the tracker itself,
 * while a stage has to be handed to the player by the test.
 */
#pragma once

#include "EngineTestSupport.h"
#include "engine/OndrelPlayer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace playertest
{
// A rack processor with every abstract operation answered.
class TestHost : public VSTHostProcessor
{
public:
    std::string GetName() override { return "test host"; }
    int GetNumPrograms() override { return 1; }
    std::string GetProgramName(int) override { return "default"; }
    void SetCurrentProgram(int) override {}
    int GetNumParameters() override { return 0; }
    std::string GetParameterName(int) override { return {}; }
    double GetParameterValue(int) override { return 0.0; }
    void SetParameterValue(int, double) override {}
    bool acceptsMidi() override { return true; }
    bool producesMidi() override { return true; }
};

// Stands in for the tracker in slot 1: answers the audio pass with the frame
// the test set up (or null).
class FakeTracker : public TestHost
{
public:
    // The answer is the fake's own frame, not a copy, so voices stay from block to block until the
    // test edits them. A null input frame still counts as a call but leaves seenDuration as it
    // was.
    OndrelFrame* ProcessAudioFrame(SignalBlock&, OndrelFrame* frame) override
    {
        ++calls;
        if (frame != nullptr)
            seenDuration = frame->durationInMs;
        return answer ? &out : nullptr;
    }
    void Prepare(int rate, int blockSize) override
    {
        preparedRate = rate;
        preparedBlock = blockSize;
        ++prepares;
    }

    // Adds a voice to the answer frame with the given newest values.
    FrameVoice& AddVoice(int32_t id, float pitch, float amplitude, float brightness = 0.4f, int32_t extra = 0)
    {
        // Takes the next free entry, so voices keep the order in which they were added; the caller
        // must stay within the array.
        FrameVoice& v = out.notes.voices[out.notes.count++];
        v.Start(id, static_cast<int>(pitch), pitch, amplitude, brightness, 0, extra);
        v.SetCurrentPitch(pitch);
        v.SetCurrentAmplitude(amplitude);
        v.SetCurrentBrightness(brightness);
        // Ties the frequencies to the voice: id 101 gets 201, 301, 401 and so on, so voices whose
        // ids differ by less than 100 share no value.
        for (int h = 0; h < kFramePartialCount; ++h)
            v.partials[h].frequency = 100.0 * (h + 1) + id;
        return v;
    }

    OndrelFrame out;
    bool answer = true;
    int calls = 0;
    float seenDuration = 0.0f;
    int preparedRate = 0, preparedBlock = 0, prepares = 0;
};

// Records what the player hands the output stage and writes a marker.
class FakeStage : public OndrelPlayer::OutputProcessing
{
public:
    explicit FakeStage(std::atomic<int>* destroyed = nullptr, std::thread::id* destroyedOn = nullptr)
        : destroyedCount(destroyed), destroyedThread(destroyedOn)
    {
    }
    // Both targets belong to the test and must outlive the stage, whichever thread destroys it.
    ~FakeStage() override
    {
        if (destroyedCount != nullptr)
            ++*destroyedCount;
        if (destroyedThread != nullptr)
            *destroyedThread = std::this_thread::get_id();
    }
    void Prepare(double rate) override
    {
        preparedRate = rate;
        ++prepares;
    }
    OndrelFrame* ProcessSlots(int, int, OndrelPlayer*, OndrelFrame* frame, int, int, int) override { return frame; }
    void Process(OndrelPlayer* player, SignalBlock& in, SignalBlock& out, OndrelFrame* frame, int blockIndex, int rate,
                 bool& multiThread) override
    {
        ++calls;
        lastFrames = out.frames;
        // -1 stands for a missing frame, 0 for a frame without voices. It is also the starting
        // value, so check calls first.
        lastVoices = frame != nullptr ? frame->notes.count : -1;
        // Runs inside the player's block, before the marker is written.
        if (onProcess)
            onProcess(*player);
        auto* stereo = out.AsStereo();
        // Index 255 lies beyond a default 128-frame block, so the output area must hold at least
        // 256 samples per channel.
        stereo->left[0] = marker;
        stereo->right[255] = -marker;
        multiThread = reportThreaded;
    }

    std::atomic<int>* destroyedCount;
    std::thread::id* destroyedThread;
    double preparedRate = 0.0;
    int prepares = 0;
    int calls = 0;
    int lastFrames = -1;
    int lastVoices = -1;
    float marker = 0.5f;
    bool reportThreaded = false;
    std::function<void(OndrelPlayer&)> onProcess;
};

// An engine with one player, run block by block.
struct PlayerRig
{
    enginetest::CollectingLogger log;
    // Declaration order matters: the engine is built on the log, and the player on the engine.
    OndrelEngine engine{log};
    std::shared_ptr<OndrelPlayer> player = std::make_shared<OndrelPlayer>(nullptr, &engine);
    std::shared_ptr<FakeTracker> tracker = std::make_shared<FakeTracker>();
    SignalBlock in{128};
    SignalBlock::StereoArea out{};
    ControllerList controllers;

    PlayerRig() { player->GetSlot(1).SetProcessor(tracker); }
    // Drops the rig's player reference while the tracker and buffers still exist.
    ~PlayerRig() { player.reset(); }

    int Block(int rate = 48000, int frames = 128, int outCount = 128, int blockIndex = 0)
    {
        in.frames = frames;
        out.count = outCount;
        return player->Process(in, out, -1, controllers, nullptr, blockIndex, rate, -1, -1, -1);
    }
};
} // namespace playertest
