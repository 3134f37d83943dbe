// The hanging cable: a new rope lies evenly on the line between its ports,
// one step matches a Verlet step with gravity and six relaxations worked out
// here in double precision, the ends stay put and follow moved ports, and
// the rope sags and settles over many frames.
#include "ui/CableRope.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
// Compares the hanging cable with a second, plainly written computation. ReferenceStep moves its
// own two arrays of 30 points, and the rope's points must agree with them within 1e-4 after each
// of three frames. For that the reference starts from the rope's own points and rest length, with
// previous equal to current, so that both begin at rest. The remaining tests need no reference:
// they look at the starting line, the ends, the sag and whether the numbers stay finite.
struct P
{
    double x, y;
};
using Points = std::array<P, 30>;

// One frame of the rope, written out plainly.
void ReferenceStep(Points& points, Points& previous, double rest)
{
    for (int i = 0; i < 30; ++i)
    {
        // The old previous position is saved before it is overwritten, because the step is 2 *
        // current - previous. Points 0 and 29 take no step and so stay where they are; the added
        // 0.016 pulls the others towards larger y, which is down.
        const P before = previous[i];
        previous[i] = points[i];
        if (i >= 1 && i <= 28)
            points[i] = P{2 * points[i].x - before.x, 2 * points[i].y - before.y + 0.016};
    }
    // Returns the moved point instead of storing it, so the caller decides when it counts. A link
    // longer than rest gives a positive amount and pulls towards to, a shorter one pushes away.
    auto shift = [&](int moving, int from, int to, double sign) {
        const double dx = points[to].x - points[from].x, dy = points[to].y - points[from].y;
        const double length = std::sqrt(dx * dx + dy * dy);
        const double amount = 0.7 * std::fabs(length - rest) * (length > rest ? 1.0 : -1.0) * sign;
        return P{points[moving].x + amount * dx / length, points[moving].y + amount * dy / length};
    };
    for (int pass = 0; pass < 6; ++pass)
    {
        points[1] = shift(1, 1, 0, 1.0);
        for (int i = 1; i <= 28; ++i)
        {
            const P a = points[i];
            // Both corrections of a link come from the positions before either end moved. Each end
            // moves by 0.7 of the error, 1.4 together, so a link overshoots: 0.1 too long, it
            // moves 0.07 at each end.
            const P next = shift(i, i, i + 1, 1.0);
            // Point 28 hangs on the fixed point 29, so that link moves point 28 alone.
            if (i <= 27)
            {
                const P b = points[i + 1];
                const double dx = b.x - a.x, dy = b.y - a.y;
                const double length = std::sqrt(dx * dx + dy * dy);
                const double amount = 0.7 * std::fabs(length - rest) * (length > rest ? 1.0 : -1.0);
                points[i + 1] = P{b.x - amount * dx / length, b.y - amount * dy / length};
            }
            points[i] = next;
        }
    }
}
} // namespace

TEST(CableRopeTest, ANewRopeLiesEvenlyOnTheLineBetweenItsPorts)
{
    const CableRope rope(Sprite::Point{0.1f, 0.2f}, Sprite::Point{3.0f, 0.2f});
    const auto& points = rope.GetPoints();
    for (int i = 0; i < CableRope::kPoints; ++i)
    {
        // Thirty points leave 29 gaps, hence the division by 29: i = 29 lands on 0.1 + 2.9 = 3.0.
        EXPECT_NEAR(points[static_cast<size_t>(i)].x, 0.1f + 2.9f * static_cast<float>(i) / 29.0f, 1e-5f) << i;
        EXPECT_FLOAT_EQ(points[static_cast<size_t>(i)].y, 0.2f) << i;
    }
    // The rest length is divided by 30 instead, then by 20000: 2.9 gives about 4.8e-6, far below
    // the gaps of 0.1, so the links pull.
    EXPECT_NEAR(rope.GetRestLength(), 2.9f / 30.0f / 20000.0f, 1e-9f);
}

TEST(CableRopeTest, OneStepMatchesAVerletStepWithSixRelaxations)
{
    const Sprite::Point from{0.2f, 0.5f}, to{2.4f, 1.1f};
    CableRope rope(from, to);
    Points points{}, previous{};
    for (int i = 0; i < 30; ++i)
        points[i] = previous[i] =
            P{rope.GetPoints()[static_cast<size_t>(i)].x, rope.GetPoints()[static_cast<size_t>(i)].y};
    const double rest = rope.GetRestLength();

    for (int frame = 1; frame <= 3; ++frame)
    {
        rope.Step();
        ReferenceStep(points, previous, rest);
        for (int i = 0; i < 30; ++i)
        {
            EXPECT_NEAR(rope.GetPoints()[static_cast<size_t>(i)].x, points[i].x, 1e-4)
                << "frame " << frame << " point " << i;
            EXPECT_NEAR(rope.GetPoints()[static_cast<size_t>(i)].y, points[i].y, 1e-4)
                << "frame " << frame << " point " << i;
        }
    }
    EXPECT_FLOAT_EQ(rope.GetPoints().front().x, from.x);
    EXPECT_FLOAT_EQ(rope.GetPoints().back().y, to.y);
}

TEST(CableRopeTest, TheRopeSagsBetweenItsEndsAndFollowsMovedPorts)
{
    CableRope rope(Sprite::Point{0.0f, 0.0f}, Sprite::Point{2.0f, 0.0f});
    rope.Step();
    const auto& points = rope.GetPoints();
    EXPECT_GT(points[15].y, 0.0f) << "the middle hangs below the ends";
    for (int frame = 0; frame < 200; ++frame)
        rope.Step();
    for (const Sprite::Point& p : points)
    {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        EXPECT_GE(p.x, -0.5f);
        EXPECT_LE(p.x, 2.5f);
    }
    rope.SetEnds(Sprite::Point{0.5f, 1.0f}, Sprite::Point{1.5f, 1.0f});
    rope.Step();
    EXPECT_FLOAT_EQ(rope.GetPoints().front().x, 0.5f);
    EXPECT_FLOAT_EQ(rope.GetPoints().back().x, 1.5f);
    EXPECT_FLOAT_EQ(rope.GetPoints().back().y, 1.0f);
}

TEST(CableRopeTest, PortsOnTopOfEachOtherGiveAFiniteRope)
{
    CableRope rope(Sprite::Point{1.0f, 1.0f}, Sprite::Point{1.0f, 1.0f});
    for (int frame = 0; frame < 10; ++frame)
        rope.Step();
    // All points start in one place, where a link has no length to divide by. One NaN would spread
    // to the neighbours through the relaxations.
    for (const Sprite::Point& p : rope.GetPoints())
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}
