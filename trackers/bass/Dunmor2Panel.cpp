// The panel of the bass tracker module: knobs with the input meter, the prism
// note display and the help area. Render thread.
#include "core/CanvasColor.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "trackers/bass/Dunmor2Module.h"

#include <cmath>
#include <cstdio>

namespace
{
// Halves go up for negative values too: -2.5 becomes -2 and -0.5 becomes 0. A plain cast would cut
// towards zero and turn -7.8 into -7.
int RoundHalfUp(double x)
{
    return static_cast<int>(std::floor(x + 0.5));
}

// Help subjects are otherwise parameter numbers, or 0 for the idle icon, so this value must stay
// clear of those.
constexpr int kSubjectBacklog = 20;
} // namespace

std::string Dunmor2Module::ValueText(int i, float value)
{
    int shown = 0;
    // An INPUT GAIN of 0.75 reads "10dB", and a NOISE FLOOR of 0.5 reads "-80dB".
    if (i == kInputGain)
        shown = RoundHalfUp(value * 40.0 - 20.0);
    else if (i == kNoiseFloor)
        shown = RoundHalfUp(value * 20.0 - 90.0) < -98 ? -99 : RoundHalfUp(value * 20.0 - 90.0);
    else
        return {};
    char text[32];
    std::snprintf(text, sizeof(text), "%ddB", shown);
    return text;
}

void Dunmor2Module::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    const Canvas2::Style& style = GetStyle();
    if (bodyTexture != nullptr)
        bodyTexture->DrawText("BY  CORVANE", Texture::Rect{0.0f, 0.44f, 1.0f, 0.25f}, style.labelColor, 1, 1);
    if (channelTexture != nullptr)
        channelTexture->DrawGreyLabel("TOO MANY INPUT CHANNELS. TRACKING QUALITY DEGRADED.");
}

void Dunmor2Module::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    api.SetColourARGB(0xff306022u);
    OndrelModule::PaintBody(panel, mouse, loop);
    const float level = GainToDB(GetInputRms(), -60.0f);

    // When DrawKnob returns true the setting goes back to the API in dB, which is where the
    // constructor reads it from. The audio path does not depend on this call, since it reads the
    // parameter directly.
    if (DrawKnob(panel, mouse, kInputGain, 0.0f, 0.77f, 0.5f, 0.22f, (level + 60.0f) / 60.0f))
        api.SetInputGain(static_cast<float>(modulations[kInputGain].Value() * 40.0 - 20.0));
    // The gate is handed over unscaled; AnalyseBlock picks up the parameter itself on its next
    // call.
    if (DrawKnob(panel, mouse, kGate, 0.5f, 0.77f, 0.5f, 0.22f, 0.0f))
        api.SetGate(static_cast<float>(modulations[kGate].Value()));

    if (labelTexture != nullptr)
        api.DrawSprite(panel, labelTexture, 0.05f, 0.6f, 0.9f, 0.11f, 0.0f);

    // Local copies give the drawing call plain arrays, and entries past count stay zero.
    float ages[8] = {}, pitches[8] = {}, amplitudes[8] = {};
    // Read once, so the loop and DrawPrism work with the same number even if tracking publishes
    // another hop meanwhile.
    const int count = std::min(GetShownVoices(), kShownVoices);
    for (int i = 0; i < count; ++i)
    {
        ages[i] = static_cast<float>(shownAge[static_cast<size_t>(i)].load(std::memory_order_relaxed));
        pitches[i] = shownPitch[static_cast<size_t>(i)].load(std::memory_order_relaxed);
        amplitudes[i] = shownAmplitude[static_cast<size_t>(i)].load(std::memory_order_relaxed);
    }
    const Sprite display = api.LayoutRect(panel, 0.0f, 0.1f, 1.0f, 0.44f, 0.0f);
    // The two display state arrays are members, so their contents outlast a single paint.
    DrawPrism(kInstrumentBass, *this, display, lowestNote, GetInputRms(), ages, pitches, amplitudes, count, nullptr,
              displayStateA, displayStateB, GetStyle().flat != 0, mouse);

    UpdateHelpText(0);
    // Uses the same rectangle as the prism and is drawn after it, so the help texture lies on top.
    if (helpTexture != nullptr)
        api.DrawSprite(panel, helpTexture, 0.0f, 0.1f, 1.0f, 0.44f, 0.0f);
}

void Dunmor2Module::UpdateHelpText(int requested)
{
    // A backlog takes precedence over whatever was asked for, and the requested subject returns
    // once the backlog is gone.
    const int subject = HasBacklog() ? kSubjectBacklog : requested;
    // The texture is redrawn only when the subject changes, not on every paint. shownHelp starts
    // at -1, so the first request always draws. With no texture shownHelp stays as it is, so
    // nothing is marked as shown.
    if (subject == shownHelp || helpTexture == nullptr)
        return;
    shownHelp = subject;
    helpTexture->Clear();
    const Canvas2::Style& style = GetStyle();
    const Texture::Rect text{0.0f, 0.2f, 1.0f, 0.6f};
    switch (subject)
    {
        case kSubjectBacklog:
            helpTexture->DrawText("Warning: excess samples - causing tracking latency.", text, style.labelColor, 7, 1);
            break;
        case 0:
            // The icon's shade is only slightly below the background colour, by 0.05 in the flat
            // style and 0.1 otherwise.
            helpTexture->DrawIcon(20, 0.1f, 0.11f, 1.0f, 0.78f, 0.0f, 0.0f,
                                  style.backgroundColor - (style.flat ? 0.05f : 0.1f));
            break;
        case kInputGain:
        case kGate:
        case kNoiseFloor:
        {
            helpTexture->FillBox(Texture::Rect{0.0f, 0.2f, 1.0f, 0.8f}, 0.0f, 0.0f, style.backgroundColor);
            const char* help =
                subject == kInputGain
                    ? "Before boosting the input gain, make sure your audio interface gain is set for a clean and "
                      "dynamic input!"
                : subject == kGate ? "Notes will trigger when the indicator is above the gate. Set this low for low "
                                     "latency and high responsiveness."
                                   : "Set input gain first. Then set this to the indicator position when your guitar "
                                     "is silent. A good guitar/preamp should achive high dynamic range and a low "
                                     "noise floor.";
            helpTexture->DrawText(help, text, style.labelColor, 7, 1);
            break;
        }
        default: break;
    }
}

void Dunmor2Module::DrawParameter(int i, Texture* texture, bool)
{
    // The range test protects the read of modulations[i] below.
    if (texture == nullptr || i < 0 || i >= kParameters)
        return;
    const auto value = static_cast<float>(modulations[i].Value());
    const Canvas2::Style& style = GetStyle();
    switch (i)
    {
        case kUnused: texture->DrawKnob(value, 0, false, style, "?", nullptr); break;
        // The value text is a temporary that lives only until this call returns, so the pointer
        // must not be kept beyond it.
        case kInputGain: texture->DrawKnob(value, 41, true, style, "INPUT GAIN", ValueText(i, value).c_str()); break;
        case kGate: texture->DrawKnob(value, 101, false, style, "GATE", nullptr); break;
        case kNoiseFloor: texture->DrawKnob(value, 21, true, style, "NOISE FLOOR", ValueText(i, value).c_str()); break;
        case kSwitch: texture->DrawButton(value > 0.5f, style, ""); break;
        // Parameters without a control, such as kAlwaysOne, leave the texture untouched.
        default: break;
    }
}
