// "Tube Amp": the gains around its chains, what its chains do with silence,
// long blocks and block kinds, its tone knobs reaching both chains between two
// blocks (designed aside, clamped, no allocation on the audio pass), its state
// text and blob, and its three drive stages.
#include "EffectModuleTestSupport.h"
#include "TimeEffectTestSupport.h"

#include "core/Texture.h"
#include "effects/amp/AmpSetup.h"
#include "effects/amp/PreAmpModule.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

using timeeffecttest::Packed;

namespace
{
// Holds a module that is ready to play, so a test can start with its first block. The constructor
// runs the whole start sequence, and the tests read the chains straight after it, without running
// a block first.
struct AmpRig
{
    explicit AmpRig(int driveType = AmpSetup::kTriode, const LoadData& data = LoadData{}, int rate = 44100) : apis(rate)
    {
        // The order matters: the module is made against the proxy, the parent is published, and
        // only then does Prepare give the rate and the 128-frame block size.
        module = std::make_unique<PreAmpModule>(apis.proxy, driveType, data);
        apis.parent.Publish();
        module->Prepare(false, rate, 128);
    }
    // Returns a bare pointer into the installed set, or null when no set is installed. It does not
    // keep the unit alive, so use it only while the module keeps that same set.
    AmpSetup* Chain(bool right) const
    {
        auto set = module->InstalledUnits();
        return set == nullptr ? nullptr : static_cast<AmpSetup*>((right ? set->right : set->left).get());
    }
    // blocks stereo blocks of in(k) on both channels; the left output.
    template <typename Input>
    std::vector<float> Stereo(int blocks, Input in, std::vector<float>* right = nullptr)
    {
        std::vector<float> left, other;
        effecttest::RunBlocks(*module, blocks, in, left, other);
        if (right != nullptr)
            *right = other;
        return left;
    }
    // Declared before the module so that it is destroyed after it: the module was made from this
    // object's proxy.
    effecttest::Apis apis;
    std::unique_ptr<PreAmpModule> module;
};

// k is the running sample index over all blocks, not the index within one, so the phase carries on
// across block borders. At 44100 Hz, 4410 samples hold exactly 22 periods.
float AmpSine(int k)
{
    return 0.3f * std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(k) / 44100.0f);
}

// The level of the frequency in x (Goertzel, amplitude).
double AmpLevel(const std::vector<float>& x, double frequency, int rate = 44100)
{
    // Correlates x with a cosine and a sine and takes the length of the pair, so the phase of the
    // tone does not matter. The factor 2/N turns that into an amplitude, exact when x holds whole
    // periods. The 4410-sample tails used below do: 22 periods of 220 Hz, 44 of 440 Hz and so on,
    // so the fundamental does not leak into its harmonics. x must not be empty, as its size is the
    // divisor.
    double re = 0.0, im = 0.0;
    for (size_t k = 0; k < x.size(); ++k)
    {
        const double phase = 2.0 * M_PI * frequency * static_cast<double>(k) / rate;
        re += x[k] * std::cos(phase);
        im += x[k] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(x.size());
}

} // namespace

TEST(PreAmpModule, TheGainsAroundTheTriodeChainFollowDrive)
{
    struct Case
    {
        double drive, input, output;
    };
    // The input gains fit 1 + 100 * drive^3: a drive of 0.5 gives 1 + 100 * 0.125 = 13.5. The
    // output gains fit 0.00425 / tanh(0.1 * g), which falls as g grows: g = 1 gives 0.00425 /
    // 0.099668 = 0.042642, and at g = 101 the tanh is practically 1.
    const Case cases[] = {{0.0, 1.0, 0.042642}, {0.5, 13.5, 0.0048624}, {1.0, 101.0, 0.00425}};
    for (const Case& c : cases)
    {
        const double g = PreAmpModule::InputGain(AmpSetup::kTriode, c.drive);
        EXPECT_NEAR(g, c.input, 1e-9) << c.drive;
        EXPECT_NEAR(PreAmpModule::OutputGain(AmpSetup::kTriode, g), c.output, 2e-6) << c.drive;
    }
    EXPECT_EQ(PreAmpModule::InputGain(AmpSetup::kShaper, 0.7), 1.0);
    EXPECT_EQ(PreAmpModule::OutputGain(AmpSetup::kShaper, 1.0), 1.0);
    EXPECT_NEAR(PreAmpModule::InputGain(AmpSetup::kTransistor, 1.0), 0.0725, 1e-12);
    // The output gain takes the input gain, not the drive: 16 * 0.0725 = 1.16 is the argument of
    // the tanh.
    EXPECT_NEAR(PreAmpModule::OutputGain(AmpSetup::kTransistor, 0.0725), 16 * 1.7 / std::tanh(1.16), 1e-5);
}

