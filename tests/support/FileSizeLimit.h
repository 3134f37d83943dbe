#pragma once

#include <csignal>
#include <sys/resource.h>

// While it lives, every write that would make a file of this process longer
// than `bytes` bytes is cut short (RLIMIT_FSIZE; SIGXFSZ is ignored): a full
// disk without filling one. Process-wide: single-threaded tests only.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved{};
    void (*handler)(int) = nullptr;
};
