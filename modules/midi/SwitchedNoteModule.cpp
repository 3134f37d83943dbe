/*
 * Gives note modules one on/off parameter: its default and port, its saving and loading, the tests
 * for on and bypassed, and its button on the panel. Both tests read the parameter's current
 * modulated value, and the table calls here use the one-row kTable.
 */
#include "modules/midi/SwitchedNoteModule.h"

#include "core/StateTextNode.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"

const ParameterSpec SwitchedNoteModule::kTable[1] = {kEnabledSpec};

SwitchedNoteModule::SwitchedNoteModule(ModuleAPI& moduleApi) : OndrelModule(moduleApi, kModuleKindMidi)
{
    SetParameterDefaults(kTable);
    SetParameterPorts(kTable);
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
    // A value below 0 is neither active here nor bypassed, since IsBypassed asks for exactly 0.
    return renderModulations[kEnabled].Value() > 0.0;
}

bool SwitchedNoteModule::IsBypassed()
{
    return renderModulations[kEnabled].Value() == 0.0;
}

void SwitchedNoteModule::DrawParameter(int i, Texture* texture, bool selected)
{
    DrawParameterFace(kTable, i, texture, selected);
}

PanelAppearance SwitchedNoteModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 1.5f;
    return appearance;
}

void SwitchedNoteModule::SaveEnabled(ByteBuffer& writer)
{
    SaveParameters(writer, kTable);
}

void SwitchedNoteModule::LoadEnabled(const StateTextNode& state)
{
    LoadParameters(state, kTable);
}

void SwitchedNoteModule::PaintEnableToggle(const Sprite& panel, MouseState& mouse, bool lit)
{
    const Sprite cell = api.LayoutRect(panel, 0.0f, 0.705f, 1.0f, 0.29f, 0.0f);
    DrawSwitch(cell, parameterTextures[kEnabled], kEnabled, lit ? 1.0f : 0.0f, ' ', mouse);
    api.RegisterWidget(PluginHostID(0), kEnabled, cell);
}

void SwitchedNoteModule::LoadInitialState(const LoadData& data)
{
    // LoadState is virtual: called while a derived constructor runs, it reaches the version of the
    // class under construction. Without a state the defaults stay.
    if (data.state != nullptr)
        LoadState(data);
}
