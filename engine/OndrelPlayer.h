#pragma once

#include "core/CanvasColor.h"
#include "core/NoteMask.h"
#include "core/OndrelFrame.h"
#include "core/SeqLock.h"
#include "core/juce/LockFreeFifo.h"
#include "engine/AudioHandOver.h"
#include "engine/OndrelActor.h"
#include "engine/OndrelEngineObserver.h"
#include "engine/ParameterTables.h"
#include "engine/PluginManager.h"
#include "engine/ProcessorHandOver.h"
#include "framework/PanelAppearance.h"
#include "framework/PortType.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class MotherModuleAPI;
class OndrelEngine;
class LiveTrack;
class LiveAudio;

// The identity of a route node: never 0, never given to two nodes made in one
// run, kept by copies and moves. A place asked for while one tree was live is
// kept as this id, never as an address: a later tree's node may sit at the
// same address, but never carries the same id.
using RouteNodeId = uint64_t;

// A fresh id (any thread).
RouteNodeId NextRouteNodeId();

// One node of the rack's routing: a chain (module id 0) with child nodes, or
// a module.
struct RouteNode
{
    std::vector<RouteNode> children;
    int32_t moduleId = 0;
    RouteNodeId nodeId = NextRouteNodeId();

    // A new empty child at index, or at the end when index is past the last.
    RouteNode& InsertChild(size_t index);
    // Appends empty children until one exists at index.
    RouteNode& EnsureChild(size_t index);
    // The child at index (made when missing) becomes a node of moduleId
    // without children.
    RouteNode& SetChild(size_t index, int32_t moduleId);
};

// What sits in one rack slot. Filled by the controller when it places a
// module; reset when the slot is cleared.
struct HostEntry
{
    std::atomic<int32_t> slotIndex{0};
    std::atomic<int32_t> moduleId{0}; // 0 = empty
    std::string name;
    std::atomic<bool> active{false};
    std::atomic<bool> threaded{false};
    // The module's panel as the rack lays it out: width in rack units (0
    // after a reset: a module without a panel), the second field, the colour
    // and the switch mode.
    float panelWidth = 0.0f;
    int32_t panelSecond = 0;
    CanvasColor colour; // opaque black after a reset
    int32_t extra = 0;  // the switch mode

    void Reset();
    PanelAppearance Appearance() const { return PanelAppearance{panelWidth, panelSecond, colour, extra}; }
};

// The route tree and the host table as the audio thread sees them for one
// block: a copy made on the message thread each time either changes.
struct RackSnapshot
{
    struct Host
    {
        int32_t slotIndex = 0;
        int32_t moduleId = 0;
        bool active = false;
        bool threaded = false;
    };

    RouteNode routes;
    Host hosts[100];

    // Entry index of the first of hosts 0..35 that carries moduleId, or -1.
    int FindHost(int32_t moduleId) const;
};

// Times one call against the block duration and folds the result into one of
// the player's CPU loads (0.9 old + 0.1 new) when the block lasts over 1 ms.
struct CpuMeter
{
    bool enabled = false;
    float durationMs = 0.0f;
    float* target = nullptr;
    int64_t startTick = 0;

    void Start(float* load, float blockMs);
    void Finish();
};

// One running rack. The engine calls Process once per block on the audio
// thread: the player runs rack slot 1 (the tracker), follows the tracker's
// voices into its own output frame, feeds a live track when one exists and
// hands the rest of the rack to its output stage.
//
// Message-thread data reaches the audio thread only through hand-overs: the
// parameter tables (publish, then a try-locked take), the route tree and host
// table (a snapshot published by PublishRack), the output stage (a pending
// slot taken at the next block), the live track and live audio, and each
// slot's processor. The audio thread never waits, never deletes what the
// message thread made and never reads what the message thread is editing.
class OndrelPlayer : public OndrelActor, public OndrelEngineObserver
{
public:
    static constexpr int kSlots = 100;
    // One CPU load per rack slot: its share of the block time, smoothed.
    using CpuLoads = std::array<float, kSlots>;
    static constexpr int kLookupHosts = 36; // hosts a module id can be found in
    static constexpr int kTrackerSlot = 1;
    static constexpr int kMaxFrames = 256;
    static constexpr int kMinSampleRate = 44100;
    static constexpr int kMaxSampleRate = 48000;

