#include "modules/midi/SwitchedNoteModule.h"

#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"

SwitchedNoteModule::SwitchedNoteModule(ModuleAPI& moduleApi) : OndrelModule(moduleApi, kModuleKindMidi)
{
    modulations[kEnabled].SetValue(1.0);
    api.SetPortType(0, kEnabled, 3);
}

// The textures belong to the API.
SwitchedNoteModule::~SwitchedNoteModule() = default;

int32_t StateIntOrZero(const StateTextNode& state, const char* key, int32_t fallback)
{
    const StateTextNode* entry = state.FindChild(key);
    return entry != nullptr ? entry->GetIntValue() : fallback;
}

bool SwitchedNoteModule::IsActive() const
{
    return renderModulations[kEnabled].Value() > 0.0;
}

bool SwitchedNoteModule::IsBypassed()
{
    return renderModulations[kEnabled].Value() == 0.0;
}

void SwitchedNoteModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr || i != kEnabled)
        return;
    if (modulations[kEnabled].kind == kCableKind)
        texture->DrawButton(selected, GetStyle(), nullptr);
    else
        texture->DrawSwitch(' ', false, selected, GetStyle());
}

PanelAppearance SwitchedNoteModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 1.5f;
    return appearance;
}

void SwitchedNoteModule::SaveEnabled(ByteBuffer& writer)
{
    SaveParameterCable(writer, "enabled", kEnabled);
}

void SwitchedNoteModule::LoadEnabled(const StateTextNode& state)
{
    LoadParameterState(*this, state.FindChild("enabled"), kEnabled, ParameterRecord());
}

void SwitchedNoteModule::PaintEnableToggle(const Sprite& panel, MouseState& mouse, bool lit)
{
    const Sprite cell = api.LayoutRect(panel, 0.0f, 0.705f, 1.0f, 0.29f, 0.0f);
    DrawSwitch(cell, parameterTextures[kEnabled], kEnabled, lit ? 1.0f : 0.0f, ' ', mouse);
    api.RegisterWidget(PluginHostID(0), kEnabled, cell);
}

void SwitchedNoteModule::LoadInitialState(const LoadData& data)
{
    if (data.state != nullptr)
        LoadState(data);
}
