// The SFZ sampler's panel: the STRIKE, PRESSURE, BRIGHTNESS and GLIDE knobs
// with the loudest voice's values, one row per layer (group reel, map of the
// group's regions over keys 20..120, strike reel), GAIN and the banner; the
// reels' options and the parameter faces. Render thread, under the host's
// lock; the layer's groups are read under the module's own lock.
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ParameterCables.h"
#include "framework/RenderLoop.h"
#include "framework/SlotMachineSelectorView.h"
#include "instruments/samplers/SFZSamplerModule.h"

#include <algorithm>

namespace
{
// Fractions of the panel's size. Four rows of 0.22 starting at 0.11 end at 0.99; the fourth holds
// GLIDE, the banner and GAIN.
constexpr float kRowTop = 0.11f;
constexpr float kRowHeight = 0.22f;
constexpr float kKnobColumn = 0.25f;
constexpr int kMapLowKey = 20;
// Both ends count: 20 + 101 - 1 = 120 is the highest key drawn.
constexpr int kMapKeys = 101;

// Texture slots of a layer row.
constexpr int kGroupFace = 0;
constexpr int kMapFace = 1;
constexpr int kStrikeFace = 2;

// Null for an index without a caption here, which DrawParameter takes as the sign to leave the
// face to OndrelModule.
const char* KnobCaption(int i)
{
    switch (i)
    {
        case SFZSamplerModule::kStrike: return "STRIKE";
        case SFZSamplerModule::kPressure: return "PRESSURE";
        case SFZSamplerModule::kBrightness: return "BRIGHTNESS";
        case SFZSamplerModule::kGlide: return "GLIDE";
        case SFZSamplerModule::kGain: return "GAIN";
        default: return nullptr;
    }
}

bool IsBlackKey(int note)
{
    // The second modulo keeps a negative note in 0..11: -2 gives -2, then 10, a black key.
    switch (((note % 12) + 12) % 12)
    {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10: return true;
        default: return false;
    }
}

// The region map of a group in a texture: one box per region overlapping the
// layer's keys and strikes, by key range across and strike range up.
void DrawRegionMap(Texture& texture, const SfzGroup& group, int strikeLow, int strikeHigh, int pitchLow, int pitchHigh)
{
    texture.Clear();
    texture.FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0.0f, 0.1f);
    for (const SfzRegion& r : group.regions)
    {
        // The region is cut down to what the layer answers and the map shows. Both ends are
        // treated as inclusive, hence the + 1 in the widths below.
        const int lo = std::max({r.lokey, pitchLow, kMapLowKey});
        const int hi = std::min({r.hikey, pitchHigh, kMapLowKey + kMapKeys - 1});
        const int vlo = std::max(r.lovel, strikeLow);
        const int vhi = std::min(r.hivel, strikeHigh);
        // Nothing is left of the region after the cut, so a negative width or height never reaches
        // FillBox.
        if (lo > hi || vlo > vhi)
            continue;
        // Keys 60..71 start at 40 / 101 = 0.396 and are 12 / 101 = 0.119 wide.
        const float x = static_cast<float>(lo - kMapLowKey) / kMapKeys;
        const float w = static_cast<float>(hi - lo + 1) / kMapKeys;
        // y is the box's upper edge, counted from the top, so louder strikes lie higher: strikes
        // 64..127 give y = 0 and h = 0.5.
        const float y = 1.0f - static_cast<float>(vhi + 1) / 128.0f;
        const float h = static_cast<float>(vhi - vlo + 1) / 128.0f;
        // The shade follows the key centre, not the keys covered: a region centred on a black key
        // is filled with 0.35 in place of 0.8.
        texture.FillBox(Texture::Rect{x, y, w, h}, 0.0f, 0.0f, IsBlackKey(r.keyCentre) ? 0.35f : 0.8f);
    }
}
} // namespace

