#include "EngineTestSupport.h"
#include "engine/ExternalAudioSystem.h"
#include "engine/HostBlockFifos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace enginetest;

namespace
{
// A player whose output is a running count of engine frames: frame f of the
// engine's output (counting from 1) is f on the left and -f on the right. It
// keeps the first input sample of every channel it was given.
class CountingPlayer : public OndrelActor
{
public:
    int Process(SignalBlock& in, SignalBlock::StereoArea& out, int, const ControllerList& controllers,
                juce::AudioPlayHead*, int, int, int64_t, int64_t, int) override
    {
        for (int i = 0; i < 128; ++i)
        {
            out.left[i] = static_cast<float>(frames + i + 1);
            out.right[i] = -static_cast<float>(frames + i + 1);
        }
        frames += 128;
        ++calls;
        kind = in.kind;
        if (const auto* mono = in.Mono())
            firstInput[0] = mono->samples[0];
        if (const auto* buses = in.StereoBuses())
            for (int k = 0; k < 8; ++k)
                firstInput[k] = (k % 2 == 0) ? buses->bus[k / 2].left[0] : buses->bus[k / 2].right[0];
        controllerCount += static_cast<int>(controllers.size());
        return 0;
    }
    void Prepare(int) override {}
    void Release() override {}

    int64_t frames = 0;
    int calls = 0;
    int kind = -1;
    float firstInput[8] = {};
    int controllerCount = 0;
};

// A player that queues one note-on into the engine's outgoing MIDI in the
// engine block it is told (counting from 0), the note number being the
// block's index.
class NoteAtBlockPlayer : public OndrelActor
{
public:
    NoteAtBlockPlayer(OndrelEngine& e, int block) : engine(e), noteBlock(block) {}
    int Process(SignalBlock&, SignalBlock::StereoArea&, int, const ControllerList&, juce::AudioPlayHead*, int, int,
                int64_t, int64_t, int) override
    {
        if (calls++ == noteBlock)
        {
            juce::MidiBuffer out;
            out.addEvent(juce::MidiMessage::noteOn(1, noteBlock, 0.5f), 0);
            engine.QueueMidiOut(out);
        }
        return 0;
    }
    void Prepare(int) override {}
    void Release() override {}

private:
    OndrelEngine& engine;
    int noteBlock;
    int calls = 0;
};

struct FifoRig
{
    explicit FifoRig(int inputs = 1, int outputs = 2) : numInputs(inputs), numOutputs(outputs)
    {
        engine.players.push_back(player);
        engine.SetAudioSystem(&audio);
        audio.SetSampleRate(48000);
    }
    ~FifoRig() { engine.SetAudioSystem(nullptr); }

    // One host block of n frames with channels channels of input value in.
    void Block(int n, int channels = 2, float in = 0.25f, bool offline = false)
    {
        buffer.setSize(channels, n, false, false, true);
        for (int k = 0; k < channels; ++k)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(k), in + static_cast<float>(k), n);
        fifos.ProcessBlock(buffer, midi, numInputs, numOutputs, nullptr, offline);
    }

    CollectingLogger log;
    OndrelEngine engine{log};
    ExternalAudioSystem audio{engine, "Tonvik"};
    std::shared_ptr<CountingPlayer> player = std::make_shared<CountingPlayer>();
    HostBlockFifos fifos{engine, audio};
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int numInputs;
    int numOutputs;
};

// The output is silence while the FIFOs first fill, then the engine's frames
// in order: every sample either continues the count or is a gap.
struct OutputCheck
{
    int64_t next = 1;
    int64_t leadingSilence = 0;
    int64_t gaps = 0;  // silent samples once the stream has started
    int64_t jumps = 0; // samples that do not continue the count
    void Take(const juce::AudioBuffer<float>& buffer)
    {
        const float* left = buffer.getReadPointer(0);
        const float* right = buffer.getReadPointer(1);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (left[i] == 0.0f && right[i] == 0.0f)
            {
                ++(next == 1 ? leadingSilence : gaps);
                continue;
            }
            if (left[i] != static_cast<float>(next) || right[i] != -static_cast<float>(next))
            {
                ++jumps;
                next = static_cast<int64_t>(left[i]);
            }
            ++next;
        }
    }
};
} // namespace

