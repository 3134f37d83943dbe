// Page rendering and upload: relief, level and colour merged into one texel,
// tiles against full repaints, and the bytes that reach an OpenGL texture.

#include "GlxTestContext.h"
#include "RenderTestSupport.h"

#include "render/CanvasLayers.h"
#include "render/FontCache.h"

#include <juce_opengl/juce_opengl.h>

#include <map>

using namespace RenderTest;

namespace
{
// The four lists of a page holding one widget texture at area: relief 0.5
// (byte 128), level 0.25 (byte 64) and an opaque colour (red 200, green 100,
// blue 50) over the whole texture.
struct PageLists
{
    DrawList panel, colour, relief, level;

    // Fills three of the four lists and leaves the panel list empty. The region header goes first
    // in each, because the rectangles after it are given in fractions of that region, 0 to 1. The
    // bytes are the levels times 255, rounded: 0.25 gives 63.75 and so 64.
    void AddWidget(const juce::Rectangle<int>& area, float reliefLevel = 0.5f)
    {
        for (DrawList* list : {&colour, &relief, &level})
            list->buffer.WriteRegionHeader(area.getX(), area.getY(), area.getWidth(), area.getHeight());
        relief.LevelRect(0.0f, 0.0f, 1.0f, 1.0f, reliefLevel);
        level.LevelRect(0.0f, 0.0f, 1.0f, 1.0f, 0.25f);
        ListWriter(colour).Colour(200, 100, 50, 255);
        colour.Rect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    }
    // Touches the panel list alone. The colour has to be written before the rectangle that is to
    // use it.
    void AddPanel(const juce::Rectangle<int>& area)
    {
        panel.buffer.WriteRegionHeader(area.getX(), area.getY(), area.getWidth(), area.getHeight());
        ListWriter(panel).Colour(10, 20, 30, 255);
        panel.Rect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    }
    CanvasLayers::Lists Lists() const { return {panel, colour, relief, level}; }
};

using Texel = std::array<uint8_t, 4>;

// Collects the uploads as rectangles and the texel at each one's top-left
// corner and centre.
struct Uploads
{
    // The three vectors grow together: entry i of each belongs to the i-th upload.
    std::vector<juce::Rectangle<int>> areas;
    std::vector<Texel> corner, centre;
    // Texels of a full-page upload, read where asked.
    std::map<std::pair<int, int>, Texel> probes;
    std::vector<std::pair<int, int>> probeAt;

    // The returned function captures this, so the Uploads must stay alive and in place until
    // Render is done. Pixels are copied out during the call and no pointer to them is kept.
    CanvasLayers::Upload Function()
    {
        return [this](const juce::Rectangle<int>& area, const uint8_t* pixels, int lineStride) {
            areas.push_back(area);
            auto at = [&](int x, int y) {
                // Points at the texel x, y of the upload, counted from its own corner; lineStride
                // is in bytes, each texel takes four.
                const uint8_t* p = pixels + y * lineStride + 4 * x;
                return Texel{p[0], p[1], p[2], p[3]};
            };
            corner.push_back(at(0, 0));
            centre.push_back(at(area.getWidth() / 2, area.getHeight() / 2));
            // Probes are given in page coordinates and shifted to the upload: 108, 206 in a tile
            // at 100, 200 is read at 8, 6. A point outside the upload gets no entry.
            for (const auto& p : probeAt)
                if (area.contains(p.first, p.second))
                    probes[p] = at(p.first - area.getX(), p.second - area.getY());
        };
    }
};
} // namespace

