// The Text command: sizes, splits, vertical boxes and the font cache, judged
// against the same font drawn here with juce::Graphics.

#include "RenderTestSupport.h"

#include "render/FontCache.h"

#include <cmath>

using namespace RenderTest;

namespace
{
// One text command filling a region of w x h at (0, 0), played into a new image.
juce::Image PlayText(FontCache& fonts, const char* text, int w, int h, uint8_t font = 0, uint8_t maxLines = 2)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    DrawList list;
    ListWriter(list).Region(0, 0, w, h).Colour(255, 255, 255, 255);
    list.Text(text, 0.0f, 0.0f, 1.0f, 1.0f, maxLines, font);
    DrawListPlayer::RenderToImage(list, image, 1.0f, &fonts);
    return image;
}

float Width(const juce::Font& font, const char* text)
{
    return font.getStringWidthFloat(juce::String::fromUTF8(text));
}

// What one line or two lines of the given font look like in a w x h box.
juce::Image Expected(const juce::Font& font, int w, int h, const std::vector<juce::String>& lines)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    const float bw = float(w), hb = float(h);
    if (lines.size() == 1)
        g.drawText(lines[0], juce::Rectangle<float>(0.0f, 0.0f, bw, hb), juce::Justification::centred, true);
    else
    {
        g.drawText(lines[0], juce::Rectangle<float>(0.0f, 0.0f, bw, 0.6f * hb), juce::Justification::centred, true);
        g.drawText(lines[1], juce::Rectangle<float>(0.0f, 0.4f * hb, bw, 0.6f * hb), juce::Justification::centred,
                   true);
    }
    return image;
}

int InkRows(const juce::Image& image, int fromRow, int toRow)
{
    int rows = 0;
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (ByteAt(image, x, y, 3) > 0)
            {
                ++rows;
                break;
            }
    return rows;
}

juce::Rectangle<int> InkBounds(const juce::Image& image)
{
    juce::Rectangle<int> bounds;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (ByteAt(image, x, y, 3) > 0)
                bounds = bounds.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                          : bounds.getUnion(juce::Rectangle<int>(x, y, 1, 1));
    return bounds;
}
} // namespace

TEST(TextCommand, SizeAndLinesFollowTheWidthOfTheBox)
{
    constexpr int h = 50; // font height round(0.8 x 50) = 40
    FontCache reference;
    const juce::Font full = reference.Get(0, 40);
    struct Case
    {
        const char* text;
        float widthOverFull; // box width as a fraction of the text's width at full size
        float expectedScale; // the font height drawn, as a fraction of 40
        std::vector<juce::String> lines;
        bool tooWideAtHalf = false;
    };
    const Case cases[] = {
        {"VOLUME", 1.2f, 1.0f, {"VOLUME"}},
        {"VOLUME", 0.95f, 0.9f, {"VOLUME"}},
        {"VOLUME", 0.85f, 0.8f, {"VOLUME"}},
        // At half size it fits, and a last word of digits goes below.
        {"CHANNEL 12", 0.7f, 0.5f, {"CHANNEL", "12"}},
        {"CHANNEL 1.5", 0.7f, 0.5f, {"CHANNEL", "1.5"}},
        // Fits at half size on one line: other texts stay on one line.
        {"CHANNEL A2", 0.7f, 0.5f, {"CHANNEL A2"}},
        {"CUTOFF", 0.7f, 0.5f, {"CUTOFF"}},
        // Too wide even at half size: split at the space nearest the middle
        // (not at the first space).
        {"ONE TWO THREE FOUR", 0.4f, 0.5f, {"ONE TWO", "THREE FOUR"}, true},
        // A newline ends the search and splits there.
        {"A B CDEFGHIJ\nKL", 0.45f, 0.5f, {"A B CDEFGHIJ", "KL"}, true},
    };
    for (const Case& c : cases)
    {
        FontCache fonts;
        const int w = int(std::lround(Width(full, c.text) * c.widthOverFull));
        // The premise of the case, checked with the font itself.
        for (const float s : {1.0f, 0.9f, 0.8f, 0.5f})
            if (s > c.expectedScale)
            {
                EXPECT_GE(Width(full.withHeight(40.0f * s), c.text), float(w)) << c.text << " at " << s;
            }
        if (c.tooWideAtHalf)
        {
            EXPECT_GE(Width(full.withHeight(20.0f), c.text), float(w)) << c.text;
        }
        const juce::Font drawn = full.withHeight(40.0f * c.expectedScale);
        const juce::Image image = PlayText(fonts, c.text, w, h);
        EXPECT_TRUE(SamePixels(image, Expected(drawn, w, h, c.lines))) << c.text << " in " << w;
        EXPECT_GT(InkRows(image, 0, h), 0) << c.text;
    }

    // CHANNEL over 12: ink in the upper and in the lower part of the box.
    FontCache fonts;
    const int w = int(std::lround(Width(full, "CHANNEL 12") * 0.7f));
    const juce::Image twoLines = PlayText(fonts, "CHANNEL 12", w, h);
    const juce::Rectangle<int> ink = InkBounds(twoLines);
    EXPECT_LT(ink.getY(), h / 4);
    EXPECT_GT(ink.getBottom(), 3 * h / 4);
}

