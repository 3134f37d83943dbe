// "Harmonics" and "Bow MOD", the slider panels of the Stratum AMP family:
// made by name, their defaults, the loudest-voice rule (Harmonics keeps it in
// its audio pass, Bow MOD when the host hands it the processed frame), the
// slider boxes at the loudest voice's value, their parameter faces and the
// state each keeps (none of its own).
#include "tests/framework/ModuleFactoryFixture.h"
#include "tests/modules/midi/MidiModuleTestSupport.h"

#include "core/SignalBlock.h"
#include "core/Texture.h"
#include "framework/ConnectionRecord.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "modules/audio/LoudestVoice.h"
#include "modules/audio/StratumDedaModule.h"
#include "modules/audio/StratumHarmonicsModule.h"
#include "modules/audio/VoiceSliders.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

using HarmonicsModule = miditest::ModuleTest<StratumHarmonicsModule>;
using BowModule = miditest::ModuleTest<StratumDedaModule>;
// Adds nothing to the fixture; it gives the factory test a suite name of its own.
class HarmonicsFactory : public factorytest::ModuleFactoryFixture
{
};

namespace
{
// A frame of voices on notes 40, 41, ... with the given newest amplitudes.
OndrelFrame HarmonicsFrame(const std::vector<float>& amplitudes)
{
    OndrelFrame frame;
    frame.durationInMs = 128.0f / 48.0f;
    int note = 40;
    for (float a : amplitudes)
    {
        FrameVoice* voice = frame.notes.AppendVoice();
        // The id is 2000 + note, so the tests can tell a voice by either: the second voice has
        // note 41 and id 2041.
        voice->Start(2000 + note, note, float(note), 80.0f, 0.5f, 0, 0);
        voice->SetCurrentAmplitude(a);
        ++note;
    }
    return frame;
}

// What DrawParameter asked of a texture.
struct HarmonicsFace : public SecretTexture
{
    using SecretTexture::DrawText;
    // Records the call and draws nothing. A null title becomes an empty caption, since a string
    // cannot be made from null.
    void DrawKnob(float, int32_t, bool, const Canvas2::Style&, const char* title, const char*) override
    {
        knob = true;
        caption = title != nullptr ? title : "";
    }
    void DrawToggleBox(bool lit, const Canvas2::Style&) override
    {
        toggle = true;
        on = lit;
    }
    // Keeps only the text; where and how large it is drawn is not recorded.
    void DrawText(const char* text, const Rect&, float, int32_t, int32_t) override { letter = text; }
    // The flags are set and never cleared, so each DrawParameter call that is checked needs a
    // fresh face.
    bool knob = false, toggle = false, on = false;
    std::string caption, letter;
};

// The sprites of a texture drawn in the last paint.
std::vector<Sprite> HarmonicsSpritesOf(SecretModuleAPI& api, const Texture* texture)
{
    // Copies of the sprites in the order they were drawn, so the result stays usable after the
    // next ClearSprites.
    std::vector<Sprite> found;
    for (const Sprite& s : api.GetSprites())
        if (s.texture == texture)
            found.push_back(s);
    return found;
}
} // namespace

TEST_F(HarmonicsFactory, BothPanelsAreMadeByNameAndByTheirDescription)
{
    struct Case
    {
        const char* name;
        // A reference, because a type_info cannot be copied.
        const std::type_info& module;
    };
    for (const Case& c :
         {Case{"Harmonics", typeid(StratumHarmonicsModule)}, Case{"Bow MOD", typeid(StratumDedaModule)}})
    {
        auto made = Make(c.name, LoadData{});
        // made keeps the ownership; host only looks at the same object.
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr) << c.name;
        EXPECT_EQ(host->GetName(), c.name);
        ASSERT_NE(host->GetModule(), nullptr) << c.name;
        // Through a reference to the base class typeid gives the module's actual type, which is
        // what the case compares.
        OndrelModule& module = *host->GetModule();
        EXPECT_EQ(typeid(module), c.module) << c.name;
        EXPECT_EQ(host->GetModuleKind(), kModuleKindAudio) << c.name;
        EXPECT_FALSE(host->isMidiEffect()) << c.name;

        juce::String error;
        // The second way to a module: from a description that carries the same name. error is
        // filled for the failure message.
        auto described = CreateProcessorForDescription(api, engine, factorytest::Describe("Built-in", c.name),
                                                       LoadData{}, PluginHostID(8), error);
        ASSERT_NE(described, nullptr) << c.name << ": " << error;
        EXPECT_EQ(described->GetName(), c.name);
    }
}

