// The sampler's fixed voice table: ids kept in ascending order whatever the
// order they come in, removal, and a full table giving the quietest released
// voice's slot to a new one.
#include "instruments/samplers/SamplerVoiceTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<int32_t> Ids(const SamplerVoiceTable& table)
{
    std::vector<int32_t> ids;
    for (int k = 0; k < table.Count(); ++k)
        ids.push_back(table.At(k).id);
    return ids;
}
} // namespace

TEST(SamplerVoiceTable, VoicesAreWalkedInAscendingIdOrder)
{
    SamplerVoiceTable table;
    for (int32_t id : {40, 7, 99, 12, 7, 55})
        table.Add(id).level = id;
    EXPECT_EQ(Ids(table), (std::vector<int32_t>{7, 12, 40, 55, 99}));
    ASSERT_NE(table.Find(55), nullptr);
    EXPECT_EQ(table.Find(55)->level, 55.0);
    EXPECT_EQ(table.Find(56), nullptr);
    table.Remove(12);
    table.Remove(13);
    EXPECT_EQ(Ids(table), (std::vector<int32_t>{7, 40, 55, 99}));
    // A new voice starts from defaults with an empty region list.
    table.Find(40)->regions.push_back(SfzRegion{});
    table.Remove(40);
    SamplerVoice& again = table.Add(40);
    EXPECT_EQ(again.level, 0.0);
    EXPECT_TRUE(again.regions.empty());
    EXPECT_GE(again.regions.capacity(), size_t(SamplerVoiceTable::kRegionsPerVoice));
    table.Clear();
    EXPECT_EQ(table.Count(), 0);
}

TEST(SamplerVoiceTable, AFullTableGivesTheQuietestReleasedSlotAway)
{
    SamplerVoiceTable table;
    for (int32_t id = 1; id <= SamplerVoiceTable::kCapacity; ++id)
    {
        SamplerVoice& v = table.Add(id);
        v.level = 100.0 - id * 0.5;
        v.released = id % 2 == 0 ? 1 : 0;
    }
    table.Find(10)->level = 0.01;  // the quietest released voice
    table.Find(11)->level = 0.001; // quieter, but still held
    table.Add(1000);
    EXPECT_EQ(table.Count(), SamplerVoiceTable::kCapacity);
    EXPECT_EQ(table.Find(10), nullptr);
    EXPECT_NE(table.Find(11), nullptr);
    EXPECT_NE(table.Find(1000), nullptr);
    EXPECT_EQ(Ids(table).back(), 1000);

    // With no released voice left, the quietest voice goes.
    table.Find(1000)->level = 50.0;
    for (int k = 0; k < table.Count(); ++k)
        table.At(k).released = 0;
    table.Add(2000);
    EXPECT_EQ(table.Find(11), nullptr);
    EXPECT_NE(table.Find(2000), nullptr);
}
