// The reverb and cabinet entries of the module factory: cabinets by name, by
// number and by impulse-response file, the reverb by name, by format and by
// number; the numbered forms with a zero part are not available.
#include "FactoryTestSupport.h"

#include "engine/VSTHostProcessor.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "core/StateTextNode.h"
#include "effects/convolution/ConvolverModule.h"
#include "effects/convolution/ReverbModule.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using factorytest::Describe;
using factorytest::QuietLogger;
using factorytest::RecordingAPI;

namespace
{
class ModuleFactoryEffects : public ::testing::Test
{
protected:
    // For descriptions the factory must refuse: expects no processor and hands back the error
    // text. A processor made after all is recorded as a failure and the text is still returned.
    std::string Fails(const juce::PluginDescription& d)
    {
        juce::String error;
        auto made = CreateProcessorForDescription(api, engine, d, LoadData{}, PluginHostID(7), error);
        EXPECT_EQ(made, nullptr) << d.fileOrIdentifier;
        return error.toStdString();
    }

    QuietLogger logger;
    OndrelEngine engine{logger};
    RecordingAPI api;
};

TEST_F(ModuleFactoryEffects, NumberedEntriesWithAZeroPartAreNotAvailable)
{
    // A zero in either part is enough to refuse, although "1_42" and "100_7" are made; the message
    // repeats the identifier as it was given.
    EXPECT_EQ(Fails(Describe("Built-in", "0_42")), "The 0_42 module isn't available yet.");
    EXPECT_EQ(Fails(Describe("Built-in", "1_0")), "The 1_0 module isn't available yet.");
    EXPECT_EQ(Fails(Describe("Built-in", "100_0")), "The 100_0 module isn't available yet.");
    // Neither part is zero here; 2 is simply not a first part that the factory serves.
    EXPECT_EQ(Fails(Describe("Built-in", "2_42")), "The 2_42 module isn't available yet.");
}

// A parent API inside an engine running at 44100 Hz in blocks of 128.
class RateRecordingAPI : public RecordingAPI
{
public:
    void GetSampleRate(int& rate, int& frames) override
    {
        rate = 44100;
        frames = 128;
    }
};

class ModuleFactoryConvolution : public ::testing::Test
{
protected:
    // The counterpart of Fails: expects a processor and an empty error. It can still return null
    // after a recorded failure, which ModuleOf passes on as null.
    std::unique_ptr<VSTHostProcessor> Make(const juce::PluginDescription& d, const LoadData& data = LoadData{})
    {
        juce::String error;
        auto made = CreateProcessorForDescription(api, engine, d, data, PluginHostID(7), error);
        EXPECT_NE(made, nullptr) << d.fileOrIdentifier << ": " << error;
        EXPECT_TRUE(error.isEmpty()) << error;
        return made;
    }

    // Goes from processor to host to module by checked casts, giving null when the processor is
    // null, is no module host, or holds another type of module. The pointer is not owned, so the
    // tests keep the host in a local for as long as they use the module.
    template <typename Module>
    static Module* ModuleOf(VSTHostProcessor* processor)
    {
        auto* host = dynamic_cast<ModuleHostProcessor*>(processor);
        return host != nullptr ? dynamic_cast<Module*>(host->GetModule()) : nullptr;
    }

    // The descriptive name is separate from GetName: a host made from a file is called "Cab
    // One.wav" but described as "Cabinet". A processor that is no module host gives an empty text.
    static std::string DescriptiveName(VSTHostProcessor& processor)
    {
        juce::PluginDescription d;
        auto* host = dynamic_cast<ModuleHostProcessor*>(&processor);
        if (host == nullptr)
            return {};
        host->fillInPluginDescription(d);
        return d.descriptiveName.toStdString();
    }

