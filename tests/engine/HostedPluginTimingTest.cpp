// The built VST3 and VST2 plug-ins in a JUCE host that plays them a sampled
// guitar arpeggio: the notes they send back must not depend on the host's
// block sizes, and each note sits where its engine block began.
#include "PluginHostSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#if defined(TONVIK_VST3_BINARY) && defined(TONVIK_VST2_BINARY)

namespace
{
using plugintest::Arpeggio;
using plugintest::Describe;
using plugintest::ExpectSameNotes;
using plugintest::Format;
using plugintest::Formats;
using plugintest::HostedPlugin;
using plugintest::NoteOn;

constexpr int kMaxBlock = 512;
constexpr int kEngineBlock = 128;

// One instance, its rack playing; false (and a failure) without one.
bool Start(HostedPlugin& host)
{
    EXPECT_TRUE(host.IsReady()) << host.error;
    if (!host.IsReady())
        return false;
    EXPECT_TRUE(host.WaitForMidi()) << "the rack never played";
    return true;
}

class HostedPluginTiming : public plugintest::ArpeggioTest
{
};
} // namespace

// Random block sizes in real-time mode, as a DAW's loop points, automation
// and cycle splits make them, give the notes of steady 128-frame blocks.
TEST_F(HostedPluginTiming, RandomHostBlocksGiveTheNotesOfSteadyBlocks)
{
    struct Range
    {
        int smallest, largest;
    };
    for (const Format& format : Formats())
    {
        SCOPED_TRACE(format.name);
        plugintest::PrivateHome home;
        auto pluginFormat = format.make();
        HostedPlugin host(*pluginFormat, format.file, kMaxBlock);
        if (!Start(host))
            continue;
        const std::vector<NoteOn> reference = host.Play(Arpeggio(), [] { return kEngineBlock; });
        ASSERT_GE(reference.size(), 10u) << Describe(reference);
        for (const Range range : {Range{1, kMaxBlock}, Range{384, kMaxBlock}})
        {
            SCOPED_TRACE(std::to_string(range.smallest) + ".." + std::to_string(range.largest));
            std::mt19937 random(75);
            std::uniform_int_distribution<int> size(range.smallest, range.largest);
            ExpectSameNotes(reference, host.Play(Arpeggio(), [&] { return size(random); }));
        }
    }
}

// 512-frame host blocks run four engine blocks each: a note found in the
// third arrives a quarter and a half into the host block, not at its start.
TEST_F(HostedPluginTiming, NotesSitWhereTheirEngineBlockBeganInTheHostBlock)
{
    for (const Format& format : Formats())
    {
        SCOPED_TRACE(format.name);
        plugintest::PrivateHome home;
        auto pluginFormat = format.make();
        HostedPlugin host(*pluginFormat, format.file, kMaxBlock);
        if (!Start(host))
            continue;
        // With 128-frame blocks every note sits at the start of its engine
        // block. Notes come at the end of the tracker's hops of two engine
        // blocks, so all of one instance's notes fall in either the odd or
        // the even engine blocks of the host blocks: which of the two depends
        // on how many blocks the instance played before (its start-up waits
        // for the rack, a matter of time). One more engine block of silence
        // before the second round moves the hops by one engine block, so one
        // of the two rounds has its notes in the even blocks, the third
        // among them.
        int checked = 0;
        for (const int shift : {0, kEngineBlock})
        {
            SCOPED_TRACE("shift " + std::to_string(shift));
            if (shift > 0)
                host.Block(nullptr, shift);
            const std::vector<NoteOn> reference = host.Play(Arpeggio(), [] { return kEngineBlock; });
            const std::vector<NoteOn> notes = host.Play(Arpeggio(), [] { return kMaxBlock; });
            ExpectSameNotes(reference, notes);
            for (size_t i = 0; i < reference.size() && i < notes.size(); ++i)
            {
                ASSERT_EQ(reference[i].sample % kEngineBlock, 0);
                if (reference[i].sample % kMaxBlock != 2 * kEngineBlock)
                    continue;
                ++checked;
                const int64_t inHostBlock = notes[i].sample % kMaxBlock;
                EXPECT_NEAR(static_cast<double>(inHostBlock), 2.0 * kEngineBlock, kEngineBlock)
                    << "note " << i << " at " << notes[i].sample;
            }
        }
        EXPECT_GT(checked, 0) << "no note came in the third engine block of a host block";
    }
}

#endif
