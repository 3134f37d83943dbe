/*
 * Drives the hex tracker's panel without a window: a module is built on a recording API, fed
 * synthetic audio and painted with made-up mouse states, and the checks read back what was drawn,
 * stored or requested. Mouse input acts inside PaintBody, so a click or drag takes effect during
 * the paint that carries it, and a further paint shows the resulting picture. Sprites last for one
 * Paint only, while the module's state carries on through a test. Each test makes its own Rig and
 * so starts from a newly built module.
 */
#include "core/ByteBuffer.h"
#include "core/Texture.h"
#include "framework/RenderLoop.h"
#include "framework/View.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "support/OptionReelCheck.h"
#include "support/PanelCapture.h"
#include "trackers/hex/HexTrackerModule.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using trackertest::TrackerAPI;

namespace
{
// Records the views asked for; makes none itself.
class Loop : public RenderLoop
{
public:
    // Constant, so paints made through this loop cannot differ because of the frame number.
    int64_t GetFrameCount() const override { return 2; }
    void OpenView(View* view) override { opened.push_back(view); }
    View* CreateView(int kind, int hostIndex) override
    {
        requests.push_back({kind, hostIndex});
        return nullptr;
    }
    std::vector<std::pair<int, int>> requests;
    std::vector<View*> opened;
};

const Sprite kPanel(400, 500);

// Turns fractions of the panel into whole pixels, cut toward zero; 0.5, 0.5 is the panel's centre.
// The other mouse fields keep their defaults, so callers add presses and clicks themselves.
MouseState At(float fx, float fy)
{
    MouseState m;
    m.mx = int(kPanel.xx + fx * kPanel.ww);
    m.my = int(kPanel.yy + fy * kPanel.hh);
    return m;
}

// The rect holds left, top, width and height as fractions of the panel, so adding half the size
// aims at its middle: {0.2, 0.4, 0.1, 0.2} gives 0.25, 0.5.
MouseState Inside(const float* rect, bool click)
{
    MouseState m = At(rect[0] + rect[2] / 2, rect[1] + rect[3] / 2);
    m.clicked = click ? 1 : 0;
    return m;
}

// Buttons carry their caption, as the program's per-module API draws them.
class PanelAPI : public TrackerAPI
{
public:
    // Drawing the caption into the texture is what lets HasLabel tell one button from another. A
    // null or empty caption leaves the texture without text.
    Texture* CreateButton(const char* caption) override
    {
        Texture* texture = CreateTexture(1);
        if (caption != nullptr && *caption != 0)
            texture->DrawText(caption, Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.2f, 1, 1);
        return texture;
    }
};

// The member order matters: api is declared ahead of module, so it exists when the module is
// constructed with it and is still alive when the module is destroyed.
struct Rig
{
    Rig() : module(std::make_unique<HexTrackerModule>(api))
    {
        module->BuildPanel("Tonvik 3 HEX");
        module->Prepare(false, 44100, 128);
    }
    // Clearing the sprites first makes Drawn answer for the latest paint alone. Tests that expect
    // a view request must pass a loop, since the default is null.
    void Paint(MouseState mouse, RenderLoop* loop = nullptr)
    {
        api.ClearSprites();
        module->PaintBody(kPanel, mouse, loop);
    }
    // Two 128-frame blocks of the kind (one hop for four buses).
    void Hop(int32_t kind, float level = 0.0f)
    {
        for (int b = 0; b < 2; ++b)
        {
            SignalBlock block(128);
            // For any kind but kStereoBuses the pointer below stays null and the block goes in
            // silent, whatever the level. For the buses, the tone goes to the right half of bus 3,
            // which is channel 7 and string 0's default input: 82.41 Hz and its harmonics up to
            // the sixth, each at level / k.
            void* area = block.MakeCleared(kind);
            if (auto* buses =
                    static_cast<SignalBlock::StereoBusArea*>(kind == SignalBlock::kStereoBuses ? area : nullptr))
                for (int i = 0; i < 128; ++i)
                    for (int k = 1; k <= 6; ++k)
                        buses->bus[3].right[i] +=
                            level / float(k) *
                            std::sin(2.0f * float(M_PI) * 82.41f * float(k) * float(position + i) / 44100.0f);
            // Runs on across blocks and hops, silent ones included, so the sine keeps its phase
            // and no click at a block border can pass for a new note.
            position += 128;
            module->ProcessAudioFrame(block, nullptr);
        }
    }
    bool Drawn(const Texture* texture) const
    {
        for (const Sprite& s : api.sprites)
            if (s.texture == texture)
                return true;
        return false;
    }
    const Sprite* SpriteOf(const Texture* texture) const
    {
        for (const Sprite& s : api.sprites)
            if (s.texture == texture)
                return &s;
        return nullptr;
    }
    PanelAPI api;
    std::unique_ptr<HexTrackerModule> module;
    int64_t position = 0;
};
} // namespace

