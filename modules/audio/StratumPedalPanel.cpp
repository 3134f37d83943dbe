/*
 * Builds the base panel by a qualified call, so a pedal's own override can call this without
 * recursing, then adds the title.
 */
#include "modules/audio/StratumPedalPanel.h"

#include "core/Texture.h"

void BuildStratumPedalPanel(OndrelModule& module, const std::string& displayName)
{
    module.OndrelModule::BuildPanel(displayName);
    if (module.headerTexture != nullptr)
        module.headerTexture->DrawText("STRATUM AMP", Texture::Rect{0.0f, 0.44f, 1.0f, 0.25f},
                                       module.GetStyle().labelColor, 1, 1);
}