void SFZSamplerModule::DrawParameter(int i, Texture* texture, bool selected)
{
    // The range check has to precede the use of i as an index into modulations.
    if (texture == nullptr || i < 0 || i >= kParameters)
        return;
    const Canvas2::Style& style = GetStyle();
    if (i == kSwitch)
    {
        texture->DrawSwitch(' ', false, selected, style);
        return;
    }
    const char* caption = KnobCaption(i);
    if (caption == nullptr)
    {
        OndrelModule::DrawParameter(i, texture, selected);
        return;
    }
    const ParameterRecord& record = modulations[i];
    // GAIN is handled before the test of the record's kind, so it keeps its knob and its value
    // text whatever drives it.
    if (i == kGain)
    {
        const std::string text = GainText(record.Value());
        texture->DrawKnob(static_cast<float>(record.Value()), 0, selected, style, caption, text.c_str());
        return;
    }
    // A parameter driven by a cable, or by one of the kinds 1 to 3, has no fixed value for a knob
    // to point at, so its face is a button with the caption.
    if (record.kind == ParameterCables::kCableKind || (record.kind >= 1 && record.kind <= 3))
    {
        texture->DrawButton(selected, style, caption);
        return;
    }
    texture->DrawKnob(static_cast<float>(record.Value()), 0, selected, style, caption, nullptr);
}

void SFZSamplerModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    CollectRetiredGroups();

    // Counts on kStrike and the three indices after it being consecutive: k gives both the row and
    // the parameter.
    for (int k = 0; k < 4; ++k)
    {
        const int i = kStrike + k;
        const Sprite rect = api.LayoutRect(panel, 0.0f, kRowTop + kRowHeight * k, kKnobColumn, kRowHeight, 1.0f);
        // Knob stands first in the condition so that it runs for a cabled parameter too; the
        // second test then keeps a turn from replacing the cable.
        if (api.Knob(rect, i, modulations[i], mouse) && modulations[i].kind != ParameterCables::kCableKind)
        {
            // A turned knob makes its parameter a plain value; turned to 0,
            // STRIKE, PRESSURE and BRIGHTNESS follow the voice again.
            const float value = modulations[i].x1;
            // Resetting the record drops whatever drove the parameter. The turned value is copied
            // out beforehand because the reset would lose it.
            modulations[i] = ParameterRecord();
            modulations[i].SetValue(value);
            // The kind is the offset from kStrike plus one, so kStrike itself gets 1. These are
            // the kinds DrawParameter shows as buttons. GLIDE stays a plain 0.
            if (value == 0.0f && i != kGlide)
                modulations[i] = ParameterRecord(i - kStrike + 1);
        }
        if (parameterTextures[i] != nullptr)
            api.DrawSprite(rect, parameterTextures[i], 0.0f, GetDisplayValue(i));
        // Registered even without a texture, so the knob's area does not depend on its face having
        // been made.
        api.RegisterWidget(PluginHostID(0), i, rect);
    }

    for (int layer = 0; layer < kLayers; ++layer)
        PaintLayer(layer, panel, mouse);

    const Sprite gain = api.LayoutRect(panel, 0.8f, kRowTop + kRowHeight * 3, 0.2f, kRowHeight, 1.0f);
    // The result is not needed: unlike the four knobs above, GAIN has no special meaning at 0 and
    // its record is not rebuilt after a turn.
    api.Knob(gain, kGain, modulations[kGain], mouse);
    if (parameterTextures[kGain] != nullptr)
        api.DrawSprite(gain, parameterTextures[kGain], 0.0f, 0.0f);
    api.RegisterWidget(PluginHostID(0), kGain, gain);

    if (bannerTexture != nullptr)
        api.DrawSprite(api.LayoutRect(panel, kKnobColumn, kRowTop + kRowHeight * 3, 0.5f, kRowHeight * 0.5f, 0.0f),
                       bannerTexture, 0.0f, 0.0f);
    DrawHeader(panel, mouse);

    // Swapping in -1 takes the request and clears it in one step, so one click on a group reel
    // opens one view and not another at each paint. -1 means no request.
    const int request = browseRequest.exchange(-1);
    if (request >= 0 && request < kLayers && loop != nullptr)
        loop->OpenView(new SlotMachineSelectorView(api, *this, *layers[request].groupSelector, false));
}

