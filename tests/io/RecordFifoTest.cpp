// The records MIDI modules hand between their passes, through the lock-free
// FIFO with its drop-oldest push: whole records arrive, the newest are kept.
// (The FIFO's threaded and wrap-around behaviour with texts is proven in
// tests/core/juce; here the records themselves and the capacities in use.)
#include "io/ControllerEvent.h"
#include "io/ParameterUpdate.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// A record whose every field tells which update it is.
ParameterUpdate Update(int n)
{
    ParameterUpdate u;
    u.parameterIndex = n;
    u.record = Modulator(kExternalValueKind);
    u.record.x1 = static_cast<float>(n) / 100.0f;
    u.record.targetNumber = n;
    u.record.targetMode = n % 4;
    u.record.targetFlag = static_cast<uint8_t>(n);
    return u;
}

bool IsUpdate(const ParameterUpdate& u, int n)
{
    const ParameterUpdate e = Update(n);
    return u.parameterIndex == n && u.record.kind == kExternalValueKind && u.record.x1 == e.record.x1 &&
           u.record.targetNumber == n && u.record.targetMode == e.record.targetMode &&
           u.record.targetFlag == e.record.targetFlag;
}
} // namespace

// Capacity 10 holding updates 1..9: a drop-oldest push of 10 gives up 1.
TEST(RecordFifo, DropOldestOnAFullUpdateFifoKeepsTwoToTen)
{
    auto fifo = std::make_unique<ControlParameterUpdateFifo>();
    for (int n = 1; n <= 9; ++n)
        ASSERT_EQ(fifo->PushDropOldest(Update(n)), 0);
    const ParameterUpdate ten = Update(10);
    EXPECT_EQ(fifo->Push(&ten, 1), 0); // a plain push overwrites nothing
    EXPECT_EQ(fifo->PushDropOldest(ten), 1);

    ParameterUpdate out[12];
    ASSERT_EQ(fifo->Pop(out, 12), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(IsUpdate(out[i], i + 2)) << "position " << i;
}

// Pop of 5 from a FIFO holding 3 returns 3 and leaves it empty; the events
// carry their value and the time they were pushed.
TEST(RecordFifo, PopOfFiveFromThreeReturnsThree)
{
    auto fifo = std::make_unique<ControllerEventFifo>();
    const int64_t before = juce::Time::currentTimeMillis();
    for (const int32_t step : {+1, -1, 0})
        fifo->PushDropOldest(ControllerEvent::Now(step));
    const int64_t after = juce::Time::currentTimeMillis();

    ControllerEvent out[5];
    ASSERT_EQ(fifo->Pop(out, 5), 3);
    EXPECT_EQ(fifo->GetNumReady(), 0);
    EXPECT_EQ(fifo->Pop(out, 5), 0);
    const int32_t expected[] = {+1, -1, 0};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(out[i].value, expected[i]);
        EXPECT_GE(out[i].time, before);
        EXPECT_LE(out[i].time, after);
    }
}

// Events pushed and popped in turns move the positions round the storage
// several times; they keep coming out in push order.
TEST(RecordFifo, RecordsWrappingTheStorageComeOutInOrder)
{
    struct Case
    {
        int push; // per round
        int pop;  // per round
    };
    for (const Case c : {Case{3, 3}, Case{7, 5}, Case{9, 9}, Case{4, 2}})
    {
        auto fifo = std::make_unique<ControllerEventFifo>();
        int next = 0, expected = 0;
        for (int round = 0; round < 12; ++round)
        {
            for (int i = 0; i < c.push; ++i)
            {
                expected += fifo->PushDropOldest(ControllerEvent{next, 0});
                ++next;
            }
            ControllerEvent out[9];
            const int n = fifo->Pop(out, c.pop);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(out[i].value, expected++) << c.push << "/" << c.pop << " round " << round;
        }
    }
}

// The capacities the MIDI modules use: 99 updates wait at the device module,
// 9 updates and 9 events at the control module.
TEST(RecordFifo, CapacitiesInUse)
{
    auto device = std::make_unique<DeviceParameterUpdateFifo>();
    auto control = std::make_unique<ControlParameterUpdateFifo>();
    auto events = std::make_unique<ControllerEventFifo>();
    EXPECT_EQ(device->GetFreeSpace(), 99);
    EXPECT_EQ(control->GetFreeSpace(), 9);
    EXPECT_EQ(events->GetFreeSpace(), 9);
    std::vector<ParameterUpdate> many;
    for (int n = 0; n < 100; ++n)
        many.push_back(Update(n));
    EXPECT_EQ(device->Push(many.data(), 100), 99);
    EXPECT_EQ(device->Push(many.data(), 1), 0);
}
