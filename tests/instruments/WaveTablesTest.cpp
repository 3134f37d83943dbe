#include "instruments/synths/EPianoWaves.h"
#include "instruments/synths/PianoWaves.h"
#include "instruments/synths/mdaEPiano.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// The committed table as scripts/make-piano-waves.py wrote it.
std::vector<int16_t> ReadTable(const std::string& name)
{
    std::ifstream file(std::string(TONVIK_SOURCE_DIR) + "/instruments/synths/waves/" + name, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> table(bytes.size() / 2);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = (int16_t)(uint16_t)((uint8_t)bytes[2 * i] | ((uint8_t)bytes[2 * i + 1] << 8));
    return table;
}

// The e-piano's loop-end blend written out step by step: 51 samples per entry.
std::vector<int16_t> BlendedOnce(std::vector<int16_t> w)
{
    for (int k = 0; k < 28; ++k)
    {
        const EPianoKeyGroup& e = EPianoWaves::Entry(k);
        float xf = 1.0f;
        for (int step = 0; step < 51; ++step)
        {
            const int p0 = e.last - step;
            const int p1 = p0 - e.loop;
            w[(size_t)p0] = (int16_t)(xf * (float)w[(size_t)p1] + (1.0f - xf) * (float)w[(size_t)p0]);
            xf -= 0.02f;
        }
    }
    return w;
}
} // namespace

TEST(PianoWaves, TheBuiltInTableIsTheCommittedOneInItsKeyGroupLayout)
{
    const std::vector<int16_t> file = ReadTable("PianoWaves.s16");
    ASSERT_EQ(file.size(), (size_t)586345);
    ASSERT_EQ(PianoWaves::Size(), 586345);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), PianoWaves::Samples()));

    // Groups in order, each loop closing on the sample one loop length back
    // (the sample after the last is read by the interpolation).
    int previousLast = -1;
    for (int g = 0; g < PianoWaves::kGroupCount; ++g)
    {
        const PianoKeyGroup& group = PianoWaves::Group(g);
        EXPECT_GT(group.first, previousLast) << g;
        EXPECT_LT(group.loop, group.last - group.first) << g;
        EXPECT_EQ(file[(size_t)group.last + 1], file[(size_t)(group.last + 1 - group.loop)]) << g;
        previousLast = group.last;
    }
    EXPECT_EQ(PianoWaves::Group(14).highest, 999);
    EXPECT_EQ(PianoWaves::Group(6).root, 60);
}

TEST(EPianoWaves, TheLoopEndsAreBlendedOnceBeforeAnyEnginePlays)
{
    const std::vector<int16_t> file = ReadTable("EPianoWaves.s16");
    ASSERT_EQ(file.size(), (size_t)422409);
    mdaEPiano first;
    mdaEPiano second;
    ASSERT_EQ(EPianoWaves::Size(), 422409);
    const std::vector<int16_t> table(EPianoWaves::Samples(), EPianoWaves::Samples() + EPianoWaves::Size());

    const std::vector<int16_t> once = BlendedOnce(file);
    EXPECT_TRUE(table == once);
    // The check tells the counts apart: twice and never both differ.
    EXPECT_FALSE(table == BlendedOnce(once));
    EXPECT_FALSE(table == file);

    int rewritten = 0;
    for (size_t i = 0; i < file.size(); ++i)
        rewritten += table[i] != file[i];
    EXPECT_GT(rewritten, 28 * 30);
    EXPECT_LE(rewritten, 28 * 51);
    for (int k = 0; k < 28; ++k)
    {
        const EPianoKeyGroup& e = EPianoWaves::Entry(k);
        EXPECT_EQ(table[(size_t)(e.last - 51)], file[(size_t)(e.last - 51)]) << k;
        EXPECT_EQ(table[(size_t)e.last], table[(size_t)(e.last - e.loop)]) << k;
    }
    // The last five entries are left as made, their loops closed by the generator.
    for (int k = 28; k < 33; ++k)
    {
        const EPianoKeyGroup& e = EPianoWaves::Entry(k);
        EXPECT_EQ(table[(size_t)e.last], table[(size_t)(e.last - e.loop)]) << k;
    }
}

TEST(PianoWaves, NeighbouringSamplesDifferByLessThanHalfTheRange)
{
    // The voices interpolate with a 16-bit fraction times the step between two
    // samples in 32-bit integers: a step of 32,768 or more would overflow.
    struct Table
    {
        const int16_t* samples;
        int size;
    };
    mdaEPiano engine; // the e-piano table as played, its loop ends blended
    for (const Table t :
         {Table{PianoWaves::Samples(), PianoWaves::Size()}, Table{EPianoWaves::Samples(), EPianoWaves::Size()}})
    {
        int widest = 0;
        for (int i = 0; i + 1 < t.size; ++i)
            widest = std::max(widest, std::abs(t.samples[i + 1] - t.samples[i]));
        EXPECT_LT(widest, 32768);
    }
}
