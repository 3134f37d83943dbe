// The SVG path texts that painters put into draw lists (the icon pictures and
// the metronome glyph) are parsed and filled with JUCE's own SVG path reader,
// as the renderer does, to show they are well-formed pictures.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/Texture.h"
#include "core/WidgetPainters.h"

namespace
{
// Fills the path fitted into a size x size image; returns the image.
juce::Image Fill(const char* svg, int size)
{
    juce::Path p = juce::Drawable::parseSVGPath(juce::String::fromUTF8(svg));
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    g.fillPath(p, p.getTransformToScaleToFit(0.0f, 0.0f, float(size), float(size), true));
    return image;
}

double Coverage(const juce::Image& image)
{
    int filled = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            filled += image.getPixelAt(x, y).getAlpha() > 128 ? 1 : 0;
    return double(filled) / double(image.getWidth() * image.getHeight());
}

int Alpha(const juce::Image& image, float fx, float fy)
{
    return image.getPixelAt(int(fx * float(image.getWidth())), int(fy * float(image.getHeight()))).getAlpha();
}
}

TEST(DrawIconArtwork, EveryPictureParsesAndFillsPartOfItsBox)
{
    for (int icon : {1, 20, 5})
    {
        const char* svg = TextureIconPath(icon);
        const juce::Path p = juce::Drawable::parseSVGPath(juce::String::fromUTF8(svg));
        ASSERT_FALSE(p.isEmpty()) << "icon " << icon;
        const auto bounds = p.getBounds();
        EXPECT_GT(bounds.getWidth(), 40.0f) << "icon " << icon;
        EXPECT_GT(bounds.getHeight(), 40.0f) << "icon " << icon;

        const double coverage = Coverage(Fill(svg, 64));
        EXPECT_GT(coverage, 0.15) << "icon " << icon;
        EXPECT_LT(coverage, 0.85) << "icon " << icon;
    }
}

TEST(DrawIconArtwork, HolesStayOpen)
{
    // The plectrum's hole and the gear's axle hole are drawn with the opposite
    // winding, so the non-zero fill leaves them empty.
    const juce::Image plectrum = Fill(TextureIconPath(1), 100);
    EXPECT_EQ(Alpha(plectrum, 0.5f, 0.31f), 0);
    EXPECT_GT(Alpha(plectrum, 0.5f, 0.6f), 200);

    const juce::Image gear = Fill(TextureIconPath(0), 100);
    EXPECT_EQ(Alpha(gear, 0.5f, 0.5f), 0);
    EXPECT_GT(Alpha(gear, 0.5f, 0.25f), 200);
}

TEST(DrawIconArtwork, MetronomeGlyphParses)
{
    const juce::Path p = juce::Drawable::parseSVGPath(kMetronomeGlyphPath);
    ASSERT_FALSE(p.isEmpty());
    const double coverage = Coverage(Fill(kMetronomeGlyphPath, 64));
    EXPECT_GT(coverage, 0.1);
    EXPECT_LT(coverage, 0.9);
}
