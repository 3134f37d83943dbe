/*
 * Replaces the global allocation operators with counting ones and checks that both recognisers
 * process audio without touching the heap. Each test builds its recogniser and signal first,
 * switches counting on around the Process calls alone, and switches it off before the assertions,
 * which may allocate themselves. The two globals are shared by all tests, so each one resets the
 * count when it starts watching.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "core/OndrelFrame.h"
#include "core/StringTuning.h"
#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "recognition/GuitarRecognitionProcessor7.h"
#include "tests/recognition/ToneGenerator.h"

// Every allocation of this test program goes through these, so a test can
// count the allocations made while it watches.
namespace
{
// Constant-initialised, so both are valid even when operator new runs during static initialisation
// before main.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* CountedAlloc(std::size_t size)
{
    // Relaxed order is enough because the counter guards no other data.
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, but operator new must return a real pointer even for size 0.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return CountedAlloc(size);
}
void* operator new[](std::size_t size)
{
    return CountedAlloc(size);
}
// Memory from the operators above comes from malloc, so each delete form has to hand it to free.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
// Compilers may call the sized forms from C++14 on; free has no use for the size.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

TEST(RecogniserAllocation, HopsAllocateNothing)
{
    for (int rate : {44100, 48000, 96000})
    {
        StringTuning tuning;
        tuning.SetStandard();
        GuitarRecognitionProcessor7 recogniser(tuning, rate);
        // Silence, a chord, a second chord, silence, then a dense comb-like
        // noise burst: the search grows, keeps and drops multi-note sets.
        std::vector<float> signal(256 * 10, 0.0f);
        for (const std::vector<double>& chord : {std::vector<double>{82.41, 110.0, 146.83, 196.0, 246.94, 329.63},
                                                 std::vector<double>{110.0, 164.81, 220.0, 261.63, 329.63}})
        {
            const std::vector<float> tone = Chord(chord, 11, 0.05, rate, 256 * 40);
            signal.insert(signal.end(), tone.begin(), tone.end());
        }
        signal.resize(signal.size() + 256 * 10, 0.0f);
        // A repeatable pattern between -1 and 1: for i = 1, 7919 % 201 is 80, which gives -0.2.
        for (int i = 0; i < 256 * 10; ++i)
            signal.push_back((float)((i * 7919) % 201 - 100) * 0.01f);

        OndrelFrame out;
        int hops = 0, hopsWithNotes = 0, mostEvaluations = 0;
        // Everything inside the watched stretch lives on the stack or was built before it, so a
        // count above 0 comes from Process or the getters.
        counting = true;
        allocations = 0;
        for (size_t i = 0; i + 256 <= signal.size(); i += 256)
        {
            HopReport report;
            if (!recogniser.Process(signal.data() + i, 256, 0, &out, &report))
                continue;
            ++hops;
            // Counts hops with at least three notes, to prove that the chords reached the
            // multi-note search.
            hopsWithNotes += NoteMaskCount(report.mask) >= 3 ? 1 : 0;
            mostEvaluations = std::max(mostEvaluations, (int)recogniser.GetSearchState().GetLastEvaluations());
        }
        // A long block too.
        HopReport report;
        // 8192 samples are 32 blocks in a single call, yet this adds at most one to hops.
        hops += recogniser.Process(signal.data(), 8192, 0, &out, &report) ? 1 : 0;
        counting = false;
        // These minimums keep the zero below meaningful, as a recogniser that stayed idle would
        // allocate nothing either.
        EXPECT_GT(hops, 20) << rate;
        EXPECT_GT(hopsWithNotes, 20) << rate;
        EXPECT_GT(mostEvaluations, 10) << rate;
        EXPECT_EQ(allocations.load(), 0) << rate;
    }
}

// Shows that the replaced operators are in effect; otherwise the other tests would pass with a
// count that never moves.
TEST(RecogniserAllocation, TheCounterSeesAllocations)
{
    counting = true;
    allocations = 0;
    std::vector<int>* v = new std::vector<int>(100);
    counting = false;
    delete v;
    // One allocation for the vector object and one for its 100 ints.
    EXPECT_GE(allocations.load(), 2);
}

TEST(RecogniserAllocation, MonophonicHopsAllocateNothing)
{
    for (int rate : {44100, 48000, 88200})
    {
        auto mono = std::make_unique<GuitarMonoRecognitionProcessor>(10, rate);
        mono->SetTrackingMode(2, 2);
        // Silence, a tone, a semitone higher, a chord, silence.
        std::vector<float> signal((size_t)(256 * 8), 0.0f);
        // The step from 220 to 233.08 Hz and then to a chord makes the tracker change notes while
        // it is being watched.
        for (const std::vector<double>& notes :
             {std::vector<double>{220.0}, std::vector<double>{233.08}, std::vector<double>{110.0, 164.81, 220.0}})
        {
            const std::vector<float> part = Chord(notes, 10, 0.3, rate, 256 * 30);
            signal.insert(signal.end(), part.begin(), part.end());
        }
        signal.resize(signal.size() + 256 * 10, 0.0f);

        OndrelFrame out;
        int hops = 0, voiced = 0;
        counting = true;
        allocations = 0;
        for (size_t i = 0; i + 256 <= signal.size(); i += 256)
        {
            HopReport report;
            if (mono->Process(signal.data() + i, 256, 0, &out, &report))
            {
                ++hops;
                voiced += out.notes.count > 0;
            }
        }
        counting = false;
        // The signal has 108 blocks, so even at 88200, where a hop takes two of them, 54 hops are
        // analysed.
        EXPECT_GT(hops, 30) << rate;
        EXPECT_GT(voiced, 10) << rate;
        EXPECT_EQ(allocations.load(), 0) << rate;
    }
}
