#pragma once

// Screenshots of a page's sprites: they go through the texture atlas and the
// lit canvas into an OpenGL frame buffer of the test's own context (under
// Xvfb: Mesa's software renderer), and pixel probes compare cells of the
// picture with the backdrop alone.
#include "core/Sprite.h"
#include "framework/View.h"
#include "render/AtlasPage.h"
#include "render/LitCanvas.h"
#include "render/TextureAtlas.h"

#include <juce_graphics/juce_graphics.h>
#include <juce_opengl/juce_opengl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace uitest
{
using namespace juce::gl;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// An RGBA8 frame buffer of the page's size (800 x 600 unless told) in the
// test's GL context.
class FrameBuffer
{
public:
    explicit FrameBuffer(int pageWidth = kWidth, int pageHeight = kHeight) : width(pageWidth), height(pageHeight)
    {
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glViewport(0, 0, width, height);
    }
    ~FrameBuffer()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &colour);
    }
    // The frame's pixels, top row first, 4 bytes each.
    std::vector<uint8_t> Read() const
    {
        std::vector<uint8_t> bottomUp(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        std::vector<uint8_t> topDown(bottomUp.size());
        const size_t row = static_cast<size_t>(width) * 4;
        for (int y = 0; y < height; ++y)
            std::copy_n(&bottomUp[static_cast<size_t>(height - 1 - y) * row], row,
                        &topDown[static_cast<size_t>(y) * row]);
        return topDown;
    }
    bool complete = false;

private:
    int width, height;
    GLuint framebuffer = 0, colour = 0;
};

// Draws the first count sprites the way the GL server draws a view: a
// kind-4 sprite moves the light for the quads after it, every textured quad
// is one batch with its own value and colour.
inline std::vector<uint8_t> Render(LitCanvas& canvas, uint32_t page, const std::vector<Sprite>& sprites, size_t count,
                                   int width = kWidth, int height = kHeight)
{
    FrameBuffer target(width, height);
    EXPECT_TRUE(target.complete);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    canvas.ResetCount();
    std::vector<QuadCanvas::DrawParams> batches;
    QuadCanvas::DrawParams params;
    params.width = width;
    params.height = height;
    params.texture = page;
    for (size_t i = 0; i < count; ++i)
    {
        const Sprite& s = sprites[i];
        if (s.kind == kSpriteCircle)
        {
            params.light[0] = s.xx;
            params.light[1] = s.yy;
            params.light[2] = s.ww;
            params.light[3] = s.hh;
            continue;
        }
        params.span = canvas.Append(&s, 1);
        params.value = s.meter;
        params.colour = s.color;
        if (params.span.count > 0)
            batches.push_back(params);
    }
    canvas.Upload();
    canvas.Bind();
    glBindTexture(GL_TEXTURE_2D, page);
    glEnable(GL_BLEND);
    for (const auto& batch : batches)
        canvas.Draw(batch);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return target.Read();
}

// The share of the cell's pixels that differ from the backdrop by more than
// 24 levels in some channel; pictures are width pixels wide, and the cell
// must lie inside them.
inline double ChangedShare(const std::vector<uint8_t>& page, const std::vector<uint8_t>& backdrop, const Sprite& cell,
                           int width = kWidth)
{
    int changed = 0, total = 0;
    for (int y = static_cast<int>(cell.yy) + 2; y < static_cast<int>(cell.yy + cell.hh) - 2; ++y)
        for (int x = static_cast<int>(cell.xx) + 2; x < static_cast<int>(cell.xx + cell.ww) - 2; ++x)
        {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            bool differs = false;
            for (int k = 0; k < 3; ++k)
                differs = differs || std::abs(page[at + k] - backdrop[at + k]) > 24;
            changed += differs ? 1 : 0;
            ++total;
        }
    return total > 0 ? static_cast<double>(changed) / total : 0.0;
}

inline void SavePng(const std::vector<uint8_t>& pixels, const juce::File& file, int width = kWidth,
                    int height = kHeight)
{
    juce::Image image(juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint8_t* p =
                &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
            image.setPixelAt(x, y, juce::Colour(p[0], p[1], p[2]));
        }
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}
// The page's last sprites drawn twice into a width x height frame: up to
// and with its backdrop (the light, then the backdrop quad) and whole. The
// whole picture is saved as pngName in the build folder. Empty pictures, and
// a test failure, when the drawing cannot be set up.
struct PageShot
{
    std::vector<uint8_t> backdrop;
    std::vector<uint8_t> picture;
};
inline PageShot ShootPage(View& page, const std::vector<Sprite>& sprites, const Texture* backdropTexture,
                          const char* pngName, int width = kWidth, int height = kHeight)
{
    PageShot shot;
    LitCanvas canvas;
    EXPECT_EQ(canvas.Create(false), "");
    canvas.Bind();
    AtlasPage atlas;
    const bool uploaded =
        UpdateTextureAtlas(atlas, *page.GetAPI(), sprites, true) > 0 && canvas.UploadPage(atlas, 1, 1.0f, false);
    EXPECT_TRUE(uploaded);
    size_t backdropEnd = 0;
    while (backdropEnd < sprites.size() && sprites[backdropEnd].texture != backdropTexture)
        ++backdropEnd;
    EXPECT_LT(backdropEnd, sprites.size());
    if (uploaded && backdropEnd < sprites.size())
    {
        shot.backdrop = Render(canvas, canvas.PageTexture(1), sprites, backdropEnd + 1, width, height);
        shot.picture = Render(canvas, canvas.PageTexture(1), sprites, sprites.size(), width, height);
        SavePng(shot.picture, juce::File(TONVIK_BINARY_DIR).getChildFile(pngName), width, height);
    }
    canvas.Delete();
    return shot;
}
} // namespace uitest
