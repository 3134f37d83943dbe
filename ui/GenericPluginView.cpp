/*
 * Draws a processor's parameters as knobs and sends turned values back to it. The constructor
 * prepares the header and background textures; each _Draw then asks for the parameter groups and
 * lays the knobs out in a plain grid or, through DrawBand, in bands split into groups. Both ways
 * end in DrawParameter, which loads the value into a record of the view's own, lets the knob
 * change it and repaints the knob's texture only when the record differs from the copy kept at the
 * last repaint.
 */
#include "ui/GenericPluginView.h"

#include "core/CanvasColor.h"
#include "core/DrawList.h"
#include "engine/VSTHostProcessor.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleHostProcessor.h"
#include "ui/GridLayout.h"

#include <algorithm>

namespace
{
// Header, background and knob area are fractions of the panel, the band values fractions of the
// knob area. Header and background add up to 1.01, so they overlap by one percent and leave no
// gap.
constexpr float kHeaderPart = 0.22f;
constexpr float kHoverPart = 0.1f;
constexpr float kBackgroundPart = 0.79f;
constexpr float kKnobAreaTop = 0.11f;
constexpr float kKnobAreaHeight = 0.88f;
constexpr float kBandHeight = 0.25f;
constexpr float kLastBandTop = 0.75f;
constexpr float kKnobScale = 0.96f;
constexpr float kSeparatorGrey = 0.15f;
constexpr float kSeparatorThickness = 0.005f;

// Whether the knob texture drawn for `drawn` still shows `record`: a
// controller record by its link, any other by its seven values.
bool ShowsSameState(const ParameterRecord& record, const ParameterRecord& drawn)
{
    if (record.kind != drawn.kind)
        return false;
    if (record.kind == kExternalValueKind)
        return record.link == drawn.link && record.linkHost == drawn.linkHost &&
               record.linkParameter == drawn.linkParameter;
    return record.x1 == drawn.x1 && record.t1 == drawn.t1 && record.x2 == drawn.x2 && record.t2 == drawn.t2 &&
           record.x3 == drawn.x3 && record.t3 == drawn.t3 && record.x4 == drawn.x4;
}

// The band after the separator at index: the last one (drawn at the bottom)
// when no further separator follows.
bool IsLastBandAfter(const std::vector<int>& groups, size_t index)
{
    // The search starts one past the separator; when that is the end of the list, nothing is found
    // and the answer is true.
    return std::find(groups.begin() + static_cast<std::ptrdiff_t>(index) + 1, groups.end(), -2) == groups.end();
}
} // namespace

GenericPluginView::GenericPluginView(ModuleAPI& parent, std::shared_ptr<VSTHostProcessor> hosted, int host)
    : PluginView(parent, std::move(hosted), host)
{
    headerTexture = api->CreateTexture(kTextureDrawn);
    backgroundTexture = api->CreateTexture(kTextureDrawn);
    DrawHeaderTexture();
    if (backgroundTexture != nullptr)
        backgroundTexture->FillBox(Texture::Rect{}, 0.0f, 0.0f, api->GetStyle().backgroundColor);
}

std::string GenericPluginView::MakeHeaderName(const std::string& name)
{
    const juce::String text = juce::String::fromUTF8(name.c_str());
    if (ModuleHostProcessor::IsAbsoluteName(text))
        return ModuleHostProcessor::LastPathPart(text).toStdString();
    return ModuleHostProcessor::ShortenName(text).toStdString();
}

void GenericPluginView::DrawHeaderTexture()
{
    if (headerTexture == nullptr)
        return;
    const Canvas2::Style& style = api->GetStyle();
    const float background = style.backgroundColor;
    DrawList& colour = *headerTexture->GetLayer(0);
    DrawList& level = *headerTexture->GetLayer(2);
    float topLevel = 0.0f;
    if (style.flat != 0)
    {
        colour.ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, ColorGrey(background));
        level.LevelRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0075f);
        topLevel = 0.5f;
    }
    else
    {
        colour.SetGradient(HeaderGradient(background, background - 0.05f));
        colour.RoundedRect(0.0f, 0.0f, 1.0f, 1.0f, 0.01f, 0.0f);
        topLevel = 0.6f;
    }
    level.LevelRect(0.0f, 0.0f, 1.0f, 0.5f, topLevel);
    // Without a processor the header is still drawn, with an empty name.
    const std::string name = MakeHeaderName(processor != nullptr ? processor->GetName() : std::string());
    colour.ColourText(name.c_str(), 0.0f, 0.0f, 1.0f, 0.55f, ColorGrey(style.labelColor));
}

