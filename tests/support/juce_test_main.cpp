// GoogleTest entry for test programs that use JUCE: JUCE's message manager and
// GUI singletons exist for the whole run, as they do in the program.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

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

namespace
{
// ctest runs each test as a program of its own, many side by side, and tests
// write fixed names in the user data folder (~/.config/Corvane): a patch, an
// index, a preferences file. Each test program therefore gets a HOME of its
// own in the temporary folder, removed when it ends. A HOME already there
// (set by a file of the program before main, or inherited from the test
// program that started this one) is kept. Caches stay where they were, so
// font and shader caches are not rebuilt by every program.
std::string& OwnHome()
{
    static std::string path;
    return path;
}

pid_t& OwnerProcess()
{
    static pid_t pid = 0;
    return pid;
}

void RemoveOwnHome()
{
    // A forked death-test child ends through exit() too; only the process
    // that made the folder removes it.
    if (OwnHome().empty() || getpid() != OwnerProcess())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(OwnHome(), ignored);
}

void UseHomeOfOwn()
{
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error)
        return;
    const char* current = std::getenv("HOME");
    if (current != nullptr)
    {
        const std::string home = std::filesystem::weakly_canonical(current, error).string();
        const std::string tempText = std::filesystem::weakly_canonical(temp, error).string();
        if (!error && home.rfind(tempText + "/", 0) == 0)
            return;
        if (std::getenv("XDG_CACHE_HOME") == nullptr)
            setenv("XDG_CACHE_HOME", (std::string(current) + "/.cache").c_str(), 1);
    }
    std::string pattern = (temp / "tonvik_home-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return; // the tests then run in the HOME they were given
    OwnHome() = pattern;
    OwnerProcess() = getpid();
    setenv("HOME", pattern.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    std::atexit(RemoveOwnHome);
}
} // namespace

int main(int argc, char** argv)
{
    UseHomeOfOwn();
#if JUCE_LINUX
    IgnoreXErrors();
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
