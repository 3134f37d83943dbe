// The retuning module's panel: the import button, the two selectors and the
// wheel of step handles (render thread, under the host's lock).
#include "core/CanvasColor.h"
#include "core/DrawList.h"
#include "core/GlobalFPS.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "modules/midi/RetuningModule.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
// Radii and handle size are fractions of the wheel's rectangle: at 0.5 a handle is centred on the
// rectangle's edge and half of it sticks out.
constexpr float kActiveRadius = 0.5f;
constexpr float kInactiveRadius = 0.1f;
constexpr float kHandleSize = 0.15f;

// The handle of a step at angle a (0 at the top, clockwise) and radius r.
Sprite Handle(const Sprite& wheel, double angle, float radius)
{
    // SubRect takes a corner, hence the half handle subtracted. Angle 0 at radius 0.5 gives x =
    // 0.425 and y = -0.075, the top middle; y grows downwards, so the cosine is subtracted.
    const float x = 0.5f + radius * static_cast<float>(std::sin(angle)) - kHandleSize / 2;
    const float y = 0.5f - radius * static_cast<float>(std::cos(angle)) - kHandleSize / 2;
    return wheel.SubRect(x, y, kHandleSize, kHandleSize);
}
} // namespace

std::string RetuningModule::RootSelector::GetItemName(int i)
{
    return NoteName(kLowestRoot + i, true);
}

void RetuningModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    // A rebuilt panel must not carry on a drag begun on the old one.
    draggedStep = -1;
    const float grey = GetStyle().backgroundColor;
    if (bodyTexture != nullptr)
    {
        // The ellipse's centre is (0.07 + 0.43, 0.08 + 0.4) = (0.5, 0.48) and its half axes are
        // 0.43 and 0.4; the spokes below repeat these numbers, so change them together.
        if (DrawList* colour = bodyTexture->GetLayer(0))
            colour->ColourEllipse(0.07f, 0.08f, 0.86f, 0.8f, 0.02f, ColorGrey(grey - 0.05f));
        // The spokes mark twelve semitones whatever the step count, so handles fall between them
        // when N is not 12.
        for (int j = 0; j < 12; ++j)
        {
            const double a = j / 12.0 * 2.0 * kPi;
            bodyTexture->DrawLine(0.5f + 0.43f * static_cast<float>(std::cos(a)),
                                  0.48f + 0.4f * static_cast<float>(std::sin(a)), 0.5f, 0.48f, 0.01f, grey - 0.025f);
        }
    }
    microtonal.FillTickTexture();
}

void RetuningModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    const Sprite button = panel.SubRect(0.62f, 0.13f, 0.36f, 0.08f);
    const bool over = mouse.Over(button);
    // Drawn before the mode is tested, so another file can be chosen in file mode as well.
    api.DrawSprite(button, importButton, 0.0f, over ? 1.0f : 0.0f);
    if (over && mouse.clicked > 0 && mouse.mute == 0)
        api.RunCommand(api.GetHost().host, kCommandBrowseResource, kFilePatterns);
    if (IsFileMode())
    {
        microtonal.PaintBody(panel, mouse, loop);
        return;
    }
    const Canvas2::Style& style = GetStyle();
    if (rootTexture != nullptr)
        rootSelector.DrawSelector(api, api.LayoutRect(panel, 0.4f, 0.13f, 0.2f, 0.08f, 0.0f), *rootTexture, mouse,
                                  style, KeyCentre() - kLowestRoot);
    if (stepCountTexture != nullptr)
        stepCountSelector.DrawSelector(api, api.LayoutRect(panel, 0.02f, 0.13f, 0.2f, 0.08f, 0.0f), *stepCountTexture,
                                       mouse, style, StepCount() - kFewestSteps);
    PaintWheel(panel, mouse);
}

