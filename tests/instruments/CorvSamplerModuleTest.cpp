// The layered sampler on instrument lists over sox-made samples: the list's
// keys, which layers and regions a voice plays, its pitch, its release and
// the audio pass's allocations.
#include "instruments/samplers/CorvSamplerModule.h"
#include "support/AllocationCounter.h"
#include "tests/instruments/SFZSamplerTestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A folder of tones at the given key centres and an SFZ bank "keys.sfz"
// whose group "Keys" holds them (absolute sample paths) and whose group
// "Only40" holds the tone at 40 alone.
struct CorvFiles
{
    // The group Only40 is written whatever centres holds, but t40.wav is made just when 40 is
    // among them, so a list naming Only40 needs 40 in centres. Failures gather in made because
    // gtest's ASSERT macros cannot be used in a constructor; the tests assert it before they build
    // a rig.
    explicit CorvFiles(const std::vector<int>& centres = {30, 40, 50, 60})
    {
        juce::String text = "<group> group_label=Keys\n";
        for (int centre : centres)
        {
            const juce::File tone = files["t" + juce::String(centre) + ".wav"];
            // The call stands left of && so that a tone is still made after an earlier one failed,
            // while made stays false.
            made = sfztest::MakeToneFile(tone, centre) && made;
            text << "<region> sample=" << tone.getFullPathName() << " pitch_keycenter=" << centre << "\n";
        }
        text << "<group> group_label=Only40\n<region> sample=" << files["t40.wav"].getFullPathName()
             << " pitch_keycenter=40\n";
        made = files["keys.sfz"].replaceWithText(text) && made;
    }
    // Writes an instrument list and gives its path.
    juce::String List(const juce::String& text, const juce::String& name = "list.txt") const
    {
        files[name].replaceWithText(text);
        return files[name].getFullPathName();
    }
    juce::String Source() const { return "source : \"" + files["keys.sfz"].getFullPathName() + "\"\n"; }

    samplertest::TempFolder files;
    bool made = true;
};

// The sampler on a proxy API at 48 kHz, prepared, with its note player.
struct CorvRig
{
    // Members are made in declaration order, so apis and formats exist before the sampler that is
    // given them and outlive it. Keep sampler declared after both.
    explicit CorvRig(const juce::String& list)
        : apis(48000, 128), formats(sfztest::MakeFormats()),
          sampler(std::make_unique<CorvSamplerModule>(apis.proxy, list, *formats))
    {
        sampler->Prepare(true, 48000, 128);
        apis.parent.Publish();
    }
    // Runs 128 frames with the notes played since the last Next, then moves the player on. To hold
    // a note a test has to call Play again before the next Block; a note left out counts as
    // released. The output is copied to left because the next call clears the block.
    void Block()
    {
        block.frames = 128;
        block.MakeCleared(SignalBlock::kStereo);
        sampler->ProcessAudioFrame(block, player.Frame());
        const SignalBlock::StereoArea* o = block.AsStereo();
        left.assign(o->left, o->left + 128);
        player.Next();
    }
    modtest::Apis apis;
    std::unique_ptr<juce::AudioFormatManager> formats;
    std::unique_ptr<CorvSamplerModule> sampler;
    modtest::NotePlayer player;
    SignalBlock block{128};
    std::vector<float> left;
};

SamplerVoice CorvVoice(int note, bool legato = false, double strike = 100.0)
{
    SamplerVoice v;
    v.note = note;
    v.level = strike;
    v.legato = legato ? 1 : 0;
    return v;
}

// Key centres of the regions a voice would play, layer by layer.
std::vector<int> Chosen(const CorvSamplerModule& sampler, const SamplerVoice& voice)
{
    // Layers that do not match add nothing and duplicates are kept: a tone picked by two layers
    // gives {40, 40}. A position in the result therefore does not tell the layer.
    std::vector<SfzRegion> regions;
    sampler.SelectRegions(voice, regions);
    std::vector<int> centres;
    for (const SfzRegion& region : regions)
        centres.push_back(region.keyCentre);
    return centres;
}

std::vector<int> Centres(const SamplerLayer& layer)
{
    std::vector<int> centres;
    for (const SfzRegion& region : layer.regions)
        centres.push_back(region.keyCentre);
    return centres;
}

