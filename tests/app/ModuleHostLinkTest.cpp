/*
 * Checks the API that a controller gives its modules from both ends: a value set or a request made
 * through it must show up in the controller's engine, queues, log or preferences file, and what
 * the controller holds must read back through it. Each test makes its own controller and borrows
 * the API from it, so the reference is used only while that controller lives. Preferences are read
 * when a controller is made and looked for on disk after it is destroyed, which fixes the order of
 * the steps in the first test.
 */
#include "ControllerTestSupport.h"

#include "app/CommandFifo.h"
#include "app/LoadPatchCommand.h"
#include "engine/OndrelEngine.h"

using namespace apptest;

using ModuleHostLink = ControllerTest;

// The module host services are built by the controller and reach the
// controller's engine, settings, queues and log through it.
TEST_F(ModuleHostLink, HostServicesReachTheControllersValues)
{
    // Has to be written before the controller is made, which is when the values are taken over.
    // The text has no gate line, so the 0.14 expected below is what the gate is without one.
    WritePreferencesFile("tonvik 3.txt", "tonvik 3 : Tonvik 3\n{\n   input gain : 5\n   dynamics : 0.75\n"
                                         "   string channels : [9,8,7,6,5,4]\n   threading : automatic\n}\n");
    auto controller = MakeController(juce::AudioProcessor::wrapperType_Standalone, "Arvane");
    MotherModuleAPI& api = *controller->GetModuleHost();

    EXPECT_EQ(api.GetInstrumentKind(), 30);
    EXPECT_EQ(api.GetProductName(), "Arvane");
    EXPECT_EQ(api.GetEngine(), controller->GetEngine());
    EXPECT_FLOAT_EQ(api.GetInputGain(), 5.0f);
    EXPECT_FLOAT_EQ(api.GetDynamics(), 0.75f);
    EXPECT_FLOAT_EQ(api.GetGate(), 0.14f);
    EXPECT_EQ(api.GetStringChannel(0), 9);
    EXPECT_EQ(api.GetStringChannel(5), 4);
    EXPECT_EQ(api.GetSetting("threading"), "automatic");

    int w = 0, h = 0;
    float dpi = 0.0f;
    api.GetWindowSize(w, h, dpi);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 700);
    EXPECT_FLOAT_EQ(dpi, 80.0f);
    api.SetWindowSize(1600, 900, 96.0f);
    api.GetWindowSize(w, h, dpi);
    EXPECT_EQ(w, 1600);
    EXPECT_FLOAT_EQ(dpi, 96.0f);

    // Two different numbers, so that a swap of host and parameter on the way in or out would show.
    api.SetFocusParameter(PluginHostID(12), 3);
    int host = 0, parameter = 0;
    api.GetFocusParameter(host, parameter);
    EXPECT_EQ(host, 12);
    EXPECT_EQ(parameter, 3);

    // Values a module changes are what the preferences file keeps.
    api.SetGate(0.5f);
    api.SetStringChannel(2, 11);
    // The file is checked only after the controller is gone. The API came from this controller, so
    // it is not used past this line.
    controller.reset();
    const juce::String written = PreferencesFolder().getChildFile("tonvik 3.txt").loadFileAsString();
    // The text was read with plain line feeds but is written with CRLF, and with three spaces on
    // both sides of each line. The gate now has a line of its own, between input gain and
    // dynamics.
    EXPECT_TRUE(written.contains("   input gain : 5   \r\n   gate : 0.50   \r\n   dynamics : 0.75   \r\n")) << written;
    EXPECT_TRUE(written.contains("   string channels : [9,8,11,6,5,4]   \r\n")) << written;
}

TEST_F(ModuleHostLink, ControllerLogLinesReachTheConsoleRingAndTheFile)
{
    auto controller = MakeController();
    MotherModuleAPI& api = *controller->GetModuleHost();
    char c = 0;
    // Empties the ring of whatever start-up logged, one character a call until ReadLog returns
    // false, so that the exact comparison below sees only the two new lines.
    while (api.ReadLog(&c))
    {
    }
    controller->Log("first line");
    controller->GetEngine()->BroadcastMessage(2, "bad thing");
    std::string ring;
    while (api.ReadLog(&c))
        ring += c;
    EXPECT_EQ(ring, "first line\nError: bad thing\n");
    const juce::StringArray lines = LogLines(controller->GetLogFile());
    EXPECT_GE(lines.indexOf("first line"), 0);
    EXPECT_GE(lines.indexOf("Error: bad thing"), 0);
}

