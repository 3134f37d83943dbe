// The SFZ sampler module on banks of sox-made samples: how a bank is made
// and what its failures show, the layers and their strike thresholds, the
// state text, GAIN, the output guard, voice release and the hand-over of
// groups to the audio pass.
#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "support/AllocationCounter.h"
#include "tests/instruments/SFZSamplerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace sfztest;

namespace
{
std::string Saved(SFZSamplerModule& sampler)
{
    ByteBuffer writer;
    sampler.SaveState(writer, nullptr);
    int32_t depth = 0;
    return writer.ToIndentedTextAtDepth(depth);
}

// Restores a state text written as a patch holds it.
void Restore(SFZSamplerModule& sampler, const std::string& body)
{
    const std::unique_ptr<StateTextNode> state = StateTextParser::Parse("state : S\n{\n" + body + "}\n");
    ASSERT_NE(state, nullptr);
    LoadData data;
    data.state = state.get();
    sampler.LoadState(data);
}

SamplerVoice StruckVoice(int note, double velocity)
{
    SamplerVoice v;
    v.note = note;
    v.level = velocity;
    v.tone = 0.5;
    return v;
}
} // namespace

TEST(SFZSampler, AMissingFirstSamplePostsTheErrorAndDrawsNoBanner)
{
    TwoGroupBank bank;
    ASSERT_TRUE(bank.made);
    bank.files["g1_48.wav"].deleteFile();
    SamplerRig rig(bank.bank.getFullPathName());
    EXPECT_EQ(rig.apis.parent.TakeMessage(), "Error loading sampler");
    EXPECT_EQ(rig.sampler->GetBank().groups.size(), 2u);
    EXPECT_EQ(rig.sampler->GetLayerLabel(0), "");
    EXPECT_EQ(rig.sampler->GetBannerTexture(), nullptr);

    // A bank that loads shows the banner and layer 0 plays its first group.
    TwoGroupBank good;
    SamplerRig loaded(good.bank.getFullPathName());
    EXPECT_EQ(loaded.apis.parent.TakeMessage(), "");
    EXPECT_EQ(loaded.sampler->GetLayerLabel(0), "Group 1");
    ASSERT_NE(loaded.sampler->GetBannerTexture(), nullptr);
    EXPECT_TRUE(loaded.sampler->GetBannerTexture()->HasLabel(SFZSamplerModule::kBanner));
}

TEST(SFZSampler, ExsAndUnknownPathsGiveAnEmptyBankWithTheBanner)
{
    for (const char* path : {"/instruments/Strings.exs", "", "/instruments/notes.txt"})
    {
        SamplerRig rig(path);
        EXPECT_TRUE(rig.sampler->GetBank().groups.empty()) << path;
        EXPECT_EQ(rig.apis.parent.TakeMessage(), "") << path;
        ASSERT_NE(rig.sampler->GetBannerTexture(), nullptr) << path;
        EXPECT_TRUE(rig.sampler->GetBannerTexture()->HasLabel("SAMPLER IS UNDER CONSTRUCTION!")) << path;
        // It is silent.
        rig.player.Play(1, 60.0f, 100.0f);
        rig.Block();
        EXPECT_EQ(rig.Rms(), 0.0) << path;
    }
}

