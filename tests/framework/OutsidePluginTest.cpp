// Outside plug-ins in rack slots: instances made on the message thread and
// hosted by the hosted plug-in processor. The built Tonvik 3 VST3 and VST2
// plug-ins are the real plug-ins; a small instance of our own stands in where
// a name or a teardown order must be seen.
#include "FactoryTestSupport.h"

#include "framework/CreateVST.h"
#include "framework/ExternalVSTProcessor.h"
#include "framework/HostedPluginModule.h"
#include "framework/ModuleAPIFactory.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleKinds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using factorytest::QuietLogger;
using factorytest::RecordingAPI;
using moduletest::Events;

namespace
{
// What the hosted plug-in module maker was given.
struct MakerRecord
{
    // Guards the record, since the maker may run on the message thread while a loader thread looks
    // at the calls.
    std::mutex mutex;
    // One entry for each call, holding the plug-in's name. The other fields keep only the values
    // of the latest call.
    std::vector<std::string> calls;
    std::thread::id thread;
    ModuleAPI* hostApi = nullptr;
    int host = 0, inputs = -1, outputs = -1;
    bool acceptsMidi = false, flagA = false, flagB = false, remote = false;
};
MakerRecord& Record()
{
    // Built on first use and shared by all tests, so SetUp has to empty the calls before each one.
    static MakerRecord record;
    return record;
}

class StandInModule : public moduletest::PlainModule
{
public:
    explicit StandInModule(ModuleAPI& api) : PlainModule(api, kModuleKindInstrument) {}
    // Leaves a mark in the shared event list, from which the teardown test reads the order of
    // deletion.
    ~StandInModule() override { Events().push_back("module deleted"); }
    void OnPluginChanged() override { ++changes; }
    // Counts the change notices that came through from the plug-in.
    int changes = 0;
};

// Stands in for the build's own module maker: it copies the arguments into the record, then
// returns a module that does nothing beyond counting and logging.
OndrelModule* MakeStandIn(const HostedPluginModuleArguments& a)
{
    MakerRecord& r = Record();
    const std::lock_guard<std::mutex> hold(r.mutex);
    r.calls.push_back(a.instance.getName().toStdString());
    // Taken inside the maker, so it tells which thread really built the module, whoever asked for
    // it.
    r.thread = std::this_thread::get_id();
    r.hostApi = &a.hostApi;
    r.host = a.host;
    r.inputs = a.inputChannels;
    r.outputs = a.outputChannels;
    r.acceptsMidi = a.acceptsMidi;
    r.flagA = a.flagA;
    r.flagB = a.flagB;
    r.remote = a.remote;
    // The host that asked for the module owns it from here on and deletes it in its own teardown.
    return new StandInModule(a.hostApi);
}

// A minimal plug-in instance with a chosen name.
class NamedInstance : public juce::AudioPluginInstance
{
public:
    explicit NamedInstance(const juce::String& n) : name(n) {}
    ~NamedInstance() override { Events().push_back("instance deleted"); }
    const juce::String getName() const override { return name; }
    void fillInPluginDescription(juce::PluginDescription& d) const override
    {
        d.name = name;
        d.pluginFormatName = "Test";
    }
    void prepareToPlay(double, int) override {}
    // Logged apart from the deletion, so that a test can see the host release the instance before
    // it destroys it.
    void releaseResources() override { Events().push_back("instance released"); }
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

private:
    juce::String name;
};

// Ignores the parent API and builds a test API for the given host index, so the hosts in these
// tests get no API of the real program.
std::unique_ptr<ModuleAPI> MakeTestAPI(ModuleAPI&, int hostIndex)
{
    return std::make_unique<moduletest::TestModuleAPI>(hostIndex);
}

class OutsidePlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both makers are global settings. They must be in place before a test constructs a host,
        // because the host asks for its API and module while it is being built.
        SetModuleAPIMaker(MakeTestAPI);
        SetHostedPluginModuleMaker(MakeStandIn);
        Events().clear();
        const std::lock_guard<std::mutex> hold(Record().mutex);
        // Only the calls are cleared; the remaining fields are stale until the maker runs again,
        // so a test reads them after creating a host of its own.
        Record().calls.clear();
    }
    void TearDown() override
    {
        SetHostedPluginModuleMaker(nullptr);
        SetModuleAPIMaker(nullptr);
    }

    QuietLogger logger;
    // Declared after the logger it refers to, and therefore destroyed before it.
    OndrelEngine engine{logger};
    RecordingAPI api;
};

