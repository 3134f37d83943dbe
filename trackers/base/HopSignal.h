#pragma once

#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <ctime>

// Wakes one waiting worker thread from any other thread, the audio thread
// included: Post never blocks, locks or allocates (a POSIX semaphore post is an
// atomic increment and, only when someone sleeps, a futex wake). Posts made
// before the worker wakes collapse into one wake-up, so the worker must look
// for work after every wake-up and before it waits again.
class HopSignal
{
public:
    HopSignal() { sem_init(&semaphore, 0, 0); }
    ~HopSignal() { sem_destroy(&semaphore); }
    HopSignal(const HopSignal&) = delete;
    HopSignal& operator=(const HopSignal&) = delete;

    // Any thread.
    void Post()
    {
        if (!pending.exchange(true, std::memory_order_acq_rel))
            sem_post(&semaphore);
    }

    // The worker: sleeps until a post or until timeoutMs passed; true when
    // woken by a post.
    bool Wait(int timeoutMs)
    {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L)
        {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        int result;
        while ((result = sem_clockwait(&semaphore, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR)
        {
        }
        pending.store(false, std::memory_order_release);
        return result == 0;
    }

private:
    sem_t semaphore;
    std::atomic<bool> pending{false};
};