    QuietLogger logger;
    OndrelEngine engine{logger};
    RateRecordingAPI api;
};

TEST_F(ModuleFactoryConvolution, NumberedEntriesMakeCabinetAndReverbHosts)
{
    // The part before the underscore picks the cabinet and the part after it becomes the seed,
    // here 42.
    auto cabinetHost = Make(Describe("Built-in", "1_42"));
    ASSERT_NE(cabinetHost, nullptr);
    EXPECT_EQ(cabinetHost->GetName(), "Cabinet");
    EXPECT_EQ(DescriptiveName(*cabinetHost), "Cabinet");
    auto* cabinet = ModuleOf<ConvolverModule>(cabinetHost.get());
    ASSERT_NE(cabinet, nullptr);
    EXPECT_EQ(cabinet->GetName(), "My Cab");
    EXPECT_EQ(cabinet->GetSeed(), 42);
    EXPECT_EQ(cabinet->GetIdentityText(), "42");
    EXPECT_EQ(cabinet->GetMode(), 1);
    // A seed past the signed range keeps its bits and shows as the signed number.
    auto wrapped = Make(Describe("Built-in", "1_18446744073709551600"));
    ASSERT_NE(wrapped, nullptr);
    // The digits are 2^64 - 16, which fits an unsigned 64-bit number; the same bits read as signed
    // are -16.
    EXPECT_EQ(ModuleOf<ConvolverModule>(wrapped.get())->GetIdentityText(), "-16");
    // The module works on its host's own API.
    EXPECT_EQ(&cabinet->api, dynamic_cast<ModuleHostProcessor*>(cabinetHost.get())->GetModuleAPI());

    auto reverbHost = Make(Describe("Built-in", "100_7"));
    ASSERT_NE(reverbHost, nullptr);
    EXPECT_EQ(reverbHost->GetName(), "Reverb");
    auto* reverb = ModuleOf<ReverbModule>(reverbHost.get());
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(reverb->kind, 6);
    EXPECT_EQ(reverb->GetSeed(), 0x26303F8FA0DEAAB4ull); // the digits are not a seed
    EXPECT_NE(reverb->InstalledProcessor(), nullptr);
}

TEST_F(ModuleFactoryConvolution, NamedEntriesAndTheirState)
{
    auto cabinetHost = Make(Describe("Built-in", "Cabinet"));
    auto* cabinet = ModuleOf<ConvolverModule>(cabinetHost.get());
    ASSERT_NE(cabinet, nullptr);
    EXPECT_EQ(cabinetHost->GetName(), "Cabinet");
    // With no number in the identifier and no saved state the cabinet starts from this fixed seed,
    // so its impulse has a known length: 485 samples, about 11 ms at the 44100 Hz the API reports.
    EXPECT_EQ(cabinet->GetSeed(), int64_t(0x64086C6701029AE4ull));
    EXPECT_EQ(cabinet->GetImpulseRate(), 44100);
    EXPECT_EQ(cabinet->GetImpulseCopy().getNumChannels(), 1);
    EXPECT_EQ(cabinet->GetImpulseCopy().getNumSamples(), 485);

    // The reverb is reached by identifier or by format. In the second case the identifier is a
    // path this test never creates, and the result is the same.
    for (const auto& d : {Describe("Built-in", "Reverb"), Describe("Reverb", "/irs/hall.wav")})
    {
        auto host = Make(d);
        ASSERT_NE(ModuleOf<ReverbModule>(host.get()), nullptr) << d.pluginFormatName;
        EXPECT_EQ(host->GetName(), "Reverb");
        EXPECT_EQ(DescriptiveName(*host), "Reverb");
    }

    // Saved states reach the modules.
    const auto seedState = StateTextParser::Parse("state : S\n{\nseed : 5\ndrywet : 0.75\n}\n");
    LoadData data;
    // A plain pointer into seedState, which therefore has to outlive both Make calls below. The
    // same state serves both modules: the seed is checked on each, drywet only on the reverb.
    data.state = seedState.get();
    auto restoredCabinet = Make(Describe("Built-in", "Cabinet"), data);
    EXPECT_EQ(ModuleOf<ConvolverModule>(restoredCabinet.get())->GetSeed(), 5);
    auto restoredReverb = Make(Describe("Built-in", "Reverb"), data);
    auto* reverb = ModuleOf<ReverbModule>(restoredReverb.get());
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(reverb->GetSeed(), 5u);
    EXPECT_FLOAT_EQ(float(reverb->modulations[0].Value()), 0.75f);
}

// An existing file names a cabinet made from it; a file that is no audio
// still makes the host, with a silent cabinet; a folder is no file.
TEST_F(ModuleFactoryConvolution, ImpulseResponseFiles)
{
    // createTempFile only picks an unused name in the temporary folder; the folder itself is made
    // on the next line.
    const juce::File folder = juce::File::createTempFile("tonvik_cabinets");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File wav = folder.getChildFile("Cab One.wav");
    // Writes 0.01 s of a 1000 Hz sine in stereo at 48000 Hz, hence the 480 samples and 2 channels
    // expected below. The path is quoted because the file name contains a space.
    const std::string command =
        "sox -n -r 48000 -c 2 -b 16 \"" + wav.getFullPathName().toStdString() + "\" synth 0.01 sine 1000 2>/dev/null";
    // The test needs the sox program; if it cannot run, the status is not 0 and the test stops
    // here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto host = Make(Describe("Built-in", wav.getFullPathName()));
    auto* cabinet = ModuleOf<ConvolverModule>(host.get());
    ASSERT_NE(cabinet, nullptr);
    EXPECT_EQ(host->GetName(), "Cab One.wav");
    EXPECT_EQ(DescriptiveName(*host), "Cabinet");
    // The module drops the extension that its host's name keeps.
    EXPECT_EQ(cabinet->GetName(), "Cab One");
    // The file's own rate is kept, not the 44100 Hz of the API.
    EXPECT_EQ(cabinet->GetImpulseRate(), 48000);
    EXPECT_EQ(cabinet->GetImpulseCopy().getNumChannels(), 2);
    EXPECT_EQ(cabinet->GetImpulseCopy().getNumSamples(), 480);

    const juce::File text = folder.getChildFile("not audio.wav");
    // Four characters under a .wav name: the file exists, so a host is made, but it yields no
    // samples.
    ASSERT_TRUE(text.replaceWithText("RIFF"));
    auto silentHost = Make(Describe("Built-in", text.getFullPathName()));
    auto* silent = ModuleOf<ConvolverModule>(silentHost.get());
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->GetImpulseCopy().getNumSamples(), 0);
    silentHost->Prepare(44100, 128);
    SignalBlock block(128);
    block.Reserve();
    auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
    // A full-scale impulse goes in so that the zero checked below proves silence: a cabinet that
    // passed its input through would give 1.
    area->left[0] = area->right[0] = 1.0f;
    OndrelFrame frame;
    silentHost->ProcessAudioFrame(block, &frame);
    EXPECT_EQ(block.AsStereo()->left[0], 0.0f);

