#include "framework/ModuleHostProcessor.h"

#include "framework/ModuleAPI.h"
#include "framework/OndrelModule.h"
#include "framework/RenderLoop.h"
#include "core/ByteBuffer.h"
#include "core/Texture.h"
#include "core/ThreadRole.h"

#include <algorithm>

ModuleHostProcessor::ModuleHostProcessor(ModuleAPI& parent, const std::string& hostName,
                                         const std::string& hostDescription, int hostIndex)
    : ScriptedProcessor(parent, hostName, hostDescription, hostIndex)
{
}

ModuleHostProcessor::ModuleHostProcessor(ModuleAPI& parent, const std::string& hostName, int hostIndex)
    : ModuleHostProcessor(parent, hostName, hostName, hostIndex)
{
}

ModuleHostProcessor::ModuleHostProcessor(ModuleAPI& parent, const juce::File& libraryFile, int hostIndex,
                                         const LoadData* data)
    : ModuleHostProcessor(parent, libraryFile.getFileName().toStdString(), "description", hostIndex)
{
    library = std::make_unique<juce::DynamicLibrary>();
    if (!library->open(libraryFile.getFullPathName()))
        return;
    entries.entry[0] = library->getFunction("CreateVelmarModule");
    entries.entry[1] = library->getFunction("DestroyVelmarModule");
    if (auto create = entries.Get<ModuleCallbackTable::CreateModule>(0))
        if (api != nullptr)
            module = AsModule(create(api.get(), data));
    KeepConstructedRecords();
}

ModuleHostProcessor::~ModuleHostProcessor()
{
    // The module goes first, while its library and its API are still there;
    // the base then closes the library and frees the API.
    const juce::ScopedLock hold(lock);
    DestroyModule();
}

void ModuleHostProcessor::SetModule(OndrelModule* hostedModule)
{
    module = hostedModule;
    KeepConstructedRecords();
}

void ModuleHostProcessor::KeepConstructedRecords()
{
    if (module != nullptr)
        std::copy(module->modulations, module->modulations + SlotParameterState::kRecords, constructedRecords);
}

bool ModuleHostProcessor::RestoreParameterRecords(const LoadData& data)
{
    return module != nullptr && SlotParameterState::Restore(*module, data.state) > 0;
}

std::string ModuleHostProcessor::LoadResource(const std::string& path)
{
    if (module == nullptr)
        return "Module dont take resources";
    return module->LoadResource(path);
}

bool ModuleHostProcessor::TakeDirtyFlag()
{
    return module != nullptr && module->ExchangeDirty();
}

std::string ModuleHostProcessor::GetPluginIdentifier()
{
    return JUCEVSTHostProcessor::GetPluginIdentifier();
}

bool ModuleHostProcessor::ReceiveData(const uint8_t* bytes, int32_t size)
{
    return module != nullptr && module->ReceiveData(bytes, size);
}

bool ModuleHostProcessor::SaveState(ByteBuffer& writer, FileTree* files)
{
    if (module == nullptr)
        return false;
    const int32_t before = writer.size;
    const bool saved = module->SaveState(writer, files);
    if (writer.size != before)
        return saved;
    const bool records = SlotParameterState::Write(writer, *module, constructedRecords);
    return saved || records;
}

bool ModuleHostProcessor::LoadState(const LoadData& data)
{
    if (module == nullptr)
        return false;
    const bool records = RestoreParameterRecords(data);
    return module->LoadState(data) || records;
}

bool ModuleHostProcessor::IsBypassed()
{
    return module == nullptr || module->IsBypassed();
}

bool ModuleHostProcessor::isMidiEffect()
{
    return module != nullptr && module->IsMidiEffect();
}

bool ModuleHostProcessor::UsesSplitInput()
{
    return module != nullptr && module->UsesSplitInput();
}

OndrelFrame* ModuleHostProcessor::ProcessNoteFrame(OndrelFrame* frame)
{
    TONVIK_CHECK_THREAD_ROLE(ThreadRole::Audio); // thread-role check
    return module != nullptr ? module->ProcessNoteFrame(frame) : nullptr;
}

