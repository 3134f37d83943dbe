// Kind 3 of the program's page factory: which view the processor at a host
// index of player 0 gets, and a real note module drawn through its view.
#include "PagesOnlyLoop.h"
#include "PluginViewTestSupport.h"
#include "app/ControllerTestSupport.h"

#include "engine/OndrelPlayer.h"
#include "framework/ModuleFactory.h"
#include "support/SpriteRect.h"
#include "ui/GenericPluginView.h"
#include "ui/MainComponent.h"
#include "ui/VelmarPluginView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using viewtest::CountingModule;
using viewtest::ParameterHost;

namespace
{
// Places processors in the slots of a real controller's player, asks the page loop for a view by
// kind and slot, and checks which view comes back, what it edits and that it shares the processor.
// The slot must be filled before Create is called, because the choice depends on what it holds at
// that moment. CountingModule and ParameterHost stand for the two sorts of processor, and a last
// test draws a real module from the factory.
class CreatePluginViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apptest::ClearDataFolder();
        controller =
            std::make_unique<TonvikInterface>("Tonvik", "3.0.54", juce::AudioProcessor::wrapperType_Standalone, "");
        loop = std::make_unique<uitest::PagesOnlyLoop>(*controller, nullptr);
        player = controller->GetPlayer();
        // A fatal failure here makes the test framework skip the test body, so the tests use
        // player unchecked.
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override
    {
        // The loop was built on a reference to the controller and therefore goes first.
        loop.reset();
        controller.reset();
    }

    // The host has to exist before the module, which is built on the host's API. The returned
    // pointer is an owner beside the slot, so the processor outlives a change of the slot.
    std::shared_ptr<ModuleHostProcessor> PlaceModule(int slot, bool toggles)
    {
        auto host = std::make_shared<ModuleHostProcessor>(*controller->GetModuleHost(), "Counter", slot);
        auto* module = new CountingModule(*host->GetModuleAPI());
        module->toggles = toggles;
        host->SetModule(module);
        player->GetSlot(slot).SetProcessor(host);
        return host;
    }
    // The caller owns the view that CreateView returns; null means that there is none for this
    // kind and slot.
    std::unique_ptr<View> Create(int kind, int slot) { return std::unique_ptr<View>(loop->CreateView(kind, slot)); }

    std::unique_ptr<TonvikInterface> controller;
    std::unique_ptr<MainComponent> loop;
    OndrelPlayer* player = nullptr;
};
} // namespace

TEST_F(CreatePluginViewTest, EachProcessorGetsTheViewOfItsKind)
{
    auto outside = std::make_shared<ParameterHost>();
    outside->parameters = ParameterHost::Plain(3);
    player->GetSlot(2).SetProcessor(outside);
    auto module = PlaceModule(3, true);
    // Differs from slot 3 in toggles alone, so that flag decides between a view and none.
    PlaceModule(4, false);
    // Slot 0 is filled as well, so getting no view there is due to the index and not to an empty
    // slot.
    player->GetSlot(0).SetProcessor(std::make_shared<ParameterHost>());

    std::unique_ptr<View> generic = Create(3, 2);
    ASSERT_NE(dynamic_cast<GenericPluginView*>(generic.get()), nullptr);
    EXPECT_EQ(generic->GetEditedObject(), outside.get());
    EXPECT_EQ(dynamic_cast<PluginView&>(*generic).GetHostIndex(), 2);
    EXPECT_EQ(generic->GetKind(), 1);

    std::unique_ptr<View> velmar = Create(3, 3);
    ASSERT_NE(dynamic_cast<VelmarPluginView*>(velmar.get()), nullptr);
    EXPECT_EQ(velmar->GetEditedObject(), module.get());

    struct Case
    {
        int kind, slot;
        const char* why;
    };
    // Kind 2 is asked for slot 2, which does get a view as kind 3; the kind is thus the one reason
    // for the null.
    const Case none[] = {
        {3, 4, "a module host whose ToggleState(false) is false"},
        {3, 5, "an empty slot"},
        {3, 0, "slot 0"},
        {3, -1, "an index below 0"},
        {3, 100, "beyond the rack"},
        {2, 2, "no such kind"},
    };
    for (const Case& c : none)
        EXPECT_EQ(Create(c.kind, c.slot), nullptr) << c.why;
}

TEST_F(CreatePluginViewTest, TheViewSharesOwnershipOfItsProcessor)
{
    // A slot that lets go hands its processor to the engine's retired list;
    // the view holds one more owner of its own for as long as it lives.
    auto outside = std::make_shared<ParameterHost>();
    player->GetSlot(2).SetProcessor(outside);
    // Counted after the slot took its share, so that the difference afterwards belongs to the view
    // alone.
    const long owners = outside.use_count();
    std::unique_ptr<View> view = Create(3, 2);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(outside.use_count(), owners + 1);
    view.reset();
    EXPECT_EQ(outside.use_count(), owners);
}

TEST_F(CreatePluginViewTest, ARealNoteModuleIsDrawnThroughItsView)
{
    std::shared_ptr<VSTHostProcessor> chromatic = CreateModuleProcessorByName(
        *controller->GetModuleHost(), "Chromatic", LoadData{}, *controller->GetEngine(), PluginHostID(6));
    ASSERT_NE(chromatic, nullptr);
    player->GetSlot(6).SetProcessor(chromatic);
    std::unique_ptr<View> view = Create(3, 6);
    ASSERT_NE(dynamic_cast<VelmarPluginView*>(view.get()), nullptr);

    const Sprite panel = testsupport::Rect(10, 0, 240, 480);
    MouseState mouse;
    // The view reports true, as it does later, although it has no sprites to show before Prepare.
    EXPECT_TRUE(view->Draw(panel, panel, mouse, KeyState{}));
    EXPECT_TRUE(view->GetSprites().empty()) << "not prepared yet";

    chromatic->Prepare(48000, 128);
    EXPECT_TRUE(view->Draw(panel, panel, mouse, KeyState{}));
    ASSERT_FALSE(view->GetSprites().empty());
    // The module's header, named by the host, is among the copied sprites.
    bool named = false;
    // A sprite may have no texture, so the pointer is tested before the label.
    for (const Sprite& s : view->GetSprites())
        if (s.texture != nullptr && s.texture->HasLabel("Chromatic"))
            named = true;
    EXPECT_TRUE(named);
}
