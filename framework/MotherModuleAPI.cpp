#include "framework/MotherModuleAPI.h"
#include "framework/SecretModuleAPI.h"

#include "core/juce/UserDataDirectory.h"
#include "engine/OndrelEngine.h"
#include "engine/PluginDisplayName.h"
#include "framework/ModuleHostController.h"
#include "framework/MotherFileTree.h"
#include "framework/OpenWebAddress.h"
#include "framework/UserDataFiles.h"

#include <climits>
#include <cstdio>

namespace
{
const char* const kReadmeText = "This folder contains user data for Corvane software. If you delete this folder, "
                                "you will loose your Patches and settings.\n";

int64_t PackRange(int lowest, int highest)
{
    return static_cast<int64_t>(static_cast<uint32_t>(lowest)) |
           (static_cast<int64_t>(static_cast<uint32_t>(highest)) << 32);
}
} // namespace

MotherModuleAPI::MotherModuleAPI(ModuleHostController* controllerToUse, const std::string& productName,
                                 int instrumentKindToUse, int wrapperType)
    : controller(controllerToUse)
{
    instrumentKind.store(instrumentKindToUse);
    noteRange.store(PackRange(40, 103));
    static constexpr int32_t defaultChannels[kStrings] = {7, 6, 5, 4, 3, 2};
    for (int i = 0; i < kStrings; ++i)
        stringChannels[i].store(defaultChannels[i]);
    hostInfo.productName = productName;
    hostInfo.version = kVersion;
    hostInfo.hostKind = HostKindForWrapperType(wrapperType);

    const juce::File readme = GetUserDataFolder().getChildFile("readme.txt");
    if (!readme.existsAsFile())
        WriteTextFile("readme.txt", kReadmeText, false); // a failure shows in the check below
    juce::FileInputStream check(readme);
    if (!readme.existsAsFile() || !check.openedOk())
    {
        LogText("Error: cannot access shared data folder!", true);
        return;
    }
    registeredExtensions.push_back("sfz");
    RegisterImportScripts();
}

MotherModuleAPI::~MotherModuleAPI()
{
    stopTimer();
}

void MotherModuleAPI::RegisterImportScripts()
{
    std::unique_ptr<FileTree> lua = OpenFileTree("Lua", false, true);
    if (lua == nullptr)
        return;
    juce::StringArray paths;
    lua->ListFiles(paths, true, "*.lua");
    for (const juce::String& path : paths)
    {
        // Only scripts directly in the folder: "Import.<extension>.lua".
        if (!path.startsWithIgnoreCase("Import."))
            continue;
        const juce::String extension =
            path.fromFirstOccurrenceOf("Import.", false, true).upToFirstOccurrenceOf(".lua", false, true).toLowerCase();
        if (extension.isEmpty())
            continue;
        const std::string text = extension.toStdString();
        if (std::find(registeredExtensions.begin(), registeredExtensions.end(), text) == registeredExtensions.end())
            registeredExtensions.push_back(text);
    }
}

OndrelEngine* MotherModuleAPI::GetEngine() const
{
    return controller != nullptr ? controller->GetEngine() : nullptr;
}

int MotherModuleAPI::ParseIntOrZero(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return 0;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<int64_t>(INT_MAX) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return 0;
    return static_cast<int>(value);
}

// Lifetime, messages, settings ---------------------------------------------------

void MotherModuleAPI::Assert(bool)
{
    // The assertion handler of this program does nothing.
}

void MotherModuleAPI::PostMessage(const std::string& text)
{
    LogText(text.c_str(), true);
    const juce::SpinLock::ScopedLockType hold(pendingLock);
    pendingMessage = text;
}

std::string MotherModuleAPI::TakeMessage()
{
    const juce::SpinLock::ScopedLockType hold(pendingLock);
    std::string message = std::move(pendingMessage);
    pendingMessage.clear();
    return message;
}

ModuleAPI* MotherModuleAPI::CreateModuleAPI()
{
    return new SecretModuleAPI(this, 0);
}

std::string MotherModuleAPI::GetSetting(const std::string& key)
{
    return controller != nullptr ? controller->GetSetting(key) : std::string();
}

void MotherModuleAPI::LogText(const char* text, bool force)
{
    if (!force && !verboseLog.load(std::memory_order_relaxed))
        return;
    log.WriteLine(text);
}

bool MotherModuleAPI::ReadLog(char* out)
{
    if (out == nullptr)
        return false;
    return log.Read(out[0]);
}

void MotherModuleAPI::OpenURL(const std::string& url)
{
    if (!OpenWebAddress(url))
        LogText(("Not opened (only http and https addresses open): " + url).c_str(), true);
}

void MotherModuleAPI::DownloadFile(const std::string& url, const std::string& folder, int flag)
{
    if (controller != nullptr)
        controller->QueueDownload(url, folder, flag);
}

