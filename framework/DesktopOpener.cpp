/*
 * Runs xdg-open as a child process and reaps it on a detached thread; the reveal call first
 * resolves its path to an existing folder, then starts the opener on that.
 */
#include "framework/DesktopOpener.h"

#include <juce_core/juce_core.h>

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
    // The lambda copies pid because the thread outlives this call. Without waitpid the finished
    // child would stay a zombie; a signal can interrupt the wait, hence the retry on EINTR.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return true;
}

bool RevealInFileBrowser(const std::string& path)
{
    const juce::String text = juce::String::fromUTF8(path.c_str());
    if (!juce::File::isAbsolutePath(text))
        return false;
    const juce::File entry(text);
    if (entry.isDirectory())
        return StartDesktopOpener(entry.getFullPathName().toStdString());
    const juce::File parent = entry.getParentDirectory();
    if (parent.isDirectory())
        return StartDesktopOpener(parent.getFullPathName().toStdString());
    return false;
}