// The same button rectangle serves two buttons, and the input seen so far decides which is drawn.
// Before any eight-channel hop a click asks the loop for a view; after one, the button becomes
// CONFIGURE and stays so.
TEST(HexTrackerPanel, NoHexInputUntilAnEightChannelHopThenConfigure)
{
    Rig rig;
    Loop loop;
    EXPECT_TRUE(rig.module->NoInputButton()->HasLabel("NO HEX INPUT!"));
    EXPECT_TRUE(rig.module->headerTexture->HasLabel("BY  CORVANE"));

    // Hovering without a click must draw the button but request nothing, so the single request
    // counted below comes from the click.
    rig.Paint(Inside(HexTrackerModule::kButtonRect, false), &loop);
    EXPECT_TRUE(rig.Drawn(rig.module->NoInputButton()));
    EXPECT_FALSE(rig.Drawn(rig.module->ConfigureButton()));
    rig.Paint(Inside(HexTrackerModule::kButtonRect, true), &loop);
    ASSERT_EQ(loop.requests.size(), 1u);
    EXPECT_EQ(loop.requests[0].first, 4);
    EXPECT_EQ(loop.requests[0].second, rig.api.GetHost().host);

    rig.Hop(SignalBlock::kMono); // no hop reaches the analysis
    rig.Paint(Inside(HexTrackerModule::kButtonRect, false), &loop);
    EXPECT_TRUE(rig.Drawn(rig.module->NoInputButton()));

    rig.Hop(SignalBlock::kStereoBuses);
    rig.Paint(Inside(HexTrackerModule::kButtonRect, false), &loop);
    EXPECT_TRUE(rig.Drawn(rig.module->ConfigureButton()));
    EXPECT_FALSE(rig.Drawn(rig.module->NoInputButton()));
    EXPECT_TRUE(rig.Drawn(rig.module->IconTexture())); // over the note display

    // Fewer channels later: still CONFIGURE.
    rig.Hop(SignalBlock::kStereo);
    rig.Paint(Inside(HexTrackerModule::kButtonRect, false), &loop);
    EXPECT_TRUE(rig.Drawn(rig.module->ConfigureButton()));
    EXPECT_EQ(loop.requests.size(), 1u);
}

// A click on the button toggles the configuration. The hop comes first because without it the
// rectangle still holds the NO HEX INPUT button.
TEST(HexTrackerPanel, ConfigureShowsTheChannelSelectorsInsteadOfTheNoteDisplay)
{
    Rig rig;
    rig.Hop(SignalBlock::kStereoBuses);
    rig.Paint(Inside(HexTrackerModule::kButtonRect, true));
    EXPECT_TRUE(rig.module->IsConfiguring());
    // This paint has no click, so the configuration stays open and the sprites inspected below
    // show it settled.
    rig.Paint(MouseState{});
    EXPECT_FALSE(rig.Drawn(rig.module->IconTexture()));
    // Counts textured sprites whose left edge lies at or beyond 49% of the panel's width. Other
    // sprites there count too, hence a lower bound and not an exact number.
    int reels = 0;
    for (const Sprite& s : rig.api.sprites)
        reels += s.texture != nullptr && s.xx >= kPanel.xx + 0.49f * kPanel.ww ? 1 : 0;
    EXPECT_GE(reels, 12);                                 // six channel and six note selectors
    EXPECT_TRUE(rig.Drawn(rig.module->LatencyTexture())); // read-outs stay

    rig.Paint(Inside(HexTrackerModule::kButtonRect, true));
    EXPECT_FALSE(rig.module->IsConfiguring());
}

// Captions count from 1 and stored channels from 0: option 2 reads CH 3 and stores 2. A pick has
// to reach the module, the API's preferences and the reel's own index, so all three are read back.
TEST(HexTrackerPanel, SelectingCh3StoresChannel2InTheModuleAndThePreferences)
{
    Rig rig;
    auto& selector = rig.module->ChannelSelector(0);
    EXPECT_EQ(selector.GetItemName(2), "CH 3");
    EXPECT_EQ(selector.SelectedIndex(), 7);
    selector.DoAction(2);
    EXPECT_EQ(rig.module->GetStringChannel(0), 2);
    EXPECT_EQ(rig.api.GetStringChannel(0), 2);
    EXPECT_EQ(selector.SelectedIndex(), 2);
}

