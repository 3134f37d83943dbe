// The layered sampler in the running rack: an instrument list that the
// scanned plug-in list offers (format "instrument") becomes a chain entry
// that plays the held note at its pitch, and a patch holding it saves and
// loads; the reloaded patch rebuilds it from the list path it names.
#include "RackTestSupport.h"

#include "engine/OndrelEngine.h"
#include "framework/CatalogueList.h"
#include "instruments/samplers/CorvSamplerModule.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace apptest;

namespace
{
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

// The note the sampler in slot 12 sounds for a held voice at 57 (A3).
double HeldVoiceNote(TonvikInterface& controller)
{
    return NoteOfFrequency(StrongestFrequency(HeldVoiceOutput(controller, 12, 57.0f), 48000.0));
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
    CorvSamplerModule* sampler = ModuleIn<CorvSamplerModule>(*controller, 12);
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
        ASSERT_NE(ModuleIn<CorvSamplerModule>(*controller, 12), nullptr);
        ASSERT_TRUE(controller->SavePatch(file));
    }
    const std::string text = SavedPatchText(file);
    EXPECT_NE(text.find("Piano.txt"), std::string::npos) << text;

    {
        auto controller = MakeController();
        OfferInstrument(*controller, list);
        juce::String error;
        ASSERT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
        ASSERT_NE(ModuleIn<CorvSamplerModule>(*controller, 12), nullptr);
        EXPECT_NEAR(HeldVoiceNote(*controller), 57.0, 0.1);
    }
    auto controller = MakeController();
    juce::String error;
    EXPECT_TRUE(controller->LoadPatch(file.getFullPathName().toStdString(), error)) << error;
    EXPECT_EQ(ModuleIn<CorvSamplerModule>(*controller, 12), nullptr);
    folder.deleteRecursively();
}
