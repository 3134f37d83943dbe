// The "Sample Recorder": its windows, velocity layers and take list, the
// ".stereo" files as an independent python3 struct reader sees them, hold
// and off, the analysis of a sampled guitar note, and an audio pass that
// allocates nothing.
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "core/juce/UserDataDirectory.h"
#include "instruments/samplers/RipperModule.h"
#include "SpectrumTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/FluidsynthRender.h"
#include "tests/effects/EffectModuleTestSupport.h"
#include "tests/framework/ModuleHostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using Ripper::BlockMessage;
using Ripper::RipperAnalysis;
using Ripper::RipperModule;
using Ripper::VoiceSnapshot;

constexpr int kRate = 44100;

// The temporary home has to be set before this folder is used, because the fixture deletes it with
// everything in it.
juce::File RecordingFolder()
{
    return GetUserDataFolder(RipperModule::kFolder);
}

// What python3's struct module reads from a ".stereo" file: note, velocity,
// n, m, the file size, and the sums of the left and the right samples.
struct ReadBack
{
    // No test expects -1, so a read that failed cannot pass for a good one.
    int note = -1, velocity = -1, n = -1, m = -1;
    long size = -1;
    double leftSum = 0.0, rightSum = 0.0;
};

ReadBack ReadWithPython(const juce::File& file)
{
    // The layout is little-endian without padding: note, velocity and n in 12 bytes, n left
    // floats, the count m, then m right floats. The offsets of m and of the right samples depend
    // on n, so a wrong n spoils all that follows. repr prints the sums at full double precision.
    const std::string script = "import struct,sys\n"
                               "d=open(sys.argv[1],'rb').read()\n"
                               "note,vel,n=struct.unpack_from('<iiI',d,0)\n"
                               "left=struct.unpack_from('<%df'%n,d,12)\n"
                               "(m,)=struct.unpack_from('<I',d,12+4*n)\n"
                               "right=struct.unpack_from('<%df'%m,d,16+4*n)\n"
                               "print(note,vel,n,m,len(d),repr(sum(left)),repr(sum(right)))\n";
    const juce::File scriptFile = juce::File::createTempFile(".py");
    scriptFile.replaceWithText(script);
    // The quotes keep a path with spaces together as one argument.
    const std::string command =
        "python3 '" + scriptFile.getFullPathName().toStdString() + "' '" + file.getFullPathName().toStdString() + "'";
    ReadBack r;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        // All seven values or none: after a partial read the result goes back to its defaults, so
        // no half-filled record reaches a test.
        if (std::fscanf(pipe, "%d %d %d %d %ld %lf %lf", &r.note, &r.velocity, &r.n, &r.m, &r.size, &r.leftSum,
                        &r.rightSum) != 7)
            r = ReadBack{};
        pclose(pipe);
    }
    scriptFile.deleteFile();
    return r;
}

// A note frame of one voice (or of `voices` voices) of the given age.
void SetVoices(OndrelFrame& frame, int voices, int note, float velocity, int age, int frames)
{
    // The voices get successive notes, so two voices from note 60 are 60 and 61. With 0 voices
    // only the count and the duration are set.
    frame.notes.count = voices;
    for (int v = 0; v < voices; ++v)
    {
        // The frame is used again for each block, so the voice is reset first and nothing of the
        // block before carries over.
        frame.notes.voices[v] = FrameVoice{};
        frame.notes.voices[v].note = note + v;
        frame.notes.voices[v].velocity = velocity;
        frame.notes.voices[v].age = age;
    }
    frame.durationInMs = float(frames * 1000.0 / kRate);
}

// Builds by hand the message that the analysis takes, so a test can call Process directly, without
// a module and without waiting. The frames must fit the message's sample arrays.
BlockMessage Message(bool onset, int note, float velocity, int age, int frames = 256)
{
    BlockMessage m;
    m.onset = onset;
    m.note = note;
    m.velocity = velocity;
    m.age = age;
    m.frames = frames;
    m.sampleRate = kRate;
    m.blockMs = float(frames * 1000.0 / kRate);
    for (int i = 0; i < frames; ++i)
    {
        m.left[i] = 0.1f * float(i % 17);
        m.right[i] = -m.left[i];
    }
    return m;
}

