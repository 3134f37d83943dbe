/*
 * Turns curve records into quads in a CPU array, copies the array to a GL buffer and draws ranges
 * of it. A frame runs in a fixed order: ResetCount, Append for each batch, one Upload, then Draw
 * with the spans Append returned. Spans are positions in the shared array, so they lose their
 * meaning at the next ResetCount. The fixed index and element buffers are filled once in Create
 * and fit any frame, since each point takes four equal vertices.
 */
#include "render/CurveRenderer.h"

#include "render/ShaderProgram.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace juce::gl;

namespace
{
// The four vertices of a point share one position; the index modulo 4 makes them corners: 0 and 1
// at the segment's start, 2 and 3 at its end, on alternating sides. Each corner is pushed out by
// uSize along and across the segment. Modulo 8 gives 0 to 3 on even quads and 4 to 7 on odd ones.
// A segment of no length gets a fixed direction, which avoids dividing by zero.
const char* const kVertexSource = R"(#version 330 core
in int aIdx;
in vec2 aStart;
in vec2 aEnd;
uniform float uSize;
out vec4 uvl;
void main()
{
    int idx = aIdx % 4;
    float along = idx >= 2 ? 1.0 : -1.0;
    vec2 current = idx >= 2 ? aEnd : aStart;
    float side = (float(idx % 2) - 0.5) * 2.0;
    vec2 delta = aEnd - aStart;
    float len = length(delta);
    uvl = vec4(along, side, len, float(aIdx % 8));
    vec2 d = len > 1e-6 ? delta / len : vec2(1.0, 0.0);
    vec2 n = vec2(-d.y, d.x);
    gl_Position = vec4(current + (along * d + n * side) * uSize, 0.0, 1.0);
}
)";

// x runs from -uSize to len + uSize along the segment and y across it, with sigma a quarter of
// uSize, so the quad's edge lies 4 sigma out, where the Gaussian is about 0.0003. At the end of a
// long segment the two erf terms give one half, so two segments meeting in line add up to full
// strength. The 3.9 limit separates odd quads from even ones.
const char* const kFragmentSource = R"(#version 330 core
in vec4 uvl;
uniform float uSize;
uniform float pieceWise;
uniform vec4 uColor;
out vec4 fragColor;
float erfApprox(float x)
{
    float a = abs(x);
    float t = 1.0 + 0.278393 * a + 0.230389 * a * a + 0.000972 * a * a * a + 0.078108 * a * a * a * a;
    return sign(x) * (1.0 - 1.0 / (t * t * t * t));
}
void main()
{
    if (pieceWise > 0.5 && uvl.w > 3.9)
        discard;
    float len = uvl.z;
    float sigma = uSize / 4.0;
    float x = (len / 2.0 + uSize) * uvl.x + len / 2.0;
    float y = uSize * uvl.y;
    float alpha;
    if (len < 1e-6)
        alpha = exp(-(x * x + y * y) / (2.0 * sigma * sigma)) / 2.0 / sqrt(uSize);
    else
        alpha = (erfApprox((len - x) / (sqrt(2.0) * sigma)) + erfApprox(x / (sqrt(2.0) * sigma)))
                * exp(-y * y / (2.0 * sigma * sigma)) / 2.0;
    fragColor = vec4(uColor.rgb, uColor.a * alpha);
}
)";

constexpr GLuint kIdxLocation = 0, kStartLocation = 1, kEndLocation = 2;

// Halves go up for negative values too: -0.5 gives 0, where std::round would give -1.
float RoundHalfUp(float v)
{
    return std::floor(v + 0.5f);
}
} // namespace

// Sized once for the largest frame (1.2 million floats), so appending points never reallocates.
CurveRenderer::CurveRenderer() : positions(static_cast<size_t>(kMaxVertices) * 2, 0.0f)
{
}

CurveRenderer::~CurveRenderer() = default;

