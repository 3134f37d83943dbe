#pragma once

#include "core/CanvasColor.h"
#include "core/Sprite.h"

#include <cstdint>
#include <string>
#include <vector>

// Draws the curve sprites (kinds 1 to 3) as antialiased polylines: every
// point becomes four vertices, and each pair of consecutive points one quad
// whose fragments take a Gaussian cross-section and erf-shaped ends, so that
// segments blend seamlessly. Kind 3 draws every second segment (points 0-1,
// 2-3, ... are separate strokes). A positive line width adds light (glow
// where curves cross), a negative one blends normally.
//
// The index buffers cover kVertexCapacity vertices, more than a frame may
// draw; a draw reaching past them is cut at their end.
//
// Create, Delete, Upload and Draw need the GL context current; Append works
// on the CPU copy only. Render thread only.
class CurveRenderer
{
public:
    static constexpr int kVertexCapacity = 20480; // drawable vertices (5,120 quads)
    static constexpr int kMaxVertices = 600000;   // room of the position array
    static constexpr int kMaxPoints = 256;        // longer curves are decimated

    struct Span
    {
        int first = 0, count = 0;
    };

    CurveRenderer();
    ~CurveRenderer();
    CurveRenderer(const CurveRenderer&) = delete;
    CurveRenderer& operator=(const CurveRenderer&) = delete;

    // Builds the program, vertex array and buffers; returns the error text,
    // empty on success.
    std::string Create();
    void Delete();
    bool IsCreated() const { return program != 0; }

    void ResetCount() { vertexCount = 0; }
    // Appends the curves of a batch (two records per curve: the rectangle,
    // then the curve) for a frame of width x height device pixels.
    Span Append(const Sprite* sprites, int count, float width, float height);
    void Upload();
    // kind: the curve kind; lineWidth: the width the curve record carries.
    void Draw(const Span& span, int kind, float lineWidth, CanvasColor colour);

    int VertexCount() const { return vertexCount; }
    // x, y of each vertex, in normalised device coordinates.
    const std::vector<float>& Positions() const { return positions; }

private:
    void AppendCurve(const Sprite& rect, const Sprite& curve, float width, float height);
    void PushPoint(float x, float y);

    uint32_t program = 0;
    uint32_t vertexArray = 0;
    uint32_t indexAttributeBuffer = 0;
    uint32_t elementBuffer = 0;
    uint32_t positionBuffer = 0;
    std::vector<float> positions;
    int vertexCount = 0;
    bool changed = false;
};
