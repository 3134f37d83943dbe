/*
 * Checks that the output of a filter graph does not depend on how the signal is cut into passes,
 * and that passes within the first one's size allocate nothing. Both tests send ten seconds of
 * generated sound through a float to double delay and back. The delay's history has to survive
 * each cut, which is where a dependence on pass size would show. The signal comes from the sox
 * command-line tool, so the tests need it installed.
 */
#include "AtkTestFilters.h"
#include "effects/atk/InPointerFilter.h"
#include "effects/atk/OutPointerFilter.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int kBlockTestRate = 44100;
constexpr int64_t kBlockTestDelay = 6;

// Ten seconds of a sine swept from 50 Hz to 12 kHz plus white noise, made by
// sox as raw 32-bit floats (sox's noise repeatable with -R).
std::vector<float> SoxSweepWithNoise()
{
    const auto path = std::filesystem::temp_directory_path() /
                      ("tonvik_atk_sweep_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                       std::to_string(std::random_device{}()) + ".raw");
    const std::string command = "sox -R -n -r " + std::to_string(kBlockTestRate) +
                                " -c 1 -e floating-point -b 32 -t raw \"" + path.string() +
                                "\" synth 10 sine 50:12000 synth 10 whitenoise mix gain -n -3 2>/dev/null";
    // If sox cannot run, the result is empty, and the size check at the start of both tests
    // reports it.
    if (std::system(command.c_str()) != 0)
        return {};
    std::vector<float> samples(std::filesystem::file_size(path) / sizeof(float));
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    std::filesystem::remove(path);
    return samples;
}

// In-pointer (float) -> double delay by 6 through its input history ->
// out-pointer (float): every sample is converted twice, the history carried
// from pass to pass.
struct DelayGraph
{
    DelayGraph() : in(1, false), delay(kBlockTestDelay), out(1, false)
    {
        // The three filters have different types, so the casts give the list one element type.
        for (ATK::BaseFilter* f : {static_cast<ATK::BaseFilter*>(&in), static_cast<ATK::BaseFilter*>(&delay),
                                   static_cast<ATK::BaseFilter*>(&out)})
            f->SetInputSamplingRate(kBlockTestRate);
        delay.SetInputPort(0, &in, 0);
        out.SetInputPort(0, &delay, 0);
    }

    // Runs samples [start, start + count) of `input` into `output`.
    void Run(const std::vector<float>& input, std::vector<float>& output, std::size_t start, std::size_t count)
    {
        // Both pointers move to the current slice before each pass. Only the out-pointer filter is
        // started; it pulls the delay, which pulls the in-pointer filter.
        in.SetPointer(input.data() + start, count);
        out.SetPointer(output.data() + start, count);
        out.Process(count);
    }

    ATK::InPointerFilter<float> in;
    atktest::Delay<double> delay;
    ATK::OutPointerFilter<float> out;
};
} // namespace

TEST(AtkBlockIndependence, RandomPassSizesGiveTheSameSamplesAsOneWholePass)
{
    const auto input = SoxSweepWithNoise();
    ASSERT_EQ(input.size(), 10u * kBlockTestRate);

    // The fill of -1 makes a sample that was never written stand out in the comparison with the
    // delayed input.
    std::vector<float> whole(input.size(), -1.0f);
    // A temporary graph starts with an empty history, so the six leading zeros belong to this run
    // alone.
    DelayGraph().Run(input, whole, 0, input.size());

    std::vector<float> pieces(input.size(), -1.0f);
    // One graph serves all the pieces, because its history carries the last six samples across
    // each cut.
    DelayGraph graph;
    std::mt19937 random(8101);
    std::uniform_int_distribution<std::size_t> size(1, 256);
    int passes = 0;
    for (std::size_t start = 0; start < input.size(); ++passes)
    {
        // The last pass is shortened so that it ends exactly with the input.
        const std::size_t count = std::min(size(random), input.size() - start);
        graph.Run(input, pieces, start, count);
        start += count;
    }
    // Sizes from 1 to 256 average 128.5, so 441,000 samples take about 3,430 passes; the bound
    // confirms that the signal really was cut finely.
    EXPECT_GT(passes, 3000);

    // Comparing bytes is stricter than comparing floats, since it also tells 0.0 from -0.0.
    ASSERT_EQ(std::memcmp(pieces.data(), whole.data(), whole.size() * sizeof(float)), 0);
    // And both are the file delayed by six samples.
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(whole[i], i < kBlockTestDelay ? 0.0f : input[i - kBlockTestDelay]) << i;
}

TEST(AtkBlockIndependence, PassesOfAtMost256SamplesAllocateNothingAfterTheFirst)
{
    const auto input = SoxSweepWithNoise();
    ASSERT_EQ(input.size(), 10u * kBlockTestRate);
    std::vector<float> output(input.size());
    DelayGraph graph;
    // The first pass has the largest size used, so the buffers grow here and later passes fit into
    // them.
    graph.Run(input, output, 0, 256);

    std::mt19937 random(81);
    std::uniform_int_distribution<std::size_t> size(1, 256);
    std::size_t start = 256;
    // Counting starts only now, after the vectors, the graph and its first buffers have been
    // allocated.
    tonvik::test::ScopedAllocationCount count;
    while (start < input.size())
    {
        const std::size_t n = std::min(size(random), input.size() - start);
        graph.Run(input, output, start, n);
        start += n;
    }
    EXPECT_EQ(count.Allocations(), 0);
    // The last sample, input index 440,993, shows that the counted passes did process the signal
    // to its end.
    EXPECT_EQ(output.back(), input[input.size() - 1 - kBlockTestDelay]);
}
