// The transient/tonal split: blocks it leaves alone, the split of a played
// note into two channels that add up to the input, renderers shared by one
// note, the release and deletion of a renderer, the panel, the factory
// names (and an outside plug-in of the same name), and no allocation.
#include "engine/OndrelEngine.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "modules/audio/StratumAmp2Module.h"
#include "tests/engine/EngineTestSupport.h"
#include "trackers/analysis/DFTAnalyzer.h"
#include "tests/modules/midi/MidiModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr int kRate = 44100;
constexpr double kPi = 3.141592653589793;

class Split : public ::testing::Test
{
protected:
    Split() : module(api) { module.Prepare(false, kRate, 256); }

    // A stereo block of `frames` with the played tone of note 45 (110 Hz,
    // five harmonics) on the left, zero on the right.
    void Tone(SignalBlock& block, int64_t start)
    {
        auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
        for (int i = 0; i < block.frames; ++i)
        {
            const double t = double(start + i) / kRate;
            double s = 0.0;
            for (int h = 1; h <= 5; ++h)
                s += 0.2 / h * std::sin(2.0 * kPi * 110.0 * h * t);
            stereo->left[i] = float(s);
        }
    }
    // A voice as the tracker sends it, measured partial levels well above
    // any profile target (so every harmonic stays filtered).
    FrameVoice& Play(int32_t id, int32_t note, float pitch)
    {
        FrameVoice* v = stream.frame.notes.AppendVoice();
        v->Start(id, note, pitch, 80.0f, 0.5f, 0, 0);
        for (FramePartial& p : v->partials)
            p.rawAmplitude = 0.5f;
        return *v;
    }

    miditest::Apis apis;
    ModuleAPI& api = apis.proxy;
    StratumAmp2Module module;
    miditest::InputStream stream;
};

TEST_F(Split, EngineSizedAndMonoBlocksPassUnchangedWithoutRenderers)
{
    Play(1, 45, 45.0f);
    struct Case
    {
        int frames;
        bool mono;
    };
    for (const Case c : {Case{128, false}, Case{256, true}, Case{255, false}})
    {
        SignalBlock block(c.frames);
        Tone(block, 0);
        if (c.mono)
            block.AsMono();
        SignalBlock copy(c.frames);
        block.CopyTo(copy);
        EXPECT_EQ(module.ProcessAudioFrame(block, &stream.frame), &stream.frame);
        ASSERT_EQ(block.kind, copy.kind);
        // The copy holds the block's frames.
        const size_t bytes = size_t(c.frames) * sizeof(float);
        if (c.mono)
        {
            EXPECT_EQ(std::memcmp(block.Mono()->samples, copy.Mono()->samples, bytes), 0) << c.frames;
        }
        else
        {
            EXPECT_EQ(std::memcmp(block.Stereo()->left, copy.Stereo()->left, bytes), 0) << c.frames;
            EXPECT_EQ(std::memcmp(block.Stereo()->right, copy.Stereo()->right, bytes), 0) << c.frames;
        }
        EXPECT_EQ(module.bank.Count(), 0) << c.frames;
    }
}