TEST(LoudestVoice, TheLoudestCountsAmplitudesBelowOneAsOneAndKeepsTheFirstOfEquals)
{
    struct Case
    {
        std::vector<float> amplitudes;
        int expected; // index, -1 for none
    };
    // Each amplitude a counts as max(a, 1), and a later voice replaces the choice only if it is
    // strictly louder. For {0, -4, 1.0001} the counted values are 1, 1 and 1.0001, so index 2
    // wins.
    const Case cases[] = {
        {{}, -1},
        {{0.3f}, 0},
        {{0.2f, 0.9f}, 0},       // both count as 1
        {{0.5f, 1.0f}, 0},       // 1 is not louder than a counted 1
        {{1.0f, 1.5f}, 1},       // strictly louder
        {{3.0f, 3.0f}, 0},       // equal: the first
        {{2.0f, 5.0f, 5.0f}, 1}, // the first of the loudest
        {{9.0f, 0.1f, 8.9f}, 0},
        {{0.0f, -4.0f, 1.0001f}, 2},
    };
    for (const Case& c : cases)
    {
        // A named frame, because the result points into its voices and must not outlive it.
        const OndrelFrame frame = HarmonicsFrame(c.amplitudes);
        const FrameVoice* found = FindLoudestVoice(frame);
        if (c.expected < 0)
        {
            // Without voices there is no loudest one. The continue keeps the -1 from being used as
            // an index.
            EXPECT_EQ(found, nullptr);
            continue;
        }
        // Compares addresses, so that one of two equally loud voices cannot pass for the other.
        EXPECT_EQ(found, &frame.notes.voices[c.expected]) << ::testing::PrintToString(c.amplitudes);
    }
}

TEST_F(HarmonicsModule, DefaultsSplitInputPanelStyleAndNoStateOfItsOwn)
{
    auto m = Make();
    for (int i = 0; i < 10; ++i)
        EXPECT_DOUBLE_EQ(m->modulations[i].Value(), 0.5) << i;
    EXPECT_EQ(m->kind, kModuleKindAudio);
    EXPECT_TRUE(m->UsesSplitInput());
    const PanelAppearance style = m->GetPanelStyle();
    EXPECT_FLOAT_EQ(style.width, 3.0f);
    EXPECT_EQ(style.colour.a, 255);

    ByteBuffer writer;
    // True with nothing written: having no state counts as success here, unlike in Bow MOD below.
    EXPECT_TRUE(m->SaveState(writer, nullptr));
    EXPECT_EQ(writer.size, 0);
    // p3 looks like a parameter, yet loading reports success and leaves modulation 3 at its
    // default.
    miditest::ParsedState state("p3 : 0.10\nanything : 3\n");
    EXPECT_TRUE(m->LoadState(state.data));
    EXPECT_TRUE(m->LoadState(LoadData{}));
    EXPECT_DOUBLE_EQ(m->modulations[3].Value(), 0.5);
}

TEST_F(HarmonicsModule, TheAudioPassKeepsTheLoudestVoiceAndAnEmptyFrameKeepsThePreviousOne)
{
    auto m = Make();
    m->Prepare(false, 48000, 128);
    SignalBlock block(128);
    block.MakeCleared(SignalBlock::kStereo);

    // The two 7s tie, so the first of them, on note 41, is kept.
    OndrelFrame frame = HarmonicsFrame({2.0f, 7.0f, 7.0f, 0.5f});
    // The frame that went in is returned, so the next stage sees the same voices.
    EXPECT_EQ(m->ProcessAudioFrame(block, &frame), &frame);
    EXPECT_EQ(m->loudest.note, 41);
    EXPECT_EQ(m->loudest.id, 2041);
    // The panel's copy follows only when the host hands the frame over.
    EXPECT_NE(m->shown.note, 41);
    m->ObserveFrame(&frame);
    EXPECT_EQ(m->shown.note, 41);

    // With no voices to choose from, both copies stay as they were.
    OndrelFrame empty;
    EXPECT_EQ(m->ProcessAudioFrame(block, &empty), &empty);
    m->ObserveFrame(&empty);
    EXPECT_EQ(m->loudest.note, 41);
    EXPECT_EQ(m->shown.note, 41);

    // Both amplitudes count as 1, so the first voice wins. The 7 kept from the earlier frame does
    // not compete: each frame that has voices is judged alone.
    OndrelFrame quiet = HarmonicsFrame({0.1f, 0.9f});
    m->ProcessAudioFrame(block, &quiet);
    EXPECT_EQ(m->loudest.note, 40);
    // A null frame is handed back as null and leaves the kept voice alone.
    EXPECT_EQ(m->ProcessAudioFrame(block, nullptr), nullptr);
    EXPECT_EQ(m->loudest.note, 40);
}