bool GenericPluginView::_Draw(const Sprite& drawnPanel, MouseState& mouse, const KeyState&)
{
    // The first-frame mark stays until the separators are drawn.
    panel = drawnPanel;
    const float hover = mouse.Over(drawnPanel.TopPart(kHoverPart)) ? 1.0f : 0.0f;
    api->DrawSprite(drawnPanel.TopPart(kHeaderPart), headerTexture, 0.0f, hover);
    // When the header texture is missing or empty the background is left out as well; the knobs
    // below do not depend on either.
    if (headerTexture != nullptr && !headerTexture->IsEmpty())
        api->DrawSprite(drawnPanel.BottomPart(kBackgroundPart), backgroundTexture, 0.0f, 0.0f);
    if (processor != nullptr)
        DrawParameters(drawnPanel.RowSpan(kKnobAreaTop, kKnobAreaHeight), mouse);
    firstFrame = false;
    return true;
}

void GenericPluginView::DrawParameters(const Sprite& area, MouseState& mouse)
{
    // This bound limits the grid and its column count. Entries of a group list are not cut by it;
    // DrawParameter checks them one by one.
    const int n = std::clamp(processor->GetNumParameters(), 0, kKnobTextures);
    // Emptied first, so that entries of the last frame cannot pass for groups of this one.
    groups.clear();
    processor->GetParameterGroups(kRows, groups);

    // Columns for n knobs in four rows; a wide area keeps the knobs together
    // in its middle.
    const int columns = std::max(1, (n + kRows - 1) / kRows);
    const float b = static_cast<float>(columns);
    const float aspect = area.ww / area.hh;
    float side = 0.0f;
    // Takes away half of the surplus width, a quarter on each side. With 32 knobs b is 8; at an
    // aspect of 3 the side is (1 - 8 / 12) * 0.25 = 0.083, leaving 83 % of the width for the
    // columns.
    if (aspect > 0.25f * b)
        side = (1.0f - b / std::max(4.0f * aspect, b)) * 0.25f;
    const Sprite region(area, side, 0.0f, 1.0f - 2.0f * side, 1.0f);

    if (groups.empty())
    {
        UI::GridLayout grid = UI::Layout(region).Grid(columns, kRows, 0.0f, 0.0f, true);
        // Without groups the parameter index also serves as the position, so parameter i uses
        // texture i.
        for (int i = 0; i < n; ++i)
            DrawParameter(i, grid.NextSprite(), i, mouse);
        return;
    }

    // The loop runs one step past the list to close the last band. For {0, -2, 1, -2, 2} the bands
    // start at 0, 0.25 and 0.75, and the separators lie at 0.25 and 0.75. A list without -2 is a
    // single band at 0.75.
    size_t begin = 0;
    int bandsDrawn = 0;
    for (size_t i = 0; i <= groups.size(); ++i)
    {
        const bool last = i == groups.size();
        if (!last && groups[i] != -2)
            continue;
        const float top = last ? kLastBandTop : kBandHeight * static_cast<float>(bandsDrawn);
        DrawBand(Sprite(region, 0.0f, top, 1.0f, kBandHeight), begin, i, mouse);
        if (!last)
        {
            ++bandsDrawn;
            if (firstFrame)
            {
                const float nextTop =
                    IsLastBandAfter(groups, i) ? kLastBandTop : kBandHeight * static_cast<float>(bandsDrawn);
                const Sprite next(region, 0.0f, nextTop, 1.0f, kBandHeight);
                DrawSeparator(region.xx, next.yy, region.xx + region.ww, next.yy);
            }
        }
        begin = i + 1;
    }
}

