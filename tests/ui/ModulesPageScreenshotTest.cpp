// A screenshot of the module page over a real three-row rack: the built-in
// STRING SEPARATION patch (tracker, chains, string filters, reverb, keyboard
// and patch settings, all made by the module factory) on the module page,
// which a test base view draws inside itself, drawn by the OpenGL sprite
// server into a frame buffer (under Xvfb: Mesa's software renderer). Pixel
// probes find every module panel where the chain layout put it and nothing in
// the gaps between groups, the light above each row, the dark bars between
// the rows and a cable's rope, each against the backdrop.
#include "../render/GlxTestContext.h"
#include "PageScreenshot.h"
#include "PagesOnlyLoop.h"
#include "PatchedController.h"
#include "app/ControllerTestSupport.h"

#include "engine/OndrelPlayer.h"
#include "render/GLServer.h"
#include "support/SpriteRect.h"
#include "ui/EULAView.h"
#include "ui/MainComponent.h"
#include "ui/ModulesView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace uitest;
using testsupport::Rect;

namespace
{
constexpr float kUnit = 0.85f; // the width unit the rack passes

// The rack page as the test's base view: it draws the module page inside
// itself and passes on the sprites the edit lets through (it may change them).
class RackPage : public View
{
public:
    RackPage(ModuleAPI& rack, RenderComponent& loop) : View(rack, 0), modules(rack, &loop, kUnit) {}
    bool _Draw(const Sprite& area, MouseState& mouse, const KeyState& keys) override
    {
        const bool open = modules.Draw(area, area, mouse, keys);
        for (Sprite sprite : modules.GetSprites())
            if (!edit || edit(sprite))
                api->AppendSprite(sprite);
        return open;
    }

    ModulesView modules;
    std::function<bool(Sprite&)> edit;
};

// The sprite server's clock here: seconds the screens set.
double& ScreenSeconds()
{
    static double now = 1000.0;
    return now;
}
double ScreenClock()
{
    return ScreenSeconds();
}

// The sprite server's frames into the test's frame buffer.
class Screen
{
public:
    Screen(MotherModuleAPI& api, RenderComponent& loop) : server(api, loop, nullptr, 0)
    {
        server.clock = &ScreenClock;
        server.newOpenGLContextCreated();
        server.SetBounds(kWidth, kHeight, kWidth, kHeight);
        ScreenSeconds() += 0.12; // past the settle time after a resize
    }
    ~Screen() { server.openGLContextClosing(); }
    // One frame; its pixels, top row first.
    std::vector<uint8_t> Frame()
    {
        server.renderOpenGL();
        return target.Read();
    }
    // Frames until one draws the page without uploading anything (a changed
    // page costs about a second under software GL); false when none does.
    bool Settle(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            server.renderOpenGL();
            int rate = 0, fps = 0, calls = 0;
            server.GetStats(rate, fps, calls);
            if (!server.IsRunning() && calls > 0)
                return true;
        }
        return false;
    }

    FrameBuffer target;
    GLServer server;
};

int Luminance(const std::vector<uint8_t>& pixels, int x, int y)
{
    const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
    return (pixels[at] + pixels[at + 1] + pixels[at + 2]) / 3;
}

struct Placed
{
    int host;
    int row;
    Sprite panel;
};