std::string CurveRenderer::Create()
{
    std::string errors;
    program = BuildShaderProgram(kVertexSource, kFragmentSource,
                                 {{kIdxLocation, "aIdx"}, {kStartLocation, "aStart"}, {kEndLocation, "aEnd"}},
                                 ShaderErrorForm::ownLines, errors);

    // Each vertex carries its own number; 20,479, the highest, still fits in int16_t.
    std::vector<int16_t> indices(kVertexCapacity);
    for (int i = 0; i < kVertexCapacity; ++i)
        indices[static_cast<size_t>(i)] = static_cast<int16_t>(i);
    std::vector<uint16_t> elements;
    elements.reserve(static_cast<size_t>(kVertexCapacity / 4) * 6);
    for (int q = 0; q < kVertexCapacity / 4; ++q)
    {
        const auto v = static_cast<uint16_t>(4 * q);
        for (const int corner : {0, 1, 2, 1, 3, 2})
            elements.push_back(static_cast<uint16_t>(v + corner));
    }

    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);

    glGenBuffers(1, &indexAttributeBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, indexAttributeBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(int16_t)), indices.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(kIdxLocation);
    // The integer form of the call is needed because the shader declares aIdx as int and takes
    // remainders of it.
    glVertexAttribIPointer(kIdxLocation, 1, GL_SHORT, 0, nullptr);

    glGenBuffers(1, &positionBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, positionBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kVertexCapacity) * 2 * sizeof(float), nullptr,
                 GL_STREAM_DRAW);
    glEnableVertexAttribArray(kStartLocation);
    glVertexAttribPointer(kStartLocation, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    // The end of a segment is the point four vertices on.
    glEnableVertexAttribArray(kEndLocation);
    // Four vertices of two floats are 32 bytes. The last point has no successor in the buffer, so
    // Draw leaves out its quad.
    glVertexAttribPointer(kEndLocation, 2, GL_FLOAT, GL_FALSE, 0,
                          reinterpret_cast<const void*>(static_cast<uintptr_t>(8 * sizeof(float))));

    glGenBuffers(1, &elementBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(elements.size() * sizeof(uint16_t)), elements.data(),
                 GL_STATIC_DRAW);

    // The vertex array goes first: it records the element buffer binding, and unbinding that
    // buffer while it is bound would remove it.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return errors;
}

void CurveRenderer::Delete()
{
    if (program != 0)
        glDeleteProgram(program);
    const GLuint buffers[] = {indexAttributeBuffer, elementBuffer, positionBuffer};
    glDeleteBuffers(3, buffers);
    if (vertexArray != 0)
        glDeleteVertexArrays(1, &vertexArray);
    // Zeroed names make a second Delete harmless, since GL ignores buffer name 0, and make
    // IsCreated false.
    program = vertexArray = indexAttributeBuffer = elementBuffer = positionBuffer = 0;
}

CurveRenderer::Span CurveRenderer::Append(const Sprite* sprites, int count, float width, float height)
{
    Span span{vertexCount, 0};
    for (int i = 0; i + 1 < count; i += 2)
    {
        const Sprite& curve = sprites[i + 1];
        // A kind-3 curve starts on an even point of the buffer: the shader
        // tells the drawn segments from the skipped ones by that parity.
        if (curve.kind == kSpriteLastLine && vertexCount % 8 != 0 && vertexCount + 4 <= kMaxVertices)
        {
            // Four vertices make a point, so an even point sits at a multiple of 8. With 12
            // vertices stored, the last point is repeated and the curve starts at 16. For the
            // first curve of a batch the span moves past this filler.
            const size_t from = vertexCount > 0 ? static_cast<size_t>(vertexCount - 1) * 2 : 0;
            PushPoint(positions[from], positions[from + 1]);
            if (i == 0)
                span.first = vertexCount;
        }
        AppendCurve(sprites[i], curve, width, height);
    }
    span.count = vertexCount - span.first;
    return span;
}

