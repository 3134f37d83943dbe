// The cello and violin tracker module and the base tracker under it: what the
// module is at construction, its range selector, its panel, and bowed tones
// (made by sox) tracked inline and on the tracking thread.
#include "core/Texture.h"
#include "framework/InstrumentKind.h"
#include "framework/ModuleKinds.h"
#include "framework/ParameterCables.h"
#include "tests/support/SoxBowedTone.h"
#include "tests/trackers/FinalTrackerTestSupport.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/base/DFTModule.h"
#include "trackers/final/FinalTracker3Module.h"
#include "trackers/final/FinalTrackerModule.h"
#include "trackers/modules/Sorrin1Module.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using trackertest::TrackerAPI;

namespace
{
const Sprite kPanel(400, 500);

// Aims at the middle of a control whose rect holds x, y, width and height as fractions of the
// panel. For a rect {0.5, 0.25, 0.25, 0.5} on a panel with ww 400, mx is xx + (0.5 + 0.125) * 400
// = xx + 250. The cast drops any fraction of a pixel.
MouseState Inside(const float* rect)
{
    MouseState m;
    m.mx = static_cast<int>(kPanel.xx + (rect[0] + rect[2] / 2) * kPanel.ww);
    m.my = static_cast<int>(kPanel.yy + (rect[1] + rect[3] / 2) * kPanel.hh);
    return m;
}

// A sawtooth on the note with a 5.5 Hz vibrato, as sox makes it: mono float
// samples.
std::vector<float> SoxBowedTone(const std::string& note, double seconds, int rate)
{
    // The file is deleted when this object goes out of scope, so the samples have to be in memory
    // before the function returns. A failing sox command and an unreadable file both give an empty
    // vector, which callers check before they use the tone.
    juce::TemporaryFile file(".raw");
    const std::string path = file.getFile().getFullPathName().toStdString();
    const std::string command =
        tonvik::test::SoxBowedToneCommand(note, seconds, rate, "-t raw -e floating-point -b 32 \"" + path + "\"");
    if (std::system(command.c_str()) != 0)
        return {};
    juce::MemoryBlock data;
    if (!file.getFile().loadFileAsData(data))
        return {};
    // The division drops the bytes of an incomplete last float. The bytes can be copied straight
    // into floats because sox was asked for raw 32-bit floating-point output without a header.
    std::vector<float> samples(data.getSize() / sizeof(float));
    std::memcpy(samples.data(), data.getData(), samples.size() * sizeof(float));
    return samples;
}

// Feeds the samples in blocks of `frames`; returns every block's frame copy.
std::vector<OndrelFrame> Feed(BaseTrackerModule& module, const std::vector<float>& samples, int frames)
{
    std::vector<OndrelFrame> out;
    SignalBlock block(frames);
    block.Reserve();
    // Only whole blocks are fed, and a shorter rest at the end is left out: 88200 samples in
    // blocks of 256 give 344 blocks and leave 136 samples. The caller prepares the module first,
    // for the rate the samples were made at.
    for (size_t start = 0; start + static_cast<size_t>(frames) <= samples.size(); start += static_cast<size_t>(frames))
    {
        block.frames = frames;
        block.SetMono(samples.data() + start);
        OndrelFrame incoming;
        const OndrelFrame* frame = module.ProcessAudioFrame(block, &incoming);
        // The frame is copied because the module owns what the pointer refers to and is called
        // again for the next block. A null result still adds an empty frame, which keeps the index
        // in out equal to the block number.
        out.push_back(frame != nullptr ? *frame : OndrelFrame());
    }
    return out;
}

// Blocks (from the first quarter on) whose single voice holds the note.
int BlocksFollowing(const std::vector<OndrelFrame>& frames, float note)
{
    int following = 0;
    // The first quarter is skipped to give the tracker time to settle on the tone. Callers that
    // want a share of the judged blocks must subtract the same frames.size() / 4.
    for (size_t i = frames.size() / 4; i < frames.size(); ++i)
    {
        const NoteList& notes = frames[i].notes;
        EXPECT_LE(notes.count, 1) << "block " << i;
        // The tolerance of 0.6 of a note step leaves room for the tone's vibrato yet rejects a
        // neighbouring note, which is a full 1.0 away.
        if (notes.count == 1 && std::fabs(notes.voices[0].pitch.Newest() - note) < 0.6f)
            ++following;
    }
    return following;
}
} // namespace