    // The rest of the rack after the tracker: runs every other slot along the
    // route tree and renders the stereo output into out.
    class OutputProcessing
    {
    public:
        virtual ~OutputProcessing() = default;
        virtual void Prepare(double sampleRate) = 0;
        // Runs rack slots first..last on a fresh block; the frame that comes
        // out of the last one (or frame).
        virtual OndrelFrame* ProcessSlots(int first, int last, OndrelPlayer* player, OndrelFrame* frame, int frames,
                                          int blockIndex, int sampleRate) = 0;
        virtual void Process(OndrelPlayer* player, SignalBlock& in, SignalBlock& out, OndrelFrame* frame,
                             int blockIndex, int sampleRate, bool& multiThread) = 0;
    };

    OndrelPlayer(MotherModuleAPI* api, OndrelEngine* engine);
    ~OndrelPlayer() override;

    // Processor2 --------------------------------------------------------------
    void Prepare(int sampleRate) override;
    void Release() override;
    // One player block; 1 when processed, 0 when refused (rate outside
    // 44,100..48,000 Hz or more than 256 frames in or out).
    int Process(SignalBlock& in, SignalBlock::StereoArea& out, int program, const ControllerList& controllers,
                juce::AudioPlayHead* playHead, int blockIndex, int sampleRate, int64_t filePosition, int64_t fileLength,
                int referenceNote) override;
    bool acceptsMidi() override { return true; }
    bool producesMidi() override { return true; }

    // OndrelEngineObserver: the player reacts to no engine notification.
    void OnMessage(int, const juce::String&) override {}

    // Rack (message thread) ---------------------------------------------------
    PluginManager& GetSlot(int index) { return slots[index]; }
    // The CPU loads the audio thread meters into: audio thread (and the
    // output stage's chain threads) only.
    float* GetCpuMeter() { return cpuLoads.data(); }
    // Any thread: the CPU loads as the last block left them, copied whole.
    CpuLoads ReadCpuLoads() const { return publishedCpuLoads.Read(); }
    void EnableOutputProcessing(bool enable) { outputEnabled.store(enable); }
    // The stage waits as pending until the next block, which takes it over
    // and prepares it (null: no stage from then on). The stage it replaces is
    // deleted on the message thread, by a later call or with the player.
    void SetOutputProcessing(std::unique_ptr<OutputProcessing> stage);
    // Clears rack slot host: its records (when resetRecords) and cables into
    // them, its host entry and its processor.
    void ResetSlotParameters(int host, bool resetRecords);
    // Moves a module to the node of the route tree with id target, or deletes
    // it from the tree (target 0). False, with nothing changed, when no node
    // of the live tree has that id (the tree was replaced meanwhile).
    bool RemoveRoute(int moduleId, RouteNodeId target);
    void CloseAllPluginWindows();
    bool StartLiveTrack(int bpm);
    void StopLiveTrack();
    // Plays the live track back: stops it, then runs it without recording.
    // Nothing happens without a track.
    void PlayLiveTrack();
    // Seeks the live track to ms and its audio recorder's reading to the
    // same time.
    void LocateLiveTrack(int ms);
    // Notes struck within 20 ms of a block's end, one entry per sixteenth of
    // the live track's tempo (entry = sixteenth mod 32, cleared when its
    // sixteenth begins), and while the track records per sixteenth of the
    // track position from 0. Written by the audio thread; read on it or while
    // no block runs.
    static constexpr int kLiveHistory = 32;
    static constexpr int kLiveRecordedSixteenths = 1000;
    NoteMask GetLiveNoteHistory(int entry) const { return liveNoteHistory[entry & (kLiveHistory - 1)]; }
    NoteMask GetLiveRecordedNotes(int sixteenth) const
    {
        return sixteenth >= 0 && sixteenth < kLiveRecordedSixteenths ? liveRecordedNotes[sixteenth] : 0;
    }

    // The route tree and host table are edited on the message thread under the
    // rack lock; PublishRack hands a copy of both to the audio thread. The
    // player's own edits publish themselves; whoever else edits calls it.
    juce::CriticalSection& GetRackLock() { return rackLock; }
    // Raised by the patch loaders for the length of a whole-rack load.
    void SetLoading(bool on) { loadingFlag.store(on ? 1 : 0); }
    bool IsLoading() const { return loadingFlag.load() != 0; }
    RouteNode& GetRoutes() { return routes; }
    HostEntry& GetHost(int index) { return hosts[index]; }
    void PublishRack();
    // The copy of the route tree and host table last published (any thread;
    // never waits for the rack lock).
    std::shared_ptr<const RackSnapshot> GetPublishedRack() const { return rack.Get(); }

