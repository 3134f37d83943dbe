#pragma once

#include "core/OndrelFrame.h"
#include "engine/ProcessorHandOver.h"
#include "framework/OndrelModule.h"
#include "framework/SlotMachineSelector.h"
#include "instruments/samplers/AllNotesSamples.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

// The rack's "All Notes": plays a folder of ".stereo" recordings (as the
// "Sample Recorder" writes them) so that a recorded instrument can be heard.
// It does not follow the played notes: while WALK is on it makes its own note
// frame that steps through notes 36..86, one step of kWalkPeriod blocks each
// (the note sounds in the first kWalkPeriod - 200 blocks), and for each of its
// voices plays the recording of that note whose velocity lies nearest, block
// by block, without pitch shifting or envelope.
//
// State text: "enable" (parameter 0, a value or its cable) and "folder" (the
// loaded folder in double quotes).
//
// Threads:
//   - LoadFolder / LoadResource / LoadState (the loading or command thread)
//     build the whole sample set and publish it through a ProcessorHandOver;
//     the audio pass adopts it at a block start and never frees one.
//   - ProcessAudioFrame (audio thread) runs the walk and mixes the records;
//     it allocates, locks and logs nothing.
//   - The panel (render thread): WALK and the velocity reel. The velocity
//     list is shared with the loaders under a mutex (never the audio thread).
class AllNotesModule : public OndrelModule
{
public:
    static constexpr int32_t kWalkPeriod = 1324;
    static constexpr int32_t kSilentBlocks = 200;
    static constexpr int32_t kFirstNote = 36;
    static constexpr int32_t kLastNote = 86;
    static constexpr int32_t kWalkVelocity = 81;
    static constexpr const char* kMissing = " doesnt exist";

    // The velocities of every folder loaded so far (and 100); choosing one
    // changes nothing.
    class VelocitySelector : public OndrelModule::SlotMachineSelector
    {
    public:
        explicit VelocitySelector(AllNotesModule& owner) : module(owner) {}
        int GetNumItems() override;
        std::string GetItemName(int i) override;

    private:
        AllNotesModule& module;
    };

    AllNotesModule(ModuleAPI& api, const LoadData& data);
    ~AllNotesModule() override;

    // Loads every ".stereo" file below folder (replacing the recordings) and
    // adds their velocities to the reel. Damaged files are skipped and logged.
    // Returns "" (nothing here fails as a whole).
    std::string LoadFolder(const std::string& folder);

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    // A path that exists loads the folder that holds it; else the path
    // followed by " doesnt exist".
    std::string LoadResource(const std::string& path) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    PanelAppearance GetPanelStyle() override;

    // WALK as the panel's button sets it: on or off, and the walk starts again
    // at note 36 once the current step has run out.
    void PressWalk();
    bool IsWalking() const { return walk.load(); }
    std::string GetFolder() const;
    std::set<int32_t> GetVelocities() const;
    // The set the next block plays (only while no audio runs: tests, set-up).
    std::shared_ptr<AllNotesSampleSet> GetInstalledSamples() const { return samples.Installed(); }
    // The generated frame of the last block (audio thread, or tests).
    const OndrelFrame& GetWalkFrame() const { return walkFrame; }
    int32_t GetWalkNote() const { return walkNote; }

    // The WALK button's cell within the panel.
    static Sprite WalkButtonCell(ModuleAPI& api, const Sprite& panel);

    VelocitySelector velocitySelector{*this};

private:
    void AdvanceWalk(const OndrelFrame& incoming);

    std::atomic<bool> walk{false};
    std::atomic<bool> restartWalk{false};   // set by WALK, taken by the audio pass
    std::atomic<bool> selectorStale{false}; // set by a load, taken by the paint
    OndrelFrame walkFrame;
    int32_t walkCounter = 1;
    int32_t walkNote = 0;

    ProcessorHandOver<AllNotesSampleSet> samples;

    mutable std::mutex shared; // folder and velocities (never the audio thread)
    std::string folder;
    std::set<int32_t> velocities{100};

    Texture* walkTexture = nullptr;
    Texture* selectorTexture = nullptr;
};
