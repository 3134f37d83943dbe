#pragma once

#include "core/Canvas2.h"
#include "core/CanvasColor.h"
#include "core/Modulator.h"
#include "core/SignalBlock.h"
#include "core/Sprite.h"
#include "core/TransportState.h"
#include "framework/CatalogueList.h"
#include "framework/CommandKind.h"
#include "framework/ConnectionRecord.h"
#include "framework/HostInfo.h"
#include "framework/PluginHostID.h"
#include "framework/PluginListEntry.h"
#include "framework/PortType.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class ByteBuffer;
class FileTree;
class Texture;
struct HostEntry;
struct PatchInfo;
struct RouteNode;

// The one way a module reaches the rest of the program: log, settings, files,
// downloads, controller commands, the engine's transport, the player's
// parameter tables and host table, drawing (sprites, textures, widgets, cable
// ends), tracking settings and a small sine-voice bank. A module is built on a
// reference to a ModuleAPI and never learns which implementation it has.
//
// MotherModuleAPI (one per program) answers everything program-wide and gives
// neutral answers to the drawing operations; the per-module proxy answers the
// drawing, texture, sprite, connection and voice operations itself and
// forwards the rest.
//
// Module libraries are built against this table of virtual operations: keep
// the order of the declarations.
//
// Texts are 8-bit (UTF-8) strings.
//
// The widget functions at the end are code of the program that module
// libraries call: the class is exported whatever the default visibility.
class __attribute__((visibility("default"))) ModuleAPI
{
public:
    // Lifetime, messages, settings ---------------------------------------------
    virtual ~ModuleAPI() = default;
    // Failed-assertion hook: reports to a handler that does nothing.
    virtual void Assert(bool condition) = 0;
    // Logs the text as a forced line and keeps it as the message for the user
    // (replacing an earlier one).
    virtual void PostMessage(const std::string& text) = 0;
    // The message for the user, cleared by the call ("" when none).
    virtual std::string TakeMessage() = 0;
    // A new per-module API bound to the program-wide one; the caller owns it.
    virtual ModuleAPI* CreateModuleAPI() = 0;
    virtual std::string GetProductName() = 0;
    virtual bool IsSandboxed() = 0;
    // The controller's setting ("threading", "forcehex", "networking",
    // "sampler", ...); "" when the key has no value.
    virtual std::string GetSetting(const std::string& key) = 0;
    // Empties the sprite and connection lists before a paint pass.
    virtual void ClearSprites() = 0;
    virtual const std::vector<Sprite>& GetSprites() = 0;
    virtual void SetVerboseLog(bool verbose) = 0;
    virtual bool GetVerboseLog() = 0;
    virtual void Log(const std::string& text, bool force) = 0;
    // Appends the text and a newline to the module log when force is set or
    // verbose logging is on. Safe on the audio thread.
    virtual void LogText(const char* text, bool force) = 0;
    // Takes the oldest byte of the module log into out[0]; false when none.
    virtual bool ReadLog(char* out) = 0;
    virtual void SetCounterIndex(int index) = 0;
    virtual float GetCounterShare(int index) = 0;
    // Opens an http or https address in the default browser.
    virtual void OpenURL(const std::string& url) = 0;
    virtual void DownloadFile(const std::string& url, const std::string& folder, int flag) = 0;
    virtual PluginHostID MakeHostIndex(int host) = 0;
    // The patches folder of the product in the user data folder (created
    // when missing); the caller owns the tree.
    virtual FileTree* OpenPatchesTree() = 0;
    // Whether the name's extension is one modules can import.
    virtual bool IsKnownFileType(const std::string& name) = 0;
    // False when a chain of cable links in the edit table revisits a record.
    virtual bool CheckConnectionLoops() = 0;

