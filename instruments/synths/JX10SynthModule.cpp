/*
 * Connects the JX10 engine to the rack: it fills in the settings for turning voices into MIDI,
 * draws the panel and routes knob, slider and reel movements to the parameter modulations.
 * BuildPanel paints the fixed textures, DrawParameter paints one texture per parameter, and
 * PaintBody lays both out and handles the mouse. Parameter numbers tie the parts together, so the
 * layout tables, the envelope range 11 to 18 and the engine's own order must agree. Glide is the
 * exception among the parameters, shown by a reel instead of a knob.
 */
#include "instruments/synths/JX10SynthModule.h"

#include "core/Texture.h"
#include "core/TransportState.h"
#include "framework/ModuleAPI.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kBendRange = 8.0f;

// Same order as the engine's mode texts, but spelled out, since the reel is not bound to eight
// characters.
const char* const kGlideTexts[JX10SynthModule::kGlideOptions] = {"POLY    ", "POLY    ", "POLY LEGATO", "POLY GLIDE ",
                                                                 "MONO    ", "MONO    ", "MONO LEGATO", "MONO GLIDE "};

// The middle column's knobs (parameter, column, row of a 3 x 4 grid).
struct KnobPlace
{
    int parameter;
    int column;
    int row;
};
// Column 0 of row 2 is left out on purpose: PaintBody puts the glide reel in that cell.
constexpr KnobPlace kMiddleKnobs[] = {{6, 0, 0}, {7, 1, 0}, {8, 2, 0},  {9, 0, 1},  {19, 1, 1}, {10, 2, 1},
                                      {4, 1, 2}, {5, 2, 2}, {22, 0, 3}, {23, 1, 3}, {20, 2, 3}};
// The left column's knobs (parameter, column, row of a 2 x 4 grid).
constexpr KnobPlace kLeftKnobs[] = {{0, 0, 1}, {1, 1, 1}, {2, 0, 2}, {21, 1, 2}};
// Indexed by (parameter - 11) % 4, so both envelopes share the letters.
constexpr const char* kEnvelopeLetters[4] = {"A", "D", "S", "R"};
// Left edges of the four tracks as fractions of the right column, a quarter apart.
constexpr float kSliderColumns[4] = {0.11f, 0.36f, 0.61f, 0.86f};

// The cast to unsigned char matters because toupper is undefined for negative char values.
std::string JX10Caption(const char* text)
{
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Covers 11 to 14 for the filter and 15 to 18 for the amplifier, the same numbers PaintBody
// computes from row and column.
bool IsEnvelopeSlider(int i)
{
    return i >= 11 && i <= 18;
}
} // namespace

JX10SynthModule::JX10SynthModule(ModuleAPI& moduleApi, const LoadData& data) : MdaSynthModule<JX10>(moduleApi, "")
{
    selectorTexture = api.CreateTexture(kTextureDrawn);
    filterBackground = api.CreateTexture(kTextureDrawn);
    sliderTrack = api.CreateTexture(kTextureDrawn);
    oscillatorsLabel = api.CreateTexture(kTextureDrawn);
    filterLabel = api.CreateTexture(kTextureDrawn);
    ampLabel = api.CreateTexture(kTextureDrawn);
    Restore(data);
}

// The settings receive pointers to the strike and pressure members, so they must not be used after
// the module is gone.
void JX10SynthModule::AddRenderSettings(MidiRenderSettings& settings, const SignalBlock& block)
{
    settings.bendRange = static_cast<int32_t>(kBendRange);
    settings.mpe = true;
    settings.sampleRate = static_cast<double>(engine.sampleRate);
    settings.blockLength = block.frames;
    settings.songPosition = static_cast<float>(api.GetPosition().songPosition);
    settings.strike = &strike;
    settings.pressure = &pressure;
}

std::string JX10SynthModule::GlideSelector::GetItemName(int i)
{
    return i >= 0 && i < kGlideOptions ? kGlideTexts[i] : "";
}

// Stores item i as i / 7, so item 3 becomes about 0.429. SelectedIndex has to use the same divisor
// to find it again.
void JX10SynthModule::GlideSelector::DoAction(int i)
{
    module.modulations[kGlide].SetValue(std::clamp(static_cast<double>(i) / 7.0, 0.0, 1.0));
}

int JX10SynthModule::GlideSelector::SelectedIndex()
{
    // Rounding, not truncation, keeps the round trip exact when 3 / 7 * 7 lands just under 3. It
    // also maps stored values between steps to the nearest mode: 0.83 gives 5.81 and so item 6.
    return static_cast<int>(std::lround(module.modulations[kGlide].Value() * 7.0));
}

PanelAppearance JX10SynthModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 6.0f;
    return appearance;
}

// Each fixed texture is painted only while empty, so building the panel again costs no redrawing.
// The filter label uses the same darker grey as the filter box so that it blends in.
void JX10SynthModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    const Canvas2::Style& style = GetStyle();
    const float grey = style.backgroundColor;
    const Texture::Rect whole;
    if (filterBackground != nullptr && filterBackground->IsEmpty())
        filterBackground->FillBox(whole, 0.0f, 0.0f, grey - 0.05f);
    if (sliderTrack != nullptr && sliderTrack->IsEmpty())
        sliderTrack->FillBox(whole, 0.0f, 0.0f, 0.1f);
    const struct
    {
        Texture* texture;
        const char* text;
        float grey;
    } labels[] = {
        {oscillatorsLabel, "OSCILLATORS", grey}, {filterLabel, "FILTER", grey - 0.05f}, {ampLabel, "AMP", grey}};
    for (const auto& label : labels)
        if (label.texture != nullptr && label.texture->IsEmpty())
        {
            label.texture->FillBox(whole, 0.0f, 0.0f, label.grey);
            label.texture->DrawText(label.text, whole, style.firstLevel, 1, style.font);
        }
}

