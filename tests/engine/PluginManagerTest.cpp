/*
 * Checks a rack slot's PluginManager against a real engine: loading and replacing processors,
 * passing on state and resources, and the life of the editor window. StateHost records what the
 * manager hands it, while EditorHost wraps a minimal JUCE plug-in so that a window can open. A
 * replaced processor moves to the engine's retired list and is destroyed through
 * ReleaseRetiredProcessor, which has to wait until no window holds it. The last tests follow that
 * order through two flags owned by the test and written by the destructors of the host and its
 * editor.
 */
#include "EngineTestSupport.h"
#include "PlayerTestSupport.h"
#include "core/StateTextNode.h"
#include "engine/OndrelPlayer.h"
#include "engine/PluginManager.h"
#include "engine/VSTPluginWindow.h"
#include "framework/InstrumentKind.h"
#include "framework/JUCEVSTHostProcessor.h"
#include "framework/LoadData.h"
#include "framework/MotherModuleAPI.h"
#include "tests/framework/ModuleHostTestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <thread>

namespace
{
// A rack slot's surroundings: an engine and the module host services over it.
struct ManagerRig
{
    // The API is held by pointer so that it is made only after the home folder is switched and the
    // controller has its engine.
    ManagerRig()
    {
        hosttest::UseTemporaryHome();
        controller.engine = &engine;
        api = std::make_unique<MotherModuleAPI>(&controller, "Tonvik", kInstrumentGuitar,
                                                juce::AudioProcessor::wrapperType_VST3);
        manager.SetEngine(&engine);
    }

    // Members are destroyed in reverse order: the manager goes first, while the engine it was
    // given still exists.
    enginetest::CollectingLogger log;
    OndrelEngine engine{log};
    hosttest::RecordingController controller;
    std::unique_ptr<MotherModuleAPI> api;
    PluginManager manager;
};

juce::PluginDescription Describe(const juce::String& format, const juce::String& identifier, const juce::String& name)
{
    juce::PluginDescription d;
    d.pluginFormatName = format;
    d.fileOrIdentifier = identifier;
    d.name = name;
    return d;
}

// Answers state and resource requests the way the test sets.
class StateHost : public playertest::TestHost
{
public:
    // Keeps only the address of the state, so a test can check that the very same tree arrived;
    // the tree must outlive any use of seen. The return value decides whether the manager reports
    // an error.
    bool LoadState(const LoadData& data) override
    {
        seen = data.state;
        return accepts;
    }
    std::string LoadResource(const std::string& path) override { return "took " + path; }

    bool accepts = true;
    const StateTextNode* seen = nullptr;
};

// The smallest JUCE plug-in with an editor.
class EditorPlugin : public juce::AudioProcessor
{
public:
    class Editor : public juce::AudioProcessorEditor
    {
    public:
        Editor(EditorPlugin& p) : juce::AudioProcessorEditor(p), plugin(p) { setSize(320, 200); }
        // Reports an editor deleted after its host began to go. Null flags switch the check off,
        // as in tests that only look at the window.
        ~Editor() override
        {
            if (plugin.hostGone != nullptr && *plugin.hostGone && plugin.editorOutlivedHost != nullptr)
                *plugin.editorOutlivedHost = true;
        }
        EditorPlugin& plugin;
    };

    const juce::String getName() const override { return "editor plugin"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return new Editor(*this); }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    // These point at variables of the test, not at fields of the host, so the result can still be
    // read once host and plug-in are deleted.
    bool* hostGone = nullptr;
    bool* editorOutlivedHost = nullptr;
};

// A slot processor that shows a plug-in editor (or none, when withEditor is
// false).
class EditorHost : public JUCEVSTHostProcessor
{
public:
    explicit EditorHost(bool withEditor = true, bool* gone = nullptr, bool* outlived = nullptr)
        : editor(withEditor), goneFlag(gone)
    {
        plugin.hostGone = gone;
        plugin.editorOutlivedHost = outlived;
    }
    ~EditorHost() override
    {
        // The plug-in goes with the host: an editor still open here would
        // outlive it.
        if (goneFlag != nullptr)
            *goneFlag = true;
        // The plug-in is a member, so it still exists while this body runs and can be asked for
        // its editor. This catches an editor that is open now; the editor's own destructor catches
        // one deleted later.
        if (plugin.getActiveEditor() != nullptr && plugin.editorOutlivedHost != nullptr)
            *plugin.editorOutlivedHost = true;
    }
    // createEditorIfNeeded returns the editor already open, if there is one, so repeated calls
    // don't make a second. Null stands for a plug-in without an editor.
    juce::AudioProcessorEditor* CreateEditor() override { return editor ? plugin.createEditorIfNeeded() : nullptr; }
    void GetParameterValues(juce::MemoryBlock&) override {}
    void fillInPluginDescription(juce::PluginDescription&) override {}
    std::string GetName() override { return "editor host"; }
    int GetNumPrograms() override { return 1; }
    std::string GetProgramName(int) override { return {}; }
    void SetCurrentProgram(int) override {}
    int GetNumParameters() override { return 0; }
    std::string GetParameterName(int) override { return {}; }
    double GetParameterValue(int) override { return 0.0; }
    void SetParameterValue(int, double) override {}
    bool acceptsMidi() override { return true; }
    bool producesMidi() override { return true; }