// Layer 0 on the second group above strike 50, layer 1 on the first group.
TEST(SFZSampler, AStrikeBelowTheThresholdFallsThroughToTheNextLayer)
{
    TwoGroupBank bank;
    SamplerRig rig(bank.bank.getFullPathName());
    SFZSamplerModule& s = *rig.sampler;
    s.layers[0].groupSelector->DoAction(2);
    s.layers[0].strikeSelector->DoAction(5);
    s.layers[1].groupSelector->DoAction(1);
    EXPECT_EQ(s.GetStrikeLow(0), 50);
    EXPECT_EQ(s.layers[0].groupSelector->SelectedIndex(), 2);
    EXPECT_EQ(s.layers[0].strikeSelector->SelectedIndex(), 5);
    EXPECT_EQ(s.layers[0].strikeSelector->GetItemName(5), "STRIKE > 50");
    EXPECT_EQ(s.layers[0].strikeSelector->GetItemName(0), "ANY STRIKE");
    EXPECT_EQ(s.layers[0].groupSelector->GetItemName(0), "-");
    EXPECT_EQ(s.layers[0].groupSelector->GetItemName(2), "Group 2");
    rig.Empty();

    struct Case
    {
        int note;
        double velocity;
        int layer;
        int keyCentre;
    };
    const Case cases[] = {
        {62, 50.0, 0, 60}, {62, 49.0, 1, 72}, {62, 49.6, 0, 60}, {50, 127.0, 0, 60}, {50, 10.0, 1, 48},
    };
    for (const Case& c : cases)
    {
        std::vector<SfzRegion> regions;
        EXPECT_EQ(s.ChooseRegions(StruckVoice(c.note, c.velocity), regions), c.layer) << c.velocity;
        ASSERT_EQ(regions.size(), 1u);
        EXPECT_EQ(regions[0].keyCentre, c.keyCentre) << c.velocity;
    }
}

TEST(SFZSampler, StrikeLinesAreSavedAboveOneAndReadWithinOneTo128)
{
    TwoGroupBank bank;
    SamplerRig rig(bank.bank.getFullPathName());
    SFZSamplerModule& s = *rig.sampler;
    EXPECT_EQ(Saved(s).find("strike"), std::string::npos);
    s.SetStrikeLow(0, 60);
    const std::string text = Saved(s);
    EXPECT_NE(text.find("layer0 :\n{\n   group : \"Group 1\"\n   strike : 60 .. 128\n}"), std::string::npos) << text;

    Restore(s, "layer0 :\n{\n strike : 0 .. 128\n}\n");
    EXPECT_EQ(s.GetStrikeLow(0), 60);
    Restore(s, "layer0 :\n{\n strike : 128 .. 128\n}\n");
    EXPECT_EQ(s.GetStrikeLow(0), 128);
    rig.Empty();
    std::vector<SfzRegion> regions;
    EXPECT_EQ(s.ChooseRegions(StruckVoice(60, 127.0), regions), -1);
    EXPECT_TRUE(regions.empty());
}

TEST(SFZSampler, ASavedLabelNotInTheBankLeavesTheLayerEmpty)
{
    TwoGroupBank bank;
    const std::unique_ptr<StateTextNode> state =
        StateTextParser::Parse("state : S\n{\n layer1 :\n {\n group : \"Group 9\"\n }\n layer2 :\n {\n group : "
                               "\"Group 2\"\n strike : 70 .. 128\n }\n gain : 0.70\n}\n");
    LoadData data;
    data.state = state.get();
    SamplerRig rig(bank.bank.getFullPathName(), data);
    EXPECT_EQ(rig.apis.parent.TakeMessage(), "");
    // A state holds no layer 0: the first group is not loaded either.
    EXPECT_EQ(rig.sampler->GetLayerLabel(0), "");
    EXPECT_EQ(rig.sampler->GetLayerLabel(1), "");
    EXPECT_EQ(rig.sampler->GetLayerLabel(2), "Group 2");
    EXPECT_EQ(rig.sampler->GetStrikeLow(2), 70);
    EXPECT_FLOAT_EQ(static_cast<float>(rig.sampler->modulations[SFZSamplerModule::kGain].Value()), 0.70f);
}

// The chain entry's state form "{ layer0 : { group : "..." } }".
TEST(SFZSampler, TheChainEntryStateFormChoosesTheGroup)
{
    TwoGroupBank bank;
    const std::string text = "{ layer0 : { group : \"Group 2\" } }";
    StateTextParser parser(text.data(), static_cast<int32_t>(text.size()));
    StateTextNode state;
    ASSERT_TRUE(parser.ParseBlock(state));
    LoadData data;
    data.state = &state;
    SamplerRig rig(bank.bank.getFullPathName(), data);
    EXPECT_EQ(rig.sampler->GetLayerLabel(0), "Group 2");
}

