/*
 * Supplies the fragment shader for unlit quads and sets up the GL state they are drawn with.
 */
#include "render/BitmapCanvas.h"

#include "render/ShaderProgram.h"

#include <juce_opengl/juce_opengl.h>

using namespace juce::gl;

namespace
{
const char* const kBitmapFragment = R"(#version 330 core
in vec2 uv;
uniform sampler2D bitmapTex;
out vec4 fragColor;
void main()
{
    vec4 t = texture(bitmapTex, uv);
    fragColor = vec4(t.g, t.b, t.r, 1.0) * t.a;
}
)";
} // namespace

const char* BitmapCanvas::FragmentSource() const
{
    return kBitmapFragment;
}

void BitmapCanvas::Bind()
{
    glUseProgram(program);
    // The shader has already multiplied the colour by alpha, so the source factor is one.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    SetUniformInt(program, "bitmapTex", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vertexArray);
}