void GenericPluginView::DrawBand(const Sprite& band, size_t begin, size_t end, MouseState& mouse)
{
    // Counts parameters only; the -1 entries take no share of the width.
    int total = 0;
    for (size_t i = begin; i < end; ++i)
        total += groups[i] >= 0 ? 1 : 0;
    // At least 1, so that a band without parameters does not divide by zero.
    const float t = static_cast<float>(std::max(total, 1));

    int before = 0;
    size_t groupBegin = begin;
    for (size_t i = begin; i <= end; ++i)
    {
        const bool bandEnds = i == end;
        if (!bandEnds && groups[i] != -1)
            continue;
        int count = 0;
        for (size_t k = groupBegin; k < i; ++k)
            count += groups[k] >= 0 ? 1 : 0;
        // For the entries {3, 4, -1, 5} t is 3: the first group covers 0 to 2/3 of the band and
        // the second the rest. A group without parameters gets width 0, and the loop below then
        // never divides by its count.
        const Sprite group(band, static_cast<float>(before) / t, 0.0f, static_cast<float>(count) / t, 1.0f);
        int k = 0;
        for (size_t entry = groupBegin; entry < i; ++entry)
        {
            if (groups[entry] < 0)
                continue;
            const float c = static_cast<float>(count);
            const Sprite cell(group, static_cast<float>(k) / c, 0.0f, 1.0f / c, 1.0f);
            // The position is the index in the whole list, separators included: in {3, 4, -1, 5}
            // parameter 5 uses texture 3. Separators therefore count towards the 32 positions.
            DrawParameter(groups[entry], UI::Layout(cell).NextSprite(), static_cast<int>(entry), mouse);
            ++k;
        }
        before += count;
        if (!bandEnds && firstFrame)
        {
            // Uses the count after this group was added, which puts the line on the group's right
            // edge.
            const float right = band.xx + band.ww * static_cast<float>(before) / t;
            DrawSeparator(right, band.yy, right, band.yy + band.hh);
        }
        groupBegin = i + 1;
    }
}

void GenericPluginView::DrawParameter(int parameter, const Sprite& cell, int position, MouseState& mouse)
{
    // Positions beyond the textures, and indices the processor or the
    // records do not have, are left out.
    if (position < 0 || position >= kKnobTextures)
        return;
    if (parameter < 0 || parameter >= kCachedRecords || parameter >= processor->GetNumParameters())
        return;
    double value = processor->GetParameterValue(parameter);
    double minimum = 0.0, maximum = 1.0, step = 0.01;
    bool isInteger = false;
    processor->GetParameterRange(parameter, minimum, maximum, step, isInteger);
    // The cell has already been handed out, so an integer parameter leaves a gap and the other
    // knobs keep their places.
    if (isInteger)
        return;

    const Sprite square = cell.Scaled(kKnobScale).FitAspect(1.0f);
    ParameterRecord& record = knobRecords[static_cast<size_t>(parameter)];
    // Loaded in every frame before the knob is handled, so a value changed elsewhere in the
    // processor shows here too.
    record.SetValue(value);
    if (api->Knob(square, parameter, record, mouse))
    {
        // In this order a range whose minimum exceeds its maximum yields the maximum, where
        // std::clamp would be undefined.
        value = std::min(std::max(record.Value(), minimum), maximum);
        processor->SetParameterValue(parameter, value);
    }

    Texture& knob = knobTextures[static_cast<size_t>(position)];
    api->DrawSprite(square, &knob, 1.0f, static_cast<float>(value));

    ParameterRecord& drawn = cachedRecords[static_cast<size_t>(parameter)];
    if (ShowsSameState(record, drawn))
        return;
    // The copy must be taken with each repaint; otherwise the comparison above would fail in every
    // frame and the texture would be drawn again each time.
    drawn = record;
    knob.Clear();
    const std::string caption =
        juce::String::fromUTF8(processor->GetParameterName(parameter).c_str()).toUpperCase().toStdString();
    knob.DrawKnob(static_cast<float>(value), kKnobSteps, false, api->GetStyle(), caption.c_str(), nullptr);
}

void GenericPluginView::DrawSeparator(float x1, float y1, float x2, float y2)
{
    // Written as "not above 0" so that NaN sizes are refused along with zero and negative ones
    // before the divisions below.
    if (headerTexture == nullptr || !(panel.ww > 0.0f) || !(panel.hh > 0.0f))
        return;
    const auto rx = [this](float x) { return (x - panel.xx) / panel.ww; };
    const auto ry = [this](float y) { return (y - panel.yy) / panel.hh; };
    headerTexture->GetLayer(0)->ColourLine(rx(x1), ry(y1), rx(x2), ry(y2), kSeparatorThickness,
                                           ColorGrey(kSeparatorGrey));
}
