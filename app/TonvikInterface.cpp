/*
 * Builds, runs and tears down the application's core: module host, log, engine, audio system,
 * settings, plug-in scan and two command queues. Requests from modules become Command objects,
 * which the timer pops on the message thread, invokes and, when their work outlives Invoke, keeps
 * in a running list until they report finished. A plug-in scan in progress holds back both queues
 * and the engine update. Result texts leave through Log, which feeds the module host and the log
 * file. Construction and destruction depend on their order, because the parts hold references or
 * raw pointers to each other.
 */
#include "app/TonvikInterface.h"

#include "app/ControllerLogFile.h"
#include "app/CommandFifo.h"
#include "app/CrashLog.h"
#include "app/DownloadCommand.h"
#include "app/LoadPatchCommand.h"
#include "app/PatchCommands.h"
#include "app/PluginCommands.h"
#include "app/ResourceCommands.h"
#include "app/WindowCommands.h"
#include "app/PreferencesFile.h"
#include "app/ServerInformation.h"
#include "app/ThreadCommand.h"
#include "app/SettingsFiles.h"
#include "core/ByteBuffer.h"
#include "core/KeepUntilExit.h"
#include "core/StateTextNode.h"
#include "core/ThreadRole.h"
#include "core/juce/UserDataDirectory.h"
#include "engine/ExternalAudioSystem.h"
#include "engine/JuceAudioSystem.h"
#include "engine/StandaloneDeviceHost.h"
#include "engine/OndrelEngine.h"
#include "engine/OndrelPlayer.h"
#include "engine/StratumAmpWiring.h"
#include "framework/ChainModule.h"
#include "framework/FileTree.h"
#include "framework/ModuleCatalogue.h"
#include "framework/MotherModuleAPI.h"
#include "framework/UserDataFiles.h"
#include "io/HeaderPluginSelectorView.h"
#include "io/PluginScanFiles.h"
#include "io/PluginScanner.h"
#include "io/PluginScanTask.h"
#include "instruments/samplers/SfzGroupReader.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace
{
// Atomic because the crash handler may read it on whichever thread crashed. The constructor stores
// itself here, and the destructor clears it only if it still holds that same controller.
std::atomic<TonvikInterface*> liveController{nullptr};

// The lock and the name are function-local statics, so they are made on first use and don't depend
// on the initialisation order of other source files.
juce::CriticalSection& ProductNameLock()
{
    static juce::CriticalSection lock;
    return lock;
}

// Hands out a reference to the shared string, so a caller must hold ProductNameLock() for as long
// as it uses it.
juce::String& ProductNameValue()
{
    static juce::String name;
    return name;
}

// JUCE's crash handler (installed in the standalone program only: inside a
// host the host's own handlers stay in place). Writes "Crash:" and the stack
// back-trace to the live controller's log file, with async-signal-safe calls
// only (CrashLog); JUCE then ends the process.
void OnUnhandledException(void*)
{
    if (liveController.load() != nullptr)
        CrashLog::Write();
}
} // namespace

// ---------------------------------------------------------------------------
// Commands

bool TonvikInterface::Command::IsFinished(juce::String&)
{
    // Leaves text untouched, so RunQueue, which passes in an empty string, has nothing more to
    // post for such a command.
    return true;
}

bool TonvikInterface::Command::StopWork(int)
{
    // With no thread to wait for, true lets DestroyCommands destroy the command with the others.
    return true;
}

// ---------------------------------------------------------------------------
// Construction and destruction

int TonvikInterface::ProductVariantOf(const juce::String& name)
{
    if (name == "Tonvik" || name == "Brisola")
        return 10;
    if (name == "Arvane")
        return 30;
    return 0;
}

juce::String TonvikInterface::GetProductName()
{
    // The returned copy is made before the lock is released, so a controller being built on
    // another thread can't change the string midway.
    const juce::ScopedLock hold(ProductNameLock());
    return ProductNameValue();
}

TonvikInterface* TonvikInterface::GetLiveController()
{
    return liveController.load();
}

std::string TonvikInterface::GetPatchesDirectory()
{
    return GetUserDataDirectory("Patches/" + GetProductName().toStdString());
}