TEST(HostBlockFifos, SixtyFourFrameBlocksRunAnEngineBlockEverySecondBlock)
{
    FifoRig rig;
    rig.Block(64);
    EXPECT_EQ(rig.player->calls, 0);
    EXPECT_EQ(rig.fifos.GetNumReady(0), 64);
    EXPECT_EQ(rig.buffer.getMagnitude(0, 64), 0.0f);
    EXPECT_EQ(rig.buffer.getMagnitude(1, 0, 64), 0.0f);

    rig.Block(64);
    EXPECT_EQ(rig.player->calls, 1);
    EXPECT_EQ(rig.player->firstInput[0], 0.25f);
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ(rig.buffer.getSample(0, i), static_cast<float>(i + 1)) << i;
        ASSERT_EQ(rig.buffer.getSample(1, i), -static_cast<float>(i + 1)) << i;
    }

    rig.Block(64);
    EXPECT_EQ(rig.player->calls, 1);
    EXPECT_EQ(rig.buffer.getSample(0, 0), 65.0f);
    EXPECT_EQ(rig.buffer.getSample(0, 63), 128.0f);

    for (int block = 4; block <= 100; ++block)
    {
        rig.Block(64);
        EXPECT_EQ(rig.player->calls, block / 2);
    }
    EXPECT_EQ(rig.engine.GetHostBlockSize(), 64);
    EXPECT_EQ(rig.fifos.GetWatchResets(), 0);
    EXPECT_EQ(rig.engine.fifoResetLevel.load(), 0);
}

TEST(HostBlockFifos, FiveHundredTwelveFrameBlocksRunFourEngineBlocksAndPlayAtOnce)
{
    FifoRig rig;
    OutputCheck check;
    for (int block = 1; block <= 20; ++block)
    {
        rig.Block(512);
        EXPECT_EQ(rig.player->calls, 4 * block);
        check.Take(rig.buffer);
        EXPECT_EQ(rig.fifos.GetNumReady(0), 0);
        EXPECT_EQ(rig.fifos.GetNumReady(HostBlockFifos::kLeftOutput), 0);
    }
    EXPECT_EQ(check.leadingSilence, 0);
    EXPECT_EQ(check.gaps, 0);
    EXPECT_EQ(check.jumps, 0);
    EXPECT_EQ(check.next, 20 * 512 + 1);
}

TEST(HostBlockFifos, EightInputsWithAStereoHostBufferFillTheFirstTwoFifosOnly)
{
    FifoRig rig(8, 2);
    rig.Block(100, 2, 0.25f);
    EXPECT_EQ(rig.fifos.GetNumReady(0), 100);
    EXPECT_EQ(rig.fifos.GetNumReady(1), 100);
    for (int k = 2; k < 8; ++k)
        EXPECT_EQ(rig.fifos.GetNumReady(k), 0) << k;

    rig.Block(100, 2, 0.25f);
    ASSERT_EQ(rig.player->calls, 1);
    EXPECT_EQ(rig.player->kind, SignalBlock::kStereoBuses); // the engine sees eight channels
    EXPECT_EQ(rig.player->firstInput[0], 0.25f);
    EXPECT_EQ(rig.player->firstInput[1], 1.25f);
    for (int k = 2; k < 8; ++k)
        EXPECT_EQ(rig.player->firstInput[k], 0.0f) << k;
    EXPECT_EQ(rig.engine.inputChannels.load(), 8);
    EXPECT_EQ(rig.engine.outputChannels.load(), 2);
}

TEST(HostBlockFifos, EightInputsWithAnEightChannelBufferReachTheEngine)
{
    FifoRig rig(8, 2);
    rig.Block(128, 8, 0.5f);
    ASSERT_EQ(rig.player->calls, 1);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(rig.player->firstInput[k], 0.5f + static_cast<float>(k)) << k;
}

TEST(HostBlockFifos, NoInputChannelsStillClockTheEngine)
{
    FifoRig rig(0, 2);
    rig.Block(128, 2, 0.5f);
    EXPECT_EQ(rig.player->calls, 1);
    EXPECT_EQ(rig.player->firstInput[0], 0.0f);
    EXPECT_EQ(rig.buffer.getSample(0, 127), 128.0f);
}

