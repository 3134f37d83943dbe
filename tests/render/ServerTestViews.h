#pragma once

// Test doubles shared by the sprite server tests: a program-wide API that
// keeps its log, pages that show one flat grey panel, and a render loop that
// makes one of them as its base view.
#include "../framework/ModuleHostTestSupport.h"

#include "core/Texture.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "framework/View.h"
#include "support/SpriteRect.h"
#include "ui/RenderComponent.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace servertest
{
// The program-wide API of the tests: records the size the server publishes
// (through the controller) and every forced log line.
class LoggingApi : public MotherModuleAPI
{
public:
    LoggingApi() : MotherModuleAPI((hosttest::UseTemporaryHome(), &controller), "Tonvik", kInstrumentGuitar, 0) {}
    void LogText(const char* text, bool force) override
    {
        if (!force)
            return;
        const std::lock_guard<std::mutex> hold(guard);
        lines.emplace_back(text);
    }
    bool Logged(const std::string& start)
    {
        const std::lock_guard<std::mutex> hold(guard);
        for (const std::string& line : lines)
            if (line.rfind(start, 0) == 0)
                return true;
        return false;
    }
    // The first line that starts with start; empty when none does.
    std::string LineStarting(const std::string& start)
    {
        const std::lock_guard<std::mutex> hold(guard);
        for (const std::string& line : lines)
            if (line.rfind(start, 0) == 0)
                return line;
        return {};
    }

    hosttest::RecordingController controller;

private:
    std::mutex guard;
    std::vector<std::string> lines;
};

// A page showing one flat grey panel texture over a part of the window. It
// can open another page on its first draw, add sprites of its own, and
// remembers the keys and the pointer it was given.
class PanelView : public View
{
public:
    PanelView(ModuleAPI& parent, int layer, uint8_t grey, Sprite placeIn) : View(parent, layer), place(placeIn)
    {
        panel = static_cast<SecretTexture*>(GetAPI()->CreateTexture(kTextureImage));
        panel->layer0.SetColour(CanvasColor{grey, grey, grey, 255});
        panel->layer0.Rect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    }
    bool _Draw(const Sprite& layout, MouseState& mouse, const KeyState& keys) override
    {
        ++draws;
        seenKeys = static_cast<int>(keys.keys.size());
        seenMute = mouse.mute;
        GetAPI()->SetColour(CanvasColor{255, 255, 255, 255});
        GetAPI()->DrawSprite(layout.SubRect(place.xx, place.yy, place.ww, place.hh), panel, 0.0f, 0.0f);
        if (extra)
            extra(*GetAPI(), layout, *panel);
        if (opens != nullptr)
            loop->OpenView(std::exchange(opens, nullptr));
        return true;
    }
    bool GetFlag() override { return captures; }
    void MarkChanged() { changed = true; }

    Sprite place;
    SecretTexture* panel = nullptr;
    std::function<void(ModuleAPI&, const Sprite&, SecretTexture&)> extra;
    RenderLoop* loop = nullptr;
    View* opens = nullptr;
    bool captures = true;
    int draws = 0, seenKeys = -1;
    uint8_t seenMute = 0;
};

// Where a test view stands, in fractions of the frame.
inline Sprite Place(float x, float y, float w, float h)
{
    return testsupport::Rect(x, y, w, h);
}

// The render loop with a panel page as its base view.
class TestLoop : public RenderComponent
{
public:
    explicit TestLoop(ModuleAPI& moduleApi) : RenderComponent(moduleApi) {}
    void RenderFrame(int, int, bool takeInput, bool rebuild) override { StartFrame(takeInput, rebuild); }
    PanelView* Make(int layer, uint8_t grey, Sprite place)
    {
        auto* view = new PanelView(api, layer, grey, place);
        view->loop = this;
        return view;
    }
    PanelView* At(int index) { return dynamic_cast<PanelView*>(GetView(index)); }

    int baseLayer = 0;
    std::function<void(PanelView&)> prepareBase;

protected:
    View* CreateBaseView() override
    {
        PanelView* view = Make(baseLayer, 200, Place(0.0f, 0.0f, 0.5f, 0.5f));
        if (prepareBase)
            prepareBase(*view);
        return view;
    }
};

} // namespace servertest
