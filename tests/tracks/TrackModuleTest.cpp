// The "LiveTrack" module: its additive resynthesis (six voices, left channel,
// one-block glides), the zoom's bounds, the arrow keys moving the loop start,
// and the regions drawn on its note roll with their tempo reels.
#include "tests/tracks/LooperTestSupport.h"

#include "core/SignalBlock.h"
#include "framework/ArchiveFileTree.h"
#include "framework/RenderLoop.h"
#include "framework/SlotMachineSelectorView.h"
#include "tests/support/AllocationCounter.h"
#include "tracks/TrackModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace
{
using TrackRig = looptest::RigOf<TrackModule>;

// PaintTrack makes its sprite in this size and TrackPointerAt scales by it, so a pointer at (0.5,
// 0.5) lands on pixel (400, 150).
constexpr int kTrackPanelWidth = 800;
constexpr int kTrackPanelHeight = 300;
constexpr double kCircle = 6.283185307179586;

// Takes ownership of each view handed to OpenView and keeps it, so a test can count the views
// after a paint and look at their type.
class OpenedViews : public RenderLoop
{
public:
    int64_t GetFrameCount() const override { return 1; }
    void OpenView(View* view) override { opened.emplace_back(view); }
    std::vector<std::unique_ptr<View>> opened;
};

// A frame of voices at the pitches, each sounding only its first partial at
// the amplitude.
OndrelFrame VoicesAt(const std::vector<float>& pitches, float firstPartial)
{
    // Ids run from 1 in list order, so two frames built from the same pitches carry the same voice
    // ids. The fade test relies on this to have its silent frame continue the sounding voice.
    OndrelFrame frame;
    int32_t id = 1;
    for (float pitch : pitches)
    {
        FrameVoice* v = frame.notes.AppendVoice();
        v->Start(id++, static_cast<int32_t>(std::lround(pitch)), pitch, 60.0f, 0.5f, 0, 0);
        // Every partial is zeroed before the first one is set, so nothing left by Start can add to
        // the measured amplitude.
        for (int h = 0; h < kFramePartialCount; ++h)
            v->partials[h].rawAmplitude = 0.0f;
        v->partials[0].rawAmplitude = firstPartial;
    }
    return frame;
}

// The amplitude of a sine at the frequency in the samples (a correlation).
double AmplitudeAt(const std::vector<float>& samples, double hz)
{
    // Each sample is multiplied by a phasor turning at the frequency asked for. A sine of
    // amplitude A at that frequency sums to about A * N / 2, which the factor 2 / N turns back
    // into A, while other frequencies largely cancel over a long enough run.
    std::complex<double> sum = 0.0;
    for (size_t k = 0; k < samples.size(); ++k)
        sum += double(samples[k]) * std::polar(1.0, -kCircle * hz * double(k) / looptest::kRate);
    return 2.0 * std::abs(sum) / double(samples.size());
}

// Only the position is set. Wheel, drag and mute keep their defaults until a test fills them in.
MouseState TrackPointerAt(float x, float y)
{
    MouseState mouse;
    mouse.mx = static_cast<int32_t>(x * kTrackPanelWidth);
    mouse.my = static_cast<int32_t>(y * kTrackPanelHeight);
    return mouse;
}

// The sprites of the previous paint are cleared first so they don't pile up over repeated paints.
// The loop is null unless a test wants to catch opened views.
void PaintTrack(TrackRig& rig, MouseState mouse, const KeyState& keys = KeyState(), RenderLoop* loop = nullptr)
{
    rig.proxy.ClearSprites();
    rig.looper->PaintWithEvents(Sprite(kTrackPanelWidth, kTrackPanelHeight), mouse, keys, loop);
}
} // namespace

