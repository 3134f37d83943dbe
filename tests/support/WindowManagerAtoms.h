#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <initializer_list>

namespace tonvik_test
{
// An X server without a window manager (Xvfb) knows none of the window
// manager's atoms until some client creates them, and JUCE reads window state
// through them without checking: they are created here once, before JUCE
// opens its display connection. Call it during static initialisation.
inline void CreateWindowManagerAtoms()
{
    if (std::getenv("DISPLAY") == nullptr)
        return;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return;
    using OpenDisplay = void* (*)(const char*);
    using InternAtom = unsigned long (*)(void*, const char*, int);
    auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    auto intern = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
    if (open != nullptr && intern != nullptr)
        if (void* display = open(nullptr))
        {
            for (const char* name :
                 {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                  "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
                intern(display, name, 0);
            // The connection stays open: an X server without other clients
            // resets when its last client leaves, forgetting the atoms.
        }
}
} // namespace tonvik_test