// The three parts of a row are independent: one whose texture is missing is skipped and the others
// keep their places.
void SFZSamplerModule::PaintLayer(int index, const Sprite& panel, MouseState& mouse)
{
    Layer& layer = layers[index];
    const Canvas2::Style& style = GetStyle();
    const float y = kRowTop + kRowHeight * index;
    if (Texture* face = layer.textures[kGroupFace])
    {
        // The selector gets an index only when the selection differs from the one last drawn, and
        // -1 otherwise. The strike reel below follows the same rule.
        const int current = layer.groupSelector->SelectedIndex();
        layer.groupSelector->DrawSelector(api, api.LayoutRect(panel, kKnobColumn, y, 0.25f, kRowHeight * 0.8f, 0.0f),
                                          *face, mouse, style,
                                          current != layer.groupSelector->currentlyDrawnIndex ? current : -1);
    }
    if (Texture* map = layer.textures[kMapFace])
    {
        {
            // Drawn again only when the layer's group or strike range changed.
            const juce::ScopedLock hold(lock);
            // The lock covers both reading the slot and walking the group's regions in
            // DrawRegionMap, so the group can't be swapped out halfway. The sprite is drawn after
            // the lock is released, as it needs only the texture.
            const Group* group = slots[static_cast<size_t>(index)].get();
            const int strikeLow = layer.strikeLow.load();
            // An empty texture forces a redraw even when group and strike range are unchanged.
            if (group != layer.mapGroup || strikeLow != layer.mapStrikeLow || map->IsEmpty())
            {
                layer.mapGroup = group;
                layer.mapStrikeLow = strikeLow;
                // Cleared before the null test, so a layer that has lost its group doesn't keep
                // the old map.
                map->Clear();
                if (group != nullptr)
                    DrawRegionMap(*map, group->group, strikeLow, layer.strikeHigh, layer.pitchLow, layer.pitchHigh);
            }
        }
        api.DrawSprite(api.LayoutRect(panel, 0.52f, y, 0.3f, kRowHeight * 0.8f, 0.0f), map, 0.0f, 0.0f);
    }
    if (Texture* face = layer.textures[kStrikeFace])
    {
        const int current = layer.strikeSelector->SelectedIndex();
        layer.strikeSelector->DrawSelector(api, api.LayoutRect(panel, 0.84f, y, 0.16f, kRowHeight * 0.8f, 0.0f), *face,
                                           mouse, style,
                                           current != layer.strikeSelector->currentlyDrawnIndex ? current : -1);
    }
}

// Reels ------------------------------------------------------------------------

int SFZSamplerModule::GroupSelector::GetNumItems()
{
    // One more than the bank's groups, for the "-" entry at index 0.
    return static_cast<int>(module.GetBank().groups.size()) + 1;
}

std::string SFZSamplerModule::GroupSelector::GetItemName(int i)
{
    const auto& groups = module.GetBank().groups;
    // Item i stands for group i - 1. Index 0 and indices outside the bank share the "-" name, so a
    // stale index can't read past the list.
    if (i <= 0 || i > static_cast<int>(groups.size()))
        return "-";
    return groups[static_cast<size_t>(i - 1)].label.toStdString();
}

bool SFZSamplerModule::GroupSelector::OnClicked()
{
    // Only leaves the layer's number behind; PaintBody, which has the render loop, opens the view.
    module.browseRequest.store(layer);
    return true;
}

void SFZSamplerModule::GroupSelector::DoAction(int i)
{
    // Item 0 empties the layer and item 3 loads group 2. A negative index does nothing.
    if (i == 0)
        module.ClearLayer(layer);
    else if (i > 0)
        module.LoadGroup(layer, i - 1, module.GetSampleRate());
}

int SFZSamplerModule::GroupSelector::SelectedIndex()
{
    const juce::String label = module.GetLayerLabel(layer);
    if (label.isEmpty())
        return 0;
    // The layer is matched to the bank by label: with duplicate labels the first group is shown,
    // and a label the bank lacks shows as "-".
    const auto& groups = module.GetBank().groups;
    for (size_t g = 0; g < groups.size(); ++g)
        if (groups[g].label == label)
            return static_cast<int>(g) + 1;
    return 0;
}

std::string SFZSamplerModule::StrikeTriggerSelector::GetItemName(int i)
{
    if (i <= 0)
        return "ANY STRIKE";
    // Item 3 reads "STRIKE > 30", matching the 30 that DoAction sets.
    return "STRIKE > " + std::to_string(i * 10);
}

void SFZSamplerModule::StrikeTriggerSelector::DoAction(int i)
{
    module.SetStrikeLow(layer, i * 10);
}

int SFZSamplerModule::StrikeTriggerSelector::SelectedIndex()
{
    const int low = module.GetStrikeLow(layer);
    // Division truncates toward zero, so -9..9 already gives item 0; this catches the lower
    // values, which would give a negative index. Above, the item is capped: 45 gives 4, 127 gives
    // 9 and not 12.
    if (low < -9)
        return 0;
    return std::min(low / 10, 9);
}
