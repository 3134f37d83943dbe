/*
 * Draws small quads and curves with the real shader programs into an offscreen target and compares
 * the pixels read back with values worked out on the CPU. Drawing follows one path: sprites go
 * through Append, which returns a span of vertices, then Upload, then Draw with that span, while
 * ResetCount empties the vertex buffer for the next round. Tests that draw start with a Target,
 * since GL calls need a current context, and delete their canvases while it still exists. Tests of
 * vertex counts, decimation and placement only call Append, so they run without a context.
 */
#include "../framework/ModuleHostTestSupport.h"
#include "GlTarget.h"

#include "core/Texture.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "render/AtlasPage.h"
#include "render/BitmapCanvas.h"
#include "render/CurveRenderer.h"
#include "render/LitCanvas.h"
#include "render/ShaderProgram.h"
#include "render/TextureAtlas.h"

#include <juce_opengl/juce_opengl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace juce::gl;
using rendertest::Rgba;
using rendertest::Target;

namespace
{
// A 4,096 x 4,096 page texture slot filled with one texel value.
void FillTexels(GLuint texture, int x, int y, int w, int h, const uint8_t texel[4])
{
    // Four bytes a texel, so each row is a multiple of 4 bytes and meets the unpack alignment of 4
    // set below without padding.
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < bytes.size(); i += 4)
        std::memcpy(&bytes[i], texel, 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Replaces part of an existing image, so the texture must already have storage covering the
    // rectangle. The texture stays bound afterwards.
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
}

// The sprite keeps a plain pointer to the texture, which must outlive it. The float sizes are
// written again after construction because the casts drop fractions: a width of 30.4 would
// otherwise be 30.
Sprite QuadOver(SecretTexture& texture, float x, float y, float w, float h)
{
    Sprite s(static_cast<int>(w), static_cast<int>(h));
    s.xx = x;
    s.yy = y;
    s.ww = w;
    s.hh = h;
    s.texture = &texture;
    return s;
}

// The light the lit program computes for a flat relief at window pixel (x, y).
float FlatReliefLight(int x, int y, int w, int h, const float light[4], float grey)
{
    // The halves cancel, leaving the pixel centre minus light[0] across, and the pixel centre
    // minus (1 - light[1]) vertically. A light at 0.3, 0.6 in a 64-pixel frame therefore stands
    // over 19.2, 25.6.
    const float px = (static_cast<float>(x) + 0.5f) / static_cast<float>(w) - (light[0] - 0.5f) - 0.5f;
    const float py = (static_cast<float>(y) + 0.5f) / static_cast<float>(h) + (light[1] - 0.5f) - 0.5f;
    const float pz = 0.1f * light[3];
    // For a flat surface the cosine of the light's angle is its height over its distance. With
    // light {0.3, 0.6, 1, 4} at pixel (32, 32) the offsets are 0.208 and 0.108 and the height is
    // 0.4, so s is about 0.863.
    const float s = pz / std::sqrt(px * px + py * py + pz * pz);
    // The curve s - s²/2 peaks at 0.5 when the light is straight above. An s of 0.863 gives 0.491,
    // and a grey of 100/255 lifts that to 0.883, or byte 225.
    return s * (1.0f - std::fabs(s) / 2.0f) + grey;
}

// Clamps before scaling, as an 8-bit colour buffer does, so a sum above 1 is expected to read back
// as 255.
int Byte(float v)
{
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// The two records of a curve: the rectangle, then the points.
struct Curve
{
    // Owns the samples that records[1] points into. The records may be copied elsewhere, but this
    // object must stay alive until they have been appended.
    std::vector<float> data;
    Sprite records[2];

    // The pointer is taken from data, not from values, which has been moved from by then.
    Curve(int kind, std::vector<float> values, int count, Sprite rect, float lineWidth) : data(std::move(values))
    {
        records[0] = rect;
        records[1] = Sprite(kind, 0.0f, 0.0f, 0.0f, lineWidth, 1.0f, 0.0f, 1.0f);
        const float* p = data.data();
        // The address is stored as raw bytes starting at xx; a 64-bit pointer is wider than one
        // float and runs on past it. It has to follow the construction of the record, which would
        // otherwise overwrite it.
        std::memcpy(&records[1].xx, &p, sizeof(p));
        // The count goes in as the bits of an int, not converted to a float, so ww has no meaning
        // as a width in this record.
        std::memcpy(&records[1].ww, &count, sizeof(count));
    }
};

// No texture is set, which suits a curve's rectangle and also serves as the sprite a quad canvas
// must skip.
Sprite Rect(float x, float y, float w, float h)
{
    Sprite s(static_cast<int>(w), static_cast<int>(h));
    s.xx = x;
    s.yy = y;
    return s;
}
} // namespace

TEST(ShaderPrograms, TheThreeProgramsCompileAndLink)
{
    Target target(16, 16);
    REQUIRE_TARGET(target);
    CurveRenderer curves;
    LitCanvas lit;
    LitCanvas flat;
    BitmapCanvas bitmap;
    // An empty string is the success result; on failure the text is printed by the expectation.
    EXPECT_EQ(curves.Create(), "");
    EXPECT_EQ(lit.Create(false), "");
    // The flag selects the lit canvas's flat variant, so both variants are built alongside the
    // other two.
    EXPECT_EQ(flat.Create(true), "");
    EXPECT_EQ(bitmap.Create(), "");
    EXPECT_TRUE(curves.IsCreated() && lit.IsCreated() && flat.IsCreated() && bitmap.IsCreated());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    curves.Delete();
    lit.Delete();
    flat.Delete();
    bitmap.Delete();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(ShaderPrograms, ABrokenSourceReportsItsInfoLog)
{
    Target target(16, 16);
    REQUIRE_TARGET(target);
    // The vertex shader is valid, so the first message has to come from the fragment shader with
    // its undeclared name.
    const char* vertex = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char* broken = "#version 330 core\nout vec4 c;\nvoid main() { c = undefinedThing; }\n";

    std::string canvasErrors;
    EXPECT_EQ(BuildShaderProgram(vertex, broken, {}, ShaderErrorForm::oneLine, canvasErrors), 0u);
    const std::string compile = "Error in compilation of shader: ";
    ASSERT_EQ(canvasErrors.rfind(compile, 0), 0u) << canvasErrors;
    EXPECT_NE(canvasErrors.find("undefinedThing"), std::string::npos) << canvasErrors;
    // Linking is still attempted after the failed compilation, so both messages land in the same
    // string.
    EXPECT_NE(canvasErrors.find("Error in linking of shaders: "), std::string::npos) << canvasErrors;
    EXPECT_EQ(canvasErrors.back(), '\n');

    std::string curveErrors;
    EXPECT_EQ(BuildShaderProgram(vertex, broken, {}, ShaderErrorForm::ownLines, curveErrors), 0u);
    // This form puts each heading on a line of its own with a newline before it, so the text
    // starts with a newline instead of the heading.
    EXPECT_EQ(curveErrors.rfind("\nError in compilation of shader:\n", 0), 0u) << curveErrors;
    EXPECT_NE(curveErrors.find("\nError in linking of shaders:\n"), std::string::npos) << curveErrors;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(ShaderPrograms, LitQuadShowsLightAndAmbientAboveTheMeter)
{
    Target target(64, 64);
    REQUIRE_TARGET(target);
    struct Case
    {
        bool flat;
        float value; // the meter threshold is 0.99 - value
        bool ambient;
    };
    // The texel's level is 200/255 = 0.78. A value of 0.5 puts the threshold at 0.49, below the
    // level, so the ambient colour is added; a value of 0 puts it at 0.99 and the colour stays
    // out. Each outcome is tried with both variants.
    const Case cases[] = {{false, 0.5f, true}, {false, 0.0f, false}, {true, 0.5f, true}, {true, 0.0f, false}};
    const uint8_t texel[4] = {128, 200, 100, 255}; // relief, level 0.78, grey 0.39, coverage
    const CanvasColor ambient{40, 0, 80, 255};
    const float light[4] = {0.3f, 0.6f, 1.0f, 4.0f};
    for (const Case& c : cases)
    {
        LitCanvas canvas;
        ASSERT_EQ(canvas.Create(c.flat), "");
        canvas.Bind();
        // Bind has given the page textures their storage, without which the partial upload in
        // FillTexels would be a GL error.
        EXPECT_FALSE(canvas.NeedsPageStorage());
        SecretTexture texture;
        texture.atlasX = 3;
        texture.atlasY = 2;
        // The placement is written by hand, in place of an atlas update, and matches the rectangle
        // filled below.
        texture.atlasWidth = texture.atlasHeight = 32;
        FillTexels(canvas.PageTexture(0), 3, 2, 32, 32, texel);

        target.Clear();
        canvas.ResetCount();
        const Sprite quad = QuadOver(texture, 0, 0, 64, 64);
        QuadCanvas::DrawParams params;
        params.span = canvas.Append(&quad, 1);
        // One quad is two separate triangles of three vertices.
        ASSERT_EQ(params.span.count, 6);
        canvas.Upload();
        params.value = c.value;
        params.colour = ambient;
        std::copy(light, light + 4, params.light);
        params.width = params.height = 64;
        params.texture = canvas.PageTexture(0);
        canvas.Bind();
        canvas.Draw(params);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        // The points lie on different sides of the light, so a swapped axis or a wrong sign shows
        // up. They also keep clear of the quad's edges, where filtering could mix in texels from
        // outside the slot.
        for (const auto& [x, y] : {std::pair{10, 12}, {32, 32}, {50, 20}, {20, 52}})
        {
            const float grey = texel[2] / 255.0f;
            // The flat variant shows the grey alone: 100, or 140, 100, 180 once the ambient colour
            // is added. The lit one gives 225 at (32, 32) before ambient, where red and blue then
            // saturate at 255.
            const float l = c.flat ? grey : FlatReliefLight(x, y, 64, 64, light, grey);
            const float add[3] = {ambient.r / 255.0f, ambient.g / 255.0f, ambient.b / 255.0f};
            const Rgba seen = target.At(x, y);
            const Rgba expected = c.ambient ? Rgba{Byte(l + add[0]), Byte(l + add[1]), Byte(l + add[2]), 255}
                                            : Rgba{Byte(l), Byte(l), Byte(l), 255};
            EXPECT_NEAR(seen.r, expected.r, 2) << "flat " << c.flat << " value " << c.value << " at " << x << "," << y;
            EXPECT_NEAR(seen.g, expected.g, 2) << "flat " << c.flat << " value " << c.value << " at " << x << "," << y;
            EXPECT_NEAR(seen.b, expected.b, 2) << "flat " << c.flat << " value " << c.value << " at " << x << "," << y;
        }
        canvas.Delete();
    }
}

TEST(ShaderPrograms, ReliefSlopeChangesTheLight)
{
    Target target(64, 64);
    REQUIRE_TARGET(target);
    LitCanvas canvas;
    ASSERT_EQ(canvas.Create(false), "");
    canvas.Bind();
    // A ramp of relief from left to right against a flat one.
    std::vector<uint8_t> ramp(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            uint8_t* t = &ramp[static_cast<size_t>(y * 32 + x) * 4];
            // Relief rises by 8 a column, from 0 to 248, and is the same in every row, so the
            // surface tilts in one direction only.
            t[0] = static_cast<uint8_t>(x * 8);
            t[1] = 0;
            t[2] = 100;
            t[3] = 255;
        }
    glBindTexture(GL_TEXTURE_2D, canvas.PageTexture(0));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 3, 2, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, ramp.data());
    SecretTexture texture;
    texture.atlasX = 3;
    texture.atlasY = 2;
    texture.atlasWidth = texture.atlasHeight = 32;
    const Sprite quad = QuadOver(texture, 0, 0, 64, 64);
    QuadCanvas::DrawParams params;
    params.span = canvas.Append(&quad, 1);
    canvas.Upload();
    params.width = params.height = 64;
    params.texture = canvas.PageTexture(0);
    params.light[3] = 4.0f;
    params.rowCount = 0.004f; // pixel size 0.05: the ramp tilts the surface well away from flat
    canvas.Draw(params);
    const float flatLight[4] = {0.5f, 0.5f, 0.5f, 4.0f};
    // The centre pixel is almost straight below this light, so the flat result is close to its
    // peak: 0.5 + 0.39, about 227. The ramp has to move the pixel by more than 10 from there.
    const int expectedFlat = Byte(FlatReliefLight(32, 32, 64, 64, flatLight, 100 / 255.0f));
    EXPECT_GT(std::abs(target.At(32, 32).r - expectedFlat), 10);
    canvas.Delete();
}

TEST(ShaderPrograms, BitmapShowsGreenBlueRedTimesAlpha)
{
    Target target(32, 32);
    REQUIRE_TARGET(target);
    BitmapCanvas canvas;
    ASSERT_EQ(canvas.Create(), "");
    struct Case
    {
        uint8_t texel[4];
    };
    // An opaque texel shows the channel swap alone. The second scales by 128/255, giving about 30,
    // 15, 100 from {200, 60, 30}. The third has alpha 0 and must come out black despite its full
    // channels.
    const Case cases[] = {{{10, 120, 240, 255}}, {{200, 60, 30, 128}}, {{255, 255, 0, 0}}};
    GLuint bitmap = 0;
    glGenTextures(1, &bitmap);
    glBindTexture(GL_TEXTURE_2D, bitmap);
    // The default minifying filter expects mipmaps; with only level 0 supplied the texture would
    // be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    SecretTexture texture(3); // the whole bound texture
    for (const Case& c : cases)
    {
        FillTexels(bitmap, 0, 0, 8, 8, c.texel);
        target.Clear();
        // The canvas is shared by all cases, so the quad of the previous case is dropped before
        // the next is appended.
        canvas.ResetCount();
        const Sprite quad = QuadOver(texture, 0, 0, 32, 32);
        QuadCanvas::DrawParams params;
        params.span = canvas.Append(&quad, 1);
        canvas.Upload();
        params.width = params.height = 32;
        params.texture = bitmap;
        canvas.Bind();
        canvas.Draw(params);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const float a = c.texel[3] / 255.0f;
        const Rgba seen = target.At(16, 16);
        EXPECT_NEAR(seen.r, c.texel[1] * a, 1.5);
        EXPECT_NEAR(seen.g, c.texel[2] * a, 1.5);
        EXPECT_NEAR(seen.b, c.texel[0] * a, 1.5);
    }
    glDeleteTextures(1, &bitmap);
    canvas.Delete();
}

TEST(ShaderPrograms, PositiveWidthCurvesAddNegativeOnesBlend)
{
    Target target(64, 64);
    REQUIRE_TARGET(target);
    CurveRenderer curves;
    ASSERT_EQ(curves.Create(), "");
    // A horizontal line through the centres of window row 32.
    const float py = 31.5f / 64.0f;
    // Curve y runs down from the top while target rows count up from the bottom: row 32 has its
    // centre at 32.5 from below, which is 31.5 from above.
    const CanvasColor grey{100, 100, 100, 255};
    // The sign selects how the line is combined with what is already there; both passes use the
    // same thickness.
    for (const float width : {0.1f, -0.1f})
    {
        Curve line(kSpriteStyledLine, {0.0f, py, 1.0f, py}, 2, Rect(8, 0, 48, 64), width);
        int seen[2] = {};
        for (int times = 1; times <= 2; ++times)
        {
            target.Clear();
            curves.ResetCount();
            const CurveRenderer::Span span = curves.Append(line.records, 2, 64, 64);
            // Each point of a curve becomes four vertices, so two points give 8.
            ASSERT_EQ(span.count, 8);
            curves.Upload();
            // The same span is drawn once, then twice on a fresh target. Adding takes grey 100 to
            // 200, whereas blending opaque grey over itself leaves it at 100.
            for (int k = 0; k < times; ++k)
                curves.Draw(span, kSpriteStyledLine, width, grey);
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            seen[times - 1] = target.At(32, 32).r;
        }
        EXPECT_NEAR(seen[0], 100, 3) << "width " << width;
        if (width > 0)
            EXPECT_NEAR(seen[1], 200, 6);
        else
            EXPECT_NEAR(seen[1], seen[0], 2);
        // Away from the line nothing is drawn.
        EXPECT_EQ(target.At(32, 5).r, 0);
    }
    curves.Delete();
}

TEST(ShaderPrograms, KindThreeDrawsEverySecondSegment)
{
    Target target(64, 64);
    REQUIRE_TARGET(target);
    CurveRenderer curves;
    ASSERT_EQ(curves.Create(), "");
    const float py = 31.5f / 64.0f;
    // Styled lines take x, y pairs. Across 64 pixels the joints fall at 19.2 and 38.4, so the
    // probes at 10, 29 and 50 each sit inside a different segment.
    const std::vector<float> points = {0.0f, py, 0.3f, py, 0.6f, py, 1.0f, py};
    const CanvasColor white{255, 255, 255, 255};
    for (const int kind : {kSpriteStyledLine, kSpriteLastLine})
    {
        // Three points of another curve first, so that this one starts on an
        // odd point of the buffer.
        Curve before(kSpriteLine, {0.5f, 0.5f, 0.5f}, 3, Rect(0, 0, 64, 8), 0.05f);
        // This curve begins at point 3 of the buffer. If the skipping went by buffer position
        // instead of position within the curve, segment 1-2 would be drawn and its neighbours left
        // out.
        Curve strokes(kind, points, 4, Rect(0, 0, 64, 64), 0.05f);
        target.Clear();
        curves.ResetCount();
        curves.Append(before.records, 2, 64, 64);
        const CurveRenderer::Span span = curves.Append(strokes.records, 2, 64, 64);
        curves.Upload();
        // Only the second span is drawn, so the curve ahead of it shifts the start without leaving
        // any pixels.
        curves.Draw(span, kind, 0.05f, white);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_GT(target.At(10, 32).r, 200) << "segment 0-1, kind " << kind;
        EXPECT_GT(target.At(50, 32).r, 200) << "segment 2-3, kind " << kind;
        if (kind == kSpriteLastLine)
            EXPECT_EQ(target.At(29, 32).r, 0) << "segment 1-2";
        else
            EXPECT_GT(target.At(29, 32).r, 200) << "segment 1-2";
    }
    curves.Delete();
}

TEST(ShaderPrograms, CurveDrawsStayInsideTheIndexBuffers)
{
    Target target(64, 128);
    REQUIRE_TARGET(target);
    CurveRenderer curves;
    ASSERT_EQ(curves.Create(), "");
    // 24 curves of 250 points (1,000 vertices each), one per fifth row.
    std::vector<std::unique_ptr<Curve>> lines;
    std::vector<Sprite> records;
    for (int i = 0; i < 24; ++i)
    {
        // Line i passes through the centre of target row 123 - 5i: 4.5 from the top for the first,
        // which is 123.5 from the bottom.
        const float y = (4.5f + 5.0f * static_cast<float>(i)) / 128.0f;
        std::vector<float> data;
        // Staying at 250 points avoids the decimation of longer curves, so the vertex counts are
        // exact.
        for (int n = 0; n < 250; ++n)
        {
            data.push_back(static_cast<float>(n) / 249.0f);
            data.push_back(y);
        }
        // Held by pointer so that the curves stay put as the list grows; the copied records point
        // into their samples.
        lines.push_back(std::make_unique<Curve>(kSpriteStyledLine, data, 250, Rect(0, 0, 64, 128), 0.02f));
        records.push_back(lines.back()->records[0]);
        records.push_back(lines.back()->records[1]);
    }
    // The first 20,000 vertices: every line is drawn.
    CurveRenderer::Span span = curves.Append(records.data(), 40, 64, 128);
    ASSERT_EQ(span.count, 20000);
    const CurveRenderer::Span rest = curves.Append(records.data() + 40, 8, 64, 128);
    // A second Append continues after the first, so earlier spans stay valid until ResetCount.
    EXPECT_EQ(rest.first, 20000);
    curves.Upload();
    const CanvasColor white{255, 255, 255, 255};
    curves.Draw(span, kSpriteStyledLine, 0.02f, white);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (int i = 0; i < 20; ++i)
        EXPECT_GT(target.At(32, 123 - 5 * i).r, 100) << "line " << i;

    // A draw over all 24,000 vertices stops where the buffers end: lines
    // past vertex 20,480 are not drawn.
    target.Clear();
    // The span still starts at 0 but is stretched over the later Append too, asking for more
    // vertices than the index buffers cover.
    span.count = curves.VertexCount();
    curves.Draw(span, kSpriteStyledLine, 0.02f, white);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_GT(target.At(32, 123 - 5 * 19).r, 100);
    for (int i = 21; i < 24; ++i)
        EXPECT_EQ(target.At(32, 123 - 5 * i).r, 0) << "line " << i;
    curves.Delete();
}

TEST(ShaderPrograms, LongCurvesAreDecimatedTo256Points)
{
    CurveRenderer curves;
    std::vector<float> samples(1000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i) / 1000.0f;
    // A plain line has one float a point, its height; x comes from the point's index.
    Curve line(kSpriteLine, samples, 1000, Rect(0, 0, 100, 100), 0.1f);
    const CurveRenderer::Span span = curves.Append(line.records, 2, 100, 100);
    // 1,000 -> 500 -> 250 points, every fourth sample.
    ASSERT_EQ(span.count, 250 * 4);
    const std::vector<float>& p = curves.Positions();
    for (const int n : {0, 1, 100, 249})
    {
        // The remaining points are spread over the full width again, so point 249 lands on x = 1
        // although its sample is number 996. Point 100 takes sample 400, which is 0.4, and gives y
        // = (1 - 0.4) * 2 - 1 = 0.2.
        const float x = static_cast<float>(n) / 249.0f * 100.0f / 100.0f * 2.0f - 1.0f;
        const float y = (1.0f - samples[static_cast<size_t>(n) * 4] * 100.0f / 100.0f) * 2.0f - 1.0f;
        // All four vertices of a point carry the same position.
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_FLOAT_EQ(p[static_cast<size_t>(n * 4 + k) * 2], x) << n;
            EXPECT_FLOAT_EQ(p[static_cast<size_t>(n * 4 + k) * 2 + 1], y) << n;
        }
    }
}

TEST(ShaderPrograms, CanvasBatchesThatWouldOverflowAreDroppedWhole)
{
    LitCanvas canvas;
    SecretTexture texture;
    texture.atlasX = 3;
    texture.atlasY = 2;
    texture.atlasWidth = texture.atlasHeight = 8;
    const std::vector<Sprite> quads(9997, QuadOver(texture, 0, 0, 8, 8));
    EXPECT_EQ(canvas.Append(quads.data(), 9997).count, 9997 * 6); // 119,964 floats
    // A quad takes 12 floats. A refused batch returns an empty span and leaves the count as it
    // was, so a smaller batch can still fit afterwards.
    EXPECT_EQ(canvas.Append(quads.data(), 2).count, 0);           // would reach 119,988
    EXPECT_EQ(canvas.VertexCount(), 9997 * 6);
    EXPECT_EQ(canvas.Append(quads.data(), 1).count, 6); // 119,976
    EXPECT_EQ(canvas.Append(quads.data(), 1).count, 0); // would reach 119,988
    EXPECT_EQ(canvas.VertexCount(), 9998 * 6);
    canvas.ResetCount();
    // After a reset the full capacity is available again, including for the batch size refused
    // above.
    EXPECT_EQ(canvas.Append(quads.data(), 2).count, 12);
}

TEST(ShaderPrograms, CanvasQuadsTakeTheirPlacementOnThePage)
{
    SecretTexture widget(kTextureDrawn), panel(kTextureImage), whole(3);
    for (SecretTexture* t : {&widget, &panel, &whole})
    {
        t->atlasX = 3;
        t->atlasY = 2;
        t->atlasWidth = 100;
        t->atlasHeight = 50;
    }
    struct Case
    {
        bool bitmap;
        SecretTexture* texture;
        float u0, v0, u1, v1;
    };
    const float p = 4096.0f;
    // Page coordinates are the placement over 4,096, with the far edge at 3 + 100 and 2 + 50. Kind
    // 3 depends on the canvas: the lit one still uses the placement, while the bitmap one ignores
    // it and spans the whole texture.
    const Case cases[] = {
        {false, &widget, 3 / p, 2 / p, 103 / p, 52 / p},
        {false, &whole, 3 / p, 2 / p, 103 / p, 52 / p},
        {true, &panel, 3 / p, 2 / p, 103 / p, 52 / p},
        {true, &whole, 0.0f, 0.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        LitCanvas lit;
        BitmapCanvas bitmap;
        QuadCanvas& canvas = c.bitmap ? static_cast<QuadCanvas&>(bitmap) : lit;
        Sprite sprites[3] = {QuadOver(*c.texture, 10.5f, 20.4f, 30.4f, 40.6f), Rect(0, 0, 5, 5),
                             Sprite(kSpriteCircle, 1, 2, 3, 4, 0, 0)};
        const QuadCanvas::Span span = canvas.Append(sprites, 3);
        ASSERT_EQ(span.count, 6); // the untextured and the light sprite add nothing
        // Corners snap to whole pixels: 10.5 becomes 11 and 20.4 becomes 20, while the far corner
        // at 40.9, 61.0 becomes 41, 61.
        const float x0 = 11, y0 = 20, x1 = 41, y1 = 61;
        // Two triangles share the diagonal from (x1, y0) to (x0, y1). The texture coordinates
        // follow the same corner order, or the image would be skewed.
        const float positions[12] = {x1, y1, x1, y0, x0, y1, x1, y0, x0, y0, x0, y1};
        const float uv[12] = {c.u1, c.v1, c.u1, c.v0, c.u0, c.v1, c.u1, c.v0, c.u0, c.v0, c.u0, c.v1};
        for (size_t i = 0; i < 12; ++i)
        {
            EXPECT_FLOAT_EQ(canvas.Positions()[i], positions[i]) << i;
            EXPECT_FLOAT_EQ(canvas.Coordinates()[i], uv[i])
                << "bitmap " << c.bitmap << " kind " << c.texture->kind << " at " << i;
        }
    }
}

TEST(ShaderPrograms, ARecreatedContextGetsPageStorageAndItsTexturesAgain)
{
    Target target(16, 16);
    REQUIRE_TARGET(target);
    hosttest::UseTemporaryHome();
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    LitCanvas canvas;
    ASSERT_EQ(canvas.Create(false), "");
    // Create makes the textures without storage; in this test it is UploadPage, not Bind, that
    // supplies it.
    EXPECT_TRUE(canvas.NeedsPageStorage());

    AtlasPage page;
    SecretTexture texture(kTextureDrawn);
    texture.width = 40;
    texture.height = 30;
    texture.layer0.SetColour(CanvasColor{255, 255, 255, 255});
    texture.layer0.Rect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    texture.layer0.placeholder = 0; // drawn at full size, not as a 3-pixel strip
    const std::vector<Sprite> sprites = {QuadOver(texture, 0, 0, 40, 30)};

    auto texelAt = [&](int x, int y) {
        // The whole level is read back, 64 MiB a call, because glGetTexImage cannot fetch a part
        // of it.
        std::vector<uint8_t> bytes(static_cast<size_t>(4096) * 4096 * 4);
        glBindTexture(GL_TEXTURE_2D, canvas.PageTexture(0));
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        const size_t at = (static_cast<size_t>(y) * 4096 + static_cast<size_t>(x)) * 4;
        return Rgba{bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
    };

    // The update also chooses the texture's place, so atlasX and atlasY are read only after it.
    ASSERT_EQ(UpdateTextureAtlas(page, api, sprites, true), 1);
    ASSERT_TRUE(canvas.UploadPage(page, 0, 1.0f, false));
    EXPECT_FALSE(canvas.NeedsPageStorage());
    // The upload empties the page's command list, so a later upload does not replay these
    // commands.
    EXPECT_EQ(page.colour.Size(), 0);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(texelAt(texture.atlasX + 20, texture.atlasY + 15).b, 255);
    EXPECT_EQ(texelAt(texture.atlasX + 20, texture.atlasY + 15).a, 255);

    // JUCE closes and makes the context again: new textures without storage.
    canvas.Delete();
    ASSERT_EQ(canvas.Create(false), "");
    EXPECT_TRUE(canvas.NeedsPageStorage());
    // The page object outlives the GL textures and cannot tell that their texels are gone. Once
    // told, the next update returns 1 again although the texture itself has not changed.
    page.MarkContentLost();
    EXPECT_EQ(UpdateTextureAtlas(page, api, sprites, false), 1);
    ASSERT_TRUE(canvas.UploadPage(page, 0, 1.0f, false));
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(texelAt(texture.atlasX + 20, texture.atlasY + 15).b, 255);
    EXPECT_EQ(texelAt(texture.atlasX + 20, texture.atlasY + 15).a, 255);
    GLint width = 0;
    // The second page texture received no sprite, yet it must have storage too; a level without
    // storage reports a width of 0.
    glBindTexture(GL_TEXTURE_2D, canvas.PageTexture(1));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 4096);
    canvas.Delete();
}
