// The "Sample Recorder" panel read back from the sprites of its paint: the
// first mark, the frequency marker, the controls, the three spectra as line
// sprites, the partials, the take table, the harmonic guides under the
// pointer and the flags its click and its switches set.
#include "core/CanvasColor.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "core/Texture.h"
#include "framework/SecretModuleAPI.h"
#include "instruments/samplers/RipperModule.h"
#include "tests/effects/EffectModuleTestSupport.h"
#include "tests/framework/ModuleHostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// Named, not anonymous: the unity build puts these files together with
// others that have helpers of the same names.
namespace ripperpaneltest
{
using Ripper::RipperModule;

constexpr int kRate = 44100;

bool SameColour(const CanvasColor& c, uint32_t argb)
{
    const CanvasColor e = Color(argb);
    return c.r == e.r && c.g == e.g && c.b == e.b && c.a == e.a;
}

Sprite Panel()
{
    return Sprite(Sprite(1000, 600), 0.1f, 0.2f, 0.8f, 0.5f); // 800 x 300 at (100, 120)
}

// A rectangle in fractions of the panel.
struct Cell
{
    float x, y, w, h;
};

Cell InPanel(const Sprite& s)
{
    const Sprite p = Panel();
    return {(s.xx - p.xx) / p.ww, (s.yy - p.yy) / p.hh, s.ww / p.ww, s.hh / p.hh};
}

struct Recorder
{
    Recorder() : apis(kRate, 256), module(std::make_unique<RipperModule>(apis.proxy))
    {
        module->Prepare(true, kRate, 256);
        module->BuildPanel("Sample Recorder");
        block.Reserve();
    }
    // Blocks of a 110 Hz tone under one voice of note 45 at velocity 90.
    void Play(int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
            for (int i = 0; i < 256; ++i)
            {
                const double t = double(played * 256 + i) / kRate;
                double x = 0.0;
                for (int h = 1; h <= 4; ++h)
                    x += 0.3 / h * std::sin(2.0 * M_PI * 110.0 * h * t);
                stereo->left[i] = stereo->right[i] = float(x);
            }
            ++played;
            frame.notes.count = 1;
            frame.notes.voices[0] = FrameVoice{};
            frame.notes.voices[0].note = 45;
            frame.notes.voices[0].velocity = 90.0f;
            frame.notes.voices[0].age = played;
            frame.durationInMs = 256.0f * 1000.0f / kRate;
            module->ProcessAudioFrame(block, &frame);
            ASSERT_TRUE(module->WaitUntilAnalysed(30000));
        }
    }
    void Paint(MouseState mouse)
    {
        apis.proxy.ClearSprites();
        module->PaintBody(Panel(), mouse, nullptr);
    }
    static MouseState Away()
    {
        MouseState m;
        m.mx = m.my = -1000;
        return m;
    }
    // The pointer at fractions of the panel.
    static MouseState At(float fx, float fy)
    {
        const Sprite p = Panel();
        MouseState m;
        m.mx = int32_t(std::lround(p.xx + fx * p.ww));
        m.my = int32_t(std::lround(p.yy + fy * p.hh));
        return m;
    }
    const std::vector<Sprite>& Sprites() { return apis.proxy.GetSprites(); }
    std::vector<Sprite> Marks(uint32_t colour)
    {
        std::vector<Sprite> out;
        for (const Sprite& s : Sprites())
            if (s.kind == kSpriteTexture && s.texture == module->GetBarTexture() && SameColour(s.color, colour))
                out.push_back(s);
        return out;
    }
    std::vector<Sprite> Lines()
    {
        std::vector<Sprite> out;
        for (const Sprite& s : Sprites())
            if (s.kind == kSpriteLine)
                out.push_back(s);
        return out;
    }

    int played = 0;
    effecttest::Apis apis;
    std::unique_ptr<RipperModule> module;
    SignalBlock block{256};
    OndrelFrame frame;
};

class RipperPanel : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(hosttest::UseTemporaryHome()); }
};

