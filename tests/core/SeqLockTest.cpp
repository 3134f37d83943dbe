#include "core/SeqLock.h"
#include "core/TransportState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// A transport whose every field follows from n, so that a mix of two writes
// shows.
TransportState TransportOfBlock(int32_t n)
{
    TransportState t;
    t.blockIndex = n;
    t.tempo = 60 + n % 200;
    t.playing = (n & 1) != 0;
    t.recording = (n & 2) != 0 ? 1 : 0;
    t.numerator = static_cast<uint8_t>(n % 13);
    t.denominator = static_cast<uint8_t>(n % 7);
    t.ppqPosition = n * 0.25;
    t.songPosition = n * 0.25 + 4.0;
    return t;
}

bool IsWhole(const TransportState& t)
{
    const TransportState expected = TransportOfBlock(t.blockIndex);
    return t.tempo == expected.tempo && t.playing == expected.playing && t.recording == expected.recording &&
           t.numerator == expected.numerator && t.denominator == expected.denominator &&
           t.ppqPosition == expected.ppqPosition && t.songPosition == expected.songPosition;
}
} // namespace

TEST(SeqLock, ReadsTheInitialThenTheNewestValue)
{
    SeqLock<TransportState> published;
    const TransportState initial = published.Read();
    EXPECT_EQ(initial.blockIndex, 0);
    EXPECT_EQ(initial.tempo, 120);
    EXPECT_EQ(initial.songPosition, 4.0);

    published.Write(TransportOfBlock(7));
    published.Write(TransportOfBlock(8));
    const TransportState t = published.Read();
    EXPECT_EQ(t.blockIndex, 8);
    EXPECT_TRUE(IsWhole(t));
}

// One thread writes block after block as the audio thread does; another reads
// meanwhile and must only ever see whole blocks, in order.
TEST(SeqLock, AReaderOnAnotherThreadNeverSeesPartsOfTwoWrites)
{
    constexpr int32_t kWrites = 300000;
    constexpr int64_t kReadsAmongWrites = 1000;
    SeqLock<TransportState> published(TransportOfBlock(0));
    std::atomic<bool> done{false};
    std::atomic<int64_t> readsSoFar{0};
    std::atomic<int32_t> lastWritten{0};

    // The writer goes on past kWrites until the reader has read a thousand
    // times: a loaded machine may keep the reader off the processor for all
    // of the first kWrites, and the reads must meet writes however the
    // threads are scheduled.
    std::thread writer([&] {
        int32_t n = 1;
        for (; n <= kWrites || readsSoFar.load(std::memory_order_relaxed) < kReadsAmongWrites; ++n)
            published.Write(TransportOfBlock(n));
        lastWritten.store(n - 1);
        done.store(true);
    });

    int64_t reads = 0;
    int64_t torn = 0;
    int64_t backwards = 0;
    int32_t last = 0;
    while (!done.load())
    {
        const TransportState t = published.Read();
        ++reads;
        readsSoFar.store(reads, std::memory_order_relaxed);
        if (!IsWhole(t))
            ++torn;
        if (t.blockIndex < last)
            ++backwards;
        last = t.blockIndex;
    }
    writer.join();

    EXPECT_GE(reads, kReadsAmongWrites);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_GE(lastWritten.load(), kWrites);
    EXPECT_EQ(published.Read().blockIndex, lastWritten.load());
}

// A second writer (the message thread setting the block index) may meet the
// audio thread's write: TryWrite then gives way, and readers still only see
// whole values.
TEST(SeqLock, TwoWritersNeverMixTheirValues)
{
    constexpr int32_t kWrites = 100000;
    SeqLock<TransportState> published(TransportOfBlock(0));
    std::atomic<int> writersDone{0};
    std::atomic<int64_t> refused{0};

    std::thread audio([&] {
        for (int32_t n = 1; n <= kWrites; ++n)
            if (!published.TryWrite(TransportOfBlock(n)))
                refused.fetch_add(1);
        writersDone.fetch_add(1);
    });
    std::thread message([&] {
        for (int32_t n = 1; n <= kWrites; ++n)
            published.Write(TransportOfBlock(1000000 + n));
        writersDone.fetch_add(1);
    });

    int64_t torn = 0;
    while (writersDone.load() < 2)
        if (!IsWhole(published.Read()))
            ++torn;
    audio.join();
    message.join();

    EXPECT_EQ(torn, 0);
    EXPECT_TRUE(IsWhole(published.Read()));
    // With no write under way, TryWrite always succeeds.
    EXPECT_TRUE(published.TryWrite(TransportOfBlock(5)));
    EXPECT_EQ(published.Read().blockIndex, 5);
}
