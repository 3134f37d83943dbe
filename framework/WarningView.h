#pragma once

#include "framework/View.h"

#include <string>

class RenderLoop;
class Texture;

// The modal message box: a dark full-screen panel with up to three lines of
// text and an OK button; a click on OK (or Escape) closes it. Whoever has
// something to tell the user makes one and hands it to RenderLoop::OpenView,
// which then owns it. Subclasses with further buttons reuse the
// construction, the textures and SetMessage and draw their own page.
//
// Threads: the render thread only (a tracker may make one inside its paint
// pass).
class WarningView : public View
{
public:
    // host: the render loop that shows the view (kept for subclasses).
    WarningView(ModuleAPI& parent, RenderLoop* host, const std::string& message);
    ~WarningView() override = default;

    // Replaces the three lines, top to bottom; an empty text blanks its line.
    void SetMessage(const std::string& line1, const std::string& line2, const std::string& line3);
    // The panel, the box with the lines and the OK button; false on a click
    // on OK.
    bool _Draw(const Sprite& layout, MouseState& mouse, const KeyState& keys) override;

    // The box of the message inside the layout, and the OK button in it.
    static Sprite MessageBox(const Sprite& layout);
    static Sprite OkButton(const Sprite& box);

protected:
    // Clears the texture and writes the text in grey 0.8 over all of it in at
    // most lines lines; an empty text leaves only the colour.
    static void PaintText(Texture* texture, const std::string& text, int lines);
    // The three text textures, top to bottom, at 0.1, 0.35 and 0.6 of the box,
    // width wide and 0.25 high.
    void DrawTexts(const Sprite& box, float width);

    RenderLoop* host = nullptr; // not owned
    // From the view's own API, which frees them.
    Texture* panelTexture = nullptr;
    Texture* line3Texture = nullptr;
    Texture* line2Texture = nullptr;
    Texture* line1Texture = nullptr;
    Texture* okTexture = nullptr;
    std::string message;
    std::string secondText;
    std::string thirdText;
};