void RetuningModule::PaintWheel(const Sprite& panel, MouseState& mouse)
{
    const Sprite wheel = panel.SubRect(0.07f, 0.28f, 0.86f, 0.62f);
    const int n = StepCount();
    const double size = kSpan / n;
    const bool live = mouse.mute == 0;
    if (!mouse.pressed)
        draggedStep = -1;
    // The hold time scales with the frame rate; the floor of 2 keeps a very low or zero rate from
    // turning a plain click into a long press.
    const bool longPress = mouse.timeHeld >= std::max(2, static_cast<int>(globalFPS.load()));
    for (int i = 0; i < n; ++i)
    {
        const double t = kSpan * i / n;
        // Turns a step value into an angle, with the full circle standing for 12 semitones. For N
        // = 12 and step 3, value 0.5 gives a quarter turn and value 1 a third of a turn, the
        // resting place of step 4.
        const auto angleOf = [&](double v) { return (t + (v - 0.5) * 2.0 * size) / kSpan * 2.0 * kPi; };
        float radius = IsStepActive(i) ? kActiveRadius : kInactiveRadius;
        // Value() includes modulation, so the handle is drawn and hit where the step sounds and
        // not where it was last set.
        Sprite handle = Handle(wheel, angleOf(modulations[i].Value()), radius);
        if (live && mouse.justPressed && mouse.Over(handle))
            draggedStep = i;
        // Only the handle under the pointer turns back from a cable to a value.
        if (live && longPress && mouse.Over(handle))
            api.Disconnect(PluginHostID(0), i, 0);
        if (live && draggedStep == i && mouse.pressed)
        {
            // A drag takes the step over from a cable, so the value set below is the one in force.
            api.Disconnect(PluginHostID(0), i, 0);
            const Sprite::Point p = wheel.PointerToRelative(mouse, true);
            // atan2 is zero at the right; the added quarter turn moves zero to the top, and the
            // scaling gives semitones from -3 to 9.
            double b = (std::atan2(p.y - 0.5, p.x - 0.5) + kPi / 2) * kSpan / (2.0 * kPi);
            // The same direction can be read a full turn apart, so the reading nearest the step's
            // resting place is taken. For step 11 of 12 a pointer at b = -1 becomes 11, a
            // deviation of 0 and not of -12.
            if (std::fabs(b + kSpan - t) < std::fabs(b - t))
                b += kSpan;
            if (std::fabs(b - kSpan - t) < std::fabs(b - t))
                b -= kSpan;
            const double deviation = (b - t) / size;
            // The inverse of angleOf, limited to one step size each way: a deviation of 0.5 gives
            // value 0.75, and anything beyond 1 stays at 1.
            const double value = deviation > 1.0 ? 1.0 : (deviation < -1.0 ? 0.0 : deviation * 0.5 + 0.5);
            // The limit is on the squared distance, so the step goes off within about 0.316 of the
            // centre, between the two handle radii.
            const bool active = (p.x - 0.5f) * (p.x - 0.5f) + (p.y - 0.5f) * (p.y - 0.5f) >= 0.1f;
            modulations[i].SetValue(value);
            modulations[i].t1 = active ? 1.0f : 0.0f;
            if (!active)
                radius = kInactiveRadius;
            // Worked out again from the new value, so that drawing and highlight follow the
            // pointer in the same frame.
            handle = Handle(wheel, angleOf(modulations[i].Value()), radius);
        }
        const bool lit = draggedStep == i || IsStepSounding(i) || mouse.Over(handle);
        api.DrawSprite(handle, parameterTextures[i], 0.0f, lit ? 1.0f : 0.0f);
        api.RegisterWidget(PluginHostID(0), i, handle);
    }
}

std::string RetuningModule::StepLabel(int i) const
{
    if (!IsStepActive(i))
        return "x";
    const int n = StepCount();
    if (n == 12)
        return NoteName(i + KeyCentre(), false);
    const double v = modulations[i].Value();
    // For 6 steps, step 3 at 0.5 reads 600 and at 0.75 reads 700. DrawParameter also labels slots
    // beyond the count, and i % n gives those the cents of the step they wrap to.
    const double cents = (kSpan * (i % n) / n + (v - 0.5) * 2.0 * kSpan / n) * 100.0;
    return std::to_string(static_cast<long long>(std::floor(cents + 0.5)));
}

void RetuningModule::DrawParameter(int i, Texture* texture, bool)
{
    if (texture == nullptr || i < 0 || i >= kSteps)
        return;
    const Canvas2::Style& style = GetStyle();
    texture->Clear();
    if (DrawList* colour = texture->GetLayer(0))
        colour->ColourEllipse(0.1f, 0.1f, 0.8f, 0.8f, 0.0f, ColorGrey(style.backgroundColor - 0.05f));
    if (DrawList* level = texture->GetLayer(2))
        level->LevelEllipse(0.0f, 0.0f, 1.0f, 1.0f, 0.1f);
    // A record of another kind keeps the discs but gets no label.
    if (modulations[i].kind != 0)
        return;
    if (DrawList* colour = texture->GetLayer(0))
        colour->ColourText(StepLabel(i).c_str(), 0.0f, 0.2f, 1.0f, 0.6f, ColorGrey(style.knobTextColor));
}