    // Engine, player and host table --------------------------------------------
    // The caller's own host index (0 from the program-wide API).
    virtual PluginHostID GetHost() = 0;
    virtual const HostInfo& GetHostInfo() = 0;
    // The engine's sample rate; frames is always 128.
    virtual void GetSampleRate(int& rate, int& frames) = 0;
    // The host's block size and the FIFO reset level of the plug-in processor.
    virtual void GetHostBlockSize(int& frames, int& level) = 0;
    virtual bool IsMultiThreaded() = 0;
    // 100 CPU loads, one per rack slot, as one engine block left them (all 0
    // without a player). A copy: the audio thread goes on metering.
    virtual std::array<float, 100> GetCpuLoadHistory() = 0;
    virtual int IsPatchStepperActive() = 0;
    virtual const KeyState& GetKeyState() = 0;
    virtual HostEntry* GetHostEntry(int host) = 0;
    // The first entry of hosts 0 to 35 holding the module id; null for 0 or none.
    virtual HostEntry* FindHostEntry(int moduleId) = 0;
    // Adds module id -> entry for every entry of hosts 0 to 35 with a module.
    virtual void ListHostEntries(std::map<int, HostEntry*>& out) = 0;
    virtual bool SaveHostState(int host, ByteBuffer& writer, int option) = 0;
    virtual void ScanForPlugins() = 0;
    virtual bool GetPluginScanStatus(std::string& text, int& count) = 0;
    virtual bool AbortPluginScan() = 0;
    // Entries of the engine's plug-in list of the category (CatalogueList 1 to 10).
    virtual std::vector<PluginListEntry> GetPluginList(int category) = 0;
    virtual const std::vector<ConnectionRecord>& GetConnections() = 0;
    // The player's rack lock, which guards its route tree.
    virtual juce::CriticalSection* GetPlayerRecord() = 0;
    // A path becomes the pending file; null lets the user choose one.
    virtual void SetPendingFile(const juce::File* path) = 0;
    virtual bool TakePendingFile(juce::File& out) = 0;
    // Queues the controller command of the kind (0 to 5, 8, 9; others do nothing).
    virtual void RunCommand(int host, CommandKind kind, const std::string& text) = 0;
    // Kind 6 only: loads the described plug-in into the host.
    virtual void LoadPlugin(PluginHostID& host, CommandKind kind, const std::string& description) = 0;
    // Kind 7 only: moves module moduleId to the route node whose
    // RouteNode::nodeId is target (0: out of the routing). A node gone by the
    // time the command runs moves nothing.
    virtual void MovePlugin(int moduleId, uint64_t target, CommandKind kind) = 0;
    virtual void SetFocusParameter(int parameter) = 0;
    virtual void SetFocusParameter(PluginHostID host, int parameter) = 0;
    virtual bool GetFocusParameter(int& host, int& parameter) = 0;
    // The engine's block index (sample position / 128).
    virtual int GetBlockIndex() = 0;
    virtual void SetBlockIndex(int index) = 0;
    virtual TransportState GetPosition() = 0;
    // A TransportRequest; the engine acts at the end of its next block.
    virtual void SetPlayRequest(int request) = 0;
    // With apply set, the engine moves its position by seconds per block.
    virtual void SetSeekSeconds(double seconds, bool apply) = 0;
    virtual const Canvas2::Style& GetStyle() const = 0;
    virtual const Canvas2::Style& GetStyle() = 0;
    virtual void SetWindowSize(int width, int height, float dpi) = 0;
    virtual void GetWindowSize(int& width, int& height) = 0;
    virtual void GetWindowSize(int& width, int& height, float& dpi) = 0;
    virtual Sprite GetDisplayRect() = 0;
    // The cell (x, y, w, h in fractions of parent), fitted centred to the
    // width/height ratio aspect when that is not 0.
    virtual Sprite LayoutRect(const Sprite& parent, float x, float y, float w, float h, float aspect) = 0;

    // Drawing ------------------------------------------------------------------
    virtual void AppendSprite(const Sprite& sprite) = 0;
    virtual void DrawSprite(const Sprite& rect, Texture* texture, float aspect, float meter) = 0;
    virtual void DrawSprite(const Sprite& parent, Texture* texture, float x, float y, float w, float h, float aspect,
                            float meter) = 0;
    virtual void DrawSprite(const Sprite& parent, Texture* texture, float x, float y, float w, float h,
                            float aspect) = 0;
    virtual void AddSprite(const Sprite& sprite) = 0;
    // Line sprites over parent: the first two forms draw a curve of count
    // samples spread evenly across it, the styled form a line through count
    // (x, y) points in fractions of it. The points are referenced, not
    // copied.
    virtual void DrawLine(const Sprite& parent, const float* points, int count, float thickness, float d, float e) = 0;
    virtual void DrawLine(const Sprite& parent, const float* points, int count, float thickness, float d, float e,
                          float g) = 0;
    virtual void DrawLine(const Sprite& parent, const float* points, int count, float thickness, float d, float e,
                          uint8_t style) = 0;
    virtual CanvasColor GetColour() = 0;
    virtual void SetColourARGB(uint32_t argb) = 0;
    virtual void SetColour(CanvasColor colour) = 0;
    virtual void AddCircle(float x, float y, float w, float h) = 0;
    // kind: a TextureKind.
    virtual Texture* CreateTexture(int kind) = 0;
    virtual Texture* CreateImageTexture(const juce::File& image, int frame, int frameCount) = 0;
    virtual Texture* CreateButton(const char* caption) = 0;
    virtual Texture* CreateHeader(const char* caption) = 0;
    virtual Texture* CreateIconButton(const char* svgPath, float x, float y, float w, float h) = 0;
    virtual Texture* CreateButtonTexture(const char* caption) = 0;
    virtual Texture* CreateToggleTexture(const char* caption) = 0;
    virtual Texture* CreateTextButtonTexture(const char* caption, const Canvas2::Style& style, bool pressed) = 0;
    virtual void InvalidateTextures() = 0;
    virtual void RegisterWidget(PluginHostID host, int parameter, const Sprite& rect) = 0;
    virtual void AddConnectionRecord(const ConnectionRecord& record) = 0;

