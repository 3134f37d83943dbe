// Cable rules of the module API over one parameter table.
#include "framework/ParameterCables.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ParameterCables;

namespace
{
std::vector<ParameterRecord> Table()
{
    // One row of parameters per host, laid end to end: parameter 2 of host 5 is entry 5 * 100 + 2
    // = 502.
    return std::vector<ParameterRecord>(static_cast<size_t>(kHosts * kParameters));
}

// Covers the fields that start at null or zero in a new cable and in a disconnected record alike.
void ExpectFreshLevels(const ParameterRecord& r)
{
    EXPECT_EQ(r.child1, nullptr);
    EXPECT_EQ(r.child4, nullptr);
    EXPECT_EQ(r.wobbleTable, nullptr);
    EXPECT_EQ(r.target, nullptr);
    EXPECT_EQ(r.targetNumber, 0);
    EXPECT_EQ(r.targetMode, 0);
    EXPECT_EQ(r.targetFlag, 0);
}
} // namespace

// The second pair is normally the target and the first the source. Host 32 as the second pair
// swaps them, as the first case shows. Negative numbers, host 100 and parameter 100 are refused,
// with host 32 involved or not.
TEST(ParameterCables, WhichEndIsTheTarget)
{
    auto table = Table();
    struct Case
    {
        int hA, pA, hB, pB;
        bool made;
        int targetHost, targetParameter, sourceHost, sourceParameter;
    };
    const Case cases[] = {
        {5, 2, 32, 7, true, 5, 2, 32, 7},   // from the input slot: the first pair is the target
        {26, 1, 26, 3, true, 26, 3, 26, 1}, // within host 26 up to parameter 3
        {26, 1, 26, 4, false, 0, 0, 0, 0},  // ... and no further
        {26, 9, 27, 4, true, 27, 4, 26, 9}, {3, 0, 4, 19, true, 4, 19, 3, 0},  {-1, 0, 4, 1, false, 0, 0, 0, 0},
        {3, -2, 4, 1, false, 0, 0, 0, 0},   {3, 0, 4, -1, false, 0, 0, 0, 0},  {3, 0, -4, 1, false, 0, 0, 0, 0},
        {-1, 0, 32, 1, false, 0, 0, 0, 0},  {3, 0, 32, -1, false, 0, 0, 0, 0}, {100, 0, 4, 1, false, 0, 0, 0, 0},
        {3, 100, 4, 1, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        Position target;
        ParameterRecord record;
        const bool made = MakeCable(table.data(), c.hA, c.pA, c.hB, c.pB, target, record);
        ASSERT_EQ(made, c.made) << c.hA << "," << c.pA << "," << c.hB << "," << c.pB;
        // A refused cable has no ends or levels to compare.
        if (!made)
            continue;
        EXPECT_EQ(target.host, c.targetHost);
        EXPECT_EQ(target.parameter, c.targetParameter);
        EXPECT_EQ(record.kind, kCableKind);
        // The link points at the source's entry in the table: for 26,1 to 26,3 that is entry 2601.
        // The table must therefore outlive its cables and not be resized.
        EXPECT_EQ(record.link, &table[static_cast<size_t>(c.sourceHost * 100 + c.sourceParameter)]);
        EXPECT_EQ(record.linkHost, c.sourceHost);
        EXPECT_EQ(record.linkParameter, c.sourceParameter);
        const float levels[] = {record.x1, record.t1, record.x2, record.t2, record.x3, record.t3, record.x4};
        const float expected[] = {1.0f, 0.25f, 0.5f, 0.5f, 1.0f, 1.0f, 0.15f};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(levels[i], expected[i]);
        ExpectFreshLevels(record);
    }
}

// Kind 26 keeps its value in t1 and kind 27 in x2, while kinds 0 and 5 keep it in both x1 and x3.
// The other levels stay at their defaults, so 0.8 with kind 26 gives t1 = 0.8 and leaves x1 at 1.
TEST(ParameterCables, DisconnectedRecordKeepsTheValueWhereItsKindReadsIt)
{
    struct Case
    {
        int kind;
        double value;
        float x1, t1, x2, x3;
    };
    const Case cases[] = {
        {0, 0.4, 0.4f, 0.25f, 0.5f, 0.4f},
        {5, 1.7, 1.0f, 0.25f, 0.5f, 1.0f},  // clamped to 1
        {0, -0.3, 0.0f, 0.25f, 0.5f, 0.0f}, // clamped to 0
        {26, 0.8, 1.0f, 0.8f, 0.5f, 1.0f},
        {27, 0.1, 1.0f, 0.25f, 0.1f, 1.0f},
        {kExternalValueKind, 0.9, 1.0f, 0.25f, 0.5f, 1.0f}, // kept nowhere
    };
    for (const Case& c : cases)
    {
        const ParameterRecord r = DisconnectedRecord(c.kind, c.value);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.link, nullptr);
        EXPECT_EQ(r.linkHost, 0);
        EXPECT_EQ(r.linkParameter, 0);
        EXPECT_FLOAT_EQ(r.x1, c.x1) << c.kind;
        EXPECT_FLOAT_EQ(r.t1, c.t1) << c.kind;
        EXPECT_FLOAT_EQ(r.x2, c.x2) << c.kind;
        EXPECT_FLOAT_EQ(r.x3, c.x3) << c.kind;
        EXPECT_EQ(r.t2, 0.5f);
        EXPECT_EQ(r.t3, 1.0f);
        EXPECT_EQ(r.x4, 0.15f);
        ExpectFreshLevels(r);
    }
}

TEST(ParameterCables, FindingCableEnds)
{
    auto table = Table();
    ParameterRecord& cable = table[5 * 100 + 2];
    Position target;
    // The record is written straight into the table at 5,2, the place of its target end, where the
    // search by IsLinked can find it.
    ASSERT_TRUE(MakeCable(table.data(), 9, 19, 5, 2, target, cable));

    // Despite its name the function gives the place the link points to: 9,19, the source end, and
    // not 5,2 where the record is kept.
    const Position found = FindLinkTarget(table.data(), cable);
    EXPECT_EQ(found.host, 9);
    EXPECT_EQ(found.parameter, 19);
    EXPECT_TRUE(IsLinked(table.data(), &table[9 * 100 + 19]));
    // The neighbouring parameter has no cable, so the match is on the exact entry.
    EXPECT_FALSE(IsLinked(table.data(), &table[9 * 100 + 18]));

    // Not a cable, or a cable to a place outside the searched ones.
    const Position none = FindLinkTarget(table.data(), table[0]);
    EXPECT_EQ(none.host, -1);
    EXPECT_EQ(none.parameter, -1);
    // This record stays outside the table; the function only needs its link. Parameter 20 of host
    // 9 is a valid cable end but lies just past the searched range.
    ParameterRecord far;
    ASSERT_TRUE(MakeCable(table.data(), 9, 20, 6, 0, target, far));
    EXPECT_EQ(FindLinkTarget(table.data(), far).host, -1);
    // Host 0 can also be a source, yet the search leaves it out.
    ASSERT_TRUE(MakeCable(table.data(), 0, 3, 6, 0, target, far));
    EXPECT_EQ(FindLinkTarget(table.data(), far).host, -1);

    // Cables kept in host 0 or above parameter 19 are not searched either.
    table[0 * 100 + 4] = cable;
    // With the old place cleared, the copy in host 0 is the only cable left that points to 9,19.
    table[5 * 100 + 2] = ParameterRecord();
    EXPECT_FALSE(IsLinked(table.data(), &table[9 * 100 + 19]));
}
