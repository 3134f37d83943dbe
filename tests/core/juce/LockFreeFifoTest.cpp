#include "core/juce/LockFreeFifo.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(fifo->Push(in.data(), 150), 99);
    EXPECT_EQ(fifo->Push(in.data(), 1), 0);

    std::vector<juce::String> out(200);
    ASSERT_EQ(fifo->Pop(out.data(), 200), 99);
    for (int i = 0; i < 99; ++i)
        ASSERT_EQ(out[static_cast<size_t>(i)], in[static_cast<size_t>(i)]);
    EXPECT_EQ(fifo->Pop(out.data(), 200), 0);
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
            const auto batch = Texts(sent, std::min(7, total - sent));
            int done = 0;
            while (done < static_cast<int>(batch.size()))
            {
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