TEST(SFZSampler, GainRunsFromMinusTenToPlusTenDecibels)
{
    EXPECT_DOUBLE_EQ(SFZSamplerModule::GainDecibels(0.0), -10.0);
    EXPECT_DOUBLE_EQ(SFZSamplerModule::GainDecibels(0.5), 0.0);
    EXPECT_DOUBLE_EQ(SFZSamplerModule::GainDecibels(1.0), 10.0);
    EXPECT_EQ(SFZSamplerModule::GainText(0.5), "0dB");
    EXPECT_EQ(SFZSamplerModule::GainText(1.0), "10dB");
    EXPECT_EQ(SFZSamplerModule::GainText(0.0), "-10dB");

    // The rendered level follows: the same note at the three settings.
    TwoGroupBank bank;
    double rms[3] = {};
    const double values[3] = {0.0, 0.5, 1.0};
    for (int k = 0; k < 3; ++k)
    {
        SamplerRig rig(bank.bank.getFullPathName());
        rig.apis.parent.edit[size_t(rig.apis.parent.host) * 100 + SFZSamplerModule::kGain].SetValue(values[k]);
        rig.Publish();
        for (int b = 0; b < 8; ++b)
        {
            rig.player.Play(1, 48.0f, 100.0f);
            rig.Block();
        }
        rms[k] = rig.Rms();
        ASSERT_GT(rms[k], 0.0);
    }
    EXPECT_NEAR(20.0 * std::log10(rms[1] / rms[0]), 10.0, 0.01);
    EXPECT_NEAR(20.0 * std::log10(rms[2] / rms[1]), 10.0, 0.01);
}

// Sixteen full-scale square voices at +10 dB pass 10 in magnitude: the block
// is silenced; two do not.
TEST(SFZSampler, ABlockAboveTenInMagnitudeIsZeroed)
{
    samplertest::TempFolder files;
    ASSERT_TRUE(MakeToneFile(files["sq.wav"], 60, 0.99, "square"));
    ASSERT_TRUE(files["sq.sfz"].replaceWithText("<region> sample=sq.wav pitch_keycenter=60\n"));
    for (const int voices : {2, 16})
    {
        SamplerRig rig(files["sq.sfz"].getFullPathName());
        rig.apis.parent.edit[size_t(rig.apis.parent.host) * 100 + SFZSamplerModule::kGain].SetValue(1.0);
        rig.Publish();
        float peak = 0.0f;
        for (int b = 0; b < 4; ++b)
        {
            for (int id = 1; id <= voices; ++id)
                rig.player.Play(id, 60.0f, 127.0f);
            rig.Block();
            for (size_t i = 0; i < rig.left.size(); ++i)
                peak = std::max({peak, std::fabs(rig.left[i]), std::fabs(rig.right[i])});
        }
        if (voices == 2)
        {
            EXPECT_GT(peak, 1.0f);
        }
        else
        {
            EXPECT_EQ(peak, 0.0f);
        }
    }
}

// ln(127 / 1e-6) / -ln(0.9996) = 46,640 samples after the release, whether
// the region still sounds (a held tone) or the voice never had one (a note
// out of every region's keys, which sounds nothing meanwhile).
TEST(SFZSampler, AReleasedVoiceGoesAfterItsReleaseHasDecayed)
{
    samplertest::TempFolder files;
    ASSERT_TRUE(MakeToneFile(files["t.wav"], 60));
    ASSERT_TRUE(files["t.sfz"].replaceWithText("<region> sample=t.wav pitch_keycenter=60 lokey=50 hikey=70\n"));
    for (const float note : {60.0f, 90.0f})
    {
        SamplerRig rig(files["t.sfz"].getFullPathName());
        for (int b = 0; b < 4; ++b)
        {
            rig.player.Play(7, note, 127.0f);
            rig.Block();
            EXPECT_EQ(rig.sampler->GetVoices().Count(), 1);
            if (note == 90.0f)
            {
                EXPECT_EQ(rig.Rms(), 0.0);
            }
            else
            {
                EXPECT_GT(rig.Rms(), 0.01);
            }
        }
        int samples = 0;
        while (rig.sampler->GetVoices().Count() > 0 && samples < 100000)
        {
            rig.Block();
            samples += 128;
            if (note == 90.0f)
            {
                ASSERT_EQ(rig.Rms(), 0.0);
            }
        }
        EXPECT_NEAR(samples, 46640, 128) << note;
    }
}

