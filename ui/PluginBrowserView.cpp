/*
 * Copies the engine's four plug-in lists into one flat array of header and plug-in rows, then
 * presents it as three dependent columns. A pick in column 0 sets the selected description, a pick
 * in column 1 sets the mode that decides what column 2 offers, and a pick in column 2 writes a
 * setting. Drawing and item counts read that shared state, so each pick that changes it must also
 * have the affected rows drawn again.
 */
#include "ui/PluginBrowserView.h"

#include "app/TonvikInterface.h"
#include "core/Texture.h"
#include "engine/OndrelEngine.h"
#include "engine/PluginDisplayName.h"
#include "framework/CatalogueList.h"
#include "framework/MotherModuleAPI.h"

namespace
{
constexpr const char* kEnabledKey = "enabled";
constexpr const char* kAspectKey = "aspect";

// The name starts where the clickable part ends, at 0.15; the drawn box is 0.14 wide, which leaves
// a narrow gap between them.
const Texture::Rect kNameRect{PluginBrowserView::kBoxWidth, 0.0f, 1.0f - PluginBrowserView::kBoxWidth, 1.0f};
const Texture::Rect kBoxRect{0.0f, 0.2f, 0.14f, 0.6f};
const Texture::Rect kWholeRow{0.0f, 0.0f, 1.0f, 1.0f};
} // namespace

// The position in this array is the value stored as an entry's aspect and also the row in column
// 2, so reordering it changes what stored values mean; kDefaultAspect (7) must stay on the entry
// marked as default.
const std::array<const char*, PluginBrowserView::kAspectCount> PluginBrowserView::kAspectNames{
    "1:1", "4:3", "3:2", "5:3", "2:1", "7:3", "5:2", "8:3 (default)", "17:6", "3:1", "19:6"};

PluginBrowserView::PluginBrowserView(RenderLoop& loop, TonvikInterface& owner)
    : ListView(*owner.GetModuleHost(), 3, false), renderLoop(&loop), controller(&owner)
{
    struct Section
    {
        const char* title;
        int list;
    };
    // Each title needs its ":", since IsHeader tells header rows from plug-ins by that character
    // alone.
    static constexpr Section kSections[] = {{"TRACKERS:", kListTrackers},
                                            {"NOTEWRIGHTS:", kListNoteModules},
                                            {"SYNTHS:", kListInstruments},
                                            {"AUDIO FX:", kListEffects}};
    OndrelEngine* engine = owner.GetEngine();
    // Without an engine the page still shows the four headers, each with an empty section.
    for (const Section& section : kSections)
        AddSection(section.title, engine != nullptr ? engine->GetPluginList(section.list).getTypes()
                                                    : juce::Array<juce::PluginDescription>());
}

void PluginBrowserView::AddSection(const char* title, const juce::Array<juce::PluginDescription>& list)
{
    juce::PluginDescription header;
    header.name = title;
    // The title doubles as the identifier because Add compares identifiers and ids: headers that
    // left it empty would count as duplicates, and each would replace the one before.
    header.fileOrIdentifier = title;
    Add(header);
    for (const juce::PluginDescription& description : list)
        Add(description);
}

// A plug-in found in two lists therefore appears once, under the earlier section but with the
// later description.
void PluginBrowserView::Add(const juce::PluginDescription& description)
{
    for (juce::PluginDescription& present : entries)
        if (present.isDuplicateOf(description))
        {
            present = description;
            return;
        }
    entries.add(description);
}

bool PluginBrowserView::IsHeader(const juce::PluginDescription& description)
{
    return description.name.containsChar(':');
}

// Uses find at both levels so that asking about an untouched entry does not create a record for
// it.
int PluginBrowserView::GetSetting(const juce::String& name, const char* key, int missing) const
{
    const auto item = itemSettings.find(name.toStdString());
    if (item == itemSettings.end())
        return missing;
    const auto value = item->second.find(key);
    return value == item->second.end() ? missing : value->second;
}

void PluginBrowserView::SetSetting(const juce::String& name, const char* key, int value)
{
    // Creates the entry's record on its first change. The key is the name alone, so descriptions
    // with equal names share their settings.
    itemSettings[name.toStdString()][key] = value;
}

bool PluginBrowserView::IsEnabled(const juce::String& name) const
{
    return GetSetting(name, kEnabledKey, 1) == 1;
}

int PluginBrowserView::GetAspect(const juce::String& name) const
{
    return GetSetting(name, kAspectKey, kDefaultAspect);
}

