// Grouping a view's sprites into batches: where a batch breaks, what it
// carries, and which renderer draws it.
#include "core/Texture.h"
#include "render/SpriteBatches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Owns the textures that the sprites point to. Sprites keep raw addresses into this struct, so a
// Scene has to outlive the sprite lists made from it. The texture named whole has kind 3, neither
// drawn nor image.
struct Scene
{
    SecretTexture widget{kTextureDrawn}, otherWidget{kTextureDrawn}, panel{kTextureImage}, whole{3};
    float points[4] = {0.0f, 0.5f, 1.0f, 0.5f};

    Sprite Quad(SecretTexture& t, float value = 0.0f, CanvasColor colour = {255, 255, 255, 255})
    {
        Sprite s(10, 10);
        s.texture = &t;
        s.meter = value;
        s.color = colour;
        return s;
    }
    // A curve: its rectangle, then the record with the points.
    void Curve(std::vector<Sprite>& into, int kind, CanvasColor colour = {255, 255, 255, 255})
    {
        // The rectangle must come directly before its curve record, because the builder counts the
        // two as one batch of two sprites.
        Sprite rect(20, 20);
        rect.color = colour;
        Sprite line(kind, 0.0f, 0.0f, 0.0f, 0.05f, 1.0f, 0.0f, 1.0f);
        line.color = colour;
        into.push_back(rect);
        into.push_back(line);
    }
    static Sprite Light(float x, float y, float intensity, float distance)
    {
        // A light reuses the rectangle's fields, with intensity in ww and distance in hh. Its
        // batch gives them back as light[2] and light[3], after x and y.
        Sprite s;
        s.kind = kSpriteCircle;
        s.xx = x;
        s.yy = y;
        s.ww = intensity;
        s.hh = distance;
        s.color = {255, 255, 255, 255};
        return s;
    }
};

// "kind:first+count" for each batch.
std::string Describe(const std::vector<SpriteBatch>& batches)
{
    std::string text;
    for (const SpriteBatch& b : batches)
        text += (text.empty() ? "" : " ") + std::to_string(b.kind) + ":" + std::to_string(b.first) + "+" +
                std::to_string(b.count);
    return text;
}
} // namespace

TEST(SpriteBatches, BatchesBreakWhereTheDrawingStateChanges)
{
    Scene s;
    const CanvasColor white{255, 255, 255, 255}, red{255, 0, 0, 255}, redTranslucent{255, 0, 0, 40};
    struct Case
    {
        const char* name;
        std::vector<Sprite> sprites;
        const char* batches;
    };
    // Sprites 0 and 1 are quads, 2 and 3 the curve, 4 a quad again. The curve's rectangle at index
    // 2 has to leave the run of quads and open the curve's batch.
    std::vector<Sprite> curveInside{s.Quad(s.widget), s.Quad(s.widget)};
    s.Curve(curveInside, kSpriteLine);
    curveInside.push_back(s.Quad(s.widget));
    std::vector<Sprite> twoCurves;
    s.Curve(twoCurves, kSpriteStyledLine);
    s.Curve(twoCurves, kSpriteLastLine);

    // Different textures of one kind share a batch, and the kind 3 texture joins the image one. In
    // the lights case the light at index 1 opens a batch that also takes the quad at index 2,
    // whose value, colour and texture kind are unchanged; the light at index 3 opens the next.
    const Case cases[] = {
        {"one value, one colour", {s.Quad(s.widget), s.Quad(s.otherWidget), s.Quad(s.widget)}, "0:0+3"},
        {"value", {s.Quad(s.widget, 0.0f), s.Quad(s.widget, 1.0f), s.Quad(s.widget, 1.0f)}, "0:0+1 0:1+2"},
        {"rgb", {s.Quad(s.widget, 0, white), s.Quad(s.widget, 0, red), s.Quad(s.widget, 0, red)}, "0:0+1 0:1+2"},
        {"alpha alone does not break", {s.Quad(s.widget, 0, red), s.Quad(s.widget, 0, redTranslucent)}, "0:0+2"},
        {"lit then bitmap", {s.Quad(s.widget), s.Quad(s.panel), s.Quad(s.whole)}, "0:0+1 0:1+2"},
        {"bitmap then lit", {s.Quad(s.panel), s.Quad(s.widget)}, "0:0+1 0:1+1"},
        {"curve pair", curveInside, "0:0+2 1:2+2 0:4+1"},
        {"two curves", twoCurves, "2:0+2 3:2+2"},
        {"lights",
         {s.Quad(s.widget), Scene::Light(1, 2, 3, 4), s.Quad(s.widget), Scene::Light(5, 6, 7, 8)},
         "0:0+1 4:1+2 4:3+1"},
        {"empty", {}, ""},
    };
    for (const Case& c : cases)
    {
        std::vector<SpriteBatch> batches;
        BuildSpriteBatches(c.sprites, batches);
        EXPECT_EQ(Describe(batches), c.batches) << c.name;
    }
}

