// GoogleTest entry for test programs that use JUCE: JUCE's message manager and
// GUI singletons exist for the whole run, as they do in the program.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if JUCE_LINUX
#include <dlfcn.h>

#include <X11/Xlib.h>

namespace
{
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The test programs share one X server while ctest runs them side by side. A
// window of another program can close between JUCE naming it (the input focus,
// the stacking order) and querying it; Xlib's default handler then ends the
// whole test program. JUCE installs a handler that ignores such errors only for
// an application (the standalone program has it), so the test programs install
// the same here. The library is the one JUCE opens later: handlers are global.
void IgnoreXErrors()
{
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return; // no X here: nothing opens a window either
    using SetHandler = XErrorHandler (*)(XErrorHandler);
    if (auto* set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler")); set != nullptr)
        set(IgnoreXError);
}
} // namespace
#endif

int main(int argc, char** argv)
{
#if JUCE_LINUX
    IgnoreXErrors();
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