TEST(HostBlockFifos, MonoOutputReadsTheLeftFifoOnly)
{
    FifoRig rig(1, 1);
    for (int block = 0; block < 40; ++block)
        rig.Block(128, 1);
    EXPECT_EQ(rig.buffer.getSample(0, 0), 39.0f * 128 + 1);
    EXPECT_EQ(rig.fifos.GetNumReady(HostBlockFifos::kLeftOutput), 0);
    EXPECT_EQ(rig.fifos.GetNumReady(HostBlockFifos::kRightOutput), HostBlockFifos::kFifoPlaces - 1);
}

TEST(HostBlockFifos, HostMidiWaitsForTheNextEngineBlockAndIsNeverEchoed)
{
    FifoRig rig;
    rig.midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 10);
    rig.midi.addEvent(juce::MidiMessage::noteOn(1, 64, 0.5f), 40);
    rig.Block(64);
    EXPECT_TRUE(rig.midi.isEmpty()); // not echoed
    EXPECT_EQ(rig.fifos.GetPendingMidi().getNumEvents(), 2);

    // Events of the next block queue behind the waiting ones, in order.
    rig.midi.addEvent(juce::MidiMessage::controllerEvent(1, 8, 1), 0);
    rig.Block(63);
    EXPECT_EQ(rig.player->calls, 0);
    std::vector<int> order;
    for (const auto event : rig.fifos.GetPendingMidi())
    {
        EXPECT_EQ(event.samplePosition, 0); // the time of the first waiting event
        order.push_back(event.data[1]);
    }
    EXPECT_EQ(order, (std::vector<int>{7, 64, 8}));

    rig.Block(1);
    EXPECT_EQ(rig.player->calls, 1);
    EXPECT_EQ(rig.player->controllerCount, 2);
    EXPECT_TRUE(rig.fifos.GetPendingMidi().isEmpty());
}

TEST(HostBlockFifos, EngineMidiIsDrainedAtSampleZero)
{
    FifoRig rig;
    juce::MidiBuffer modules;
    modules.addEvent(juce::MidiMessage::noteOn(2, 60, 0.8f), 17);
    modules.addEvent(juce::MidiMessage::noteOff(2, 60), 90);
    rig.engine.QueueMidiOut(modules);
    rig.midi.addEvent(juce::MidiMessage::noteOn(1, 40, 0.5f), 5); // host input: not echoed
    rig.Block(64);
    std::vector<juce::MidiMessage> out;
    for (const auto event : rig.midi)
    {
        EXPECT_EQ(event.samplePosition, 0);
        out.push_back(event.getMessage());
    }
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].isNoteOn());
    EXPECT_EQ(out[0].getChannel(), 2);
    EXPECT_TRUE(out[1].isNoteOff());
}

// Each engine block's MIDI lands where that block's input began in the host
// block; a block that began in an earlier host block puts it at sample 0.
TEST(HostBlockFifos, EngineMidiSitsWhereItsEngineBlockBegan)
{
    struct Case
    {
        int hostBlock, engineBlock;
        int hostBlockIndex, position; // where the note arrives
    };
    for (const auto c :
         {Case{512, 0, 0, 0}, Case{512, 2, 0, 256}, Case{512, 3, 0, 384}, Case{512, 6, 1, 256}, Case{200, 0, 0, 0},
          Case{200, 1, 1, 0}, Case{200, 2, 1, 56}, Case{200, 3, 2, 0}, Case{200, 4, 3, 0}, Case{200, 5, 3, 40},
          Case{64, 1, 3, 0}, Case{4096, 31, 0, 3968}, Case{3000, 20, 0, 2560}, Case{5000, 37, 0, 4736}})
    {
        SCOPED_TRACE(std::to_string(c.hostBlock) + " frames, engine block " + std::to_string(c.engineBlock));
        FifoRig rig;
        rig.engine.players.assign(1, std::make_shared<NoteAtBlockPlayer>(rig.engine, c.engineBlock));
        int arrivals = 0;
        for (int block = 0; block <= c.hostBlockIndex + 1; ++block)
        {
            rig.Block(c.hostBlock);
            for (const auto event : rig.midi)
            {
                ++arrivals;
                EXPECT_EQ(event.getMessage().getNoteNumber(), c.engineBlock);
                EXPECT_EQ(block, c.hostBlockIndex);
                EXPECT_EQ(event.samplePosition, c.position);
            }
        }
        EXPECT_EQ(arrivals, 1);
    }
}

