#pragma once

#include "render/QuadCanvas.h"

// The canvas of panel textures: quads sampled unlit, each texel's green,
// blue and red bytes shown as red, green and blue, premultiplied by its
// alpha. Kind-3 textures are drawn from the whole bound texture. Render
// thread only.
class BitmapCanvas : public QuadCanvas
{
public:
    BitmapCanvas() : QuadCanvas(true) {}

    // Start of the draw phase: program, blending, sampler unit 0 and the
    // vertex array.
    void Bind();

private:
    const char* FragmentSource() const override;
    void SetDrawUniforms(const DrawParams&) override {}
};