namespace
{
// The MIDI note of the strongest period of a block run: rising zero
// crossings, placed between samples.
double MeasuredNote(const std::vector<float>& out)
{
    std::vector<double> rising;
    for (size_t i = 1; i < out.size(); ++i)
        if (out[i - 1] < 0.0f && out[i] >= 0.0f)
            rising.push_back(double(i - 1) + out[i - 1] / double(out[i - 1] - out[i]));
    if (rising.size() < 10)
        return 0.0;
    const double hz = double(rising.size() - 1) * 48000.0 / (rising.back() - rising.front());
    return 12.0 * std::log2(hz / 440.0) + 69.0;
}
} // namespace

// A voice plays its region at the voice's pitch (a bend of a semitone moves
// it), detuned by GLIDE: (value - 0.5) x 2 semitones.
TEST(SFZSampler, VoicesFollowTheirPitchAndGlide)
{
    samplertest::TempFolder files;
    ASSERT_TRUE(MakeToneFile(files["t.wav"], 60));
    ASSERT_TRUE(files["t.sfz"].replaceWithText("<region> sample=t.wav pitch_keycenter=60\n"));
    struct Case
    {
        float bentTo;
        double glide;
        double note;
    };
    for (const Case& c :
         {Case{61.0f, 0.5, 61.0}, Case{60.0f, 1.0, 61.0}, Case{60.0f, 0.0, 59.0}, Case{62.0f, 0.75, 62.5}})
    {
        SamplerRig rig(files["t.sfz"].getFullPathName());
        rig.apis.parent.edit[size_t(rig.apis.parent.host) * 100 + SFZSamplerModule::kGlide].SetValue(c.glide);
        rig.Publish();
        std::vector<float> out;
        for (int b = 0; b < 64; ++b)
        {
            rig.player.Play(3, b < 8 ? 60.0f : c.bentTo, 100.0f);
            rig.Block();
            if (b >= 16)
                out.insert(out.end(), rig.left.begin(), rig.left.end());
        }
        EXPECT_NEAR(MeasuredNote(out), c.note, 0.05) << c.bentTo << " " << c.glide;
    }
}

// PRESSURE sets a voice's volume: by default the voice's newest amplitude,
// so a note played softer sounds softer; as a plain value 0 it is silent.
// BRIGHTNESS sets its tone: at 0 the tone filter takes the highs away.
TEST(SFZSampler, VoicesFollowPressureAndBrightness)
{
    samplertest::TempFolder files;
    ASSERT_TRUE(MakeToneFile(files["sq.wav"], 60, 0.5, "square"));
    ASSERT_TRUE(files["sq.sfz"].replaceWithText("<region> sample=sq.wav pitch_keycenter=60\n"));
    // Mean block level over blocks 8..23, and the mean size of a sample step
    // (high frequencies) over the same blocks.
    const auto play = [&](float amplitude, double pressure, double brightness, double& steps) {
        SamplerRig rig(files["sq.sfz"].getFullPathName());
        ParameterRecord* edit = &rig.apis.parent.edit[size_t(rig.apis.parent.host) * 100];
        if (pressure >= 0.0)
            edit[SFZSamplerModule::kPressure] = ParameterRecord();
        if (pressure >= 0.0)
            edit[SFZSamplerModule::kPressure].SetValue(pressure);
        if (brightness >= 0.0)
            edit[SFZSamplerModule::kBrightness] = ParameterRecord();
        if (brightness >= 0.0)
            edit[SFZSamplerModule::kBrightness].SetValue(brightness);
        rig.Publish();
        double level = 0.0;
        steps = 0.0;
        for (int b = 0; b < 24; ++b)
        {
            rig.player.Play(1, 60.0f, b == 0 ? 100.0f : amplitude, 0.9f);
            rig.Block();
            if (b < 8)
                continue;
            level += rig.Rms();
            for (size_t i = 1; i < rig.left.size(); ++i)
                steps += std::fabs(rig.left[i] - rig.left[i - 1]);
        }
        return level;
    };
    double steps = 0.0;
    const double loud = play(100.0f, -1.0, -1.0, steps);
    const double soft = play(25.0f, -1.0, -1.0, steps);
    EXPECT_GT(loud, 0.0);
    EXPECT_NEAR(soft / loud, 0.25, 0.05);
    EXPECT_EQ(play(100.0f, 0.0, -1.0, steps), 0.0);

    double bright = 0.0, dark = 0.0;
    const double brightLevel = play(100.0f, 1.0, 1.0, bright);
    const double darkLevel = play(100.0f, 1.0, 0.0, dark);
    EXPECT_GT(brightLevel, 0.0);
    EXPECT_GT(darkLevel, 0.0);
    EXPECT_LT(dark / darkLevel, 0.75 * bright / brightLevel);
}

