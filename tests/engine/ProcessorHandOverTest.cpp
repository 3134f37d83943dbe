#include "engine/ProcessorHandOver.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Records on which thread it was freed.
struct Tracked
{
    explicit Tracked(int v, std::atomic<int>* freedOnAudio, std::thread::id audio)
        : value(v), freedOnAudioThread(freedOnAudio), audioThread(audio)
    {
    }
    ~Tracked()
    {
        if (freedOnAudioThread != nullptr && std::this_thread::get_id() == audioThread)
            freedOnAudioThread->fetch_add(1);
        ++destroyed();
    }
    static std::atomic<int>& destroyed()
    {
        static std::atomic<int> count{0};
        return count;
    }
    int value;
    std::atomic<int>* freedOnAudioThread;
    std::thread::id audioThread;
};
} // namespace

TEST(ProcessorHandOver, AdoptsPendingAndRetiresTheOldOffTheAudioThread)
{
    ProcessorHandOver<Tracked> slot;
    int64_t tag = -1;
    EXPECT_FALSE(slot.Adopt(tag));
    EXPECT_EQ(slot.Active(), nullptr);

    slot.Publish(std::make_shared<Tracked>(1, nullptr, std::thread::id()), 11);
    EXPECT_TRUE(slot.HasPending());
    EXPECT_EQ(slot.Installed()->value, 1);
    {
        tonvik::test::ScopedAllocationCount count;
        EXPECT_TRUE(slot.Adopt(tag));
        EXPECT_EQ(count.Allocations(), 0);
    }
    EXPECT_EQ(tag, 11);
    EXPECT_EQ(slot.Active()->value, 1);

    const int before = Tracked::destroyed().load();
    slot.Publish(std::make_shared<Tracked>(2, nullptr, std::thread::id()), 22);
    EXPECT_TRUE(slot.Adopt(tag));
    EXPECT_EQ(tag, 22);
    EXPECT_EQ(slot.Active()->value, 2);
    // The old processor waits in the retired slot: adoption freed nothing.
    EXPECT_EQ(Tracked::destroyed().load(), before);
    EXPECT_TRUE(slot.HasRetired());

    // While the retired slot is occupied, the audio thread keeps what it has.
    slot.Publish(std::make_shared<Tracked>(3, nullptr, std::thread::id()), 33); // collects first
    EXPECT_EQ(Tracked::destroyed().load(), before + 1);
    slot.Publish(std::make_shared<Tracked>(4, nullptr, std::thread::id()), 44); // replaces the untaken 3
    EXPECT_EQ(Tracked::destroyed().load(), before + 2);
    EXPECT_TRUE(slot.Adopt(tag));
    EXPECT_EQ(slot.Active()->value, 4);
    EXPECT_EQ(tag, 44);
    slot.Publish(std::make_shared<Tracked>(5, nullptr, std::thread::id()), 55);
    slot.Publish(nullptr, 0);
    EXPECT_FALSE(slot.HasRetired());
}

// A builder publishing while the audio thread adopts block after block: no
// processor is ever freed on the audio thread and the last one published ends
// up active.
TEST(ProcessorHandOver, ConcurrentPublishAndAdoptNeverFreesOnTheAudioThread)
{
    std::atomic<int> freedOnAudio{0};
    std::atomic<bool> stop{false};
    std::atomic<int> adoptions{0};
    std::atomic<std::thread::id> audioId;
    ProcessorHandOver<Tracked> slot;
    std::thread audio([&] {
        audioId.store(std::this_thread::get_id());
        int64_t tag = 0;
        int64_t lastTag = 0;
        while (!stop.load())
        {
            if (slot.Adopt(tag))
            {
                // Tags only grow: the adopted processor is never an older one.
                EXPECT_GT(tag, lastTag);
                lastTag = tag;
                adoptions.fetch_add(1);
                EXPECT_EQ(slot.Active()->value, int(tag));
            }
        }
        while (slot.HasPending())
            if (!slot.Adopt(tag))
                std::this_thread::yield();
    });
    while (audioId.load() == std::thread::id())
        std::this_thread::yield();
    for (int i = 1; i <= 3000; ++i)
    {
        slot.Publish(std::make_shared<Tracked>(i, &freedOnAudio, audioId.load()), i);
        if (i % 7 == 0)
            slot.CollectRetired();
    }
    // Let the audio thread take the last one (it may wait for the retired slot).
    while (slot.HasPending())
    {
        slot.CollectRetired();
        std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(freedOnAudio.load(), 0);
    EXPECT_GT(adoptions.load(), 0);
    EXPECT_EQ(slot.Active()->value, 3000);
}