TEST_F(ModuleHostLink, ModuleCommandsAreQueuedOrRefusedOpenly)
{
    auto controller = MakeController();
    MotherModuleAPI& api = *controller->GetModuleHost();

    api.RunCommand(0, kCommandLoadPatch, "INTRODUCTION");
    EXPECT_EQ(controller->GetCommandQueue().GetNumReady(), 1);
    // TryPop hands the command over to the caller, hence the delete below. The cast gives null for
    // a command of another type, and the assertion then ends the test before the pointer is used.
    auto* queued = dynamic_cast<TonvikInterface::LoadPatchCommand*>(controller->GetCommandQueue().TryPop());
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->GetPath(), "INTRODUCTION");
    EXPECT_EQ(queued->controller, controller.get());
    delete queued;

    // Kinds that do not exist are not queued, and say so.
    ControllerCommandRequest unknown;
    unknown.kind = static_cast<CommandKind>(11);
    EXPECT_FALSE(controller->QueueCommand(unknown));
    EXPECT_EQ(controller->GetCommandQueue().GetNumReady(), 0);
    // Downloads have a queue of their own. The request just waits there until the test takes it
    // out and deletes it.
    api.DownloadFile("https://example.invalid/x.patch", "Patches/Tonvik/Factory", 0);
    EXPECT_EQ(controller->GetDownloadQueue().GetNumReady(), 1);
    delete controller->GetDownloadQueue().TryPop();
    const juce::StringArray lines = LogLines(controller->GetLogFile());
    EXPECT_GE(FindLine(lines, "Error: unknown command 11"), 0);
}

TEST_F(ModuleHostLink, ModuleScanRequestRebuildsTheCatalogueCount)
{
    auto controller = MakeController();
    MotherModuleAPI& api = *controller->GetModuleHost();
    juce::PluginDescription description;
    description.name = "Something";
    description.fileOrIdentifier = "/x/Something.vst3";
    description.pluginFormatName = "VST3";
    controller->GetEngine()->GetPluginList(0).addType(description);

    api.ScanForPlugins();
    // Both start with values that the call has to replace: it returns false here, yet must still
    // empty the text and fill in the count.
    std::string text = "stale";
    int count = -1;
    EXPECT_FALSE(api.GetPluginScanStatus(text, count));
    EXPECT_EQ(text, "");
    // Rebuilt from scratch: the entry added by hand is gone, the built-in
    // synths are there.
    juce::PluginDescription found;
    EXPECT_FALSE(controller->GetEngine()->FindPlugin(0, "/x/Something.vst3", found));
    EXPECT_TRUE(controller->GetEngine()->FindPlugin(0, "MDA Piano", found));
    EXPECT_EQ(count, controller->GetEngine()->GetPluginList(0).getNumTypes());
    EXPECT_TRUE(api.AbortPluginScan()); // nothing left unfinished
}

// A view's own API reads the rack rows of the controller's current patch.
TEST_F(ModuleHostLink, ViewsReadTheRackRowsOfTheCurrentPatch)
{
    auto controller = MakeController(juce::AudioProcessor::wrapperType_Standalone, "Tonvik");
    MotherModuleAPI& api = *controller->GetModuleHost();
    // The caller owns the view's API. Declared after the controller, it is destroyed before it.
    std::unique_ptr<ModuleAPI> viewApi(api.CreateModuleAPI());
    EXPECT_EQ(viewApi->GetRackRows(), 2);
    // Changed after the view's API was made, so the 3 below can come only from reading the patch
    // at each call, not from a copy of the earlier 2.
    controller->GetPatchInfo().rows = 3;
    EXPECT_EQ(api.GetRackRows(), 3);
    EXPECT_EQ(viewApi->GetRackRows(), 3);
}