// Four stereo buses run no chain: they are only scaled, by g and then h; a
// knob move of DRIVE is heard from the next block.
TEST(PreAmpModule, FourBusesAreOnlyScaledAndDriveActsFromTheNextBlock)
{
    AmpRig rig;
    OndrelFrame frame;
    SignalBlock block(128);
    const auto run = [&] {
        // Processing works in place, so the buses are cleared and filled again for each run;
        // otherwise the second drive would scale samples that were already scaled.
        auto* area = static_cast<SignalBlock::StereoBusArea*>(block.MakeCleared(SignalBlock::kStereoBuses));
        // The ramp gives each bus its own offset, so buses that were mixed up would show. Bus 0
        // runs from -0.64 to 0.63.
        for (int b = 0; b < 4; ++b)
            for (int k = 0; k < 128; ++k)
                area->bus[b].left[k] = area->bus[b].right[k] = 0.01f * static_cast<float>(k - 64) + 0.1f * b;
        EXPECT_EQ(rig.module->ProcessAudioFrame(block, &frame), &frame);
        EXPECT_EQ(frame.flags & 1u, 1u);
        return block.StereoBuses();
    };
    // Starts at the default of 0.5, then moves down and up. The whole scale is g * h: about 0.0656
    // at 0.5, 0.0426 at 0 and 0.429 at 1, so a drive that came one block late would miss the
    // tolerance.
    for (const double drive : {0.5, 0.0, 1.0})
    {
        rig.module->SetParameter(PreAmpModule::kDrive, drive);
        const double g = PreAmpModule::InputGain(AmpSetup::kTriode, drive);
        const float scale = static_cast<float>(g) * static_cast<float>(PreAmpModule::OutputGain(AmpSetup::kTriode, g));
        SignalBlock::StereoBusArea* out = run();
        for (int b = 0; b < 4; ++b)
            for (int k = 0; k < 128; ++k)
            {
                const float x = 0.01f * static_cast<float>(k - 64) + 0.1f * b;
                // The relative part of the tolerance covers float rounding; the fixed part is
                // needed where x is near zero, as at k = 64 on bus 0.
                ASSERT_NEAR(out->bus[b].left[k], x * scale, 1e-6f + 1e-5f * std::fabs(x * scale)) << drive;
                ASSERT_NEAR(out->bus[b].right[k], x * scale, 1e-6f + 1e-5f * std::fabs(x * scale)) << drive;
            }
    }
}

TEST(PreAmpModule, ASilentMonoBlockStaysSilentAndLongBlocksPassUntouched)
{
    AmpRig rig;
    OndrelFrame frame;
    SignalBlock mono(128);
    // 40 blocks are 5120 samples, about 116 ms, so an offset or a start-up transient that builds
    // up slowly in the chain would also be caught.
    for (int b = 0; b < 40; ++b)
    {
        mono.MakeCleared(SignalBlock::kMono);
        rig.module->ProcessAudioFrame(mono, &frame);
        for (int k = 0; k < 128; ++k)
            ASSERT_NEAR(mono.Mono()->samples[k], 0.0f, 1e-6f) << "block " << b;
    }
    SignalBlock tooLong(257);
    auto* area = static_cast<SignalBlock::StereoArea*>(tooLong.MakeCleared(SignalBlock::kStereo));
    for (int k = 0; k < SignalBlock::kMaxFrames; ++k)
        area->left[k] = area->right[k] = AmpSine(k);
    // A copy by value, taken before the call because the module writes into the block itself. The
    // comparison is of bytes, so even a gain of almost 1 would fail.
    const SignalBlock::StereoArea before = *area;
    rig.module->ProcessAudioFrame(tooLong, &frame);
    EXPECT_EQ(std::memcmp(tooLong.Stereo(), &before, sizeof before), 0);
}

