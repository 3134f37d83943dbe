/*
 * Fills a three-column list from a hosted plug-in and turns a pick, or a control touched in the
 * plug-in's editor, into a binding on the owning module. Gesture notices leave a parameter index
 * in an atomic, which DrawColumn polls on the render thread. The lists hold raw pointers into the
 * plug-in, so drawing, picking and detaching rely on the link's lock, and listeners must come off
 * while the plug-in still exists.
 */
#include "io/ExternalVSTParameterSelectorView.h"

#include "core/Texture.h"
#include "framework/CommandKind.h"
#include "framework/ModuleAPI.h"
#include "framework/RenderLoop.h"

#include <string>

void ExternalVSTModule::PluginUIKnobListener::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
    // The end of a gesture is ignored, and a newer start replaces an index not yet read: touching
    // 5 and then 9 between two polls leaves 9.
    if (gestureIsStarting)
        touchedParameter.store(parameterIndex);
}

ExternalVSTModule::ParameterSelectorView::ParameterSelectorView(ModuleAPI& parent, ExternalVSTModule& owner,
                                                                int knobIndex, RenderLoop& renderLoop,
                                                                std::shared_ptr<ViewLink> viewLink)
    : ListView(parent, 3, false), knob(knobIndex), loop(renderLoop), link(std::move(viewLink))
{
    // Without a plug-in the empty group stands in, so root is never null and both lists come out
    // empty.
    root = &emptyGroup;
    if (owner.plugin != nullptr)
    {
        root = &owner.plugin->getParameterTree();
        all = owner.plugin->getParameters();
    }
    // False asks for direct children only, so column 1 starts with the parameters that sit outside
    // every subgroup.
    groups = root->getSubgroups(false);
    shown = root->getParameters(false);
    // Listens to all parameters, not just those shown, so a touch is noticed whichever group is on
    // display.
    for (juce::AudioProcessorParameter* parameter : all)
        if (parameter != nullptr)
            parameter->addListener(this);
    attached = true;
}

ExternalVSTModule::ParameterSelectorView::~ParameterSelectorView()
{
    // The lock keeps the module from letting go halfway through. If this view was already
    // detached, attached is false and the plug-in's parameters are not touched; link->view is
    // cleared only while it still names this view.
    const juce::ScopedLock hold(link->lock);
    DetachListeners();
    if (link->view == this)
        link->view = nullptr;
}

void ExternalVSTModule::ParameterSelectorView::DetachListeners()
{
    if (!attached)
        return;
    for (juce::AudioProcessorParameter* parameter : all)
        if (parameter != nullptr)
            parameter->removeListener(this);
    attached = false;
}

bool ExternalVSTModule::ParameterSelectorView::_Draw(const Sprite& layout, MouseState& mouse, const KeyState& keys)
{
    // The plug-in stays while the lock is held: its host releases it only
    // after taking the lock (PluginReleasing).
    const juce::ScopedLock hold(link->lock);
    if (Owner() == nullptr)
        return false;
    return ListView::_Draw(layout, mouse, keys);
}

int ExternalVSTModule::ParameterSelectorView::GetItemCount(int column)
{
    switch (column)
    {
        // Row 0 is the learn entry, so a later row n stands for groups[n - 1]: 4 groups give 5
        // rows, and row 3 is groups[2].
        case 0: return groups.size() + 1;
        case 1: return shown.size();
        case 2: return kControllerRows;
        default: return 0;
    }
}

bool ExternalVSTModule::ParameterSelectorView::DrawItem(Texture& texture, int item, int column)
{
    const Canvas2::Style& style = api->GetStyle();
    const Texture::Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
    if (column == 0)
    {
        if (item == 0)
            texture.DrawText("LEARN PARAMETER FROM PLUGIN EDITOR", whole, style.labelColor, 1, style.font);
        else if (item - 1 < groups.size() && groups[item - 1]->getName().isNotEmpty())
            texture.DrawText(groups[item - 1]->getName().toStdString(), whole, style.labelColor, 1, style.font);
        return true;
    }
    if (column == 1)
    {
        if (item < 0 || item >= shown.size() || shown[item] == nullptr)
            return true;
        juce::AudioProcessorParameter& parameter = *shown[item];
        texture.DrawText(parameter.getName(kNameLength).substring(0, kNameLength).toStdString(),
                         Texture::Rect{0.0f, 0.0f, 0.6f, 1.0f}, style.labelColor, 1, style.font);
        const Texture::Rect valueBox{0.6f, 0.0f, 0.4f, 1.0f};
        texture.FillBox(valueBox, 0.0f, 0.0f, 0.5f);
        texture.DrawText(parameter.getCurrentValueAsText().toStdString(), valueBox, 0.0f, 1, style.font);
        return true;
    }
    if (column == 2)
        texture.DrawText(item == 0 ? std::string("-") : "CC " + std::to_string(item), whole, style.labelColor, 1,
                         style.font);
    return true;
}

bool ExternalVSTModule::ParameterSelectorView::SelectItem(int item, int column, float)
{
    ExternalVSTModule* owner = Owner();
    if (owner == nullptr)
        return false;
    if (column == 0)
    {
        if (item == 0)
        {
            owner->api.RunCommand(owner->hostIndex, kCommandShowPluginWindow, std::string());
            return true;
        }
        if (item - 1 < groups.size())
        {
            shown = groups[item - 1]->getParameters(false);
            columns[1].filled = false; // set up again for the new list
            ResetItemTextures();
        }
        return true;
    }
    if (column == 1)
    {
        if (item >= 0 && item < shown.size() && shown[item] != nullptr)
        {
            // The row is a position within the group, so the plug-in-wide index is asked for: row
            // 2 of a group may be parameter 40.
            juce::AudioProcessorParameter& parameter = *shown[item];
            owner->AssignKnobParameter(
                knob, parameter.getParameterIndex(),
                parameter.getName(kBindingNameLength).substring(0, kBindingNameLength).toStdString(),
                parameter.getValue());
        }
        return false;
    }
    if (column == 2 && item >= 1 && item < kControllerRows)
        owner->AssignKnobController(knob, item);
    return false;
}

bool ExternalVSTModule::ParameterSelectorView::DrawColumn(const Sprite& column, MouseState& mouse, ColumnState& state,
                                                          int c)
{
    ExternalVSTModule* owner = Owner();
    if (owner == nullptr)
        return false;
    // True on frames 99, 199 and so on. A pending touch is handled before the refresh, and its
    // index is cleared even when it fits no parameter, or it would come up again at the next poll.
    if (loop.GetFrameCount() % kRefreshFrames == kRefreshFrames - 1)
    {
        const int touched = touchedParameter.load();
        if (touched >= 0)
        {
            if (touched < all.size() && all[touched] != nullptr)
            {
                juce::AudioProcessorParameter& parameter = *all[touched];
                owner->AssignKnobParameter(
                    owner->selectedKnob, touched,
                    parameter.getName(kBindingNameLength).substring(0, kBindingNameLength).toStdString(),
                    parameter.getValue());
            }
            touchedParameter.store(-1);
            return false;
        }
        ResetItemTextures();
    }
    // Taken before the base call, which gets the mouse by reference. A click in column 0 lets the
    // list stay open to show another group; one in column 1 or 2 closes it, even on an empty row.
    const bool click = mouse.mute == 0 && mouse.clicked > 0 && mouse.Over(column);
    const bool open = ListView::DrawColumn(column, mouse, state, c);
    return open && !(click && c >= 1);
}