// Where the chain layout puts this patch's panels: row 0 opens with a gap of
// a sixth of the unit and the tracker, rows 1 and 2 start where row 0 stood
// after it, every group opens with a gap; groups 2 and 3 go to rows 1 and 2,
// group 4 back to row 0; content narrower than the page is centred, and each
// panel is scaled by 0.985 about its centre.
std::vector<Placed> ExpectedPanels(OndrelPlayer& player, const Sprite& area)
{
    const float rowHeight = area.hh / 3.5f, top = 0.2f * rowHeight;
    const float perUnit = rowHeight / ModulesView::kHeightUnits;
    const float gap = kUnit / 6.0f;
    struct Group
    {
        int row;
        std::vector<int> hosts;
    };
    const Group groups[] = {{0, {5, 6}}, {1, {12, 13}}, {2, {19, 20}}, {0, {26, 27, 31}}};
    std::vector<std::pair<int, float>> at; // host, x in width units
    std::vector<int> rowOf;
    float x[3] = {gap, 0.0f, 0.0f};
    auto place = [&](int host, int row) {
        const HostEntry& entry = player.GetHost(host);
        if (entry.moduleId.load() == 0)
            return;
        at.emplace_back(host, x[row]);
        rowOf.push_back(row);
        x[row] += entry.panelWidth / 3.0f * kUnit;
    };
    place(1, 0);
    x[1] = x[2] = x[0];
    for (const Group& group : groups)
    {
        x[group.row] += gap;
        for (int host : group.hosts)
            place(host, group.row);
    }
    const float content = std::max({x[0] + gap, x[1], x[2]}) * perUnit;
    const float left = content < area.ww ? (area.ww - content) / 2.0f : 0.0f;
    std::vector<Placed> placed;
    for (size_t i = 0; i < at.size(); ++i)
    {
        const HostEntry& entry = player.GetHost(at[i].first);
        Sprite panel;
        panel.xx = left + at[i].second * perUnit;
        panel.yy = top + static_cast<float>(rowOf[i]) * rowHeight;
        panel.ww = entry.panelWidth / 3.0f * kUnit * perUnit;
        panel.hh = rowHeight;
        placed.push_back(Placed{at[i].first, rowOf[i], panel.Scaled(0.985f)});
    }
    return placed;
}

} // namespace