TEST(TrackModule, EightVoicesSoundOnlyTheFirstSixOnTheLeft)
{
    // Dropping the first 2 of 40 blocks leaves 38 * 128 = 4864 samples, long enough for the
    // correlation to tell neighbouring pitches apart.
    TrackRig rig;
    const std::vector<float> pitches{57.0f, 60.0f, 64.0f, 67.0f, 71.0f, 74.0f, 79.0f, 83.0f};
    OndrelFrame frame = VoicesAt(pitches, 0.5f);
    SignalBlock block(looptest::kBlock);
    block.Reserve();
    std::vector<float> left, right;
    for (int b = 0; b < 40; ++b)
    {
        // The block is used for input and output, so it has to be made a silent mono block again
        // before each pass.
        block.MakeCleared(SignalBlock::kMono);
        block.frames = looptest::kBlock;
        // The module adds sound but hands on the very frame it was given, so the pointer itself is
        // compared.
        ASSERT_EQ(rig.looper->ProcessAudioFrame(block, &frame), &frame);
        const SignalBlock::StereoArea* out = block.Stereo();
        ASSERT_NE(out, nullptr);
        if (b >= 2) // past the first block's glide
        {
            left.insert(left.end(), out->left, out->left + looptest::kBlock);
            right.insert(right.end(), out->right, out->right + looptest::kBlock);
        }
    }
    for (size_t v = 0; v < pitches.size(); ++v)
    {
        // Voices 0 to 5 must show their full partial of 0.5. Voices 6 and 7 are allowed 0.02,
        // since the correlation picks up a little of the other voices even when these are silent.
        const double amplitude = AmplitudeAt(left, NoteToFrequency(pitches[v]));
        if (v < 6)
            EXPECT_NEAR(amplitude, 0.5, 0.05) << "voice " << v;
        else
            EXPECT_LT(amplitude, 0.02) << "voice " << v;
    }
    EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float s) { return s == 0.0f; }));
}

TEST(TrackModule, PartialsDroppingToZeroFadeLinearlyOverOneBlock)
{
    TrackRig rig;
    const float pitch = 69.0f;
    const float level = 0.8f;
    OndrelFrame sounding = VoicesAt({pitch}, level);
    OndrelFrame silent = VoicesAt({pitch}, 0.0f);
    SignalBlock block(looptest::kBlock);
    block.Reserve();
    // Returns a copy of the left channel, because the next run clears and refills the same block.
    const auto run = [&](OndrelFrame& frame) {
        block.MakeCleared(SignalBlock::kMono);
        block.frames = looptest::kBlock;
        rig.looper->ProcessAudioFrame(block, &frame);
        return std::vector<float>(block.Stereo()->left, block.Stereo()->left + looptest::kBlock);
    };
    // This output is dropped. The pass only brings the partial up to its level, so that the next
    // one has something to fade from.
    run(sounding);
    const std::vector<float> fading = run(silent);
    const std::vector<float> after = run(silent);

    // The phase runs on from the first block; the level falls by level / 128
    // per sample.
    const double cycles = NoteToFrequency(pitch) / looptest::kRate;
    for (int k = 0; k < looptest::kBlock; ++k)
    {
        // The envelope starts at 0.8, is 0.4 at sample 64 and 0.00625 at sample 127. It would
        // reach zero at sample 128, so the block after it must be silent.
        const double envelope = level * (1.0 - double(k) / looptest::kBlock);
        // The sounding block used up 128 samples of phase, so sample k of the fade is sample 128 +
        // k of the sine. A phase restarted at the block's edge would fail here.
        const double expected = envelope * std::sin(kCircle * cycles * double(looptest::kBlock + k));
        EXPECT_NEAR(fading[size_t(k)], expected, 2e-3) << "sample " << k;
        EXPECT_LE(std::fabs(fading[size_t(k)]), envelope + 1e-4) << "sample " << k;
    }
    for (float s : after)
        EXPECT_NEAR(s, 0.0f, 1e-6f);
}

TEST(TrackModule, TheAudioPassAllocatesNothing)
{
    TrackRig rig;
    OndrelFrame frame = VoicesAt({57.0f, 60.0f, 64.0f, 67.0f, 71.0f, 74.0f}, 0.3f);
    SignalBlock block(looptest::kBlock);
    block.Reserve();
    block.MakeCleared(SignalBlock::kMono);
    block.frames = looptest::kBlock;
    // One pass runs uncounted, so that only the steady state is measured and not any setup on
    // first use.
    rig.looper->ProcessAudioFrame(block, &frame);
    int64_t allocations = 0;
    for (int b = 0; b < 16; ++b)
    {
        block.MakeCleared(SignalBlock::kMono);
        block.frames = looptest::kBlock;
        // The counter starts after the block is cleared, which leaves the clearing out of the
        // count. A new counter is made for each pass and its result added up.
        tonvik::test::ScopedAllocationCount count;
        rig.looper->ProcessAudioFrame(block, &frame);
        allocations += count.Allocations();
    }
    EXPECT_EQ(allocations, 0);
}