TEST(Sorrin1Module, StartsAsTheCelloKindOverNotes36To100WithItsDefaults)
{
    struct Case
    {
        float inputGain, gate;
        double gainKnob, gateKnob;
    };
    // The last two rows go beyond the knobs' 0 to 1 range at either end: a gain of 30 stops at 1.0
    // and one of -6 at 0.0, while 10 lands in the middle at 0.5. The gate value is the knob value
    // itself within that range, so 2.0 becomes 1.0.
    const Case cases[] = {
        {0.0f, 0.25f, 0.0, 0.25}, {10.0f, 0.5f, 0.5, 0.5}, {30.0f, 2.0f, 1.0, 1.0}, {-6.0f, -1.0f, 0.0, 0.0}};
    for (const Case& c : cases)
    {
        // Gain and gate are set before the module is made, because the test checks that the
        // constructor takes the knob positions from the API.
        TrackerAPI api;
        api.SetInputGain(c.inputGain);
        api.SetGate(c.gate);
        Sorrin1Module module(api, false);
        EXPECT_EQ(api.GetInstrumentKind(), kInstrumentCello);
        EXPECT_EQ(module.GetKind(), kInstrumentCello);
        EXPECT_EQ(module.kind, kModuleKindTracker);
        EXPECT_EQ(module.GetChannels(), 1);
        EXPECT_EQ(module.GetLowestNote(), 36);
        EXPECT_EQ(module.GetHighestNote(), 100);
        EXPECT_EQ(module.GetSampleRate(), 44100);
        EXPECT_EQ(module.GetHelpIndex(), -1);
        // A polyphony value of 1.0 is the duophonic setting, which fits the two-note stage
        // expected below.
        EXPECT_DOUBLE_EQ(module.modulations[BaseTrackerModule::kPolyphony].Value(), 1.0);
        EXPECT_NEAR(module.modulations[BaseTrackerModule::kInputGain].Value(), c.gainKnob, 1e-7) << c.inputGain;
        EXPECT_NEAR(module.modulations[BaseTrackerModule::kGate].Value(), c.gateKnob, 1e-7) << c.gate;
        EXPECT_DOUBLE_EQ(module.modulations[BaseTrackerModule::kNoiseFloor].Value(), 0.5);
        ASSERT_NE(module.TwoNoteStage(), nullptr);
        EXPECT_EQ(module.OneNoteStage(), nullptr);
        // The two-note stage has the clamped gate already at construction, without any knob
        // movement or audio.
        EXPECT_FLOAT_EQ(module.TwoNoteStage()->Gate(), static_cast<float>(c.gateKnob));
        EXPECT_FALSE(module.IsThreaded());
    }
}

TEST(Sorrin1Module, PrepareReportsTheTrackedRangeAndKeepsTheRate)
{
    TrackerAPI api;
    Sorrin1Module module(api, false);
    module.Prepare(false, 48000, 128);
    int lowest = 0, highest = 0;
    // The reported range lies two notes above the module's own at both ends: 36 to 100 is
    // announced as 38 to 102.
    api.GetNoteRange(lowest, highest);
    EXPECT_EQ(lowest, 38);
    EXPECT_EQ(highest, 102);
    EXPECT_EQ(module.GetSampleRate(), 48000);
    EXPECT_EQ(module.TwoNoteStage()->SampleRate(), 48000.0);
}