FileTree* MotherModuleAPI::OpenPatchesTree()
{
    return new MotherFileTree(GetUserDataFolder(), "Patches/" + juce::String::fromUTF8(hostInfo.productName.c_str()),
                              true);
}

bool MotherModuleAPI::IsKnownFileType(const std::string& name)
{
    const size_t dot = name.rfind('.');
    std::string extension = (dot == std::string::npos || dot + 1 == name.size()) ? name : name.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(registeredExtensions.begin(), registeredExtensions.end(), extension) != registeredExtensions.end();
}

// Engine ------------------------------------------------------------------------

void MotherModuleAPI::GetSampleRate(int& rate, int& frames)
{
    const OndrelEngine* engine = GetEngine();
    rate = engine != nullptr ? engine->GetSampleRate() : 0;
    frames = OndrelEngine::kBlockSize;
}

void MotherModuleAPI::GetHostBlockSize(int& frames, int& level)
{
    const OndrelEngine* engine = GetEngine();
    frames = engine != nullptr ? engine->GetHostBlockSize() : 0;
    level = engine != nullptr ? engine->fifoResetLevel.load() : 0;
}

int MotherModuleAPI::IsPatchStepperActive()
{
    const OndrelEngine* engine = GetEngine();
    return engine != nullptr ? engine->patchStepper.load() : 0;
}

int MotherModuleAPI::GetRackRows()
{
    return controller != nullptr ? controller->GetRackRows() : 2;
}

std::string MotherModuleAPI::GetPatchPath()
{
    return controller != nullptr ? controller->GetCurrentPatchPath() : std::string();
}

const PatchInfo& MotherModuleAPI::GetPatchInfo()
{
    const PatchInfo* info = controller != nullptr ? controller->GetCurrentPatchInfo() : nullptr;
    return info != nullptr ? *info : ModuleAPI::GetPatchInfo();
}

const KeyState& MotherModuleAPI::GetKeyState()
{
    return controller != nullptr ? controller->GetKeyState() : noKeys;
}

void MotherModuleAPI::ScanForPlugins()
{
    if (controller != nullptr)
        controller->ScanForPlugins();
}

bool MotherModuleAPI::GetPluginScanStatus(std::string& text, int& count)
{
    text.clear();
    count = 0;
    if (controller == nullptr)
        return false;
    return controller->GetPluginScanStatus(text, count);
}

bool MotherModuleAPI::AbortPluginScan()
{
    if (controller == nullptr || !controller->HasPluginScan())
        return true;
    LogText("Abort plugin scanning", true);
    controller->LogToFile("Abort plugin scanning");
    return controller->AbortPluginScan();
}

std::vector<PluginListEntry> MotherModuleAPI::GetPluginList(int category)
{
    std::vector<PluginListEntry> entries;
    OndrelEngine* engine = GetEngine();
    if (engine == nullptr)
        return entries;
    const juce::Array<juce::PluginDescription> descriptions = engine->GetPluginList(category).getTypes();
    for (const juce::PluginDescription& d : descriptions)
    {
        if (d.name.isEmpty())
            continue;
        entries.push_back({GetPluginDisplayName(d).toStdString(), d.fileOrIdentifier.toStdString(),
                           d.manufacturerName.toStdString(), d.category.toStdString()});
    }
    return entries;
}

void MotherModuleAPI::SetPendingFile(const juce::File* path)
{
    if (path == nullptr)
    {
        startTimer(100);
        return;
    }
    const juce::SpinLock::ScopedLockType hold(pendingLock);
    pendingFile = *path;
}

bool MotherModuleAPI::TakePendingFile(juce::File& out)
{
    const juce::SpinLock::ScopedLockType hold(pendingLock);
    if (pendingFile == juce::File())
        return false;
    out = pendingFile;
    pendingFile = juce::File();
    return true;
}

void MotherModuleAPI::timerCallback()
{
    stopTimer();
    chooser = std::make_unique<juce::FileChooser>("Please select the file you want to load...", juce::File(),
                                                  juce::String(), true, false, nullptr);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [this](const juce::FileChooser& fc) {
                             const juce::File chosen = fc.getResult();
                             if (chosen == juce::File())
                                 return;
                             const juce::SpinLock::ScopedLockType hold(pendingLock);
                             pendingFile = chosen;
                         });
}

// Commands ------------------------------------------------------------------------

void MotherModuleAPI::QueueCommand(const ControllerCommandRequest& request)
{
    if (controller != nullptr)
        controller->QueueCommand(request);
}

void MotherModuleAPI::RunCommand(int host, CommandKind kind, const std::string& text)
{
    ControllerCommandRequest request;
    request.kind = kind;
    switch (kind)
    {
        case kCommandShowPluginWindow: request.host = host; break;
        case kCommandCloseAllPluginWindows:
        case kCommandClearPatch:
        case kCommandSavePatch:
        case kCommandSharePatch: break;
        case kCommandLoadPatch: request.text = text; break;
        case kCommandBrowseResource:
        case kCommandLoadResource:
            request.host = host;
            request.text = text;
            break;
        default: return; // plug-in loads and moves have their own operations
    }
    QueueCommand(request);
}

