#include "render/TextCommand.h"

#include "render/FontCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kPi = 3.14159265358979323846f;

bool Narrower(const juce::Font& font, const juce::String& text, float width)
{
    return font.getStringWidthFloat(text) < width;
}

// Where a text too wide for one line is split: at a newline when it has one,
// else at the space nearest its middle; -1 when there is neither.
int MiddleSplit(const juce::String& text)
{
    const int newline = text.indexOfChar('\n');
    if (newline >= 0)
        return newline;
    const int length = text.length();
    const int middle = length / 2;
    for (int d = 0; d <= length; ++d)
    {
        if (middle - d >= 0 && text[middle - d] == ' ')
            return middle - d;
        if (middle + d < length && text[middle + d] == ' ')
            return middle + d;
    }
    return -1;
}

// True when the word after the last space is made only of digits and dots.
bool EndsInNumber(const juce::String& text, int lastSpace)
{
    const juce::String word = text.substring(lastSpace + 1);
    return word.isNotEmpty() && word.containsOnly("0123456789.");
}

void DrawTwoLines(juce::Graphics& g, const juce::String& first, const juce::String& second,
                  const juce::Rectangle<float>& box)
{
    const float hb = box.getHeight();
    g.drawText(first, juce::Rectangle<float>(box.getX(), box.getY(), box.getWidth(), 0.6f * hb),
               juce::Justification::centred, true);
    g.drawText(second, juce::Rectangle<float>(box.getX(), box.getY() + 0.4f * hb, box.getWidth(), 0.6f * hb),
               juce::Justification::centred, true);
}

// Tries a split at index: both halves must be narrower than the box.
bool TrySplit(juce::Graphics& g, const juce::Font& font, const juce::String& text, int at,
              const juce::Rectangle<float>& box)
{
    if (at < 0)
        return false;
    const juce::String first = text.substring(0, at);
    const juce::String second = text.substring(at + 1);
    if (!Narrower(font, first, box.getWidth()) || !Narrower(font, second, box.getWidth()))
        return false;
    DrawTwoLines(g, first, second, box);
    return true;
}

void SetText(juce::Graphics& g, const juce::Font& full, const juce::String& text, const juce::Rectangle<float>& box,
             bool vertical, int maxLines)
{
    const float width = box.getWidth();
    if (Narrower(full, text, width))
    {
        g.setFont(full);
        g.drawText(text, box, juce::Justification::centred, true);
        return;
    }
    for (const float factor : {0.9f, 0.8f})
    {
        const juce::Font smaller = full.withHeight(full.getHeight() * factor);
        if (Narrower(smaller, text, width))
        {
            g.setFont(smaller);
            g.drawText(text, box, juce::Justification::centred, true);
            return;
        }
    }
    const juce::Font half = full.withHeight(full.getHeight() * 0.5f);
    g.setFont(half);
    if (vertical || !Narrower(half, text, width))
    {
        if (TrySplit(g, half, text, MiddleSplit(text), box) || TrySplit(g, half, text, text.indexOfChar(' '), box))
            return;
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText(half, text, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                             juce::Justification::centred, std::max(maxLines, 1), 1.0f);
        glyphs.draw(g);
        return;
    }
    const int lastSpace = text.lastIndexOfChar(' ');
    if (lastSpace >= 0 && EndsInNumber(text, lastSpace))
    {
        DrawTwoLines(g, text.substring(0, lastSpace), text.substring(lastSpace + 1), box);
        return;
    }
    g.drawText(text, box, juce::Justification::centred, true);
}
} // namespace

void DrawTextCommand(const DrawTarget& t, float x, float y, float w, float h, uint8_t maxLines, uint8_t font,
                     const char* utf8)
{
    if (t.fonts == nullptr)
        return;
    const int length = static_cast<int>(std::strlen(utf8));
    // JUCE's UTF-8 reader must only see valid UTF-8.
    if (length == 0 || !juce::CharPointer_UTF8::isValidString(utf8, length))
        return;
    const juce::String text = juce::String::fromUTF8(utf8, length);
    const float px = t.Px(x), py = t.Py(y), pw = t.Pw(w), ph = t.Ph(h);
    juce::Graphics& g = t.graphics;
    const bool vertical = pw * 3.0f < ph;
    juce::Rectangle<float> box(px, py, pw, ph);
    if (vertical)
    {
        // A box of ph x pw centred on the origin, turned a quarter anticlockwise
        // onto the centre of the upright box: the text reads upwards.
        g.saveState();
        g.addTransform(juce::AffineTransform::translation(-ph / 2.0f, -pw / 2.0f)
                           .rotated(-kPi / 2.0f)
                           .translated(px + pw / 2.0f, py + ph / 2.0f));
        box = {0.0f, 0.0f, ph, pw};
    }
    const int height = static_cast<int>(std::floor(0.8f * box.getHeight() + 0.5f));
    if (height >= 1)
        SetText(g, t.fonts->Get(font, height), text, box, vertical, maxLines);
    if (vertical)
        g.restoreState();
}