// The strongest local maxima of a Hann-windowed 16384-point spectrum of the
// samples between 40 Hz and 4 kHz at 44.1 kHz, strongest first, each placed
// by a parabola through the log magnitudes: (Hz, magnitude).
std::vector<std::pair<double, double>> StrongestPeaks(const std::vector<float>& samples, size_t count)
{
    constexpr uint32_t n = 16384;
    const std::vector<float> magnitudes = spectrumtest::HannMagnitudes(samples, n);
    const double binHz = double(kRate) / n;
    std::vector<std::pair<double, double>> peaks;
    // A bin is about 2.69 Hz wide, so k runs from 14 to 1485 and both neighbours lie inside the
    // spectrum. The test is strict on the left side only, so two equal bins at a top count as one
    // peak.
    for (size_t k = size_t(40.0 / binHz); k < size_t(4000.0 / binHz); ++k)
        if (magnitudes[k] > magnitudes[k - 1] && magnitudes[k] >= magnitudes[k + 1])
            peaks.emplace_back(spectrumtest::ParabolicBin(magnitudes, k) * binHz, magnitudes[k]);
    std::sort(peaks.begin(), peaks.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    peaks.resize(std::min(peaks.size(), count));
    return peaks;
}

// The module over the module API as a host gives it, prepared at 44.1 kHz.
struct Recorder
{
    Recorder() : apis(kRate, 256), module(std::make_unique<RipperModule>(apis.proxy))
    {
        module->Prepare(true, kRate, 256);
        block.Reserve();
    }
    // One stereo block of a ramp; the frame holds `voices` voices.
    void Run(int voices, int note, float velocity, int age, int frames = 256)
    {
        auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
        // The channels differ in sign, step and period, so a swap or a mix of the two would show.
        // At most 256 frames fit the block.
        for (int i = 0; i < frames; ++i)
        {
            stereo->left[i] = 0.01f * float(i % 50);
            stereo->right[i] = -0.02f * float(i % 30);
        }
        SetVoices(frame, voices, note, velocity, age, frames);
        // The module works on the block in place, so the output is read from the same block
        // afterwards. The analysis is not sure to be done on return: tests call WaitUntilAnalysed
        // before they read it.
        module->ProcessAudioFrame(block, &frame);
    }
    // Declared before the module, which is built on its proxy. Members are destroyed in reverse
    // order, so the APIs still exist while the module's destruction writes the takes.
    effecttest::Apis apis;
    std::unique_ptr<RipperModule> module;
    SignalBlock block{256};
    OndrelFrame frame;
};

} // namespace

// Outside the anonymous namespace: the tests derive from it.
class RipperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hosttest::UseTemporaryHome());
        RecordingFolder().deleteRecursively();
    }
    // A Recorder local to a test is destroyed before this runs, so the files that its destruction
    // writes are removed too.
    void TearDown() override { RecordingFolder().deleteRecursively(); }
};

TEST(RipperAnalysis, WindowsOfTheLowEAt44100)
{
    const auto lengths = RipperAnalysis::WindowLengths(82.41, 44100.0);
    // One period is 44100 / 82.41 = 535.13 samples. The windows are 4, 2, 3 and 8 periods long, to
    // the nearest sample: 2140.5, 1070.3, 1605.4 and 4281.0.
    EXPECT_EQ(lengths, (std::array<int, 4>{2141, 1070, 1605, 4281}));
    // A window beyond the history is halved until it fits.
    EXPECT_EQ(RipperAnalysis::WindowLengths(20.0, 48000.0)[3], 4800);
}