TEST(ModulesPageScreenshot, PanelsLightsBarsAndARopeOfAThreeRowRack)
{
    GlxTestContext context;
    ASSERT_EQ(context.Error(), "");
    juce::gl::loadFunctions();

    auto controller = PatchedController("STRING SEPARATION");
    ASSERT_NE(controller, nullptr);
    OndrelPlayer& player = *controller->GetPlayer();
    {
        uitest::PagesOnlyLoop loop(*controller, nullptr);
        MotherModuleAPI& rack = *controller->GetModuleHost();
        auto* page = new RackPage(rack, loop);
        loop.OpenView(page);
        Screen screen(rack, loop);
        ASSERT_TRUE(screen.target.complete);
        ASSERT_TRUE(screen.Settle(12));
        ASSERT_EQ(loop.GetView(0), page);
        ASSERT_TRUE(rack.ConnectParameters(12, 0, 31, 0)); // chain 12's switch drives the reverb's first knob
        ASSERT_TRUE(screen.Settle(4));
        const std::vector<uint8_t> picture = screen.Frame();
        SavePng(picture, juce::File(TONVIK_BINARY_DIR).getChildFile("ModulesPage.png"));
        const CableRope* rope = page->modules.GetRope(31, 0);
        ASSERT_NE(rope, nullptr);
        const std::vector<Sprite::Point> ropePoints(rope->GetPoints().begin(), rope->GetPoints().end());

        // The same frame with nothing drawn but the clear colour: the backdrop.
        page->edit = [](Sprite&) { return false; };
        const std::vector<uint8_t> backdrop = screen.Frame();
        // Without the rope: its colour made transparent.
        const CanvasColor ropeColour = Color(0x80A0A0A0u);
        page->edit = [&](Sprite& s) {
            if (s.color.r == ropeColour.r && s.color.g == ropeColour.g && s.color.b == ropeColour.b &&
                s.color.a == ropeColour.a)
                s.color.a = 0;
            return true;
        };
        const std::vector<uint8_t> noRope = screen.Frame();
        // With the rows' lights far off to the right.
        page->edit = [](Sprite& s) {
            if (s.kind == kSpriteCircle && s.xx == 0.5f && s.ww == 1.0f && s.hh == 0.075f)
                s.xx = 50.0f;
            return true;
        };
        const std::vector<uint8_t> unlit = screen.Frame();
        // Without the bars.
        const Sprite area(kWidth, kHeight);
        const float rowHeight = area.hh / 3.5f, top = 0.2f * rowHeight;
        page->edit = [&](Sprite& s) {
            return !(s.kind == kSpriteTexture && s.ww == area.ww && std::fabs(s.hh - 0.02f * rowHeight) < 0.01f);
        };
        const std::vector<uint8_t> noBars = screen.Frame();
        page->edit = nullptr;

        // Every panel with a width stands where the layout put it (the mixer
        // leads the fourth group); the string filters have none and take no
        // room.
        const std::vector<Placed> panels = ExpectedPanels(player, area);
        ASSERT_EQ(panels.size(), 10u);
        for (const Placed& p : panels)
        {
            if (p.panel.ww <= 0.0f)
                continue;
            EXPECT_GT(ChangedShare(picture, backdrop, p.panel), 0.5) << "host " << p.host;
        }
        const Sprite& content = page->modules.GetRowRect();
        EXPECT_NEAR(content.xx, (area.ww - content.ww) / 2.0f, 0.5f) << "narrow content is centred";
        const auto panelOf = [&](int host) {
            for (const Placed& p : panels)
                if (p.host == host)
                    return p.panel;
            return Sprite();
        };
        // Nothing beside the rows, in the gap before the fourth group, and in
        // rows 1 and 2 under the tracker, which only row 0 has.
        const Sprite chain5 = panelOf(5), mixer = panelOf(26), tracker = panelOf(1);
        ASSERT_GT(mixer.ww, 0.0f);
        const float rows = 3.0f * rowHeight;
        struct Empty
        {
            const char* what;
            Sprite where;
        };
        const Empty empty[] = {
            {"left of the rows", Rect(0.0f, top, content.xx - 2.0f, rows)},
            {"right of the rows",
             Rect(content.xx + content.ww + 2.0f, top, area.ww - content.xx - content.ww - 2.0f, rows)},
            {"gap before the fourth group",
             Rect(chain5.xx + chain5.ww, top, mixer.xx - chain5.xx - chain5.ww, rowHeight)},
            {"rows 1 and 2 under the tracker", Rect(tracker.xx, top + rowHeight, tracker.ww, 2.0f * rowHeight)},
        };
        for (const Empty& e : empty)
            EXPECT_LT(ChangedShare(picture, backdrop, e.where), 0.02) << e.what;
        // The fixed panels: patch settings on top, the keyboard in the band
        // below the rows.
        EXPECT_GT(ChangedShare(picture, backdrop, Rect(0.0f, 0.0f, area.ww, top)), 0.5) << "patch settings";
        EXPECT_GT(ChangedShare(picture, backdrop, Rect(0.33f * area.ww, top + rows, 0.66f * area.ww, 0.3f * rowHeight)),
                  0.25)
            << "keyboard";

        // Each row's light stands 0.2 row heights above the row, in the middle
        // of the page: the top of each row's chain panel, just left of the
        // middle, glows under it, and much less further down.
        for (int r = 0; r < 3; ++r)
        {
            const int x = static_cast<int>(chain5.xx + chain5.ww) - 6;
            const int y = static_cast<int>(top + static_cast<float>(r) * rowHeight);
            const int glowTop = Luminance(picture, x, y + 3) - Luminance(unlit, x, y + 3);
            const int glowLow = Luminance(picture, x, y + 150) - Luminance(unlit, x, y + 150);
            EXPECT_GE(glowTop, 8) << "row " << r;
            EXPECT_GT(glowTop, glowLow + 4) << "row " << r;
        }

        // A dark bar along the bottom of the strip above the rows and of each
        // row, seen where the backdrop shows (left of the rows).
        for (int i = 0; i <= 3; ++i)
        {
            const int y = static_cast<int>(top + static_cast<float>(i) * rowHeight) - 1;
            EXPECT_LT(Luminance(picture, 100, y), Luminance(noBars, 100, y) - 8) << "bar " << i;
        }

        // The rope from chain 12's switch (row 1) to the reverb's first knob
        // (row 0): the pixels at its points change when it is drawn, and
        // hardly any pixel away from it does.
        int onRope = 0, inner = 0;
        for (size_t i = 2; i + 2 < ropePoints.size(); ++i, ++inner)
        {
            const int px = static_cast<int>(ropePoints[i].x * area.ww);
            const int py = static_cast<int>(top + ropePoints[i].y * rowHeight);
            int most = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    most = std::max(
                        most, std::abs(Luminance(picture, px + dx, py + dy) - Luminance(noRope, px + dx, py + dy)));
            onRope += most > 8 ? 1 : 0;
        }
        EXPECT_GE(onRope, inner * 2 / 3);
        int away = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                if (std::abs(Luminance(picture, x, y) - Luminance(noRope, x, y)) <= 8)
                    continue;
                float nearest = 1e9f;
                for (const Sprite::Point& q : ropePoints)
                    nearest = std::min(nearest, std::hypot(q.x * area.ww - static_cast<float>(x),
                                                           top + q.y * rowHeight - static_cast<float>(y)));
                away += nearest > 6.0f ? 1 : 0;
            }
        EXPECT_LE(away, 16);
    }
    controller.reset();
}
