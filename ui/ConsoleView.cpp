#include "ui/ConsoleView.h"

#include "core/DrawList.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"

#include <algorithm>
#include <cstring>

ConsoleView::ConsoleView(ModuleAPI& parent, int rowCount) : View(parent, 1), rows(std::max(1, rowCount))
{
    api->SetVerboseLog(true);
    background = api->CreateTexture(kTextureDrawn);
    if (background != nullptr)
        background->FillBox(Texture::Rect{}, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < kGlyphs; ++i)
    {
        Texture* glyph = api->CreateTexture(kTextureDrawn);
        glyphs[static_cast<size_t>(i)] = glyph;
        if (glyph == nullptr)
            continue;
        const char character[2] = {static_cast<char>(kFirstGlyph + i), 0};
        // No backdrop of its own: a glyph is 1.2 rows high, and an opaque
        // cell would cover the top of the line below it (the console's black
        // background is under every glyph).
        DrawList& layer = *glyph->GetLayer(0);
        layer.SetColour(ColorGrey(0.9f));
        layer.Text(character, -0.4f, -0.05f, 1.6f, 1.1f, 1, 0);
    }
}

ConsoleView::~ConsoleView()
{
    api->SetVerboseLog(false);
}

Texture* ConsoleView::GetGlyph(char c) const
{
    const int code = static_cast<unsigned char>(c);
    if (code < kFirstGlyph || code >= kFirstGlyph + kGlyphs)
        return nullptr;
    return glyphs[static_cast<size_t>(code - kFirstGlyph)];
}

bool ConsoleView::_Draw(const Sprite& area, MouseState& mouse, const KeyState&)
{
    DrainLog();
    api->DrawSprite(area, background, 0.0f, 0.0f);
    const int oldest = DrawLines(area);
    if (oldest > 0)
        DropBefore(oldest);
    else if (length == kTextSize - 1)
        DropOldestLine(); // full with fewer lines than rows: make room, or the ring would never drain
    return !(mouse.mute == 0 && mouse.clicked > 0);
}

void ConsoleView::DrainLog()
{
    char byte = 0;
    while (length < kTextSize - 1 && api->ReadLog(&byte))
        text[static_cast<size_t>(length++)] = byte;
    text[static_cast<size_t>(length)] = 0;
}

int ConsoleView::DrawLines(const Sprite& area)
{
    SetColour(ColorGrey(0.5f));
    const float r = 1.0f / static_cast<float>(rows);
    const float aspect = area.hh > 0.0f ? area.ww / area.hh : 1.0f;
    const float g = 0.4f * r / aspect;

    // The newline that ends the last line ends no further line.
    int end = length;
    if (end > 0 && text[static_cast<size_t>(end - 1)] == '\n')
        --end;
    int start = 0;
    for (int row = rows - 1; row >= 0 && length > 0; --row)
    {
        start = end;
        while (start > 0 && text[static_cast<size_t>(start - 1)] != '\n')
            --start;
        for (int c = 0; c < end - start; ++c)
        {
            const float x = static_cast<float>(c) * g;
            if (x >= 1.0f)
                break; // the rest of the line is beyond the right edge
            const int code = static_cast<unsigned char>(text[static_cast<size_t>(start + c)]);
            if (code >= kFirstGlyph && code <= kLastDrawn)
                api->DrawSprite(area, glyphs[static_cast<size_t>(code - kFirstGlyph)], x, static_cast<float>(row) * r,
                                1.2f * g, 1.2f * r, 0.0f);
        }
        if (start == 0)
            break;
        end = start - 1;
    }
    return start;
}

void ConsoleView::DropOldestLine()
{
    const char* newline = static_cast<const char*>(std::memchr(text.data(), '\n', static_cast<size_t>(length)));
    const int next = newline != nullptr ? static_cast<int>(newline - text.data()) + 1 : length;
    DropBefore(next);
}

void ConsoleView::DropBefore(int start)
{
    std::memmove(text.data(), text.data() + start, static_cast<size_t>(length - start));
    length -= start;
    text[static_cast<size_t>(length)] = 0;
}
