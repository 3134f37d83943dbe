// The SFZ sampler's panel: a row per layer with its group reel, its region
// map and its strike reel; a click on a group reel opens the full list of
// the bank's groups, and choosing one loads it; the knobs' faces and GAIN's
// dB caption.
#include "core/DrawList.h"
#include "core/Texture.h"
#include "framework/RenderLoop.h"
#include "framework/SlotMachineSelectorView.h"
#include "tests/instruments/SFZSamplerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace sfztest;

namespace
{
class ListKeepingLoop : public RenderLoop
{
public:
    int64_t GetFrameCount() const override { return 1; }
    void OpenView(View* view) override { opened.emplace_back(view); }
    std::vector<std::unique_ptr<View>> opened;
};

Sprite Panel()
{
    Sprite s;
    s.ww = 800.0f;
    s.hh = 400.0f;
    return s;
}

// The pointer over layer i's group reel (x 0.25 .. 0.5, row 0.11 + 0.22 i).
MouseState OverGroupReel(int layer, bool click)
{
    MouseState mouse;
    mouse.mx = static_cast<int32_t>(0.37f * 800.0f);
    mouse.my = static_cast<int32_t>((0.11f + 0.22f * layer + 0.08f) * 400.0f);
    mouse.clicked = click ? 1 : 0;
    return mouse;
}

int32_t MapSize(SFZSamplerModule& sampler, int layer)
{
    Texture* map = sampler.layers[layer].textures[1];
    return map == nullptr ? -1 : map->GetLayer(0)->Size();
}
} // namespace

TEST(SFZSamplerPanel, EachLayerRowShowsItsGroupAndMapsItsRegions)
{
    TwoGroupBank bank;
    SamplerRig rig(bank.bank.getFullPathName());
    SFZSamplerModule& s = *rig.sampler;
    ListKeepingLoop loop;
    MouseState away;
    away.mx = away.my = 5000;
    s.PaintBody(Panel(), away, &loop);
    EXPECT_TRUE(s.layers[0].textures[0]->HasLabel("Group 1"));
    EXPECT_TRUE(s.layers[1].textures[0]->HasLabel("-"));
    EXPECT_TRUE(s.layers[0].textures[2]->HasLabel("ANY STRIKE"));
    // Layer 0 maps two regions, an empty layer none.
    const int32_t twoRegions = MapSize(s, 0);
    EXPECT_GT(twoRegions, 0);
    EXPECT_TRUE(s.layers[1].textures[1]->IsEmpty());

    // Above strike 128 no region overlaps the layer: only the map's ground.
    s.SetStrikeLow(0, 128);
    s.PaintBody(Panel(), away, &loop);
    const int32_t none = MapSize(s, 0);
    EXPECT_LT(none, twoRegions);
    s.SetStrikeLow(0, 1);
    s.layers[1].groupSelector->DoAction(2);
    s.PaintBody(Panel(), away, &loop);
    EXPECT_GT(MapSize(s, 1), none); // one region
    EXPECT_LT(MapSize(s, 1), twoRegions);
    EXPECT_TRUE(s.layers[1].textures[0]->HasLabel("Group 2"));
}

TEST(SFZSamplerPanel, AClickOnAGroupReelOpensTheGroupList)
{
    TwoGroupBank bank;
    SamplerRig rig(bank.bank.getFullPathName());
    SFZSamplerModule& s = *rig.sampler;
    ListKeepingLoop loop;
    MouseState click = OverGroupReel(2, true);
    s.PaintBody(Panel(), click, &loop);
    EXPECT_EQ(s.browseRequest.load(), -1);
    ASSERT_EQ(loop.opened.size(), 1u);
    auto* list = dynamic_cast<SlotMachineSelectorView*>(loop.opened[0].get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetItemCount(0), 3);
    // Choosing "Group 2" loads it into layer 2.
    list->SelectItem(2, 0, 0.0f);
    EXPECT_EQ(s.GetLayerLabel(2), "Group 2");
}

TEST(SFZSamplerPanel, FacesShowCaptionsLinkedSourcesAndTheGainInDecibels)
{
    SamplerRig rig("");
    SFZSamplerModule& s = *rig.sampler;
    SecretTexture face(1);
    s.modulations[SFZSamplerModule::kGain].SetValue(0.85);
    s.DrawParameter(SFZSamplerModule::kGain, &face, true);
    EXPECT_TRUE(face.HasLabel("GAIN"));
    EXPECT_TRUE(face.HasLabel("7dB"));
    for (int i : {SFZSamplerModule::kStrike, SFZSamplerModule::kPressure, SFZSamplerModule::kBrightness})
    {
        SecretTexture linked(1);
        s.DrawParameter(i, &linked, false);
        EXPECT_FALSE(linked.IsEmpty()) << i;
    }
    SecretTexture glide(1);
    s.DrawParameter(SFZSamplerModule::kGlide, &glide, false);
    EXPECT_TRUE(glide.HasLabel("GLIDE"));
    EXPECT_EQ(s.GetPanelStyle().width, 4.0f);
}
