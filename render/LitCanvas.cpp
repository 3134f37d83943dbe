/*
 * Draws widget quads from two atlas page textures, either shading their relief in the fragment
 * stage or showing it flat. Create builds the program and the texture names, and storage follows
 * on first use through GivePageStorage. In a frame, UploadPage brings the pending lists of a page
 * into its texture, Bind prepares the GL state, and the Draw of the base class calls
 * SetDrawUniforms for each batch.
 */
#include "render/LitCanvas.h"

#include "render/AtlasPage.h"
#include "render/ShaderProgram.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>

using namespace juce::gl;

namespace
{
// The normal comes from the differences between neighbouring relief texels, so equal neighbours
// give (0, 0, 1), and a smaller pixelSize makes slopes look steeper. The light term s * (1 - |s| /
// 2) levels off: s = 0.5 gives 0.375, s = 1 gives 0.5. Colour is multiplied by coverage at the
// end, as the GL_ONE blending expects.
const char* const kLitFragment = R"(#version 330 core
in vec2 uv;
uniform sampler2D tex;
uniform float pixelSize;
uniform float invWidth;
uniform float invHeight;
uniform float meter;
uniform vec3 ambientColor;
uniform float lightIntensity;
uniform float lightDistance;
uniform float lightX;
uniform float lightY;
out vec4 fragColor;
void main()
{
    vec4 t = texture(tex, uv);
    float left = textureOffset(tex, uv, ivec2(-1, 0)).r;
    float right = textureOffset(tex, uv, ivec2(1, 0)).r;
    float up = textureOffset(tex, uv, ivec2(0, -1)).r;
    float down = textureOffset(tex, uv, ivec2(0, 1)).r;
    vec3 va = normalize(vec3(pixelSize, 0.0, left - right));
    vec3 vb = normalize(vec3(0.0, pixelSize, down - up));
    vec3 n = cross(va, vb);
    vec3 p = vec3(gl_FragCoord.x * invWidth - (lightX - 0.5), gl_FragCoord.y * invHeight + (lightY - 0.5),
                  0.1 * lightDistance);
    vec3 l = normalize(p + vec3(-0.5, -0.5, 0.0));
    vec3 r = normalize(reflect(-l, n));
    float s = dot(r, vec3(0.0, 0.0, 1.0));
    float light = s * (1.0 - abs(s) / 2.0) + t.b;
    vec4 c = t.g > meter ? vec4(vec3(light) + ambientColor, 1.0) : vec4(light, light, light, 1.0);
    fragColor = c * t.a;
}
)";

const char* const kFlatFragment = R"(#version 330 core
in vec2 uv;
uniform sampler2D tex;
uniform float meter;
uniform vec3 ambientColor;
out vec4 fragColor;
void main()
{
    vec4 t = texture(tex, uv);
    float grey = t.b;
    vec4 c = t.g > meter ? vec4(vec3(grey) + ambientColor, 1.0) : vec4(grey, grey, grey, 1.0);
    fragColor = c * t.a;
}
)";
} // namespace

std::string LitCanvas::Create(bool flat)
{
    // Must be set before the base Create, which calls FragmentSource to pick the shader.
    flatStyle = flat;
    std::string errors = QuadCanvas::Create();
    glGenTextures(2, pageTextures);
    for (const GLuint texture : pageTextures)
    {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // Textures of a new context have no storage, whether or not this canvas
    // had a context before.
    newTextures = true;
    return errors;
}

void LitCanvas::Delete()
{
    QuadCanvas::Delete();
    glDeleteTextures(2, pageTextures);
    // Zero names make GivePageStorage return early until the next Create.
    pageTextures[0] = pageTextures[1] = 0;
}

const char* LitCanvas::FragmentSource() const
{
    return flatStyle ? kFlatFragment : kLitFragment;
}

void LitCanvas::GivePageStorage()
{
    if (!newTextures || pageTextures[0] == 0)
        return;
    for (const GLuint texture : pageTextures)
    {
        glBindTexture(GL_TEXTURE_2D, texture);
        // Reserves the texels without filling them, so their contents are undefined until an
        // upload. Running this again would discard the pages, hence the flag.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, AtlasPage::kSide, AtlasPage::kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    }
    newTextures = false;
}

void LitCanvas::Bind()
{
    glUseProgram(program);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    SetUniformInt(program, "tex", 0);
    glActiveTexture(GL_TEXTURE0);
    // Comes before the bind below, because giving storage leaves the second page texture bound.
    GivePageStorage();
    glBindTexture(GL_TEXTURE_2D, pageTextures[0]);
    glBindVertexArray(vertexArray);
}

bool LitCanvas::UploadPage(AtlasPage& page, int index, float scale, bool flat)
{
    GivePageStorage();
    const CanvasLayers::Lists lists{page.panel, page.colour, page.relief, page.level};
    // When nothing was uploaded the lists stay pending, so a later call can still draw them.
    if (!UploadCanvasLayers(layers, lists, PageTexture(index), page.fullRepaint, scale, flat, fonts))
        return false;
    page.ClearPending();
    return true;
}

void LitCanvas::SetDrawUniforms(const DrawParams& params)
{
    // A value of 0.5 gives a threshold of 0.49, so a level byte of 128 (0.502) lights up. From
    // 0.99 upwards the threshold is 0 and every texel with a level above zero lights.
    SetUniform(program, "meter", std::max(0.0f, std::min(0.99f - params.value, 1.0f)));
    SetUniform(program, "ambientColor", params.colour.r / 255.0f, params.colour.g / 255.0f, params.colour.b / 255.0f);
    SetUniform(program, "lightX", params.light[0]);
    SetUniform(program, "lightY", params.light[1]);
    SetUniform(program, "lightIntensity", params.light[2]);
    SetUniform(program, "lightDistance", params.light[3]);
}