    // Drag record, parameters and cables ---------------------------------------
    virtual void SetDragRecord(int id, const Sprite& sprite) = 0;
    // False (outputs untouched) while the stored sprite has no texture.
    virtual bool GetDragRecord(int& id, Sprite& sprite) = 0;
    virtual bool IsHostBypassed(int host) = 0;
    virtual void SetHostColour(int host, CanvasColor colour) = 0;
    // The host's 100 records in the edit table / in the audio table.
    virtual ParameterRecord* GetParameterBlock(int host) = 0;
    virtual const ParameterRecord* GetDrawnParameterBlock(int host) = 0;
    virtual RouteNode* GetChainTree() = 0;
    // Port types are PortType values.
    virtual int GetPortType(int host, int parameter) = 0;
    virtual void SetPortType(int host, int parameter, int type) = 0;
    // Where a cable record's link points (hosts 1-99, parameters 0-19);
    // (-1, -1) for any other record.
    virtual std::pair<int, int> FindParameter(const ParameterRecord& record) = 0;
    virtual bool IsParameterLinked(const ParameterRecord* record) = 0;
    // A cable at (host, parameter) becomes a plain record of the kind that
    // holds the cable's current value.
    virtual void Disconnect(PluginHostID host, int parameter, int kind) = 0;
    virtual bool ConnectParameters(int hostA, int parameterA, int hostB, int parameterB) = 0;
    // Publishes the edit table to the audio thread.
    virtual bool SnapshotParameters() = 0;

    // Tracking settings --------------------------------------------------------
    virtual void SetInstrumentKind(int kind) = 0;
    virtual int GetInstrumentKind() = 0;
    virtual void SetInputGain(float gain) = 0;
    virtual float GetInputGain() = 0;
    virtual void SetGate(float gate) = 0;
    virtual float GetGate() = 0;
    virtual void SetDynamics(float dynamics) = 0;
    virtual float GetDynamics() = 0;
    virtual void SetNoteRange(int lowest, int highest) = 0;
    virtual void GetNoteRange(int& lowest, int& highest) = 0;
    virtual void SetStringChannel(int string, int channel) = 0;
    virtual int GetStringChannel(int string) = 0;

    // Raw voices ---------------------------------------------------------------
    virtual void PrepareVoices(int count, double sampleRate) = 0;
    virtual bool HasVoices() = 0;
    virtual void ResetVoices() = 0;
    // frequency in cycles per sample.
    virtual void PlayVoice(int voice, float frequency, float amplitude, float x, float y, bool restart) = 0;
    virtual void RenderVoices(SignalBlock::StereoArea& buffer) = 0;

    // Current patch ------------------------------------------------------------
    // The rack rows the current patch shows (1 to 3): list views size their
    // pages by it. 2 where no controller answers.
    virtual int GetRackRows() { return 2; }
    // Queues the load of description ("" empties it) into the node of player
    // 0's route tree whose RouteNode::nodeId is nodeId; the node then carries
    // the new module. A node gone by the time the command runs loads nothing.
    virtual void LoadPluginAt(uint64_t /*nodeId*/, const std::string& /*description*/) {}
    // The controller's record of the current patch (name, serial, rows); an
    // empty record where no controller answers.
    virtual const PatchInfo& GetPatchInfo();
    // The chain position slot of the group that holds module chainId in
    // player 0's route tree, made when the group is shorter, through a rack
    // edit that publishes the tree to the audio thread; its RouteNode::nodeId,
    // taken under the rack lock. 0 when no group holds the module, slot is
    // below 0, or no player answers.
    virtual uint64_t EnsureChainSlot(int /*chainId*/, int /*slot*/) { return 0; }

    // Parameter tables -----------------------------------------------------------
    // The audio block counter at player 0's last take of the published table
    // (it changes with every take). A value read after a publish that later
    // reads differently proves the audio thread has taken that publish. 0
    // where no player answers (nothing takes a table there).
    virtual int32_t GetTableTakeBlock() { return 0; }
    // The current patch's path as a copy that a load on another thread cannot
    // change under the caller (GetPatchInfo's record can be rewritten by it).
    virtual std::string GetPatchPath();

    // Immediate-mode widgets (not virtual: they work through the operations
    // above). Each call reads the frame's pointer state, changes the record
    // when the user operates the control and answers whether to redraw. They
    // run on a drawing thread; what they remember between frames is kept per
    // thread. A muted pointer state makes every widget do nothing.
    //
    // Knob of parameter i: ten centimetres of drag (right or up) cover 0..1,
    // measured from the press; a long hold on a cable turns it into a value.
    bool Knob(const Sprite& parent, int i, ParameterRecord& record, MouseState& mouse);
    // Knob over a value of n positions (n < 2 behaves as 2); clicks step and
    // wrap, the wheel turns it freely.
    bool Knob(const Sprite& parent, int n, float& value, bool dark, MouseState& mouse);
    // Vertical slider: the pointer's height on the slide is the value.
    bool Slider(const Sprite& slide, const Sprite& handle, int i, ParameterRecord& record, MouseState& mouse);
    // On/off switch of parameter i.
    bool Switch(const Sprite& parent, int i, ParameterRecord& record, MouseState& mouse);
};