TEST_F(Split, TransientAndTonalAddUpToTheInputWhileEveryHarmonicIsFiltered)
{
    Play(1, 45, 45.0f);
    SignalBlock block(256);
    double error = 0.0, signal = 0.0, tonal = 0.0, transient = 0.0;
    for (int b = 0; b < 40; ++b)
    {
        Tone(block, int64_t(b) * 256);
        std::vector<float> in(block.Stereo()->left, block.Stereo()->left + 256);
        module.ProcessAudioFrame(block, &stream.frame);
        stream.Next();
        ASSERT_EQ(module.bank.Count(), 1);
        if (b < 16)
            continue; // the gain ramp (7 ms) and the band-passes settling (about 60 ms at 110 Hz)
        for (int i = 0; i < 256; ++i)
        {
            const double sum = double(block.Stereo()->left[i]) + block.Stereo()->right[i];
            error += (sum - in[i]) * (sum - in[i]);
            signal += double(in[i]) * in[i];
            tonal += double(block.Stereo()->right[i]) * block.Stereo()->right[i];
            transient += double(block.Stereo()->left[i]) * block.Stereo()->left[i];
        }
    }
    const SplitterVoiceRenderer& r = module.bank.At(0);
    for (int n = 1; n <= SplitterVoiceRenderer::kHarmonics; ++n)
        EXPECT_EQ(r.resynthesised[n], 0) << n;
    EXPECT_NEAR(r.voiceGain, 1.0, 0.01);
    // The played tone is all harmonics: the tonal channel takes it and the
    // transient channel keeps little. The two channels give the input back up
    // to what the other harmonics' band-passes let through of each harmonic
    // (about 12 % of the level for this tone, the filters' own cross-talk).
    EXPECT_GT(tonal, 0.7 * signal);
    EXPECT_LT(transient, 0.02 * signal);
    EXPECT_LT(std::sqrt(error / signal), 0.15);
}

TEST_F(Split, TwoVoicesOnOneNoteShareARenderer)
{
    Play(1, 57, 57.0f);
    Play(2, 57, 57.3f);
    SignalBlock block(256);
    Tone(block, 0);
    module.ProcessAudioFrame(block, &stream.frame);
    ASSERT_EQ(module.bank.Count(), 1);
    EXPECT_EQ(module.bank.At(0).voice.id, 2);
    // A voice that is not new and has no renderer gets one without a Start.
    stream.Next();
    FrameVoice& late = Play(3, 62, 62.0f);
    late.age = 4;
    Tone(block, 256);
    module.ProcessAudioFrame(block, &stream.frame);
    ASSERT_EQ(module.bank.Count(), 2);
    EXPECT_EQ(module.bank.At(1).voice.id, 3);
    EXPECT_EQ(module.bank.At(1).frameCounter, 5 + 1);
}

TEST_F(Split, AReleasedRendererFalls80DbIn100MsAndGoesAbout225MsLater)
{
    Play(1, 45, 45.0f);
    SignalBlock block(256);
    int64_t at = 0;
    for (int b = 0; b < 4; ++b, at += 256)
    {
        Tone(block, at);
        module.ProcessAudioFrame(block, &stream.frame);
        stream.Next();
    }
    ASSERT_EQ(module.bank.Count(), 1);
    const SplitterVoiceRenderer* renderer = &module.bank.At(0);
    const double held = renderer->voiceGain;
    stream.End(1);
    int blocks = 0;
    bool checked80 = false;
    while (module.bank.Count() > 0 && blocks < 100)
    {
        Tone(block, at);
        at += 256;
        module.ProcessAudioFrame(block, &stream.frame);
        ++blocks;
        const double ms = blocks * 256.0 * 1000.0 / kRate;
        if (!checked80 && ms >= 100.0 && module.bank.Count() > 0)
        {
            EXPECT_LT(renderer->voiceGain, held * 1e-4) << ms;
            checked80 = true;
        }
    }
    EXPECT_TRUE(checked80);
    // Deleted in the first block after its gain reached 0.
    const double goneMs = blocks * 256.0 * 1000.0 / kRate;
    EXPECT_GT(goneMs, 225.0);
    EXPECT_LT(goneMs, 225.0 + 2.0 * 256.0 * 1000.0 / kRate);

    // A new onset takes over a released renderer before a new one is made.
    Play(5, 50, 50.0f);
    module.ProcessAudioFrame(block, &stream.frame);
    ASSERT_EQ(module.bank.Count(), 1);
    stream.End(5);
    module.ProcessAudioFrame(block, &stream.frame); // released now
    EXPECT_GT(module.bank.At(0).GetReleaseTime(), 0);
    Play(6, 52, 52.0f);
    module.ProcessAudioFrame(block, &stream.frame);
    ASSERT_EQ(module.bank.Count(), 1);
    EXPECT_EQ(module.bank.At(0).voice.id, 6);
    EXPECT_EQ(module.bank.At(0).GetReleaseTime(), 0);
}

