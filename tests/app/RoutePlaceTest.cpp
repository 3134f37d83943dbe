// Places of the route tree asked for before the tree changed: a queued load,
// a queued move and an open browser must never reach a node of a newer tree,
// even one that sits where the asked-for node used to be.

#include "RackTestSupport.h"

#include "app/CommandFifo.h"
#include "app/PluginCommands.h"
#include "framework/MotherModuleAPI.h"
#include "framework/RenderLoop.h"
#include "io/HeaderPluginSelectorView.h"

using namespace apptest;

namespace
{

void Queue(TonvikInterface& controller, TonvikInterface::Command* command)
{
    command->controller = &controller;
    ASSERT_TRUE(PushCommand(controller.GetCommandQueue(), std::unique_ptr<TonvikInterface::Command>(command)));
}

// Replaces the tree's top-level nodes as a patch load does, but in the
// storage the old ones held: each new node takes its predecessor's address.
void RebuildInPlace(OndrelPlayer& player, std::vector<RouteNode> fresh)
{
    OndrelPlayer::ScopedRackEdit edit(player);
    std::vector<RouteNode>& nodes = edit.Routes().children;
    nodes.reserve(8);
    const RouteNode* storage = nodes.data();
    nodes.clear();
    for (RouteNode& node : fresh)
        nodes.push_back(std::move(node));
    EXPECT_TRUE(storage == nullptr || storage == nodes.data());
}

class NoLoop : public RenderLoop
{
public:
    int64_t GetFrameCount() const override { return 0; }
    void OpenView(View* view) override { delete view; }
};

enum class Asker
{
    load,
    move,
    browser
};
} // namespace

using RoutePlaces = ControllerTest;

TEST_F(RoutePlaces, APlaceAskedForBeforeTheTreeWasRebuiltReachesNoNodeOfTheNewTree)
{
    struct Case
    {
        const char* name;
        Asker asker;
        const char* message;
    };
    const Case cases[] = {
        {"queued load", Asker::load, TonvikInterface::LoadPluginCommand::kRackChanged},
        {"queued move", Asker::move, TonvikInterface::MovePluginCommand::kRackChanged},
        {"open browser", Asker::browser, TonvikInterface::LoadPluginCommand::kRackChanged},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto controller = MakeController();
        OndrelPlayer& player = *controller->GetPlayer();
        controller->BuildDefaultRack("asked");
        Place(player, 10, "moved", 9300);
        Place(player, 11, "other", 9400);

        // The tree the place is asked in: an empty place beside a lane.
        RebuildInPlace(player, {Lane({9300}), Module(0)});
        const RouteNode* asked = &player.GetRoutes().children[1];
        const uint64_t askedId = asked->nodeId;
        NoLoop loop;
        std::unique_ptr<HeaderPluginSelectorView> browser;
        switch (c.asker)
        {
            case Asker::load: Queue(*controller, new TonvikInterface::LoadPluginCommand(askedId, "Chain")); break;
            case Asker::move: Queue(*controller, new TonvikInterface::MovePluginCommand(9300, askedId)); break;
            case Asker::browser:
                browser = std::make_unique<HeaderPluginSelectorView>(*controller->GetModuleHost(), loop,
                                                                     player.GetRoutes(), 1);
                break;
        }

        // A new tree whose node holding module 9400 sits at the freed address.
        RebuildInPlace(player, {Lane({9300}), Module(9400)});
        ASSERT_EQ(&player.GetRoutes().children[1], asked);
        const std::string rebuilt = Describe(player.GetRoutes());
        if (browser != nullptr)
        {
            EXPECT_FALSE(browser->SelectItem(99, 1, 0.0f)); // empties the browser's slot
        }
        ASSERT_TRUE(TickUntilIdle(*controller));

        // Nothing placed, moved, replaced or removed.
        EXPECT_EQ(Describe(player.GetRoutes()), rebuilt);
        EXPECT_EQ(player.GetHost(11).name, "other");
        EXPECT_EQ(player.GetHost(11).moduleId.load(), 9400);
        EXPECT_EQ(player.GetHost(TonvikInterface::LoadPluginCommand::kFirstFreeSlot).moduleId.load(), 0);
        const juce::String log = controller->GetLogFile().loadFileAsString();
        EXPECT_TRUE(log.contains(c.message)) << log;
        browser.reset();
    }
}
