// The panel of a module host: nothing before the host is prepared, the panel
// built once on the first prepared frame, the module's sprites and cable
// ports copied out in order with the view's colour handed in, Escape, and a
// processor that is no module host.
#include "PluginViewTestSupport.h"

#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "framework/SecretModuleAPI.h"
#include "support/SpriteRect.h"
#include "ui/VelmarPluginView.h"

#include <gtest/gtest.h>

#include <memory>

using viewtest::CountingModule;

namespace
{
// Each test starts with a host that holds its module but is not prepared, and calls Prepare itself
// at the point it needs. The members are destroyed in reverse order, so api outlives the view and
// the host built with it.
class VelmarPluginViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_shared<ModuleHostProcessor>(api, "Counter", 7);
        // The module is built on the host's module API, so the host has to exist first; it gets
        // its module before the view is made. The 7 given to host and view is the number expected
        // back in the port record.
        module = new CountingModule(*host->GetModuleAPI());
        host->SetModule(module);
        view = std::make_unique<VelmarPluginView>(api, nullptr, host, 7);
    }
    // Draws one frame with the same rectangle for both arguments and a fresh MouseState, so no
    // pointer state carries over between frames. The result is the view's own: true for an
    // ordinary frame, false for the Escape frame.
    bool Draw(const KeyState& keys = KeyState{})
    {
        MouseState mouse;
        return view->Draw(panel, panel, mouse, keys);
    }

    MotherModuleAPI api{nullptr, "Tonvik", kInstrumentGuitar, 0};
    std::shared_ptr<ModuleHostProcessor> host;
    CountingModule* module = nullptr; // owned by the host
    std::unique_ptr<VelmarPluginView> view;
    // Top 30 and height 400 put the panel's middle at 230, which the sprite and port checks below
    // rely on.
    Sprite panel = testsupport::Rect(20, 30, 200, 400);
};
} // namespace

TEST_F(VelmarPluginViewTest, AHostNotYetPreparedDrawsNothingAndBuildsNoPanel)
{
    // Several frames show that waiting is a lasting state: drawing before Prepare still returns
    // true and uses up neither of the two first-frame flags.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(Draw());
    EXPECT_EQ(module->builds, 0);
    EXPECT_EQ(module->paints, 0);
    EXPECT_TRUE(view->GetSprites().empty());
    EXPECT_TRUE(view->GetAPI()->GetConnections().empty());
    EXPECT_TRUE(view->IsBeforeFirstPaint());
    EXPECT_TRUE(view->IsFirstFrame());
}

TEST_F(VelmarPluginViewTest, TheFirstPreparedFrameBuildsThePanelOnceAndEveryFramePaints)
{
    // This frame comes before Prepare, so the build has to follow from the host being prepared and
    // not from the view's first Draw.
    Draw();
    host->Prepare(48000, 128);
    EXPECT_TRUE(Draw());
    EXPECT_EQ(module->builds, 1);
    EXPECT_EQ(module->builtName, "Counter");
    EXPECT_EQ(module->paints, 1);
    EXPECT_FALSE(view->IsBeforeFirstPaint());
    EXPECT_FALSE(view->IsFirstFrame());
    EXPECT_FLOAT_EQ(view->GetPanel().ww, 200.0f);

    for (int frame = 0; frame < 4; ++frame)
        Draw();
    EXPECT_EQ(module->builds, 1);
    // One paint from the first prepared frame and four from the loop; the frame before Prepare
    // adds none.
    EXPECT_EQ(module->paints, 5);
}

TEST_F(VelmarPluginViewTest, TheModulesSpritesAndCablePortsAreCopiedOutInOrder)
{
    host->Prepare(48000, 128);
    // The colour is set before the frame because the module sees it while drawing. Red and blue
    // differ, so swapped channels would show.
    view->SetColour(CanvasColor{10, 20, 30, 255});
    Draw();
    EXPECT_EQ(module->seenColour.r, 10);
    EXPECT_EQ(module->seenColour.b, 30);

    const std::vector<Sprite>& own = host->GetModuleAPI()->GetSprites();
    const std::vector<Sprite>& copied = view->GetSprites();
    // An empty list would let the loop below pass without checking anything, and equal sizes are
    // needed before both lists are indexed together.
    ASSERT_FALSE(own.empty());
    ASSERT_EQ(copied.size(), own.size());
    for (size_t i = 0; i < own.size(); ++i)
    {
        EXPECT_EQ(copied[i].texture, own[i].texture) << i;
        EXPECT_FLOAT_EQ(copied[i].xx, own[i].xx) << i;
        EXPECT_FLOAT_EQ(copied[i].meter, own[i].meter) << i;
    }
    // The module's own mark: the top half of the panel.
    bool mark = false;
    // The mark is known by its meter of 0.25 and must start at the panel's top, 30, and be 200
    // high, half of 400.
    for (const Sprite& s : copied)
        mark = mark || (s.meter == 0.25f && s.yy == 30.0f && s.hh == 200.0f);
    EXPECT_TRUE(mark);

    const std::vector<ConnectionRecord>& ports = view->GetAPI()->GetConnections();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].host, 7);
    EXPECT_EQ(ports[0].parameter, 3);
    // The port's top edge lies at the panel's middle: 30 + 400 / 2 = 230.
    EXPECT_FLOAT_EQ(ports[0].rect.yy, 230.0f);

    // A second frame replaces, never adds to, the lists.
    Draw();
    EXPECT_EQ(view->GetSprites().size(), own.size());
    EXPECT_EQ(view->GetAPI()->GetConnections().size(), 1u);
}

TEST_F(VelmarPluginViewTest, EscapeLeavesThePanelEmptyAndTheModuleUnpainted)
{
    host->Prepare(48000, 128);
    // An ordinary frame first fills the lists, so finding them empty afterwards shows that the
    // Escape frame cleared them.
    Draw();
    ASSERT_FALSE(view->GetSprites().empty());
    KeyState escape;
    escape.keys.push_back(Keys::KeyPress{27, 0, 0});
    EXPECT_FALSE(Draw(escape));
    EXPECT_TRUE(view->GetSprites().empty());
    EXPECT_TRUE(view->GetAPI()->GetConnections().empty());
    // The one paint is from the ordinary frame; the Escape frame ends without painting the module.
    EXPECT_EQ(module->paints, 1);
}

TEST_F(VelmarPluginViewTest, AProcessorThatIsNoModuleHostDrawsNothing)
{
    auto other = std::make_shared<viewtest::ParameterHost>();
    other->parameters = viewtest::ParameterHost::Plain(2);
    // This processor is prepared, so the empty result comes from its kind and not from a host
    // still waiting for Prepare.
    other->Prepare(48000, 128);
    VelmarPluginView otherView(api, nullptr, other, 9);
    MouseState mouse;
    EXPECT_TRUE(otherView.Draw(panel, panel, mouse, KeyState{}));
    EXPECT_TRUE(otherView.GetSprites().empty());
    EXPECT_EQ(otherView.GetEditedObject(), other.get());
}

TEST_F(VelmarPluginViewTest, TheViewKeepsItsProcessorAlive)
{
    // A weak pointer watches the host without owning it. Once the fixture's own pointer is reset,
    // the view's share has to keep the host alive; expiry after the view is gone shows that no
    // other owner, such as a cycle, is left.
    std::weak_ptr<ModuleHostProcessor> watch = host;
    host.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(view->GetEditedObject(), watch.lock().get());
    view.reset();
    EXPECT_TRUE(watch.expired());
}