TEST_F(OutsidePlugin, HostNameIsTheGivenTextOrThePluginsDisplayName)
{
    std::unique_ptr<juce::AudioPluginInstance> none;
    // With no instance the host still answers to the given name, but it makes no module, editor or
    // callback lock, and the module maker is never called.
    ExternalVSTProcessor empty(api, engine, 4, none, "Night", "Skins/Night.skin", "Acme", LoadData{});
    EXPECT_EQ(empty.GetName(), "Night");
    EXPECT_EQ(empty.GetModule(), nullptr);
    EXPECT_EQ(empty.CreateEditor(), nullptr);
    EXPECT_EQ(empty.getCallbackLock(), nullptr);
    EXPECT_TRUE(Record().calls.empty());

    std::unique_ptr<juce::AudioPluginInstance> instance = std::make_unique<NamedInstance>("Organ");
    ExternalVSTProcessor plain(api, engine, 4, instance, "", "", "Acme", LoadData{});
    // The constructor takes the pointer by reference and moves the instance out, which leaves the
    // caller's variable null and free for the next instance.
    EXPECT_EQ(instance, nullptr); // taken over
    EXPECT_EQ(plain.GetName(), "Organ");
    EXPECT_NE(plain.getCallbackLock(), nullptr);
    juce::PluginDescription d;
    plain.fillInPluginDescription(d);
    EXPECT_EQ(d.descriptiveName, "");

    instance = std::make_unique<NamedInstance>("Organ");
    ExternalVSTProcessor named(api, engine, 4, instance, "Church Organ", "", "Acme", LoadData{});
    // A given text wins over the plug-in's own name, Organ.
    EXPECT_EQ(named.GetName(), "Church Organ");
}

TEST_F(OutsidePlugin, OnlyTheExactCompanionNameGetsTheRemoteModule)
{
    // The match is exact: other letter case or one trailing blank already makes it an ordinary
    // plug-in.
    const std::pair<const char*, bool> cases[] = {
        {"Stratum AMP", true}, {"Stratum Amp", false}, {"Stratum AMP ", false}, {"stratum amp", false}};
    for (const auto& [name, remote] : cases)
    {
        std::unique_ptr<juce::AudioPluginInstance> instance = std::make_unique<NamedInstance>(name);
        ExternalVSTProcessor host(api, engine, 12, instance, "", "", "", LoadData{});
        ASSERT_NE(host.GetModule(), nullptr) << name;
        const std::lock_guard<std::mutex> hold(Record().mutex);
        EXPECT_EQ(Record().remote, remote) << name;
        // The first flag is the opposite of remote, while the second is set for both sorts of
        // plug-in.
        EXPECT_EQ(Record().flagA, !remote) << name;
        EXPECT_TRUE(Record().flagB) << name;
        // The module must work with the very API that its host owns, not with the one passed to
        // the host's constructor.
        EXPECT_EQ(Record().hostApi, host.GetModuleAPI());
        EXPECT_EQ(Record().host, 12);
    }
}

TEST_F(OutsidePlugin, ChangeNoticesReachTheModuleAndTheInstanceGoesBeforeIt)
{
    {
        // The inner block ends the host's life before the events are compared.
        std::unique_ptr<juce::AudioPluginInstance> instance = std::make_unique<NamedInstance>("Organ");
        // The host empties the smart pointer, so the raw one is fetched first. It stays valid as
        // long as the host lives.
        juce::AudioPluginInstance* raw = instance.get();
        ExternalVSTProcessor host(api, engine, 3, instance, "", "", "", LoadData{});
        auto* module = dynamic_cast<StandInModule*>(host.GetModule());
        ASSERT_NE(module, nullptr);
        // JUCE calls the processor's listeners directly from here, so the count can be checked at
        // once without running the message loop.
        raw->updateHostDisplay(juce::AudioProcessor::ChangeDetails().withProgramChanged(true));
        EXPECT_EQ(module->changes, 1);
        // Drops whatever was logged so far; only the teardown is left to compare.
        Events().clear();
    }
    // The instance can still send notices that end in the module, so it goes first. The module
    // refers to the API, so the API outlives it.
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"instance released", "instance deleted", "module deleted", "api freed"}));
}