TonvikInterface::TonvikInterface(const juce::String& product, const juce::String& versionText,
                                 juce::AudioProcessor::WrapperType wrapper, const juce::String& welcomeExtra)
    : productName(product), version(versionText), wrapperType(wrapper), productVariant(ProductVariantOf(product)),
      currentPatch(PatchInfo::MakeNew()), commandQueue(std::make_unique<CommandFifo>()),
      downloadQueue(std::make_unique<CommandFifo>())
{
    // Made first, because Log, the tracking settings, the engine's player and the server
    // information all go through it. Until the logger exists, Log reaches the module host only.
    moduleHost = std::make_unique<MotherModuleAPI>(this, productName.toStdString(), productVariant,
                                                   static_cast<int>(wrapperType));

    // The patches and skins folders exist from the start.
    OpenFileTree(("Patches/" + productName).toRawUTF8(), false, true);
    OpenFileTree("Skins", false, true);

    {
        const juce::ScopedLock hold(ProductNameLock());
        ProductNameValue() = productName;
    }
    // Set before the crash handler is installed, since the handler writes nothing while this
    // pointer is null.
    liveController.store(this);
    if (IsStandalone())
        juce::SystemStats::setApplicationCrashHandler(OnUnhandledException);

    const juce::String welcome = productName + " " + version + " - " + welcomeExtra + " " + "64-bit";
    logger = std::make_unique<juce::FileLogger>(GetLogFile(), welcome, kMaxInitialLogBytes);
    // Opened after the FileLogger, whose constructor creates the file and trims an old one that
    // exceeds the size limit.
    if (IsStandalone())
        CrashLog::Open(GetLogFile());
    Log("Log file: " + GetLogFile().getFullPathName());
    Log(productName + " " + version);

    // The engine gets the logger by reference, so the logger must outlive it. The destructor
    // therefore resets the engine early and the logger last.
    engineOwner = std::make_unique<OndrelEngine>(*logger);
    // The first player pushed is player 0, the one GetPlayer() returns and every rack access goes
    // through.
    engineOwner->players.push_back(std::make_shared<OndrelPlayer>(moduleHost.get(), engineOwner.get()));

    Log("User Directory: " + GetUserDataFolder().getFullPathName());
    Log("Setup Ondrel Engine");

    engineOwner->AddObserver(this);
    engineOwner->GetPlatform().AddObserver(this);

    audioSystem = std::make_unique<ExternalAudioSystem>(*engineOwner, productName);
    engineOwner->SetAudioSystem(audioSystem.get());

    // Player 0's output stage: everything in the rack after the tracker.
    if (auto* player = dynamic_cast<OndrelPlayer*>(engineOwner->players.front().get()))
        player->SetOutputProcessing(std::make_unique<StratumAmpWiring>(moduleHost.get()));

    // Without a valid folder the start goes on: the settings map stays empty and the tracking
    // values remain those of the module host.
    const auto preferences = OpenFileTree(PreferencesFile::kFolder, false, true);
    if (preferences == nullptr || !preferences->IsValid())
        Log("Error! No Preferences Folder");
    else
        ReadSettingsFiles(*preferences);

    // Made once the settings are read: they hold the service's address.
    serverInformation = std::make_unique<ServerInformation>(*moduleHost);
    // Scans run in a child: the program started again with "scan". Only the
    // standalone program can be started; in the plug-ins (and in any host
    // that is no application of ours) the scan ends at once.
    scannerFactory = [this](bool clean, const std::string& folder) -> std::shared_ptr<PluginScanTask> {
        auto started = std::make_shared<PluginScanner>();
        if (!IsStandalone() || !juce::JUCEApplicationBase::isStandaloneApp())
            started->program = juce::File();
        started->StartScan(clean, true, folder);
        return started;
    };
    // A click on a chain slot opens the module browser for it.
    ChainModule::SetSlotBrowserMaker(&HeaderPluginSelectorView::Make);
    // The browser lists the groups of SFZ banks.
    InstallSfzGroupReader();

    // Started last, because a tick uses the engine, the module host and both queues.
    startTimer(kTimerMilliseconds);
}

