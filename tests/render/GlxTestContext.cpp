/*
 * Builds the context in dependent steps: display, frame buffer configuration, creation function,
 * context, pbuffer. A step that fails stores its reason in the error string, and the early ones
 * return at once, leaving later handles at null or zero. MakeCurrent refuses to work while that
 * string is filled, so a failed construction stays failed. The destructor reads the handles to
 * release just what was made, with the display closed last because the other calls need it.
 */
#include "GlxTestContext.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace
{
using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
constexpr int kContextMajorVersion = 0x2091;   // GLX_CONTEXT_MAJOR_VERSION_ARB
constexpr int kContextMinorVersion = 0x2092;   // GLX_CONTEXT_MINOR_VERSION_ARB
constexpr int kContextProfileMask = 0x9126;    // GLX_CONTEXT_PROFILE_MASK_ARB
constexpr int kContextCoreProfileBit = 0x0001; // GLX_CONTEXT_CORE_PROFILE_BIT_ARB
} // namespace

// The X and GLX types stay behind this struct so that the header needs neither. Null or zero marks
// a handle that was not made.
struct GlxTestContext::Native
{
    Display* display = nullptr;
    GLXContext context = nullptr;
    GLXPbuffer surface = 0;
};

GlxTestContext::GlxTestContext() : native(std::make_unique<Native>())
{
    native->display = XOpenDisplay(nullptr);
    if (native->display == nullptr)
    {
        error = "no X display (run under xvfb-run)";
        return;
    }
    const int configAttributes[] = {GLX_DRAWABLE_TYPE,
                                    GLX_PBUFFER_BIT,
                                    GLX_RENDER_TYPE,
                                    GLX_RGBA_BIT,
                                    GLX_RED_SIZE,
                                    8,
                                    GLX_GREEN_SIZE,
                                    8,
                                    GLX_BLUE_SIZE,
                                    8,
                                    GLX_ALPHA_SIZE,
                                    8,
                                    None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(native->display, DefaultScreen(native->display), configAttributes, &count);
    if (configs == nullptr || count == 0)
    {
        error = "no RGBA8 pbuffer configuration";
        return;
    }
    // The handle is copied out before XFree releases the array that held it.
    const GLXFBConfig config = configs[0];
    XFree(configs);
    const auto create = reinterpret_cast<CreateContextAttribs>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if (create == nullptr)
    {
        error = "no glXCreateContextAttribsARB";
        return;
    }
    const int contextAttributes[] = {kContextMajorVersion,   3,   kContextMinorVersion, 2, kContextProfileMask,
                                     kContextCoreProfileBit, None};
    native->context = create(native->display, config, nullptr, True, contextAttributes);
    if (native->context == nullptr)
    {
        error = "no OpenGL 3.2 core context";
        return;
    }
    // The size hardly matters to Target, which draws into a frame buffer of its own; the surface
    // is there to make the context current.
    const int surfaceAttributes[] = {GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None};
    native->surface = glXCreatePbuffer(native->display, config, surfaceAttributes);
    if (!glXMakeContextCurrent(native->display, native->surface, native->surface, native->context))
        error = "the context could not be made current";
}

// A failure here is only returned, not stored, so a later call may still succeed.
bool GlxTestContext::MakeCurrent()
{
    return error.empty() &&
           glXMakeContextCurrent(native->display, native->surface, native->surface, native->context) != 0;
}

GlxTestContext::~GlxTestContext()
{
    if (native->display == nullptr)
        return;
    // The context is released first, since GLX puts off destroying one that is still current.
    glXMakeContextCurrent(native->display, None, None, nullptr);
    if (native->surface != 0)
        glXDestroyPbuffer(native->display, native->surface);
    if (native->context != nullptr)
        glXDestroyContext(native->display, native->context);
    XCloseDisplay(native->display);
}
