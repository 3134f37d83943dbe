/*
 * Loads EXS files through LoadEXSBank and checks the groups and regions that arrive in an SFZBank.
 * One fixture is checked against literal values, then the same instrument in other byte orders is
 * compared with it region by region. Two tests start from a bank that already holds a group, which
 * shows that a successful load appends behind it and a failed one adds nothing.
 */
#include "instruments/samplers/ExsBankLoader.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// File names are appended directly, so the trailing slash is needed.
const juce::String exsBankFixtures = juce::String(TONVIK_SOURCE_DIR) + "/tests/instruments/fixtures/exs/";

// A failed load is reported without ending the test, because gtest's ASSERT macros cannot be used
// in a function that returns a value. Callers check sizes before they index the result.
SFZBank LoadFixture(const char* name)
{
    SFZBank bank;
    EXPECT_TRUE(LoadEXSBank(exsBankFixtures + name, bank)) << name;
    return bank;
}

// Gains are compared exactly here, with no tolerance; name tells which file a mismatch came from.
void ExpectSameRegion(const SfzRegion& a, const SfzRegion& b, const char* name)
{
    EXPECT_EQ(a.sample, b.sample) << name;
    EXPECT_EQ(a.flag, b.flag) << name;
    EXPECT_EQ(a.keyCentre, b.keyCentre) << name;
    EXPECT_EQ(a.offset, b.offset) << name;
    EXPECT_EQ(a.end, b.end) << name;
    EXPECT_EQ(a.lokey, b.lokey) << name;
    EXPECT_EQ(a.hikey, b.hikey) << name;
    EXPECT_EQ(a.lovel, b.lovel) << name;
    EXPECT_EQ(a.hivel, b.hivel) << name;
    EXPECT_EQ(a.loopStart, b.loopStart) << name;
    EXPECT_EQ(a.loopEnd, b.loopEnd) << name;
    EXPECT_EQ(a.gain, b.gain) << name;
}

// Groups in index order (the one without zones too), zones in file order
// within their group, paths, gains and loop points as the sampler plays them.
TEST(ExsBankLoader, MakesOneGroupPerExsGroup)
{
    SFZBank bank;
    // The group already present shifts the file's groups by one: EXS group 0 lands at index 1 and
    // group 2 at index 3.
    bank.groups.push_back({"Kept", {}});
    ASSERT_TRUE(LoadEXSBank(exsBankFixtures + "piano-le.exs", bank));
    ASSERT_EQ(bank.groups.size(), 4u);
    EXPECT_EQ(bank.groups[0].label, "Kept");
    EXPECT_EQ(bank.groups[1].label, "Soft");
    EXPECT_EQ(bank.groups[2].label, "Empty");
    EXPECT_EQ(bank.groups[3].label, "Hard");
    EXPECT_TRUE(bank.groups[2].regions.empty());

    ASSERT_EQ(bank.groups[1].regions.size(), 2u);
    const SfzRegion& silent = bank.groups[1].regions[0];
    EXPECT_EQ(silent.sample, "/no/such/folder/short.wav");
    EXPECT_EQ(silent.keyCentre, 48);
    EXPECT_EQ(silent.flag, 0);
    EXPECT_EQ(silent.gain, 0.0f);   // -100 dB
    EXPECT_EQ(silent.loopStart, 0); // loop off
    EXPECT_EQ(silent.loopEnd, 0);
    EXPECT_EQ(silent.lokey, 40);
    EXPECT_EQ(silent.hikey, 54);
    EXPECT_EQ(silent.lovel, 1);
    EXPECT_EQ(silent.hivel, 63);

    const SfzRegion& clipped = bank.groups[1].regions[1];
    EXPECT_EQ(clipped.sample, "/Samples/Piano/piano c5.wav");
    // -6 dB is a factor of 10^(-6/20), about 0.501.
    EXPECT_NEAR(clipped.gain, std::pow(10.0f, -6.0f / 20.0f), 1e-6f);
    EXPECT_EQ(clipped.offset, 5);
    EXPECT_EQ(clipped.end, 3000);
    EXPECT_EQ(clipped.loopStart, 200);
    EXPECT_EQ(clipped.loopEnd, 3000); // loop end 5000 past the sample end

    ASSERT_EQ(bank.groups[3].regions.size(), 1u);
    const SfzRegion& looped = bank.groups[3].regions[0];
    EXPECT_EQ(looped.sample, "/Library/Application Support/GarageBand/Instrument Library/Sampler/piano c4.aif");
    EXPECT_EQ(looped.gain, 1.0f); // 0 dB
    EXPECT_EQ(looped.flag, 1);
    EXPECT_EQ(looped.loopStart, 100);
    EXPECT_EQ(looped.loopEnd, 8000);
    EXPECT_EQ(looped.left, nullptr);
}

TEST(ExsBankLoader, ByteOrdersAndSizeFlagGiveIdenticalBanks)
{
    const SFZBank little = LoadFixture("piano-le.exs");
    for (const char* name : {"piano-be.exs", "piano-be-flagged.exs", "piano-le-flagged.exs"})
    {
        const SFZBank other = LoadFixture(name);
        // Both size checks are fatal because the loops index other with the indices of little.
        ASSERT_EQ(other.groups.size(), little.groups.size()) << name;
        for (size_t g = 0; g < little.groups.size(); ++g)
        {
            EXPECT_EQ(other.groups[g].label, little.groups[g].label) << name;
            ASSERT_EQ(other.groups[g].regions.size(), little.groups[g].regions.size()) << name;
            for (size_t r = 0; r < little.groups[g].regions.size(); ++r)
                ExpectSameRegion(other.groups[g].regions[r], little.groups[g].regions[r], name);
        }
    }
}

// A failed read leaves the bank as it was; zones naming no group are dropped.
TEST(ExsBankLoader, FailedReadsLeaveTheBankAndStrayZonesAreDropped)
{
    // One bank goes through all four failures, so groups left by any of them would show in the
    // count.
    SFZBank bank;
    bank.groups.push_back({"Kept", {}});
    for (const char* name :
         {"hostile/cut-3023.exs", "hostile/zone-103.exs", "hostile/negative-size.exs", "no-such.exs"})
    {
        EXPECT_FALSE(LoadEXSBank(exsBankFixtures + name, bank)) << name;
        ASSERT_EQ(bank.groups.size(), 1u) << name;
    }
    ASSERT_TRUE(LoadEXSBank(exsBankFixtures + "hostile/zone-indices-forged.exs", bank));
    // The file's one group is appended behind "Kept", but its zone is not attached to it.
    ASSERT_EQ(bank.groups.size(), 2u);
    EXPECT_EQ(bank.groups[1].label, "G");
    EXPECT_TRUE(bank.groups[1].regions.empty());
}
} // namespace