void TonvikInterface::ReadSettingsFiles(FileTree& preferences)
{
    {
        // Read gets copies of the current tracking values and editor size as its starting point.
        // They are written back only when it returns true, so a failed read leaves the live values
        // alone. The local width and height are needed because the members are atomics.
        TrackingSettings tracking = GetTrackingSettings();
        // Held over all three files, because the helpers fill the settings map directly instead of
        // going through SetSetting. Other threads see the map either before or after the whole
        // load.
        const juce::ScopedLock hold(settingsLock);
        int width = editorWidth, height = editorHeight;
        if (PreferencesFile::Read(preferences, tracking, settings, width, height))
        {
            SetTrackingSettings(tracking);
            SetEditorSize(width, height);
        }
        if (const auto directories = SettingsFiles::Read(preferences, "directories.txt"))
            SettingsFiles::ApplyDirectories(*directories, settings);
        if (const auto services = SettingsFiles::Read(preferences, "services.txt"))
            SettingsFiles::ApplyServices(*services, settings);
    }
    // The style belongs to the module host and not to the settings map, so it is applied after
    // settingsLock has been released.
    if (const auto styleFile = SettingsFiles::Read(preferences, "style.txt"))
        SettingsFiles::ApplyStyle(*styleFile, moduleHost->EditStyle());
    if (const auto network = SettingsFiles::Read(preferences, "network.txt"))
        if (SettingsFiles::UsesUdpDisplay(*network, productName.toStdString()))
            useUdpDisplay = true;
}

TonvikInterface::~TonvikInterface()
{
    // No tick may run while the members go away.
    stopTimer();

    // A plug-in scan writes the files the next start reads: let it finish,
    // but not for ever. A scan still running after the grace time is asked
    // to stop (the scanner then kills its child); one that does not even then
    // is dropped.
    for (int waited = 0; auto scan = std::atomic_load(&scanner); waited += 100)
    {
        // The wait runs in steps of 100 ms. With 10000 ms of grace and 5000 ms more for stopping,
        // an unfinished scan is asked to stop when waited is 10000 and dropped when it is 15000.
        // Without a scan the loop body never runs.
        if (scan->IsDone() || waited >= kScanShutdownGraceMs + kScanStopGraceMs)
        {
            std::atomic_store(&scanner, std::shared_ptr<PluginScanTask>());
            break;
        }
        // The test for equality makes the request go out once. It works only while the grace time
        // is a multiple of the 100 ms step; another value would be stepped over.
        if (waited == kScanShutdownGraceMs)
            scan->RequestStop();
        juce::Thread::sleep(100);
    }

    // Queued commands never run now; running ones end their work in their
    // destructors, before anything they use is torn down.
    DestroyCommands();

    // Saved after the commands are gone, so settings they changed are included, and while the
    // module host still exists, because the tracking values are read from it.
    SavePreferences();

    Log("Stopping Ondrel Engine");
    // The platform is reached through the engine, so this has to happen before the engine is
    // reset.
    engineOwner->GetPlatform().RemoveObserver(this);

    Log("Destroying Ondrel Engine");
    engineOwner.reset();

    Log("Destroying audio system");
    audioSystem.reset();

    Log("Destroying interface");
    TonvikInterface* self = this;
    // Clears the pointer only if it still names this controller. If A is built and then B,
    // destroying A leaves B live and the crash log open. The local self is needed because a failed
    // exchange overwrites its first argument.
    if (liveController.compare_exchange_strong(self, nullptr) && IsStandalone())
        CrashLog::Close();

    standaloneAudioSystem.reset();

    // The server-information fetcher, the module host services and, last,
    // the logger.
    serverInformation.reset();
    moduleHost.reset();
    // Last, so that text logged while the other parts are torn down still reaches the file. Log
    // checks both pointers for null and so works at every stage of this sequence.
    logger.reset();
}

