// The tone stage's processor on sines, steps and impulses at 44.1 and 48 kHz:
// scoop depth, channel copy, look-ahead delay, gate envelope, overdrive
// switch, parameter mapping, presets and the binary XML state.
#include "modules/audio/GainProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using RerozIzev::GainProcessor;
using RerozIzev::ToneStageFilters;

namespace
{
// Runs the stereo processor in blocks and looks at its output and at the values it derives from
// its parameters. Prepared builds one that is ready for a given rate, and Pass sends a signal
// through it in place, block by block. Parameter changes reach the derived gains, thresholds and
// filters during the next ProcessStereoBlock, so tests set a parameter, process a block and only
// then read the result. Parameter mapping, presets, saved state and bus layouts are checked on
// processors that never process audio.
std::unique_ptr<GainProcessor> Prepared(int rate)
{
    auto processor = std::make_unique<GainProcessor>(rate);
    processor->setPlayConfigDetails(2, 2, rate, 128);
    processor->prepareToPlay(rate, 128);
    return processor;
}

// Runs input through the processor in blocks; returns the left output and,
// when copied, checks that the right output equals it.
std::vector<float> Pass(GainProcessor& processor, const std::vector<float>& input, int blockSize = 128,
                        bool copied = true)
{
    std::vector<float> out(input.size());
    // The fixed buffers limit blockSize to 256.
    float left[256], right[256];
    for (size_t at = 0; at < input.size(); at += static_cast<size_t>(blockSize))
    {
        // The last block may be shorter than the others, so input lengths need not be multiples of
        // blockSize.
        const int n = static_cast<int>(std::min(input.size() - at, static_cast<size_t>(blockSize)));
        for (int i = 0; i < n; ++i)
        {
            left[i] = input[at + static_cast<size_t>(i)];
            // The right input differs from the left, so equal outputs can only come from the
            // processor copying the channel.
            right[i] = 0.25f - left[i]; // never used
        }
        processor.ProcessStereoBlock(n, left, right);
        for (int i = 0; i < n; ++i)
        {
            // Callers turn this check off when the processor passes blocks through, as the right
            // channel then keeps its own values.
            if (copied)
            {
                EXPECT_EQ(left[i], right[i]);
            }
            out[at + static_cast<size_t>(i)] = left[i];
        }
    }
    return out;
}

std::vector<float> Sine(double frequency, int rate, int frames, double amplitude = 1.0)
{
    std::vector<float> x(static_cast<size_t>(frames));
    // The phase is calculated from the index in double precision, so rounding errors do not build
    // up over long signals.
    for (int i = 0; i < frames; ++i)
        x[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
    return x;
}

double Rms(const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    // Skipping the first samples keeps the settling of filters and envelopes out of the level. The
    // start index must lie below the size, or the division has no samples to count.
    for (size_t i = from; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(x.size() - from));
}
} // namespace

class ToneStageRates : public ::testing::TestWithParam<int>
{
};

TEST_P(ToneStageRates, A800HzSineLosesTenDecibelsInTheScoop)
{
    const int rate = GetParam();
    ToneStageFilters filters(rate);
    // These notes are the ends of the two cut ranges. Note 14 is about 18 Hz, so the low cut
    // leaves 800 Hz practically untouched and the scoop is measured alone.
    filters.SetCutNotes(14, 136);
    filters.SetMidNote(64);
    const std::vector<float> x = Sine(800.0, rate, rate);
    std::vector<float> s(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        s[i] = filters.ScoopAndLowCut(x[i]);
    // The scoop subtracts 0.68377 of a band-pass that is 1 at its centre. What remains is 0.31623,
    // which is -10 dB.
    const double dB = 20.0 * std::log10(Rms(s, x.size() / 2) / Rms(x, x.size() / 2));
    EXPECT_NEAR(dB, -10.0, 0.1);
}

TEST_P(ToneStageRates, RightChannelAlwaysEqualsTheLeft)
{
    const int rate = GetParam();
    for (int program = 0; program < GainProcessor::kPresetCount; ++program)
    {
        auto processor = Prepared(rate);
        processor->setCurrentProgram(program);
        // A fixed seed per program keeps the noise, and so any failure, repeatable.
        juce::Random random(program + 1);
        std::vector<float> x(static_cast<size_t>(rate / 4));
        for (float& v : x)
            v = random.nextFloat() * 2.0f - 1.0f;
        // Blocks of 100 are smaller than the 128 announced in prepareToPlay; at 44.1 kHz the last
        // one has just 25 samples.
        const std::vector<float> y = Pass(*processor, x, 100); // Pass compares the channels
        // Two silent channels would also be equal, so some output is required.
        EXPECT_GT(Rms(y, 0), 0.0) << program;
    }
}

TEST_P(ToneStageRates, AStepArrivesOneMillisecondLaterAlreadyLimited)
{
    const int rate = GetParam();
    // One millisecond is 44 samples at 44.1 kHz, rounded from 44.1, and 48 samples at 48 kHz.
    const int lookAhead = juce::roundToInt(rate / 1000.0);
    std::vector<float> outputs;
    // The steps differ by a factor of 50, and each gets a new processor so that its envelopes
    // start from rest.
    for (const float step : {0.01f, 0.5f})
    {
        auto processor = Prepared(rate);
        *processor->limiter = 30.0f;
        ASSERT_EQ(processor->DelayLength(), lookAhead);
        const std::vector<float> y = Pass(*processor, std::vector<float>(256, step));
        for (int i = 0; i < lookAhead; ++i)
            ASSERT_EQ(y[static_cast<size_t>(i)], 0.0f) << i;
        // The first sample after the delay already carries the step, so the delay is exact and not
        // one sample longer.
        ASSERT_NE(y[static_cast<size_t>(lookAhead)], 0.0f);
        outputs.push_back(y[static_cast<size_t>(lookAhead)]);
    }
    // Fifty times the input gives far less than fifty times the output on
    // the very first sample: the fast envelope has already risen.
    EXPECT_LT(outputs[1] / outputs[0], 50.0f / 3.0f);
    EXPECT_GT(outputs[1] / outputs[0], 1.0f);
}

TEST_P(ToneStageRates, GateDecaysByOneMinusCAndOpensTwentyFiveTimesFaster)
{
    const int rate = GetParam();
    auto processor = Prepared(rate);
    // At 44.1 kHz the coefficient is about 0.00071, so one loud sample lifts the envelope from 0
    // to about 0.0178.
    const float c = processor->GateCoefficient();
    EXPECT_FLOAT_EQ(c, static_cast<float>(31.4 / (rate + 31.4)));
    *processor->noisegate = -120.0f;
    float left = 1.0f, right = 0.0f;
    // Blocks of one sample make the envelope readable after each sample. The input of 1.0 lies far
    // above a threshold of -120 dB, so the gate opens.
    processor->ProcessStereoBlock(1, &left, &right);
    EXPECT_FLOAT_EQ(processor->GateEnvelope(), 25.0f * c);

    *processor->noisegate = 0.0f; // threshold 1: everything after is below
    for (int i = 0; i < 50; ++i)
    {
        const float before = processor->GateEnvelope();
        // The block is processed in place, so the input has to be set again before each call.
        left = 0.0f;
        processor->ProcessStereoBlock(1, &left, &right);
        ASSERT_FLOAT_EQ(processor->GateEnvelope(), before - c * before) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ToneStageRates, ::testing::Values(44100, 48000));

TEST(GainProcessor, AboveTheHighestRateBlocksPassUnchanged)
{
    struct Case
    {
        int rate;
        bool prepared;
    };
    // The limit is inclusive: 192000 is still prepared and 192001 is not.
    for (const Case& c : {Case{192000, true}, Case{192001, false}, Case{384000, false}})
    {
        auto processor = Prepared(c.rate);
        EXPECT_EQ(processor->IsPrepared(), c.prepared) << c.rate;
        const std::vector<float> x = Sine(440.0, c.rate, 512, 0.5);
        const std::vector<float> y = Pass(*processor, x, 128, c.prepared);
        // Unprepared processors must return the input bit for bit, and the prepared one must
        // change it, which shows that the comparison can tell the two apart.
        EXPECT_EQ(y == x, !c.prepared) << c.rate;
    }
}

TEST(GainProcessor, OverdriveBelowATenthOfADecibelSkipsTheClipper)
{
    const std::vector<float> x = Sine(330.0, 44100, 4096, 0.3);
    std::vector<std::vector<float>> outputs;
    // The values lie at zero, just under the switching point and exactly on it; the last already
    // turns the clipper on.
    for (const float drive : {0.0f, 0.09f, 0.1f})
    {
        auto processor = Prepared(44100);
        *processor->gain = drive;
        outputs.push_back(Pass(*processor, x));
        if (drive == 0.1f)
        {
            // The drive gain is a tenth of the decibel factor: 0.1 dB is about 1.0116, which gives
            // 0.1012.
            EXPECT_NEAR(processor->DriveGain(), 0.1012f, 0.0001f);
            EXPECT_NEAR(processor->DriveMakeUp(), 3.07f, 0.01f);
        }
    }
    // The samples must match exactly, so a drive of 0.09 dB has no effect at all.
    EXPECT_EQ(outputs[0], outputs[1]);
    // The clipper at drive gain 0.1 scales small signals by about 0.47.
    const double ratio = Rms(outputs[2], 2048) / Rms(outputs[0], 2048);
    EXPECT_NEAR(ratio, 0.47, 0.05);
}

TEST(GainProcessor, TheFirstBlockComputesEveryDerivedValue)
{
    auto processor = Prepared(44100);
    *processor->limiter = 0.0f;
    float left[4] = {}, right[4] = {};
    // Silence is enough here, since these values depend on the parameters and not on the signal. A
    // limiter of 0 dB gives a gain of 1, and a threshold of 0.001 is -60 dB.
    processor->ProcessStereoBlock(4, left, right);
    EXPECT_EQ(processor->InputGain(), 1.0f);
    EXPECT_FLOAT_EQ(processor->DriveGain(), 0.1f);
    EXPECT_FLOAT_EQ(processor->GateThreshold(), 0.001f);
}

TEST(GainProcessor, NormalisedValuesMapLinearlyOntoTheRanges)
{
    struct Case
    {
        int index;
        float normalised;
        float expected;
    };
    // Note parameters round to whole notes: index 4 runs from 40 to 128, so 0.27 gives 63.76 and
    // then 64, and index 5 runs from 69 to 136, so 0.25 gives 85.75 and then 86. The other ranges
    // keep their fractions, such as 10.5 for index 0.
    const Case cases[] = {
        {0, 0.35f, 10.5f}, {1, 0.5f, -60.0f}, {2, 0.5f, 42.0f},  {2, 0.0f, 14.0f},  {3, 0.5f, 0.0f},
        {4, 0.27f, 64.0f}, {5, 1.0f, 136.0f}, {5, 0.25f, 86.0f}, {6, 0.25f, 10.0f}, {7, 1.0f, 0.0f},
        {7, 0.0f, -30.0f}, {4, 0.0f, 40.0f},  {4, 1.0f, 128.0f}, {0, 1.0f, 30.0f},  {1, 0.0f, -120.0f},
    };
    for (const Case& c : cases)
    {
        GainProcessor processor(44100);
        // The parameter list holds the base class, which lacks the conversion from normalised
        // values, hence the cast.
        juce::RangedAudioParameter* parameter =
            dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[c.index]);
        ASSERT_NE(parameter, nullptr);
        parameter->setValue(c.normalised);
        EXPECT_NEAR(parameter->convertFrom0to1(parameter->getValue()), c.expected, 1e-4) << c.index;
    }
    GainProcessor processor(44100);
    // Reading through the named members ties the list positions to them: index 2 is bassCut and
    // index 5 is driveTone. Saved automation depends on these positions.
    processor.getParameters()[2]->setValue(0.5f);
    EXPECT_EQ(processor.bassCut->get(), 42);
    processor.getParameters()[5]->setValue(0.2f); // 69 + 13.4
    EXPECT_EQ(processor.driveTone->get(), 82);
}

TEST(GainProcessor, ProgramsSetThePresetsAndOtherIndexesOnlyStore)
{
    GainProcessor processor(44100);
    EXPECT_EQ(processor.getName(), "Rerozizev");
    // A host is told of a single program, although setCurrentProgram accepts eight presets; loops
    // over the presets must use kPresetCount.
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    const char* names[] = {"Old Fashioned", "Almost clean", "Fusion Lead 1", "Fusion Lead 2",
                           "Rhythm",        "Spanky Drive", "Thick Drive",   "Clean Comp"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(processor.getProgramName(i), names[i]);
    EXPECT_EQ(processor.getProgramName(8), "");
    EXPECT_EQ(processor.getProgramName(-1), "");

    *processor.noisegate = -20.0f;
    *processor.level = -3.0f;
    // Noise gate and level were moved away just before, so their new values below show that a
    // preset sets these two as well.
    processor.setCurrentProgram(2);
    EXPECT_EQ(processor.getCurrentProgram(), 2);
    EXPECT_FLOAT_EQ(processor.limiter->get(), 30.0f);
    EXPECT_EQ(processor.bassCut->get(), 70);
    EXPECT_FLOAT_EQ(processor.midGain->get(), 15.0f);
    EXPECT_EQ(processor.midFreq->get(), 74);
    EXPECT_EQ(processor.driveTone->get(), 99);
    EXPECT_FLOAT_EQ(processor.gain->get(), 30.0f);
    EXPECT_FLOAT_EQ(processor.noisegate->get(), -60.0f);
    EXPECT_FLOAT_EQ(processor.level->get(), -10.0f);

    std::vector<float> before;
    for (auto* p : processor.getParameters())
        before.push_back(p->getValue());
    // Index 8 lies just past the presets. It is remembered as the current program, but no
    // parameter moves.
    processor.setCurrentProgram(8);
    EXPECT_EQ(processor.getCurrentProgram(), 8);
    for (int i = 0; i < GainProcessor::kParameterCount; ++i)
        EXPECT_EQ(processor.getParameters()[i]->getValue(), before[static_cast<size_t>(i)]) << i;
}

TEST(GainProcessor, StateIsBinaryXmlWithTheEightAttributesInOrder)
{
    GainProcessor processor(44100);
    processor.setCurrentProgram(5);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "Rerozizev");
    // This order differs from the parameter list, where the limiter comes first, so code must look
    // attributes up by name and not by position.
    const char* order[] = {"bassCutInt", "midGain", "noisegate", "gain", "driveToneInt", "limiter", "level", "midFreq"};
    ASSERT_EQ(xml->getNumAttributes(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(xml->getAttributeName(i), order[i]);
    EXPECT_EQ(xml->getIntAttribute("bassCutInt"), 41);
    EXPECT_EQ(xml->getIntAttribute("midFreq"), 107);

    // The copy runs at another rate because the state holds parameter values only and must not
    // depend on the rate.
    GainProcessor copy(48000);
    copy.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // Comparing normalised values covers the eight parameters in one loop, with a small tolerance
    // for the trip through text.
    for (int i = 0; i < GainProcessor::kParameterCount; ++i)
        EXPECT_FLOAT_EQ(copy.getParameters()[i]->getValue(), processor.getParameters()[i]->getValue()) << i;
}

TEST(GainProcessor, MissingAttributesReadAsOneAndOtherDataIsIgnored)
{
    GainProcessor processor(44100);
    juce::XmlElement partial("Rerozizev");
    // Only the level is given. The others do not keep their previous values but read as 1 and are
    // then clamped, so the limiter falls from 10 to 1 and the notes land on the lower ends of
    // their ranges, 14, 40 and 69.
    partial.setAttribute("level", -20.0);
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary(partial, state);
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_FLOAT_EQ(processor.level->get(), -20.0f);
    EXPECT_FLOAT_EQ(processor.limiter->get(), 1.0f);
    EXPECT_FLOAT_EQ(processor.noisegate->get(), 0.0f); // 1 clamped into -120..0
    EXPECT_EQ(processor.bassCut->get(), 14);
    EXPECT_FLOAT_EQ(processor.midGain->get(), 1.0f);
    EXPECT_EQ(processor.midFreq->get(), 40);
    EXPECT_EQ(processor.driveTone->get(), 69);
    EXPECT_FLOAT_EQ(processor.gain->get(), 1.0f);

    GainProcessor untouched(44100);
    // The element has a valid level under a foreign tag name, so a reader that ignored the tag
    // would set -20.
    juce::XmlElement other("Other");
    other.setAttribute("level", -20.0);
    juce::MemoryBlock otherState;
    juce::AudioProcessor::copyXmlToBinary(other, otherState);
    const char garbage[] = "not a state at all";
    // Foreign XML, plain text and a null pointer with size 0 are tried in turn on one processor,
    // which must still hold its defaults afterwards.
    untouched.setStateInformation(otherState.getData(), static_cast<int>(otherState.getSize()));
    untouched.setStateInformation(garbage, sizeof garbage);
    untouched.setStateInformation(nullptr, 0);
    EXPECT_FLOAT_EQ(untouched.level->get(), -10.0f);
    EXPECT_FLOAT_EQ(untouched.limiter->get(), 10.0f);
}

TEST(GainProcessor, BusesAndEditor)
{
    GainProcessor processor(44100);
    EXPECT_EQ(processor.getBusCount(true), 1);
    EXPECT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getBus(true, 0)->getCurrentLayout(), juce::AudioChannelSet::mono());
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    EXPECT_TRUE(processor.isBusesLayoutSupported(layout));
    // Input and output must have the same layout, so stereo into mono is refused.
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE(processor.isBusesLayoutSupported(layout));
    // Two disabled buses are equal as well, yet they are refused: matching layouts alone are not
    // enough.
    layout.inputBuses.getReference(0) = juce::AudioChannelSet::disabled();
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::disabled();
    EXPECT_FALSE(processor.isBusesLayoutSupported(layout));
    EXPECT_TRUE(processor.hasEditor());
}

TEST(GainProcessor, CoefficientsFollowOnlyRoundedNoteChanges)
{
    auto processor = Prepared(48000);
    // Preparing may already update the filters, so the steps are counted from here and not from
    // zero.
    const int afterPrepare = processor->FilterUpdates();
    float left[128] = {}, right[128] = {};
    const auto block = [&] { processor->ProcessStereoBlock(128, left, right); };
    struct Step
    {
        int parameter;
        float normalised;
        int updates; // UpdateFilters runs after the step's block
    };
    // The steps build on each other, since a parameter keeps its value for the steps after it. The
    // last pair shows the rounding: 0.3 gives 89.1 and 0.301 gives 89.167, both note 89, so the
    // second needs no update.
    const Step steps[] = {
        {-1, 0.0f, 1},  // first block computes everything
        {-1, 0.0f, 0},  // nothing changed
        {3, 0.8f, 0},   // mid gain
        {0, 0.9f, 0},   // limiter
        {6, 0.5f, 0},   // drive
        {1, 0.2f, 0},   // gate
        {2, 0.004f, 0}, // bass note 14.2 rounds to 14
        {2, 0.5f, 1},   // bass note 42
        {4, 0.6f, 1},   // mid note
        {5, 0.3f, 1},   // high note
        {5, 0.301f, 0}, // same rounded high note
    };
    int expected = afterPrepare;
    for (const Step& s : steps)
    {
        if (s.parameter >= 0)
            processor->getParameters()[s.parameter]->setValue(s.normalised);
        block();
        // The expected count is cumulative, so a surplus or lacking update shows up at the step
        // that caused it.
        expected += s.updates;
        EXPECT_EQ(processor->FilterUpdates(), expected) << s.parameter << " " << s.normalised;
    }
}

TEST(GainProcessor, ProcessingAllocatesNothing)
{
    auto processor = Prepared(48000);
    processor->setCurrentProgram(6);
    std::vector<float> x = Sine(200.0, 48000, 128);
    // The right channel needs no start value, because its input is ignored and the output copy
    // overwrites it.
    float right[128];
    for (int b = 0; b < 20; ++b)
    {
        // A new mid note halfway through makes the filters recompute inside a counted block.
        if (b == 10)
            processor->getParameters()[4]->setValue(0.9f);
        // Counting starts after the parameter change, so it covers the audio call alone. The very
        // first block, which calculates all derived values, is included.
        tonvik::test::ScopedAllocationCount count;
        processor->ProcessStereoBlock(128, x.data(), right);
        ASSERT_EQ(count.Allocations(), 0) << b;
    }
}