// The triode chain: a mono block runs the left chain only, so it comes out as
// the left channel of a stereo block of the same input; the right chain runs
// its own channel; the stage bends a sine into harmonics, more at full drive.
TEST(PreAmpModule, EachChannelRunsItsOwnChainAndDriveAddsHarmonics)
{
    AmpRig stereo;
    std::vector<float> right;
    const std::vector<float> left = stereo.Stereo(60, AmpSine, &right);
    // A second rig, so that the mono run starts from the same fresh filter state as the stereo run
    // did.
    AmpRig mono;
    std::vector<float> alone;
    OndrelFrame frame;
    SignalBlock block(128);
    for (int b = 0; b < 60; ++b)
    {
        auto* area = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
        // b * 128 + k continues the sine across blocks, to match the input of the stereo run.
        for (int k = 0; k < 128; ++k)
            area->samples[k] = AmpSine(b * 128 + k);
        mono.module->ProcessAudioFrame(block, &frame);
        ASSERT_EQ(block.kind, SignalBlock::kMono);
        alone.insert(alone.end(), block.Mono()->samples, block.Mono()->samples + 128);
    }
    // Exact equality is meant: the same input, knobs and starting state must give the same bits. A
    // right chain with other settings or leftover state would break the second check.
    EXPECT_EQ(alone, left);
    EXPECT_EQ(right, left);

    // The last 4410 of 7680 samples, which leaves the first 3270 for the chain to settle.
    const std::vector<float> tail(left.end() - 4410, left.end());
    const double fundamental = AmpLevel(tail, 220.0);
    EXPECT_GT(fundamental, 1e-3);
    for (float v : left)
        ASSERT_TRUE(std::isfinite(v));

    // Harmonics 2 to 5 against the fundamental, by drive.
    std::vector<double> ratios;
    for (const double drive : {0.0, 0.5, 1.0})
    {
        // A new rig for each drive keeps the filter state of one drive out of the next
        // measurement.
        AmpRig rig;
        rig.module->SetParameter(PreAmpModule::kDrive, drive);
        const std::vector<float> out = rig.Stereo(60, AmpSine);
        const std::vector<float> settled(out.end() - 4410, out.end());
        double harmonics = 0.0;
        for (int h = 2; h <= 5; ++h)
            harmonics += AmpLevel(settled, 220.0 * h);
        // Dividing by the fundamental cancels the output gain, which changes with drive as well;
        // what is left measures the bend of the stage alone.
        ratios.push_back(harmonics / AmpLevel(settled, 220.0));
        std::printf("drive %.1f: harmonics 2-5 at %.4f of the fundamental\n", drive, ratios.back());
    }
    EXPECT_LT(ratios[0], 0.5 * ratios[1]);
    EXPECT_GT(ratios[2], 0.05);
}

// Types 0 (cubic shaper) and 2 (class-A transistor) are built and sound.
TEST(PreAmpModule, TheShaperAndTransistorChainsPlayToo)
{
    for (const int type : {AmpSetup::kShaper, AmpSetup::kTransistor})
    {
        AmpRig rig(type);
        EXPECT_EQ(rig.module->GetDriveType(), type);
        ASSERT_NE(rig.Chain(false), nullptr);
        EXPECT_EQ(rig.Chain(false)->GetDriveType(), type);
        const std::vector<float> out = rig.Stereo(40, AmpSine);
        // Only the first 710 of 5120 samples are left out here, while the finite check covers all
        // of them.
        const std::vector<float> tail(out.end() - 4410, out.end());
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v)) << type;
        EXPECT_GT(AmpLevel(tail, 220.0), 1e-3) << type;
    }
}