TEST(RipperAnalysis, VelocitiesCountInTheirLayers)
{
    struct Case
    {
        float velocity;
        int recorded;
        int layer;
    };
    // The cases lie on both sides of the layer borders, 63 to 64 and 110 to 111. The fraction is
    // cut off before the layer is chosen: 63.9 is recorded as 63 and falls in layer 0, where
    // rounding would have put it in layer 1.
    const Case cases[] = {{63.9f, 63, 0}, {64.0f, 64, 1}, {110.0f, 110, 1}, {111.0f, 111, 2}};
    for (const Case& c : cases)
    {
        RipperAnalysis analysis(kRate, nullptr);
        VoiceSnapshot voices;
        // An onset block and one that continues it. Both count in the layer of the velocity, hence
        // 2 there and 0 in the other layers.
        analysis.Process(Message(true, 52, c.velocity, 1), voices);
        analysis.Process(Message(false, 52, c.velocity, 2), voices);
        EXPECT_EQ(analysis.GetVelocity(), c.recorded) << c.velocity;
        for (int layer = 0; layer < 3; ++layer)
            EXPECT_EQ(analysis.GetFrameCount(52, layer), layer == c.layer ? 2 : 0) << c.velocity << " " << layer;
        ASSERT_EQ(analysis.GetTakes().GetTakes().size(), 1u);
        EXPECT_EQ(analysis.GetTakes().GetTakes()[0].velocity, c.recorded);
    }
}

TEST(RipperTakeList, ReturningPairsAreRecordedAnew)
{
    struct Case
    {
        std::vector<std::pair<int, int>> onsets; // two blocks of 256 each
        std::vector<std::pair<int, int>> takes;  // (note, velocity) in order
        std::vector<size_t> frames;              // of each take
        std::vector<float> firstSample;          // of each take: the onset's index x 1000
    };
    // In the first case the pair never changes, so the four blocks make one take of 1024 frames.
    // In the second, 60 at 100 returns after another pair: its take keeps its place in the list
    // but starts again, with 512 frames and the third onset's value 2000 in front.
    const Case cases[] = {
        {{{60, 100}, {60, 100}}, {{60, 100}}, {1024}, {0.0f}},
        {{{60, 100}, {62, 90}, {60, 100}}, {{60, 100}, {62, 90}}, {512, 512}, {2000.0f, 1000.0f}},
    };
    for (const Case& c : cases)
    {
        Ripper::TakeList list;
        float left[256], right[256];
        for (size_t o = 0; o < c.onsets.size(); ++o)
            for (int b = 0; b < 2; ++b)
            {
                std::fill(std::begin(left), std::end(left), float(o) * 1000.0f);
                std::fill(std::begin(right), std::end(right), float(o) * 1000.0f);
                // The list is given only the pair and no onset flag, so it can tell a new take
                // only by a change of pair.
                list.AppendBlock(c.onsets[o].first, c.onsets[o].second, left, right, 256);
            }
        ASSERT_EQ(list.GetTakes().size(), c.takes.size());
        for (size_t t = 0; t < c.takes.size(); ++t)
        {
            const StereoSample& take = list.GetTakes()[t];
            EXPECT_EQ(std::make_pair(int(take.note), int(take.velocity)), c.takes[t]);
            EXPECT_EQ(take.left.size(), c.frames[t]);
            EXPECT_EQ(take.right.size(), c.frames[t]);
            EXPECT_EQ(take.left.front(), c.firstSample[t]);
        }
    }
}

TEST(RipperTakeList, ATakeStopsGrowingAtItsCap)
{
    Ripper::TakeList list;
    std::vector<float> block(4096, 0.5f);
    // The division rounds down, so 3 more blocks carry the input at least two whole blocks past
    // the cap. Both channels must then stop exactly at the cap.
    const size_t blocks = Ripper::TakeList::kMaxTakeFrames / block.size() + 3;
    for (size_t b = 0; b < blocks; ++b)
        list.AppendBlock(40, 90, block.data(), block.data(), int(block.size()));
    EXPECT_EQ(list.GetTakes()[0].left.size(), Ripper::TakeList::kMaxTakeFrames);
    EXPECT_EQ(list.GetTakes()[0].right.size(), Ripper::TakeList::kMaxTakeFrames);
}