// The MIDI note of the strongest FFT peak (Hann window, parabolic
// interpolation of the log magnitudes) of 16384 frames at 48 kHz.
double CorvPeakNote(const std::vector<float>& samples)
{
    // JUCE's frequency-only transform works in place and needs twice the FFT size in floats. Bins
    // are 48000 / 16384 = 2.93 Hz apart, so note 62 at 293.66 Hz lies near bin 100.2 and a
    // semitone there spans about 6 bins. A shorter input is padded with zeros.
    constexpr int order = 14, size = 1 << order;
    std::vector<float> data(2 * size, 0.0f);
    for (int i = 0; i < size && i < static_cast<int>(samples.size()); ++i)
        data[static_cast<size_t>(i)] = samples[static_cast<size_t>(i)] * 0.5f *
                                       (1.0f - std::cos(2.0f * juce::MathConstants<float>::pi * i / size));
    juce::dsp::FFT(order).performFrequencyOnlyForwardTransform(data.data());
    int peak = 1;
    for (int k = 2; k < size / 2 - 1; ++k)
        if (data[static_cast<size_t>(k)] > data[static_cast<size_t>(peak)])
            peak = k;
    // The small constant keeps the logarithm of an empty bin finite. For silence the three values
    // are equal, the division is 0 / 0, and the NaN fails the caller's EXPECT_NEAR.
    const double a = std::log(data[static_cast<size_t>(peak - 1)] + 1e-12);
    const double b = std::log(data[static_cast<size_t>(peak)] + 1e-12);
    const double c = std::log(data[static_cast<size_t>(peak + 1)] + 1e-12);
    const double bin = peak + 0.5 * (a - c) / (a - 2.0 * b + c);
    return 69.0 + 12.0 * std::log2(bin * 48000.0 / size / 440.0);
}

// The upper end of a pitch range is exclusive: 36..60 keeps the centres 40 and 50 but not 60, and
// a voice at 60 gets nothing from that layer.
TEST(CorvSampler, PitchRangeKeepsRegionsAndTheNearestCentreWins)
{
    CorvFiles files;
    ASSERT_TRUE(files.made);
    CorvRig rig(files.List("Piano : Instrument {\n" + files.Source() +
                           "main : Layer {\nprogram : Keys\npitch : 36..60\nstrike : 0..128\n}\n"
                           "single : Layer {\nprogram : \"Only40\"\npitch : 0 .. 128\nstrike : 0..128\n}\n}\n"));
    const std::vector<SamplerLayer>& layers = rig.sampler->GetLayers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].pitchLow, 36);
    EXPECT_EQ(layers[0].pitchHigh, 60);
    EXPECT_EQ(Centres(layers[0]), (std::vector<int>{40, 50}));
    EXPECT_EQ(Centres(layers[1]), (std::vector<int>{40}));
    EXPECT_NE(layers[0].regions[0].left, nullptr);

    struct Case
    {
        int note;
        std::vector<int> centres;
    };
    // Note 45 is 5 from both 40 and 50, and the lower centre wins. With the second layer, note 31
    // is 9 from 40 and plays it while 30 is 10 away and plays nothing, so a centre has to be less
    // than 10 semitones off.
    for (const Case& c : {Case{45, {40, 40}}, Case{59, {50}}, Case{36, {40, 40}}, Case{60, {}}, Case{50, {50}},
                          Case{35, {40}}, Case{31, {40}}, Case{30, {}}})
        EXPECT_EQ(Chosen(*rig.sampler, CorvVoice(c.note)), c.centres) << c.note;
}

