#include "standalone/TempHome.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
std::string& HomePath()
{
    static std::string path;
    return path;
}

void RemoveHome()
{
    std::error_code ignored;
    if (!HomePath().empty())
        std::filesystem::remove_all(HomePath(), ignored);
}

// An X server without a window manager (Xvfb) knows none of the window
// manager's atoms until some client creates them, and JUCE reads window state
// through them without checking: they are created here once, before JUCE
// opens its display connection.
void CreateWindowManagerAtoms()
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

const bool homeReady = [] {
    CreateWindowManagerAtoms();
    std::string pattern = (std::filesystem::temp_directory_path() / "tonvik-standalone-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    HomePath() = pattern;
    setenv("HOME", pattern.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    std::atexit(RemoveHome);
    return true;
}();
} // namespace

const char* tonvik_test::TempHome()
{
    return HomePath().c_str();
}
