/*
 * Paints the module's panel with a given pointer state, then checks the sprites that reached the
 * API, the views asked for and the parameters changed. Rig holds the API and the module together.
 * Each paint takes its own mouse state, so hovering and clicking are two separate paints, and the
 * input banner depends on the kind of the last block processed. Two render loops take the panel's
 * requests: one records them, the other shows what happens with the interface's default answers.
 * The selector and knob tests work on a bare module without painting a panel.
 */
#include "core/Texture.h"
#include "framework/ParameterCables.h"
#include "framework/RenderLoop.h"
#include "framework/View.h"
#include "framework/WarningView.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/modules/Tonvik2Module.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using trackertest::TrackerAPI;

namespace
{
// Records the views asked for and opened; makes none itself.
class Loop : public RenderLoop
{
public:
    ~Loop() override
    {
        // An opened view belongs to the loop and is destroyed with it, so a test may look into one
        // for as long as its loop lives.
        for (View* v : opened)
            v->Destroy();
    }
    int64_t GetFrameCount() const override { return 2; }
    void OpenView(View* view) override { opened.push_back(view); }
    View* CreateView(int kind, int hostIndex) override
    {
        requests.push_back({kind, hostIndex});
        // With no view returned the panel has nothing to open, and the tests check that it then
        // opens nothing.
        return nullptr;
    }
    std::vector<std::pair<int, int>> requests;
    std::vector<View*> opened;
};

// A loop on the interface's defaults.
class PlainLoop : public RenderLoop
{
public:
    int64_t GetFrameCount() const override { return 2; }
    void OpenView(View* view) override
    {
        ++opened;
        // Only the count is kept, so the view is destroyed straight away.
        view->Destroy();
    }
    int opened = 0;
};

const Sprite kPanel(400, 500);

// Takes fractions of the panel and turns them into pixels: 0.5 and 0.3 on the 400 by 500 panel lie
// 200 and 150 from its origin.
MouseState At(float fx, float fy, bool click)
{
    MouseState m;
    m.mx = int(kPanel.xx + fx * kPanel.ww);
    m.my = int(kPanel.yy + fy * kPanel.hh);
    m.clicked = click ? 1 : 0;
    return m;
}

// The centre of a panel rectangle.
MouseState Inside(const float* rect, bool click)
{
    // The rectangle holds left, top, width and height, again as fractions of the panel.
    return At(rect[0] + rect[2] / 2, rect[1] + rect[3] / 2, click);
}

struct Rig
{
    Rig() : module(std::make_unique<Tonvik2Module>(api, 10, false, LoadData{})) { module->BuildPanel("Tonvik 3"); }
    void Paint(MouseState mouse, RenderLoop* where)
    {
        // Drops the sprites of the previous paint, so that Drawn answers for the latest one only.
        api.ClearSprites();
        module->PaintBody(kPanel, mouse, where);
    }
    void Block(int32_t kind)
    {
        SignalBlock block(128);
        // A silent block is enough, as only the kind of the block decides the channel count.
        block.MakeCleared(kind);
        OndrelFrame in;
        module->ProcessAudioFrame(block, &in);
    }
    bool Drawn(const Texture* texture) const
    {
        for (const Sprite& s : api.sprites)
            if (s.texture == texture)
                return true;
        return false;
    }
    // Declared before the module, so it is built before the constructor passes it on and is
    // destroyed after the module.
    TrackerAPI api;
    std::unique_ptr<Tonvik2Module> module;
};
} // namespace

TEST(Tonvik2Panel, FixedTextsAndStyle)
{
    Rig rig;
    EXPECT_TRUE(rig.module->headerTexture->HasLabel("BY  CORVANE"));
    EXPECT_TRUE(rig.module->GetChannelsTexture()->HasLabel(Tonvik2Module::kChannelWarning));
    const PanelAppearance style = rig.module->GetPanelStyle();
    EXPECT_EQ(style.width, 2.0f);
    EXPECT_EQ(style.colour.r, ColorGrey(0.3f).r);
}