void TonvikInterface::DestroyCommands()
{
    runningDownloads.clear();
    // TryPop hands over ownership as a raw pointer, so what is popped here must be deleted here.
    while (auto* download = downloadQueue->TryPop())
        delete download;
    const juce::ScopedLock hold(lock);
    while (auto* command = commandQueue->TryPop())
        delete command;
    // All running commands share one deadline. With a grace of 10000 ms, if the first takes 4000
    // ms to end, the second gets 6000; once the time is used up, later ones get 0 but are still
    // asked to stop. The unsigned subtraction stays right when the millisecond counter wraps.
    const juce::uint32 start = juce::Time::getMillisecondCounter();
    for (auto& command : runningCommands)
    {
        const int waited = static_cast<int>(juce::Time::getMillisecondCounter() - start);
        // A command that stopped stays in the list for the clear() below. A ThreadCommand's
        // destructor then waits again, but returns at once because its thread has ended.
        if (command->StopWork(std::max(0, commandStopGraceMs - waited)))
            continue;
        Log("Error: a command thread did not end within " + juce::String(commandStopGraceMs) +
            " ms of shut-down and is left running");
        // Its thread may still write into it: keep it, never wait again.
        KeepUntilExit(std::shared_ptr<Command>(std::move(command)));
    }
    // Commands handed to KeepUntilExit left null pointers behind, so this destroys only those
    // whose thread has ended.
    runningCommands.clear();
}

// ---------------------------------------------------------------------------
// System

JuceAudioSystem* TonvikInterface::GetStandaloneAudioSystem()
{
    // Made on first use over the device manager of the standalone program's
    // main window; none in the plug-ins or before that window exists.
    if (standaloneAudioSystem == nullptr && IsStandalone())
        if (auto* host = StandaloneDeviceHost::FindOnDesktop())
            if (auto* manager = host->GetStandaloneDeviceManager())
                standaloneAudioSystem = std::make_unique<JuceAudioSystem>(*manager);
    // While no device manager can be found nothing is stored, so a later call searches again.
    return standaloneAudioSystem.get();
}

juce::File TonvikInterface::GetLogFile() const
{
    return GetControllerLogFile(productName, wrapperType);
}

// ---------------------------------------------------------------------------
// Log

void TonvikInterface::Log(const juce::String& text, bool toUser)
{
    if (moduleHost != nullptr)
    {
        if (toUser)
            moduleHost->PostMessage(text.toStdString()); // the ring and the pending message
        else
            moduleHost->LogText(text.toRawUTF8(), true);
    }
    if (logger != nullptr)
        logger->logMessage(text);
}

void TonvikInterface::PostMessage(const juce::String& text)
{
    Log(text, true);
}

// Writes to the file alone. Unlike Log it does not go back through the module host, which can
// reach this method through ModuleHostController.
void TonvikInterface::LogToFile(const std::string& text)
{
    if (logger != nullptr)
        logger->logMessage(juce::String::fromUTF8(text.c_str()));
}

// A level outside the four named ones is logged without a prefix. Log is called without toUser, so
// even an engine error does not become the pending user message.
void TonvikInterface::OnMessage(int level, const juce::String& text)
{
    const char* prefix = "";
    switch (level)
    {
        case kMessageWarning: prefix = "Warning: "; break;
        case kMessageError: prefix = "Error: "; break;
        case kMessageNotification: prefix = "Notification: "; break;
        case kMessageComment: prefix = "Comment: "; break;
        default: break;
    }
    Log(prefix + text);
}

// ---------------------------------------------------------------------------
// Settings

void TonvikInterface::SetSetting(const std::string& key, const std::string& value)
{
    const juce::ScopedLock hold(settingsLock);
    settings[key] = value;
}

std::string TonvikInterface::GetSetting(const std::string& key)
{
    const juce::ScopedLock hold(settingsLock);
    // Looked up with find, because operator[] would add an empty entry for each unknown key, and
    // SavePreferences passes the whole map to the preferences file.
    const auto found = settings.find(key);
    return found != settings.end() ? found->second : std::string();
}

std::map<std::string, std::string> TonvikInterface::GetSettings() const
{
    // Returns a copy, so the caller can go through the settings without holding the lock.
    const juce::ScopedLock hold(settingsLock);
    return settings;
}