TEST(TextCommand, ATallNarrowBoxIsSetVertically)
{
    constexpr int w = 30, h = 200; // 30 x 3 < 200: the text turns, box 200 x 30
    FontCache fonts;
    const juce::Image image = PlayText(fonts, "RESONANCE", w, h);

    juce::Image expected(juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g(expected);
        // Turned a quarter anticlockwise about the box centre.
        g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi).translated(0.0f, float(h)));
        g.setColour(juce::Colours::white);
        g.setFont(fonts.Get(0, 24)); // round(0.8 x 30)
        g.drawText("RESONANCE", juce::Rectangle<float>(0.0f, 0.0f, float(h), float(w)), juce::Justification::centred,
                   true);
    }
    EXPECT_TRUE(SamePixels(image, expected));
    const juce::Rectangle<int> ink = InkBounds(image);
    EXPECT_GT(ink.getHeight(), 2 * ink.getWidth()) << ink.toString();

    // At 90 (= 30 x 3) the box stays upright.
    const juce::Image upright = PlayText(fonts, "GAIN", 30, 90);
    const juce::Rectangle<int> flat = InkBounds(upright);
    EXPECT_GT(flat.getWidth(), flat.getHeight()) << flat.toString();
}

TEST(TextCommand, FontsZeroAndOneAreMadeOncePerPixelHeight)
{
    FontCache fonts;
    DrawList list;
    ListWriter(list).Region(0, 0, 400, 100).Colour(255, 255, 255, 255);
    for (int pass = 0; pass < 3; ++pass)
    {
        list.Text("LEVEL", 0.0f, 0.0f, 1.0f, 0.5f, 1, 0); // height 40
        list.Text("LEVEL", 0.0f, 0.0f, 1.0f, 0.3f, 1, 0); // height 24
        list.Text("LEVEL", 0.0f, 0.0f, 1.0f, 0.5f, 1, 1); // height 40
    }
    juce::Image image(juce::Image::ARGB, 400, 100, true);
    DrawListPlayer::RenderToImage(list, image, 1.0f, &fonts);
    DrawListPlayer::RenderToImage(list, image, 1.0f, &fonts);
    EXPECT_EQ(fonts.CachedHeights(0), 2);
    EXPECT_EQ(fonts.CachedHeights(1), 1);
    EXPECT_EQ(fonts.FontsMade(), 3);

    // The two embedded faces are distinct and drawn: font 1 is not font 0.
    ASSERT_NE(FontCache::EmbeddedTypeface(0), nullptr);
    ASSERT_NE(FontCache::EmbeddedTypeface(1), nullptr);
    EXPECT_NE(FontCache::EmbeddedTypeface(0)->getName(), FontCache::EmbeddedTypeface(1)->getName());
    FontCache other;
    EXPECT_FALSE(SamePixels(PlayText(other, "LEVEL", 300, 50, 0), PlayText(other, "LEVEL", 300, 50, 1)));
    EXPECT_GT(InkRows(PlayText(other, "LEVEL", 300, 50, 1), 0, 50), 10);
}

TEST(TextCommand, WithoutAFontCacheTheTextIsReadPastAndNotDrawn)
{
    juce::Image image(juce::Image::ARGB, 60, 20, true);
    DrawList list;
    ListWriter(list).Region(0, 0, 60, 20).Colour(255, 255, 255, 255);
    list.Text("GAIN", 0.0f, 0.0f, 1.0f, 1.0f, 1, 0);
    ListWriter(list).Code(12).U16(59).U16(19);
    DrawListPlayer::RenderToImage(list, image, 1.0f, nullptr);
    EXPECT_EQ(ByteAt(image, 59, 19, 3), 255);
    EXPECT_EQ(InkRows(image, 0, 19), 0);
}