    EditorPlugin plugin;
    bool editor;
    bool* goneFlag;
};

// Counts windows across the whole JUCE desktop, not those of one manager, so callers compare with
// a count taken earlier.
int CountPluginWindows()
{
    int count = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (dynamic_cast<PluginManager::VSTPluginWindow*>(juce::Desktop::getInstance().getComponent(i)) != nullptr)
            ++count;
    return count;
}
} // namespace

// Each case starts with a processor already in the slot. The error text alone would not show that
// a failed load left it there, so the pointer is compared too.
TEST(PluginManager, LoadFailuresKeepTheSlotsProcessor)
{
    struct Case
    {
        juce::PluginDescription description;
        const char* error;
    };
    const Case cases[] = {
        // The factory makes nothing and says nothing: the manager's own texts.
        {Describe("Velmar", "", ""), "Plugin could not be loaded"},
        {Describe("Velmar", "", "Echo Box"), "Plugin Echo Box could not be loaded"},
        // The factory's reason wins.
        {Describe("Built-in", "5_5", ""), "The 5_5 module isn't available yet."},
    };
    for (const Case& c : cases)
    {
        ManagerRig rig;
        auto kept = std::make_shared<StateHost>();
        rig.manager.SetProcessor(kept);
        EXPECT_EQ(rig.manager.LoadPlugin(*rig.api, rig.engine, c.description, LoadData{}, 5), c.error);
        EXPECT_EQ(rig.manager.GetProcessor(), kept);
    }
}

TEST(PluginManager, LoadedProcessorReplacesAndRetiresTheOldOne)
{
    ManagerRig rig;
    auto old = std::make_shared<StateHost>();
    rig.manager.SetProcessor(old);
    EXPECT_EQ(rig.manager.LoadPlugin(*rig.api, rig.engine, Describe("", "Chain", ""), LoadData{}, 5), "");
    ASSERT_NE(rig.manager.GetProcessor(), nullptr);
    EXPECT_EQ(rig.manager.GetProcessor()->GetName(), "Chain");
    // The retired list is read under the engine's lock. The lock is declared after the rig and so
    // is released before the engine goes.
    const juce::ScopedLock hold(rig.engine.lock);
    // Exactly one entry: filling the empty slot retired nothing, and the load retired the
    // processor it replaced.
    ASSERT_EQ(rig.engine.retired.size(), 1u);
    EXPECT_EQ(rig.engine.retired.front().get(), old.get());
}

TEST(PluginManager, StateAndResourcesReachTheProcessorOrAreAnsweredForAnEmptySlot)
{
    ManagerRig rig;
    StateTextNode state;
    const LoadData data{&state};
    // An empty slot answers with a text instead of an empty string, which would mean success.
    EXPECT_EQ(rig.manager.SetPluginState(data), "No plugin for loading state");
    EXPECT_EQ(rig.manager.LoadResource("/tmp/hall.wav"), "Loading resource to noone");

    auto host = std::make_shared<StateHost>();
    rig.manager.SetProcessor(host);
    EXPECT_EQ(rig.manager.SetPluginState(data), "");
    EXPECT_EQ(host->seen, &state);
    // A refusal by the processor becomes the manager's own text, whereas the answer to
    // LoadResource below passes through unchanged.
    host->accepts = false;
    EXPECT_EQ(rig.manager.SetPluginState(data), "Could not load plugin state");
    EXPECT_EQ(rig.manager.LoadResource("/tmp/hall.wav"), "took /tmp/hall.wav");
}

TEST(PluginManager, ShowEditorTwiceRaisesOneWindow)
{
    ManagerRig rig;
    rig.manager.ShowEditor(); // empty slot: nothing
    EXPECT_EQ(rig.manager.GetWindow(), nullptr);

    rig.manager.SetProcessor(std::make_shared<EditorHost>());
    const int before = CountPluginWindows();
    rig.manager.ShowEditor();
    PluginManager::VSTPluginWindow* first = rig.manager.GetWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->getContentComponent()->getWidth(), 320);
    EXPECT_EQ(first->getName(), "");
    rig.manager.ShowEditor();
    EXPECT_EQ(rig.manager.GetWindow(), first);
    // The same pointer alone would not rule out a second window left on the desktop, so the count
    // is checked as well.
    EXPECT_EQ(CountPluginWindows(), before + 1);
    rig.manager.CloseWindow();
    // The count falls at once, with no message loop run in between: closing on this thread deletes
    // the window directly.
    EXPECT_EQ(CountPluginWindows(), before);
}

