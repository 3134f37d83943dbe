#pragma once

#include "core/Texture.h"
#include "ui/PluginView.h"

#include <array>
#include <string>
#include <vector>

// The generic panel of a processor that is not a module host (an outside
// plug-in, a built-in effect): a header with the processor's name over a
// background, and one knob per parameter, read and written through the
// processor's own parameter interface.
//
// The knobs stand in a grid of four rows, or, when the processor lists
// parameter groups (GetParameterGroups: -1 starts a new group in the same
// band, -2 a new band), in bands of a quarter of the knob area each, the last
// band at the bottom. The groups of a band share its width by their number of
// parameters; on the first frame separator lines between bands and groups are
// drawn into the header texture. A parameter with integer steps gets no knob.
// A turned knob sends its value, clamped to the parameter's range, to the
// processor.
//
// Each drawn position owns one of 32 knob textures; a knob is redrawn only
// when its parameter's record changed since it was last drawn. Positions
// beyond the 32 textures are not drawn. The knobs work on records of the
// view's own (256, one per parameter), never on the player's tables.
//
// Threads: the render thread; the processor guards its parameters itself.
class GenericPluginView : public PluginView
{
public:
    static constexpr int kKnobTextures = 32;
    // The grid's rows, and the group layout asked of the processor.
    static constexpr int kRows = 4;
    // Steps the knob face is drawn with.
    static constexpr int kKnobSteps = 101;

    // Draws the header and background textures from the style.
    GenericPluginView(ModuleAPI& parent, std::shared_ptr<VSTHostProcessor> processor, int hostIndex);

    // Header, background and knobs; always true.
    bool _Draw(const Sprite& panel, MouseState& mouse, const KeyState& keys) override;

    // The name on the header: the file name of an absolute path ('/' or '\\'
    // first, or a drive letter), else a name of 31 or more characters as
    // "... " and its last 26.
    static std::string MakeHeaderName(const std::string& name);

    Texture* GetHeaderTexture() const { return headerTexture; }
    Texture* GetBackgroundTexture() const { return backgroundTexture; }
    // The knob texture of a drawn position (0 to 31).
    Texture& GetKnobTexture(int position) { return knobTextures[static_cast<size_t>(position)]; }

private:
    void DrawHeaderTexture();
    void DrawParameters(const Sprite& area, MouseState& mouse);
    // The entries begin..end of the group list, split into groups at -1.
    void DrawBand(const Sprite& band, size_t begin, size_t end, MouseState& mouse);
    void DrawParameter(int parameter, const Sprite& cell, int position, MouseState& mouse);
    // A separator into the header texture; coordinates in pixels, drawn
    // relative to the panel.
    void DrawSeparator(float x1, float y1, float x2, float y2);

    std::array<SecretTexture, kKnobTextures> knobTextures;
    Texture* headerTexture = nullptr;     // of the view's API
    Texture* backgroundTexture = nullptr; // of the view's API
    std::array<ParameterRecord, kCachedRecords> knobRecords{};
    std::vector<int> groups;
};