TrackingSettings TonvikInterface::GetTrackingSettings() const
{
    // These values live in the module host and not in the settings map, so the module host must
    // exist when this is called.
    TrackingSettings values;
    values.inputGain = moduleHost->GetInputGain();
    values.gate = moduleHost->GetGate();
    values.dynamics = moduleHost->GetDynamics();
    for (int s = 0; s < TrackingSettings::kStrings; ++s)
        values.stringChannels[s] = moduleHost->GetStringChannel(s);
    return values;
}

void TonvikInterface::SetTrackingSettings(const TrackingSettings& values)
{
    moduleHost->SetInputGain(values.inputGain);
    moduleHost->SetGate(values.gate);
    moduleHost->SetDynamics(values.dynamics);
    for (int s = 0; s < TrackingSettings::kStrings; ++s)
        moduleHost->SetStringChannel(s, values.stringChannels[s]);
}

void TonvikInterface::SetWindowSize(int width, int height, float dpi)
{
    // Each value is atomic by itself; the three are not updated as one unit.
    displayWidth = width;
    displayHeight = height;
    displayDpi = dpi;
}

void TonvikInterface::GetWindowSize(int& width, int& height, float& dpi) const
{
    width = displayWidth.load();
    height = displayHeight.load();
    dpi = displayDpi.load();
}

void TonvikInterface::SetFocusParameter(int host, int parameter)
{
    focusHost = host;
    focusParameter = parameter;
}

void TonvikInterface::GetFocusParameter(int& host, int& parameter) const
{
    host = focusHost.load();
    parameter = focusParameter.load();
}

