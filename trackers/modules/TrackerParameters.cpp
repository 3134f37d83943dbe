/*
 * Draws the parameter controls and the input gain knob that tracker modules share, keeping no
 * state of its own. Parameters stay in 0 to 1 and are turned into dB for the labels and for the
 * gain passed to the host.
 */
#include "trackers/modules/TrackerParameters.h"

#include "core/CanvasColor.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/OndrelModule.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr int kInputGain = 2;
constexpr int kGate = 6;
constexpr int kNoiseFloor = 8;
constexpr int kButton = 9;
constexpr uint32_t kLoudInputColour = 0xffd04040u;
constexpr float kLoudInputDb = -6.0f;
} // namespace

void DrawTrackerParameter(OndrelModule& module, int i, Texture* texture, bool selected)
{
    // The range check guards the modulations lookup below; a valid index without a case leaves the
    // texture as it was.
    if (texture == nullptr || i < 0 || i >= OndrelModule::kParameters)
        return;
    const Canvas2::Style& style = module.GetStyle();
    const float value = static_cast<float>(module.modulations[i].Value());
    char text[32];
    switch (i)
    {
        case 0: texture->DrawKnob(value, 0, selected, style, "?", nullptr); break;
        case kInputGain:
            std::snprintf(text, sizeof text, "%ddB", static_cast<int>(std::lround(value * 20.0f)));
            texture->DrawKnob(value, 21, selected, style, "INPUT GAIN", text);
            break;
        case kGate: texture->DrawKnob(value, 101, selected, style, "GATE", nullptr); break;
        case kNoiseFloor:
        {
            // A value of 0.5 is labelled -80dB, by the same formula the guitar tracker uses for
            // its analysis.
            int db = static_cast<int>(std::lround(value * 20.0f - 90.0f));
            if (db < -98)
                db = -99;
            std::snprintf(text, sizeof text, "%ddB", db);
            texture->DrawKnob(value, 21, selected, style, "NOISE FLOOR", text);
            break;
        }
        case kButton: texture->DrawButton(selected, style, nullptr); break;
        default: break;
    }
}

PanelAppearance TrackerPanelAppearance()
{
    PanelAppearance appearance;
    appearance.width = 2.0f;
    appearance.colour = ColorGrey(0.3f);
    return appearance;
}

float InputMeter(float rms)
{
    // Maps -60 dB to 0, -30 dB to 0.5 and full scale to 1; a louder level goes above 1.
    return (GainToDB(rms, -60.0f) + 60.0f) / 60.0f;
}

void DrawInputGainKnob(OndrelModule& module, const Sprite& panel, MouseState& mouse, const float* rect, float rms)
{
    ModuleAPI& api = module.api;
    // -6 dB is an RMS of about 0.5.
    const bool loud = rms > DBToGain(kLoudInputDb, -100.0f);
    // The colour is saved before the tint and put back after the knob, so later drawing is not
    // tinted.
    const CanvasColor colour = api.GetColour();
    if (loud)
        api.SetColourARGB(kLoudInputColour);
    if (module.DrawKnob(panel, mouse, kInputGain, rect[0], rect[1], rect[2], rect[3], InputMeter(rms)))
        api.SetInputGain(static_cast<float>(module.modulations[kInputGain].Value()) * 20.0f);
    if (loud)
        api.SetColour(colour);
}
