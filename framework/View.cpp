/*
 * Holds what pages have in common: a ModuleAPI made in the constructor and deleted with the view,
 * and a Draw that leads through PreDraw to _Draw. The sprites are emptied before the keys are
 * read, so closing on Escape leaves none from the frame before.
 */
#include "framework/View.h"

#include "framework/ModuleAPI.h"

View::View(ModuleAPI& parent, int k) : api(parent.CreateModuleAPI()), kind(k)
{
}

View::~View()
{
    delete api;
}

void View::Destroy()
{
    // The view must come from new, and nothing may use it after this call.
    delete this;
}

bool View::TakeChangedFlag()
{
    const bool was = changed;
    changed = false;
    return was;
}

void View::SetColour(CanvasColor colour)
{
    api->SetColour(colour);
}

bool View::Draw(const Sprite& layout, const Sprite& second, MouseState& mouse, const KeyState& keys)
{
    api->ClearSprites();
    for (const Keys::KeyPress& key : keys.keys)
        if (key.keyCode == kKeyEscape && key.modifiers == 0)
            return false;
    return PreDraw(layout, second, mouse, keys);
}

const std::vector<Sprite>& View::GetSprites()
{
    return api->GetSprites();
}

bool View::PreDraw(const Sprite& layout, const Sprite&, MouseState& mouse, const KeyState& keys)
{
    return _Draw(layout, mouse, keys);
}
