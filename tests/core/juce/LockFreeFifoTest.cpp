/*
 * Runs a fixed-capacity queue through its edge cases on one thread and then through races between
 * two. Texts feeds the plain Push and Pop tests, where a full queue takes fewer items than offered
 * and the caller sends the rest again. Stamped items feed the PushDropOldest and DiscardAll tests,
 * where room is made by losing old items. The expected counts follow from one slot staying unused,
 * so a capacity of 8 holds 7.
 */
#include "core/juce/LockFreeFifo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
std::vector<juce::String> Texts(int first, int count)
{
    std::vector<juce::String> v;
    for (int i = 0; i < count; ++i)
        v.push_back("line " + juce::String(first + i));
    return v;
}
} // namespace

TEST(LockFreeFifo, HoldsOneLessThanItsCapacity)
{
    auto fifo = std::make_unique<LockFreeFifo<juce::String, 100>>();
    const auto in = Texts(0, 150);
    // A push larger than the free space is taken in part, and the return value says how many items
    // went in.
    EXPECT_EQ(fifo->Push(in.data(), 150), 99);
    EXPECT_EQ(fifo->Push(in.data(), 1), 0);

    std::vector<juce::String> out(200);
    ASSERT_EQ(fifo->Pop(out.data(), 200), 99);
    for (int i = 0; i < 99; ++i)
        ASSERT_EQ(out[static_cast<size_t>(i)], in[static_cast<size_t>(i)]);
    EXPECT_EQ(fifo->Pop(out.data(), 200), 0);
    // A count of zero or below moves nothing and returns 0.
    EXPECT_EQ(fifo->Push(in.data(), 0), 0);
    EXPECT_EQ(fifo->Pop(out.data(), -1), 0);
}

TEST(LockFreeFifo, WrapsAroundSlotZeroInOrder)
{
    auto fifo = std::make_unique<LockFreeFifo<juce::String, 100>>();
    const auto first = Texts(0, 99);
    ASSERT_EQ(fifo->Push(first.data(), 99), 99);
    std::vector<juce::String> out(100);
    ASSERT_EQ(fifo->Pop(out.data(), 50), 50);
    EXPECT_EQ(out[49], "line 49");

    const auto second = Texts(1000, 60);
    // Popping 50 of 99 leaves 49 queued and 50 places free, so 50 of these 60 go in and have to
    // reuse slots already emptied.
    EXPECT_EQ(fifo->Push(second.data(), 60), 50);
    EXPECT_EQ(fifo->GetNumReady(), 99);

    ASSERT_EQ(fifo->Pop(out.data(), 100), 99);
    for (int i = 0; i < 49; ++i)
        ASSERT_EQ(out[static_cast<size_t>(i)], first[static_cast<size_t>(50 + i)]);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(out[static_cast<size_t>(49 + i)], second[static_cast<size_t>(i)]);
}