TEST_F(HarmonicsModule, EachBoxSitsAtTheLoudestVoicesValueOfItsParameter)
{
    auto m = Make();
    m->BuildPanel("Harmonics");
    m->Prepare(false, 48000, 128);
    // H3 follows the voice's pressure, the others are plain values.
    m->modulations[3] = ParameterRecord(2);
    // A different value for each parameter, so that a box drawn for the wrong one shows up.
    for (int p = 1; p <= 8; ++p)
        if (p != 3)
            m->modulations[p].SetValue(0.1 * p);

    SignalBlock block(128);
    // The second voice is the louder one, so a box that used the first voice would be found out.
    OndrelFrame frame = HarmonicsFrame({30.0f, 110.0f});
    frame.notes.voices[1].age = 4;
    m->ProcessAudioFrame(block, &frame);
    m->ObserveFrame(&frame);

    const FrameVoice& loud = frame.notes.voices[1];
    const float position = float(api.GetPosition().songPosition);
    // Computed and not written as a number, since it depends on the voice, the sample rate and the
    // song position.
    const float h3 = VoiceSliderValue(m->modulations[3], loud, 48000.0f, position);
    // Guards the test itself: if both voices gave the same value, the box could not show whose was
    // used.
    ASSERT_NE(h3, VoiceSliderValue(m->modulations[3], frame.notes.voices[0], 48000.0f, position));

    const Sprite panel(900, 400);
    MouseState idle;
    // Only the sprites of the paint that follows are to be counted.
    apis.proxy.ClearSprites();
    m->PaintBody(panel, idle, nullptr);
    // One slider sprite for each of the eight columns, and a single label for the whole panel.
    EXPECT_EQ(HarmonicsSpritesOf(apis.proxy, m->sliderTexture).size(), 8u);
    EXPECT_EQ(HarmonicsSpritesOf(apis.proxy, m->labelTexture).size(), 1u);
    // The area: (0, 0.35, 1, 0.44) of the panel, 0.96 of its width about the centre.
    const float areaX = 0.02f * panel.ww, areaW = 0.96f * panel.ww;
    const float areaY = 0.35f * panel.hh, areaH = 0.44f * panel.hh;
    for (int p = 1; p <= 8; ++p)
    {
        const std::vector<Sprite> boxes = HarmonicsSpritesOf(apis.proxy, m->parameterTextures[p]);
        ASSERT_EQ(boxes.size(), 1u) << p;
        const Sprite& box = boxes[0];
        // Parameter 3 is expected at the voice's value, the others at what was set above.
        const float v = p == 3 ? h3 : float(0.1 * p);
        // A box 0.4 of the column high at 1 - v - 0.2: its centre at 1 - v.
        EXPECT_NEAR(box.yy + box.hh * 0.5f, areaY + (1.0f - v) * areaH, 0.01f) << p;
        EXPECT_NEAR(box.meter, v, 1e-6f) << p;
        // Column p - 1 at (p - 1) / 8 of the area, 1/9 wide, the box fitted to 0.5.
        EXPECT_NEAR(box.xx + box.ww * 0.5f, areaX + ((p - 1) * 0.125f + 0.5f / 9.0f) * areaW, 0.01f) << p;
        EXPECT_NEAR(box.ww / box.hh, 0.5f, 1e-3f) << p;
    }
    // Every slider has its cable end, on its box.
    for (int p = 1; p <= 8; ++p)
    {
        int ends = 0;
        // Host 5 is the module under test. A second end for the same parameter would fail as well
        // as a missing one.
        for (const ConnectionRecord& c : apis.proxy.GetConnections())
            ends += c.parameter == p && c.host == 5 ? 1 : 0;
        EXPECT_EQ(ends, 1) << p;
    }
}