TEST_F(RipperTest, A256FrameTakeIsWrittenAsItsStereoFile)
{
    {
        Recorder r;
        r.Run(1, 52, 97.0f, 1);
        ASSERT_TRUE(r.module->WaitUntilAnalysed(30000));
    } // destroyed: the takes are written
    // The name is the note and the velocity joined by an underscore.
    const juce::File file = RecordingFolder().getChildFile("52_97.stereo");
    ASSERT_TRUE(file.existsAsFile());
    // 12 bytes of header, 1024 of left samples, 4 for the second count and 1024 of right samples.
    EXPECT_EQ(file.getSize(), 2064);
    const ReadBack back = ReadWithPython(file);
    EXPECT_EQ(back.note, 52);
    EXPECT_EQ(back.velocity, 97);
    EXPECT_EQ(back.n, 256);
    EXPECT_EQ(back.m, 256);
    EXPECT_EQ(back.size, 2064);
    double left = 0.0, right = 0.0;
    // The products are formed in float and then widened, as the samples were in Run. The sums come
    // to about 61.4 and -72, far enough apart to reveal swapped channels.
    for (int i = 0; i < 256; ++i)
    {
        left += double(0.01f * float(i % 50));
        right += double(-0.02f * float(i % 30));
    }
    EXPECT_NEAR(back.leftSum, left, 1e-4);
    EXPECT_NEAR(back.rightSum, right, 1e-4);
}

TEST_F(RipperTest, SavingNoTakesLeavesTheFolderAsItIs)
{
    ASSERT_TRUE(RecordingFolder().createDirectory());
    const juce::File earlier = RecordingFolder().getChildFile("40_60.stereo");
    ASSERT_TRUE(earlier.replaceWithText("earlier"));
    {
        Recorder r;
        // A request is carried out by the next audio block, so each one is followed by a Run. That
        // block has no voice, so it records nothing.
        r.module->RequestReset(); // twice with nothing recorded
        r.Run(0, 0, 0.0f, 0);
        r.module->RequestReset();
        r.Run(0, 0, 0.0f, 0);
        ASSERT_TRUE(r.module->WaitUntilAnalysed(30000));
    }
    // Checked after the Recorder is gone, so its destruction with an empty list has to leave the
    // earlier file alone as well.
    EXPECT_TRUE(earlier.existsAsFile());
}

TEST_F(RipperTest, AResetWritesTheTakesAndBeginsANewList)
{
    Recorder r;
    r.Run(1, 40, 60.0f, 1);
    r.Run(1, 40, 60.0f, 2);
    r.module->RequestReset();
    // This block takes up the reset. It has no voice, so the new list stays empty.
    r.Run(0, 0, 0.0f, 0);
    ASSERT_TRUE(r.module->WaitUntilAnalysed(30000));
    // The Recorder is still alive here, so the file comes from the reset and not from the
    // destruction.
    EXPECT_TRUE(RecordingFolder().getChildFile("40_60.stereo").existsAsFile());
    EXPECT_EQ(ReadWithPython(RecordingFolder().getChildFile("40_60.stereo")).n, 512);
    EXPECT_TRUE(r.module->GetAnalysis().GetTakes().IsEmpty());
    // Velocity 60 belongs to layer 0. The frame counts have to go back to zero along with the
    // takes.
    EXPECT_EQ(r.module->GetAnalysis().GetFrameCount(40, 0), 0);
}

TEST_F(RipperTest, TwoVoicesStartNoRecording)
{
    Recorder r;
    r.Run(1, 52, 80.0f, 1);
    // Age 1 would mark the start of a note, but with two voices neither 60 nor 61 begins a take.
    // The block's samples are added to the take of 52, which makes 2 * 256 = 512 frames.
    r.Run(2, 60, 90.0f, 1); // two voices: the 52 goes on
    ASSERT_TRUE(r.module->WaitUntilAnalysed(30000));
    const auto& takes = r.module->GetAnalysis().GetTakes().GetTakes();
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].note, 52);
    EXPECT_EQ(takes[0].left.size(), 512u);
    EXPECT_EQ(r.module->GetAnalysis().GetNote(), 52);
}