// A BASS move designs a tone stack aside; both chains take it over at the
// start of the next block, not before; the block allocates nothing for it.
TEST(PreAmpModule, ToneKnobsReachBothChainsAtTheNextBlockWithoutAllocating)
{
    AmpRig rig;
    rig.Stereo(2, AmpSine);
    // These pointers are used through the whole loop below, so the test also relies on knob moves
    // changing the installed chains and not replacing them.
    AmpSetup* left = rig.Chain(false);
    AmpSetup* right = rig.Chain(true);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_FLOAT_EQ(left->toneStack.GetLow(), 0.5f);

    struct Case
    {
        int parameter;
        double value;
        float heard;
    };
    // The cases run in order on one rig, and each value differs from the one that knob had before
    // (bass goes 0.5, 0.9, 1.0), otherwise the check for a change before the block would prove
    // nothing. They leave bass at 1, mid at 0 and treble at 0, the knobs given to the fresh tone
    // stack further down.
    const Case cases[] = {
        {PreAmpModule::kBass, 0.9, 0.9f},
        {PreAmpModule::kMid, 0.2, 0.2f},
        {PreAmpModule::kTreble, 0.75, 0.75f},
        // No value outside 0..1 reaches a tone-stack setter.
        {PreAmpModule::kBass, 3.0, 1.0f},
        {PreAmpModule::kMid, -2.0, 0.0f},
        {PreAmpModule::kTreble, std::numeric_limits<double>::quiet_NaN(), 0.0f},
    };
    const auto knobOf = [](const AmpSetup* amp, int parameter) {
        return parameter == PreAmpModule::kBass  ? amp->toneStack.GetLow()
               : parameter == PreAmpModule::kMid ? amp->toneStack.GetMiddle()
                                                 : amp->toneStack.GetHigh();
    };
    SignalBlock block(128);
    // Done before counting starts, so that MakeCleared inside the counted scope finds its storage
    // ready.
    block.Reserve();
    OndrelFrame frame;
    for (const Case& c : cases)
    {
        const float was = knobOf(left, c.parameter);
        EXPECT_NO_THROW(rig.module->SetParameter(c.parameter, c.value)) << c.value;
        // The module's own value changes at once, already clamped, with NaN becoming 0; the chain
        // still shows the old value until a block runs.
        EXPECT_FLOAT_EQ(rig.module->modulations[c.parameter].x1, c.heard) << c.value;
        EXPECT_FLOAT_EQ(knobOf(left, c.parameter), was) << "taken before the block";
        {
            // The scope leaves out SetParameter, where the design is made and memory may be taken.
            // Frees count too: letting go of the replaced design must not release memory during a
            // block.
            tonvik::test::ScopedAllocationCount count;
            block.MakeCleared(SignalBlock::kStereo);
            rig.module->ProcessAudioFrame(block, &frame);
            EXPECT_EQ(count.Allocations(), 0) << c.value;
            EXPECT_EQ(count.Frees(), 0) << c.value;
        }
        EXPECT_FLOAT_EQ(knobOf(left, c.parameter), c.heard) << c.value;
        EXPECT_FLOAT_EQ(knobOf(right, c.parameter), c.heard) << c.value;
    }

    // The taken coefficients are those a tone stack computes for the knobs.
    ToneStackFilter fresh;
    fresh.SetInputSamplingRate(44100);
    fresh.SetOutputSamplingRate(44100);
    fresh.SetLow(1.0f);
    fresh.SetMiddle(0.0f);
    fresh.SetHigh(0.0f);
    ToneStackFilter copy;
    copy.SetInputSamplingRate(44100);
    copy.SetOutputSamplingRate(44100);
    // The copy's knobs are never set; its coefficients come only from the module's installed
    // design.
    ASSERT_TRUE(copy.TakeDesign(*rig.module->InstalledToneDesign()));
    ATK::InPointerFilter<float> inA(1, false), inB(1, false);
    std::vector<float> impulse(256, 0.0f), outA(256), outB(256);
    impulse[0] = 1.0f;
    // Runs one impulse through two equal pipelines, source to tone stack to sink; Process on the
    // sink pulls the samples through. The tone stack is a linear filter, so equal impulse
    // responses show that the coefficients agree.
    for (auto [in, filter, out] :
         {std::tuple{&inA, &fresh, &outA}, std::tuple{&inB, static_cast<ToneStackFilter*>(&copy), &outB}})
    {
        in->SetInputSamplingRate(44100);
        filter->SetInputPort(0, in, 0);
        ATK::OutPointerFilter<float> sink(1, false);
        sink.SetInputSamplingRate(44100);
        sink.SetInputPort(0, filter, 0);
        in->SetPointer(impulse.data(), 256);
        sink.SetPointer(out->data(), 256);
        sink.Process(256);
    }
    EXPECT_EQ(outA, outB);
}

