#pragma once

#include "framework/BPMSelector.h"
#include "tracks/LiveTracksModule.h"
#include "tracks/SegmentLayer.h"
#include "tracks/TrackRegion.h"

#include <memory>
#include <vector>

// The rack's "LiveTrack": the loop recorder and player of LiveTracksModule
// with recordings of up to 999 seconds, which sounds the voices of its frame
// itself and shows the loop as a scrolling note roll.
//
// Audio pass: additive resynthesis of the first 6 voices of the frame, 11
// partials each at the partials' measured amplitudes, into the left channel
// (the right stays silent); every amplitude glides linearly to its new target
// across the block, so a note whose partials drop to 0 fades out over one
// block. The sum is not scaled.
//
// Panel (TrackPanel.cpp): the shared loop controls over a note roll with the
// current position at a third of the width, `zoom` the width of one beat (the
// vertical wheel, 0.01 to 1), the arrow keys moving the loop start by a beat.
// Dragging draws a region that carries a tempo reel (BPMSelector); a click
// on a reel opens its whole list. Regions and their tempos are not saved.
//
// Threads: as its base; ProcessAudioFrame on the audio thread (no allocation,
// no lock); the panel on the render thread, which writes only the clear
// request, the loop start (arrow keys) and its own regions.
class TrackModule : public LiveTracks::LiveTracksModule, private BPMSelector::Owner
{
public:
    using BPMSelector = ::BPMSelector;

    static constexpr int32_t kLongestRecordingSeconds = 999;
    static constexpr int kVoices = 6;
    static constexpr int kPartials = 11;
    static constexpr int kPitchClasses = 12;
    static constexpr int kClassSegments = 128;
    static constexpr int kWhiteSegments = 256;
    static constexpr int kRows = 15;
    static constexpr int kLeftArrow = 65573;
    static constexpr int kRightArrow = 65575;
    static constexpr double kLeastZoom = 0.01;
    static constexpr double kMostZoom = 1.0;
    static constexpr float kNow = 0.33f; // where the current position is drawn

    TrackModule(ModuleAPI& api, int32_t maxRecordSeconds, const LoadData& data);
    ~TrackModule() override;

    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void PaintWithEvents(const Sprite& panel, MouseState& mouse, const KeyState& keys, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    // The note roll in view at the song position.
    void PaintTrackRoll(const Sprite& view, double songPosition);
    // The region's outline at the song position; returns its full-height
    // column, where its reel goes.
    Sprite PaintRegion(const Sprite& view, const TrackRegion& region, double songPosition);

    double GetZoom() const { return zoom; }
    const std::vector<TrackRegion>& GetRegions() const { return regions; }
    BPMSelector& GetSelector(size_t region) { return *selectors[region]; }

private:
    void OpenTempoList(BPMSelector& selector) override;
    void TempoChosen(BPMSelector& selector, int32_t bpm) override;
    void PaintRegions(const Sprite& panel, MouseState& mouse);
    void AddRegion(const TrackRegion& region);

    int32_t selectedRegion = -1;
    std::vector<std::unique_ptr<BPMSelector>> selectors;
    Texture* hoverBox = nullptr;
    Texture* beatBox = nullptr;
    Texture* gridLine = nullptr;
    Texture* beatLine = nullptr;
    Texture* edge = nullptr;
    float amplitude[kVoices + 2][kPartials + 1] = {};
    float phase[kVoices + 2][kPartials + 1] = {};
    bool resynthesisReset = true;
    double zoom = 0.03;
    std::vector<TrackRegion> regions;
    std::vector<Texture*> regionTextures;
    SegmentLayer<kClassSegments> classLayers[kPitchClasses];
    SegmentLayer<kWhiteSegments> whiteLayer;
    float nowLine[4] = {};
};