// Host blocks of random sizes (a DAW's loop points, automation and cycle
// splits) keep up to a block of latency; the watch leaves that alone, so the
// engine's output plays on without a jump once the FIFOs have settled.
TEST(HostBlockFifos, RandomBlockSizesNeverMakeTheWatchEmptyTheFifos)
{
    struct Range
    {
        int smallest, largest;
    };
    for (const auto range : {Range{1, 512}, Range{384, 512}, Range{500, 512}, Range{1, 4096}, Range{960, 1024}})
    {
        SCOPED_TRACE(std::to_string(range.smallest) + ".." + std::to_string(range.largest));
        FifoRig rig;
        OutputCheck check;
        std::mt19937 random(75);
        std::uniform_int_distribution<int> size(range.smallest, range.largest);
        int64_t settled = -1;
        for (int block = 0; block < 3000; ++block)
        {
            if (block == 200)
                settled = check.gaps;
            rig.Block(size(random));
            check.Take(rig.buffer);
        }
        EXPECT_EQ(rig.fifos.GetWatchResets(), 0);
        EXPECT_EQ(check.jumps, 0);
        EXPECT_EQ(check.gaps, settled);
        EXPECT_LT(rig.fifos.GetNumReady(0) + rig.fifos.GetNumReady(HostBlockFifos::kLeftOutput),
                  range.largest + HostBlockFifos::kEngineBlock);
    }
}

// Steady streams of any host block size play every engine frame in order,
// without the watch ever emptying the FIFOs: once the FIFOs have settled at
// the fill their block size requires (a silent block or two on the way),
// no block is silent again.
TEST(HostBlockFifos, SteadyBlocksOfAnySizePlayWithoutGaps)
{
    for (const int n : {1,   3,   32,   64,   96,   100,  128,  192,  200,  256,  441,
                        480, 512, 1000, 1024, 2048, 2049, 3000, 4095, 4096, 5000, 8192})
    {
        SCOPED_TRACE(n);
        FifoRig rig;
        OutputCheck check;
        const int blocks = 2 * (160 + 64 * 128 / n); // settling takes up to 128 blocks
        int64_t settlingSilence = 0;
        for (int block = 0; block < blocks; ++block)
        {
            if (block == blocks / 2)
                settlingSilence = check.leadingSilence + check.gaps;
            rig.Block(n);
            check.Take(rig.buffer);
        }
        EXPECT_EQ(check.jumps, 0);
        EXPECT_EQ(check.leadingSilence + check.gaps, settlingSilence);
        EXPECT_EQ(settlingSilence, HostBlockFifos::RequiredFill(n));
        EXPECT_EQ(rig.fifos.GetWatchResets(), 0);
        EXPECT_EQ(rig.fifos.GetNumReady(0) + rig.fifos.GetNumReady(HostBlockFifos::kLeftOutput),
                  HostBlockFifos::RequiredFill(n));
        EXPECT_EQ(rig.engine.fifoResetLevel.load(), 0);
    }
}

TEST(HostBlockFifos, WatchShedsLatencyLeftByLargerBlocks)
{
    FifoRig rig;
    for (int block = 0; block < 100; ++block)
        rig.Block(200);
    const int carried = rig.fifos.GetNumReady(0) + rig.fifos.GetNumReady(HostBlockFifos::kLeftOutput);
    EXPECT_EQ(carried, 200);
    ASSERT_EQ(rig.fifos.GetWatchResets(), 0);

    // 128-frame blocks need no fill: the 200 frames carried over are latency.
    int resetBlock = -1;
    for (int block = 0; block < 64 && resetBlock < 0; ++block)
    {
        rig.Block(128);
        if (rig.fifos.GetWatchResets() == 1)
            resetBlock = block;
    }
    ASSERT_GE(resetBlock, 0);
    EXPECT_GE(rig.engine.fifoResetLevel.load(), 128);
    EXPECT_EQ(rig.fifos.GetNumReady(0), 0);
    EXPECT_EQ(rig.fifos.GetNumReady(HostBlockFifos::kLeftOutput), 0);
    // From then on the stream plays on at no latency, without a gap (the
    // watch still sees the old fill for a while, but finds nothing to empty).
    OutputCheck check;
    check.next = static_cast<int64_t>(rig.player->frames) + 1;
    for (int block = 0; block < 200; ++block)
    {
        rig.Block(128);
        check.Take(rig.buffer);
    }
    EXPECT_EQ(check.gaps + check.leadingSilence, 0);
    EXPECT_EQ(check.jumps, 0);
    EXPECT_EQ(rig.engine.fifoResetLevel.load(), 0);
}

