#pragma once

#include "framework/OndrelModule.h"
#include "framework/PortType.h"

class ByteBuffer;
struct StateTextNode;

// Base of the note modules that parameter 0 ("enabled") switches on and off:
// the note filters and the bass filter. Above 0 the module works; at exactly
// 0 it reports itself bypassed and lets everything through. The parameter has
// a cable end of port type 3, is saved first under "enabled" (a value or a
// cable) and is drawn as a blank push button (a plain button while it is a
// cable link); no other parameter has a control of its own here.
//
// Threads: IsActive and IsBypassed read the record the audio thread reads;
// the panel helpers run on the render thread.
class SwitchedNoteModule : public OndrelModule
{
public:
    static constexpr int kEnabled = 0;
    // The switch's row, which the modules' own tables start with.
    static constexpr ParameterSpec kEnabledSpec =
        ParameterSpec::Switch(kEnabled, ' ').Default(1.0).SavedCable("enabled").Port(kPortValue);
    // The switch's row alone: the table of the modules without rows of their own.
    static const ParameterSpec kTable[1];

    explicit SwitchedNoteModule(ModuleAPI& api);
    ~SwitchedNoteModule() override;

    bool IsBypassed() override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    bool IsActive() const;

protected:
    void SaveEnabled(ByteBuffer& writer);
    void LoadEnabled(const StateTextNode& state);
    // The parameter-0 toggle in the cell (0, 0.705, 1, 0.29) of the panel,
    // lit when lit is set, with its cable end.
    void PaintEnableToggle(const Sprite& panel, MouseState& mouse, bool lit);
    // What the constructors do last: the saved state, when there is one.
    void LoadInitialState(const LoadData& data);
};

// The decimal int of a state entry's value: 0 when it is no number or out of
// range; fallback when the entry is missing.
int32_t StateIntOrZero(const StateTextNode& state, const char* key, int32_t fallback);
