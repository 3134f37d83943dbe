#pragma once

#include "core/Sprite.h"

#include <array>

// One patch cable drawn as a hanging rope: 30 points from the linked port to
// the cabled port, moved by one Verlet step with gravity and six relaxation
// passes per frame. The two end points only move when the ports do
// (SetEnds). Points are in units of the row rectangle the cables hang in.
//
// Threads: the render thread (the modules view keeps one per cable).
class CableRope
{
public:
    static constexpr int kPoints = 30;
    static constexpr int kRelaxations = 6;
    // Downward pull per step, times the gravity factor.
    static constexpr float kGravity = 0.016f;
    // Share of a segment's length error corrected per relaxation.
    static constexpr float kStiffness = 0.7f;

    // A rope at rest on the straight line between the ends, points evenly
    // spaced, rest length the end distance / 30 / 20000.
    CableRope(Sprite::Point from, Sprite::Point to);

    void SetEnds(Sprite::Point from, Sprite::Point to);
    // One Verlet step of the inner points, then six relaxations.
    void Step();
    // One relaxation pass along the rope, segment by segment.
    void Relax();

    const std::array<Sprite::Point, kPoints>& GetPoints() const { return points; }
    float GetRestLength() const { return restLength; }

private:
    std::array<Sprite::Point, kPoints> points{};
    std::array<Sprite::Point, kPoints> previous{};
    float restLength = 0.0f;
    float gravityFactor = 1.0f;
};