TEST(PreAmpModule, BlocksAllocateNothingAfterTheFirst)
{
    AmpRig rig;
    // Blocks of 256 frames although the rig was prepared for 128: the one uncounted block below is
    // where buffers may still grow.
    SignalBlock block(256);
    block.Reserve();
    OndrelFrame frame;
    const auto run = [&](int blocks, int32_t kind) {
        for (int b = 0; b < blocks; ++b)
        {
            block.MakeCleared(kind);
            rig.module->ProcessAudioFrame(block, &frame);
        }
    };
    run(1, SignalBlock::kStereo);
    tonvik::test::ScopedAllocationCount count;
    run(20, SignalBlock::kStereo);
    run(5, SignalBlock::kMono);
    // A drive move is counted here, unlike the tone knob moves above: it changes gains only and
    // needs no new design. The repeated Prepare has the same rate and size, so it must not build
    // anything either.
    rig.module->SetParameter(PreAmpModule::kDrive, 0.9);
    rig.module->Prepare(false, 44100, 128);
    run(5, SignalBlock::kStereo);
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_EQ(count.Frees(), 0);
}

TEST(PreAmpModule, ItsStateTextHoldsTheFourValues)
{
    AmpRig rig;
    rig.module->SetParameter(PreAmpModule::kDrive, 0.8);
    rig.module->SetParameter(PreAmpModule::kBass, 0.2);
    rig.module->SetParameter(PreAmpModule::kMid, 0.5);
    rig.module->SetParameter(PreAmpModule::kTreble, 0.9);
    // Values are written with two decimals in a fixed order, including mid, which is still at its
    // default.
    EXPECT_EQ(effecttest::SavedText(*rig.module), "drive : 0.80\nbass : 0.20\nmid : 0.50\ntreble : 0.90\n");
}

TEST(PreAmpModule, AStateTextRestoresClampedValues)
{
    struct Case
    {
        const char* text;
        float drive, bass, mid, treble;
    };
    // A key that is missing keeps 0.5, and text that is not a number reads as 0. Keys are
    // case-sensitive, so "Drive" is passed over like the unknown "volume", while the bass line
    // after them is still read and clamped from -1 to 0.
    const Case cases[] = {
        {"drive : 0.80\nbass : 0.20\nmid : 0.50\ntreble : 0.90\n", 0.8f, 0.2f, 0.5f, 0.9f},
        {"mid : abc\n", 0.5f, 0.5f, 0.0f, 0.5f},
        {"treble : 3\n", 0.5f, 0.5f, 0.5f, 1.0f},
        {"Drive : 0.1\nvolume : 0.3\nbass : -1\n", 0.5f, 0.0f, 0.5f, 0.5f},
    };
    for (const Case& c : cases)
    {
        effecttest::ParsedState state(c.text);
        AmpRig rig(AmpSetup::kTriode, state.data);
        EXPECT_FLOAT_EQ(rig.module->modulations[PreAmpModule::kDrive].x1, c.drive) << c.text;
        EXPECT_FLOAT_EQ(rig.module->modulations[PreAmpModule::kBass].x1, c.bass) << c.text;
        EXPECT_FLOAT_EQ(rig.module->modulations[PreAmpModule::kMid].x1, c.mid) << c.text;
        EXPECT_FLOAT_EQ(rig.module->modulations[PreAmpModule::kTreble].x1, c.treble) << c.text;
        // The chains are made with them.
        ASSERT_NE(rig.Chain(true), nullptr);
        // No block has run yet, so these values came in when the chains were built and not through
        // a later tone design.
        EXPECT_FLOAT_EQ(rig.Chain(true)->toneStack.GetLow(), c.bass) << c.text;
        EXPECT_FLOAT_EQ(rig.Chain(true)->toneStack.GetMiddle(), c.mid) << c.text;
        EXPECT_FLOAT_EQ(rig.Chain(true)->toneStack.GetHigh(), c.treble) << c.text;
        EXPECT_FLOAT_EQ(rig.module->GetSetting(PreAmpModule::kDrive), c.drive) << c.text;
    }
}

