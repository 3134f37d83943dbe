/*
 * Checks where SetValue puts a number for different modulator kinds, and what the state text
 * parser returns for a repeated, an oversized and an absent key.
 */
#include "core/Modulator.h"
#include "core/StateTextNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(ParameterSetValue, StoresWhereTheKindKeepsItsValue)
{
    // A row lists four fields after one SetValue on a fresh Modulator, so it also catches writes
    // to the wrong field. Kind 0 puts 0.4 in x1 and x3, while kind 26 puts 0.3 in t1.
    struct Case
    {
        int32_t kind;
        double value;
        float x1, t1, x2, x3;
    } cases[] = {
        {0, 0.4, 0.4f, 0.25f, 0.5f, 0.4f},
        {5, 1.7, 1.0f, 0.25f, 0.5f, 1.0f},
        {26, 0.3, 1.0f, 0.3f, 0.5f, 1.0f},
        {27, -2.0, 1.0f, 0.25f, 0.0f, 1.0f},
        {kExternalValueKind, 0.9, 1.0f, 0.25f, 0.5f, 1.0f},
        {0, std::nan(""), 0.0f, 0.25f, 0.5f, 0.0f},
    };
    for (const Case& c : cases)
    {
        Modulator m;
        m.kind = c.kind;
        m.SetValue(c.value);
        EXPECT_FLOAT_EQ(m.x1, c.x1) << c.kind;
        EXPECT_FLOAT_EQ(m.t1, c.t1) << c.kind;
        EXPECT_FLOAT_EQ(m.x2, c.x2) << c.kind;
        EXPECT_FLOAT_EQ(m.x3, c.x3) << c.kind;
    }
}

TEST(StateTextLookup, FindChildAndGetInt)
{
    // k occurs twice: FindChild returns the first, holding word, while GetInt gets past it to 42.
    const auto node = StateTextParser::Parse("m : T\n{\nk : word\nk : 42\nhuge : 123456789012345678901234567890\n}\n");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetInt("k", -1), 42);
    EXPECT_EQ(node->GetInt("huge", -1), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(node->GetInt("absent", 9), 9);
    ASSERT_NE(node->FindChild("k"), nullptr);
    EXPECT_EQ(node->FindChild("k")->Child(0)->name, "word");
    EXPECT_EQ(node->FindChild("K"), nullptr);
}
