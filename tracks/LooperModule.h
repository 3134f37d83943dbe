#pragma once

#include "tracks/LiveTracksModule.h"
#include "tracks/SegmentLayer.h"

// The rack's "Looper": the loop recorder and player of LiveTracksModule with
// recordings of at most 30 seconds. Its audio pass is the base's (the frame
// passes on unchanged).
//
// Its panel (LooperPanel.cpp) holds the shared loop controls over a circular
// loop display: a hand at the loop start, a hand at the song position (one
// turn per four beats) and one arc per recorded note, its radius the note's
// height on the display scale, its colour its pitch class; the notes being
// recorded and the played part of the notes now sounding are drawn again in
// white. The overlay's horizontal wheel sets the engine's block index.
//
// Threads: as its base; the panel on the render thread, reading the
// recorder's fields and writing only the clear request.
class LooperModule : public LiveTracks::LiveTracksModule
{
public:
    static constexpr int32_t kLongestRecordingSeconds = 30;
    static constexpr int kPitchClasses = 12;
    static constexpr int kClassSegments = 128;
    static constexpr int kWhiteSegments = 256;

    LooperModule(ModuleAPI& api, int32_t maxRecordSeconds, const LoadData& data);

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    int PaintOverlay(const Sprite& panel, MouseState& mouse) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    // The circular display in rect: the hands, then the arcs of the loop of
    // loopLength blocks that starts at loopStart (quarter notes), placed so
    // that the note now playing (passes into the loop) sits under the
    // loop-start hand.
    void PaintLoopDisplay(const Sprite& rect, const MouseState& mouse, CanvasColor colour, float loopStart,
                          double songPosition, float passes, int32_t loopLength);

    const Texture* BeatBoxTexture() const { return beatBox; }
    const Texture* OverlayTexture() const { return overlayStrip; }

private:
    void AddArc(SegmentLayer<kWhiteSegments>* white, SegmentLayer<kClassSegments>* layer, float from, float span,
                float stepLimit, float radius, float playedUpTo);

    int32_t mode = 0; // the panel style's mode only
    Texture* background = nullptr;
    Texture* beatBox = nullptr;
    Texture* overlayStrip = nullptr;
    Texture* frame = nullptr;
    Texture* dimFrame = nullptr;
    Texture* disc = nullptr;
    SegmentLayer<kClassSegments> classLayers[kPitchClasses];
    SegmentLayer<kWhiteSegments> whiteLayer;
    float startHand[4] = {};
    float positionHand[4] = {};
};