// Holding sixteen notes, starting them and letting them go allocates nothing.
TEST(SFZSampler, NotesAllocateNothingOnTheAudioPass)
{
    TwoGroupBank bank;
    SamplerRig rig(bank.bank.getFullPathName());
    rig.Empty();
    rig.player.played.reserve(64);
    tonvik::test::ScopedAllocationCount count;
    for (int b = 0; b < 40; ++b)
    {
        // Sixteen notes held for nine blocks, then let go for one; the next
        // sixteen have new ids. The last ten blocks only decay.
        const int held = b < 30 && b % 10 != 9 ? 16 : 0;
        for (int id = 1; id <= held; ++id)
            rig.player.Play(id + (b / 10) * 100, 40.0f + id * 2.0f, 90.0f);
        rig.block.frames = 128;
        rig.block.MakeCleared(SignalBlock::kStereo);
        rig.sampler->ProcessAudioFrame(rig.block, rig.player.Frame());
        rig.player.Next();
    }
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_EQ(count.Frees(), 0);
    EXPECT_EQ(rig.sampler->GetVoices().Count(), 48);
}

// A group loaded while a voice plays the old one: the old group stays whole
// until the audio pass has dropped its voices at its next block, and is freed
// off the audio thread afterwards.
TEST(SFZSampler, AReplacedGroupOutlivesTheVoicesThatPlayIt)
{
    TwoGroupBank bank;
    SamplerRig rig(bank.bank.getFullPathName());
    rig.player.Play(1, 48.0f, 100.0f);
    rig.Block();
    ASSERT_EQ(rig.sampler->GetVoices().Count(), 1);
    const SamplerVoice& playing = rig.sampler->GetVoices().At(0);
    ASSERT_EQ(playing.regions.size(), 1u);
    const float* samples = playing.regions[0].left;
    ASSERT_NE(samples, nullptr);
    const int live = SFZSamplerModule::Group::Live();

    // Layer 0 gets the second group: the first is still held for the voice.
    ASSERT_TRUE(rig.sampler->LoadGroup(0, 1, 48000.0));
    EXPECT_EQ(SFZSamplerModule::Group::Live(), live + 1);
    EXPECT_EQ(rig.sampler->GetVoices().Count(), 1);

    // The next block drops the voice and lets go of the old group without
    // freeing it; the next building call frees it.
    rig.player.Play(1, 48.0f, 100.0f);
    {
        tonvik::test::ScopedAllocationCount count;
        rig.Block();
        EXPECT_EQ(count.Frees(), 0);
    }
    EXPECT_EQ(SFZSamplerModule::Group::Live(), live + 1);
    rig.sampler->CollectRetiredGroups();
    EXPECT_EQ(SFZSamplerModule::Group::Live(), live);
    // The held note is a voice of the new group now.
    rig.player.Play(1, 48.0f, 100.0f);
    rig.Block();
    ASSERT_EQ(rig.sampler->GetVoices().Count(), 1);
    EXPECT_EQ(rig.sampler->GetVoices().At(0).regions[0].keyCentre, 60);
}