    // Holds the rack lock for an edit of the route tree or host table and
    // publishes the result when it ends.
    class ScopedRackEdit
    {
    public:
        explicit ScopedRackEdit(OndrelPlayer& p) : player(p) { player.rackLock.enter(); }
        ~ScopedRackEdit()
        {
            player.PublishRack();
            player.rackLock.exit();
        }
        RouteNode& Routes() { return player.routes; }
        HostEntry& Host(int index) { return player.hosts[index]; }

    private:
        OndrelPlayer& player;
        JUCE_DECLARE_NON_COPYABLE(ScopedRackEdit)
    };

    // Parameter tables --------------------------------------------------------
    bool SetParameterRecord(int host, int parameter, const ParameterRecord& record)
    {
        return tables.SetRecord(host, parameter, record);
    }
    void PublishParameterTable() { tables.Publish(); }
    bool TakeParameterTable() { return tables.Take(blockCounter.load()); }
    // Publish, then wait (up to about 20 ms) until the audio thread has taken it.
    void PublishAndWait();
    ParameterTables& GetTables() { return tables; }
    ParameterRecord* GetParameterBlock(int host) { return tables.EditBlock(host); }
    const ParameterRecord* GetDrawnParameterBlock(int host) const { return tables.AudioBlock(host); }
    int32_t GetBlockCounter() const { return blockCounter.load(); }
    int32_t GetTableTakeBlock() const { return tables.GetTableTakeBlock(); }

    int32_t GetPortType(int host, int parameter) const { return portTypes[host][parameter]; }
    void SetPortType(int host, int parameter, int32_t type) { portTypes[host][parameter] = type; }

    // Shared state ------------------------------------------------------------
    bool IsMultiThreaded() const { return multiThread.load(); }
    std::atomic<bool> muteRequest{false};
    std::atomic<bool> muted{false};
    MotherModuleAPI* GetModuleAPI() const { return api; }
    OndrelEngine* GetOndrelEngine() const { return engine; }
    int GetSampleRate() const { return sampleRate; }
    LockFreeFifo<int64_t, 100>& GetEventFifo(int i) { return eventFifos[i]; }
    std::shared_ptr<LiveTrack> GetLiveTrack() const { return liveTrack.Get(); }
    std::shared_ptr<LiveAudio> GetLiveAudio() const { return liveAudio.Get(); }

    // Audio thread, inside Process only: the rack as published for this block.
    const RackSnapshot* GetRack() const { return blockRack; }
    // The player's note frame (valid for reading on the audio thread).
    OndrelFrame& GetOutputFrame() { return outputFrame; }
    OndrelFrame& GetTrackerInputFrame() { return trackerInputFrame; }

private:
    // Follows the tracker frame's voices into the output frame (step of one block).
    void FollowTracker(const OndrelFrame* tracker, float durationMs);
    void TakePendingOutputStage(int sampleRate);
    OutputProcessing* ActiveStage() const { return outputStages.Active(); }

    juce::CriticalSection rackLock;
    MotherModuleAPI* api = nullptr;
    std::atomic<bool> outputEnabled{false};
    LockFreeFifo<int64_t, 100> eventFifos[3];
    CpuLoads cpuLoads{};
    // cpuLoads at the end of every block, for the panels.
    SeqLock<CpuLoads> publishedCpuLoads;
    AudioHandOver<LiveTrack> liveTrack;
    AudioHandOver<LiveAudio> liveAudio;
    NoteMask liveNoteHistory[kLiveHistory] = {};
    NoteMask liveRecordedNotes[kLiveRecordedSixteenths] = {};
    int64_t liveHistorySixteenth = std::numeric_limits<int64_t>::min();
    void FollowLiveTrack(const LiveTrack& track, float blockMs); // audio thread
    OndrelEngine* engine = nullptr;
    OndrelFrame outputFrame;
    OndrelFrame trackerInputFrame;

    // Output stage: the audio thread owns the active one and takes a pending
    // one over at the start of a block; the replaced one is deleted on the
    // message thread.
    ProcessorHandOver<OutputProcessing> outputStages;
    SignalBlock stageOutput; // the local output block, made once

    std::atomic<bool> multiThread{false};
    std::atomic<uint8_t> loadingFlag{0};
    int32_t sampleRate = 0;
    PluginManager slots[kSlots];
    RouteNode routes;
    AudioHandOver<RackSnapshot> rack;
    const RackSnapshot* blockRack = nullptr;
    std::atomic<int32_t> blockCounter{0};
    ParameterTables tables;
    HostEntry hosts[kSlots];
    int32_t portTypes[kSlots][ParameterTables::kParameters];

    JUCE_DECLARE_NON_COPYABLE(OndrelPlayer)
};
