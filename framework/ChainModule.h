#pragma once

#include "core/CanvasColor.h"
#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

class ModuleAPI;
class RenderLoop;
class Texture;
class View;
struct RouteNode;

// The head of one chain of the rack. It gates the chain with its enable
// switch (parameter 0): while the switch is off the note frame goes on
// without voices and the audio block is silenced. It shows the modules of its
// node in the player's route tree as up to six labelled slots; a click on a
// slot opens the module browser for that position and a drag picks the module
// up for the rack to move. It carries the strip's colour (picked on a colour
// wheel, passed to the host table) and titles the strip "CHAIN", "MASTER" or,
// while the chain holds a Stratum amp extension, "STRATUM AMP".
//
// Parameters: 0 "enable" (port type 4, on at construction), 1 to 6 the slot
// ports (port type 8), 8 "input" (port type 1).
//
// Threads: the note and audio passes run on the audio thread and read only
// parameter 0 of the audio table; they never allocate. Painting and
// BuildPanel run on the render thread under the host's lock; the route tree
// and the host table are read there under the player's rack lock.
class ChainModule : public OndrelModule
{
public:
    static constexpr int kSlots = 6;
    // Hosts from this index on show four slots instead of six.
    static constexpr int kFourSlotHost = 21;
    static constexpr float kHueStep = 10.0f / 57.0f;

    // Makes the module browser for a chain position; the render loop opens it.
    // Null (nothing opens) until the browser registers its maker.
    using SlotBrowserMaker = View* (*)(ModuleAPI& api, RenderLoop& loop, RouteNode* chainNode, int position);
    static void SetSlotBrowserMaker(SlotBrowserMaker maker);

    // The hue of the last chain module made; every construction steps it back
    // by 10/57 of a turn (wrapping below -0.5), so successive chains get
    // distinct colours. Read and written only by the constructor (patch
    // loading runs on one thread at a time); tests may reset it.
    static inline float lastHue = 0.15f;

    // hostIndex is not used: the module asks its API for its host index.
    ChainModule(ModuleAPI& api, int hostIndex, const LoadData& data);
    ~ChainModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& layout, MouseState& mouse, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    bool IsBypassed() override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* input) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* input) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    // Refreshes the slot captions from the children of node from child first
    // on, and the title. A null node shows every slot empty.
    void UpdateSlotCaptions(RouteNode* node, int first);

    // The text a slot shows for a module name: a file path's name without
    // folder and extension, "Cabinet", "Reverb", a backing track's file name
    // (or "Backing Track"), a name of over 30 characters as "... " and its
    // last 26, any other name unchanged.
    static juce::String SlotText(const juce::String& caption);

    // Zeroes the samples of the block's layout (the control layout's first
    // 32 values); blocks of other kinds are left alone.
    static void SilenceBlock(SignalBlock& block);

    OndrelFrame frame;
    Texture* slotTextures[kSlots] = {};
    Texture* wheelTexture = nullptr;
    bool slotHidden[kSlots] = {};
    bool stratumShown = false;
    int slotCount = kSlots;
    juce::String slotCaptions[kSlots];
    uint8_t slotDimmed[kSlots] = {};
    CanvasColor colour;
    bool colourEditing = false;
    RouteNode* chainNode = nullptr;
    int firstSlot = 1;
    float hue = 0.0f;
    float saturation = 0.75f;
    float value = 0.75f;

private:
    int OwnHost();
    // The id of this module in the host table (0 when it has none).
    int OwnModuleId();
    // The colour spot on the header that opens the colour wheel.
    void DrawColourSpot();
    // The title for the amp-extension state and the strip kind.
    const char* Title(bool stratum, int first) const;
};