TEST(Sorrin1Module, TheRangeSelectorPicksOneOfFourInstrumentRanges)
{
    struct Case
    {
        int option;
        const char* name;
        int lowest, highest, shown;
    };
    // The tops follow lowest + 55, stopped at 100: 28 gives 83 and 36 gives 91, but 48 would give
    // 103 and so ends at 100. Options outside 0 to 3 have no name and act like option 0. Option 4
    // comes right after the violin's 55 to 100, so its 28 to 83 shows that the option was applied
    // and not ignored.
    const Case cases[] = {{0, "E1 BASS", 28, 83, 0},    {1, "C2 CELLO", 36, 91, 1}, {2, "C3 VIOLA", 48, 100, 2},
                          {3, "G3 VIOLIN", 55, 100, 3}, {4, "-", 28, 83, 0},        {-1, "-", 28, 83, 0}};
    TrackerAPI api;
    Sorrin1Module module(api, false);
    BaseTrackerModule::LowestNoteSelector& selector = module.RangeSelector();
    EXPECT_EQ(selector.GetNumItems(), 4);
    EXPECT_EQ(selector.SelectedIndex(), 1); // lowest note 36 shows "C2 CELLO", though its range is 36..91
    for (const Case& c : cases)
    {
        EXPECT_EQ(selector.GetItemName(c.option), c.name);
        selector.DoAction(c.option);
        EXPECT_EQ(module.GetLowestNote(), c.lowest) << c.option;
        EXPECT_EQ(module.GetHighestNote(), c.highest) << c.option;
        EXPECT_EQ(selector.SelectedIndex(), c.shown) << c.option;
    }
    // A new module starts at 36..100 again: the choice is saved nowhere.
    Sorrin1Module fresh(api, false);
    EXPECT_EQ(fresh.GetLowestNote(), 36);
    EXPECT_EQ(fresh.GetHighestNote(), 100);
}

TEST(Sorrin1Module, TheNoteStageTracksTheChosenRangeFromTheNextHop)
{
    TrackerAPI api;
    Sorrin1Module module(api, false);
    module.Prepare(false, 44100, 256);
    // A tenth of a second at 44100 is about 4410 samples, enough for 17 blocks of 256 in each of
    // the two feeds.
    const std::vector<float> tone = SoxBowedTone("A3", 0.1, 44100);
    ASSERT_FALSE(tone.empty());
    Feed(module, tone, 256);
    EXPECT_EQ(module.TwoNoteStage()->WorkFrame().lowestNote, 36);
    // The choice alone changes the module's range; the stage's work frame is checked only after
    // more audio has run through, since the new lowest note reaches it with a hop.
    module.RangeSelector().DoAction(0); // "E1 BASS"
    Feed(module, tone, 256);
    EXPECT_EQ(module.TwoNoteStage()->WorkFrame().lowestNote, 28);
}

TEST(Sorrin1Module, PolyphonySelectorCutsACableAndSetsTheParameter)
{
    TrackerAPI api;
    Sorrin1Module module(api, false);
    BaseTrackerModule::PolyphonySelector& selector = module.Polyphony();
    EXPECT_EQ(selector.GetNumItems(), 2);
    EXPECT_EQ(selector.GetItemName(0), "MONOPHONIC");
    EXPECT_EQ(selector.GetItemName(1), "DUOPHONIC");
    EXPECT_EQ(selector.GetItemName(2), "-");
    EXPECT_EQ(selector.SelectedIndex(), 1);
    // The cable must really be in place, otherwise there would be nothing for the selector to cut
    // and the count below would prove nothing.
    ASSERT_TRUE(api.ConnectParameters(7, 2, api.GetHost().host, 1));
    const int before = api.disconnects;
    selector.DoAction(0);
    EXPECT_EQ(api.disconnects, before + 1);
    // Modulation 1 must stop being a cable and hold the chosen value itself, 0.0 for monophonic. A
    // cable left there would go on supplying the value in place of the selector.
    EXPECT_NE(module.modulations[1].kind, ParameterCables::kCableKind);
    EXPECT_EQ(module.modulations[1].Value(), 0.0);
    EXPECT_EQ(selector.SelectedIndex(), 0);
}

