#include "ui/CableRope.h"

#include <cmath>

namespace
{
// Moves `moving` along the segment a -> b by the corrected share of its length
// error: with `towards` set, towards b when the segment is too long (away when
// too short); otherwise the other way. A segment without length has no
// direction and moves nothing.
void Correct(Sprite::Point& moving, const Sprite::Point& a, const Sprite::Point& b, float rest, bool towards)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0f) || length == rest)
        return;
    const float amount = CableRope::kStiffness * std::fabs(length - rest);
    float sign = length > rest ? 1.0f : -1.0f;
    if (!towards)
        sign = -sign;
    moving.x += sign * amount * dx / length;
    moving.y += sign * amount * dy / length;
}
} // namespace

CableRope::CableRope(Sprite::Point from, Sprite::Point to)
{
    for (int i = 0; i < kPoints; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(kPoints - 1);
        points[static_cast<size_t>(i)] = Sprite::Point{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
    }
    previous = points;
    const float dx = to.x - from.x, dy = to.y - from.y;
    restLength = std::sqrt(dx * dx + dy * dy) / static_cast<float>(kPoints) / 20000.0f;
}

void CableRope::SetEnds(Sprite::Point from, Sprite::Point to)
{
    points.front() = from;
    points.back() = to;
}

void CableRope::Step()
{
    for (size_t i = 0; i < points.size(); ++i)
    {
        const Sprite::Point before = previous[i];
        previous[i] = points[i];
        if (i == 0 || i == points.size() - 1)
            continue;
        points[i].x = 2.0f * points[i].x - before.x;
        points[i].y = 2.0f * points[i].y - before.y + kGravity * gravityFactor;
    }
    for (int pass = 0; pass < kRelaxations; ++pass)
        Relax();
}

void CableRope::Relax()
{
    // The first segment moves only its inner end, towards the fixed start.
    Correct(points[1], points[1], points[0], restLength, true);
    for (size_t i = 1; i + 1 < points.size(); ++i)
    {
        const Sprite::Point a = points[i], b = points[i + 1];
        Correct(points[i], a, b, restLength, true);
        if (i + 2 < points.size())
            Correct(points[i + 1], a, b, restLength, false);
    }
}
