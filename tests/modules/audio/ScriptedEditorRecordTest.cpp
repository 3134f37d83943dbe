// The editor drawing record of scripted effects: each code's bytes, and
// every code refusing a step that would not fit whole in the 1,000 bytes.
#include "modules/audio/ScriptedEditorRecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
std::vector<uint8_t> Bytes(const ScriptedEditorRecord& record)
{
    return std::vector<uint8_t>(record.Data(), record.Data() + record.Length());
}

// Fills the record with points (3 bytes each) and boxes (5 bytes) up to
// exactly `length` bytes.
void FillTo(ScriptedEditorRecord& record, int length)
{
    record.Clear();
    while (record.Length() + 3 <= length && (length - record.Length()) % 3 != 0)
        ASSERT_TRUE(record.AddBox(11, 0.01f, 0.02f, 0.03f, 0.04f));
    while (record.Length() < length)
        ASSERT_TRUE(record.AddPoint(0.5f, 0.5f));
    ASSERT_EQ(record.Length(), length);
}
} // namespace

TEST(ScriptedEditorRecord, EachCodeWritesItsBytes)
{
    ScriptedEditorRecord record;
    const uint8_t extra[4] = {9, 8, 7, 6};
    const float five[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    const float six[6] = {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 2.55f};
    EXPECT_TRUE(record.AddBox(13, 0.1f, 0.25f, 0.5f, 1.0f));
    EXPECT_TRUE(record.AddPoint(0.33f, 0.67f));
    EXPECT_TRUE(record.AddText("Hi", extra));
    EXPECT_TRUE(record.AddFive(23, five));
    EXPECT_TRUE(record.AddSix(six));
    EXPECT_EQ(Bytes(record), (std::vector<uint8_t>{13, 10, 25, 50, 100, 12, 33, 67, 21,  2,  'H', 'i', 9,  8,  7,
                                                   6,  23, 10, 20, 30,  40, 50, 24, 100, 90, 80,  70,  60, 255}));
    // Codes outside their step's set are refused.
    EXPECT_FALSE(record.AddBox(12, 0, 0, 0, 0));
    EXPECT_FALSE(record.AddFive(24, five));
    record.Clear();
    EXPECT_EQ(record.Length(), 0);
}

TEST(ScriptedEditorRecord, EveryStepMustFitWhole)
{
    const uint8_t extra[4] = {1, 2, 3, 4};
    const float values[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    struct Case
    {
        const char* step;
        int size;
        std::function<bool(ScriptedEditorRecord&)> add;
    };
    const Case cases[] = {
        {"box", 5, [](ScriptedEditorRecord& r) { return r.AddBox(14, 0.1f, 0.2f, 0.3f, 0.4f); }},
        {"point", 3, [](ScriptedEditorRecord& r) { return r.AddPoint(0.1f, 0.2f); }},
        {"text", 2 + 5 + 4, [&](ScriptedEditorRecord& r) { return r.AddText("hello", extra); }},
        {"five", 6, [&](ScriptedEditorRecord& r) { return r.AddFive(25, values); }},
        {"six", 7, [&](ScriptedEditorRecord& r) { return r.AddSix(values); }},
    };
    for (const Case& c : cases)
    {
        ScriptedEditorRecord record;
        // It fits exactly at the end ...
        FillTo(record, ScriptedEditorRecord::kCapacity - c.size);
        EXPECT_TRUE(c.add(record)) << c.step;
        EXPECT_EQ(record.Length(), ScriptedEditorRecord::kCapacity) << c.step;
        // ... and not one byte later.
        FillTo(record, ScriptedEditorRecord::kCapacity - c.size + 1);
        const std::vector<uint8_t> before = Bytes(record);
        EXPECT_FALSE(c.add(record)) << c.step;
        EXPECT_EQ(Bytes(record), before) << c.step;
        EXPECT_LE(record.Length(), ScriptedEditorRecord::kCapacity) << c.step;
    }
}