TEST(CanvasLayers, TexelsMergeReliefLevelAndColour)
{
    struct Case
    {
        bool full;
        bool flat;
        Texel expected; // relief, level, colour red, coverage
    };
    // Without the relief pass the two paths differ in byte 0: the full page has 0 there, a tile
    // still has the blue of its colour.
    const Case cases[] = {
        {true, false, {128, 64, 200, 255}},
        {true, true, {0, 64, 200, 255}}, // no relief pass
        {false, false, {128, 64, 200, 255}},
        {false, true, {50, 64, 200, 255}}, // byte 0 keeps the colour's blue
    };
    for (const Case& c : cases)
    {
        PageLists lists;
        lists.AddWidget({100, 200, 16, 12});
        lists.AddWidget({300, 40, 8, 8});
        FontCache fonts;
        CanvasLayers canvas;
        Uploads uploads;
        // The first three points lie inside a widget, 307, 47 being the last texel of the second.
        // The other three lie just outside: a widget at 100 with width 16 ends at 115.
        uploads.probeAt = {{100, 200}, {108, 206}, {307, 47}, {99, 200}, {116, 200}, {308, 47}};
        ASSERT_TRUE(canvas.Render(lists.Lists(), c.full, 1.0f, c.flat, fonts, uploads.Function()));
        if (c.full)
        {
            ASSERT_EQ(uploads.areas.size(), 1u);
            EXPECT_EQ(uploads.areas[0], juce::Rectangle<int>(0, 0, 4096, 4096));
        }
        else
        {
            ASSERT_EQ(uploads.areas.size(), 2u);
            EXPECT_EQ(uploads.areas[0], juce::Rectangle<int>(100, 200, 16, 12));
            EXPECT_EQ(uploads.areas[1], juce::Rectangle<int>(300, 40, 8, 8));
        }
        for (const auto& p : {std::make_pair(100, 200), std::make_pair(108, 206), std::make_pair(307, 47)})
        {
            // Looking up a probe that was not uploaded creates a texel of zeros, which matches
            // none of the expected values because their coverage is 255.
            EXPECT_EQ(uploads.probes[p], c.expected)
                << p.first << "," << p.second << " full " << c.full << " flat " << c.flat;
        }
        // Tiles do not cover the points outside the widgets, so these can be checked only on the
        // full page, where they must have been cleared.
        if (c.full)
            for (const auto& p : {std::make_pair(99, 200), std::make_pair(116, 200), std::make_pair(308, 47)})
            {
                EXPECT_EQ(uploads.probes[p], (Texel{0, 0, 0, 0})) << p.first << "," << p.second;
            }
    }
}

TEST(CanvasLayers, PanelTilesGoUpUnchangedAndEmptyListsDoNothing)
{
    FontCache fonts;
    CanvasLayers canvas;
    PageLists empty;
    Uploads none;
    // With nothing to draw, Render returns false and makes no upload, even for a full repaint.
    EXPECT_FALSE(canvas.Render(empty.Lists(), true, 1.0f, false, fonts, none.Function()));
    EXPECT_TRUE(none.areas.empty());

    PageLists lists;
    lists.AddPanel({500, 600, 20, 10});
    for (const bool full : {false, true})
    {
        Uploads uploads;
        ASSERT_TRUE(canvas.Render(lists.Lists(), full, 1.0f, false, fonts, uploads.Function()));
        // A full repaint sends the page first and then the panel, a partial one just the panel, so
        // back() is the panel in both.
        ASSERT_EQ(uploads.areas.size(), full ? 2u : 1u);
        EXPECT_EQ(uploads.areas.back(), juce::Rectangle<int>(500, 600, 20, 10));
        // The panel colour 10, 20, 30 appears as blue, green, red, alpha. Panel texels skip the
        // merge that puts relief and level into the first two bytes of a widget texel.
        EXPECT_EQ(uploads.centre.back(), (Texel{30, 20, 10, 255})); // ARGB bytes as drawn
    }
}

TEST(CanvasLayers, AFullRepaintClearsWhatTheLastOneDrew)
{
    FontCache fonts;
    CanvasLayers canvas;
    PageLists first;
    first.AddWidget({10, 10, 30, 30});
    Uploads one;
    ASSERT_TRUE(canvas.Render(first.Lists(), true, 1.0f, false, fonts, one.Function()));

    PageLists second;
    second.AddWidget({50, 10, 30, 30}, 1.0f);
    // The same canvas draws both pages, so anything it kept from the first would show at 20, 20,
    // which lies outside the second widget. Relief 1.0 gives byte 255 and tells the new widget
    // from the old.
    Uploads two;
    two.probeAt = {{20, 20}, {60, 20}};
    ASSERT_TRUE(canvas.Render(second.Lists(), true, 1.0f, false, fonts, two.Function()));
    EXPECT_EQ(two.probes[std::make_pair(20, 20)], (Texel{0, 0, 0, 0}));
    EXPECT_EQ(two.probes[std::make_pair(60, 20)], (Texel{255, 64, 200, 255}));
}

