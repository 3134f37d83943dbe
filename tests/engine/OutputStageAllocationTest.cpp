// Proves that the output stage allocates nothing on the audio thread once
// warmed up: input slot, three chains with the split active in each, and the
// master list. The program's allocation hooks live in EngineAllocationTest.cpp.
#include "OutputStageTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace stagetest;

namespace
{
// n runs on from call to call, so the sine has no jump between blocks: the first call covers n = 0
// to 127 and the second starts at 128.
void FillSine(SignalBlock& in, int& n)
{
    auto* mono = in.AsMono();
    for (int i = 0; i < 128; ++i, ++n)
        mono->samples[i] = 0.3f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 220.0 * n / 48000.0));
}
} // namespace

TEST(StratumAmpWiring, BlocksAllocateNothingAfterWarmUp)
{
    for (const bool withMaster : {false, true})
    {
        StageRig rig;
        rig.Place(32, std::make_shared<ValueModule>(0.0f));
        // Place appends to modules, so back() is the module just placed; with writes off it leaves
        // the sine in the block instead of overwriting it with zeros.
        rig.modules.back()->writes = false;
        for (int j = 0; j < 3; ++j)
        {
            // The chains take slots 2 to 5, 6 to 9 and 10 to 13.
            const int base = 2 + 4 * j;
            rig.routes().children.push_back(
                StageRig::Chain({rig.Place(base, std::make_shared<ValueModule>(0.0f, true)),
                                 rig.Place(base + 1, std::make_shared<ValueModule>(0.0f, false, true)),
                                 rig.Place(base + 2, std::make_shared<ValueModule>(0.0f, false, true)),
                                 rig.Place(base + 3, std::make_shared<ValueModule>(0.5f))}));
            // Braced lists are evaluated left to right, so the fourth entry from the end is the
            // module at base.
            rig.modules[rig.modules.size() - 4]->writes = false; // the MIDI effect
        }
        if (withMaster)
        {
            RouteNode master = StageRig::Chain({rig.Place(20, std::make_shared<ValueModule>(0.1f))});
            // Chain sets ids on the children only, so the node's own id is set here.
            master.moduleId = 90;
            rig.routes().children.push_back(master);
        }
        rig.player->PublishRack();
        rig.in.Reserve();

        int n = 0;
        for (int b = 0; b < 3; ++b)
        {
            FillSine(rig.in, n);
            ASSERT_EQ(rig.Block(), 1);
        }
        tonvik::test::ScopedAllocationCount count;
        for (int b = 0; b < 20; ++b)
        {
            FillSine(rig.in, n);
            rig.Block();
        }
        EXPECT_EQ(count.Allocations(), 0) << (withMaster ? "with master" : "without master");
        // 3 warm-up and 20 counted blocks make 23: one analysis and one resynthesis per block,
        // though two modules in each chain use the split.
        EXPECT_EQ(rig.stage->GetAnalyser(2).GetAnalyseCount(), 23);
        EXPECT_EQ(rig.stage->GetAnalyser(2).GetResynthesizeCount(), 23);
    }
}
