/*
 * Keeps one file descriptor in an atomic, -1 for none, which Open and Close swap and the crash
 * handler reads. Open has to run before a crash for Write to print anything.
 */
#include "app/CrashLog.h"

#include <atomic>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int kMaxFrames = 64;

std::atomic<int> crashLogFile{-1};

void WriteAll(int file, const char* text, size_t length)
{
    // write may accept only part of the text, so the rest is sent again; an error or zero ends the
    // attempt.
    while (length > 0)
    {
        const ssize_t written = ::write(file, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}
} // namespace

bool CrashLog::Open(const juce::File& logFile)
{
    // backtrace loads the unwinder on its first call, which allocates: that
    // happens here, not in the handler.
    void* frames[kMaxFrames];
    backtrace(frames, kMaxFrames);

    const int file = ::open(logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // Swapped before the old file is closed, so a Write starting afterwards gets the new one; a
    // failed open stores -1.
    const int previous = crashLogFile.exchange(file);
    if (previous >= 0)
        ::close(previous);
    return file >= 0;
}

void CrashLog::Close()
{
    const int previous = crashLogFile.exchange(-1);
    if (previous >= 0)
        ::close(previous);
}

void CrashLog::Write()
{
    const int file = crashLogFile.load();
    if (file < 0)
        return;
    static const char kHeader[] = "Crash:\n";
    WriteAll(file, kHeader, sizeof(kHeader) - 1);
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, file);
}
