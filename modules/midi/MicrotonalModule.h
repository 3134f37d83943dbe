#pragma once

#include "core/OndrelFrame.h"
#include "engine/AudioHandOver.h"
#include "framework/OndrelModule.h"
#include "modules/midi/VoiceIdMap.h"
#include "modules/midi/tunings/KeyboardMapping.h"
#include "modules/midi/tunings/Scale.h"
#include "modules/midi/tunings/Tuning.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// Notes retuned to a Scala scale and keyboard map. Every note moves to the
// tuned frequency of its nearest MIDI key (no bending within a key) and
// leaves as a voice of its own (a new id). When a sounding note's output key
// changes (a new tuning, a bend across keys of another size) its voice ends
// and a new one starts in the same block.
//
// It never stands in the rack alone: the retuning module embeds one and hands
// it panel, notes, state and files once a tuning file or a saved file-mode
// state has been loaded (IsLoaded). Until then it holds 12-tone equal
// temperament on middle C.
//
// Threads: ProcessNoteFrame on the audio thread (allocates nothing; the
// voice map is a fixed table), the tick strip on the render thread,
// LoadResource on the browse or load-resource command's thread and
// LoadState / SaveState on the patch threads. A new tuning is built aside
// and handed over whole (AudioHandOver), so a lookup never sees half of one;
// the scale and map it was built from are guarded by a lock the audio thread
// never takes.
class MicrotonalModule : public OndrelModule
{
public:
    static constexpr const char* kWrongFormat = "Wrong file format";
    static constexpr const char* kLoadError = "Error loading tuning file";
    // Map sizes a saved state may give: the tuning's table holds 512 notes.
    static constexpr int32_t kMaxKeyCount = Tunings::Tuning::kNoteCount;

    explicit MicrotonalModule(ModuleAPI& api);
    ~MicrotonalModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    // "file": that tuning file; otherwise the steps and map written by
    // SaveState. False (the sounding tuning kept, the failure posted) when the
    // file is refused or the tuning cannot be built.
    bool LoadState(const LoadData& data) override;
    // A ".scl" scale or ".kbm" map (any case); empty on success, else
    // kWrongFormat or kLoadError. A file that reads but cannot be tuned with
    // the other half is kept (a matching partner may follow) while the
    // sounding tuning stays.
    std::string LoadResource(const std::string& path) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    PanelAppearance GetPanelStyle() override;

    // Set by the first successful LoadResource or LoadState; never cleared.
    bool IsLoaded() const { return loaded.load(); }
    // The tick strip's texture: a box over the whole texture at grey 0.7.
    void FillTickTexture();
    // The retuned pitch of x under the sounding tuning: the note of the tuned
    // frequency of floor(x + 0.5). Off the audio thread.
    float RetunedPitch(double x);
    // Copies of the scale and map the next save writes.
    Tunings::Scale GetScale();
    Tunings::KeyboardMapping GetMapping();

    // The retuned pitch of x in a tuning.
    static float RetunedPitch(const Tunings::Tuning& tuning, double x);

    OndrelFrame output;
    VoiceIdMap sources; // output voice id -> the input voice id it renders
    Texture* tickTexture = nullptr;

private:
    // Builds the tuning of scale and map (under settingsLock) and hands it
    // over; false, with the sounding tuning kept, when it cannot be built.
    bool Rebuild();
    std::mutex settingsLock;
    Tunings::Scale scale;
    Tunings::KeyboardMapping mapping;
    AudioHandOver<Tunings::Tuning> tuning;
    std::atomic<bool> loaded{false};
};
