#pragma once

#include "ui/MainComponent.h"

namespace uitest
{
// The program's render loop without a base view of its own: a page under
// test is alone on the stack, or over a stand-in the test opens itself.
class PagesOnlyLoop : public MainComponent
{
public:
    using MainComponent::MainComponent;

protected:
    View* CreateBaseView() override { return nullptr; }
};
} // namespace uitest