int PluginBrowserView::GetItemCount(int column)
{
    switch (column)
    {
        case 0: return entries.size();
        case 1: return HasSelection() ? kDetailLines : 0;
        case 2:
            // Choices only make sense for a picked entry.
            if (!HasSelection())
                return 0;
            // Any other line picked in column 1 leaves column 2 empty.
            return column2Mode == kAspectLine ? kAspectCount : column2Mode == kEnabledLine ? 2 : 0;
        default: return 0;
    }
}

bool PluginBrowserView::DrawItem(Texture& texture, int item, int column)
{
    if (column == 0)
    {
        const bool inList = item >= 0 && item < entries.size();
        const juce::String shown = inList ? GetPluginDisplayName(entries.getReference(item)) : juce::String("...");
        if (texture.HasLabel(shown.toRawUTF8()))
            return true;
        if (inList && IsHeader(entries.getReference(item)))
        {
            texture.DrawText(shown.toRawUTF8(), kNameRect, 1.0f, 1, 1);
            return true;
        }
        // The test for inList comes first because getReference needs a valid index; a row outside
        // the list is drawn as enabled.
        const bool enabled = !inList || IsEnabled(entries.getReference(item).name);
        texture.DrawText(shown.toRawUTF8(), kNameRect, enabled ? 0.9f : 0.2f, 1, 0);
        texture.FillBox(kBoxRect, 0.1f, enabled ? 0.0f : 0.05f, 0.5f);
        return true;
    }

    if (column == 1)
    {
        if (!HasSelection())
            return true;
        // Lines without a case of their own (2, 5 and 6) keep this placeholder.
        juce::String text = "_";
        int lines = 1;
        switch (item)
        {
            case 0:
                text = GetPluginDisplayName(selected);
                lines = 3;
                break;
            case 1:
                text = selected.descriptiveName;
                lines = 3;
                break;
            case kEnabledLine: text = IsEnabled(selected.name) ? "ENABLED" : "DISABLED"; break;
            case kAspectLine:
            {
                const int aspect = GetAspect(selected.name);
                // An untouched entry reads "ASPECT 8:3 (default)"; a value outside the table
                // leaves the name blank instead of indexing past the end.
                text = juce::String("ASPECT ") + (aspect >= 0 && aspect < kAspectCount ? kAspectNames[aspect] : "");
                break;
            }
            default: break;
        }
        texture.DrawText(text.toRawUTF8(), kWholeRow, 0.9f, lines, 1);
        return true;
    }

    if (column == 2)
    {
        if (column2Mode == kAspectLine && item >= 0 && item < kAspectCount)
            texture.DrawText(kAspectNames[static_cast<size_t>(item)], kWholeRow, 0.9f, 3, 1);
        else if (column2Mode == kEnabledLine)
            texture.GetLayer(0)->SetColour(ColorGrey(0.9f)); // the two lines stay blank
    }
    return true;
}

void PluginBrowserView::ResetColumn(int column)
{
    ColumnState& state = GetColumnState(column);
    // No item has index -1, so no slot still counts as holding its old item.
    std::fill(std::begin(state.slotItem), std::end(state.slotItem), -1);
}

bool PluginBrowserView::SelectItem(int item, int column, float x)
{
    if (column == 0)
    {
        if (item < 0 || item >= entries.size())
            return true;
        const juce::PluginDescription& entry = entries.getReference(item);
        // An empty description makes HasSelection false, which empties columns 1 and 2.
        if (IsHeader(entry))
            selected = juce::PluginDescription();
        else
        {
            selected = entry;
            // Both bounds are exclusive: x = 0.1 switches the entry, x = 0.2 only picks it, and
            // the 0.0 that FocusItem passes never switches.
            if (x > 0.0f && x < kBoxWidth)
                SetSetting(entry.name, kEnabledKey, IsEnabled(entry.name) ? 0 : 1);
        }
        ResetItemTextures();
        return true;
    }
    if (column == 1)
    {
        column2Mode = item;
        ResetItemTextures();
        return true;
    }
    if (column == 2)
    {
        if (column2Mode == kAspectLine && HasSelection() && item >= 0 && item < kAspectCount)
            SetSetting(selected.name, kAspectKey, item);
        // Column 1 shows the aspect just set, while the captions in column 2 do not depend on it
        // and can stay.
        ResetColumn(0);
        ResetColumn(1);
    }
    return true;
}

bool PluginBrowserView::FocusItem(int item, int column)
{
    // Moving the focus acts as a pick in the other columns too, so in column 2 it sets the aspect
    // at once.
    return SelectItem(item, column, 0.0f);
}