TEST(HexTrackerPanel, SelectorOptionsAndDefaults)
{
    Rig rig;
    HexTrackerModule& m = *rig.module;
    const optionreel::Reel reels[] = {
        {"output", &m.OutputSelector(), 0, true},
        {"strictness", &m.StrictnessSelector(), 1, true},
        {"jitter", &m.JitterRemovalSelector(), 0, true},
        {"octave", &m.OctaveSelector(), 1, true},
        {"channel of string 0", &m.ChannelSelector(0), 7, true},
    };
    for (const optionreel::Reel& r : reels)
        optionreel::Check(r);

    // Open strings from string 0, the lowest, upward. Each tuning reel offers a single item, so
    // index 0 is also the last one.
    const char* open[6] = {"E2", "A2", "D3", "G3", "B3", "E4"};
    for (int s = 0; s < 6; ++s)
    {
        EXPECT_EQ(m.TuningSelector(s).GetNumItems(), 1);
        EXPECT_EQ(m.TuningSelector(s).GetItemName(0), open[s]);
    }
    // Note 60 is C4 in this numbering, so 61 is C#4 and 23 is B0. The dash marks notes outside the
    // named range: 22 lies just below B0, and 65 just above 64, the E4 of the highest string.
    EXPECT_EQ(HexTrackerModule::OpenNoteName(23), "B0");
    EXPECT_EQ(HexTrackerModule::OpenNoteName(61), "C#4");
    EXPECT_EQ(HexTrackerModule::OpenNoteName(22), "-");
    EXPECT_EQ(HexTrackerModule::OpenNoteName(65), "-");
}

// Statistics gathered under one gate value would mix with those of the next, so a turn of the gate
// has to clear them. No audio runs between the drag and the checks, which leaves the drag's paint
// as the cause of the zeros.
TEST(HexTrackerPanel, TurningGateResetsTheStatistics)
{
    Rig rig;
    for (int h = 0; h < 60; ++h)
        rig.Hop(SignalBlock::kStereoBuses, h < 40 ? 0.3f : 0.0f); // an E2 on string 0's channel, then silence
    // Both must be above zero first, or the zeros checked after the drag would prove nothing. The
    // 40 sounding hops last 40 * 256 = 10240 samples, about 0.23 s.
    ASSERT_GT(rig.module->GetNewNoteCount(), 0);
    ASSERT_GT(rig.module->GetEnergyTotal(), 0.0);
    rig.Paint(MouseState{});

    const float* g = HexTrackerModule::kGateRect;
    // A drag takes two paints: one where the button has just gone down on the gate, then one with
    // the movement.
    MouseState press = At(g[0] + g[2] / 2, g[1] + g[3] / 2);
    press.pressed = 1;
    press.justPressed = 1;
    rig.Paint(press);
    MouseState drag = At(g[0] + g[2] / 2, g[1] + g[3] / 2);
    drag.pressed = 1;
    drag.dragging = 1;
    drag.dx = 40;
    drag.dy = -40;
    // Read after the press, so the difference comes from the drag alone. Only a change is checked,
    // not its direction or size.
    const double before = rig.module->modulations[HexTrackerModule::kGate].Value();
    rig.Paint(drag);
    EXPECT_NE(rig.module->modulations[HexTrackerModule::kGate].Value(), before);
    EXPECT_FLOAT_EQ(rig.api.GetGate(), float(rig.module->modulations[HexTrackerModule::kGate].Value()));
    EXPECT_EQ(rig.module->GetNewNoteCount(), 0);
    EXPECT_EQ(rig.module->GetEndedCount(), 0);
    EXPECT_EQ(rig.module->GetShortAgeSum(), 0);
    EXPECT_EQ(rig.module->GetLatencySum(), 0.0f);
    EXPECT_EQ(rig.module->GetEnergyTotal(), 0.0);
    // The read-outs are drawn again from the cleared counts; with no notes to average they have to
    // show plain zeros.
    rig.Paint(MouseState{});
    EXPECT_TRUE(rig.module->LatencyTexture()->HasLabel("0ms"));
    EXPECT_TRUE(rig.module->ShortNoteTexture()->HasLabel("0%"));
}

