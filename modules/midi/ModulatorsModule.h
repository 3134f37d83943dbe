#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "framework/SlotMachineSelector.h"

#include <string>

class ByteBuffer;
struct StateTextNode;

// The rack's "Modulators" module: four general modulation sources on
// parameters 0 to 3 (port type 2) that any other parameter can be cabled to.
// Each row picks a kind (envelope, strike, pressure, brightness, wobble, mux,
// sine, saw, square, invert), shows its curve and sets its levels with
// draggable handles; each level can instead follow a cable plugged into the
// row's inputs, parameters 4 + 4i .. 7 + 4i (port type 6), which are the
// output's four children. Note frames pass through unchanged; the module does
// no modulation work itself: whoever reads a cabled output evaluates it.
//
// State: blocks "m0" .. "m3" of type "Modulator" with the kind's name, the
// levels (or "Cable" blocks for plugged inputs) and the envelope times.
//
// Threads: the panel, the selectors and LoadState write the records on the
// render thread (under the host's lock); ObserveFrame keeps the loudest voice
// for the curves on the audio thread, only when that lock was free. Wobble
// records point at the process-wide noise table (WobbleNoise.h), never into
// the module.
class ModulatorsModule : public OndrelModule
{
public:
    static constexpr int kRows = 4;
    static constexpr int kInputs = 4;
    static constexpr int kFirstInput = 4;
    static constexpr int kCurvePoints = 64;
    static constexpr int kOptions = 11;

    ModulatorsModule(ModuleAPI& api, const LoadData& data);
    ~ModulatorsModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void ObserveFrame(OndrelFrame* frame) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    bool ParameterChanged(int i) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    // Parameter index of input j of row i.
    static int InputIndex(int row, int j) { return kFirstInput + kInputs * row + j; }
    // A fresh record for a saved kind name ("Sawtooth" reads as the saw; an
    // unknown name is Off); the wobble gets the noise table.
    static Modulator ModulatorKindFromName(const std::string& name, const double* noiseTable);
    // The name a kind is saved under.
    static const char* SavedName(int32_t kind);
    // Option of the kind selector -> kind, and back (0 for kinds not offered).
    static int32_t OptionKind(int option);
    static int KindOption(int32_t kind);

    void SaveModulators(ByteBuffer& writer, int row);
    void SaveCables(ByteBuffer& writer, int row, int j, float level);
    // One "Modulator" block into row; a block without exactly one "kind"
    // value leaves the row as it was.
    void LoadModulators(const StateTextNode& block, int row);
    // Points the children of every output at its inputs again.
    void RelinkOutputs();
    // The row's kind becomes the option's, at its default levels, with all
    // four inputs emptied (which unplugs them).
    void ChooseOption(int row, int option);

    class Selector : public OndrelModule::SlotMachineSelector
    {
    public:
        Selector() = default;
        void Bind(ModulatorsModule& owner, int index)
        {
            module = &owner;
            row = index;
        }
        void DrawBackground(Texture& texture, const Canvas2::Style& style) override;
        void DrawItem(int i, float y, Texture& texture, const Canvas2::Style& style) override;
        int GetNumItems() override { return kOptions; }
        std::string GetItemName(int i) override;
        void DoAction(int option) override;
        int SelectedIndex() override;

    private:
        ModulatorsModule* module = nullptr;
        int row = 0;
    };

    double sampleRate = 44100.0;
    int draggedHandle = -1; // 0..3 while a handle is dragged
    Texture* socketTextures[12] = {};
    float displayAge = 0.0f; // milliseconds since the display voice started
    float curveHistory[kRows][kCurvePoints] = {};
    FrameVoice displayVoice{};
    float panelGrey = 0.4f;
    const double* noiseTable = nullptr;
    Modulator drawnCopies[kRows];
    Selector selectors[kRows];
    Texture* selectorTextures[kRows] = {};

private:
    void PaintRow(int row, const Sprite& panel, MouseState& mouse, RenderLoop* loop, float position, int q, int p);
};