void CurveRenderer::AppendCurve(const Sprite& rect, const Sprite& curve, float width, float height)
{
    // The negated comparisons also reject NaN sizes, which a plain <= 0 would let through.
    if (curve.kind < kSpriteLine || curve.kind > kSpriteLastLine || !(width > 0.0f) || !(height > 0.0f))
        return;
    const float* data = nullptr;
    // Curve records carry a pointer and an integer count in the bytes of their float fields;
    // memcpy reads them without converting. The points are read during this call, so the data must
    // still be alive.
    std::memcpy(&data, &curve.xx, sizeof(data));
    int32_t points = 0;
    std::memcpy(&points, &curve.ww, sizeof(points));
    float stride = RoundHalfUp(curve.shape);
    if (data == nullptr || points <= 0 || !(stride >= 0.0f))
        return;
    // Halving the count and doubling the stride keeps the curve's extent: 1,000 points at stride 1
    // become 250 at stride 4. An odd count loses its tail, as 513 becomes 256 and the last index
    // read is 510.
    while (points > kMaxPoints)
    {
        points /= 2;
        stride *= 2.0f;
    }
    // A curve that does not fit is left out whole, not cut.
    if (vertexCount + 4 * points > kMaxVertices)
        return;
    const float s = curve.meter, o = curve.extra;
    // At least 1, so that a single point lands on the rectangle's left edge with no division by
    // zero.
    const float span = static_cast<float>(std::max(1, points - 1));
    for (int n = 0; n < points; ++n)
    {
        const auto at = static_cast<size_t>(RoundHalfUp(static_cast<float>(n) * stride));
        float x = 0.0f, v = 0.0f;
        if (curve.kind == kSpriteLine)
        {
            x = static_cast<float>(n) / span * rect.ww + rect.xx;
            v = data[at];
        }
        else
        {
            x = data[2 * at] * rect.ww + rect.xx;
            v = data[2 * at + 1];
        }
        const float y = (v * s + o) * rect.hh + rect.yy;
        // Pixels count down from the top, GL coordinates up from -1 to 1: in an 800 x 600 frame,
        // pixel (200, 150) becomes (-0.5, 0.5).
        PushPoint(x / width * 2.0f - 1.0f, (1.0f - y / height) * 2.0f - 1.0f);
    }
}

void CurveRenderer::PushPoint(float x, float y)
{
    // Room is not checked here; callers make sure four more vertices fit.
    float* p = positions.data() + static_cast<size_t>(vertexCount) * 2;
    for (int k = 0; k < 4; ++k)
    {
        p[2 * k] = x;
        p[2 * k + 1] = y;
    }
    vertexCount += 4;
    changed = true;
}

void CurveRenderer::Upload()
{
    if (vertexArray == 0 || vertexCount == 0)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, positionBuffer);
    const auto bytes = static_cast<GLsizeiptr>(vertexCount) * 2 * static_cast<GLsizeiptr>(sizeof(float));
    // Giving the buffer new storage lets GL keep the old contents for draws still in progress. The
    // buffer name stays the same, so the vertex array remains valid.
    glBufferData(GL_ARRAY_BUFFER, bytes, positions.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    changed = false;
}

void CurveRenderer::Draw(const Span& span, int kind, float lineWidth, CanvasColor colour)
{
    if (program == 0 || span.first < 0 || span.count < 8)
        return;
    // Never index past the element and index buffers.
    int count = std::min(span.count, kVertexCapacity - span.first) / 4 * 4;
    count = std::min(count, vertexCount - span.first);
    // Six indices for each quad, less the last point's: 12 vertices are 3 points and give 12
    // indices, or 2 segments. A span starting past the limits gives a negative count and ends
    // here.
    const int indexCount = count * 3 / 2 - 6;
    if (indexCount <= 0)
        return;
    glUseProgram(program);
    SetUniform(program, "uSize", std::fabs(lineWidth));
    SetUniform(program, "pieceWise", kind == kSpriteLastLine ? 1.0f : 0.0f);
    SetUniform(program, "uColor", colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
    glBindVertexArray(vertexArray);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, lineWidth >= 0.0f ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    // The offset is in bytes: 4 vertices use 6 indices of 2 bytes, or 3 bytes for each vertex. A
    // span starting at vertex 16 begins at byte 48.
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(3 * span.first)));
    glBindVertexArray(0);
    glUseProgram(0);
}
