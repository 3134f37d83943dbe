/*
 * Creates a throwaway home folder from a static initialiser and hands out its path.
 */
#include "standalone/TempHome.h"
#include "tests/support/WindowManagerAtoms.h"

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

const bool homeReady = [] {
    tonvik_test::CreateWindowManagerAtoms();
    std::string pattern = (std::filesystem::temp_directory_path() / "tonvik-standalone-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside pattern itself.
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    HomePath() = pattern;
    setenv("HOME", pattern.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    // Registered after HomePath's string was built, so RemoveHome runs before that string is
    // destroyed.
    std::atexit(RemoveHome);
    return true;
}();
} // namespace

const char* tonvik_test::TempHome()
{
    return HomePath().c_str();
}