TEST(HexTrackerPanel, ParameterFaces)
{
    Rig rig;
    struct Case
    {
        int index;
        double value;
        const char* caption;
        const char* valueText;
    };
    const Case cases[] = {
        {HexTrackerModule::kNoiseFloor, 0.5, "NOISE FLOOR", "-78dB"},
        {HexTrackerModule::kGate, 0.3, "GATE", nullptr},
        {HexTrackerModule::kInputGain, 0.75, "INPUT GAIN", "10dB"},
        {HexTrackerModule::kTolerance, 1.0, "TOLERANCE", nullptr},
        {HexTrackerModule::kConfidence, 0.5, "CONFIDENCE", nullptr},
        {HexTrackerModule::kDynamics, 0.25, "DYNAMICS", "-5dB"},
    };
    for (const Case& c : cases)
    {
        rig.module->modulations[c.index].SetValue(c.value);
        // A new texture for each case, so a caption found in it can only come from this
        // DrawParameter call.
        std::unique_ptr<Texture> texture(new SecretTexture(1));
        rig.module->DrawParameter(c.index, texture.get(), true); // the value shows while selected
        EXPECT_TRUE(texture->HasLabel(c.caption)) << c.caption;
        if (c.valueText != nullptr)
        {
            EXPECT_TRUE(texture->HasLabel(c.valueText)) << c.valueText;
        }
    }
    std::unique_ptr<Texture> button(new SecretTexture(1));
    rig.module->DrawParameter(HexTrackerModule::kPushButton, button.get(), false);
    EXPECT_FALSE(button->IsEmpty());
    std::unique_ptr<Texture> none(new SecretTexture(1));
    // Index 5 has no face, and drawing it must leave the texture untouched.
    rig.module->DrawParameter(5, none.get(), false);
    EXPECT_TRUE(none->IsEmpty());
}

// A table of picks made through the reels, then the panel painted without
// and with the configuration open: what the module holds, what it saves and
// every byte its panel drew equal the capture taken before the reels became
// option lists.
TEST(HexTrackerPanel, PicksAndPanelMatchTheCapture)
{
    using panelcapture::Line;
    Rig rig;
    HexTrackerModule& m = *rig.module;
    struct Pick
    {
        OndrelModule::SlotMachineSelector* selector;
        int option;
    };
    // Output and strictness are picked twice, and the later pick must win: output ends on option 1
    // and strictness on 2. Strings 1, 2 and 3 are left alone, so their defaults enter the capture
    // too.
    const Pick picks[] = {{&m.OutputSelector(), 2},   {&m.StrictnessSelector(), 0}, {&m.JitterRemovalSelector(), 1},
                          {&m.OctaveSelector(), 0},   {&m.ChannelSelector(0), 3},   {&m.ChannelSelector(4), 0},
                          {&m.ChannelSelector(5), 6}, {&m.OutputSelector(), 1},     {&m.StrictnessSelector(), 2}};
    for (const Pick& p : picks)
        p.selector->DoAction(p.option);

    std::string text = Line("output %d strictness %d jitter %d blocklow %d", m.GetAudioOutput(), m.GetStrictness(),
                            m.GetJitter(), int(m.GetBlockLow()));
    // The casts give the elements one common pointer type, which a braced list in a range-for
    // needs.
    for (auto* selector : {static_cast<OndrelModule::SlotMachineSelector*>(&m.OutputSelector()),
                           static_cast<OndrelModule::SlotMachineSelector*>(&m.StrictnessSelector()),
                           static_cast<OndrelModule::SlotMachineSelector*>(&m.JitterRemovalSelector()),
                           static_cast<OndrelModule::SlotMachineSelector*>(&m.OctaveSelector())})
        text += Line("selector %d of %d %s", selector->SelectedIndex(), selector->GetNumItems(),
                     selector->GetItemName(selector->SelectedIndex()).c_str());
    for (int s = 0; s < HexTrackerModule::kStrings; ++s)
        text += Line("string %d channel %d preference %d reel %d tuning %s", s, m.GetStringChannel(s),
                     rig.api.GetStringChannel(s), m.ChannelSelector(s).SelectedIndex(),
                     m.TuningSelector(s).GetItemName(0).c_str());
    ByteBuffer state;
    text += Line("saves state %d", int(m.SaveState(state, nullptr))) + state.ToIndentedText();

    // Far to the left of the panel, so no hover effect enters the captured picture.
    MouseState away;
    away.mx = -1000;
    rig.Paint(away);
    text += "-- display\n" + panelcapture::Sprites(rig.api.sprites, rig.api.textures);
    // The hop turns the button into CONFIGURE, the click opens the configuration, and the last
    // paint replaces the click's sprites with those of the resting state.
    rig.Hop(SignalBlock::kStereoBuses);
    rig.Paint(Inside(HexTrackerModule::kButtonRect, true));
    rig.Paint(away);
    text += "-- configuring\n" + panelcapture::Sprites(rig.api.sprites, rig.api.textures);
    text += panelcapture::Textures(rig.api.textures);
    // The text is compared as a whole, so changing the order or wording of any Line above also
    // changes what the fixture must hold.
    panelcapture::ExpectFixture("trackers/fixtures/hex_tracker_capture.txt", text);
}
