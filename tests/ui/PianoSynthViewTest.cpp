// The generic panel of the "MDA Piano" host: its name on the header and its
// twelve knobs, each captioned with its parameter, in the bands and groups
// the piano lays out for the panel.
#include "framework/InstrumentKind.h"
#include "framework/LoadData.h"
#include "framework/MotherModuleAPI.h"
#include "instruments/synths/PianoSynth.h"
#include "support/SpriteRect.h"
#include "ui/GenericPluginView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

TEST(PianoSynthView, TheGenericPanelShowsTheNameAndTwelveKnobsInThePianosGroups)
{
    MotherModuleAPI api{nullptr, "Tonvik", kInstrumentGuitar, 0};
    auto piano = std::make_shared<PianoSynth>(LoadData{});
    GenericPluginView view(api, piano, 12);
    EXPECT_TRUE(view.GetHeaderTexture()->HasLabel("MDA Piano"));

    // A tall narrow panel: the knob area is 100 x 880 pixels from y 110, each
    // band 220 pixels high, the last one at the bottom.
    const Sprite panel = testsupport::Rect(0, 0, 100, 1000);
    MouseState mouse;
    KeyState keys;
    ASSERT_TRUE(view.Draw(panel, panel, mouse, keys));

    std::vector<int> groups;
    piano->GetParameterGroups(GenericPluginView::kRows, groups);
    std::vector<int> bandOf(groups.size()), slotOf(groups.size()), widthOf(groups.size());
    int bands = 0;
    for (size_t begin = 0; begin <= groups.size();)
    {
        size_t end = begin;
        while (end < groups.size() && groups[end] != -2)
            ++end;
        int count = 0;
        for (size_t i = begin; i < end; ++i)
            count += groups[i] >= 0 ? 1 : 0;
        int k = 0;
        for (size_t i = begin; i < end; ++i)
            if (groups[i] >= 0)
            {
                bandOf[i] = bands;
                slotOf[i] = k++;
                widthOf[i] = count;
            }
        ++bands;
        begin = end + 1;
    }

    int knobs = 0;
    for (size_t position = 0; position < groups.size(); ++position)
    {
        const Texture* texture = &view.GetKnobTexture(int(position));
        const Sprite* drawn = nullptr;
        for (const Sprite& s : view.GetSprites())
            if (s.texture == texture)
                drawn = &s;
        if (groups[position] < 0)
        {
            EXPECT_EQ(drawn, nullptr) << position;
            continue;
        }
        ASSERT_NE(drawn, nullptr) << position;
        ++knobs;
        const int parameter = groups[position];
        const bool last = bandOf[position] == bands - 1;
        const float top = 110.0f + 880.0f * (last ? 0.75f : 0.25f * float(bandOf[position]));
        EXPECT_NEAR(drawn->yy + drawn->hh / 2.0f, top + 110.0f, 0.01f) << parameter;
        EXPECT_NEAR(drawn->xx + drawn->ww / 2.0f, 100.0f * (float(slotOf[position]) + 0.5f) / float(widthOf[position]),
                    0.01f)
            << parameter;
        EXPECT_FLOAT_EQ(drawn->meter, float(piano->GetParameterValue(parameter))) << parameter;
        const juce::String caption = juce::String(piano->GetParameterName(parameter)).toUpperCase();
        EXPECT_TRUE(texture->HasLabel(caption.toRawUTF8())) << parameter;
    }
    EXPECT_EQ(knobs, 12);
    EXPECT_EQ(bands, 4);
}