TEST_F(Split, PanelCarriesTheDescriptionAndTheWarning)
{
    module.BuildPanel("Stratum AMP");
    EXPECT_TRUE(module.headerTexture->HasLabel("BY  CORVANE"));
    for (const char* line : {"STRATUM AMP is an extension", "that splits your guitar into", "TRANSIENT and TONAL",
                             "components and adds new", "modules for building guitar", "tone from its fundamentals."})
        EXPECT_TRUE(module.bodyTexture->HasLabel(line)) << line;
    EXPECT_TRUE(module.warningTexture->HasLabel("NOT WORKING YET!"));
    api.ClearSprites();
    MouseState mouse;
    module.PaintBody(Sprite(150, 400), mouse, nullptr);
    bool warningDrawn = false;
    for (const Sprite& s : api.GetSprites())
        warningDrawn = warningDrawn || s.texture == module.warningTexture;
    EXPECT_TRUE(warningDrawn);
    EXPECT_EQ(module.analyser->GetPreparedRate(), kRate);
    EXPECT_EQ(module.analyser->GetTopFrequency(), 11025.0);
}

TEST_F(Split, FactoryNamesMakeTheModuleAndAnOutsidePluginOfThatNameDoesNot)
{
    enginetest::CollectingLogger log;
    OndrelEngine engine{log};
    for (const char* name : {"Stratum AMP", "AudioUnit:Effects/aumf,SA10,Crvn"})
    {
        auto host = CreateModuleProcessorByName(apis.parent, name, LoadData{}, engine, PluginHostID(7));
        auto* moduleHost = dynamic_cast<ModuleHostProcessor*>(host.get());
        ASSERT_NE(moduleHost, nullptr) << name;
        EXPECT_NE(dynamic_cast<StratumAmp2Module*>(moduleHost->GetModule()), nullptr) << name;
        EXPECT_EQ(host->GetName(), "Stratum AMP");
    }
    // A scanned VST3 called "Stratum AMP" is an outside plug-in (here one the
    // catalogue does not list, so it is refused), never the built-in module.
    juce::PluginDescription outside;
    outside.name = "Stratum AMP";
    outside.pluginFormatName = "VST3";
    outside.fileOrIdentifier = "/usr/lib/vst3/Stratum AMP.vst3";
    juce::String error;
    auto made = CreateProcessorForDescription(apis.parent, engine, outside, LoadData{}, PluginHostID(7), error);
    auto* moduleHost = dynamic_cast<ModuleHostProcessor*>(made.get());
    EXPECT_TRUE(moduleHost == nullptr || dynamic_cast<StratumAmp2Module*>(moduleHost->GetModule()) == nullptr);
    EXPECT_NE(error, "");
}

TEST_F(Split, SixteenVoicesAllocateNothing)
{
    for (int v = 0; v < 16; ++v)
        Play(v + 1, 40 + 2 * v, float(40 + 2 * v));
    SignalBlock block(256);
    Tone(block, 0);
    module.ProcessAudioFrame(block, &stream.frame);
    tonvik::test::ScopedAllocationCount count;
    for (int b = 1; b < 60; ++b)
    {
        stream.Next();
        if (b % 10 == 3)
        {
            // The voice ends (without the stream's vector): released, later reused or deleted.
            int32_t keep[kMaxFrameVoices];
            int kept = 0;
            for (int v = 0; v < stream.frame.notes.count; ++v)
                if (stream.frame.notes.voices[v].id != b / 10 + 1)
                    keep[kept++] = stream.frame.notes.voices[v].id;
            stream.frame.KeepOnly(keep, kept);
        }
        if (b % 10 == 8)
            Play(100 + b, 80, 80.0f);
        Tone(block, int64_t(b) * 256);
        module.ProcessAudioFrame(block, &stream.frame);
    }
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_GT(module.bank.Count(), 10);
}
} // namespace
