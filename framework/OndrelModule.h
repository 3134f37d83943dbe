#pragma once

#include "core/Canvas2.h"
#include "core/Modulator.h"
#include "core/SignalBlock.h"
#include "core/Sprite.h"
#include "framework/InstrumentKind.h"
#include "framework/LoadData.h"
#include "framework/ModuleLife.h"
#include "framework/PanelAppearance.h"
#include "framework/ParameterSpec.h"
#include "framework/VelmarModule.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class ByteBuffer;
class FileTree;
class ModuleAPI;
class RenderLoop;
class Texture;
struct OndrelFrame;
struct StateTextNode;

// What kind of module a class is: 0 instruments, 1 audio modules, 2 MIDI note
// modules, 3 tuner / chord name / network sender, 4 swell and whammy, 6 the
// reverb, 9 the network tracker. Only 2 is interpreted by the base class.
using ModuleKind = int32_t;

// Base of every rack module. It holds the module's API (its host's own API),
// its kind, its 24 parameters as records of the player's tables, one texture
// per parameter widget and two panel textures, and the retired flag. The
// virtual operations are the contract with the module host, which calls most
// of them; keep their order (module libraries are built against it).
//
// Threads: paint operations and BuildPanel run on the render thread under the
// host's lock; Prepare, ProcessNoteFrame and the audio operations on the audio
// thread; ObserveFrame on the audio thread only when the host's lock was free.
//
// Module libraries derive their modules from this class and take its code
// from the program, so the class is exported whatever the build's default
// symbol visibility.
class __attribute__((visibility("default"))) OndrelModule : public VelmarModule
{
public:
    static constexpr int kParameters = 24;
    static constexpr int kBlockRecords = 100;
    static constexpr int kChunk = 256;

    OndrelModule(ModuleAPI& api, ModuleKind kind);

