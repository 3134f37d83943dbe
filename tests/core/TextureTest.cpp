/*
 * Checks what textures record and how they keep their size, reduction and atlas rectangle. A
 * drawing call writes commands into the byte buffers of a texture's three layers; Decode turns one
 * layer back into commands, and OfCode picks those with a given code, so that their floats, bytes,
 * colours and text can be compared. Some tests compare the raw bytes before and after a second
 * call to see whether it recorded anything. Many drawings depend on what the texture already
 * holds, so a test that needs a known start uses a fresh one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "core/Texture.h"
#include "DrawDecoder.h"

using drawdecoder::OfCode;

namespace
{
// Decodes one layer only; a drawing that spreads over several layers needs one call for each.
drawdecoder::Result Decode(const DrawList& l)
{
    return drawdecoder::Decode(l.buffer.data, size_t(l.buffer.size));
}

// Makes a copy, because a later drawing may change or move the buffer it is compared with.
std::vector<uint8_t> BytesOf(const DrawList& l)
{
    return std::vector<uint8_t>(l.buffer.data, l.buffer.data + l.buffer.size);
}

Canvas2::Style Look(bool flat)
{
    Canvas2::Style s;
    s.flat = flat ? 1 : 0;
    return s;
}
}

TEST(Texture, FreshTexture)
{
    // The ids are compared below, so both are made together: no other texture may be created
    // between them.
    SecretTexture a, b;
    EXPECT_EQ(a.kind, 1);
    EXPECT_EQ(a.width, 0);
    EXPECT_EQ(a.height, 0);
    // A reduction of 1 leaves the size as it is.
    EXPECT_EQ(a.GetReductionX(), 1);
    EXPECT_EQ(a.GetReductionY(), 1);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_FALSE(a.IsChanged());
    EXPECT_EQ(b.GetId(), a.GetId() + 1);
    EXPECT_TRUE(a.FitsAtlasRect());
}

TEST(Texture, PixelSizeFollowsSpritesAndRoundsHalfAway)
{
    SecretTexture t;
    // A width below 1 rejects the whole call, so the valid height of 10 is not taken over either.
    t.SetPixelSize(0.5f, 10.0f);
    EXPECT_EQ(t.width, 0);
    EXPECT_EQ(t.height, 0);
    t.SetPixelSize(10.5f, 20.4f);
    // 10.5 rounds up to 11, while 20.4 goes down to 20.
    EXPECT_EQ(t.width, 11);
    EXPECT_EQ(t.height, 20);
    t.SetPixelSize(30.0f, 0.99f);
    // The same rule for the height: 0.99 is below 1, so the width stays 11 and does not become 30.
    EXPECT_EQ(t.width, 11);
    // NaN fails every ordered comparison, so a check written as "less than 1" alone would let it
    // through to the integer conversion.
    t.SetPixelSize(std::nanf(""), 5.0f);
    EXPECT_EQ(t.width, 11);
    t.SetPixelSize(3e12f, 2.0f);
    // 3e12 does not fit a 32-bit integer. Only a large positive result is required here, not an
    // exact limit; a wrapped value could turn out small or negative.
    EXPECT_GT(t.width, 1000000);
    EXPECT_EQ(t.height, 2);

    // Kind 2 keeps the first size it gets, so the second call, twice as large, changes nothing.
    // The kind 1 texture above takes a new valid size again and again.
    SecretTexture image(2);
    image.SetPixelSize(64.0f, 32.0f);
    image.SetPixelSize(128.0f, 64.0f);
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 32);

    SecretTexture inherits;
    inherits.height = 7;
    // Only a side that is still 0 is filled in: the width comes from t, while the height of 7
    // stays.
    inherits.InheritSize(t);
    EXPECT_EQ(inherits.width, t.width);
    EXPECT_EQ(inherits.height, 7);
}

TEST(Texture, ReductionLayersAndClear)
{
    SecretTexture t;
    // The two axes are set independently, and a value of 0 or less leaves its axis alone: (0, 2)
    // gives 1 and 2, then (4, -1) gives 4 and 2.
    t.SetReduction(0, 2);
    EXPECT_EQ(t.GetReductionX(), 1);
    EXPECT_EQ(t.GetReductionY(), 2);
    t.SetReduction(4, -1);
    EXPECT_EQ(t.GetReductionX(), 4);
    EXPECT_EQ(t.GetReductionY(), 2);

    // An index outside 0 to 2 falls back to layer0, so these calls get a layer and not null.
    EXPECT_EQ(t.GetLayer(5), &t.layer0);
    EXPECT_EQ(t.GetLayer(0), &t.layer0);
    EXPECT_EQ(t.GetLayer(1), &t.layer1);
    EXPECT_EQ(t.GetLayer(2), &t.layer2);
    EXPECT_EQ(t.GetLayer(-1), &t.layer0);

    t.DrawPanel();
    EXPECT_FALSE(t.IsEmpty());
    // Removes the mark left by DrawPanel, so that this layer cannot be what makes IsChanged true
    // unless Clear marks it again.
    t.layer0.changed = 0;
    t.Clear();
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_TRUE(t.IsChanged());
    // Clear puts back the placeholder of a fresh layer, not 0, and so the texture no longer asks
    // for its full size in the atlas.
    EXPECT_EQ(t.layer1.placeholder, 3);

    t.atlasX = 3;
    t.atlasY = 4;
    t.atlasWidth = 50;
    t.atlasHeight = 60;
    float x, y, w, h;
    t.GetAtlasRect(x, y, w, h);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(h, 60.0f);
    // Only the size is dropped; the position stays.
    t.ClearAtlasSize();
    EXPECT_EQ(t.GetAtlasWidth(), 0);
    EXPECT_EQ(t.GetAtlasHeight(), 0);
    EXPECT_EQ(t.atlasX, 3);
}

TEST(Texture, FitsAtlasRect)
{
    SecretTexture t;
    t.width = 100;
    t.height = 50;
    EXPECT_TRUE(t.FitsAtlasRect()); // placeholder 3 whatever the atlas rectangle

    t.layer0.placeholder = 0;
    // With placeholder 0 the layer needs the full 100 x 50, and the atlas rectangle is still 0 x
    // 0.
    EXPECT_FALSE(t.FitsAtlasRect());
    t.atlasWidth = 100;
    t.atlasHeight = 50;
    // An exact fit is enough; one pixel less in width, 99, is not.
    EXPECT_TRUE(t.FitsAtlasRect());
    t.atlasWidth = 99;
    EXPECT_FALSE(t.FitsAtlasRect());
    t.layer0.placeholder = 1; // only 3 pixels of width needed
    EXPECT_TRUE(t.FitsAtlasRect());

    t.layer0.placeholder = 0;
    // The needed size is divided by the reduction: 100 / 2 = 50 and 50 / 2 = 25. A height of 24 is
    // one short.
    t.SetReduction(2, 2);
    t.atlasWidth = 50;
    t.atlasHeight = 25;
    EXPECT_TRUE(t.FitsAtlasRect());
    t.atlasHeight = 24;
    EXPECT_FALSE(t.FitsAtlasRect());
    t.layer0.placeholder = 2; // only 3 pixels of height needed
    EXPECT_TRUE(t.FitsAtlasRect());
}

TEST(Texture, GreyLabelRecordsOnce)
{
    SecretTexture t;
    t.DrawGreyLabel("Chorus");
    const auto first = BytesOf(t.layer0);
    ASSERT_FALSE(first.empty());
    // Reset by hand so that a mark set by the second call would show.
    t.layer0.changed = 0;
    t.DrawGreyLabel("Chorus");
    // The same text again must neither add bytes nor mark the layer, so callers can draw the label
    // repeatedly without causing an update.
    EXPECT_EQ(BytesOf(t.layer0), first);
    EXPECT_EQ(t.layer0.changed, 0);

    const auto r = Decode(t.layer0);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.commands.size(), 4u);
    // Commands 0 and 2 set the two colours, the second one right before the text in command 3.
    EXPECT_EQ(r.commands[0].colours[0], (std::array<uint8_t, 4>{0x60, 0x60, 0x60, 0xff}));
    EXPECT_EQ(r.commands[2].colours[0], (std::array<uint8_t, 4>{0x22, 0x22, 0x22, 0xff}));
    EXPECT_EQ(r.commands[3].b, (std::vector<uint8_t>{1, 0}));

    t.DrawGreyLabel("Flanger");
    const auto texts = OfCode(Decode(t.layer0), 15);
    // A new text replaces the recording. If it were appended, there would be two texts and the old
    // label would still be found.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Flanger");
    EXPECT_TRUE(t.HasLabel("Flanger"));
    EXPECT_FALSE(t.HasLabel("Chorus"));
}

TEST(Texture, CaptionDefaults)
{
    SecretTexture t;
    t.DrawCaption("MIX", 0.25f, 0.8f, 0.0f, 0.0f, 0.5f);
    const auto texts = OfCode(Decode(t.layer0), 15);
    ASSERT_EQ(texts.size(), 1u);
    // A width of 0 means up to the right edge, 1 - 0.25 = 0.75, and a height of 0 becomes 0.05.
    EXPECT_EQ(texts[0].f, (std::vector<float>{0.25f, 0.8f, 0.75f, 0.05f}));
    EXPECT_EQ(texts[0].b, (std::vector<uint8_t>{1, 1}));

    SecretTexture grid;
    const char* six[6] = {"a", nullptr, "c", "d", "e", "f"};
    grid.DrawCaptions3x2(six, true);
    const auto r = Decode(grid.layer0);
    const auto t6 = OfCode(r, 15);
    ASSERT_EQ(t6.size(), 5u); // the null caption is skipped
    // A skipped caption leaves its cell empty and the others do not move up: "c" is now the second
    // text but still starts the second row at x = 0.
    EXPECT_EQ(t6[1].text, "c");
    EXPECT_EQ(t6[1].f, (std::vector<float>{0.0f, 0.65f, 0.5f, 0.05f}));
    EXPECT_EQ(t6[4].f, (std::vector<float>{0.5f, 0.94f, 0.5f, 0.05f}));
    // The strip goes into layer1, apart from the texts in layer0.
    EXPECT_EQ(OfCode(Decode(grid.layer1), 116).size(), 1u);

    SecretTexture twelve;
    const char* t12[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
    twelve.DrawCaptions3x4(t12);
    const auto c12 = OfCode(Decode(twelve.layer0), 15);
    ASSERT_EQ(c12.size(), 12u);
    // Index 6 lies in the second row of four, third column, so x = 2 x 0.25 = 0.5.
    EXPECT_EQ(c12[6].f, (std::vector<float>{0.5f, 0.63f, 0.25f, 0.05f}));
    const auto strip = OfCode(Decode(twelve.layer1), 116);
    ASSERT_EQ(strip.size(), 1u);
    EXPECT_EQ(strip[0].f, (std::vector<float>{0.025f, 0.4f, 0.95f, 0.295f, 0.01f, 0.05f, 0.05f, 0.8f, 0.99f}));

    SecretTexture three;
    three.DrawCaptions3("a", "b", "c", 0.9f, 0.1f);
    const auto c3 = OfCode(Decode(three.layer0), 15);
    ASSERT_EQ(c3.size(), 3u);
    // The columns share the width between the margins, 1 - 2 x 0.1 = 0.8. The third starts after
    // two of them, at about 0.633. The computed value may differ in its last bits, hence the
    // tolerant comparison.
    EXPECT_FLOAT_EQ(c3[2].f[0], 0.1f + 2.0f * 0.8f / 3.0f);
}

TEST(Texture, TabAndSwitchLabelsSkipAnUnchangedText)
{
    SecretTexture tab;
    tab.DrawTabButton("Rack", 0.3f, 1, Look(false), true, 0, 0, 0.2f);
    // Placeholder 0 means that the drawn layer now needs its full size in the atlas.
    EXPECT_EQ(tab.layer0.placeholder, 0);
    const auto r0 = Decode(tab.layer0);
    const auto text = OfCode(r0, 15);
    ASSERT_EQ(text.size(), 1u);
    ASSERT_EQ(text[0].f.size(), 4u);
    EXPECT_FLOAT_EQ(text[0].f[1], 0.12f);
    EXPECT_FLOAT_EQ(text[0].f[3], 0.8f);
    EXPECT_EQ(OfCode(Decode(tab.layer2), 123)[0].f.back(), 0.02f);
    const auto before = BytesOf(tab.layer0);
    tab.DrawTabButton("Rack", 0.9f, 1, Look(false), false, 0, 0, 0.2f);
    // Only the text decides whether layer0 is recorded again: the other level and the changed flag
    // have no effect on it while the text stays "Rack".
    EXPECT_EQ(BytesOf(tab.layer0), before);

    SecretTexture flatTab;
    flatTab.DrawTabButton("Rack", 0.3f, 1, Look(true), false, 0, 0, 0.0f);
    // The flat look records nothing in layer1.
    EXPECT_EQ(flatTab.layer1.Size(), 0);

    SecretTexture sw;
    sw.DrawSwitchLabel("Poly", 0.4f, 2, Look(false), true, true, false, 0.0f);
    EXPECT_EQ(sw.layer0.placeholder, 0);
    const auto s2 = Decode(sw.layer2);
    const auto rr = OfCode(s2, 16);
    ASSERT_EQ(rr.size(), 2u);
    // back() takes the last colour set in the layer, so colours used earlier do not matter to this
    // check.
    EXPECT_EQ(OfCode(s2, 5).back().colours[0], (std::array<uint8_t, 4>{255, 255, 255, 255}));
    const auto ramp = OfCode(Decode(sw.layer1), 116);
    ASSERT_EQ(ramp.size(), 1u);
    EXPECT_FLOAT_EQ(ramp[0].f[4], 0.1f); // 2 x (0.1 / 2)
    const auto s0 = Decode(sw.layer0);
    EXPECT_EQ(OfCode(s0, 5).back().colours[0], (std::array<uint8_t, 4>{0x30, 0x30, 0x30, 0xff}));
}

TEST(Texture, TitledPanelOnlyOnAnEmptyTexture)
{
    SecretTexture t;
    t.DrawTitledPanel("ECHO");
    EXPECT_EQ(t.layer0.placeholder, 0);
    const auto before = BytesOf(t.layer1);
    EXPECT_EQ(OfCode(Decode(t.layer1), 15).size(), 1u);
    t.DrawTitledPanel("OTHER");
    // Unlike DrawGreyLabel, which redraws for a new text, this call does nothing once the texture
    // holds a drawing, whatever the title. The first title therefore stays.
    EXPECT_EQ(BytesOf(t.layer1), before);
    EXPECT_TRUE(t.HasLabel("ECHO"));
}

TEST(Texture, MarkerIsATriangleOverABar)
{
    SecretTexture t;
    t.DrawMarker(0.0f, 0.0f, 1.0f, 1.0f, 0.2f, 0.1f, false);
    const auto poly = OfCode(Decode(t.layer0), 30);
    ASSERT_EQ(poly.size(), 1u);
    EXPECT_EQ(poly[0].f[0], 0.0f);
    // The margins 0.2 and 0.1 shrink the unit square to x from 0.2 to 0.8 and y from 0.1 to 0.9.
    // The tip is at the middle of the top edge, x = 0.5, and the first point is repeated to close
    // the outline.
    EXPECT_EQ(poly[0].points, (std::vector<float>{0.5f, 0.1f, 0.8f, 0.9f, 0.2f, 0.9f, 0.5f, 0.1f}));
    EXPECT_EQ(OfCode(Decode(t.layer1), 116).size(), 1u);

    SecretTexture f;
    f.DrawMarker(0.0f, 0.0f, 1.0f, 1.0f, 0.2f, 0.1f, true);
    // The flat look has no strip in layer1; what it draws besides the triangle goes into layer0.
    EXPECT_EQ(f.layer1.Size(), 0);
    EXPECT_EQ(OfCode(Decode(f.layer0), 16).size(), 1u);
}

TEST(Texture, IconsAreOwnPathArtwork)
{
    std::set<std::string> paths;
    for (int icon : {1, 20, 0, 7})
    {
        SecretTexture t;
        t.DrawIcon(icon, 0.1f, 0.1f, 0.8f, 0.8f, 0, 0, 0.2f);
        const auto r = Decode(t.layer0);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.commands.size(), 2u);
        // The level 0.2 becomes 0.2 x 255 = 51 in the three colour bytes, with full alpha.
        EXPECT_EQ(r.commands[0].colours[0], (std::array<uint8_t, 4>{51, 51, 51, 255}));
        EXPECT_EQ(r.commands[1].code, 17);
        EXPECT_FALSE(r.commands[1].text.empty());
        EXPECT_EQ(r.commands[1].text, TextureIconPath(icon));
        paths.insert(r.commands[1].text);
    }
    EXPECT_EQ(paths.size(), 3u); // icon 1, icon 20, and one picture for every other value
}

TEST(Texture, PanelsAndBoxes)
{
    SecretTexture t;
    t.DrawDisplayPanel(Look(false), true);
    const auto r0 = Decode(t.layer0);
    ASSERT_EQ(r0.commands.size(), 2u);
    // Levels are rounded to the nearest byte; cutting off the fraction would give 63 here and 44
    // for the flat panel.
    EXPECT_EQ(r0.commands[0].colours[0][0], 64); // 0.2 + 0.05 -> 63.75
    EXPECT_EQ(r0.commands[1].code, 11);

    SecretTexture flat;
    flat.DrawDisplayPanel(Look(true), true);
    EXPECT_EQ(Decode(flat.layer0).commands[0].colours[0][0], 45); // 0.175 -> 44.6

    SecretTexture inset;
    inset.DrawInsetPanel(0.1f, 0.2f, 0.5f, 0.5f, Look(false));
    const auto pillow = OfCode(Decode(inset.layer1), 125);
    ASSERT_EQ(pillow.size(), 1u);
    // The area is moved in by 0.025 at the top and at the bottom, so the height drops from 0.5 to
    // 0.45. The y value is written as a sum because this comparison is exact, and 0.225f could
    // differ in its last bit.
    EXPECT_EQ(pillow[0].f, (std::vector<float>{0.1f, 0.2f + 0.025f, 0.5f, 0.45f, 0.15f}));

    SecretTexture dark;
    dark.DrawDarkBox(0.1f, 0.1f, 0.2f, 0.2f);
    // A dark box uses the three layers together: one command of code 123 in layer1, one in layer2,
    // and the box itself in layer0.
    EXPECT_EQ(OfCode(Decode(dark.layer1), 123).size(), 1u);
    EXPECT_EQ(OfCode(Decode(dark.layer2), 123).size(), 1u);
    EXPECT_EQ(OfCode(Decode(dark.layer0), 16).size(), 1u);

    SecretTexture lit;
    lit.FillEllipse({0.1f, 0.1f, 0.5f, 0.5f}, 0.0f, 0.4f, true);
    EXPECT_EQ(OfCode(Decode(lit.layer2), 14).size(), 1u);

    SecretTexture shaded;
    shaded.DrawShadedButtonDefault("OK");
    const auto s0 = Decode(shaded.layer0);
    ASSERT_TRUE(s0.ok);
    const auto grads = OfCode(s0, 6);
    ASSERT_EQ(grads.size(), 2u);
    EXPECT_EQ(grads[0].length, 34u);
    EXPECT_EQ(grads[1].colours[2], (std::array<uint8_t, 4>{0x38, 0x38, 0x38, 0xff}));
    EXPECT_EQ(OfCode(s0, 15)[0].b, (std::vector<uint8_t>{1, 1}));

    SecretTexture disc;
    disc.DrawLevelDisc(0.1f, 0.2f, 0.3f);
    const auto d0 = Decode(disc.layer0);
    // The disc carries its level among its own floats, so no colour command comes before it.
    ASSERT_EQ(d0.commands.size(), 1u);
    EXPECT_EQ(d0.commands[0].f, (std::vector<float>{0.1f, 0.2f, 0.3f}));
}

TEST(Texture, EveryOperationWritesWholeCommands)
{
    // The arrays must have as many entries as the layout has cells: six for 3x2 and 2x3, nine for
    // 3x3, twelve for 3x4, and four or five for the mixed rows.
    const char* six[6] = {"a", "b", "c", "d", "e", "f"};
    const char* nine[9] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    const char* twelve[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
    const char* four[4] = {"w", "x", "y", "z"};
    const char* five[5] = {"v", "w", "x", "y", "z"};
    for (bool isFlat : {false, true})
    {
        const Canvas2::Style s = Look(isFlat);
        // One texture serves the whole list, so an operation runs on layers that still hold
        // earlier drawings. A command with a missing or surplus byte would also spoil the decoding
        // of whatever follows it.
        SecretTexture t;
        // The lambdas capture by reference; the texture and the style are declared in the same
        // loop body and outlive the calls.
        std::vector<std::function<void()>> ops = {
            [&] { t.DrawDarkBox(0.1f, 0.1f, 0.5f, 0.5f); },
            [&] { t.DrawRoundLabel("R", s); },
            [&] { t.DrawTextButton("Load", true, s, 2, 0); },
            [&] { t.DrawInsetPanel(0.1f, 0.1f, 0.8f, 0.8f, s); },
            [&] { t.DrawDisplayPanel(s, false); },
            [&] { t.DrawTabButton("Tab", 0.3f, 1, s, false, 0, 0, 0.1f); },
            [&] { t.DrawSwitchLabel("Sw", 0.3f, 1, s, true, false, true, 0.1f); },
            [&] { t.DrawGreyLabel("Grey"); },
            [&] { t.DrawShadedButton("Shade", 2, 1); },
            [&] { t.DrawButton(true, s, "B"); },
            [&] { t.DrawDial(0.1f, 0.5f, true, false); },
            [&] { t.DrawKnob(0.5f, 3, true, s, "K", "5"); },
            [&] { t.DrawLabelButton(true, "L"); },
            [&] { t.DrawSwitch('4', true, false, s); },
            [&] { t.DrawSwitch('O', true, false, s); },
            [&] { t.DrawToggleBox(true, s); },
            [&] { t.DrawPanel(); },
            [&] { t.DrawTitledPanel("Title"); },
            [&] { t.DrawSvgPath("M0 0L1 0L0 1Z", 0, 0, 1, 1); },
            [&] { t.DrawIcon(20, 0, 0, 1, 1, 0, 0, 0.5f); },
            [&] { t.DrawMarker(0, 0, 1, 1, 0.2f, 0.1f, isFlat); },
            [&] { t.DrawLabelBox("Box"); },
            [&] {
                t.FillBox({0, 0, 1, 1}, 0.1f, 0.02f, 0.3f);
            },
            [&] {
                t.SetBoxLevel({0, 0, 1, 1}, 0.3f);
            },
            [&] {
                t.FillEllipse({0, 0, 1, 1}, 0.0f, 0.3f, true);
            },
            [&] {
                t.DrawText(std::string("text"), {0, 0, 1, 1}, 0.3f, 1, 0);
            },
            [&] {
                t.DrawLevelText("lvl", {0, 0, 1, 1}, 0.3f, 1, 0);
            },
            [&] { t.DrawLine(0, 0, 1, 1, 0.02f, 0.5f); },
            [&] {
                t.DrawPolyline({{0, 0}, {1, 1}, {0, 1}}, 2.0f, 0.5f);
            },
            [&] {
                t.DrawStripRamp({0, 0, 1, 1}, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f);
            },
            [&] {
                t.DrawHatch({0, 0, 1, 1}, 0.5f, 0.85f);
            },
            [&] { t.DrawCaption("cap", 0.1f, 0.1f, 0, 0, 0.2f); },
            [&] { t.DrawCaptions2("l", "r", 0.9f, 0.05f); },
            [&] { t.DrawCaptions3("l", "m", "r", 0.9f, 0.05f); },
            [&] { t.DrawCaptions3x2(six, true); },
            [&] { t.DrawCaptions2x3(six); },
            [&] { t.DrawCaptions3x3(nine, true); },
            [&] { t.DrawCaptions3x4(twelve); },
            [&] { t.DrawCaptions1_1_2(four); },
            [&] { t.DrawCaptions2_1_1(four); },
            [&] { t.DrawCaptions2_1_2(five); },
            [&] { t.DrawCaptions2_2_1(five); },
            [&] { t.DrawLevelDisc(0.3f, 0.4f, 0.5f); },
        };
        for (size_t k = 0; k < ops.size(); ++k)
        {
            ops[k]();
            // Checks the three layers after every operation and not only at the end, so the first
            // failure names the operation that caused it. k counts from 0 in the order of the
            // list.
            for (int layer = 0; layer < 3; ++layer)
            {
                const auto r = Decode(*t.GetLayer(layer));
                EXPECT_TRUE(r.ok) << "operation " << k << " layer " << layer << ": " << r.error;
            }
        }
    }
}

TEST(Texture, BannerIsAWhiteFramedDarkBoxWithBlackText)
{
    SecretTexture t;
    // Here the call goes through a Texture reference; the next test calls it on the object itself.
    Texture& banner = t;
    banner.DrawBanner("NOT CONNECTED!");
    const auto r = Decode(t.layer0);
    ASSERT_TRUE(r.ok);
    std::vector<std::array<uint8_t, 4>> colours;
    // Colours are collected in the order they are recorded, which is also the drawing order, so
    // the frame has to come first and the text last.
    for (const auto& c : OfCode(r, 5))
        colours.push_back(c.colours[0]);
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_EQ(colours[0], (std::array<uint8_t, 4>{255, 255, 255, 255})); // the frame
    EXPECT_EQ(colours[1], (std::array<uint8_t, 4>{64, 64, 64, 255}));    // the box, grey 0.25
    EXPECT_EQ(colours[2], (std::array<uint8_t, 4>{0, 0, 0, 255}));       // the text
    const auto texts = OfCode(r, 15);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "NOT CONNECTED!");
    EXPECT_EQ(texts[0].b, (std::vector<uint8_t>{2, 2})); // up to two lines, font 2
    EXPECT_TRUE(t.HasLabel("NOT CONNECTED!"));
    // The banner has no relief: its whole drawing is in layer0.
    EXPECT_TRUE(t.layer1.Size() == 0 && t.layer2.Size() == 0);
}

TEST(Texture, BannerIsBlackTextOnADarkBoxInAWhiteRoundedFrame)
{
    SecretTexture t;
    t.DrawBanner("TOO MANY INPUT CHANNELS.");
    const auto r = Decode(t.layer0);
    ASSERT_TRUE(r.ok) << r.error;
    const auto colours = OfCode(r, kDrawSetColour);
    const auto boxes = OfCode(r, kDrawRoundedRect);
    const auto texts = OfCode(r, kDrawText);
    ASSERT_EQ(colours.size(), 3u);
    ASSERT_EQ(boxes.size(), 2u);
    ASSERT_EQ(texts.size(), 1u);
    // White over the whole texture, then a 0.25 grey box inside it.
    EXPECT_EQ(colours[0].colours[0], (std::array<uint8_t, 4>{255, 255, 255, 255}));
    // Only the first four floats are compared, the position and size; the frame covers the full
    // unit square. Whatever follows them is left open.
    EXPECT_EQ(std::vector<float>(boxes[0].f.begin(), boxes[0].f.begin() + 4),
              (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(colours[1].colours[0][0], 64);
    // The box starts right of the frame's left edge and is narrower than the frame, so a white
    // border remains visible. The exact margin is not fixed here.
    EXPECT_GT(boxes[1].f[0], 0.0f);
    EXPECT_LT(boxes[1].f[2], 1.0f);
    // offset orders the commands within the layer. Later ones are drawn on top, so a frame
    // recorded after the box would cover it.
    EXPECT_LT(boxes[0].offset, boxes[1].offset);
    // Black text in font 2 after both boxes.
    EXPECT_EQ(colours[2].colours[0], (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(texts[0].text, "TOO MANY INPUT CHANNELS.");
    EXPECT_EQ(texts[0].b.back(), 2);
    // Recorded earlier, the text would disappear under the box.
    EXPECT_GT(texts[0].offset, boxes[1].offset);
    EXPECT_TRUE(t.layer1.Size() == 0 && t.layer2.Size() == 0);
}
