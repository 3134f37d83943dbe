#pragma once

#include <memory>
#include <string>

// An OpenGL 3.2 core context on a small off-screen pbuffer of the X display
// (under Xvfb: Mesa's software renderer), current on the constructing thread
// for the object's life. Kept apart from JUCE's GL headers, which must not
// meet the system's in one file; JUCE's GL functions are loaded once the
// context is current.
class GlxTestContext
{
public:
    GlxTestContext();
    ~GlxTestContext();
    GlxTestContext(const GlxTestContext&) = delete;
    GlxTestContext& operator=(const GlxTestContext&) = delete;

    // Empty when the context is current; else why it could not be made.
    const std::string& Error() const { return error; }
    // Makes the context current again on the calling thread (after another
    // context was).
    bool MakeCurrent();

private:
    struct Native;
    std::unique_ptr<Native> native;
    std::string error;
};