TEST_F(HarmonicsModule, TheHarmonicsAreDrawnAsTogglesAndTheRestAsPlainKnobs)
{
    auto m = Make();
    // Below the others' 0.5, to make this one toggle dark: 0.5 still counts as lit and 0.2 does
    // not.
    m->modulations[2].SetValue(0.2);
    // Runs past index 9 on purpose, so that indices above the sliders are seen to take the knob
    // path too.
    for (int i = 0; i < 12; ++i)
    {
        HarmonicsFace face;
        m->DrawParameter(i, &face, false);
        const bool slider = i >= 1 && i <= 8;
        EXPECT_EQ(face.toggle, slider) << i;
        EXPECT_EQ(face.knob, !slider) << i;
        if (slider)
        {
            EXPECT_EQ(face.on, i != 2) << i;
        }
        else
        {
            // The parameters that are not sliders have no name of their own here, only this
            // placeholder.
            EXPECT_EQ(face.caption, "...") << i;
        }
    }
}

TEST_F(HarmonicsModule, TheAudioPassAllocatesNothing)
{
    auto m = Make();
    m->Prepare(false, 48000, 128);
    SignalBlock block(128);
    // Memory for the block and the stream is taken before the counter starts.
    block.Reserve();
    miditest::BusyStream stream;
    tonvik::test::ScopedAllocationCount count;
    for (int b = 0; b < 200; ++b)
    {
        // This call is counted too, so the stream itself may not allocate either.
        stream.Advance();
        m->ProcessAudioFrame(block, &stream.frame);
        // Both steps run for each block, since the handover must be as free of allocations as the
        // audio pass.
        m->ObserveFrame(&stream.frame);
    }
    EXPECT_EQ(count.Allocations(), 0);
}

TEST_F(BowModule, DefaultsEmptyTablesAndNothingOfItsOwnRestoredOrSaved)
{
    auto m = Make();
    for (int i = 0; i < 10; ++i)
        EXPECT_DOUBLE_EQ(m->modulations[i].Value(), 0.5) << i;
    EXPECT_EQ(m->kind, kModuleKindAudio);
    EXPECT_FALSE(m->UsesSplitInput());
    // The tables start empty, and a lookup in any bank and note gives null, so a reader has to
    // check the pointer.
    for (const DedaTables& t : m->tables)
    {
        EXPECT_TRUE(t.IsEmpty());
        for (int bank = 0; bank < DedaTables::kBanks; ++bank)
            for (int note = 0; note < DedaTables::kNotes; ++note)
                ASSERT_EQ(t.Harmonic(bank, note), nullptr);
    }

    miditest::ParsedState state("p2 : 0.10\n");
    // False, where Harmonics answers true: this module refuses saved data, and the values checked
    // below have not moved.
    EXPECT_FALSE(m->LoadState(state.data));
    const float bytes[] = {0.1f, 0.2f, 0.3f, 0.4f};
    // Raw data is refused in the same way; the four floats must not end up in the parameters.
    EXPECT_FALSE(m->ReceiveData(reinterpret_cast<const uint8_t*>(bytes), int32_t(sizeof bytes)));
    for (int i = 0; i < 10; ++i)
        EXPECT_DOUBLE_EQ(m->modulations[i].Value(), 0.5) << i;
    ByteBuffer writer;
    // Here saving reports false as well, and the buffer stays empty.
    EXPECT_FALSE(m->SaveState(writer, nullptr));
    EXPECT_EQ(writer.size, 0);

    // Made from saved data: still nothing of it taken.
    StratumDedaModule fromData(api, state.data);
    EXPECT_DOUBLE_EQ(fromData.modulations[2].Value(), 0.5);
}