// The voice sits on the one tone's centre, so articulation and strike alone decide. A layer
// without an articulation takes either voice, but the staccato layer is not picked for a voice
// that is merely not legato. Strike 49 misses 50..128, whose lower end is inclusive.
TEST(CorvSampler, ArticulationAndStrikeChooseTheLayers)
{
    CorvFiles files({40});
    ASSERT_TRUE(files.made);
    CorvRig rig(files.List("I : Instrument {\n" + files.Source() +
                           "a : Layer {\nprogram : Keys\npitch : 0..128\nstrike : 0..128\narticulation : legato\n}\n"
                           "b : Layer {\nprogram : Keys\npitch : 0..128\nstrike : 0..128\narticulation : staccato\n}\n"
                           "c : Layer (x) {\nprogram : Keys\npitch : 0..128\nstrike : 50..128\n}\n}\n"));
    ASSERT_EQ(rig.sampler->GetLayers().size(), 3u);
    EXPECT_EQ(rig.sampler->GetLayers()[0].articulation, kArticulationLegato);
    EXPECT_EQ(rig.sampler->GetLayers()[1].articulation, kArticulationStaccato);
    EXPECT_EQ(Chosen(*rig.sampler, CorvVoice(40, true)).size(), 2u);  // legato and any
    EXPECT_EQ(Chosen(*rig.sampler, CorvVoice(40, false)).size(), 1u); // any only
    EXPECT_EQ(Chosen(*rig.sampler, CorvVoice(40, false, 49.0)).size(), 0u);
    EXPECT_EQ(Chosen(*rig.sampler, CorvVoice(40, true, 300.0)).size(), 2u); // strike capped at 127
}

struct ListCase
{
    const char* what;
    std::string text; // "@" stands for the source entry
    size_t layers;
    size_t regions; // of the first layer
};

// Entries take effect in order: a layer looks up its program in the sources read so far, so one
// placed before its source has no regions. A source of unknown kind is skipped, but an .exs that
// cannot be read keeps later sources from loading. The type word has to be exactly Instrument,
// case included, and needs its brace, or there are no layers.
TEST(CorvSampler, SourcesAndListFormsDecideWhatLayersGet)
{
    CorvFiles files({40});
    ASSERT_TRUE(files.made);
    const std::string exs = "source : \"" + std::string(TONVIK_SOURCE_DIR) + "/tests/instruments/fixtures/exs/";
    const std::string layer = "l : Layer {\nprogram : Keys\npitch : 0..128\nstrike : 0..128\n}\n";
    const ListCase cases[] = {
        {"plain", "I : Instrument {\n@" + layer + "}\n", 1, 1},
        {"program before its source", "I : Instrument {\n" + layer + "@}\n", 1, 0},
        {"failed exs stops later sources", "I : Instrument {\nsource : \"/no/such.exs\"\n@" + layer + "}\n", 1, 0},
        {"read exs lets later sources load", "I : Instrument {\n" + exs + "piano-le.exs\"\n@" + layer + "}\n", 1, 1},
        {"unknown source kind", "I : Instrument {\nsource : \"/x/y.txt\"\n@" + layer + "}\n", 1, 1},
        {"other entries ignored", "I : Instrument {\nname : Piano (x)\n@" + layer + "}\n", 1, 1},
        {"empty", "", 0, 0},
        {"not an instrument", "I : Instrument2 {\n@" + layer + "}\n", 0, 0},
        {"no brace", "I : Instrument\n@" + layer, 0, 0},
        {"lowercase", "I : instrument {\n@" + layer + "}\n", 0, 0},
    };
    const std::string source = files.Source().toStdString();
    for (const ListCase& c : cases)
    {
        std::string text = c.text;
        if (const size_t at = text.find('@'); at != std::string::npos)
            text.replace(at, 1, source);
        CorvRig rig(files.List(text));
        ASSERT_EQ(rig.sampler->GetLayers().size(), c.layers) << c.what;
        if (c.layers > 0)
        {
            EXPECT_EQ(rig.sampler->GetLayers()[0].regions.size(), c.regions) << c.what;
        }
    }
    // A path with no file behind it gives a sampler without layers, which still has to accept a
    // note and leave the cleared block silent.
    CorvRig missing(files.files["none.txt"].getFullPathName());
    EXPECT_TRUE(missing.sampler->GetLayers().empty());
    missing.player.Play(1, 40.0f, 100.0f);
    missing.Block();
    for (float s : missing.left)
        ASSERT_EQ(s, 0.0f);
}

