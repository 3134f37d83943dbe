#pragma once

#include "framework/View.h"

#include <array>
#include <cstdint>

class Texture;

// The log console: the newest lines of the module log drawn in a grid of
// character sprites, the last line at the bottom row. Verbose logging is on
// from the console's construction to its destruction, so every module's log
// text reaches the ring, not only forced lines. Each frame drains the ring
// into a fixed text buffer and then drops what scrolled off the top, so the
// buffer holds the visible lines plus what arrived since. Characters 32 to
// 'z' have a glyph; other bytes are blanks that keep their place. Lines are
// not wrapped: a long one runs off the right edge. A click closes it.
//
// Threads: made, drawn and destroyed on the render thread; it is the log
// ring's only reader (the writers are any thread, through ModuleAPI::LogText).
class ConsoleView : public View
{
public:
    static constexpr int kTextSize = 10000; // holds at most kTextSize - 1 characters
    static constexpr int kFirstGlyph = 32;
    static constexpr int kGlyphs = 95; // codes 32 to 126
    static constexpr int kLastDrawn = 'z';

    // parent: the API the console's own API is made from; rows: text rows on
    // the page.
    ConsoleView(ModuleAPI& parent, int rows);
    ~ConsoleView() override;

    bool _Draw(const Sprite& area, MouseState& mouse, const KeyState& keys) override;

    // The text held now (read by tests and by the drawing).
    const char* GetText() const { return text.data(); }
    int GetTextLength() const { return length; }
    int GetRows() const { return rows; }
    Texture* GetGlyph(char c) const;
    Texture* GetBackground() const { return background; }

private:
    // Appends ring bytes until the ring is empty or the text is full.
    void DrainLog();
    // Draws the last rows lines; answers where the oldest drawn line starts.
    int DrawLines(const Sprite& area);
    // Moves the text from start to the front.
    void DropBefore(int start);
    // Drops the first line (all of the text when it has no newline).
    void DropOldestLine();

    int rows;
    Texture* background = nullptr;
    std::array<Texture*, kGlyphs> glyphs{};
    std::array<char, kTextSize> text{};
    int length = 0;
};