TEST(TrackModule, ZoomStaysWithinItsBoundsHoweverFarTheWheelTurns)
{
    TrackRig rig;
    EXPECT_DOUBLE_EQ(rig.looper->GetZoom(), 0.03);
    // Each row starts from the zoom the row before it left, so the order matters. One wheel unit
    // adds 0.01: 0.5 takes 0.03 to 0.035, and 1000 would give 10.035 but stops at 1. After the
    // fall to 0.01, 2 units give 0.03. The next two rows would reach 0.05, but sideways movement
    // or the mute flag makes the wheel count for nothing.
    const struct
    {
        float wy, wx;
        bool mute;
        double zoom;
    } steps[] = {{0.5f, 0.0f, false, 0.035},    {1000.0f, 0.0f, false, 1.0}, {50.0f, 0.0f, false, 1.0},
                 {-1000.0f, 0.0f, false, 0.01}, {-3.0f, 0.0f, false, 0.01},  {2.0f, 0.0f, false, 0.03},
                 {2.0f, 5.0f, false, 0.03},     {2.0f, 0.0f, true, 0.03},    {1.0e30f, 0.0f, false, 1.0}};
    for (const auto& s : steps)
    {
        MouseState mouse = TrackPointerAt(0.5f, 0.5f);
        mouse.wy = s.wy;
        mouse.wx = s.wx;
        mouse.mute = s.mute ? 1 : 0;
        PaintTrack(rig, mouse);
        EXPECT_NEAR(rig.looper->GetZoom(), s.zoom, 1e-9) << s.wy;
    }
}

namespace
{
// The blocks at which the note starts sounding in the frames (a note already
// sounding in the first frame has no onset there).
std::vector<int> NoteOnsets(const std::vector<std::vector<int>>& frames, int note)
{
    std::vector<int> onsets;
    bool before = !frames.empty() && std::find(frames[0].begin(), frames[0].end(), note) != frames[0].end();
    for (size_t b = 0; b < frames.size(); ++b)
    {
        const bool now = std::find(frames[b].begin(), frames[b].end(), note) != frames[b].end();
        // A note sounding in blocks 3 to 5 and again in block 9 gives 3 and 9. One struck again
        // without a silent block between counts once.
        if (now && !before)
            onsets.push_back(int(b));
        before = now;
    }
    return onsets;
}

// Plays the rig on by the given number of blocks and copies out the note numbers of each, since
// Block returns a reference to a frame.
std::vector<std::vector<int>> PlayLoop(TrackRig& rig, int blocks)
{
    std::vector<std::vector<int>> frames;
    for (int b = 0; b < blocks; ++b)
    {
        const OndrelFrame& out = rig.Block();
        std::vector<int> notes;
        for (int i = 0; i < out.notes.count; ++i)
            notes.push_back(out.notes.voices[i].note);
        frames.push_back(notes);
    }
    return frames;
}
} // namespace

TEST(TrackModule, TwoLeftArrowsMoveTheLoopAndItsPlaybackTwoBeatsEarlier)
{
    constexpr int kLoop = 1378;
    // Both rigs record the same notes and only one gets the keys, so a difference in what they
    // play comes from the keys.
    TrackRig plain, moved;
    looptest::RecordTwoNotes(plain);
    looptest::RecordTwoNotes(moved);
    ASSERT_EQ(plain.looper->loopLength.load(), kLoop);
    const float start = moved.looper->recordStart.load();

    KeyState keys;
    keys.keys = {{TrackModule::kLeftArrow, 0, 0}, {TrackModule::kLeftArrow, 1, 0}, {TrackModule::kLeftArrow, 0, 0}};
    PaintTrack(moved, TrackPointerAt(0.5f, 0.5f), keys); // the press with a modifier does not count
    EXPECT_EQ(moved.looper->recordStart.load(), start - 2.0f);
    // A right and a left press in one paint cancel out, so the start stays where the two counted
    // presses put it.
    keys.keys = {{TrackModule::kRightArrow, 0, 0}, {TrackModule::kLeftArrow, 0, 0}};
    PaintTrack(moved, TrackPointerAt(0.5f, 0.5f), keys);
    EXPECT_EQ(moved.looper->recordStart.load(), start - 2.0f);

    // Two rounds are played so that a note already sounding in the first block, which has no onset
    // there, still shows one in the second round.
    const auto heardPlain = PlayLoop(plain, 2 * kLoop);
    const auto heardMoved = PlayLoop(moved, 2 * kLoop);
    const double twoBeats = 2.0 * plain.parent.BlocksPerBeat();
    for (int note : {64, 67})
    {
        const std::vector<int> before = NoteOnsets(heardPlain, note);
        const std::vector<int> after = NoteOnsets(heardMoved, note);
        ASSERT_FALSE(before.empty()) << note;
        for (int onset : before)
        {
            // The loop length is added before the remainder is taken, to keep early onsets from
            // going negative. With two beats of 344 blocks, an onset at block 10 is expected at 10
            // - 344 + 1378 = 1044.
            const double expected = std::fmod(onset - twoBeats + kLoop, double(kLoop));
            // Distance is measured around the loop. For an expected 0.5, an onset at 1377 leaves a
            // remainder of 1376.5, which only the second comparison sees as 1.5 blocks away.
            EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                                    [&](int b) {
                                        return std::fabs(std::fmod(b - expected + kLoop, double(kLoop))) <= 2.0 ||
                                               std::fabs(std::fmod(b - expected + kLoop, double(kLoop)) - kLoop) <= 2.0;
                                    }))
                << "note " << note << " heard at " << onset << " without the keys";
        }
    }
}