// The layers name no program, so just parsed values are compared. -6db gives 10^(-6/20) = 0.501,
// -100db gives plain 0, and 5db is held at 1. Times are kept in seconds: 20ms is 0.02, 20000ms is
// capped at 10, and -5ms becomes 0. A number without its unit leaves the default, as does a strike
// without "..".
TEST(CorvSampler, LayerKeysReadTheirUnits)
{
    struct Case
    {
        std::string entries;
        double gain, delay, attack;
        int strikeLow, strikeHigh;
    };
    const Case cases[] = {
        {"gain : -6db\n", std::pow(10.0, -6.0 / 20.0), 0, 0, 0, 0},
        {"gain : -100db\n", 0.0, 0, 0, 0, 0},
        {"gain : 5db\n", 1.0, 0, 0, 0, 0},
        {"gain : -6\n", 1.0, 0, 0, 0, 0},
        {"delay : 20ms\nattack : 20000ms\n", 1.0, 0.02, 10.0, 0, 0},
        {"delay : -5ms\nattack : 7\n", 1.0, 0.0, 0.0, 0, 0},
        {"strike : 1..90\n", 1.0, 0, 0, 1, 90},
        {"strike : 1.9\n", 1.0, 0, 0, 0, 0},
    };
    samplertest::TempFolder folder;
    for (const Case& c : cases)
    {
        folder["l.txt"].replaceWithText("I : Instrument {\nl : Layer {\n" + c.entries + "}\n}\n");
        CorvRig rig(folder["l.txt"].getFullPathName());
        ASSERT_EQ(rig.sampler->GetLayers().size(), 1u) << c.entries;
        const SamplerLayer& l = rig.sampler->GetLayers()[0];
        EXPECT_NEAR(l.gain, c.gain, 1e-6) << c.entries;
        EXPECT_NEAR(l.delay, c.delay, 1e-9) << c.entries;
        EXPECT_NEAR(l.attack, c.attack, 1e-9) << c.entries;
        EXPECT_EQ(l.strikeLow, c.strikeLow) << c.entries;
        EXPECT_EQ(l.strikeHigh, c.strikeHigh) << c.entries;
    }
    EXPECT_EQ(UnquotedText("\"a b\""), "a b");
    EXPECT_EQ(UnquotedText("\""), "");
    EXPECT_EQ(UnquotedText("\"a"), "\"a");
}

// Note 62 held for 160 blocks sounds at its pitch (the first 8 blocks left
// out), read off the left channel.
void ExpectNoteSixtyTwoSounds(CorvRig& rig)
{
    std::vector<float> out;
    // Of the 160 blocks 152 are kept, 19456 frames, which fills the 16384-frame FFT without
    // padding.
    for (int b = 0; b < 160; ++b)
    {
        rig.player.Play(3, 62.0f, 100.0f);
        rig.Block();
        if (b >= 8)
            out.insert(out.end(), rig.left.begin(), rig.left.end());
    }
    ASSERT_GE(out.size(), 16384u);
    // A 44.1 kHz sample played as if it were at 48 kHz would sound 12 log2(48 / 44.1) = 1.47
    // semitones high, so the tolerance of 0.1 catches a missed conversion.
    EXPECT_NEAR(CorvPeakNote(out), 62.0, 0.1);
}

// A note two semitones above a 44.1 kHz region's centre sounds at its pitch
// at 48 kHz (the region converted at construction).
TEST(CorvSampler, ANoteSoundsAtItsPitch)
{
    CorvFiles files({60});
    ASSERT_TRUE(files.made);
    CorvRig rig(files.List("I : Instrument {\n" + files.Source() +
                           "l : Layer {\nprogram : Keys\npitch : 0..128\nstrike : 0..128\n}\n}\n"));
    ExpectNoteSixtyTwoSounds(rig);
}

