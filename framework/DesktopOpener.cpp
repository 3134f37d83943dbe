#include "framework/DesktopOpener.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

bool StartDesktopOpener(const std::string& argument)
{
    std::string program = "xdg-open";
    std::string copy = argument;
    char* argv[] = {program.data(), copy.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return false;
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return true;
}

bool RevealFolderToUser(const juce::File& folder)
{
    // An absolute path starts with '/', so the opener never reads it as an
    // option.
    if (!folder.isDirectory())
        return false;
    return StartDesktopOpener(folder.getFullPathName().toStdString());
}