TEST_F(RipperPanel, WithoutPeaksOnlyTheFixedPartsShow)
{
    Recorder r;
    r.Paint(Recorder::Away());

    // Yellow: the first mark and the frequency marker at the left edge.
    const std::vector<Sprite> yellow = r.Marks(0xffbbb000);
    ASSERT_EQ(yellow.size(), 2u);
    const Cell first = InPanel(yellow[0]);
    EXPECT_NEAR(first.x, 0.1f, 1e-5f);
    EXPECT_NEAR(first.y, 0.1f, 1e-5f);
    EXPECT_NEAR(first.w, 0.1f, 1e-5f);
    EXPECT_NEAR(first.h, 0.001f, 1e-5f);
    const Cell marker = InPanel(yellow[1]);
    EXPECT_NEAR(marker.x, 0.0f, 1e-6f);
    EXPECT_NEAR(marker.y, 0.0f, 1e-6f);
    EXPECT_NEAR(marker.w, 0.002f, 1e-6f);
    EXPECT_NEAR(marker.h, 1.0f, 1e-6f);

    // The controls: switches 3 and 4, knobs 0 and 1.
    std::vector<int> controls;
    for (const Sprite& s : r.Sprites())
        for (int i = 0; i < OndrelModule::kParameters; ++i)
            if (s.kind == kSpriteTexture && s.texture != nullptr && s.texture == r.module->parameterTextures[i])
                controls.push_back(i);
    EXPECT_EQ(controls, (std::vector<int>{3, 4, 0, 1}));

    // The spectra: 256 points each, in their colours and thicknesses.
    int width = 0, height = 0;
    r.apis.proxy.GetWindowSize(width, height);
    const std::vector<Sprite> lines = r.Lines();
    ASSERT_EQ(lines.size(), 3u);
    const uint32_t colours[3] = {0xffff0000, 0xffa0a020, 0xff008080};
    const float thickness[3] = {0.004f, 0.004f, 0.002f};
    const int curves[3] = {1, 2, 0};
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_TRUE(SameColour(lines[k].color, colours[k])) << k;
        EXPECT_EQ(SecretModuleAPI::LinePointCount(lines[k]), 256) << k;
        EXPECT_NEAR(lines[k].hh, thickness[k] * Panel().hh / float(height), 1e-7f) << k;
        EXPECT_EQ(std::memcmp(SecretModuleAPI::LinePoints(lines[k]), r.module->GetAnalysis().GetCurve(curves[k]),
                              256 * sizeof(float)),
                  0)
            << k;
        EXPECT_EQ(lines[k].extra, 1.0f);
        EXPECT_EQ(lines[k].meter, -1.0f);
    }

    // 72 grey cells: notes 40..63 in three layers; nothing recorded.
    const std::vector<Sprite> grey = r.Marks(0xff303030);
    ASSERT_EQ(grey.size(), 72u);
    for (size_t k = 0; k < grey.size(); ++k)
    {
        const Cell c = InPanel(grey[k]);
        const int note = 40 + int(k / 3);
        const float rows[3] = {0.95f, 0.9665f, 0.983f};
        EXPECT_NEAR(c.x, note / 128.0f, 1e-5f) << k;
        EXPECT_NEAR(c.y, rows[k % 3], 1e-5f) << k;
        EXPECT_NEAR(c.w, 0.0071428571f, 1e-6f) << k;
        EXPECT_NEAR(c.h, 0.015f, 1e-6f) << k;
    }
    EXPECT_TRUE(r.Marks(0xff808000).empty());

    // Nothing else: every sprite is one of the above (a line comes with its
    // parent's rectangle).
    EXPECT_EQ(r.Sprites().size(), 2u + 4u + 2u * 3u + 72u);
}

TEST_F(RipperPanel, APlayedNoteShowsItsPeaksItsFrequencyAndItsTake)
{
    Recorder r;
    r.Play(40);
    const RipperModule& m = *r.module;
    const double measured = m.GetAnalysis().GetMeasuredFundamental();
    ASSERT_NEAR(measured, 110.0, 1.0);
    r.Paint(Recorder::Away());

    std::vector<Sprite> yellow = r.Marks(0xffbbb000);
    const Ripper::PartialTrack* partials = m.GetAnalysis().GetDisplayPartials();
    std::vector<Cell> expected;
    for (int k = 0; k < Ripper::kPartials; ++k)
    {
        const float d = std::sqrt(partials[k].amplitude);
        if (partials[k].amplitude > 0.0f)
            expected.push_back({partials[k].frequency / 255.0f, 0.5f - d, 0.002f, d});
    }
    ASSERT_GE(expected.size(), 3u);
    ASSERT_EQ(yellow.size(), expected.size() + 2);
    for (size_t k = 0; k < expected.size(); ++k)
    {
        const Cell c = InPanel(yellow[k + 1]);
        EXPECT_NEAR(c.x, expected[k].x, 1e-4f) << k;
        EXPECT_NEAR(c.y, expected[k].y, 1e-4f) << k;
        EXPECT_NEAR(c.h, expected[k].h, 1e-4f) << k;
    }
    const Cell marker = InPanel(yellow.back());
    EXPECT_NEAR(marker.x, measured / kRate * 8192.0 / 255.0, 1e-4);
    EXPECT_NEAR(marker.h, 1.0f, 1e-6f);

    // Note 45 at velocity 90 (layer 1) is recorded: its cell turns olive and
    // leaves the grey ones.
    const std::vector<Sprite> taken = r.Marks(0xff808000);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_NEAR(InPanel(taken[0]).x, 45.0f / 128.0f, 1e-5f);
    EXPECT_NEAR(InPanel(taken[0]).y, 0.9665f, 1e-5f);
    EXPECT_EQ(r.Marks(0xff303030).size(), 71u);
}