TEST(Tonvik2Panel, StereoInputShowsTheBannerAndAClickAsksForTheDeviceView)
{
    Rig rig;
    Loop loop;
    const MouseState click = Inside(Tonvik2Module::kBannerRect, true);

    rig.Block(SignalBlock::kMono);
    // With mono input a click where the banner would be must neither draw it nor ask for a view.
    rig.Paint(click, &loop);
    EXPECT_FALSE(rig.Drawn(rig.module->GetChannelsTexture()));
    EXPECT_TRUE(loop.requests.empty());

    rig.Block(SignalBlock::kStereo);
    EXPECT_EQ(rig.module->GetInputChannels(), 2);
    rig.Paint(Inside(Tonvik2Module::kBannerRect, false), &loop);
    EXPECT_TRUE(rig.Drawn(rig.module->GetChannelsTexture()));
    EXPECT_TRUE(loop.requests.empty());

    rig.Paint(click, &loop);
    ASSERT_EQ(loop.requests.size(), 1u);
    // The first number is the kind of view asked for, the second the module's own host index.
    EXPECT_EQ(loop.requests[0].first, 4);
    EXPECT_EQ(loop.requests[0].second, rig.api.GetHost().host);
    EXPECT_TRUE(loop.opened.empty()); // no view made, nothing opened

    // The interface's own answer is null: nothing opens.
    PlainLoop plain;
    EXPECT_EQ(plain.CreateView(4, 5), nullptr);
    rig.Paint(click, &plain);
    EXPECT_EQ(plain.opened, 0);

    rig.Block(SignalBlock::kStereoBuses);
    EXPECT_EQ(rig.module->GetInputChannels(), 8);
}

TEST(Tonvik2Panel, LowestNoteSelectorOffersE2AndWarnsOnAClick)
{
    Rig rig;
    Loop loop;
    rig.Paint(Inside(Tonvik2Module::kLowestNoteRect, false), &loop);
    EXPECT_TRUE(loop.opened.empty());
    rig.Paint(Inside(Tonvik2Module::kLowestNoteRect, true), &loop);
    ASSERT_EQ(loop.opened.size(), 1u);
    auto* warning = dynamic_cast<WarningView*>(loop.opened[0]);
    ASSERT_NE(warning, nullptr);
    MouseState none;
    // The warning has to be drawn once before its sprites can be searched for the label.
    ASSERT_TRUE(warning->Draw(Sprite(1000, 600), Sprite(1000, 600), none, KeyState()));
    bool shown = false;
    for (const Sprite& s : warning->GetSprites())
        shown |= s.kind == 0 && s.texture != nullptr && s.texture->HasLabel(Tonvik2Module::kLowestNoteWarning);
    EXPECT_TRUE(shown);
    EXPECT_EQ(rig.module->GetLowestNote(), 40);
    EXPECT_TRUE(rig.module->parameterTextures[3]->HasLabel("E2"));
}

