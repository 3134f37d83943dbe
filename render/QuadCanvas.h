#pragma once

#include "core/CanvasColor.h"
#include "core/Sprite.h"

#include <cstdint>
#include <string>
#include <vector>

// What the lit and the bitmap canvas share: textured quads of kind-0 sprites
// in pixel positions, with texture coordinates from each texture's atlas
// placement, in arrays of 120,000 floats (10,000 quads) streamed to two GL
// buffers, and one program whose vertex stage maps pixels to the window.
//
// Create, Delete, Upload and Draw need the GL context current; Append works
// on the CPU copies only. Render thread only.
class QuadCanvas
{
public:
    static constexpr int kFloats = 120000;
    static constexpr int kBatchLimit = 119988; // a batch must stay below this many floats

    struct Span
    {
        int first = 0, count = 0;
    };

    // What one draw record gives the program.
    struct DrawParams
    {
        Span span;
        float value = 0.0f;                        // the batch value (lit: the meter threshold comes from it)
        CanvasColor colour{0, 0, 0, 0};            // the batch colour (lit: the ambient colour)
        float light[4] = {0.5f, 0.5f, 0.5f, 0.5f}; // x, y, intensity, distance
        float rowCount = 2.0f;                     // rows of the current patch's rack
        int width = 1, height = 1;                 // frame in device pixels
        uint32_t texture = 0;                      // the page (lit) or bitmap texture to sample
    };

    virtual ~QuadCanvas();
    QuadCanvas(const QuadCanvas&) = delete;
    QuadCanvas& operator=(const QuadCanvas&) = delete;

    // Builds the program, the vertex array and its two buffers; returns the
    // error text, empty on success.
    std::string Create();
    virtual void Delete();
    bool IsCreated() const { return program != 0; }

    void ResetCount() { triangles = 0; }
    // Two triangles per textured kind-0 sprite of the batch; other sprites
    // are skipped. A batch that would bring the floats in use to
    // kBatchLimit or more is dropped whole.
    Span Append(const Sprite* sprites, int count);
    void Upload();
    void Draw(const DrawParams& params);

    int VertexCount() const { return triangles * 3; }
    const std::vector<float>& Positions() const { return positions; }
    const std::vector<float>& Coordinates() const { return coordinates; }

protected:
    // wholeKind3: kind-3 textures take the whole bound texture (0 to 1).
    explicit QuadCanvas(bool wholeKind3);

    virtual const char* FragmentSource() const = 0;
    // Sets the program's own uniforms for a draw (the program is in use).
    virtual void SetDrawUniforms(const DrawParams& params) = 0;

    uint32_t program = 0;
    uint32_t vertexArray = 0;

private:
    bool wholeKind3 = false;
    uint32_t positionBuffer = 0;
    uint32_t coordinateBuffer = 0;
    std::vector<float> positions;
    std::vector<float> coordinates;
    int triangles = 0;
    bool coordinatesChanged = false;
};
