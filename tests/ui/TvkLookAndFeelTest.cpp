// The program's look-and-feel: the four typefaces of the built-in UI archive,
// found by whole, case-sensitive names, and JUCE's default typeface for every
// other name.
#include "ui/TvkLookAndFeel.h"
#include "ui/UIResources.h"

#include <gtest/gtest.h>

namespace
{
// The advance of a glyph at height 1 (the typeface's own units).
float Advance(juce::Typeface& typeface, const juce::String& text)
{
    return typeface.getStringWidth(text);
}
} // namespace

TEST(UIArchive, HoldsTheFourTypefaceEntries)
{
    UIResources resources;
    juce::StringArray names;
    // Entries are gathered in archive order and sorted before the compare, so the order in which
    // they were packed does not matter.
    for (int i = 0; i < resources.GetZip().getNumEntries(); ++i)
        names.add(resources.GetZip().getEntry(i)->filename);
    names.sort(false);
    // Comparing the joined list in one go fails alike on a missing, an added and a renamed entry.
    EXPECT_EQ(names.joinIntoString(","), "bebasneue.font,optima.font,prosto-one.font,xolonium.font");
    EXPECT_EQ(resources.OpenEntry("Optima.font"), nullptr); // names are exact
    EXPECT_NE(resources.OpenEntry("optima.font"), nullptr);
}

TEST(TvkLookAndFeel, WholeCaseSensitiveNamesPickTheArchiveTypefaces)
{
    UIResources resources;
    TvkLookAndFeel lookAndFeel(resources);

    // A name the archive does not hold yields the default typeface. The object itself is kept,
    // because the cases below compare pointers: every unmatched name has to give this same
    // typeface, even though it is asked for at height 15 and not 12.
    const juce::Typeface::Ptr fallback = lookAndFeel.getTypefaceForFont(juce::Font("no such face", 12.0f, 0));
    ASSERT_NE(fallback, nullptr);
    struct Case
    {
        juce::String name;
        const char* archiveFace; // nullptr: the default typeface
    } cases[] = {
        {"Optima", "Optima"},
        {"bebas", "bebas"},
        {"Prosto-One", "Prosto-One"},
        {"Xolonium", "Xolonium"},
        {"optima", nullptr},
        {"Bebas", nullptr},
        {"Bebas Neue", nullptr},
        {"bebas ", nullptr},
        {"Prosto One", nullptr},
        {"VIVA", nullptr},
        {juce::Font::getDefaultSansSerifFontName(), nullptr},
        {juce::Font::getDefaultMonospacedFontName(), nullptr},
    };
    // The unmatched rows each break the match in one way: "optima" and "Bebas" by case, "Bebas
    // Neue" by a longer name, "bebas " by a trailing space, "Prosto One" by a space in place of
    // the hyphen.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name.toStdString());
        const juce::Typeface::Ptr face = lookAndFeel.getTypefaceForFont(juce::Font(c.name, 15.0f, 0));
        ASSERT_NE(face, nullptr);
        if (c.archiveFace == nullptr)
        {
            EXPECT_EQ(face, fallback);
            continue;
        }
        EXPECT_NE(face, fallback);
        EXPECT_EQ(face->getName(), c.archiveFace);
        // The name alone could also belong to a font installed on the machine.
        // juce::CustomTypeface is JUCE's class for faces whose glyphs are held in data, so the
        // cast tells the two apart.
        EXPECT_NE(dynamic_cast<juce::CustomTypeface*>(face.get()), nullptr);
    }
}

// The table pairs each name with the font file its face must agree with. The files are read from
// fixed system paths, and a file that cannot be loaded ends the whole test, leaving the later rows
// unchecked.
TEST(TvkLookAndFeel, ArchiveTypefacesCarryTheGlyphsOfTheirFontFiles)
{
    UIResources resources;
    TvkLookAndFeel lookAndFeel(resources);
    struct Case
    {
        const char* name;
        const char* file;
    } cases[] = {
        {"bebas", "/usr/share/fonts/opentype/bebas-neue/BebasNeue-Regular.otf"},
        {"Optima", "/usr/share/fonts/opentype/linux-libertine/LinBiolinum_R.otf"},
        {"Prosto-One", "/usr/share/fonts/truetype/comfortaa/Comfortaa-Regular.ttf"},
        {"Xolonium", "/usr/share/fonts/truetype/play/Play-Regular.ttf"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::MemoryBlock data;
        ASSERT_TRUE(juce::File(c.file).loadFileAsData(data));
        const juce::Typeface::Ptr source = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
        ASSERT_NE(source, nullptr);
        const juce::Typeface::Ptr face = lookAndFeel.getTypefaceForFont(juce::Font(c.name, 15.0f, 0));

        // Ascent is a proportion of the font height, so the two faces compare directly, with no
        // scaling for the 15 asked for above.
        EXPECT_NEAR(face->getAscent(), source->getAscent(), 1e-4f);
        for (const juce::String text : {"A", "g", "W", "0", "\xc3\xa9"}) // e acute from Latin-1
        {
            const juce::String glyph = juce::String::fromUTF8(text.toRawUTF8());
            EXPECT_NEAR(Advance(*face, glyph), Advance(*source, glyph), 1e-4f) << glyph;
            juce::Path outline;
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            // Outlines are looked up by a face's own glyph number, not by character, so the text
            // is first turned into numbers by the same face. The outline has to exist and hold
            // something; its shape is not compared with the source.
            face->getGlyphPositions(glyph, glyphs, offsets);
            ASSERT_FALSE(glyphs.isEmpty());
            ASSERT_TRUE(face->getOutlineForGlyph(glyphs[0], outline));
            EXPECT_FALSE(outline.isEmpty()) << glyph;
        }
    }
    // The faces differ from one another.
    const juce::Typeface::Ptr bebas = lookAndFeel.getTypefaceForFont(juce::Font("bebas", 15.0f, 0));
    const juce::Typeface::Ptr optima = lookAndFeel.getTypefaceForFont(juce::Font("Optima", 15.0f, 0));
    // Two names that led to one typeface would measure exactly the same here.
    EXPECT_NE(Advance(*bebas, "Wg"), Advance(*optima, "Wg"));
}

TEST(TvkLookAndFeel, JuceDrawsTextInTheArchiveFaceOnceItIsTheDefault)
{
    UIResources resources;
    TvkLookAndFeel lookAndFeel(resources);
    // A juce::Font finds its typeface through the default look-and-feel, so this has to be
    // installed before the fonts below are measured.
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    const juce::Font optima("Optima", 40.0f, 0);
    const juce::Font plain(juce::Font::getDefaultSansSerifFontName(), 40.0f, 0);
    EXPECT_EQ(optima.getTypefacePtr()->getName(), "Optima");
    EXPECT_NE(optima.getStringWidthFloat("Tonvik"), plain.getStringWidthFloat("Tonvik"));
    // The look-and-feel is a local that JUCE does not own, so JUCE's own default is put back
    // before it is destroyed and before another test runs. The checks above are EXPECTs, which do
    // not return early; a failing ASSERT would skip this line.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