TEST(TrackModule, ADraggedRegionGetsATempoReelThatOpensItsList)
{
    TrackRig rig;
    // Set before the region is drawn, because the new region's reel takes its first tempo from the
    // transport.
    rig.parent.transport.tempo = 97;
    rig.Block(); // the song position reaches the panel
    ASSERT_TRUE(rig.looper->GetRegions().empty());
    ArchiveFileTree folder;
    const std::string withoutRegions = looptest::SavedText(*rig.looper, &folder);

    // Pressed at (0.5, 0.35), released at (0.6, 0.55): rows 4 to 7.
    MouseState drag = TrackPointerAt(0.5f, 0.35f);
    // The position stays at the press while dx and dy carry the way dragged, here 80 and 60
    // pixels.
    drag.dragging = 1;
    drag.dx = static_cast<int32_t>(0.1f * kTrackPanelWidth);
    drag.dy = static_cast<int32_t>(0.2f * kTrackPanelHeight);
    PaintTrack(rig, drag);
    EXPECT_TRUE(rig.looper->GetRegions().empty()); // only shown while dragging
    drag.dragRelease = 1;
    PaintTrack(rig, drag);
    ASSERT_EQ(rig.looper->GetRegions().size(), 1u);
    const TrackRegion& region = rig.looper->GetRegions()[0];
    EXPECT_EQ(region.row, 4);
    EXPECT_EQ(region.rows, 4);
    const double song = rig.looper->lastSongPosition.load();
    // The pointer's distance from x = 0.33, where the song position lies, is divided by the zoom
    // of 0.03 and counted in quarters. At song position 0 this gives 5.67 * 4 = 22.67, so the
    // region starts at 22.
    EXPECT_EQ(region.start, int32_t(std::floor(((0.5 - 0.33) / 0.03 + song) * 4.0)));
    EXPECT_GT(region.length, 1);
    // Regions and their tempos are not part of the saved state.
    EXPECT_EQ(looptest::SavedText(*rig.looper, &folder), withoutRegions);

    TrackModule::BPMSelector& reel = rig.looper->GetSelector(0);
    EXPECT_EQ(reel.SelectedIndex(), 97);
    // Both ends, 0 and 300, are in the list, so an item's index is its tempo. Actions outside that
    // range stop at the nearest end.
    EXPECT_EQ(reel.GetNumItems(), 301);
    EXPECT_EQ(reel.GetItemName(0), "0 BPM");
    EXPECT_EQ(reel.GetItemName(300), "300 BPM");
    reel.DoAction(400);
    EXPECT_EQ(reel.SelectedIndex(), 300);
    reel.DoAction(-5);
    EXPECT_EQ(reel.SelectedIndex(), 0);
    EXPECT_EQ(rig.parent.transport.tempo, 97); // a region's tempo is its own

    // Declared after the rig, so the views it owns are destroyed before the module whose paint
    // opened them.
    OpenedViews loop;
    PaintTrack(rig, TrackPointerAt(0.1f, 0.9f), KeyState(), &loop);
    EXPECT_TRUE(loop.opened.empty());
    // The click opens nothing by itself. The next paint that is given a loop opens the list and
    // uses up the request, so the paint after that adds no second view.
    EXPECT_TRUE(reel.OnClicked());
    PaintTrack(rig, TrackPointerAt(0.1f, 0.9f), KeyState(), &loop);
    ASSERT_EQ(loop.opened.size(), 1u);
    auto* list = dynamic_cast<SlotMachineSelectorView*>(loop.opened[0].get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetItemCount(0), 301);
    PaintTrack(rig, TrackPointerAt(0.1f, 0.9f), KeyState(), &loop);
    EXPECT_EQ(loop.opened.size(), 1u);
}