TEST_F(BowModule, TheLoudestVoiceIsKeptWhenTheHostHandsTheFrameOver)
{
    auto m = Make();
    SignalBlock block(128);
    // Two equal amplitudes, so the first voice, on note 40, is the one to be kept.
    OndrelFrame frame = HarmonicsFrame({4.0f, 4.0f});
    EXPECT_EQ(m->ProcessAudioFrame(block, &frame), &frame);
    // An id of 0 is the untouched voice; the frame's own ids start at 2040.
    EXPECT_EQ(m->loudest.id, 0); // the audio pass keeps nothing
    m->ObserveFrame(&frame);
    EXPECT_EQ(m->loudest.note, 40);
    OndrelFrame empty;
    m->ObserveFrame(&empty);
    EXPECT_EQ(m->loudest.note, 40);
    // A null frame is accepted and changes nothing, just like an empty one.
    m->ObserveFrame(nullptr);
    EXPECT_EQ(m->loudest.note, 40);
    // The loudest here is 2, below the 4 kept before, and it still replaces it: the old voice's
    // amplitude is not compared.
    OndrelFrame louder = HarmonicsFrame({1.0f, 0.5f, 2.0f});
    m->ObserveFrame(&louder);
    EXPECT_EQ(m->loudest.note, 42);
}

TEST_F(BowModule, ThreeSlidersAtTheirColumnsUnderTheBanner)
{
    auto m = Make();
    m->BuildPanel("Bow MOD");
    // The three sliders are parameters 2, 3 and 4, in the order the loops below count them with i
    // + 2.
    m->modulations[StratumDedaModule::kAttack].SetValue(0.2);
    m->modulations[StratumDedaModule::kSustain].SetValue(0.6);
    m->modulations[StratumDedaModule::kRelease].SetValue(0.9);
    OndrelFrame frame = HarmonicsFrame({3.0f});
    // Gives the panel a voice to draw for; no audio pass is needed for that.
    m->ObserveFrame(&frame);

    const Sprite panel(600, 500);
    MouseState idle;
    // Leaves only the sprites of this paint to count.
    apis.proxy.ClearSprites();
    m->PaintBody(panel, idle, nullptr);
    EXPECT_EQ(HarmonicsSpritesOf(apis.proxy, m->sliderTexture).size(), 3u);
    const std::vector<Sprite> banner = HarmonicsSpritesOf(apis.proxy, m->bannerTexture);
    ASSERT_EQ(banner.size(), 1u);
    EXPECT_NEAR(banner[0].yy, 0.83f * panel.hh, 0.5f);
    EXPECT_NEAR(banner[0].xx, 0.05f * panel.ww, 0.5f);
    EXPECT_EQ(HarmonicsSpritesOf(apis.proxy, m->emptyTexture).size(), 1u);

    // The same narrowing about the centre as in the Harmonics panel, but the area starts higher,
    // at 0.22.
    const float areaX = 0.02f * panel.ww, areaW = 0.96f * panel.ww;
    const float areaY = 0.22f * panel.hh, areaH = 0.44f * panel.hh;
    const float values[3] = {0.2f, 0.6f, 0.9f};
    for (int i = 0; i < 3; ++i)
    {
        const std::vector<Sprite> boxes = HarmonicsSpritesOf(apis.proxy, m->parameterTextures[i + 2]);
        ASSERT_EQ(boxes.size(), 1u) << i;
        EXPECT_NEAR(boxes[0].yy + boxes[0].hh * 0.5f, areaY + (1.0f - values[i]) * areaH, 0.01f) << i;
        // The centres lie at 0.25, 0.5 and 0.75 of the area's width, since 0.15 + 0.1 = 0.25 and
        // each column is 0.25 further on.
        EXPECT_NEAR(boxes[0].xx + boxes[0].ww * 0.5f, areaX + (0.15f + 0.25f * i + 0.1f) * areaW, 0.01f) << i;
    }

    const char* letters[3] = {"A", "S", "R"};
    for (int i = 0; i < 3; ++i)
    {
        // A new face for each slider, so a letter left from the one before cannot pass.
        HarmonicsFace face;
        m->DrawParameter(i + 2, &face, false);
        EXPECT_TRUE(face.toggle);
        EXPECT_EQ(face.letter, letters[i]);
    }
    // A parameter outside the three falls back to the plain knob with the placeholder caption.
    HarmonicsFace other;
    m->DrawParameter(7, &other, false);
    EXPECT_TRUE(other.knob);
    EXPECT_EQ(other.caption, "...");
}
