/*
 * Gives modules an abstract drawing surface and the program the class behind it. Calls arrive
 * through the virtual table of Texture; SecretTexture overrides each pure virtual function and
 * keeps the state they work on: a pixel size, an atlas rectangle, two reduction factors and three
 * draw lists. Positions are given as fractions of the texture, so a caller need not know the pixel
 * size to draw. The order of the virtual functions is a contract with compiled modules, and the
 * fields of SecretTexture are shared directly with the renderer, so a change to either reaches
 * beyond this class.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Canvas2.h"
#include "core/DrawList.h"

// What a texture holds (ModuleAPI::CreateTexture, SecretTexture::kind).
enum TextureKind : int32_t
{
    // Neither value is 0, so a kind that was only zero-filled matches no TextureKind.
    kTextureDrawn = 1, // draw commands on three layers
    kTextureImage = 2  // an image on the colour layer only
};

// A drawing surface of a module or a view. Nothing is drawn into pixels here:
// every operation records draw commands into the texture's three layers
// (0 colour, 1 relief, 2 level), which the sprite renderer rasterises later.
// This is the interface modules see; SecretTexture is its one implementation.
class Texture
{
public:
    // A rectangle in fractions of the texture.
    struct Rect
    {
        // A default Rect covers the whole texture. w and h are extents, not the far edges: x =
        // 0.25 with w = 0.5 ends at 0.75.
        float x = 0.0f, y = 0.0f, w = 1.0f, h = 1.0f;
    };

    // Lets a SecretTexture be deleted through a Texture pointer with its draw lists destroyed too.
    // It is the first virtual function, so taking it out or moving it would shift the table
    // entries after it.
    virtual ~Texture() = default;

    // From here on the declaration order fixes the table slots that compiled modules call by.
    // Inserting, removing or swapping functions, or changing a parameter list, makes an existing
    // module call the wrong function or pass the wrong arguments until it is rebuilt.
    virtual int32_t GetId() const = 0;
    virtual void ClearAtlasSize() = 0;
    virtual void GetAtlasRect(float& x, float& y, float& w, float& h) const = 0;
    virtual int32_t GetAtlasWidth() const = 0;
    virtual int32_t GetAtlasHeight() const = 0;
    virtual int32_t GetReductionX() const = 0;
    virtual int32_t GetReductionY() const = 0;
    virtual void SetReduction(int32_t x, int32_t y) = 0;
    virtual void Touch() = 0;
    // The constness of the texture picks the overload: through a const Texture the layer can be
    // read but not drawn into.
    virtual DrawList* GetLayer(int32_t i) = 0;
    virtual const DrawList* GetLayer(int32_t i) const = 0;
    virtual void Clear() = 0;
    virtual void InheritSize(const Texture& other) = 0;
    virtual void SetPixelSize(float w, float h) = 0;
    virtual bool IsEmpty() const = 0;
    virtual bool IsChanged() const = 0;
    virtual bool FitsAtlasRect() const = 0;

    virtual void DrawDarkBox(float x, float y, float w, float h) = 0;
    virtual void DrawRoundLabel(const char* text, const Canvas2::Style& style) = 0;
    virtual void DrawTextButton(const char* text, bool pressed, const Canvas2::Style& style, int32_t maxLines,
                                int32_t font) = 0;
    virtual void DrawInsetPanel(float x, float y, float w, float h, const Canvas2::Style& style) = 0;
    virtual void DrawDisplayPanel(const Canvas2::Style& style, bool pressed) = 0;
    // ignored1 and ignored2 hold places in the signature: compiled callers pass them, and without
    // them inset would no longer be the argument it is now. DrawIcon has such a pair before grey.
    virtual void DrawTabButton(const char* text, float grey, int32_t maxLines, const Canvas2::Style& style,
                               bool selected, float ignored1, float ignored2, float inset) = 0;
    virtual void DrawSwitchLabel(const char* text, float grey, int32_t n, const Canvas2::Style& style, bool lit,
                                 bool on, bool dim, float inset) = 0;
    virtual void DrawGreyLabel(const char* text) = 0;
    virtual void DrawShadedButton(const char* text, int32_t maxLines, int32_t font) = 0;
    virtual void DrawShadedButtonDefault(const char* text) = 0;
    virtual void DrawButton(bool lit, const Canvas2::Style& style, const char* label) = 0;
    // DrawList::DrawDial, which has the same four parameters, reads from and to as fractions of a
    // 288 degree sweep that starts 216 degrees clockwise from the top and has 0.5 at the top.
    virtual void DrawDial(float from, float to, bool nested, bool noGlow) = 0;
    // In DrawList::DrawKnob, which takes the same values, a null or empty title gives the untitled
    // layout, a null valueText prints value as a percentage, and steps below 2 in magnitude leaves
    // the value unsnapped.
    virtual void DrawKnob(float value, int32_t steps, bool showValue, const Canvas2::Style& style, const char* title,
                          const char* valueText) = 0;
    virtual void DrawLabelButton(bool active, const char* label) = 0;
    virtual void DrawSwitch(char label, bool pressed, bool flag, const Canvas2::Style& style) = 0;
    virtual void DrawToggleBox(bool on, const Canvas2::Style& style) = 0;
    virtual void DrawPanel() = 0;
    virtual void DrawTitledPanel(const char* text) = 0;
    virtual void DrawSvgPath(const char* path, float x, float y, float w, float h) = 0;
    virtual void DrawIcon(int32_t icon, float x, float y, float w, float h, float ignored1, float ignored2,
                          float grey) = 0;
    virtual void DrawMarker(float x, float y, float w, float h, float e, float f, bool flat) = 0;
    virtual void DrawLabelBox(const char* text) = 0;
    virtual void DrawLevelDisc(float a, float b, float c) = 0;
    virtual void FillBox(const Rect& r, float corner, float thickness, float grey) = 0;
    virtual void SetBoxLevel(const Rect& r, float level) = 0;
    virtual void FillEllipse(const Rect& r, float thickness, float grey, bool lit) = 0;
    virtual bool HasLabel(const char* text) const = 0;
    virtual void DrawText(const char* text, const Rect& r, float grey, int32_t maxLines, int32_t font) = 0;
    // A string literal goes to the const char* overload, without a std::string being built. This
    // one, like the vector in DrawPolyline, passes a standard library type over the module border,
    // so both sides need the same library and matching build settings, or they disagree about the
    // object's layout.
    virtual void DrawText(const std::string& text, const Rect& r, float grey, int32_t maxLines, int32_t font) = 0;
    virtual void DrawLevelText(const char* text, const Rect& r, float grey, int32_t maxLines, int32_t font) = 0;
    virtual void DrawLine(float x1, float y1, float x2, float y2, float thickness, float grey) = 0;
    virtual void DrawPolyline(const std::vector<std::pair<float, float>>& points, float thickness, float grey) = 0;
    virtual void DrawStripRamp(const Rect& r, float a, float b, float c, float d, float e) = 0;
    virtual void DrawHatch(const Rect& r, float a, float b) = 0;
    virtual void DrawCaption(const char* text, float x, float y, float w, float h, float grey) = 0;
    virtual void DrawCaptions2(const char* t1, const char* t2, float y, float margin) = 0;
    virtual void DrawCaptions3(const char* t1, const char* t2, const char* t3, float y, float margin) = 0;
    // An array parameter is really a pointer, here and in the grids below, so the compiler does
    // not check the 6: a call with a shorter array still compiles, and the caller has to supply
    // the full count itself.
    virtual void DrawCaptions3x2(const char* const texts[6], bool strip) = 0;
    virtual void DrawCaptions2x3(const char* const texts[6]) = 0;
    virtual void DrawCaptions3x3(const char* const texts[9], bool strip) = 0;
    virtual void DrawCaptions3x4(const char* const texts[12]) = 0;
    virtual void DrawCaptions1_1_2(const char* const texts[4]) = 0;
    virtual void DrawCaptions2_1_1(const char* const texts[4]) = 0;
    virtual void DrawCaptions2_1_2(const char* const texts[5]) = 0;
    virtual void DrawCaptions2_2_1(const char* const texts[5]) = 0;

    // Not virtual, so that the table above stays as module libraries know it:
    // a warning banner over the whole texture, black text (font 2, up to two
    // lines) on a dark grey box inside a white rounded frame.
    void DrawBanner(const char* text);
};

// The one implementation. The renderer reads these fields directly.
class SecretTexture : public Texture
{
public:
    int32_t width = 0, height = 0; // pixel size to render at; 0 until the first SetPixelSize
    int32_t kind = kTextureDrawn;  // a TextureKind
    // One byte each, though the setter and getters use int32_t: only 0 to 255 can be held, and a
    // plain conversion would turn 256 into 0.
    uint8_t reductionX = 1, reductionY = 1;
    // Held by value, so the lists end with the texture and a pointer to one of them must not
    // outlive it.
    DrawList layer0, layer1, layer2;
    int32_t id = 0;
    int32_t atlasX = 0, atlasY = 0, atlasWidth = 0, atlasHeight = 0;

    SecretTexture();
    // explicit stops a bare number, such as a texture id, from silently becoming a new texture
    // where a SecretTexture is expected.
    explicit SecretTexture(int32_t kind);
    // A copy would carry the same id and atlas rectangle as its source. With copying deleted no
    // move is declared either, so a texture stays where it was built and is passed by reference or
    // pointer.
    SecretTexture(const SecretTexture&) = delete;
    SecretTexture& operator=(const SecretTexture&) = delete;

    int32_t GetId() const override { return id; }
    void ClearAtlasSize() override;
    void GetAtlasRect(float& x, float& y, float& w, float& h) const override;
    int32_t GetAtlasWidth() const override { return atlasWidth; }
    int32_t GetAtlasHeight() const override { return atlasHeight; }
    int32_t GetReductionX() const override { return reductionX; }
    int32_t GetReductionY() const override { return reductionY; }
    void SetReduction(int32_t x, int32_t y) override;
    // Calls have no effect, but the override has to exist: Touch is pure virtual, and without it
    // SecretTexture could not be created.
    void Touch() override {}
    DrawList* GetLayer(int32_t i) override;
    const DrawList* GetLayer(int32_t i) const override;
    void Clear() override;
    void InheritSize(const Texture& other) override;
    void SetPixelSize(float w, float h) override;
    bool IsEmpty() const override;
    // Answers from layer 0 alone; drawing only into layer 1 or 2 does not show here by itself.
    bool IsChanged() const override { return layer0.changed != 0; }
    bool FitsAtlasRect() const override;

    void DrawDarkBox(float x, float y, float w, float h) override;
    void DrawRoundLabel(const char* text, const Canvas2::Style& style) override;
    void DrawTextButton(const char* text, bool pressed, const Canvas2::Style& style, int32_t maxLines,
                        int32_t font) override;
    void DrawInsetPanel(float x, float y, float w, float h, const Canvas2::Style& style) override;
    void DrawDisplayPanel(const Canvas2::Style& style, bool pressed) override;
    void DrawTabButton(const char* text, float grey, int32_t maxLines, const Canvas2::Style& style, bool selected,
                       float ignored1, float ignored2, float inset) override;
    void DrawSwitchLabel(const char* text, float grey, int32_t n, const Canvas2::Style& style, bool lit, bool on,
                         bool dim, float inset) override;
    void DrawGreyLabel(const char* text) override;
    void DrawShadedButton(const char* text, int32_t maxLines, int32_t font) override;
    void DrawShadedButtonDefault(const char* text) override;
    // The standard button face on layer 0, without clearing: a dark rounded
    // box, then the upper and lower boxes in their grey gradients. Every
    // shaded button of the program is drawn with it.
    void DrawButtonFace(const Rect& upper, const Rect& lower);
    void DrawButton(bool lit, const Canvas2::Style& style, const char* label) override;
    void DrawDial(float from, float to, bool nested, bool noGlow) override;
    void DrawKnob(float value, int32_t steps, bool showValue, const Canvas2::Style& style, const char* title,
                  const char* valueText) override;
    void DrawLabelButton(bool active, const char* label) override;
    void DrawSwitch(char label, bool pressed, bool flag, const Canvas2::Style& style) override;
    void DrawToggleBox(bool on, const Canvas2::Style& style) override;
    void DrawPanel() override;
    void DrawTitledPanel(const char* text) override;
    void DrawSvgPath(const char* path, float x, float y, float w, float h) override;
    void DrawIcon(int32_t icon, float x, float y, float w, float h, float ignored1, float ignored2,
                  float grey) override;
    void DrawMarker(float x, float y, float w, float h, float e, float f, bool flat) override;
    void DrawLabelBox(const char* text) override;
    void DrawLevelDisc(float a, float b, float c) override;
    void FillBox(const Rect& r, float corner, float thickness, float grey) override;
    void SetBoxLevel(const Rect& r, float level) override;
    void FillEllipse(const Rect& r, float thickness, float grey, bool lit) override;
    bool HasLabel(const char* text) const override;
    void DrawText(const char* text, const Rect& r, float grey, int32_t maxLines, int32_t font) override;
    void DrawText(const std::string& text, const Rect& r, float grey, int32_t maxLines, int32_t font) override;
    void DrawLevelText(const char* text, const Rect& r, float grey, int32_t maxLines, int32_t font) override;
    void DrawLine(float x1, float y1, float x2, float y2, float thickness, float grey) override;
    void DrawPolyline(const std::vector<std::pair<float, float>>& points, float thickness, float grey) override;
    void DrawStripRamp(const Rect& r, float a, float b, float c, float d, float e) override;
    void DrawHatch(const Rect& r, float a, float b) override;
    void DrawCaption(const char* text, float x, float y, float w, float h, float grey) override;
    void DrawCaptions2(const char* t1, const char* t2, float y, float margin) override;
    void DrawCaptions3(const char* t1, const char* t2, const char* t3, float y, float margin) override;
    void DrawCaptions3x2(const char* const texts[6], bool strip) override;
    void DrawCaptions2x3(const char* const texts[6]) override;
    void DrawCaptions3x3(const char* const texts[9], bool strip) override;
    void DrawCaptions3x4(const char* const texts[12]) override;
    void DrawCaptions1_1_2(const char* const texts[4]) override;
    void DrawCaptions2_1_1(const char* const texts[4]) override;
    void DrawCaptions2_1_2(const char* const texts[5]) override;
    void DrawCaptions2_2_1(const char* const texts[5]) override;

private:
    // Not virtual, so it can change without touching the module table. Unlike DrawCaption it takes
    // no grey.
    void CaptionAt(const char* text, float x, float y, float w, float h);
};

// The pictures of Texture::DrawIcon, as SVG path data drawn for this product:
// icon 1, icon 20 and the one used for every other value.
const char* TextureIconPath(int32_t icon);