// An EXS source written by the fixture script (not by the reader's code)
// names a sox-made tone by folder and file name: its zone becomes a loaded
// region, converted to 48 kHz, and a note two semitones above the root key
// sounds at its pitch.
TEST(CorvSampler, AScriptMadeExsSourcePlaysItsSampleAtThePitch)
{
    samplertest::TempFolder files;
    const juce::File tone = files["tone c4.wav"];
    ASSERT_TRUE(sfztest::MakeToneFile(tone, 60));
    const juce::File exs = files["piano.exs"];
    const std::string script = std::string(TONVIK_SOURCE_DIR) + "/tests/instruments/fixtures/exs/make_exs_fixtures.py";
    // The single quotes keep the shell from splitting the tone's file name at its space. The test
    // needs python3 on the path; a script that fails returns a nonzero status and ends the test.
    const std::string command = "python3 '" + script + "' --folder '" + files.folder.getFullPathName().toStdString() +
                                "' --file '" + tone.getFileName().toStdString() + "' '" +
                                exs.getFullPathName().toStdString() + "' --end 44100";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The script's group is "G"; a one-character value unquotes to nothing,
    // so the list names it in quotes.
    const juce::String list = "I : Instrument {\nsource : \"" + exs.getFullPathName() +
                              "\"\nl : Layer {\nprogram : \"G\"\npitch : 0..128\nstrike : 0..128\n}\n}\n";
    ASSERT_TRUE(files["exs.txt"].replaceWithText(list));
    CorvRig rig(files["exs.txt"].getFullPathName());
    ASSERT_EQ(rig.sampler->GetLayers().size(), 1u);
    const SamplerLayer& layer = rig.sampler->GetLayers()[0];
    ASSERT_EQ(layer.regions.size(), 1u);
    EXPECT_EQ(layer.regions[0].sample, tone.getFullPathName());
    EXPECT_EQ(layer.regions[0].keyCentre, 60);
    ASSERT_NE(layer.regions[0].left, nullptr);
    EXPECT_EQ(layer.regions[0].sampleRate, 48000.0f);

    ExpectNoteSixtyTwoSounds(rig);
}

// Released at level 100, a voice fades by 0.9996 a frame and goes once below
// 1e-6: after about 46,000 frames.
TEST(CorvSampler, AReleasedVoiceFadesAndIsRemoved)
{
    CorvFiles files({60});
    ASSERT_TRUE(files.made);
    CorvRig rig(files.List("I : Instrument {\n" + files.Source() +
                           "l : Layer {\nprogram : Keys\npitch : 0..128\nstrike : 0..128\n}\n}\n"));
    // Play is not repeated after this block, so the next one finds the note gone and the release
    // begins.
    rig.player.Play(1, 60.0f, 100.0f);
    rig.Block();
    ASSERT_EQ(rig.sampler->GetVoices().Count(), 1);
    int frames = 0;
    // 100 x 0.9996^n falls below 1e-6 at n = ln(1e8) / 0.0004, about 46,042. Voices are counted
    // between blocks, so frames is a multiple of 128, such as 46,080. The limit ends the loop if
    // the voice is not removed.
    while (rig.sampler->GetVoices().Count() > 0 && frames < 100000)
    {
        rig.Block();
        frames += 128;
    }
    EXPECT_NEAR(frames, 46000, 600);
}

// Ids 1 to 16 play notes 41 to 56, which between them use all three tones. The player's list is
// reserved and one block is run before counting, so that starting the voices and growing the
// test's own storage stay out of the count.
TEST(CorvSampler, HeldNotesAllocateNothing)
{
    CorvFiles files({40, 50, 60});
    ASSERT_TRUE(files.made);
    CorvRig rig(files.List("I : Instrument {\n" + files.Source() +
                           "l : Layer {\nprogram : Keys\npitch : 0..128\nstrike : 0..128\n}\n}\n"));
    rig.player.played.reserve(64);
    for (int id = 1; id <= 16; ++id)
        rig.player.Play(id, 40.0f + id, 90.0f);
    rig.Block();
    tonvik::test::ScopedAllocationCount count;
    // The block is run by hand here, without Block's copy into left, so the count covers just the
    // player and the audio pass.
    for (int b = 0; b < 20; ++b)
    {
        for (int id = 1; id <= 16; ++id)
            rig.player.Play(id, 40.0f + id, 90.0f);
        rig.block.frames = 128;
        rig.block.MakeCleared(SignalBlock::kStereo);
        rig.sampler->ProcessAudioFrame(rig.block, rig.player.Frame());
        rig.player.Next();
    }
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_EQ(rig.sampler->GetVoices().Count(), 16);
}
} // namespace
