/*
 * Collects sprites as textured quads in CPU arrays and draws them in batches from two GL buffers.
 * After ResetCount, each Append returns the span of vertices it added; Upload then sends the
 * arrays once, and Draw is called with each span. All spans index the same buffers, so Upload has
 * to come after the last Append and before the first Draw.
 */
#include "render/QuadCanvas.h"

#include "core/Texture.h"
#include "render/AtlasPage.h"
#include "render/ShaderProgram.h"

#include <juce_opengl/juce_opengl.h>

#include <cmath>

using namespace juce::gl;

namespace
{
// Maps pixels to clip space and turns y over, since pixel rows count downwards: in a window 800
// wide x = 400 gives 0, and y = 0 gives 1, the top edge.
const char* const kVertexSource = R"(#version 330 core
in vec2 vert;
in vec2 _uv;
uniform float invWidth;
uniform float invHeight;
out vec2 uv;
void main()
{
    uv = _uv;
    gl_Position = vec4(vert.x * invWidth * 2.0 - 1.0, 1.0 - vert.y * invHeight * 2.0, 0.0, 1.0);
}
)";

constexpr GLuint kVertLocation = 0, kUvLocation = 1;
constexpr GLsizeiptr kBufferBytes = QuadCanvas::kFloats * static_cast<GLsizeiptr>(sizeof(float));

float RoundHalfUp(float v)
{
    return std::floor(v + 0.5f);
}
} // namespace

QuadCanvas::QuadCanvas(bool wholeKind3_) : wholeKind3(wholeKind3_), positions(kFloats, 0.0f), coordinates(kFloats, 0.0f)
{
}

QuadCanvas::~QuadCanvas() = default;

std::string QuadCanvas::Create()
{
    std::string errors;
    program = BuildShaderProgram(kVertexSource, FragmentSource(), {{kVertLocation, "vert"}, {kUvLocation, "_uv"}},
                                 ShaderErrorForm::oneLine, errors);
    glGenVertexArrays(1, &vertexArray);
    // The vertex array records the enabled attributes and the buffer bound at each
    // glVertexAttribPointer call, so Draw only needs to bind the array.
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &positionBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, positionBuffer);
    glBufferData(GL_ARRAY_BUFFER, kBufferBytes, nullptr, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(kVertLocation);
    glVertexAttribPointer(kVertLocation, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glGenBuffers(1, &coordinateBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, coordinateBuffer);
    glBufferData(GL_ARRAY_BUFFER, kBufferBytes, nullptr, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(kUvLocation);
    glVertexAttribPointer(kUvLocation, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The new buffers hold no coordinates yet.
    coordinatesChanged = true;
    return errors;
}

void QuadCanvas::Delete()
{
    if (program != 0)
        glDeleteProgram(program);
    const GLuint buffers[] = {positionBuffer, coordinateBuffer};
    glDeleteBuffers(2, buffers);
    if (vertexArray != 0)
        glDeleteVertexArrays(1, &vertexArray);
    program = vertexArray = positionBuffer = coordinateBuffer = 0;
}

QuadCanvas::Span QuadCanvas::Append(const Sprite* sprites, int count)
{
    Span span{triangles * 3, 0};
    // Spans count vertices, three per triangle, while this counts floats, two per vertex.
    int used = triangles * 6;
    // The check counts 12 floats for each sprite passed in, including those skipped below. From
    // empty, 9,998 sprites (119,976 floats) fit and 9,999 do not.
    if (count <= 0 || used + 12 * count >= kBatchLimit)
        return span;
    const float page = static_cast<float>(AtlasPage::kSide);
    for (int i = 0; i < count; ++i)
    {
        const Sprite& s = sprites[i];
        if (s.kind != kSpriteTexture || s.texture == nullptr)
            continue;
        const auto* t = static_cast<const SecretTexture*>(s.texture);
        // Origin and size are rounded separately, so a sprite keeps the same pixel width wherever
        // it stands; rounding both edges could change it by one as it moves.
        const float x0 = RoundHalfUp(s.xx), y0 = RoundHalfUp(s.yy);
        const float x1 = x0 + RoundHalfUp(s.ww), y1 = y0 + RoundHalfUp(s.hh);
        float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
        if (!(wholeKind3 && t->kind == 3))
        {
            u0 = static_cast<float>(t->atlasX) / page;
            v0 = static_cast<float>(t->atlasY) / page;
            u1 = static_cast<float>(t->atlasX + t->atlasWidth) / page;
            v1 = static_cast<float>(t->atlasY + t->atlasHeight) / page;
        }
        // Two triangles that share the diagonal from top right to bottom left. The uv array must
        // list the corners in the same order, or the texture would be twisted.
        const float quad[12] = {x1, y1, x1, y0, x0, y1, x1, y0, x0, y0, x0, y1};
        const float uv[12] = {u1, v1, u1, v0, u0, v1, u1, v0, u0, v0, u0, v1};
        std::copy(quad, quad + 12, positions.begin() + used);
        std::copy(uv, uv + 12, coordinates.begin() + used);
        used += 12;
        triangles += 2;
        coordinatesChanged = true;
    }
    // Taken from the triangles really added, so skipped sprites leave no hole in the span.
    span.count = triangles * 3 - span.first;
    return span;
}

void QuadCanvas::Upload()
{
    if (vertexArray == 0 || triangles == 0)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, positionBuffer);
    // A triangle is 3 vertices of 2 floats, 24 bytes, so 10 quads send 480 bytes. Positions are
    // sent on each call, coordinates only after an Append has written some.
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(triangles) * 24, positions.data());
    if (coordinatesChanged)
    {
        glBindBuffer(GL_ARRAY_BUFFER, coordinateBuffer);
        glBufferSubData(GL_ARRAY_BUFFER, 0, kBufferBytes, coordinates.data());
        coordinatesChanged = false;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void QuadCanvas::Draw(const DrawParams& params)
{
    if (program == 0 || params.span.count <= 0 || params.height <= 0 || params.width <= 0)
        return;
    glUseProgram(program);
    // Sets the blend, cull, depth and scissor state it relies on at each draw, so other drawing in
    // between cannot disturb it.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    // Grows with the rows and shrinks with the frame height: 2 rows in 1,600 pixels give 1, in 800
    // pixels 2.
    SetUniform(program, "pixelSize", params.rowCount * 800.0f / static_cast<float>(params.height));
    SetUniform(program, "invWidth", 1.0f / static_cast<float>(params.width));
    SetUniform(program, "invHeight", 1.0f / static_cast<float>(params.height));
    SetDrawUniforms(params);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, params.texture);
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, params.span.first, params.span.count);
}