TEST(LockFreeFifo, PassesTextsBetweenTwoThreadsInOrder)
{
    constexpr int total = 50000;
    auto fifo = std::make_unique<LockFreeFifo<juce::String, 64>>();
    std::thread producer([&] {
        int sent = 0;
        while (sent < total)
        {
            // Batches of 7 against pops of up to 13 keep the two sides out of step. The last batch
            // is shorter: 50000 = 7142 * 7 + 6.
            const auto batch = Texts(sent, std::min(7, total - sent));
            int done = 0;
            while (done < static_cast<int>(batch.size()))
            {
                // Push may take only part of the batch, so the next try starts at the first text
                // not yet taken; starting over would send texts twice.
                done += fifo->Push(batch.data() + done, static_cast<int>(batch.size()) - done);
                if (done < static_cast<int>(batch.size()))
                    std::this_thread::yield();
            }
            sent += done;
        }
    });
    int received = 0;
    bool inOrder = true;
    std::vector<juce::String> out(13);
    while (received < total)
    {
        const int n = fifo->Pop(out.data(), 13);
        // A mismatch is remembered instead of asserted here, because leaving the test while the
        // producer is still joinable would end the whole program.
        for (int i = 0; i < n; ++i)
            inOrder = inOrder && out[static_cast<size_t>(i)] == "line " + juce::String(received + i);
        received += n;
        if (n == 0)
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(received, total);
}

namespace
{
// An item whose payload shows a torn copy: every word equals the sequence.
struct Stamped
{
    // A default item has sequence -1 over a payload of zeros, so Intact() is false for an item
    // that was never filled.
    int64_t sequence = -1;
    int64_t payload[31] = {};

    static Stamped Make(int64_t s)
    {
        Stamped item;
        item.sequence = s;
        for (auto& word : item.payload)
            word = s;
        return item;
    }
    bool Intact() const
    {
        for (auto word : payload)
            if (word != sequence)
                return false;
        return true;
    }
};
} // namespace

TEST(LockFreeFifo, DropOldestKeepsTheNewestInOrder)
{
    struct Case
    {
        int pushes;
        int popsBetween; // pop one item after every this many pushes (0: never)
        std::vector<int64_t> expected;
        int dropped;
    };
    // With 7 places, 20 pushes alone drop 13. With a pop after every second push the queue gains
    // one item per pair and is first full at push 12. Pushes 14, 16, 18 and 20 then drop one each,
    // and 20 - 10 popped - 4 dropped leaves 6.
    const std::vector<Case> cases{
        {3, 0, {0, 1, 2}, 0},
        {7, 0, {0, 1, 2, 3, 4, 5, 6}, 0},
        {8, 0, {1, 2, 3, 4, 5, 6, 7}, 1},
        {20, 0, {13, 14, 15, 16, 17, 18, 19}, 13},
        {20, 2, {14, 15, 16, 17, 18, 19}, 4},
    };
    for (const Case& c : cases)
    {
        auto fifo = std::make_unique<LockFreeFifo<Stamped, 8>>();
        int dropped = 0;
        std::vector<int64_t> early;
        for (int i = 0; i < c.pushes; ++i)
        {
            dropped += fifo->PushDropOldest(Stamped::Make(i));
            if (c.popsBetween > 0 && (i + 1) % c.popsBetween == 0)
            {
                Stamped out;
                ASSERT_EQ(fifo->Pop(&out, 1), 1);
                early.push_back(out.sequence);
            }
        }
        EXPECT_EQ(dropped, c.dropped) << c.pushes << " pushes";
        EXPECT_LE(fifo->GetNumReady(), 7);
        std::vector<Stamped> out(10);
        const int n = fifo->Pop(out.data(), 10);
        std::vector<int64_t> got;
        for (int i = 0; i < n; ++i)
            got.push_back(out[static_cast<size_t>(i)].sequence);
        EXPECT_EQ(got, c.expected) << c.pushes << " pushes";
        EXPECT_TRUE(std::is_sorted(early.begin(), early.end()));
        if (!early.empty())
        {
            // Whatever was popped along the way must be older than what is left.
            EXPECT_LT(early.back(), got.front());
        }
    }
}

TEST(LockFreeFifo, DiscardAllEmptiesAndTheFifoStaysUsable)
{
    auto fifo = std::make_unique<LockFreeFifo<Stamped, 8>>();
    // Five rounds put 65 items through 8 slots, so discarding is also tried after the slots have
    // been reused.
    for (int round = 0; round < 5; ++round)
    {
        for (int i = 0; i < 12; ++i)
            fifo->PushDropOldest(Stamped::Make(round * 100 + i));
        // Five of the 12 pushes were already dropped, so 7 items are left to discard.
        EXPECT_EQ(fifo->DiscardAll(), 7);
        EXPECT_EQ(fifo->GetNumReady(), 0);
        EXPECT_EQ(fifo->GetFreeSpace(), 7);
        const Stamped one = Stamped::Make(round);
        ASSERT_EQ(fifo->Push(&one, 1), 1);
        Stamped out;
        ASSERT_EQ(fifo->Pop(&out, 1), 1);
        EXPECT_EQ(out.sequence, round);
        EXPECT_TRUE(out.Intact());
    }
}

// The producer never waits and drops the oldest when full, while the consumer
// pops at its own pace: nothing arrives twice, nothing out of order, no copy
// is torn, the newest item always arrives, and every item is either delivered
// or counted as dropped.
TEST(LockFreeFifo, DropOldestAgainstAConcurrentConsumer)
{
    constexpr int64_t total = 5000;
    int64_t droppedOverall = 0, receivedOverall = 0;
    for (int repeat = 0; repeat < 100; ++repeat)
    {
        auto fifo = std::make_unique<LockFreeFifo<Stamped, 8>>();
        std::atomic<bool> done{false};
        int64_t dropped = 0;
        std::thread producer([&] {
            for (int64_t i = 0; i < total; ++i)
            {
                dropped += fifo->PushDropOldest(Stamped::Make(i));
                // Shifting the yield by repeat varies where the two threads meet.
                if ((i + repeat) % 500 == 0)
                    std::this_thread::yield();
            }
            done.store(true);
        });
        int64_t received = 0, last = -1;
        bool ordered = true, intact = true;
        Stamped out[3];
        for (;;)
        {
            // The flag has to be read before the pop. Read after an empty pop, it could hide items
            // pushed in between, and the loop would end with the newest ones still queued.
            const bool finished = done.load();
            const int n = fifo->Pop(out, 1 + repeat % 3);
            for (int i = 0; i < n; ++i)
            {
                // Gaps are allowed, since items may be dropped; only a repeated or older sequence
                // fails.
                ordered = ordered && out[i].sequence > last;
                intact = intact && out[i].Intact();
                last = out[i].sequence;
            }
            received += n;
            if (n == 0 && finished)
                break;
        }
        // dropped is a plain integer written by the producer, so it may be read only after the
        // join.
        producer.join();
        ASSERT_TRUE(ordered) << "repeat " << repeat;
        ASSERT_TRUE(intact) << "repeat " << repeat;
        ASSERT_EQ(last, total - 1) << "repeat " << repeat;
        ASSERT_EQ(received + dropped, total) << "repeat " << repeat;
        droppedOverall += dropped;
        receivedOverall += received;
    }
    // Both sides really raced: items were dropped and many were delivered.
    EXPECT_GT(droppedOverall, 0);
    // A consumer that ran only after the producer had finished would get at most 7 items per
    // repeat, so more than 700 shows that they overlapped.
    EXPECT_GT(receivedOverall, 100 * 7);
}
