// The line sprites a module draws reach the curve renderer as it reads them:
// a plain line is a run of samples spread across its rectangle, a styled
// line a list of (x, y) points.
#include "../framework/ModuleHostTestSupport.h"

#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "framework/SecretModuleAPI.h"
#include "render/CurveRenderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
constexpr float kWidth = 400.0f, kHeight = 200.0f;

// The x, y of every point the renderer made, back in window pixels (each
// point is four equal vertices).
std::vector<std::pair<float, float>> PointsOf(const CurveRenderer& curves)
{
    std::vector<std::pair<float, float>> points;
    const std::vector<float>& p = curves.Positions();
    for (int v = 0; v < curves.VertexCount(); v += 4)
    {
        const float x = (p[static_cast<size_t>(2 * v)] + 1.0f) / 2.0f * kWidth;
        const float y = (1.0f - (p[static_cast<size_t>(2 * v + 1)] + 1.0f) / 2.0f) * kHeight;
        points.emplace_back(x, y);
    }
    return points;
}
} // namespace

TEST(LineSprites, TheCurveRendererDrawsPlainLinesAsSamplesAndStyledLinesAsPoints)
{
    hosttest::UseTemporaryHome();
    MotherModuleAPI mother(nullptr, "Tonvik", kInstrumentGuitar, 0);
    std::unique_ptr<ModuleAPI> api(mother.CreateModuleAPI());
    Sprite parent(100, 50);
    parent.xx = 40.0f;
    parent.yy = 20.0f;

    // Three samples; scale 1 (e) and offset 0 (d): y = sample x height.
    const float samples[3] = {0.0f, 0.5f, 1.0f};
    api->DrawLine(parent, samples, 3, 0.1f, 0.0f, 1.0f);
    // Two points of a styled line at (0.25, 0.2) and (0.75, 0.6).
    const float pairs[4] = {0.25f, 0.2f, 0.75f, 0.6f};
    api->DrawLine(parent, pairs, 2, 0.1f, 0.0f, 1.0f, uint8_t{0});

    const std::vector<Sprite>& sprites = api->GetSprites();
    ASSERT_EQ(sprites.size(), 4u);
    EXPECT_EQ(sprites[1].kind, kSpriteLine);
    EXPECT_EQ(sprites[3].kind, kSpriteStyledLine);

    CurveRenderer curves;
    curves.Append(sprites.data(), 4, kWidth, kHeight);
    const auto points = PointsOf(curves);
    struct Expected
    {
        float x, y;
    };
    const Expected expected[] = {{40.0f, 20.0f}, {90.0f, 45.0f}, {140.0f, 70.0f}, {65.0f, 30.0f}, {115.0f, 50.0f}};
    ASSERT_EQ(points.size(), std::size(expected));
    for (size_t i = 0; i < points.size(); ++i)
    {
        EXPECT_NEAR(points[i].first, expected[i].x, 1e-3f) << i;
        EXPECT_NEAR(points[i].second, expected[i].y, 1e-3f) << i;
    }
}
