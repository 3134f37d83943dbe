#pragma once

// One check for every option reel of a module, driven by a table of the
// module's reels: the reel starts on the owner's default option, each option
// has a name of its own (none outside the list), and picking an option makes
// the owner read it back, so the reel shows what the module holds. The names
// and counts themselves are the module's own lists; the capture tests pin
// them with everything else the panel draws.
#include "framework/SlotMachineSelector.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace optionreel
{
struct Reel
{
    const char* name;
    OndrelModule::SlotMachineSelector* reel;
    int initial;    // the option a new module is on
    bool readsBack; // false: the owner reads 0 (it passes the option in itself)
};

// Picks every option of the reel in turn; the reel ends on its last option.
inline void Check(const Reel& r)
{
    SCOPED_TRACE(r.name);
    OndrelModule::SlotMachineSelector& reel = *r.reel;
    EXPECT_EQ(reel.SelectedIndex(), r.initial);
    const int count = reel.GetNumItems();
    ASSERT_GT(count, 0);
    std::set<std::string> names;
    for (int i = 0; i < count; ++i)
    {
        const std::string name = reel.GetItemName(i);
        EXPECT_FALSE(name.empty()) << i;
        names.insert(name);
        reel.DoAction(i);
        EXPECT_EQ(reel.SelectedIndex(), r.readsBack ? i : 0) << i;
    }
    EXPECT_EQ(static_cast<int>(names.size()), count) << "every option has a name of its own";
    EXPECT_EQ(reel.GetItemName(-1), "");
    EXPECT_EQ(reel.GetItemName(count), "");
}
} // namespace optionreel