void JX10SynthModule::DrawParameter(int i, Texture* texture, bool selected)
{
    // Glide is refused because its parameter texture belongs to the reel, which draws into it in
    // PaintBody.
    if (texture == nullptr || i < 0 || i >= JX10::kNumParameters || i == kGlide)
        return;
    Canvas2::Style style = GetStyle();
    // Matches the darker grey of the filter box behind knobs 6 to 10 and 19.
    if (i >= 6 && i <= 19)
        style.backgroundColor -= 0.05f;
    const float value = RecordValue(i);
    if (IsEnvelopeSlider(i))
    {
        texture->DrawToggleBox(selected, style);
        texture->DrawText(kEnvelopeLetters[(i - 11) % 4], Texture::Rect{}, 0.1f, 1, style.font);
        return;
    }
    // GetParameterDisplay writes nine bytes, which fit here.
    char display[16] = {};
    engine.GetParameterDisplay(i, display);
    texture->DrawKnob(value, 0, selected, style, JX10Caption(JX10::GetParameterName(i)).c_str(), display);
}

void JX10SynthModule::PaintKnob(const Sprite& cell, int i, MouseState& mouse)
{
    api.Knob(cell, i, modulations[i], mouse);
    if (parameterTextures[i] != nullptr)
        api.DrawSprite(cell, parameterTextures[i], 1.0f, RecordValue(i));
}

void JX10SynthModule::PaintSlider(const Sprite& track, int i, MouseState& mouse)
{
    const float value = RecordValue(i);
    // The handle is half as high as the track, so its centre sits at 1 - value. At 1 the top is
    // -0.25 and at 0 it is 0.75, letting the handle overhang each end by a quarter of the track.
    const float top = (1.0f - value) - 0.25f;
    const Sprite handle = api.LayoutRect(track, 0.0f, top, 1.0f, 0.5f, 0.5f);
    api.Slider(track, handle, i, modulations[i], mouse);
    if (parameterTextures[i] != nullptr)
        api.DrawSprite(handle, parameterTextures[i], 0.0f, value);
}

// Backgrounds and labels are drawn before the controls, otherwise they would cover them.
void JX10SynthModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    const Sprite left = api.LayoutRect(panel, 0.0f, 0.11f, 0.33f, 0.88f, 0.0f);
    const Sprite middle = api.LayoutRect(panel, 0.33f, 0.11f, 0.47f, 0.88f, 0.0f);
    const Sprite right = api.LayoutRect(panel, 0.8f, 0.0f, 0.2f, 1.0f, 0.0f);

    api.DrawSprite(api.LayoutRect(panel, 0.375f, 0.11f, 0.625f, 0.44f, 0.0f), filterBackground, 0.0f, 0.0f);
    api.DrawSprite(api.LayoutRect(left, 0.0f, 0.15f, 1.0f, 0.07f, 0.0f), oscillatorsLabel, 0.0f, 0.0f);
    api.DrawSprite(api.LayoutRect(panel, 0.75f, 0.11f, 0.25f, 0.07f, 0.0f), filterLabel, 0.0f, 0.0f);
    api.DrawSprite(api.LayoutRect(panel, 0.75f, 0.55f, 0.25f, 0.07f, 0.0f), ampLabel, 0.0f, 0.0f);

    const Canvas2::Style& style = GetStyle();
    if (selectorTexture != nullptr)
        programSelector.DrawSelector(api, api.LayoutRect(left, 0.0f, 0.0f, 1.0f, 0.11f, 0.0f), *selectorTexture, mouse,
                                     style, -1);
    // The reel fills the cell that kMiddleKnobs leaves free. The check is needed because the
    // texture is passed by reference.
    if (parameterTextures[kGlide] != nullptr)
        glideSelector.DrawSelector(api, api.LayoutRect(panel, 0.3285714f, 0.605f, 0.1428571f, 0.11f, 0.0f),
                                   *parameterTextures[kGlide], mouse, style, -1);

    for (const KnobPlace& k : kLeftKnobs)
        PaintKnob(api.LayoutRect(left, 0.5f * static_cast<float>(k.column), 0.25f * static_cast<float>(k.row), 0.5f,
                                 0.25f, 1.0f),
                  k.parameter, mouse);
    for (const KnobPlace& k : kMiddleKnobs)
        PaintKnob(api.LayoutRect(middle, static_cast<float>(k.column) / 3.0f, 0.25f * static_cast<float>(k.row),
                                 1.0f / 3.0f, 0.25f, 1.0f),
                  k.parameter, mouse);

    // Filter envelope 11..14 above, amplifier envelope 15..18 below.
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column)
        {
            // The right column spans the full panel height, so these are panel fractions: the
            // upper tracks end at 0.51, inside the filter box that ends at 0.55, and the lower
            // ones start below the AMP label.
            const float top = row == 0 ? 0.21f : 0.65f;
            const Sprite track = api.LayoutRect(right, kSliderColumns[column], top, 0.05f, 0.30f, 0.0f);
            api.DrawSprite(track, sliderTrack, 0.0f, 0.0f);
            // Row 1, column 2 gives 11 + 4 + 2 = 17, the amplifier sustain.
            PaintSlider(track, 11 + 4 * row + column, mouse);
        }
}