TEST(HostBlockFifos, OfflineRenderingReportsTheLevelButKeepsTheFifos)
{
    FifoRig rig;
    for (int block = 0; block < 100; ++block)
        rig.Block(200, 2, 0.25f, true);
    for (int block = 0; block < 100; ++block)
        rig.Block(128, 2, 0.25f, true);
    EXPECT_EQ(rig.fifos.GetWatchResets(), 0);
    EXPECT_EQ(rig.engine.fifoResetLevel.load(), 200);
    EXPECT_EQ(rig.fifos.GetNumReady(0) + rig.fifos.GetNumReady(HostBlockFifos::kLeftOutput), 200);
}

TEST(HostBlockFifos, OversizedBlocksArePlayedNotPassedThrough)
{
    FifoRig rig;
    rig.midi.addEvent(juce::MidiMessage::noteOn(1, 40, 0.5f), 5000);
    rig.Block(10000, 2, 0.75f);
    EXPECT_EQ(rig.engine.GetHostBlockSize(), 10000);
    EXPECT_EQ(rig.player->calls, 10000 / 128);
    // No input reaches the output: the output is the engine's own frames.
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 10000; ++i)
            ASSERT_NE(std::abs(rig.buffer.getSample(k, i)), 0.75f + static_cast<float>(k)) << i;
    EXPECT_EQ(rig.buffer.getSample(0, 0), 1.0f);
    EXPECT_TRUE(rig.midi.isEmpty());
}

TEST(HostBlockFifos, EmptyBlocksKeepTheHostMidiForTheEngine)
{
    FifoRig rig;
    rig.midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 0);
    rig.Block(0);
    EXPECT_TRUE(rig.midi.isEmpty());
    EXPECT_EQ(rig.player->calls, 0);
    rig.Block(128);
    EXPECT_EQ(rig.player->controllerCount, 1);
}

TEST(HostBlockFifos, RequiredFillOfCommonSizes)
{
    struct Case
    {
        int n, fill;
    };
    for (const auto c : {Case{64, 64}, Case{32, 96}, Case{128, 0}, Case{512, 0}, Case{100, 200}, Case{192, 192},
                         Case{1000, 1000}, Case{4096, 0}, Case{5000, 904}})
        EXPECT_EQ(HostBlockFifos::RequiredFill(c.n), c.fill) << c.n;
    EXPECT_EQ(HostBlockFifos::WatchThreshold(64), 128);
    EXPECT_EQ(HostBlockFifos::WatchThreshold(512), 128);
    EXPECT_EQ(HostBlockFifos::WatchThreshold(192), 193);

    // The sizes of the last 256 host blocks, newest first (0: not played
    // yet): one size through the newest 64 gives that size's threshold, mixed
    // sizes the largest of all 256 plus two engine blocks.
    struct Window
    {
        std::vector<int> newest;
        int older, threshold;
    };
    for (const auto& w : {Window{{192, 192}, 0, 193}, Window{{512, 384, 512}, 0, 768}, Window{{100, 200}, 0, 456},
                          Window{std::vector<int>(64, 128), 200, 128}, Window{std::vector<int>(63, 128), 200, 456},
                          Window{std::vector<int>(64, 64), 0, 128}})
    {
        std::vector<int32_t> sizes(HostBlockFifos::kFillRingSize, w.older);
        std::copy(w.newest.begin(), w.newest.end(), sizes.begin());
        EXPECT_EQ(HostBlockFifos::WatchThreshold(sizes.data()), w.threshold) << w.newest.size() << " " << w.older;
    }
}
