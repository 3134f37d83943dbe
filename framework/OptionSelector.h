#pragma once

#include "framework/DarkSlotMachineSelector.h"
#include "framework/SlotMachineSelector.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// A reel that picks one of N options and does nothing else, described by data
// rather than by a class: its option names (a list, or a count and a naming
// function), a getter of the owner's current option and a setter the reel
// calls when the user settles on one. A module holds one member per reel:
//
//     OptionSelector jitterSelector{{"JITTER OFF", "JITTER ON"},
//                                   [this] { return GetJitter(); },
//                                   [this](int i) { jitter.store(i); }};
//
// Without a getter the current option is 0; without a setter a pick changes
// nothing; the setter only ever sees an option of the list (0..N-1). Names
// outside the list read as "". Two optional parts: `lit` lights the reel's
// sprite (meter 1) whatever the pointer does while it returns true; `clicked`
// sees a click over the reel first and takes it by returning true (the owner
// opens its own list, say).
//
// Look is the reel's drawing: OndrelModule::SlotMachineSelector
// (`OptionSelector`), OndrelModule::DarkSlotMachineSelector
// (`DarkOptionSelector`) or another selector class that only draws.
//
// Threads: as every selector, the render thread inside the owner's paint pass
// (the module host holds the module's lock); getter, setter, `lit` and
// `clicked` run there. The functions are set when the owner is built, so the
// reel allocates nothing of its own while it paints.
template <class Look>
class BasicOptionSelector : public Look
{
public:
    using Getter = std::function<int()>;
    using Setter = std::function<void(int)>;
    using Namer = std::function<std::string(int)>;

    BasicOptionSelector(std::vector<std::string> names, Getter get = {}, Setter set = {})
        : count(static_cast<int>(names.size())), optionNames(std::move(names)), getter(std::move(get)),
          setter(std::move(set))
    {
    }

    // count options named by namer(0..count-1).
    BasicOptionSelector(int optionCount, Namer namer, Getter get = {}, Setter set = {})
        : count(optionCount > 0 ? optionCount : 0), naming(std::move(namer)), getter(std::move(get)),
          setter(std::move(set))
    {
    }

    int GetNumItems() override { return count; }

    std::string GetItemName(int i) override
    {
        if (i < 0 || i >= count)
            return {};
        return naming ? naming(i) : optionNames[static_cast<size_t>(i)];
    }

    float Meter(const Sprite& parent, const MouseState& mouse) override
    {
        return lit && lit() ? 1.0f : Look::Meter(parent, mouse);
    }

    bool OnClicked() override { return clicked ? clicked() : Look::OnClicked(); }

    void DoAction(int i) override
    {
        if (setter && i >= 0 && i < count)
            setter(i);
    }

    int SelectedIndex() override { return getter ? getter() : 0; }

    std::function<bool()> lit;
    std::function<bool()> clicked;

private:
    const int count;
    const std::vector<std::string> optionNames;
    const Namer naming;
    const Getter getter;
    const Setter setter;
};

using OptionSelector = BasicOptionSelector<OndrelModule::SlotMachineSelector>;
using DarkOptionSelector = BasicOptionSelector<OndrelModule::DarkSlotMachineSelector>;