TEST(PreAmpModule, OnlyASixteenByteBlobIsTaken)
{
    // Four floats in parameter order: drive, bass, mid, treble. The last one is out of range to
    // show that blobs are clamped like text. LoadData only points into this vector, which
    // therefore has to outlive the rig's construction.
    const std::vector<uint8_t> blob = Packed({0.1f, 0.2f, 0.3f, 1.5f});
    LoadData data;
    data.begin = blob.data();
    data.end = blob.data() + blob.size();
    AmpRig rig(AmpSetup::kTriode, data);
    const float expected[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(rig.module->modulations[i].x1, expected[i]) << i;

    // Sizes on both sides of 16. 20 bytes are five whole floats, so a check for whole floats alone
    // would not do. The buffer holds 20 bytes, enough for each size, and its 0.9 differs from the
    // default 0.5, so a partly taken blob would show.
    for (const size_t size : {0u, 4u, 12u, 15u, 17u, 20u})
    {
        AmpRig other;
        const std::vector<uint8_t> bytes = Packed({0.9f, 0.9f, 0.9f, 0.9f, 0.9f});
        EXPECT_FALSE(other.module->ReceiveData(bytes.data(), static_cast<int32_t>(size))) << size;
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(other.module->modulations[i].x1, 0.5f) << size;
    }
    AmpRig taken;
    EXPECT_TRUE(taken.module->ReceiveData(blob.data(), 16));
    EXPECT_FLOAT_EQ(taken.module->modulations[PreAmpModule::kTreble].x1, 1.0f);
}

TEST(PreAmpModule, ItsPanelHasFourKnobsShowingTheirValues)
{
    AmpRig rig;
    rig.module->SetParameter(PreAmpModule::kBass, 0.3);
    struct Case
    {
        int parameter;
        bool drawn;
    };
    // Parameters 4 and 6 have a texture as well but draw nothing into it. Clearing first makes
    // IsEmpty tell about this draw alone.
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, true}, Case{4, false}, Case{5, true},
                         Case{6, false}, Case{7, true}})
    {
        Texture* texture = rig.module->parameterTextures[c.parameter];
        ASSERT_NE(texture, nullptr) << c.parameter;
        texture->Clear();
        rig.module->DrawParameter(c.parameter, texture, false);
        EXPECT_EQ(!texture->IsEmpty(), c.drawn) << c.parameter;
    }
    MouseState idle;
    // Drops sprites recorded earlier, so that the count of one per knob below belongs to this one
    // paint.
    rig.apis.proxy.ClearSprites();
    rig.module->PaintBody(Sprite(300, 600), idle, nullptr);
    for (int i = 0; i < 4; ++i)
    {
        int drawn = 0;
        for (const Sprite& s : rig.apis.proxy.GetSprites())
            if (s.texture == rig.module->parameterTextures[i])
            {
                ++drawn;
                // The sprite's meter carries the knob value: 0.3 for the bass set above, the
                // default 0.5 for the others.
                EXPECT_FLOAT_EQ(s.meter, i == PreAmpModule::kBass ? 0.3f : 0.5f) << i;
            }
        EXPECT_EQ(drawn, 1) << i;
    }
}

// Coefficients are taken over only between filters of the same orders.
TEST(PreAmpModule, ADesignOfOtherOrdersIsNotTakenOver)
{
    ATK::IIRFilter<ATK::ButterworthLowPassCoefficients<float>> second, third;
    for (auto* filter : {&second, &third})
    {
        filter->SetInputSamplingRate(88200);
        filter->SetCutFrequency(17000.0f);
    }
    second.SetOrder(2);
    third.SetOrder(3);
    // Refused both ways, from the higher order to the lower and back, although rate and cut
    // frequency are equal.
    EXPECT_FALSE(second.TakeCoefficients(third));
    EXPECT_FALSE(third.TakeCoefficients(second));
    ATK::IIRFilter<ATK::ButterworthLowPassCoefficients<float>> other;
    other.SetInputSamplingRate(88200);
    // Another cut frequency with the same order is accepted, so it is the order that decides and
    // not equal settings.
    other.SetCutFrequency(5000.0f);
    other.SetOrder(3);
    EXPECT_TRUE(third.TakeCoefficients(other));
}