TEST(Sorrin1Module, PanelAlwaysShowsTheWarningBannerAndItsTexts)
{
    TrackerAPI api;
    Sorrin1Module module(api, false);
    module.BuildPanel("Arvane 3");
    EXPECT_TRUE(module.headerTexture->HasLabel("BY  CORVANE"));
    EXPECT_TRUE(module.GetBannerTexture()->HasLabel("NOT USABLE YET!"));
    const PanelAppearance style = module.GetPanelStyle();
    EXPECT_EQ(style.width, 2.0f);

    struct Case
    {
        const float* rect;
        int help;
        const char* text; // the help text
    };
    const Case cases[] = {
        {BaseTrackerModule::kNoiseFloorRect, 8,
         "Set input gain first. Experimental: Below this noise floor, notes will not be tracked."},
        {BaseTrackerModule::kGateRect, 6,
         "Notes will trigger when the indicator is above the gate. Set this low for low latency and high "
         "responsiveness."},
        {BaseTrackerModule::kInputGainRect, 2,
         "Leave this at 0 dB and use the gain on your interface instead! Make sure you can play the full dynamic "
         "range, but without clipping."},
        {BaseTrackerModule::kBannerRect, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        // Sprites of the previous pass are removed, so a banner or range texture found below was
        // drawn by this paint.
        api.ClearSprites();
        MouseState mouse = Inside(c.rect);
        // Painting also handles the mouse: with the pointer in the middle of the rect, this call
        // sets the help index and fills the help texture. Both are therefore read only after it.
        module.PaintWithEvents(kPanel, mouse, KeyState(), nullptr);
        bool banner = false, range = false;
        for (const Sprite& s : api.sprites)
        {
            banner |= s.texture == module.GetBannerTexture();
            range |= s.texture == module.parameterTextures[BaseTrackerModule::kRangeTexture];
        }
        EXPECT_TRUE(banner) << c.help;
        EXPECT_TRUE(range) << c.help;
        EXPECT_EQ(module.GetHelpIndex(), c.help);
        if (c.text != nullptr)
        {
            EXPECT_TRUE(module.GetHelpTexture()->HasLabel(c.text)) << c.help;
        }
    }
    EXPECT_TRUE(module.parameterTextures[BaseTrackerModule::kRangeTexture]->HasLabel("C2 CELLO"));
}

TEST(Sorrin1Module, RunsInlineWith256FrameBlocksAndFollowsABowedTone)
{
    struct Case
    {
        const char* note;
        float pitch;
        int rate;
    };
    const Case cases[] = {{"A3", 57.0f, 44100}, {"D4", 62.0f, 48000}, {"G2", 43.0f, 44100}};
    for (const Case& c : cases)
    {
        TrackerAPI api;
        Sorrin1Module module(api, false);
        module.Prepare(false, c.rate, 256);
        const std::vector<float> tone = SoxBowedTone(c.note, 2.0, c.rate);
        // More than one second of sound is required, half of what was ordered. This also stops the
        // test before frames.back() could be reached with no frames at all.
        ASSERT_GT(tone.size(), static_cast<size_t>(c.rate)) << "sox made no tone";
        const std::vector<OndrelFrame> frames = Feed(module, tone, 256);
        EXPECT_FALSE(module.IsThreaded()) << c.note;
        const int following = BlocksFollowing(frames, c.pitch);
        // Matches the part BlocksFollowing looks at. For 344 blocks, 344 - 86 = 258 are judged,
        // and 258 * 9 / 10 is 232 in whole numbers, so at least 233 must hold the note.
        const int judged = static_cast<int>(frames.size() - frames.size() / 4);
        EXPECT_GT(following, judged * 9 / 10) << c.note << " at " << c.rate;
        EXPECT_EQ(frames.back().flags, 512u);
        EXPECT_EQ(module.GetDisplayCount(), 1) << c.note;
        EXPECT_NEAR(module.GetDisplayPitch(0), c.pitch, 0.6f) << c.note;
        EXPECT_GE(module.GetDisplayLevel(0), 1.0f);
    }
}

TEST(Sorrin1Module, WithForcedThreadingTheTrackingThreadFollowsTheToneToo)
{
    TrackerAPI api;
    Sorrin1Module module(api, true);
    module.Prepare(false, 44100, 128);
    EXPECT_TRUE(module.IsThreaded());
    const std::vector<float> tone = SoxBowedTone("A3", 2.0, 44100);
    ASSERT_FALSE(tone.empty());
    SignalBlock block(128);
    block.Reserve();
    int following = 0;
    for (size_t start = 0; start + 128 <= tone.size(); start += 128)
    {
        block.frames = 128;
        block.SetMono(tone.data() + start);
        OndrelFrame incoming;
        const OndrelFrame* frame = module.ProcessAudioFrame(block, &incoming);
        // Let the thread catch up as it would between real blocks, however
        // late a loaded machine runs it.
        trackertest::WaitFor([&] { return module.GetQueuedSamples(0) < 256; });
        // The frame may be null or still without a note while the thread has delivered nothing
        // useful, so both are checked before the voice is read.
        if (frame != nullptr && frame->notes.count == 1 &&
            std::fabs(frame->notes.voices[0].pitch.Newest() - 57.0f) < 0.6f)
            ++following;
    }
    // Start-up blocks count here too, which is why half is enough: 88200 samples make 689 blocks,
    // and more than 344 must follow the tone.
    EXPECT_GT(following, static_cast<int>(tone.size() / 128) / 2);
}

TEST(Sorrin1Module, HopsOfAnotherLengthGiveNoFrame)
{
    TrackerAPI api;
    Sorrin1Module module(api, false);
    module.Prepare(false, 44100, 128);
    SignalBlock block(128);
    block.Reserve();
    block.frames = 128;
    block.MakeCleared(SignalBlock::kMono);
    OndrelFrame work;
    // The block goes directly to the analysis, past the queue that would otherwise join two blocks
    // of 128 into a hop of 256. The null result must also leave the display without a note.
    EXPECT_EQ(module.AnalyseBlock(block, work), nullptr);
    EXPECT_EQ(module.GetDisplayCount(), 0);
}

TEST(BaseTrackerModule, TheBassKindRunsTheOneNoteStage)
{
    TrackerAPI api;
    api.SetGate(0.7f);
    // The base class is used directly, with the kind choosing the stage: bass gets the one-note
    // stage, where the cello kind gets the two-note stage.
    BaseTrackerModule module(kInstrumentBass, api, 28, 76, false);
    ASSERT_NE(module.OneNoteStage(), nullptr);
    EXPECT_EQ(module.TwoNoteStage(), nullptr);
    EXPECT_EQ(module.OneNoteStage()->GetInstrumentKind(), kInstrumentBass);
    EXPECT_EQ(module.OneNoteStage()->Gate(), 0.0f); // only the GATE knob sets it
    module.Prepare(false, 44100, 256);
    const std::vector<float> tone = SoxBowedTone("A2", 1.5, 44100);
    ASSERT_FALSE(tone.empty());
    const std::vector<OndrelFrame> frames = Feed(module, tone, 256);
    EXPECT_EQ(frames.back().flags, 2u);
    // The frames carry the range given to the constructor, unshifted.
    EXPECT_EQ(frames.back().lowestNote, 28);
    EXPECT_EQ(frames.back().highestNote, 76);
    int following = 0;
    // The && binds before the ?:, so a frame adds 1 only when it has a voice and that voice is
    // near 45. Unlike BlocksFollowing, this counts from the first block and accepts further
    // voices, hence the lower bar of one half.
    for (const OndrelFrame& f : frames)
        following += f.notes.count >= 1 && std::fabs(f.notes.voices[0].pitch.Newest() - 45.0f) < 0.6f ? 1 : 0;
    EXPECT_GT(following, static_cast<int>(frames.size()) / 2);
}