// State values from outside: strike texts that are no number in 1..128 and
// empty group labels change nothing.
TEST(SFZSampler, HostileStateValuesChangeNothing)
{
    TwoGroupBank bank;
    SamplerRig rig(bank.bank.getFullPathName());
    SFZSamplerModule& s = *rig.sampler;
    s.SetStrikeLow(0, 30);
    for (const char* value : {"99999999999 .. 128", "-5 .. 128", "abc .. 128", ".. 128", "129 .. 128", "0"})
    {
        Restore(s, std::string("layer0 :\n{\n strike : ") + value + "\n}\n");
        EXPECT_EQ(s.GetStrikeLow(0), 30) << value;
    }
    Restore(s, "layer0 :\n{\n strike : 128\n group : \"\"\n}\nlayer1 :\n{\n group : \"\"\n}\n");
    EXPECT_EQ(s.GetStrikeLow(0), 128);
    EXPECT_EQ(s.GetLayerLabel(0), "Group 1");
    EXPECT_EQ(s.GetLayerLabel(1), "");
    // Bytes that are no UTF-8 (read as Latin-1, never as JUCE's UTF-8, which
    // runs past the end of such text) name no group and no number.
    Restore(s, "layer1 :\n{\n group : \"\xff\x80\x80\x80\"\n strike : \xff\x80 .. 128\n}\n");
    EXPECT_EQ(s.GetLayerLabel(1), "");
    EXPECT_EQ(s.GetStrikeLow(1), 1);
}

// Sample files from outside: a CAF cut inside its data plays the frames it
// holds, one whose data size is forged plays what is there, and a file no
// format reads fails the load with the message.
TEST(SFZSampler, CutAndForgedSampleFilesLoadWhatTheyHold)
{
    samplertest::TempFolder files;
    ASSERT_TRUE(samplertest::Sox("-n -r 44100 -c 1 -b 16 " + samplertest::Quoted(files["full.caf"]) +
                                 " synth 1 sine 261.63 vol 0.5"));
    juce::MemoryBlock whole;
    ASSERT_TRUE(files["full.caf"].loadFileAsData(whole));
    ASSERT_TRUE(files["cut.caf"].replaceWithData(whole.getData(), 4096 + 2 * 20001));
    juce::MemoryBlock forged = whole;
    static_cast<uint8_t*>(forged.getData())[4080 + 4] = 0x7f; // data size far past the end
    ASSERT_TRUE(files["forged.caf"].replaceWithData(forged.getData(), forged.getSize()));
    ASSERT_TRUE(files["noise.wav"].replaceWithText(std::string(5000, 'x')));

    struct Case
    {
        const char* sample;
        bool loads;
    };
    for (const Case& c : {Case{"cut.caf", true}, Case{"forged.caf", true}, Case{"noise.wav", false}})
    {
        ASSERT_TRUE(
            files["b.sfz"].replaceWithText(std::string("<region> sample=") + c.sample + " pitch_keycenter=60\n"));
        SamplerRig rig(files["b.sfz"].getFullPathName());
        EXPECT_EQ(rig.apis.parent.TakeMessage(), c.loads ? "" : "Error loading sampler") << c.sample;
        if (!c.loads)
            continue;
        double energy = 0.0;
        for (int b = 0; b < 400; ++b)
        {
            rig.player.Play(1, 60.0f, 100.0f);
            rig.Block();
            if (b < 100)
            {
                energy += rig.Rms();
            }
            else if (b >= 180 && std::string(c.sample) == "cut.caf")
            {
                ASSERT_EQ(rig.Rms(), 0.0) << b; // 20,001 frames at 44.1 kHz end within 171 blocks
            }
        }
        EXPECT_GT(energy, 1.0) << c.sample;
    }
}
