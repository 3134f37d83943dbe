// The panel of StratumAmp2Module: the maker's line, the family's description
// and the warning that the split does not run in the program yet.
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "modules/audio/StratumAmp2Module.h"

namespace
{
struct DescriptionLine
{
    const char* text;
    float y, height;
};
const DescriptionLine kDescription[] = {
    {"STRATUM AMP is an extension", 0.0f, 0.07f},  {"that splits your guitar into", 0.07f, 0.07f},
    {"TRANSIENT and TONAL", 0.14f, 0.07f},         {"components and adds new", 0.21f, 0.07f},
    {"modules for building guitar", 0.28f, 0.07f}, {"tone from its fundamentals.", 0.35f, 0.075f},
};
} // namespace

void StratumAmp2Module::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    const float grey = GetStyle().labelColor;
    if (headerTexture != nullptr)
        headerTexture->DrawText("BY  CORVANE", Texture::Rect{0.0f, 0.44f, 1.0f, 0.25f}, grey, 1, 1);
    if (bodyTexture != nullptr)
        for (const DescriptionLine& line : kDescription)
            bodyTexture->DrawText(line.text, Texture::Rect{0.0f, line.y, 1.0f, line.height}, grey, 1, 1);
    if (warningTexture != nullptr)
        warningTexture->DrawBanner("NOT WORKING YET!");
}

void StratumAmp2Module::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    api.SetColourARGB(kWarningColour);
    if (warningTexture != nullptr)
        api.DrawSprite(panel, warningTexture, 0.03f, 0.83f, 0.94f, 0.11f, 0.0f);
}

void StratumAmp2Module::DrawParameter(int i, Texture* texture, bool selected)
{
    if (i == 0 || i == 1)
        OndrelModule::DrawParameter(i, texture, selected);
    else if (i == 2 && texture != nullptr)
        texture->DrawSwitch('D', false, selected, GetStyle());
}
