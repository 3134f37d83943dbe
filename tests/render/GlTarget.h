#pragma once

// A drawing target for the render tests: the process's one GLX test context,
// made current, with a frame buffer of its own. Include only where JUCE's GL
// functions are used (juce_opengl), after GoogleTest.
#include "GlxTestContext.h"

#include <juce_opengl/juce_opengl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace rendertest
{
using namespace juce::gl;

struct Rgba
{
    int r, g, b, a;
};

// One context for all tests of a program (an X connection per test fails
// now and then under a loaded Xvfb), made current again for each target.
inline GlxTestContext& SharedContext()
{
    static GlxTestContext context;
    return context;
}

// The shared context, current, with an RGBA8 frame buffer of w x h pixels to
// draw into.
class Target
{
public:
    Target(int w, int h) : width(w), height(h)
    {
        if (!context.Error().empty() || !context.MakeCurrent())
            return;
        juce::gl::loadFunctions();
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        ready = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glViewport(0, 0, w, h);
        Clear();
    }
    ~Target()
    {
        if (framebuffer != 0)
        {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteRenderbuffers(1, &colour);
        }
    }

    bool Ready() const { return ready; }
    const std::string& Error() const { return context.Error(); }
    void Clear()
    {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Pixel (x, y) with y counted from the bottom, as the window has it.
    Rgba At(int x, int y) const
    {
        uint8_t p[4] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }

    const int width, height;

private:
    GlxTestContext& context = SharedContext();
    GLuint framebuffer = 0, colour = 0;
    bool ready = false;
};

#define REQUIRE_TARGET(target)                                                                                         \
    ASSERT_EQ((target).Error(), "");                                                                                   \
    ASSERT_TRUE((target).Ready())

} // namespace rendertest
