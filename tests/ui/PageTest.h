#pragma once

#include "PagesOnlyLoop.h"
#include "FrameDriver.h"
#include "app/ControllerTestSupport.h"

#include "ui/EULAView.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

#include <memory>

namespace uitest
{
// Holds the base of the view stack where the rack goes: pages open above it
// and replace each other there, as they do over the rack.
class StandInRack : public View
{
public:
    explicit StandInRack(ModuleAPI& api) : View(api, 0) {}
    bool _Draw(const Sprite&, MouseState&, const KeyState&) override { return true; }
};

// A real controller and the program's render loop over a fresh user data
// folder with the terms accepted, a stand-in for the rack at the base of the
// stack; input goes through the loop's own input calls.
class PageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apptest::ClearDataFolder();
        EULAView::WriteMarker();
        Start(juce::AudioProcessor::wrapperType_Standalone);
    }
    void TearDown() override
    {
        loop.reset();
        controller.reset();
    }
    void Start(juce::AudioProcessor::WrapperType wrapper)
    {
        loop.reset();
        controller.reset();
        controller = apptest::MakeController(wrapper);
        loop = std::make_unique<uitest::PagesOnlyLoop>(*controller, nullptr);
        rack = new StandInRack(*controller->GetModuleHost());
        loop->OpenView(rack);
        driver.Run(*loop);
    }
    // Opens the page and runs the frame it arrives in and one more; the page
    // when it is over the rack then.
    template <typename Page>
    Page* Open(Page* page)
    {
        loop->OpenView(page);
        driver.Run(*loop);
        driver.Run(*loop);
        return Overlay() == page ? page : nullptr;
    }
    // The page over the rack; null when there is none.
    View* Overlay() { return loop->GetViewCount() == 2 && loop->GetView(0) == rack ? loop->GetView(1) : nullptr; }
    bool RackAlone() { return loop->GetViewCount() == 1 && loop->GetView(0) == rack; }
    // Closes the page over the rack.
    void CloseOverlay()
    {
        if (View* page = Overlay())
            loop->CloseView(page);
        driver.Run(*loop);
    }
    void MoveTo(const Sprite& rect)
    {
        loop->InputMove(static_cast<int>(rect.xx + rect.ww / 2), static_cast<int>(rect.yy + rect.hh / 2));
    }
    // A click (press and release without moving) at the point, drawn in one
    // frame.
    void ClickAt(int x, int y)
    {
        loop->InputMove(x, y);
        loop->InputPress(false);
        loop->InputRelease(false, false);
        driver.Run(*loop);
    }
    void Click(const Sprite& rect)
    {
        ClickAt(static_cast<int>(rect.xx + rect.ww / 2), static_cast<int>(rect.yy + rect.hh / 2));
    }
    void PressEscape()
    {
        loop->PushKey({View::kKeyEscape, 0, 27});
        driver.Run(*loop);
    }

    std::unique_ptr<TonvikInterface> controller;
    std::unique_ptr<MainComponent> loop;
    StandInRack* rack = nullptr; // owned by the loop
    FrameDriver driver;
};
} // namespace uitest