    // 0
    virtual ~OndrelModule();
    // 1: draws the header (name) and body textures.
    virtual void BuildPanel(const std::string& displayName);
    // 2: true when the module paints itself (the host then skips its pass).
    virtual bool DrawsItself(const Sprite& panel, MouseState& mouse, const KeyState& keys);
    // 3
    virtual void PaintWithEvents(const Sprite& panel, MouseState& mouse, const KeyState& keys, RenderLoop* loop);
    // 4: the standard panel.
    virtual void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop);
    // 5
    virtual void PaintDisplay(const Sprite& display, MouseState& mouse, RenderLoop* loop);
    // 6: marks the module retired; answers whether it already was.
    virtual bool ExchangeDirty();
    // 7
    virtual void ObserveFrame(OndrelFrame* frame);
    // 8
    virtual bool SaveState(ByteBuffer& writer, FileTree* files);
    // 9
    virtual bool LoadState(const LoadData& data);
    // 10
    virtual bool ReceiveData(const uint8_t* bytes, int32_t size);
    // 11: returns the message to show.
    virtual std::string LoadResource(const std::string& resource);
    // 12
    virtual bool IsBypassed();
    // 13
    virtual void Prepare(bool flag, int32_t sampleRate, int32_t blockSize);
    // 14
    virtual int Query(int a, int b);
    // 15
    virtual bool IsMidiEffect();
    // 16
    virtual bool UsesSplitInput();
    // 17
    virtual OndrelFrame* ProcessNoteFrame(OndrelFrame* frame);
    // 18: plain float samples in whole 256-sample chunks through
    // ProcessAudioFrame; a shorter remainder is left as it is. Null for fewer
    // than 256 samples.
    virtual OndrelFrame* ProcessAudio(float* samples, int32_t count);
    // 19
    virtual OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame);
    // 20
    virtual void OnPluginChanged();
    // 21
    virtual int Notify();
    // 22
    virtual int PaintOverlay(const Sprite& panel, MouseState& mouse);
    // 23: whether parameter i differs from its last drawn copy.
    virtual bool ParameterChanged(int i);
    // 24
    virtual void DrawParameter(int i, Texture* texture, bool selected);
    // 25
    virtual void DrawLabelledControl(int i, Texture* texture, bool selected, const char* caption, int extra);
    // 26
    virtual const Canvas2::Style& GetStyle();
    // 27
    virtual PanelAppearance GetPanelStyle();
    // 28
    virtual bool ToggleState(bool state);

    // Panel selectors (framework/Scroller.h, framework/SlotMachineSelector.h,
    // framework/DarkSlotMachineSelector.h): nested so that module libraries
    // name them as the module's own; they add nothing to the module's layout.
    class Scroller;
    class SlotMachineSelector;
    class DarkSlotMachineSelector;

    // Prism note display (framework/PrismDisplay.cpp): what a tracker hears,
    // drawn through module.api as one beam per note from a point on the
    // parent panel, on the render thread inside the paint pass. Keeps no
    // state; fills the point buffers it is given (null skips that part):
    // noteBeams 6 x 8 floats, secondBeams 6 x 4, inputBeam 64. ages, flat and
    // mouse are not used.
    static void DrawPrism(InstrumentKind instrument, OndrelModule& module, const Sprite& parent, int lowestPitch,
                          float inputVelocity, const float* ages, const float* pitches, const float* velocities,
                          int count, float* inputBeam, float* noteBeams, float* secondBeams, bool flat,
                          const MouseState& mouse);
    // A flickering white input beam from the left edge towards the prism; it
    // draws on the C library's shared random generator.
    static void DrawPrismInput(OndrelModule& module, const Sprite& parent, float inputVelocity, float* inputBeam,
                               bool flat, const MouseState& mouse);

    // Widgets laid out in the panel -------------------------------------------
    // Knob of parameter i in the bounds (fractions of parent), fitted square.
    bool DrawKnob(const Sprite& parent, MouseState& mouse, int i, float x, float y, float w, float h, float meter);
    bool DrawSwitch(const Sprite& parent, Texture* texture, int i, float meter, char label, MouseState& mouse);
    // The meter is 1 when the parameter's value is above 0.5.
    bool DrawSwitch(const Sprite& parent, Texture* texture, int i, char label, MouseState& mouse);
    void DrawMainSwitch(const Sprite& parent, MouseState& mouse);
    // position: the displayed song position in quarter notes.
    void DrawSyncSwitch(const Sprite& parent, MouseState& mouse, float position);
    // The sync switch is lit during the first tenth of each beat.
    static bool SyncSwitchLit(float position);
    // The header's marker, drawn after the module's own drawing: parameter
    // 0's switch (its first texture) at the right end of the header, tinted
    // by the panel's width (or its own colour), and its cable port.
    void DrawHeader(const Sprite& parent, MouseState& mouse);
    // The marker's tint: the panel's own colour when it has one, else a hue
    // that tells panel widths apart.
    static CanvasColor HeaderMarkerColour(const PanelAppearance& appearance);

    // State helpers -------------------------------------------------------------
    // Parameter i under key: a "Cable" block with the host and parameter it
    // follows, or its value with two decimals.
    void SaveParameterCable(ByteBuffer& writer, const char* key, int i);
    // Restores parameter i from one parsed entry written by SaveParameterCable
    // (or the older form with a "source" child).
    static bool LoadParameterState(OndrelModule& module, const StateTextNode* entry, int i,
                                   const ParameterRecord& defaultRecord);
    // The node's name as a 32-bit float; 0 when it is not a number or out of range.
    static float ParseFloatOrZero(const StateTextNode& node);

    // Parameter tables (framework/ParameterSpec.h) --------------------------------
    // What a module's constructor and its state operations do with the table
    // of its parameters. Same threads as the operations that call them: the
    // constructor, SaveState and LoadState, DrawParameter and PaintBody.

    // Sets the default of every row that has one, in table order.
    void SetParameterDefaults(const ParameterTable& table);
    // Sets the port type of every row that gives one.
    void SetParameterPorts(const ParameterTable& table);
    // Writes every keyed row, in table order, in its row's form.
    void SaveParameters(ByteBuffer& writer, const ParameterTable& table);
    void SaveParameter(ByteBuffer& writer, const ParameterSpec& row);
    // Reads every keyed row the state holds (the same keys and forms, loaded
    // values clamped as the form says); a missing key leaves its record alone.
    void LoadParameters(const StateTextNode& state, const ParameterTable& table);
    // Draws parameter i's face of the table into the texture: false when the
    // table gives parameter i no face (nothing is drawn then).
    bool DrawParameterFace(const ParameterTable& table, int i, Texture* texture, bool selected);
    // Paints the knob of every row with a cell (DrawKnob), in table order, each
    // showing meter(index) as its level.
    template <typename Meter>
    void PaintKnobs(const ParameterTable& table, const Sprite& panel, MouseState& mouse, Meter meter)
    {
        for (const ParameterSpec& row : table)
            if (row.hasKnob)
                DrawKnob(panel, mouse, row.index, row.knobX, row.knobY, row.knobW, row.knobH, meter(row.index));
    }

    ModuleAPI& api;
    const ModuleKind kind;
    ParameterRecord* modulations = nullptr;
    ParameterRecord drawnModulations[kBlockRecords];
    const ParameterRecord* renderModulations = nullptr;
    Texture* parameterTextures[kParameters] = {};
    Texture* headerTexture = nullptr;
    Texture* bodyTexture = nullptr;
    std::atomic<uint8_t> retired{0};

    // The life that views the module opens hold (SlotMachineSelectorView):
    // ended by the module's host before it destroys the module, and by the
    // destructor for a module destroyed otherwise.
    const std::shared_ptr<ModuleLife>& GetLife() const { return life; }

private:
    std::shared_ptr<ModuleLife> life = std::make_shared<ModuleLife>();
    // Stand-in tables for an API that has no player behind it, so the
    // records are always there to read and write.
    ParameterRecord ownRecords[kBlockRecords];
};
