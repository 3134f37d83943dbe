// The prism note display of the tracker panels: OndrelModule::DrawPrism and
// DrawPrismInput, and the beam shapes VelmarModule offers module libraries.
// Render thread, inside the module's paint pass; nothing here keeps state.
#include "core/CanvasColor.h"
#include "framework/ModuleAPI.h"
#include "framework/OndrelModule.h"
#include "framework/PrismDisplay.h"
#include "framework/VelmarModule.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kOriginX = 0.33f;
constexpr float kOriginY = 0.65f;

// The module API's line call for beams: kind 2 line sprites.
void DrawBeam(ModuleAPI& api, const Sprite& parent, const float* points, int count, float thickness)
{
    // points holds x, y pairs, so a count of 4 reads eight floats.
    api.DrawLine(parent, points, count, thickness, 0.0f, 1.0f, static_cast<uint8_t>(0));
}

// A straight beam across the whole width, tilted by angle p about y = cy.
void StraightBeam(float* b, float p)
{
    // p counts in turns, not radians: 0.05 gives s = 0.309, and the beam runs from about y 0.50 at
    // the left edge to 0.80 at the right.
    const float s = std::sin(kTwoPi * p);
    b[0] = 0.0f;
    b[1] = kOriginY - s / 2.0f;
    b[2] = 1.0f;
    b[3] = kOriginY + s / 2.0f;
}

// Uniform in [-0.5, 0.5) from the C library's generator, read as 15 bits
// whatever RAND_MAX is.
float CentredRandom()
{
    // The mask leaves 0..32767: 0 gives -0.5 and 32767 lands just under 0.5.
    return static_cast<float>(std::rand() & 0x7fff) / 32768.0f - 0.5f;
}
} // namespace

// Draws one open line from the right edge to two points near (cx, cy) and back, which reads as a
// narrow wedge aimed along angle a (in turns). b receives four points, so it needs room for eight
// floats.
void VelmarModule::DrawArrowBlob(ModuleAPI& api, const Sprite& parent, float cx, float cy, float r, float a, float* b,
                                 float thickness)
{
    const float bar = r / 12.0f;
    b[0] = 1.0f;
    // The outer ends lie 0.001 turn either side of a; with r = 1 and a = 0 that puts them about
    // 0.025 apart.
    b[1] = cy + 2.0f * r * std::sin(kTwoPi * (a + 0.001f));
    b[2] = cx - bar * std::cos(kTwoPi * (a + 0.2f));
    b[3] = cy - bar * std::sin(kTwoPi * (a + 0.2f));
    b[4] = cx - bar * std::cos(kTwoPi * (a - 0.2f));
    b[5] = cy - bar * std::sin(kTwoPi * (a - 0.2f));
    b[6] = 1.0f;
    b[7] = cy + 2.0f * r * std::sin(kTwoPi * (a - 0.001f));
    DrawBeam(api, parent, b, 4, thickness);
}

void VelmarModule::DrawLineBlob(ModuleAPI& api, const Sprite& parent, float cx, float cy, float r, float a, float* b,
                                int n, float thickness)
{
    // With n = 1 the division by n - 1 below would be 0 / 0.
    if (n < 2 || b == nullptr)
        return;
    for (int i = 0; i < n; ++i)
    {
        // Dividing by n - 1 puts the last point on the first and closes the circle: n = 5 gives 0,
        // 0.25, 0.5, 0.75 and 1 turn.
        const float angle = kTwoPi * (a + static_cast<float>(i) / static_cast<float>(n - 1));
        b[2 * i] = cx + r * std::cos(angle);
        b[2 * i + 1] = cy + r * std::sin(angle);
    }
    DrawBeam(api, parent, b, n, thickness);
}

void OndrelModule::DrawPrism(InstrumentKind instrument, OndrelModule& module, const Sprite& parent, int lowestPitch,
                             float inputVelocity, const float*, const float* pitches, const float* velocities,
                             int count, float* inputBeam, float* noteBeams, float* secondBeams, bool, const MouseState&)
{
    // Without notes nothing is drawn, the input beam included.
    if (count <= 0 || pitches == nullptr || velocities == nullptr)
        return;
    ModuleAPI& api = module.api;
    const bool straight = instrument == kInstrumentCello || instrument == kInstrumentNetwork;
    // The cap also bounds the caller's arrays: six notes use 24 floats of secondBeams and 48 of
    // noteBeams.
    const int beams = std::min(count, kDisplayVoices);
    for (int i = 0; i < beams; ++i)
    {
        const float f = pitches[i];
        const float v = velocities[i];
        // The lowest pitch is tilted by 0.05 turn and each semitone above takes off 0.004, so a
        // note 12.5 semitones up is level and higher ones tilt the other way.
        const float p = 0.05f - (f - static_cast<float>(lowestPitch)) / 250.0f;
        CanvasColor colour = PitchToColor(f, 0.5f, 1.0f);
        colour.a = 60;

        if (secondBeams != nullptr)
        {
            float* b = secondBeams + 4 * i;
            if (straight)
                StraightBeam(b, p);
            else
            {
                b[0] = kOriginX;
                b[1] = kOriginY;
                b[2] = 1.0f;
                b[3] = kOriginY + 2.0f * std::sin(kTwoPi * p);
            }
            api.SetColour(colour);
            DrawBeam(api, parent, b, 2, 0.0009f * v);
        }

        // The second beam is fainter and has a fixed thickness, so only the narrow one above shows
        // the velocity.
        colour.a = 30;
        api.SetColour(colour);
        if (noteBeams != nullptr)
        {
            // The stride is eight floats because the arrow needs four points; a straight beam
            // fills just the first four floats of its share.
            float* b = noteBeams + 8 * i;
            if (straight)
            {
                StraightBeam(b, p);
                DrawBeam(api, parent, b, 2, 1.4f);
            }
            else
                DrawArrowBlob(api, parent, kOriginX, kOriginY, 1.0f, p, b, 0.7f);
        }
    }

    if (inputBeam != nullptr)
    {
        api.SetColour(Color(0xa0ffffff));
        inputBeam[0] = 0.0f;
        inputBeam[1] = 0.8f;
        inputBeam[2] = 0.3f;
        inputBeam[3] = 0.65f;
        // The thickness grows steeply and reaches its cap of 0.2 at an input velocity of about
        // 0.0017.
        DrawBeam(api, parent, inputBeam, 2, std::min(0.2f, 120.0f * inputVelocity));
    }
}

void OndrelModule::DrawPrismInput(OndrelModule& module, const Sprite& parent, float v, float* b, bool,
                                  const MouseState&)
{
    if (b == nullptr)
        return;
    // Limits how far the input level can shake the heights; the sideways shake in r2 and r4 does
    // not depend on it.
    const float s = std::min(0.1f, v);
    const float r1 = CentredRandom() * s;
    const float r2 = CentredRandom() * 0.2f;
    const float r3 = CentredRandom() * s;
    const float r4 = CentredRandom() * 0.2f;
    const float r5 = CentredRandom() * s;
    // The end points keep their x while the two middle ones move by up to 0.1 either way. Heights
    // barely move: with s = 0.1, r1 is at most 0.05 in size, which shifts y by 0.00025.
    const float points[8] = {-0.09f,    0.78f + r1 / 200.0f, 0.12f + r2, 0.74f + r3 / 200.0f,
                             0.3f + r4, 0.70f + r5 / 200.0f, 0.45f,      0.66f};
    std::copy(std::begin(points), std::end(points), b);
    module.api.SetColour(Color(0xffffffff));
    DrawBeam(module.api, parent, b, 4, std::min(0.03f, 2.0f * v));
}