TEST_F(RipperPanel, AClickFlipsTheDisplayFlagWhichShowsTheHarmonicGuides)
{
    Recorder r;
    MouseState hover = Recorder::At(0.6f, 0.5f);
    r.Paint(hover);
    EXPECT_FALSE(r.module->IsHeld());
    EXPECT_EQ(r.Marks(0xffbbb000).size(), 2u); // no guides while the flag is clear

    MouseState click = hover;
    click.clicked = 1;
    r.Paint(click);
    ASSERT_TRUE(r.module->IsHeld());
    const std::vector<Sprite> yellow = r.Marks(0xffbbb000);
    ASSERT_EQ(yellow.size(), 2u + 11u);
    const float f = (float(hover.mx) - Panel().xx) / Panel().ww;
    for (int k = 1; k <= 11; ++k)
    {
        const Cell c = InPanel(yellow[size_t(k)]);
        EXPECT_NEAR(c.x, k * f / 3.0f, 1e-5f) << k;
        EXPECT_NEAR(c.y, 0.0f, 1e-6f) << k;
        EXPECT_NEAR(c.w, 0.002f, 1e-6f) << k;
        EXPECT_NEAR(c.h, 1.0f, 1e-6f) << k;
    }
    // Outside the panel: no guides, and a click there changes nothing.
    MouseState outside = Recorder::Away();
    outside.clicked = 1;
    r.Paint(outside);
    EXPECT_TRUE(r.module->IsHeld());
    EXPECT_EQ(r.Marks(0xffbbb000).size(), 2u);
    // A muted click changes nothing either; a second click clears the flag.
    MouseState muted = click;
    muted.mute = 1;
    r.Paint(muted);
    EXPECT_TRUE(r.module->IsHeld());
    r.Paint(click);
    EXPECT_FALSE(r.module->IsHeld());
}

TEST_F(RipperPanel, SwitchCPausesAndResumesAndSwitchRAsksForANewTakeOnce)
{
    Recorder r;
    const MouseState overC = Recorder::At(0.07f, 0.18f);
    const MouseState overR = Recorder::At(0.12f, 0.18f);
    auto pressAndRelease = [&r](MouseState at) {
        MouseState press = at;
        press.pressed = 1;
        press.justPressed = 1;
        r.Paint(press);
        MouseState release = at;
        release.clicked = 1;
        r.Paint(release);
    };
    EXPECT_FALSE(r.module->IsOff());
    pressAndRelease(overC);
    EXPECT_TRUE(r.module->IsOff());
    pressAndRelease(overC);
    EXPECT_FALSE(r.module->IsOff());

    EXPECT_FALSE(r.module->IsResetRequested());
    pressAndRelease(overR);
    EXPECT_TRUE(r.module->IsResetRequested());
    r.Play(1); // the audio pass takes the request
    EXPECT_FALSE(r.module->IsResetRequested());
    r.Paint(overR); // hovering asks for nothing
    EXPECT_FALSE(r.module->IsResetRequested());
}

TEST_F(RipperPanel, ParameterFacesAreSwitchesAndKnobs)
{
    Recorder r;
    struct Case
    {
        int i;
        bool knob;
    };
    for (const Case& c :
         {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, false}, Case{4, false}, Case{5, true}, Case{7, false}})
    {
        SecretTexture face(1);
        r.module->DrawParameter(c.i, &face, false);
        EXPECT_FALSE(face.IsEmpty()) << c.i;
        EXPECT_EQ(face.HasLabel("..."), c.knob) << c.i;
    }
    EXPECT_EQ(r.module->GetPanelStyle().width, 10.0f);
}
} // namespace ripperpaneltest
