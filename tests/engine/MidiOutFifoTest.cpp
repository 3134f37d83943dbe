#include "engine/MidiOutFifo.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Encodes (producer, sequence number) in a three-byte message: channel =
// producer + 1, and the 14-bit sequence in the two data bytes of a pitch bend.
juce::MidiMessage Encode(int producer, int sequence)
{
    return juce::MidiMessage::pitchWheel(producer + 1, sequence & 0x3fff);
}

int ProducerOf(const juce::MidiMessage& m)
{
    return m.getChannel() - 1;
}
int SequenceOf(const juce::MidiMessage& m)
{
    return m.getPitchWheelValue();
}
} // namespace

TEST(MidiOutFifo, KeepsTheNewestMessagesInOrder)
{
    MidiOutFifo fifo(10);
    EXPECT_EQ(fifo.GetCapacity(), 9);
    for (int i = 0; i < 25; ++i)
        EXPECT_TRUE(PushMidiMessage(fifo, Encode(0, i)));
    EXPECT_EQ(fifo.GetNumReady(), 9);
    EXPECT_EQ(fifo.GetDroppedCount(), 16);

    std::array<juce::MidiMessage, 4> out;
    ASSERT_EQ(PopMidiMessage(fifo, out.data(), 4), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(SequenceOf(out[static_cast<size_t>(i)]), 16 + i);
    // Room again: nothing more is dropped until the ring fills up.
    for (int i = 25; i < 29; ++i)
        PushMidiMessage(fifo, Encode(0, i));
    EXPECT_EQ(fifo.GetDroppedCount(), 16);
    juce::MidiMessage one;
    std::vector<int> rest;
    while (PopMidiMessage(fifo, &one, 1) == 1)
        rest.push_back(SequenceOf(one));
    EXPECT_EQ(rest, (std::vector<int>{20, 21, 22, 23, 24, 25, 26, 27, 28}));
    EXPECT_EQ(PopMidiMessage(fifo, &one, 1), 0);
    EXPECT_EQ(PopMidiMessage(fifo, nullptr, 1), 0);
}

TEST(MidiOutFifo, KeepsSysExAndTimestamps)
{
    MidiOutFifo fifo(4);
    const juce::uint8 data[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    auto sysex = juce::MidiMessage::createSysExMessage(data, static_cast<int>(sizeof(data)));
    sysex.setTimeStamp(42.0);
    PushMidiMessage(fifo, sysex);
    juce::MidiMessage out;
    ASSERT_EQ(PopMidiMessage(fifo, &out, 1), 1);
    ASSERT_TRUE(out.isSysEx());
    EXPECT_EQ(out.getSysExDataSize(), 12);
    EXPECT_EQ(out.getSysExData()[11], 12);
    EXPECT_EQ(out.getTimeStamp(), 42.0);
}

// Several producers push into a small ring while a consumer drains it: every
// message that comes out is one that went in, each producer's messages come out
// in order without repeats, and pushed = popped + dropped + rejected + left.
TEST(MidiOutFifo, ConcurrentProducersAndConsumerKeepTheRingIntact)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 16000; // below the 14-bit sequence range
    MidiOutFifo fifo(64);
    std::atomic<int> written{0};
    std::atomic<int> producersDone{0};

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
                if (PushMidiMessage(fifo, Encode(p, i)))
                    ++written;
            ++producersDone;
        });

    std::array<int, kProducers> last;
    last.fill(-1);
    int popped = 0;
    int disorder = 0;
    juce::MidiMessage message;
    auto take = [&] {
        while (PopMidiMessage(fifo, &message, 1) == 1)
        {
            ++popped;
            const int p = ProducerOf(message);
            if (p < 0 || p >= kProducers || !message.isPitchWheel() ||
                SequenceOf(message) <= last[static_cast<size_t>(p)])
            {
                ++disorder;
                continue;
            }
            last[static_cast<size_t>(p)] = SequenceOf(message);
        }
    };
    while (producersDone.load() < kProducers)
    {
        take();
        std::this_thread::yield();
    }
    for (auto& t : producers)
        t.join();
    take();

    EXPECT_EQ(disorder, 0);
    EXPECT_EQ(written.load() + fifo.GetRejectedCount(), kProducers * kPerProducer);
    EXPECT_EQ(popped + fifo.GetDroppedCount(), written.load());
    EXPECT_EQ(fifo.GetNumReady(), 0);
    EXPECT_GT(popped, 0);
}

// The engine's pattern: the audio thread pushes and drains while another
// thread (MIDI input) pushes too; the ring ends holding the newest messages.
TEST(MidiOutFifo, FullRingUnderConcurrentPushesStillEndsWithNewest)
{
    MidiOutFifo fifo(16);
    std::thread other([&] {
        for (int i = 0; i < 50000; ++i)
            PushMidiMessage(fifo, Encode(1, i % 16384));
    });
    for (int i = 0; i < 50000; ++i)
        PushMidiMessage(fifo, Encode(0, i % 16384));
    other.join();
    // Both threads are done: a last burst from one producer must be what is left.
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(PushMidiMessage(fifo, Encode(2, 100 + i)));
    juce::MidiMessage m;
    std::vector<int> left;
    while (PopMidiMessage(fifo, &m, 1) == 1)
    {
        EXPECT_EQ(ProducerOf(m), 2);
        left.push_back(SequenceOf(m));
    }
    ASSERT_EQ(left.size(), 15u);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(left[static_cast<size_t>(i)], 100 + i);
}