TEST_F(RipperTest, HeldTheOutputIsTheInputAndNoTakeGrows)
{
    Recorder r;
    r.Run(1, 52, 80.0f, 1);
    ASSERT_TRUE(r.module->WaitUntilAnalysed(30000));
    // Set only after the first block has been analysed, so that the take surely holds its 256
    // frames before the hold begins.
    r.module->SetHold(true);
    for (int b = 0; b < 4; ++b)
    {
        r.Run(1, 52, 80.0f, 2 + b);
        const SignalBlock::StereoArea* out = r.block.Stereo();
        ASSERT_NE(out, nullptr);
        for (int i = 0; i < 256; ++i)
        {
            // Exact equality, as the samples must pass through without any arithmetic on them.
            ASSERT_EQ(out->left[i], 0.01f * float(i % 50));
            ASSERT_EQ(out->right[i], -0.02f * float(i % 30));
        }
    }
    ASSERT_TRUE(r.module->WaitUntilAnalysed(30000));
    EXPECT_EQ(r.module->GetAnalysis().GetTakes().GetTakes()[0].left.size(), 256u);
    // Off: the block is left untouched, even a mono one.
    r.module->SetOff(true);
    // The block changes from stereo to mono here. Both its kind and its sample have to survive the
    // call.
    auto* mono = static_cast<SignalBlock::MonoArea*>(r.block.MakeCleared(SignalBlock::kMono));
    mono->samples[0] = 0.25f;
    r.module->ProcessAudioFrame(r.block, &r.frame);
    ASSERT_NE(r.block.Mono(), nullptr);
    EXPECT_EQ(r.block.Mono()->samples[0], 0.25f);
}

TEST_F(RipperTest, TheAudioPassAllocatesNothing)
{
    Recorder r;
    r.Run(1, 45, 90.0f, 1); // the first block may set things up
    // The work on the first block must be over before the count starts, or it could fall inside
    // it.
    ASSERT_TRUE(r.module->WaitUntilAnalysed(30000));
    tonvik::test::ScopedAllocationCount count;
    for (int b = 0; b < 40; ++b)
    {
        // Four notes, 45 to 48, of ten blocks each with ages 1 to 10, so new takes begin inside
        // the counted stretch too. The first one continues the take of 45 at 90 from the block
        // before, which leaves four takes in all.
        r.Run(1, 45 + b / 10, 90.0f, b % 10 + 1);
    }
    // Read before the wait below, which is no part of the audio pass.
    EXPECT_EQ(count.Allocations(), 0);
    ASSERT_TRUE(r.module->WaitUntilAnalysed(30000));
    EXPECT_EQ(r.module->GetAnalysis().GetTakes().GetTakes().size(), 4u);
}

