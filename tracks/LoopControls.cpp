// The controls the looper and the track module panels share, and what both
// read of the recorder to draw it. Render thread.
#include "core/CanvasColor.h"
#include "core/Texture.h"
#include "core/TransportState.h"
#include "framework/ModuleAPI.h"
#include "tracks/LiveTracksModule.h"

#include <algorithm>
#include <cmath>

namespace LiveTracks
{
namespace
{
// More boxes than this would be thinner than a pixel on any panel.
constexpr double kMostBeatBoxes = 4096.0;

// Works in single precision throughout, dividing the seconds of a beat by the seconds of a block:
// 120 BPM at 48,000 Hz gives 0.5 over 128/48,000, or 187.5 blocks. The tempo must not be zero, so
// the caller below clamps or tests it first.
double BlocksPerBeatF(double tempo, double rate)
{
    return static_cast<double>((60.0f / static_cast<float>(tempo)) /
                               (static_cast<float>(LiveTracksModule::kBlockFrames) / static_cast<float>(rate)));
}
} // namespace

bool LiveTracksModule::OnTheBeat(float songPosition)
{
    // Subtracting the floor keeps the fraction from 0 up to 1 for negative positions too, so the
    // initial position of -1.0 counts as on the beat.
    return songPosition - std::floor(songPosition) < 0.1f;
}

LiveTracksModule::BeatRow LiveTracksModule::CurrentBeatRow(double songPosition, int32_t tempo) const
{
    BeatRow row;
    const double bpb = BlocksPerBeatF(std::max(1, tempo), sampleRate);
    // Blocks since the loop start, rounded to the nearest. At 187.5 blocks per beat, 2.5 beats
    // after the start give 469; a recording then has floor(469 / 187.5) + 1 = 3 boxes, lit up to
    // index 2.
    const double d = std::floor((songPosition - recordStart.load()) * bpb + 0.5);
    double count = 0.0;
    if (recording.load())
        count = std::floor(d / bpb) + 1.0;
    else if (const double saved = savedBpm.load(); saved > 0.0)
        count = std::floor(loopLength.load() / BlocksPerBeatF(saved, sampleRate) + 0.5);
    // Written as a negation so that NaN gives an empty row too. A recording whose start still lies
    // ahead and a loop shorter than half a beat also end here.
    if (!(count >= 1.0))
        return row;
    row.count = static_cast<int32_t>(std::min(count, kMostBeatBoxes));
    // The remainder starts the row again on each pass of a finished loop: 10 beats into an 8-beat
    // loop, the boxes are lit up to index 2.
    if (d > 0.0)
        row.lit = static_cast<int32_t>(std::fmod(std::trunc(d / bpb), static_cast<double>(row.count)));
    return row;
}

float LiveTracksModule::DisplayPasses(double songPosition) const
{
    if (recording.load())
        return 1.0f;
    const float bpm = static_cast<float>(savedBpm.load());
    const int32_t length = loopLength.load();
    if (bpm == 0.0f || length <= 0)
        return 1000.0f;
    const float bpb = (60.0f / bpm) / (kBlockFrames / static_cast<float>(sampleRate));
    // The divisor is the loop's length in beats: 1500 blocks at 187.5 per beat are 8 beats, so 20
    // quarter notes after the start make 2.5 passes.
    const float passes = (static_cast<float>(songPosition) - recordStart.load()) / (static_cast<float>(length) / bpb);
    return std::isfinite(passes) ? passes : 0.0f;
}

int32_t LiveTracksModule::DisplayLength() const
{
    return recording.load() ? recordingLength.load() : loopLength.load();
}

void LiveTracksModule::PaintLoopControls(const Sprite& panel, MouseState& mouse, Texture* beatBox)
{
    const TransportState position = api.GetPosition();
    const float beat = OnTheBeat(lastSongPosition.load()) ? 1.0f : 0.0f;

    const Sprite record = api.LayoutRect(panel, 0.75f, 0.77f, 0.25f, 0.22f, 1.0f);
    DrawSwitch(record, parameterTextures[kRecord], kRecord, 'O', mouse);
    api.RegisterWidget(PluginHostID(0), kRecord, record);

    const BeatRow row = CurrentBeatRow(position.songPosition, position.tempo);
    if (row.count >= 1 && beatBox != nullptr)
    {
        const Sprite boxes = api.LayoutRect(panel, 0.25f, 0.92f, 0.5f, 0.05f, 0.0f);
        for (int32_t i = 0; i < row.count; ++i)
            api.DrawSprite(boxes.Column(i, row.count).ScaledWidth(0.8f), beatBox, 0.0f, i <= row.lit ? 1.0f : 0.0f);
    }

    const Sprite clear = api.LayoutRect(panel, 0.33f, 0.445f, 0.33f, 0.22f, 1.0f);
    // Only a request is stored here, because the event list allows one writing thread and the
    // render thread is not it.
    if (mouse.clicked != 0 && mouse.mute == 0 && mouse.Over(clear))
        clearRequested.store(true);
    DrawSwitch(clear, parameterTextures[kClear], kClear, beat, 'S', mouse);

    DrawKnob(panel, mouse, kKnob, 0.0f, 0.11f, 0.25f, 0.22f, beat);

    const Sprite playback = api.LayoutRect(panel, 0.0f, 0.77f, 0.25f, 0.22f, 1.0f);
    DrawSwitch(playback, parameterTextures[kPlayback], kPlayback, '>', mouse);
    api.RegisterWidget(PluginHostID(0), kPlayback, playback);
}

bool LiveTracksModule::DrawLoopParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr)
        return false;
    const Canvas2::Style& style = GetStyle();
    switch (i)
    {
        case kPlayback: texture->DrawSwitch('>', false, selected, style); return true;
        case kRecord: texture->DrawSwitch('O', false, selected, style); return true;
        case kClear: texture->DrawSwitch('S', false, selected, style); return true;
        case kRecordInputA:
        case kRecordInputB: texture->DrawButton(true, style, "RECORD CC"); return true;
        case kPlayInputA:
        case kPlayInputB: texture->DrawButton(true, style, "PLAY CC"); return true;
        // The knob ends here as well, so for kKnob the caller is told that nothing was drawn.
        default: return false;
    }
}
} // namespace LiveTracks