void MotherModuleAPI::LoadPlugin(PluginHostID& host, CommandKind kind, const std::string& description)
{
    if (kind != kCommandLoadPlugin)
        return;
    ControllerCommandRequest request;
    request.kind = kind;
    request.host = host.host;
    request.text = description;
    QueueCommand(request);
}

void MotherModuleAPI::LoadPluginAt(uint64_t nodeId, const std::string& description)
{
    ControllerCommandRequest request;
    request.kind = kCommandLoadPlugin;
    request.route = nodeId;
    request.text = description;
    QueueCommand(request);
}

void MotherModuleAPI::MovePlugin(int moduleId, uint64_t target, CommandKind kind)
{
    if (kind != kCommandMovePlugin)
        return;
    ControllerCommandRequest request;
    request.kind = kind;
    request.number = moduleId;
    request.route = target;
    QueueCommand(request);
}

// Focus, transport, window ------------------------------------------------------------

void MotherModuleAPI::SetFocusParameter(int parameter)
{
    SetFocusParameter(PluginHostID(0), parameter);
}

void MotherModuleAPI::SetFocusParameter(PluginHostID host, int parameter)
{
    if (controller != nullptr)
        controller->SetFocusParameter(host.host, parameter);
}

bool MotherModuleAPI::GetFocusParameter(int& host, int& parameter)
{
    host = 0;
    parameter = 0;
    if (controller != nullptr)
        controller->GetFocusParameter(host, parameter);
    return true;
}

int MotherModuleAPI::GetBlockIndex()
{
    const OndrelEngine* engine = GetEngine();
    return engine != nullptr ? engine->GetBlockIndex() : 0;
}

void MotherModuleAPI::SetBlockIndex(int index)
{
    if (OndrelEngine* engine = GetEngine())
        engine->SetBlockIndex(index);
    char text[100];
    std::snprintf(text, sizeof(text), "%d", index);
    LogText(text, true);
}

TransportState MotherModuleAPI::GetPosition()
{
    const OndrelEngine* engine = GetEngine();
    return engine != nullptr ? engine->GetTransport() : TransportState{};
}

void MotherModuleAPI::SetPlayRequest(int request)
{
    if (OndrelEngine* engine = GetEngine())
        engine->transportRequest.exchange(request);
}

void MotherModuleAPI::SetSeekSeconds(double seconds, bool apply)
{
    if (!apply)
        return;
    if (OndrelEngine* engine = GetEngine())
        engine->nudgeSeconds.exchange(seconds);
}

void MotherModuleAPI::SetWindowSize(int width, int height, float dpi)
{
    if (controller != nullptr)
        controller->SetWindowSize(width, height, dpi);
}

void MotherModuleAPI::GetWindowSize(int& width, int& height)
{
    float dpi = 0.0f;
    GetWindowSize(width, height, dpi);
}

void MotherModuleAPI::GetWindowSize(int& width, int& height, float& dpi)
{
    if (controller != nullptr)
        controller->GetWindowSize(width, height, dpi);
    else
    {
        width = 0;
        height = 0;
    }
}

Sprite MotherModuleAPI::GetDisplayRect()
{
    int width = 0, height = 0;
    GetWindowSize(width, height);
    return Sprite(width, height);
}

Sprite MotherModuleAPI::LayoutRect(const Sprite& parent, float x, float y, float w, float h, float aspect)
{
    const Sprite cell(parent, x, y, w, h);
    return aspect != 0.0f ? cell.FitAspect(aspect) : cell;
}

// Drag record ------------------------------------------------------------------------

void MotherModuleAPI::SetDragRecord(int id, const Sprite& sprite)
{
    dragId = id;
    dragSprite = sprite;
}

bool MotherModuleAPI::GetDragRecord(int& id, Sprite& sprite)
{
    if (dragSprite.texture == nullptr)
        return false;
    id = dragId;
    sprite = dragSprite;
    return true;
}

// Tracking settings -------------------------------------------------------------------

void MotherModuleAPI::SetNoteRange(int lowest, int highest)
{
    noteRange.store(PackRange(lowest, highest));
}

void MotherModuleAPI::GetNoteRange(int& lowest, int& highest)
{
    const int64_t packed = noteRange.load();
    lowest = static_cast<int32_t>(static_cast<uint32_t>(packed & 0xffffffff));
    highest = static_cast<int32_t>(static_cast<uint32_t>((packed >> 32) & 0xffffffff));
}

void MotherModuleAPI::SetStringChannel(int string, int channel)
{
    if (string >= 0 && string < kStrings)
        stringChannels[string].store(channel);
}

int MotherModuleAPI::GetStringChannel(int string)
{
    return string >= 0 && string < kStrings ? stringChannels[string].load() : 0;
}
