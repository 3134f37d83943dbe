// From the "Sample Recorder" to "All Notes": sampled guitar notes rendered by
// fluidsynth are recorded at velocities 60 and 100, the recorder writes its
// takes when it goes, and All Notes loads that folder and plays note 40 at
// its pitch.
#include "SpectrumTestSupport.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "core/juce/UserDataDirectory.h"
#include "instruments/samplers/AllNotesModule.h"
#include "instruments/samplers/RipperModule.h"
#include "support/FluidsynthRender.h"
#include "tests/effects/EffectModuleTestSupport.h"
#include "tests/framework/ModuleHostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// Named, not anonymous: the unity build puts these files together with
// others that have helpers of the same names.
namespace recordednotestest
{
constexpr int kRecordRate = 44100;
constexpr int kNote = 40;

// The pitch of a note in the samples, in Hz: the strongest peak between 60
// and 1000 Hz of a Hann-windowed spectrum, placed by a parabola through the
// log magnitudes and divided by its harmonic number near `nominal`.
double MeasurePitch(const std::vector<float>& samples, double nominal)
{
    constexpr uint32_t n = 32768;
    const std::vector<float> magnitudes = spectrumtest::HannMagnitudes(samples, n);
    const double binHz = double(kRecordRate) / n;
    size_t best = 0;
    for (size_t k = size_t(60.0 / binHz); k < size_t(1000.0 / binHz); ++k)
        if (magnitudes[k] > magnitudes[best])
            best = k;
    const double peak = spectrumtest::ParabolicBin(magnitudes, best) * binHz;
    const double harmonic = std::max(1.0, std::round(peak / nominal));
    return peak / harmonic;
}

class RecordedNotesPlayback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hosttest::UseTemporaryHome());
        Folder().deleteRecursively();
    }
    void TearDown() override { Folder().deleteRecursively(); }
    static juce::File Folder() { return GetUserDataFolder(Ripper::RipperModule::kFolder); }
};

TEST_F(RecordedNotesPlayback, TheRecordersTakesPlayAtTheirPitch)
{
    if (!fluidtest::HaveRenderer())
        GTEST_SKIP() << "fluidsynth or FluidR3_GM.sf2 missing";
    const effecttest::TempFolder work;
    {
        effecttest::Apis apis(kRecordRate, 256);
        auto recorder = std::make_unique<Ripper::RipperModule>(apis.proxy);
        recorder->Prepare(true, kRecordRate, 256);
        SignalBlock block(256);
        block.Reserve();
        OndrelFrame frame;
        frame.durationInMs = 256.0f * 1000.0f / kRecordRate;
        for (int velocity : {60, 100})
        {
            const std::vector<float> audio = fluidtest::Render({{0.0, 1.5, kNote, velocity}}, 25, kRecordRate,
                                                               work.folder.getFullPathName().toStdString());
            ASSERT_GT(audio.size(), size_t(kRecordRate));
            for (int b = 0; (b + 1) * 256 <= kRecordRate; ++b)
            {
                auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
                for (int i = 0; i < 256; ++i)
                    stereo->left[i] = stereo->right[i] = audio[size_t(b * 256 + i)];
                frame.notes.count = 1;
                frame.notes.voices[0] = FrameVoice{};
                frame.notes.voices[0].note = kNote;
                frame.notes.voices[0].velocity = float(velocity);
                frame.notes.voices[0].age = b + 1;
                recorder->ProcessAudioFrame(block, &frame);
                ASSERT_TRUE(recorder->WaitUntilAnalysed(30000));
            }
        }
    } // the recorder writes its takes as it goes
    ASSERT_TRUE(Folder().getChildFile("40_60.stereo").existsAsFile());
    ASSERT_TRUE(Folder().getChildFile("40_100.stereo").existsAsFile());

    effecttest::Apis apis(kRecordRate, 256);
    AllNotesModule player(apis.proxy, LoadData{});
    EXPECT_EQ(player.LoadResource(Folder().getChildFile("40_100.stereo").getFullPathName().toStdString()), "");
    const auto set = player.GetInstalledSamples();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->records.size(), 2u);
    EXPECT_EQ(player.GetVelocities(), (std::set<int32_t>{60, 100}));

    player.PressWalk();
    SignalBlock block(256);
    block.Reserve();
    OndrelFrame input;
    input.durationInMs = 256.0f * 1000.0f / kRecordRate;
    std::vector<float> played;
    for (int b = 0; b < 20000 && played.size() < 40000; ++b)
    {
        block.MakeCleared(SignalBlock::kStereo);
        OndrelFrame* f = player.ProcessAudioFrame(block, &input);
        ASSERT_NE(f, nullptr);
        if (f->notes.count == 1 && f->notes.voices[0].note == kNote && f->notes.voices[0].age > 10)
            played.insert(played.end(), block.AsStereo()->left, block.AsStereo()->left + 256);
    }
    ASSERT_GE(played.size(), 32768u);
    const double expected = 440.0 * std::pow(2.0, (kNote - 69) / 12.0);
    const double measured = MeasurePitch(played, expected);
    std::printf("note %d played at %.3f Hz (expected %.3f Hz)\n", kNote, measured, expected);
    EXPECT_LT(std::abs(12.0 * std::log2(measured / expected)), 0.1) << measured;
}
} // namespace recordednotestest