// A plug-in format that, like JUCE's formats on some systems, refuses to
// create instances while the message thread is blocked: asked on the message
// thread it answers "This plug-in cannot be instantiated synchronously", from
// any other thread JUCE creates the instance through the message loop.
class MessageLoopFormat : public juce::AudioPluginFormat
{
public:
    explicit MessageLoopFormat(juce::String failure) : failure(std::move(failure)) {}
    juce::String getName() const override { return "MessageLoop"; }
    void findAllTypesForFile(juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType(const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier(const juce::String& identifier) override { return identifier; }
    bool pluginNeedsRescanning(const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist(const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins(const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

private:
    bool requiresUnblockedMessageThreadDuringCreation(const juce::PluginDescription&) const override { return true; }
    // Answers through the callback before returning, with either an instance or an error text,
    // never both.
    void createPluginInstance(const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
    {
        if (failure.isNotEmpty())
            callback(nullptr, failure);
        else
            callback(std::make_unique<NamedInstance>(d.name), {});
    }

    juce::String failure;
};

// Runs the factory on a loader thread while this thread keeps the message loop turning, once with
// a format that succeeds and once with one that fails.
TEST_F(OutsidePlugin, PluginMadeOnTheLoaderThreadAfterTheSynchronousRefusalLoadsWithoutError)
{
    // failure text of the format (empty: it makes the instance), error expected
    const std::pair<const char*, const char*> cases[] = {{"", ""}, {"The organ is broken", "The organ is broken"}};
    for (const auto& [failure, expected] : cases)
    {
        // A fresh engine for each case keeps the format and the plug-in list of the first case out
        // of the second.
        QuietLogger quiet;
        OndrelEngine ownEngine{quiet};
        // The format manager takes ownership of the raw pointer.
        ownEngine.pluginFormatManager.addFormat(new MessageLoopFormat(failure));
        juce::PluginDescription d;
        d.name = "Organ";
        // Has to equal the format's getName, by which JUCE finds the format for a description.
        d.pluginFormatName = "MessageLoop";
        d.fileOrIdentifier = "/plugins/Organ.loop";
        d.manufacturerName = "Acme";
        ownEngine.GetPluginList(0).addType(d);

        // Atomic because the loader sets it while this thread polls it. The result and error are
        // plain variables, read only after the join.
        std::atomic<bool> done{false};
        std::unique_ptr<VSTHostProcessor> result;
        juce::String error;
        std::thread loader([&] {
            result = CreateProcessorForDescription(api, ownEngine, d, LoadData{}, PluginHostID(5), error);
            done = true;
        });
        // The loader waits for work done by the message loop, so this thread must not just join.
        // 6000 rounds of 5 ms allow about 30 seconds.
        for (int i = 0; i < 6000 && !done; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        loader.join();

        // On success the text must be empty: a refusal met on the way is not to be left in the
        // error. On failure the format's own words come through unchanged.
        EXPECT_EQ(error, juce::String(expected)) << failure;
        if (*failure == 0)
        {
            auto* host = dynamic_cast<ExternalVSTProcessor*>(result.get());
            ASSERT_NE(host, nullptr) << error;
            EXPECT_EQ(host->GetName(), "Organ");
            EXPECT_NE(host->GetModule(), nullptr);
        }
        else
        {
            EXPECT_EQ(result, nullptr);
        }
    }
}

#if defined(TONVIK_VST3_BINARY) && defined(TONVIK_VST2_BINARY)

// Asks the format itself to describe the built binary, so the tests use the same description a
// scan would give.
juce::PluginDescription RealPlugin(OndrelEngine& engine, const juce::String& format)
{
    const juce::File binary(format == "VST3" ? TONVIK_VST3_BINARY : TONVIK_VST2_BINARY);
    // A VST3 binary sits inside a bundle, and the format wants the bundle folder. Three steps up
    // lead from the file past the architecture folder and Contents to the bundle; a VST2 binary is
    // used directly.
    const juce::File file =
        format == "VST3" ? binary.getParentDirectory().getParentDirectory().getParentDirectory() : binary;
    juce::OwnedArray<juce::PluginDescription> types;
    for (int i = 0; i < engine.pluginFormatManager.getNumFormats(); ++i)
        if (auto* f = engine.pluginFormatManager.getFormat(i); f->getName() == format)
            f->findAllTypesForFile(types, file.getFullPathName());
    // A non-fatal check, since the fatal kind cannot be used in a function that returns a value.
    // With no type found the caller gets an empty description.
    EXPECT_EQ(types.size(), 1) << file.getFullPathName();
    return types.isEmpty() ? juce::PluginDescription() : *types[0];
}

// The engine has no rate until Prepare is called, so the first part sees the fallback of 48000 and
// the second the engine's 44100. The block size is 128 in both.
TEST_F(OutsidePlugin, InstanceIsPreparedAtTheEnginesRateOr48kWithoutOne)
{
    for (const char* format : {"VST3", "VST"})
    {
        const juce::PluginDescription d = RealPlugin(engine, format);
        juce::String error;
        auto instance = CreatePluginInstanceForHost(engine, d, error);
        ASSERT_NE(instance, nullptr) << format << " " << error;
        EXPECT_EQ(instance->getName(), "Tonvik 3");
        EXPECT_EQ(instance->getSampleRate(), 48000.0) << format;
        EXPECT_EQ(instance->getBlockSize(), 128) << format;
        EXPECT_EQ(instance->getTotalNumOutputChannels(), 2) << format;
        // The instance came back prepared, so it is released before its pointer lets go of it.
        instance->releaseResources();
    }
    engine.Prepare(44100);
    juce::String error;
    auto instance = CreatePluginInstanceForHost(engine, RealPlugin(engine, "VST3"), error);
    ASSERT_NE(instance, nullptr) << error;
    EXPECT_EQ(instance->getSampleRate(), 44100.0);
    EXPECT_EQ(instance->getBlockSize(), 128);
    instance->releaseResources();
    engine.Release();
}

TEST_F(OutsidePlugin, UnknownPluginGivesTheFormatsMessage)
{
    juce::PluginDescription d = RealPlugin(engine, "VST3");
    // Everything else still describes the real plug-in, so the VST3 format is found and the
    // failure comes from the missing file.
    d.fileOrIdentifier = "/tmp/no/such/Plugin.vst3";
    juce::String error;
    EXPECT_EQ(CreatePluginInstanceForHost(engine, d, error), nullptr);
    EXPECT_TRUE(error.isNotEmpty());
}

// CreateVST is called off the message thread; it must hand the construction over and block until
// the host is complete.
TEST_F(OutsidePlugin, LoaderThreadResumesOnlyAfterTheMessageThreadMadeTheHost)
{
    const juce::PluginDescription d = RealPlugin(engine, "VST3");
    std::atomic<bool> done{false};
    std::unique_ptr<VSTHostProcessor> result;
    juce::String error;
    bool sawMakerBeforeReturn = false;
    std::thread loader([&] {
        result = CreateVST(api, engine, d, LoadData{}, PluginHostID(21), error);
        // Looks at the record straight after CreateVST returns. Had the call come back early, the
        // maker might not have run yet and the list would be empty.
        const std::lock_guard<std::mutex> hold(Record().mutex);
        sawMakerBeforeReturn = !Record().calls.empty();
        // Set last, so the polling loop does not stop before the result and the flag are written.
        done = true;
    });
    for (int i = 0; i < 6000 && !done; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    loader.join();
    ASSERT_NE(result, nullptr) << error;
    EXPECT_TRUE(sawMakerBeforeReturn);
    auto* host = dynamic_cast<ExternalVSTProcessor*>(result.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetName(), "Tonvik 3");
    ASSERT_NE(host->GetInstance(), nullptr);
    EXPECT_EQ(host->GetInstance()->getSampleRate(), 48000.0);
    const std::lock_guard<std::mutex> hold(Record().mutex);
    // The test's own thread pumps the loop, so its id is the one the maker must have seen, not the
    // loader's.
    EXPECT_EQ(Record().thread, std::this_thread::get_id()); // the message thread
    EXPECT_EQ(Record().inputs, 1);
    EXPECT_EQ(Record().outputs, 2);
    EXPECT_TRUE(Record().acceptsMidi);
    EXPECT_FALSE(Record().remote);
    // The id given to CreateVST arrives at the module as its host number.
    EXPECT_EQ(Record().host, 21);
}

TEST_F(OutsidePlugin, FactoryHostsAScannedPluginWithTheStandInAndTheBuildsModule)
{
    const juce::PluginDescription d = RealPlugin(engine, "VST");
    engine.GetPluginList(0).addType(d);
    juce::String error;
    // Called on the message thread itself, so no loader thread or dispatch loop is needed here.
    auto made = CreateProcessorForDescription(api, engine, d, LoadData{}, PluginHostID(8), error);
    auto* host = dynamic_cast<ExternalVSTProcessor*>(made.get());
    ASSERT_NE(host, nullptr) << error;
    EXPECT_NE(dynamic_cast<StandInModule*>(host->GetModule()), nullptr);
    EXPECT_FALSE(host->IsBypassed());
    // The first host goes before the maker is changed and before another host takes the same id,
    // 8.
    made.reset();

    // The build has a hosted plug-in module of its own.
    SetHostedPluginModuleMaker(nullptr);
    // After the reset to null the getter still returns a maker, namely the build's own.
    ASSERT_NE(GetHostedPluginModuleMaker(), nullptr);
    error.clear();
    made = CreateProcessorForDescription(api, engine, d, LoadData{}, PluginHostID(8), error);
    host = dynamic_cast<ExternalVSTProcessor*>(made.get());
    ASSERT_NE(host, nullptr) << error;
    EXPECT_NE(host->GetModule(), nullptr);
    EXPECT_EQ(dynamic_cast<StandInModule*>(host->GetModule()), nullptr);
}
#endif
} // namespace
