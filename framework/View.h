#pragma once

#include "core/CanvasColor.h"
#include "core/Sprite.h"
#include "framework/AbstractView.h"

#include <cstdint>
#include <vector>

class ModuleAPI;

// A page on the render loop's view stack: browsers, settings pages,
// warnings, option lists. The render loop draws it once per frame through
// Draw with the layout sprite, the frame's MouseState and KeyState, and the
// sprites it leaves in its own API (GetSprites); Draw answering false asks
// the loop to close it. The loop calls OnClose when it queues the view for
// closing and deletes it through Destroy.
//
// Every view owns a module API of its own (made from the parent's
// CreateModuleAPI, host 0): its textures, sprite list and colour are apart
// from every module's, and go with the view.
//
// Keep the order of the virtual operations: views in module libraries are
// built against it.
//
// Threads: made, drawn and destroyed on the render thread (a module may make
// one inside its paint pass and hand it to RenderLoop::OpenView). No locks; a
// subclass that fills its lists from another thread hands the data over
// itself.
class View : public AbstractView
{
public:
    // kind: 1 for lists and warnings; other views pass their own numbers.
    View(ModuleAPI& parent, int kind);
    // 0: deletes the view's API with its textures.
    ~View() override;
    // 1
    virtual void Destroy();
    // 2: the module or processor a plug-in view edits; null for others.
    virtual void* GetEditedObject() { return nullptr; }
    // 3
    virtual ModuleAPI* GetAPI() { return api; }
    // 4: true once after construction (and whenever a subclass sets it).
    virtual bool TakeChangedFlag();
    // 5
    virtual void OnClose() {}
    // 6: the drawing colour of the view's API.
    virtual void SetColour(CanvasColor colour);
    // 7: empties the view's sprites, closes on Escape without modifiers
    // (before anything is drawn), else answers PreDraw.
    virtual bool Draw(const Sprite& layout, const Sprite& second, MouseState& mouse, const KeyState& keys);
    // 8: the sprites of the last Draw.
    virtual const std::vector<Sprite>& GetSprites();
    // 9
    virtual int GetKind() { return kind; }
    // 10: true; the modules view answers false.
    virtual bool GetFlag() { return true; }
    // 11: _Draw; plug-in views prepare their hosted plug-in first.
    virtual bool PreDraw(const Sprite& layout, const Sprite& second, MouseState& mouse, const KeyState& keys);
    // 12: draws the page; false closes the view.
    virtual bool _Draw(const Sprite& layout, MouseState& mouse, const KeyState& keys) = 0;
    // 13
    virtual void Hook() {}
    // 14
    virtual int HookValue() { return 0; }

    // The key codes views act on (letters come as their capital codes).
    static constexpr int32_t kKeyEscape = 27;
    static constexpr int32_t kKeyEnter = 13;
    static constexpr int32_t kKeyPageUp = 65569;
    static constexpr int32_t kKeyPageDown = 65570;
    static constexpr int32_t kKeyEnd = 65571;
    static constexpr int32_t kKeyHome = 65572;
    static constexpr int32_t kKeyLeft = 65573;
    static constexpr int32_t kKeyUp = 65574;
    static constexpr int32_t kKeyRight = 65575;
    static constexpr int32_t kKeyDown = 65576;

protected:
    bool changed = true;
    ModuleAPI* api = nullptr; // owned
    int32_t kind = 0;

private:
    View(const View&) = delete;
    View& operator=(const View&) = delete;
};