TEST(Tonvik2Panel, SelectorTexts)
{
    // The name is the note within the octave plus the octave number: 49 is 4 * 12 + 1, so C#, and
    // 4 - 1 gives 3. Names exist for 23 to 55; the notes just outside, 22 and 56, give a dash.
    const std::pair<int, const char*> notes[] = {{23, "B0"}, {40, "E2"}, {45, "A2"}, {49, "C#3"},
                                                 {55, "G3"}, {22, "-"},  {56, "-"},  {60, "-"}};
    for (const auto& n : notes)
        EXPECT_EQ(Tonvik2Module::LowestNoteName(n.first), n.second) << n.first;

    TrackerAPI api;
    Tonvik2Module module(api, 10, false, LoadData{});
    Tonvik2Module::PolyphonySelector selector(module);
    const char* names[] = {"MONOPHONIC", "POLYPHONIC NO BENDS", "POLYPHONIC EXPRESSIVE", "-"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(selector.GetItemName(i), names[i]);
    EXPECT_EQ(selector.GetItemName(-1), "-");
    EXPECT_EQ(selector.GetNumItems(), 3);
    // The starting value 1.0 selects the last entry, although no recogniser has been built yet.
    EXPECT_EQ(selector.SelectedIndex(), 2);
    Tonvik2Module::LowestNoteSelector lowest(module);
    EXPECT_EQ(lowest.GetNumItems(), 1);
    EXPECT_EQ(lowest.GetItemName(0), "E2");
    EXPECT_EQ(lowest.SelectedIndex(), 0);
}

TEST(Tonvik2Panel, PolyphonySelectorCutsACableAndSetsTheParameter)
{
    TrackerAPI api;
    Tonvik2Module module(api, 10, false, LoadData{});
    // Puts a cable on the polyphony parameter, which the selector has to remove before its own
    // value can count.
    ASSERT_TRUE(api.ConnectParameters(7, 2, api.GetHost().host, 1));
    EXPECT_EQ(module.modulations[1].kind, ParameterCables::kCableKind);
    Tonvik2Module::PolyphonySelector selector(module);
    const int before = api.disconnects;
    selector.DoAction(0);
    EXPECT_EQ(api.disconnects, before + 1);
    EXPECT_NE(module.modulations[1].kind, ParameterCables::kCableKind);
    EXPECT_EQ(module.modulations[1].Value(), 0.0);
    EXPECT_EQ(selector.SelectedIndex(), 0);
    selector.DoAction(1);
    EXPECT_EQ(module.modulations[1].Value(), 0.5);
    // An index past the last entry selects the last one. The value is the index over 2, so entry 1
    // gives 0.5 and entry 2 gives 1.0.
    selector.DoAction(7);
    EXPECT_EQ(module.modulations[1].Value(), 1.0);
    // The selector sets the parameter only; the mode is there once the recognisers are built.
    module.CreateRecognizers();
    EXPECT_EQ(module.GetMode(), Tonvik2Module::kModeExpressive);
}

TEST(Tonvik2Panel, HelpTextFollowsThePointer)
{
    struct Case
    {
        MouseState mouse;
        int index;
        const char* text;
    };
    const Case cases[] = {
        {Inside(Tonvik2Module::kGateRect, false), 6, "Notes will trigger when the indicator is above the gate."},
        {Inside(Tonvik2Module::kInputGainRect, false), 2, "Before boosting the input gain"},
        {At(0.5f, 0.3f, false), 0, nullptr},
    };
    Rig rig;
    Loop loop;
    for (const Case& c : cases)
    {
        rig.Paint(c.mouse, &loop);
        EXPECT_EQ(rig.module->GetHelpIndex(), c.index);
        EXPECT_TRUE(rig.Drawn(rig.module->GetHelpTexture()));
        const DrawList& layer = *rig.module->GetHelpTexture()->GetLayer(0);
        if (c.text != nullptr)
        {
            // The draw list keeps its text as plain bytes, so the caption can be found by
            // searching the layer's buffer.
            std::string all(reinterpret_cast<const char*>(layer.buffer.data), size_t(layer.buffer.size));
            EXPECT_NE(all.find(c.text), std::string::npos) << c.index;
        }
        else
        {
            EXPECT_FALSE(rig.module->GetHelpTexture()->IsEmpty());
        }
    }
}

TEST(Tonvik2Panel, ParameterControlsForTheRackViews)
{
    struct Case
    {
        int index;
        float value;
        const char* caption;
        const char* valueText;
    };
    // The gain knob shows value * 20 dB, so 0.3 reads 6dB. The noise floor shows -90 + value * 20
    // dB, so 1.0 reads -70dB. A null value text skips that check, and index 0 is captioned with a
    // question mark.
    const Case cases[] = {
        {2, 1.0f, "INPUT GAIN", "20dB"},   {2, 0.3f, "INPUT GAIN", "6dB"},    {6, 0.4f, "GATE", nullptr},
        {8, 1.0f, "NOISE FLOOR", "-70dB"}, {8, 0.0f, "NOISE FLOOR", "-90dB"}, {0, 0.0f, "?", nullptr},
    };
    TrackerAPI api;
    Tonvik2Module module(api, 10, false, LoadData{});
    for (const Case& c : cases)
    {
        module.modulations[c.index].SetValue(c.value);
        SecretTexture t;
        module.DrawParameter(c.index, &t, true); // a selected knob shows its value
        EXPECT_TRUE(t.HasLabel(c.caption)) << c.index;
        if (c.valueText != nullptr)
        {
            EXPECT_TRUE(t.HasLabel(c.valueText)) << c.index << " " << c.valueText;
        }
    }
    SecretTexture button;
    module.DrawParameter(9, &button, true);
    EXPECT_FALSE(button.IsEmpty());
    // These indices have no control to draw, 23 included, so the texture must stay empty.
    for (int i : {1, 3, 4, 5, 7, 10, 23})
    {
        SecretTexture t;
        module.DrawParameter(i, &t, false);
        EXPECT_TRUE(t.IsEmpty()) << i;
    }
}

TEST(Tonvik2Panel, KnobsShowTheInputMeterAndTheTriggerLevel)
{
    Rig rig;
    Loop loop;
    SignalBlock block(128);
    // A peak of 0.1 * sqrt(2) gives an RMS of 0.1. The block holds about 1.28 cycles, not a whole
    // number, which shifts the level slightly; the tolerance of 0.01 on the meter allows 0.6 dB.
    trackertest::FillMono(block, trackertest::Sine(440.0, 0.1 * std::sqrt(2.0), 44100), 0, 128);
    OndrelFrame in;
    rig.module->ProcessAudioFrame(block, &in);
    rig.Paint(At(0.5f, 0.3f, false), &loop);
    const Texture* knob = rig.module->parameterTextures[2];
    bool found = false;
    for (const Sprite& s : rig.api.sprites)
        if (s.texture == knob)
        {
            found = true;
            // RMS 0.1 (-20 dB) on the -60..0 dB scale.
            EXPECT_NEAR(s.meter, 40.0f / 60.0f, 0.01f);
        }
    // Without this the test would pass when the knob was not drawn at all.
    EXPECT_TRUE(found);
}