TEST(SpriteBatches, BatchesCarryValueColourTextureKindAndTheLight)
{
    Scene s;
    // Five sprites give five batches: a light opens batch 1, the value goes from 0.5 to 1 for
    // batch 2, the texture kind changes for batch 3, and the second light opens batch 4.
    const std::vector<Sprite> sprites = {
        s.Quad(s.widget, 0.5f, {10, 20, 30, 255}), Scene::Light(0.25f, 0.0f, 0.8f, 0.3f),
        s.Quad(s.widget, 1.0f, {10, 20, 30, 255}), s.Quad(s.panel, 1.0f, {10, 20, 30, 255}),
        Scene::Light(0.0f, 0.75f, 0.6f, 0.2f)};
    std::vector<SpriteBatch> batches;
    BuildSpriteBatches(sprites, batches);
    ASSERT_EQ(batches.size(), 5u);

    EXPECT_FLOAT_EQ(batches[0].value, 0.5f);
    EXPECT_EQ(batches[0].colour.g, 20);
    EXPECT_EQ(batches[0].textureKind, kTextureDrawn);
    EXPECT_FLOAT_EQ(batches[0].light[0], 0.5f);
    EXPECT_EQ(RendererOf(batches[0]), BatchRenderer::lit);

    // The light batch keeps the running value and takes the light; a zero
    // position keeps the old coordinate.
    EXPECT_EQ(batches[1].kind, kSpriteCircle);
    EXPECT_EQ(batches[1].count, 1);
    EXPECT_FLOAT_EQ(batches[1].light[0], 0.25f);
    EXPECT_FLOAT_EQ(batches[1].light[1], 0.5f);
    EXPECT_FLOAT_EQ(batches[1].light[2], 0.8f);
    EXPECT_FLOAT_EQ(batches[1].light[3], 0.3f);

    // A value of 1 (the hover tint) is drawn as 0.98; the light carries on.
    EXPECT_FLOAT_EQ(batches[2].value, 0.98f);
    EXPECT_FLOAT_EQ(batches[2].light[2], 0.8f);
    EXPECT_EQ(RendererOf(batches[3]), BatchRenderer::bitmap);
    EXPECT_EQ(batches[3].textureKind, kTextureImage);
    // The second light has x = 0, so the first light's 0.25 stays, while its y of 0.75 replaces
    // the 0.5.
    EXPECT_FLOAT_EQ(batches[4].light[0], 0.25f);
    EXPECT_FLOAT_EQ(batches[4].light[1], 0.75f);
}

TEST(SpriteBatches, CurvesGoToTheCurveRendererAndUntexturedLightsToTheLitCanvas)
{
    Scene s;
    std::vector<Sprite> sprites;
    for (int kind : {kSpriteLine, kSpriteStyledLine, kSpriteLastLine})
        s.Curve(sprites, kind);
    // No quad follows this light, yet it still gets a batch: three curves of two sprites each and
    // one light make four.
    sprites.push_back(Scene::Light(1, 1, 1, 1));
    std::vector<SpriteBatch> batches;
    BuildSpriteBatches(sprites, batches);
    ASSERT_EQ(batches.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RendererOf(batches[static_cast<size_t>(i)]), BatchRenderer::curve);
    EXPECT_EQ(RendererOf(batches[3]), BatchRenderer::lit);
    // A kind that RendererOf does not know gives none; it does not fall back to the lit or bitmap
    // renderer.
    SpriteBatch other;
    other.kind = 7;
    EXPECT_EQ(RendererOf(other), BatchRenderer::none);
}