    juce::String error;
    EXPECT_EQ(CreateProcessorForDescription(api, engine, Describe("Built-in", folder.getFullPathName()), LoadData{},
                                            PluginHostID(7), error),
              nullptr);
    // The path exists but is a folder, so it gets the same refusal as an unknown name.
    EXPECT_EQ(error, "The " + folder.getFullPathName() + " module isn't available yet.");
    folder.deleteRecursively();
}

// Audio through a cabinet the factory made, prepared by its host as the
// player does: an impulse in gives the normalised cabinet out.
TEST_F(ModuleFactoryConvolution, FactoryCabinetProcessesAudio)
{
    auto host = Make(Describe("Built-in", "1_42"));
    auto* cabinet = ModuleOf<ConvolverModule>(host.get());
    ASSERT_NE(cabinet, nullptr);
    host->Prepare(44100, 128);
    // The copy holds the impulse before normalisation, so the test has to work out the gain
    // itself.
    const auto ir = cabinet->GetImpulseCopy();
    double energy = 0.0;
    for (int i = 0; i < ir.getNumSamples(); ++i)
        energy += double(ir.getSample(0, i)) * ir.getSample(0, i);
    // Scales the impulse to an energy of at most 1 and never boosts a quiet one: energy 4 gives a
    // gain of 0.5, while energy 0.25 gives 1 and not 2.
    const float g = float(std::min(1.0, 1.0 / std::sqrt(energy)));
    SignalBlock block(128);
    block.Reserve();
    OndrelFrame frame;
    // Four blocks make 512 samples, so the response is followed across block borders; a block
    // taken up late or twice would shift the samples that follow.
    for (int b = 0; b < 4; ++b)
    {
        // The processed result is read back from this same block, so it is cleared each time;
        // otherwise the last output would be fed in as new input. Only the first block carries the
        // impulse.
        auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
        if (b == 0)
            area->left[0] = area->right[0] = 1.0f;
        ASSERT_NE(host->ProcessAudioFrame(block, &frame), nullptr);
        const auto* out = block.Stereo();
        for (int k = 0; k < 128; ++k)
        {
            // Position in the whole output, for example block 2, sample 10 is 266. It is used
            // directly as index into the impulse, so the cabinet may add no delay, and past the
            // impulse's end silence is expected.
            const int i = b * 128 + k;
            const float expected = i < ir.getNumSamples() ? g * ir.getSample(0, i) : 0.0f;
            ASSERT_NEAR(out->left[k], expected, 1e-5) << i;
            // Both inputs are equal and the expectation reads channel 0 only, so the right side is
            // checked against the left.
            ASSERT_NEAR(out->right[k], out->left[k], 1e-6) << i;
        }
    }
}
} // namespace
