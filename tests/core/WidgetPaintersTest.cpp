/*
 * Runs the widget painters into in-memory draw lists, decodes the bytes back into commands and
 * compares codes, coordinates, colours and texts with expected numbers. A test resets three
 * layers, paints, decodes the layers it is interested in and picks commands by code or position.
 * Colour is state in the stream: a SetColour applies to what follows it, so a colour check looks
 * at what came before a drawing command, not at the command itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/Texture.h"
#include "core/WidgetPainters.h"
#include "DrawDecoder.h"

using drawdecoder::Command;
using drawdecoder::OfCode;

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The three lists are declared in the order the painters take them: l1 for the relief, l0 for
// colours and texts, l2 for the level display. All are reset before painting, so a layer that a
// painter leaves alone still shows its reset state.
struct Layers
{
    DrawList l1, l0, l2;
    Layers()
    {
        l1.Reset();
        l0.Reset();
        l2.Reset();
    }
};

drawdecoder::Result Decode(const DrawList& l)
{
    return drawdecoder::Decode(l.buffer.data, size_t(l.buffer.size));
}

Canvas2::Style Look(bool flat)
{
    // Only the flat flag is set. The other fields keep the Style defaults, and expected greys
    // follow from those, such as 0.63 x 255 = 160.65, written as 161.
    Canvas2::Style s;
    s.flat = flat ? 1 : 0;
    return s;
}

std::array<uint8_t, 4> GreyBytes(uint8_t g)
{
    return {g, g, g, 255};
}

// The colour in force at command index `at` (the last SetColour before it).
std::array<uint8_t, 4> ColourBefore(const drawdecoder::Result& r, size_t at)
{
    // Without an earlier SetColour the result stays {0, 0, 0, 0}, which no GreyBytes value equals
    // because its alpha is 255. The bound on the list size matters when IndexOf found nothing:
    // size_t(-1) then yields the last colour of the list.
    std::array<uint8_t, 4> c{};
    for (size_t k = 0; k < at && k < r.commands.size(); ++k)
        if (r.commands[k].code == 5)
            c = r.commands[k].colours[0];
    return c;
}

size_t IndexOf(const drawdecoder::Result& r, uint8_t code, size_t nth = 0)
{
    // The && skips the decrement for other codes, so nth counts matches alone: nth = 1 passes over
    // the first match and returns the second. A result of size_t(-1) means there is no such
    // command.
    for (size_t k = 0; k < r.commands.size(); ++k)
        if (r.commands[k].code == code && nth-- == 0)
            return k;
    return size_t(-1);
}

// The knob value a pointer line encodes (its direction from the outer end
// to the inner end points to the centre).
double PointerValue(const Command& line)
{
    const double dx = line.f[0] - line.f[2], dy = line.f[1] - line.f[3];
    double t = std::atan2(dy, dx); // -pi..pi
    // Value 0 sits at 0.6 pi and the travel is 1.8 pi. For value 0.25 the angle is 1.05 pi, which
    // atan2 returns as -0.95 pi; that gives -1.55 / 1.8 = -0.861, and adding a full turn, 2 / 1.8
    // = 1.111, restores 0.25.
    double v = (t + kPi / 2 - 1.1 * kPi) / (1.8 * kPi);
    // The limit is -0.05 rather than 0 so that a value 0 rounded slightly negative is not turned
    // into about 1.11.
    while (v < -0.05)
        v += 2.0 * kPi / (1.8 * kPi);
    return v;
}
}

TEST(KnobPainter, QuantisesThePointerButShowsTheRawValue)
{
    Layers L;
    // Five steps lie a quarter apart, so the pointer for 0.3 goes to 0.25, while the text is made
    // from the unrounded value and reads 30, not 25.
    DrawList::DrawKnob(L.l1, L.l0, L.l2, 0.3f, 5, true, Look(false), nullptr, nullptr);
    const auto r0 = Decode(L.l0);
    ASSERT_TRUE(r0.ok) << r0.error;

    const auto lines = OfCode(r0, 13);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(PointerValue(lines[0]), 0.25, 1e-5);
    // Outer end at radius 0.4 around (0.5, 0.5).
    EXPECT_NEAR(std::hypot(lines[0].f[0] - 0.5, lines[0].f[1] - 0.5), 0.4, 1e-6);
    EXPECT_NEAR(std::hypot(lines[0].f[2] - 0.5, lines[0].f[3] - 0.5), 0.32, 1e-6);
    EXPECT_FLOAT_EQ(lines[0].f[4], 0.05f);

    const auto texts = OfCode(r0, 15);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "30");
    EXPECT_EQ(texts[0].b, (std::vector<uint8_t>{1, 1}));          // one line, style font 1
    EXPECT_EQ(ColourBefore(r0, IndexOf(r0, 15)), GreyBytes(161)); // knobTextColor 0.63

    // Pointer in the label colour for a stepped knob (0.65 -> 166).
    EXPECT_EQ(ColourBefore(r0, IndexOf(r0, 13)), GreyBytes(166));
}

TEST(KnobPainter, ValueTextAndTitlePlacement)
{
    Layers L;
    DrawList::DrawKnob(L.l1, L.l0, L.l2, 0.5f, 0, true, Look(false), "GAIN", "-3 dB");
    const auto r0 = Decode(L.l0);
    ASSERT_TRUE(r0.ok);
    const auto texts = OfCode(r0, 15);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "GAIN");
    EXPECT_EQ(texts[0].f, (std::vector<float>{0.0f, 0.75f, 1.0f, 0.25f}));
    EXPECT_EQ(texts[1].text, "-3 dB");
    EXPECT_EQ(texts[1].b[0], 2);
    // The title takes the last quarter of the height and the face shrinks to 0.8, so the value
    // text starts at 0.25 x 0.8 = 0.2 and is 0.5 x 0.8 = 0.4 high.
    EXPECT_FLOAT_EQ(texts[1].f[1], 0.25f * 0.8f);
    EXPECT_FLOAT_EQ(texts[1].f[3], 0.5f * 0.8f);
    // Steps 0: the pointer takes the background colour.
    EXPECT_EQ(ColourBefore(r0, IndexOf(r0, 13)), GreyBytes(51));

    Layers F;
    DrawList::DrawKnob(F.l1, F.l0, F.l2, 0.5f, 0, true, Look(true), "GAIN", "-3 dB");
    const auto f0 = Decode(F.l0);
    const auto ftexts = OfCode(f0, 15);
    ASSERT_EQ(ftexts.size(), 2u);
    // The flat look starts the title at 0.65, shrinks the face to 0.6 and shifts it by 0.1, so the
    // value text starts at 0.15 + 0.1 = 0.25.
    EXPECT_FLOAT_EQ(ftexts[0].f[1], 0.65f);
    EXPECT_FLOAT_EQ(ftexts[1].f[1], 0.25f * 0.6f + 0.1f);
    // The flat pointer: radius 0.525 e to 0.375 e around (0.5, 0.1 + 0.3).
    const auto lines = OfCode(f0, 13);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(std::hypot(lines[0].f[0] - 0.5, lines[0].f[1] - 0.4), 0.525 * 0.6, 1e-6);
    // PointerValue works on the difference between the two ends, so the moved centre needs no
    // correction.
    EXPECT_NEAR(PointerValue(lines[0]), 0.5, 1e-5);
}

TEST(KnobPainter, WithoutShowValueNoTextAndFlatNoPointer)
{
    Layers N;
    DrawList::DrawKnob(N.l1, N.l0, N.l2, 0.7f, 0, false, Look(false), nullptr, nullptr);
    const auto n0 = Decode(N.l0);
    EXPECT_TRUE(OfCode(n0, 15).empty());
    EXPECT_EQ(OfCode(n0, 13).size(), 1u);

    Layers F;
    // In the flat look the pointer depends on the show-value flag too: it is drawn in the test
    // above, where the flag is true, and missing here. The other look keeps its pointer either
    // way.
    DrawList::DrawKnob(F.l1, F.l0, F.l2, 0.7f, 0, false, Look(true), nullptr, nullptr);
    const auto f0 = Decode(F.l0);
    EXPECT_TRUE(OfCode(f0, 15).empty());
    EXPECT_TRUE(OfCode(f0, 13).empty());
}

TEST(KnobPainter, FlatGapMarkWrapsTheGreyAbovePureWhite)
{
    Layers F;
    DrawList::DrawKnobBody(F.l1, F.l0, F.l2, 0, 0.5f, false, Look(true), true);
    const auto f0 = Decode(F.l0);
    const size_t pie = IndexOf(f0, 19);
    // The test has to stop here when there is no pie, because size_t(-1) would index past the
    // commands below.
    ASSERT_NE(pie, size_t(-1));
    EXPECT_EQ(ColourBefore(f0, pie), GreyBytes(50)); // (0.2 + 1) x 255 = 306, low byte 50
    // The pie runs backwards from 3.1 pi to 2.9 pi and so covers the 0.2 pi of the circle that the
    // pointer's 1.8 pi travel leaves open.
    EXPECT_NEAR(f0.commands[pie].f[4], 3.1 * kPi, 1e-5);
    EXPECT_NEAR(f0.commands[pie].f[5], 2.9 * kPi, 1e-5);

    // Level layer: cleared, then the arc of the travel with the flat radii.
    const auto f2 = Decode(F.l2);
    ASSERT_EQ(f2.commands.size(), 2u);
    EXPECT_EQ(f2.commands[0].code, 123);
    EXPECT_EQ(f2.commands[1].code, 122);
    EXPECT_EQ(f2.commands[1].f, (std::vector<float>{0.5f, 0.5f, 0.35f, 0.44f}));
}

TEST(DialPainter, SweepsAndTicksFromGreenToRed)
{
    Layers L;
    DrawList::DrawDial(L.l1, L.l0, L.l2, 0.0f, 1.0f, false, false);
    const auto r0 = Decode(L.l0);
    const auto r2 = Decode(L.l2);
    ASSERT_TRUE(r0.ok && r2.ok);

    const auto pies = OfCode(r0, 19);
    ASSERT_EQ(pies.size(), 2u);
    EXPECT_NEAR(pies[1].f[5] - pies[1].f[4], 1.6 * kPi, 1e-5);
    EXPECT_NEAR(pies[0].f[4], 1.2 * kPi + 2 * kPi, 1e-5);

    const auto ticks = OfCode(r2, 13);
    // 42 ticks leave 41 gaps over the 1.6 pi sweep, with a tick on both ends. The white of the
    // glow comes first in the colour list, so the colour of tick k is at index k + 1.
    ASSERT_EQ(ticks.size(), 42u);
    const auto colours = OfCode(r2, 5);
    ASSERT_EQ(colours.size(), 43u); // white glow, then one per tick
    EXPECT_EQ(colours[0].colours[0], (std::array<uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(colours[1].colours[0], (std::array<uint8_t, 4>{0x80, 0xFF, 0x00, 0xFF}));
    EXPECT_EQ(colours[42].colours[0], (std::array<uint8_t, 4>{0x80, 0x00, 0x00, 0xFF}));
    // Index 21 therefore belongs to tick 20. Green falls evenly from 255 to 0 along the ticks.
    EXPECT_EQ(colours[21].colours[0][1], 131); // (1 - 20/41) x 255 = 130.6

    auto angle = [](const Command& c) { return std::atan2(c.f[1] - 0.5, c.f[0] - 0.5); };
    // Angles are compared modulo a full turn: the last tick is expected at 2.3 pi, but atan2
    // returns 0.3 pi, and the remainder of that difference is 0.
    auto same = [](double a, double b) { return std::fabs(std::remainder(a - b, 2 * kPi)) < 1e-4; };
    EXPECT_TRUE(same(angle(ticks[0]), 1.2 * kPi - kPi / 2));
    EXPECT_TRUE(same(angle(ticks[41]), 2.8 * kPi - kPi / 2));
    EXPECT_NEAR(std::hypot(ticks[0].f[0] - 0.5, ticks[0].f[1] - 0.5), 0.39, 1e-6);
    EXPECT_NEAR(std::hypot(ticks[0].f[2] - 0.5, ticks[0].f[3] - 0.5), 0.505, 1e-6);
    EXPECT_NEAR(ticks[0].f[4], 5 * kPi / 246, 1e-7);

    // Without glow only the ticks remain; nested swaps the second ramp.
    Layers N;
    DrawList::DrawDial(N.l1, N.l0, N.l2, 0.2f, 0.4f, true, true);
    const auto n2 = Decode(N.l2);
    EXPECT_TRUE(OfCode(n2, 19).empty());
    EXPECT_EQ(OfCode(n2, 13).size(), 42u);
    const auto n1 = Decode(N.l1);
    EXPECT_EQ(OfCode(n1, 118).size(), 1u);
    EXPECT_EQ(OfCode(n1, 116).size(), 2u);
}

TEST(Painters, FlatLookLeavesTheReliefLayerReset)
{
    const Canvas2::Style flat = Look(true);
    const std::vector<std::pair<const char*, std::function<void(Layers&)>>> painters = {
        {"knob", [&](Layers& L) { DrawList::DrawKnob(L.l1, L.l0, L.l2, 0.4f, 3, true, flat, "T", nullptr); }},
        {"button", [&](Layers& L) { DrawList::DrawButton(L.l1, L.l0, L.l2, true, flat, nullptr); }},
        {"labelled button", [&](Layers& L) { DrawList::DrawButton(L.l1, L.l0, L.l2, false, flat, "ON"); }},
        {"icon push button", [&](Layers& L) { DrawList::DrawIconPushButton(L.l1, L.l0, L.l2, '>', true, flat); }},
        {"toggle box", [&](Layers& L) { DrawList::DrawToggleBox(L.l1, L.l0, L.l2, true, flat); }},
    };
    for (const auto& [name, paint] : painters)
    {
        // New layers for each painter keep the commands of one from counting in the checks of the
        // next.
        Layers L;
        paint(L);
        EXPECT_EQ(L.l1.Size(), 0) << name;
        EXPECT_EQ(L.l1.placeholder, 3) << name;
        EXPECT_GT(L.l0.Size(), 0) << name;
    }

    // The push button draws its relief in both looks.
    for (bool isFlat : {false, true})
    {
        Layers L;
        DrawList::DrawPushButton(L.l1, L.l0, L.l2, false, true, Look(isFlat), 0);
        EXPECT_EQ(OfCode(Decode(L.l1), 116).size(), 2u);
        EXPECT_EQ(L.l1.placeholder, 0);
    }
}

TEST(Painters, EveryPainterWritesWholeCommands)
{
    // Two looks, two variants, 11 painters and three layers make 132 decoded lists. The test asks
    // whether the bytes split into valid commands and leaves their content to the other tests; a
    // painter missing from the list below is not covered by it.
    for (bool isFlat : {false, true})
    {
        const Canvas2::Style s = Look(isFlat);
        for (int variant = 0; variant < 2; ++variant)
        {
            const bool on = variant == 1;
            std::vector<std::function<void(Layers&)>> painters = {
                [&](Layers& L) {
                    // Step counts of 1 and -4 are edge cases: neither leaves two positions to
                    // quantise between, and the lists must still decode.
                    DrawList::DrawKnob(L.l1, L.l0, L.l2, 0.3f, on ? -4 : 1, on, s, on ? "T" : nullptr, nullptr);
                },
                [&](Layers& L) { DrawList::DrawKnobBody(L.l1, L.l0, L.l2, 3, 0.9f, on, s, !on); },
                [&](Layers& L) { DrawList::DrawDial(L.l1, L.l0, L.l2, 0.1f, 0.9f, on, !on); },
                [&](Layers& L) { DrawList::DrawButton(L.l1, L.l0, L.l2, on, s, on ? "MUTE" : nullptr); },
                [&](Layers& L) { DrawList::DrawLabelButton(L.l1, L.l0, L.l2, on, on ? "A" : "AB"); },
                [&](Layers& L) { DrawList::DrawPushButton(L.l1, L.l0, L.l2, on, !on, s, on ? 4 : 0); },
                [&](Layers& L) { DrawList::DrawIconPushButton(L.l1, L.l0, L.l2, on ? 'S' : 'O', on, s); },
                [&](Layers& L) { DrawList::DrawIconPushButton(L.l1, L.l0, L.l2, on ? ' ' : 'x', !on, s); },
                [&](Layers& L) { DrawList::DrawToggleBox(L.l1, L.l0, L.l2, on, s); },
                [&](Layers& L) { DrawList::DrawPanel(L.l1, L.l0, L.l2); },
                [&](Layers& L) { DrawList::DrawHeader(L.l0, "Header", 2, 1); },
            };
            for (size_t k = 0; k < painters.size(); ++k)
            {
                Layers L;
                painters[k](L);
                for (const DrawList* l : {&L.l1, &L.l0, &L.l2})
                {
                    // The header paints l0 alone, so its other two lists are as Reset left them,
                    // and such lists have to decode without error too.
                    const auto r = Decode(*l);
                    EXPECT_TRUE(r.ok) << "painter " << k << " flat " << isFlat << ": " << r.error;
                }
            }
        }
    }
}

TEST(ButtonPainter, LitAndLabelledLayouts)
{
    const Canvas2::Style s = Look(false);
    Layers L;
    DrawList::DrawButton(L.l1, L.l0, L.l2, true, s, "REC");
    const auto r0 = Decode(L.l0);
    const auto r2 = Decode(L.l2);
    const auto ellipses = OfCode(r0, 14);
    ASSERT_EQ(ellipses.size(), 3u);
    // The boxes are centred: 0.3 + 0.4 / 2 = 0.5, and 0.42 + 0.16 / 2 = 0.5. Whole vectors are
    // compared exactly, so a painter that reaches the same position by other float arithmetic can
    // fail on the last bit.
    EXPECT_EQ(ellipses[0].f, (std::vector<float>{0.3f, 0.3f, 0.4f, 0.4f, 0.0f}));
    EXPECT_EQ(ellipses[2].f, (std::vector<float>{0.42f, 0.42f, 0.16f, 0.16f, 0.0f}));
    EXPECT_EQ(ColourBefore(r0, IndexOf(r0, 14, 0)), GreyBytes(64)); // body 0.3 - 0.05
    EXPECT_EQ(ColourBefore(r0, IndexOf(r0, 14, 1)), GreyBytes(89)); // body 0.3 + 0.05
    const auto texts = OfCode(r0, 15);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "REC");
    EXPECT_EQ(texts[0].b, (std::vector<uint8_t>{1, 1}));
    ASSERT_EQ(r2.commands.size(), 2u);
    EXPECT_EQ(r2.commands[1].code, 124);
    // This is the centre ellipse shrunk to 0.8: 0.16 x 0.8 = 0.128 wide, starting at 0.5 - 0.064 =
    // 0.436.
    EXPECT_EQ(r2.commands[1].f, (std::vector<float>{0.436f, 0.436f, 0.128f, 0.128f, 1.0f}));

    Layers U;
    DrawList::DrawButton(U.l1, U.l0, U.l2, false, s, nullptr);
    const auto u2 = Decode(U.l2);
    ASSERT_EQ(u2.commands.size(), 1u); // not lit: the arc only
    EXPECT_EQ(u2.commands[0].f, (std::vector<float>{0.5f, 0.5f, 0.36f, 0.48f}));
}

TEST(PushButtonPainter, SwitchLabelsChooseThePainter)
{
    const Canvas2::Style s = Look(false);
    SecretTexture four, blank, icon, metronome;
    // The character picks the painter. A digit becomes the number in the arc command, so '4' gives
    // 4, and a blank gives 1; '!' is drawn as text and 'S' as a path.
    four.DrawSwitch('4', false, true, s);
    blank.DrawSwitch(' ', true, true, s);
    icon.DrawSwitch(' ' + 1, false, true, s); // '!' is a glyph
    metronome.DrawSwitch('S', false, true, s);

    const auto f2 = Decode(four.layer2);
    const auto arcs = OfCode(f2, 122);
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_EQ(arcs[0].b[0], 4);
    EXPECT_EQ(arcs[0].f, (std::vector<float>{0.5f, 0.5f, 0.375f, 0.5f}));

    const auto b2 = Decode(blank.layer2);
    ASSERT_EQ(OfCode(b2, 122).size(), 1u);
    EXPECT_EQ(OfCode(b2, 122)[0].b[0], 1);
    // Push buttons never draw a glyph.
    EXPECT_TRUE(OfCode(Decode(blank.layer0), 15).empty());

    const auto i0 = Decode(icon.layer0);
    ASSERT_EQ(OfCode(i0, 15).size(), 1u);
    EXPECT_EQ(OfCode(i0, 15)[0].text, "!");
    EXPECT_EQ(OfCode(i0, 15)[0].f, (std::vector<float>{0.25f, 0.25f, 0.5f, 0.5f}));

    const auto m0 = Decode(metronome.layer0);
    ASSERT_EQ(OfCode(m0, 17).size(), 1u);
    EXPECT_EQ(OfCode(m0, 17)[0].text, kMetronomeGlyphPath);
}

TEST(PushButtonPainter, FlatEnabledLightsTheCentre)
{
    for (bool enabled : {false, true})
    {
        Layers L;
        DrawList::DrawPushButton(L.l1, L.l0, L.l2, false, enabled, Look(true), 0);
        const auto r2 = Decode(L.l2);
        // The centre command is written in both states, with 1 or 0 as its last float, so the
        // count stays at 3. DrawButton differs: unlit, it leaves the command out.
        ASSERT_EQ(r2.commands.size(), 3u);
        EXPECT_EQ(r2.commands[1].b[0], 1);
        EXPECT_EQ(r2.commands[2].f, (std::vector<float>{0.31f, 0.31f, 0.38f, 0.38f, enabled ? 1.0f : 0.0f}));
    }
}

TEST(IconPushButtonPainter, BlankGlyphStillDrawsTheFace)
{
    for (bool isFlat : {false, true})
    {
        Layers L;
        DrawList::DrawIconPushButton(L.l1, L.l0, L.l2, ' ', false, Look(isFlat));
        const auto r0 = Decode(L.l0);
        ASSERT_TRUE(r0.ok);
        // Face present: the filled rounded rectangle (0.2, 0.2, 0.6, 0.6).
        bool face = false;
        // The layer may hold other rounded rectangles, so one exact match among them is enough.
        for (const auto& c : OfCode(r0, 16))
            face = face || (c.f == std::vector<float>{0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.0f});
        EXPECT_TRUE(face);
        // Nothing follows the last colour: no glyph.
        EXPECT_EQ(r0.commands.back().code, 5);
        // Both codes are checked because a glyph can come as text or as lines: '>' below is made
        // of three lines.
        EXPECT_TRUE(OfCode(r0, 15).empty());
        EXPECT_TRUE(OfCode(r0, 13).empty());
    }

    Layers P;
    DrawList::DrawIconPushButton(P.l1, P.l0, P.l2, '>', false, Look(false));
    EXPECT_EQ(OfCode(Decode(P.l0), 13).size(), 3u);
}

TEST(TogglePanelHeaderPainters, Commands)
{
    Layers T;
    DrawList::DrawToggleBox(T.l1, T.l0, T.l2, true, Look(true));
    const auto t0 = Decode(T.l0);
    const auto rects = OfCode(t0, 11);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(ColourBefore(t0, IndexOf(t0, 11)), GreyBytes(255));
    EXPECT_EQ(OfCode(Decode(T.l2), 123).size(), 2u);

    Layers Off;
    DrawList::DrawToggleBox(Off.l1, Off.l0, Off.l2, false, Look(true));
    // When off, the rectangle is left out, not drawn in another colour.
    EXPECT_TRUE(OfCode(Decode(Off.l0), 11).empty());

    Layers N;
    DrawList::DrawToggleBox(N.l1, N.l0, N.l2, true, Look(false));
    const auto n1 = Decode(N.l1);
    ASSERT_EQ(n1.commands.size(), 2u);
    EXPECT_FLOAT_EQ(n1.commands[1].f[1], 1.0f / 15.0f);
    EXPECT_FLOAT_EQ(n1.commands[1].f[6], 0.5f);

    Layers P;
    DrawList::DrawPanel(P.l1, P.l0, P.l2);
    EXPECT_EQ(P.l1.Size(), 0);
    EXPECT_EQ(Decode(P.l2).commands[0].f.back(), 0.5f);

    DrawList h;
    // The header takes a single list instead of three layers, and this one gets no Reset from the
    // caller.
    DrawList::DrawHeader(h, "Tonvik", 1, 0);
    const auto r = Decode(h);
    ASSERT_TRUE(r.ok);
    const auto grads = OfCode(r, 6);
    ASSERT_EQ(grads.size(), 1u);
    EXPECT_EQ(grads[0].i[0], 2);
    EXPECT_EQ(grads[0].f, (std::vector<float>{0.5f, 0.5f, 0.5f, 1.85f}));
    EXPECT_EQ(grads[0].colours[0], GreyBytes(153));
    EXPECT_EQ(grads[0].colours[1], GreyBytes(109)); // 153 x 5/7 = 109.3
    EXPECT_EQ(grads[0].b, (std::vector<uint8_t>{0, 0, 100}));
    EXPECT_EQ(OfCode(r, 15)[0].text, "Tonvik");
    EXPECT_EQ(ColourBefore(r, IndexOf(r, 15)), (std::array<uint8_t, 4>{0, 0, 0, 255}));
}

TEST(LabelButtonPainter, SingleActiveCharacterGetsTheRelief)
{
    Layers A;
    DrawList::DrawLabelButton(A.l1, A.l0, A.l2, true, "M");
    const auto a1 = Decode(A.l1);
    EXPECT_EQ(OfCode(a1, 116).size(), 1u);
    EXPECT_EQ(a1.commands.back().code, 11);

    Layers B;
    // A second character is enough to lose the relief command, even though the button is active as
    // before.
    DrawList::DrawLabelButton(B.l1, B.l0, B.l2, true, "MS");
    const auto b1 = Decode(B.l1);
    EXPECT_TRUE(OfCode(b1, 116).empty());
    ASSERT_EQ(b1.commands.size(), 2u);
    // The colour layer ends in black for the caller's label.
    const auto b0 = Decode(B.l0);
    EXPECT_EQ(b0.commands.back().colours[0], (std::array<uint8_t, 4>{0, 0, 0, 255}));
}