OndrelFrame* ModuleHostProcessor::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    TONVIK_CHECK_THREAD_ROLE(ThreadRole::Audio); // thread-role check
    if (module == nullptr)
        return frame;
    if (frame == nullptr)
        return nullptr;
    OndrelFrame* out = module->ProcessAudioFrame(block, frame);
    if (out == nullptr)
        return nullptr;
    // Never wait for a paint: the module misses this block's frame instead.
    if (lock.tryEnter())
    {
        module->ObserveFrame(out);
        lock.exit();
    }
    return out;
}

int ModuleHostProcessor::Notify()
{
    return module != nullptr ? module->Notify() : 0;
}

bool ModuleHostProcessor::IsAbsoluteName(const juce::String& text)
{
    return text.startsWithChar('\\') || text.startsWithChar('/') || (text.length() > 1 && text[1] == ':');
}

juce::String ModuleHostProcessor::LastPathPart(const juce::String& path)
{
    // Either separator ends a folder name, so Windows paths read the same.
    const int slash = juce::jmax(path.lastIndexOfChar('/'), path.lastIndexOfChar('\\'));
    return path.substring(slash + 1);
}

juce::String ModuleHostProcessor::ShortenName(const juce::String& name)
{
    if (name.length() >= 31)
        return "... " + name.getLastCharacters(26);
    return name;
}

juce::String ModuleHostProcessor::MakeDisplayName(const juce::String& hostName)
{
    if (IsAbsoluteName(hostName))
    {
        juce::String file = LastPathPart(hostName);
        const int dot = file.lastIndexOfChar('.');
        if (dot > 0)
            file = file.substring(0, dot);
        return file;
    }
    return ShortenName(hostName);
}

void ModuleHostProcessor::SetDisplayName()
{
    const juce::ScopedLock hold(lock);
    if (module == nullptr)
        return;
    for (ParameterRecord& drawn : module->drawnModulations)
        drawn.x1 = -0.42f;
    module->BuildPanel(MakeDisplayName(name).toStdString());
}

void ModuleHostProcessor::Paint(const Sprite& panel, const Sprite& display, MouseState& mouse, const KeyState& keys,
                                RenderLoop* loop)
{
    TONVIK_CHECK_THREAD_ROLE(ThreadRole::Render | ThreadRole::Message); // thread-role check
    const juce::ScopedLock hold(lock);
    if (module == nullptr || api == nullptr)
        return;
    if (module->DrawsItself(panel, mouse, keys))
        return;
    api->ClearSprites();
    module->PaintDisplay(display, mouse, loop);
    module->PaintWithEvents(panel, mouse, keys, loop);

    const bool redrawAll = loop != nullptr && loop->GetFrameCount() == 1;
    int selectedHost = 0;
    int selected = -1;
    api->GetFocusParameter(selectedHost, selected);
    if (selectedHost != api->GetHost().host)
        selected = -1;
    for (int i = 0; i < OndrelModule::kParameters; ++i)
    {
        const bool redraw = redrawAll || module->ParameterChanged(i) || (i == selected && lastSelection != i) ||
                            (i == lastSelection && selected != i);
        if (!redraw)
            continue;
        Texture* texture = module->parameterTextures[i];
        if (texture != nullptr)
            texture->Clear();
        module->DrawParameter(i, texture, i == selected);
        module->drawnModulations[i] = module->modulations[i];
    }
    lastSelection = selected;
}

void ModuleHostProcessor::GetPanelStyle(PanelAppearance& out, int, int)
{
    if (module != nullptr)
    {
        out = module->GetPanelStyle();
        return;
    }
    out = PanelAppearance();
    out.width = 0.0f;
    out.colour = CanvasColor{0, 0, 0, 255};
    out.switchMode = 0;
}

void ModuleHostProcessor::Prepare(int sampleRate, int blockSize)
{
    if (module != nullptr)
        module->Prepare(prepareFlag, sampleRate, blockSize);
    if (auto prepare = entries.Get<ModuleCallbackTable::PrepareModule>(2))
    {
        int32_t ten = 10;
        int32_t hundred = 100;
        double tenPointZero = 10.0;
        prepare(module, prepareFlag ? 1 : 0, sampleRate, 8, &ten, &hundred, &tenPointZero);
    }
    prepared.exchange(true);
}

bool ModuleHostProcessor::ToggleState(bool state)
{
    return module != nullptr ? module->ToggleState(state) : !state;
}

int ModuleHostProcessor::GetModuleKind()
{
    return module != nullptr ? module->kind : 0;
}