namespace
{
// Needs a current OpenGL context and leaves the texture bound. It copies the whole page, 64 MiB;
// rows of 16384 bytes are a multiple of the pack alignment, so they follow each other without
// padding.
std::vector<uint8_t> ReadTexture(juce::uint32 texture)
{
    using namespace juce::gl;
    std::vector<uint8_t> bytes(size_t(4096) * 4096 * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

// Rows are packed without gaps, so 20, 30 is found at byte (30 x 4096 + 20) x 4 = 491600.
Texel TexelAt(const std::vector<uint8_t>& bytes, int x, int y)
{
    const size_t at = (size_t(y) * 4096 + size_t(x)) * 4;
    return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}
} // namespace

TEST(CanvasLayers, UploadReachesTheOpenGLTexture)
{
    using namespace juce::gl;
    // The context must exist before the OpenGL functions are loaded, and it must outlive the
    // texture, which is deleted at the end of the test.
    GlxTestContext context;
    ASSERT_EQ(context.Error(), "");
    juce::gl::loadFunctions();

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 is ever filled, while the default minification filter expects mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // A page filled with 0x5a bytes, so that every byte an upload leaves alone shows.
    const std::vector<uint8_t> fill(size_t(4096) * 4096 * 4, 0x5a);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4096, 4096, 0, GL_RGBA, GL_UNSIGNED_BYTE, fill.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    FontCache fonts;
    CanvasLayers canvas;

    // A tile changes its rectangle of the texture and nothing else.
    PageLists tile;
    tile.AddWidget({1000, 2000, 24, 16});
    ASSERT_TRUE(UploadCanvasLayers(canvas, tile.Lists(), texture, false, 1.0f, false, fonts));
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> bytes = ReadTexture(texture);
    size_t changed = 0;
    // Compares texel by texel inside the tile and in a margin of at least ten texels around it,
    // where an upload that is shifted or too large would show.
    for (int y = 1990; y < 2030; ++y)
        for (int x = 990; x < 1040; ++x)
        {
            const bool inside = x >= 1000 && x < 1024 && y >= 2000 && y < 2016;
            const Texel t = TexelAt(bytes, x, y);
            const Texel expected = inside ? Texel{128, 64, 200, 255} : Texel{0x5a, 0x5a, 0x5a, 0x5a};
            ASSERT_EQ(t, expected) << x << "," << y;
        }
    // Extends the check to the whole page by counting the bytes that differ from the fill. The
    // tile has 384 texels, so at most 1536 bytes may change; the lower limit of three bytes per
    // texel shows that it was really written.
    for (size_t k = 0; k < bytes.size(); ++k)
        changed += bytes[k] != 0x5a;
    EXPECT_LE(changed, size_t(24 * 16 * 4));
    EXPECT_GE(changed, size_t(24 * 16 * 3));

    // A full repaint: relief in byte 0, level in byte 1, the rest of the page cleared.
    PageLists page;
    page.AddWidget({8, 8, 40, 40});
    ASSERT_TRUE(UploadCanvasLayers(canvas, page.Lists(), texture, true, 1.0f, false, fonts));
    bytes = ReadTexture(texture);
    EXPECT_EQ(TexelAt(bytes, 20, 30), (Texel{128, 64, 200, 255}));
    // This point was inside the earlier tile and the next one still held the fill, so both show
    // that the full repaint replaced the entire page.
    EXPECT_EQ(TexelAt(bytes, 1010, 2010), (Texel{0, 0, 0, 0}));
    EXPECT_EQ(TexelAt(bytes, 4095, 4095), (Texel{0, 0, 0, 0}));

    // The flat style skips the relief pass.
    ASSERT_TRUE(UploadCanvasLayers(canvas, page.Lists(), texture, true, 1.0f, true, fonts));
    bytes = ReadTexture(texture);
    EXPECT_EQ(TexelAt(bytes, 20, 30), (Texel{0, 64, 200, 255}));

    // A tile reaching past the page is cut at its edge.
    PageLists edge;
    edge.AddWidget({4090, 4090, 12, 12});
    ASSERT_TRUE(UploadCanvasLayers(canvas, edge.Lists(), texture, false, 1.0f, false, fonts));
    // The tile would run to 4101, six texels past the edge each way. OpenGL rejects an upload that
    // leaves the texture with an error and draws nothing, so both the error state and the last
    // texel are checked.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    bytes = ReadTexture(texture);
    EXPECT_EQ(TexelAt(bytes, 4095, 4095), (Texel{128, 64, 200, 255}));
    glDeleteTextures(1, &texture);
}
