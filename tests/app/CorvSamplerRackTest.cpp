// The layered sampler in the running rack: an instrument list that the
// scanned plug-in list offers (format "instrument") becomes a chain entry
// that plays the held note at its pitch, and a patch holding it saves and
// loads; the reloaded patch rebuilds it from the list path it names.
#include "RackTestSupport.h"

#include "core/FFT.h"
#include "engine/OndrelEngine.h"
#include "framework/CatalogueList.h"
#include "framework/ModuleHostProcessor.h"
#include "instruments/samplers/CorvSamplerModule.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace apptest;

namespace
{
CorvSamplerModule* LayeredSamplerIn(TonvikInterface& controller, int slot)
{
    auto* host = dynamic_cast<ModuleHostProcessor*>(controller.GetSlot(slot).get());
    return host != nullptr ? dynamic_cast<CorvSamplerModule*>(host->GetModule()) : nullptr;
}

// An instrument list "Piano.txt" in the folder over an SFZ bank whose group
// "Keys" holds a sox tone of note 60 (261.63 Hz, 44.1 kHz) keyed as 60.
juce::File MakeInstrumentList(const juce::File& folder)
{
    const juce::File tone = folder.getChildFile("c60.wav");
    const std::string command = "sox -n -r 44100 -c 1 -b 16 " + tone.getFullPathName().quoted().toStdString() +
                                " synth 3 sine 261.6255653 vol 0.5 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    const juce::File bank = folder.getChildFile("keys.sfz");
    const juce::File list = folder.getChildFile("Piano.txt");
    const bool written =
        bank.replaceWithText("<group> group_label=Keys\n<region> sample=" + tone.getFullPathName() +
                             " pitch_keycenter=60\n") &&
        list.replaceWithText("Piano : Instrument {\nsource : \"" + bank.getFullPathName() +
                             "\"\nmain : Layer {\nprogram : Keys\npitch : 36..84\nstrike : 0..128\n}\n}\n");
    return written ? list : juce::File();
}

// Offers the list as the plug-in scan would: an instrument of format
// "instrument" named "Piano.txt".
void OfferInstrument(TonvikInterface& controller, const juce::File& list)
{
    juce::PluginDescription description;
    description.name = description.descriptiveName = list.getFileName();
    description.pluginFormatName = "instrument";
    description.fileOrIdentifier = list.getFullPathName();
    description.isInstrument = true;
    controller.GetEngine()->GetPluginList(kListInstruments).addType(description);
}

// The MIDI note of the strongest frequency (Hann window, 8192 points, the
// peak placed between bins by a parabola through the log magnitudes).
double StrongestNote(const std::vector<float>& samples, double rate)
{
    constexpr int n = 8192;
    std::unique_ptr<FFT> fft(CreateFFT(n, 0));
    AlignedFloatArray input(n);
    for (int i = 0; i < n; ++i)
        input[uint32_t(i)] = samples[size_t(i)] * float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / n));
    std::vector<float> m(n / 2);
    fft->Magnitudes(input.data, m.data(), n / 2);
    int top = 1;
    for (int k = 2; k < n / 2 - 1; ++k)
        if (m[size_t(k)] > m[size_t(top)])
            top = k;
    const double a = std::log(m[size_t(top - 1)]), b = std::log(m[size_t(top)]), c = std::log(m[size_t(top + 1)]);
    const double hz = (top + 0.5 * (a - c) / (a - 2.0 * b + c)) * rate / n;
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

// The note the sampler in slot 12 sounds for a held voice at 57 (A3).
double HeldVoiceNote(TonvikInterface& controller)
{
    OndrelPlayer& player = *controller.GetPlayer();
    SetRoutes(player, {Lane({player.GetHost(12).moduleId.load()})});
    controller.GetModuleHost()->SnapshotParameters(); // as the rack view does every frame
    RackRun run(controller);
    run.tracker->AddVoice(4001, 57.0f, 100.0f);
    std::vector<float> out;
    for (int b = 0; b < 80; ++b)
    {
        run.Blocks(1);
        if (b >= 8)
            out.insert(out.end(), run.out.left, run.out.left + 128);
    }
    return StrongestNote(out, 48000.0);
}
} // namespace

using CorvSamplerRack = ControllerTest;

TEST_F(CorvSamplerRack, AnOfferedInstrumentListPlaysTheHeldNoteAtItsPitch)
{
    const juce::File folder = TestWorkFolder("tonvik-corv-rack");
    const juce::File list = MakeInstrumentList(folder);
    ASSERT_TRUE(list.existsAsFile());
    auto controller = MakeController();
    controller->BuildDefaultRack("Sampler");
    OfferInstrument(*controller, list);
    ASSERT_EQ(controller->MakeChainEntry(12, "Piano.txt", LoadData{}, false), "");
    CorvSamplerModule* sampler = LayeredSamplerIn(*controller, 12);
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(controller->GetSlot(12)->GetName(), "Piano.txt");
    EXPECT_NEAR(HeldVoiceNote(*controller), 57.0, 0.1);
    folder.deleteRecursively();
}

// The sampler keeps no state text: the patch names the module, and a
// controller whose scan offers the same list rebuilds it from that list;
// one that is not offered it loads the rest of the patch and leaves the
// slot empty.
TEST_F(CorvSamplerRack, APatchHoldingItSavesAndLoads)
{
    const juce::File folder = TestWorkFolder("tonvik-corv-patch");
    const juce::File list = MakeInstrumentList(folder);
    ASSERT_TRUE(list.existsAsFile());
    const juce::File file = folder.getChildFile("Layered.patch");
    {
        auto controller = MakeController();
        controller->BuildDefaultRack("Sampler");
        OfferInstrument(*controller, list);
        ASSERT_EQ(controller->MakeChainEntry(12, "Piano.txt", LoadData{}, false), "");
        SetRoutes(*controller->GetPlayer(), {Lane({controller->GetPlayer()->GetHost(12).moduleId.load()})});
        ASSERT_NE(LayeredSamplerIn(*controller, 12), nullptr);
        ASSERT_TRUE(controller->SavePatch(file));
    }
    const std::string text = SavedPatchText(file);
    EXPECT_NE(text.find("Piano.txt"), std::string::npos) << text;

    {
        auto controller = MakeController();
        OfferInstrument(*controller, list);
        juce::String error;
        ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
        ASSERT_NE(LayeredSamplerIn(*controller, 12), nullptr);
        EXPECT_NEAR(HeldVoiceNote(*controller), 57.0, 0.1);
    }
    auto controller = MakeController();
    juce::String error;
    EXPECT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    EXPECT_EQ(LayeredSamplerIn(*controller, 12), nullptr);
    folder.deleteRecursively();
}