// A sampled guitar note: the measured fundamental lies within 0.1 semitone
// of the note, the output sings its harmonics, and the takes of notes 40 and
// 52 at velocities 60 and 100 are written and read back.
TEST_F(RipperTest, AGuitarNoteIsMeasuredAndItsTakesAreWritten)
{
    if (!fluidtest::HaveRenderer())
        GTEST_SKIP() << "fluidsynth or FluidR3_GM.sf2 missing";
    const std::string dir = juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName().toStdString();
    {
        // One Recorder serves all four notes, so its list holds four takes at the end. Leaving
        // this scope writes them, and the file checks further down depend on that.
        Recorder r;
        for (int note : {40, 52})
            for (int velocity : {60, 100})
            {
                const std::vector<float> audio = fluidtest::Render({{0.0, 1.5, note, velocity}}, 25, kRate, dir);
                ASSERT_GT(audio.size(), size_t(kRate));
                std::vector<double> measured;
                std::vector<float> sung; // the output that replaced the input
                for (int b = 0; b * 256 < kRate; ++b)
                {
                    auto* stereo = static_cast<SignalBlock::StereoArea*>(r.block.MakeCleared(SignalBlock::kStereo));
                    for (int i = 0; i < 256; ++i)
                        stereo->left[i] = stereo->right[i] = audio[size_t(b * 256 + i)];
                    // The age starts at 1 for each rendered note, which marks its first block as
                    // the onset.
                    SetVoices(r.frame, 1, note, float(velocity), b + 1, 256);
                    r.module->ProcessAudioFrame(r.block, &r.frame);
                    // Waiting after each block keeps the result independent of how fast the
                    // analysis runs.
                    ASSERT_TRUE(r.module->WaitUntilAnalysed(30000));
                    // The first 60 blocks, about 0.35 s, are left out so that the start of the
                    // note does not count. The other 113 give 28928 samples, enough for the
                    // 16384-point spectrum.
                    if (b >= 60)
                    {
                        measured.push_back(r.module->GetAnalysis().GetMeasuredFundamental());
                        sung.insert(sung.end(), r.block.Stereo()->left, r.block.Stereo()->left + 256);
                    }
                }
                const double expected = 440.0 * std::pow(2.0, (note - 69) / 12.0);
                const double last = measured.back();
                // The logarithm below needs a ratio above zero, so a note without a measured
                // fundamental stops the test here.
                ASSERT_GT(last, 0.0) << note;
                // A tenth of a semitone is about 0.6 percent, or 0.5 Hz at the 82.4 Hz of note 40.
                EXPECT_LT(std::abs(12.0 * std::log2(last / expected)), 0.1) << note << " " << velocity << " " << last;
                // The output: harmonic k of the measured fundamental in slot k.
                const Ripper::PartialTrack* partials = r.module->GetAnalysis().GetDisplayPartials();
                int sounding = 0;
                for (int k = 1; k < Ripper::kPartials; ++k)
                {
                    // The stored frequency counts in steps of kRate / 8192, about 5.38 Hz, and is
                    // turned into Hz here. The tolerance is a thousandth of the harmonic's
                    // frequency, so it widens with k.
                    EXPECT_NEAR(partials[k].frequency / 8192.0 * kRate, k * last, 1e-3 * k * last) << k;
                    sounding += partials[k].amplitude > 0.0f ? 1 : 0;
                }
                EXPECT_GE(sounding, 3) << note;
                // What is heard: the input is replaced, and the ten strongest
                // peaks of the output's spectrum lie at harmonics of the
                // measured fundamental, each within a quarter of the harmonic
                // spacing (the raw voices' level ramps and jitter smear them
                // a little; a peak between two harmonics would be 0.5 off).
                ASSERT_GE(sung.size(), 16384u);
                // The guitar's own peaks lie near harmonics as well, so an input passed straight
                // through could meet the peak check below. This sum rules that out. The offset of
                // 60 * 256 lines the input up with the first sample kept in sung.
                double replaced = 0.0;
                for (size_t i = 0; i < sung.size(); ++i)
                    replaced += std::fabs(sung[i] - audio[60 * 256 + i]);
                EXPECT_GT(replaced, 1.0) << note;
                const auto peaks = StrongestPeaks(sung, 10);
                ASSERT_EQ(peaks.size(), 10u) << note;
                double worst = 0.0;
                std::string heard;
                for (const auto& [hz, magnitude] : peaks)
                {
                    // The lower limit of 1 keeps a peak far below the fundamental from counting as
                    // harmonic 0. A peak at 40 Hz against 164.8 Hz has a ratio of 0.243, which
                    // would pass as 0.243 off from 0 but fails as 0.757 off from 1.
                    const double k = std::max(1.0, std::round(hz / last));
                    const double off = std::abs(hz / last - k);
                    // The largest offset and the list of harmonics serve only the printed summary.
                    worst = std::max(worst, off);
                    EXPECT_LT(off, 0.25) << note << " " << velocity << ": a peak at " << hz << " Hz";
                    heard += " " + std::to_string(int(k));
                }
                std::printf("note %d velocity %d: expected %.3f Hz, measured %.3f Hz, %d harmonics; the output's ten "
                            "strongest peaks at harmonics%s (at most %.3f of a harmonic off)\n",
                            note, velocity, expected, last, sounding, heard.c_str(), worst);
            }
    }
    for (int note : {40, 52})
        for (int velocity : {60, 100})
        {
            const juce::File file =
                RecordingFolder().getChildFile(juce::String(note) + "_" + juce::String(velocity) + ".stereo");
            ASSERT_TRUE(file.existsAsFile()) << file.getFullPathName();
            const ReadBack back = ReadWithPython(file);
            EXPECT_EQ(back.note, note);
            EXPECT_EQ(back.velocity, velocity);
            // The second is fed in whole blocks, so the length is rounded up: 44355 / 256 gives
            // 173 blocks, or 44288 frames.
            EXPECT_EQ(back.n, (kRate + 255) / 256 * 256);
            EXPECT_EQ(back.m, back.n);
            // Three header values and the second count take 16 bytes, and each frame takes 8, a
            // float per channel: 354320 bytes for 44288 frames.
            EXPECT_EQ(back.size, 16 + 8L * back.n);
        }
}
