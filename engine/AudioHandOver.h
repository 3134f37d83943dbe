#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Hands an object from the message side to one audio-thread reader without a
// lock on the audio side and without ever destroying it there.
//
// The writer installs a new object with Publish; the one it replaces is kept
// until the reader no longer holds it and is destroyed by a later Publish or
// Collect, on the writer's thread. The reader brackets its use with Acquire
// and Release (once per block): while it holds an object, that object stays
// alive even if the writer replaces it meanwhile.
//
// The reader side is a single hazard pointer: it announces the pointer it
// read, then checks that it is still the installed one, so a writer that
// replaced it either sees the announcement or makes the reader read again.
template <typename T>
class AudioHandOver
{
public:
    AudioHandOver() = default;
    ~AudioHandOver() = default;
    AudioHandOver(const AudioHandOver&) = delete;
    AudioHandOver& operator=(const AudioHandOver&) = delete;

    // Writer: installs object (may be null) and destroys what it can.
    void Publish(std::shared_ptr<T> object)
    {
        const std::lock_guard<std::mutex> guard(writer);
        current.store(object.get());
        if (owner != nullptr)
            retired.push_back(std::move(owner));
        owner = std::move(object);
        CollectLocked();
    }

    // Writer: the installed object (shared with the audio side).
    std::shared_ptr<T> Get() const
    {
        const std::lock_guard<std::mutex> guard(writer);
        return owner;
    }

    // Writer: destroys replaced objects that the reader no longer holds.
    void Collect()
    {
        const std::lock_guard<std::mutex> guard(writer);
        CollectLocked();
    }

    // Writer: waits (sleeping 1 ms at a time, at most maxWaitMs) until the
    // reader has let go of every replaced object, destroying them; false when
    // some are still held afterwards.
    bool Drain(int maxWaitMs)
    {
        for (int waited = 0;; ++waited)
        {
            {
                const std::lock_guard<std::mutex> guard(writer);
                CollectLocked();
                if (retired.empty())
                    return true;
            }
            if (waited >= maxWaitMs)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Number of replaced objects still waiting (for tests).
    size_t Waiting() const
    {
        const std::lock_guard<std::mutex> guard(writer);
        return retired.size();
    }

    // Reader (the audio thread only): the installed object, valid until
    // Release. Never blocks.
    T* Acquire()
    {
        T* p = current.load();
        for (;;)
        {
            held.store(p);
            T* again = current.load();
            if (again == p)
                return p;
            p = again;
        }
    }

    void Release() { held.store(nullptr); }

private:
    void CollectLocked()
    {
        T* inUse = held.load();
        for (auto it = retired.begin(); it != retired.end();)
        {
            if (it->get() != inUse)
                it = retired.erase(it);
            else
                ++it;
        }
    }

    std::atomic<T*> current{nullptr};
    std::atomic<T*> held{nullptr};
    mutable std::mutex writer;
    std::shared_ptr<T> owner;
    std::vector<std::shared_ptr<T>> retired;
};