TEST(PluginManager, WindowKeepsItsPlaceAndANewManagerStartsAt100)
{
    ManagerRig rig;
    rig.manager.SetProcessor(std::make_shared<EditorHost>());
    rig.manager.ShowEditor();
    ASSERT_NE(rig.manager.GetWindow(), nullptr);
    EXPECT_EQ(rig.manager.GetWindow()->getPosition(), juce::Point<int>(100, 100));

    rig.manager.GetWindow()->setTopLeftPosition(260, 180);
    // Closing stores the window's place in the manager before the window goes: 100, 100 becomes
    // 260, 180, and the next ShowEditor opens there. Pointers from GetWindow are no longer valid
    // after this.
    rig.manager.GetWindow()->closeButtonPressed();
    EXPECT_EQ(rig.manager.GetWindow(), nullptr);
    EXPECT_EQ(rig.manager.windowX, 260);
    EXPECT_EQ(rig.manager.windowY, 180);
    rig.manager.ShowEditor();
    ASSERT_NE(rig.manager.GetWindow(), nullptr);
    EXPECT_EQ(rig.manager.GetWindow()->getPosition(), juce::Point<int>(260, 180));

    // A second manager, made after the first has stored 260, 180, still opens at 100, 100: the
    // place belongs to each manager and is not shared.
    ManagerRig other;
    other.manager.SetProcessor(std::make_shared<EditorHost>());
    other.manager.ShowEditor();
    ASSERT_NE(other.manager.GetWindow(), nullptr);
    EXPECT_EQ(other.manager.GetWindow()->getPosition(), juce::Point<int>(100, 100));
}

// With a null editor the manager still makes a window object but doesn't show it, and asking again
// doesn't change that. The slot belongs to the player, whose CloseAllPluginWindows has to reach
// hidden windows too.
TEST(PluginManager, WindowWithoutEditorStaysHiddenUntilThePlayerClosesIt)
{
    enginetest::CollectingLogger log;
    OndrelEngine engine{log};
    OndrelPlayer player(nullptr, &engine);
    PluginManager& slot = player.GetSlot(7);
    slot.SetProcessor(std::make_shared<EditorHost>(false));
    slot.ShowEditor();
    ASSERT_NE(slot.GetWindow(), nullptr);
    EXPECT_FALSE(slot.GetWindow()->isVisible());
    slot.ShowEditor();
    EXPECT_FALSE(slot.GetWindow()->isVisible());
    player.CloseAllPluginWindows();
    EXPECT_EQ(slot.GetWindow(), nullptr);
    EXPECT_EQ(slot.windowX, 100); // a window that never showed keeps no place
}

TEST(PluginManager, ReplacedProcessorsWindowClosesBeforeItGoes)
{
    ManagerRig rig;
    bool gone = false, outlived = false;
    // The host is passed as a temporary, so the test keeps no reference that would delay its
    // destruction. The flags are declared after the rig and die before it, so the host has to be
    // released within the test body.
    rig.manager.SetProcessor(std::make_shared<EditorHost>(true, &gone, &outlived));
    rig.manager.ShowEditor();
    ASSERT_NE(rig.manager.GetWindow(), nullptr);
    rig.manager.GetWindow()->setTopLeftPosition(150, 120);

    rig.manager.SetProcessor(std::make_shared<StateHost>());
    // On the message thread the replacement closes the window before SetProcessor returns, and its
    // place is stored as with the close button.
    EXPECT_EQ(rig.manager.GetWindow(), nullptr);
    EXPECT_EQ(rig.manager.windowX, 150);
    // Releases until the engine has nothing more it can let go; only then has the old host's
    // destructor run and set gone.
    while (rig.engine.ReleaseRetiredProcessor())
    {
    }
    EXPECT_TRUE(gone);
    EXPECT_FALSE(outlived);
}

TEST(PluginManager, ReplacementOnALoaderThreadClosesTheWindowOnTheMessageThread)
{
    ManagerRig rig;
    bool gone = false, outlived = false;
    rig.manager.SetProcessor(std::make_shared<EditorHost>(true, &gone, &outlived));
    rig.manager.ShowEditor();
    ASSERT_NE(rig.manager.GetWindow(), nullptr);

    // Joining straight away means the replacement is complete, but no message has been dispatched
    // yet, so the window is still open when the checks below run.
    std::thread loader([&] { rig.manager.SetProcessor(std::make_shared<StateHost>()); });
    loader.join();
    // The window still holds the plug-in: it cannot be deleted yet.
    EXPECT_FALSE(rig.engine.ReleaseRetiredProcessor());
    EXPECT_FALSE(gone);
    // The close was left for the message thread, so it happens only once the loop runs. When the
    // window is gone, its hold on the processor ends and the release that failed above succeeds.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(rig.manager.GetWindow(), nullptr);
    EXPECT_TRUE(rig.engine.ReleaseRetiredProcessor());
    EXPECT_TRUE(gone);
    EXPECT_FALSE(outlived);
}
