#pragma once

#include "framework/View.h"

#include <juce_core/juce_core.h>

#include <array>
#include <string>

class RenderLoop;
class Texture;

// The first-run terms page: the base view while this version's terms have not
// been accepted. The terms scroll in a fixed grid of glyph sprites, one
// texture per printable character, moved by the pointer resting in the top
// or bottom quarter of the page and by the wheel. Once the reader has
// scrolled to the end an "I ACCEPT" button shows; accepting appends a line to
// the version's marker file and closes the page. Escape closes it without a
// mark, so the next frame shows the terms again.
//
// Threads: the render thread (the render loop makes, draws and destroys it).
class EULAView : public View
{
public:
    static constexpr int kFirstGlyph = 32; // ' '
    static constexpr int kGlyphs = 95;     // ' ' to '~'
    static constexpr int kTextCapacity = 10000;
    static constexpr float kLowestScroll = -63.0f;
    static constexpr int kVisibleLines = 30;
    // A space at this column or later starts a new line.
    static constexpr int kWrapColumn = 71;

    // Shows the built-in terms.
    EULAView(ModuleAPI& parent, RenderLoop* loop);
    // Shows text (cut to the page's capacity) instead.
    EULAView(ModuleAPI& parent, RenderLoop* loop, const std::string& text);

    // One frame; false once the terms were accepted.
    bool _Draw(const Sprite& area, MouseState& mouse, const KeyState& keys) override;
    // Adds the glyph sprites of the visible lines inside the text area.
    void DrawText(const Sprite& textArea);

    // Lines scrolled away above the page (0 to -63).
    float GetScrollOffset() const { return scrollOffset; }
    Texture* GetGlyphTexture(char c) const;
    Texture* GetAcceptButton() const { return acceptButton; }
    // Where the button sits inside the page.
    static Sprite AcceptButtonRect(const Sprite& area);

    // "EULA/Tonvik 3/<version>.txt" in the user data folder (the folder is
    // made when missing): the terms of this version count as accepted while
    // it exists.
    static juce::File GetMarkerFile();
    // Appends "EULA accepted " and the local date and time to the marker file
    // (8-bit text, no byte-order mark, no line end). A failure is not
    // reported: the terms are shown again at the next start.
    static void WriteMarker();

private:
    void MakeTextures();

    RenderLoop* loop; // not owned
    Texture* pageTexture = nullptr;
    std::array<Texture*, kGlyphs> glyphTextures{};
    int column = 0;
    int line = 0;
    std::string text;
    float scrollOffset = 0.0f;
    int firstLine = 0;
    Texture* acceptButton = nullptr;
    Texture* thumbTexture = nullptr;
};

// The product's terms of use shown on the first-run page: ASCII with line
// feeds.
extern const char* const kTermsOfUseText;