bool TonvikInterface::SavePreferences()
{
    // Works on copies, so settingsLock is already free when the file is written. An empty error
    // text from Write means success.
    const std::string text =
        PreferencesFile::Render(GetTrackingSettings(), GetSettings(), editorWidth.load(), editorHeight.load());
    const std::string error = PreferencesFile::Write(text);
    if (!error.empty())
    {
        Log(juce::String::fromUTF8(error.c_str()));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Commands and the timer

bool TonvikInterface::IsIdle()
{
    // The timer holds this lock for the whole of RunQueue on the command queue. Another thread
    // therefore waits until a command that has been popped is either done or in the running list,
    // and can't see the gap between the two as idle.
    const juce::ScopedLock hold(lock);
    return commandQueue->GetNumReady() == 0 && runningCommands.empty();
}

// The running list holds at most one command. Commands that complete inside Invoke follow each
// other within one tick, and the first that stays unfinished ends the loop. With A immediate, B on
// a thread and C behind them, one tick runs A and starts B; C starts in the tick that finds B
// finished.
void TonvikInterface::RunQueue(CommandFifo& queue, std::vector<std::unique_ptr<Command>>& running,
                               bool invokeTextsToLog)
{
    TONVIK_CHECK_THREAD_ROLE(ThreadRole::Message); // thread-role check
    if (!running.empty())
    {
        juce::String text;
        if (running.front()->IsFinished(text))
        {
            if (text.isNotEmpty())
                PostMessage(text);
            running.clear();
        }
    }
    while (running.empty())
    {
        // Owned from the moment it is popped, so the command is destroyed on every path that
        // doesn't move it to the running list.
        std::unique_ptr<Command> command(queue.TryPop());
        if (command == nullptr)
            break;
        juce::String text;
        bool invoked = true;
        try
        {
            text = command->Invoke();
        }
        catch (const std::exception& e)
        {
            text = "Error: a command failed: " + juce::String(e.what());
            // Keeps a failed command out of the running list. A ThreadCommand that threw before
            // starting its thread would never report finished, and everything queued behind it
            // would wait for ever.
            invoked = false;
        }
        if (text.isNotEmpty())
        {
            if (invokeTextsToLog)
                moduleHost->LogText(text.toRawUTF8(), true);
            else
                PostMessage(text);
        }
        // Work on a thread of its own may end before this first look: its
        // text is posted as that of a command that finished while running.
        // A command that did its work in Invoke has said what it had to say.
        juce::String finishedText;
        if (invoked && !command->IsFinished(finishedText))
            running.push_back(std::move(command));
        else if (invoked && finishedText.isNotEmpty() && dynamic_cast<ThreadCommand*>(command.get()) != nullptr)
            PostMessage(finishedText);
    }
}

void TonvikInterface::timerCallback()
{
    TONVIK_CHECK_THREAD_ROLE(ThreadRole::Message); // thread-role check and mark
    TONVIK_THREAD_ROLE_SCOPE(ThreadRole::Message);
    if (auto scan = std::atomic_load(&scanner))
    {
        // While a scan is unfinished the tick ends here: no engine update, no downloads and no
        // commands. They stay queued until the tick that finds the scan done.
        if (!scan->IsDone())
            return;
        std::atomic_store(&scanner, std::shared_ptr<PluginScanTask>());
        // Also sets catalogueBuilt, so when a scan was requested before the first tick, the
        // catalogue is not built a second time just below.
        RunCatalogueStep();
    }
    // Start-up work is done by the first tick: the catalogue is built once.
    if (!catalogueBuilt)
        RunCatalogueStep();
    engineOwner->Update();
    // Runs outside the lock, which covers the command queue only; IsIdle doesn't count downloads.
    RunQueue(*downloadQueue, runningDownloads, true);
    const juce::ScopedLock hold(lock);
    RunQueue(*commandQueue, runningCommands, false);
}

// ---------------------------------------------------------------------------
// Plug-in scans

void TonvikInterface::ScanForPlugins(bool clean, bool scan, const std::string& folder)
{
    // A finished scan also counts until the next tick has collected it, so its results are taken
    // into the catalogue before another scan can start.
    if (std::atomic_load(&scanner) != nullptr)
        return;
    Log("Scan for plugins");
    if (scan)
    {
        // The old results are deleted before the scanner starts, so nothing the new scan writes
        // can be lost.
        if (clean)
            GetPluginsDataDirectory().deleteRecursively(false);
        std::shared_ptr<PluginScanTask> started;
        // Calling an empty std::function would throw. An unset factory and one that returns null
        // both end in the error below, with no scan stored.
        if (scannerFactory)
            started = scannerFactory(clean, folder);
        if (started == nullptr)
        {
            Log("Error: no plugin scanner in this build, the scan was not started");
            return;
        }
        // The shared pointer itself is swapped atomically, as the status methods load it the same
        // way. Each works on its own copy, which keeps the task alive even if the timer drops it
        // meanwhile.
        std::atomic_store(&scanner, started);
        return;
    }
    if (clean)
        GetUserDataFolder("Plugins").deleteRecursively();
    RunCatalogueStep();
}

void TonvikInterface::RunCatalogueStep()
{
    // The module catalogue is rebuilt into the engine's lists; the count is
    // that of the default list.
    BuildModuleCatalogue(*moduleHost, *engineOwner);
    catalogueBuilt = true;
    // Kept as an atomic copy, so asking for the count doesn't touch the engine's list.
    knownPluginCount = engineOwner->GetPluginList(0).getNumTypes();
}

bool TonvikInterface::IsPluginScanRunning() const
{
    // Differs from HasPluginScan for a scan that is done but not yet collected by the timer: this
    // returns false, HasPluginScan true.
    const auto scan = std::atomic_load(&scanner);
    return scan != nullptr && !scan->IsDone();
}

bool TonvikInterface::HasPluginScan() const
{
    return std::atomic_load(&scanner) != nullptr;
}

bool TonvikInterface::AbortPluginScan()
{
    const auto scan = std::atomic_load(&scanner);
    if (scan == nullptr)
        return true;
    // Only asks. The scanner pointer stays set until the timer finds the task done, so after a
    // false result the caller can ask again.
    scan->RequestStop();
    return scan->IsDone();
}

bool TonvikInterface::GetPluginScanStatus(std::string& line, int& count)
{
    // Set before the scan is looked at, so the count is filled in even when the method returns
    // false.
    count = knownPluginCount;
    line.clear();
    const auto scan = std::atomic_load(&scanner);
    if (scan == nullptr || scan->IsDone())
        return false;
    // Hands out one line per call, so a caller polls. True with an empty line means the scan is
    // still running but has nothing new to say.
    juce::String popped;
    if (scan->PopLogLine(popped))
        line = popped.toStdString();
    return true;
}

// ---------------------------------------------------------------------------
// Commands asked for by modules

bool TonvikInterface::QueueCommand(const ControllerCommandRequest& request)
{
    // Stays null when the kind matches no case, which is how an unknown request is recognised
    // after the switch.
    std::unique_ptr<Command> command;
    switch (request.kind)
    {
        case kCommandShowPluginWindow: command = std::make_unique<ShowExternalPluginWindowCommand>(request.host); break;
        case kCommandCloseAllPluginWindows: command = std::make_unique<CloseAllExternalVSTWindowsCommand>(); break;
        case kCommandClearPatch: command = std::make_unique<ClearPatchCommand>(); break;
        case kCommandLoadPatch: command = std::make_unique<LoadPatchCommand>(request.text); break;
        case kCommandSavePatch: command = std::make_unique<SavePatchCommand>(); break;
        case kCommandSharePatch: command = std::make_unique<SharePatchCommand>(); break;
        case kCommandLoadPlugin:
            // The text is UTF-8, which juce::String's plain char constructor does not decode, so
            // it is converted explicitly.
            command = std::make_unique<LoadPluginCommand>(request.route, juce::String::fromUTF8(request.text.c_str()),
                                                          request.host);
            break;
        case kCommandMovePlugin: command = std::make_unique<MovePluginCommand>(request.number, request.route); break;
        case kCommandBrowseResource:
            command = std::make_unique<BrowseResourceCommand>(request.host, request.text);
            break;
        case kCommandLoadResource: command = std::make_unique<LoadResourceCommand>(request.host, request.text); break;
    }
    if (command == nullptr)
    {
        Log("Error: unknown command " + juce::String(static_cast<int>(request.kind)));
        return false;
    }
    // Must come before the push: once queued, the command belongs to the queue and the timer may
    // run it.
    command->controller = this;
    return PushCommand(*commandQueue, std::move(command));
}

bool TonvikInterface::QueueDownload(const std::string& url, const std::string& folder, int overwrite)
{
    auto command = std::make_unique<DownloadCommand>(url, folder, overwrite != 0);
    command->controller = this;
    return PushCommand(*downloadQueue, std::move(command));
}

// ---------------------------------------------------------------------------
// Rack. Module loading, patch files and the built-in racks have files of
// their own (MakeChainEntry.cpp, PatchFiles.cpp, ReadPatch.cpp,
// BuiltInPatches.cpp).

OndrelPlayer* TonvikInterface::GetPlayer() const
{
    // Null before the engine is made, after it is reset, and when the first player is of another
    // type, so callers check the result.
    if (engineOwner == nullptr || engineOwner->players.empty())
        return nullptr;
    return dynamic_cast<OndrelPlayer*>(engineOwner->players.front().get());
}

std::shared_ptr<VSTHostProcessor> TonvikInterface::GetSlot(int index) const
{
    OndrelPlayer* player = GetPlayer();
    // Index 0 is refused here but accepted by GetRackSlot: GetSlot(0) is empty, while
    // GetRackSlot(0) returns the first slot. Code that needs slot 0 has to go through GetRackSlot.
    if (player == nullptr || index <= 0 || index >= OndrelPlayer::kSlots)
        return {};
    return player->GetSlot(index).GetProcessor();
}

PluginManager* TonvikInterface::GetRackSlot(int index) const
{
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr || index < 0 || index >= OndrelPlayer::kSlots)
        return nullptr;
    // Points into the player, which keeps ownership; the pointer must not be used after the engine
    // has gone.
    return &player->GetSlot(index);
}

void TonvikInterface::EnableOutputProcessing(bool enable)
{
    if (OndrelPlayer* player = GetPlayer())
        player->EnableOutputProcessing(enable);
}

void TonvikInterface::CloseAllPluginWindows()
{
    if (OndrelPlayer* player = GetPlayer())
        player->CloseAllPluginWindows();
}

void TonvikInterface::ReleasePlayer()
{
    if (OndrelPlayer* player = GetPlayer())
    {
        // The player itself stays in the engine's list, and GetPlayer() still returns it
        // afterwards.
        player->CloseAllPluginWindows();
        player->StopLiveTrack();
    }
}
