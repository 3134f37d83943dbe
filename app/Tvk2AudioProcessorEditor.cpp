/*
 * Picks an opening size from the stored one or a default, then keeps controller and content
 * matched to the window. The constructor's setSize triggers resized, which stores the size and
 * lays out the content, so the content must exist by then. Later resizes take the same path.
 */
#include "app/Tvk2AudioProcessorEditor.h"

#include "engine/Tvk2AudioProcessor.h"
#include "render/SpriteServer.h"
#include "ui/RenderSwitchComponent.h"

#include <cmath>

juce::Point<int> Tvk2AudioProcessorEditor::ChooseSize(int width, int height, bool standalone,
                                                      juce::Rectangle<int> userArea)
{
    // One side out of range discards both: a stored 150 x 700 opens at the default. A usable size
    // skips the display limit below.
    if (width >= kMinWidth && width <= kMaxWidth && height >= kMinHeight && height <= kMaxHeight)
        return {width, height};
    width = standalone ? 1320 : 800;
    height = standalone ? 900 : 500;
    if (!userArea.isEmpty())
    {
        // Rounds to nearest: a 1280 x 720 area cuts 1320 x 900 to 1152 x 648.
        width = juce::jmin(width, static_cast<int>(std::floor(0.9 * userArea.getWidth() + 0.5)));
        height = juce::jmin(height, static_cast<int>(std::floor(0.9 * userArea.getHeight() + 0.5)));
    }
    return {width, height};
}

Tvk2AudioProcessorEditor::Tvk2AudioProcessorEditor(Tvk2AudioProcessor& processor)
    : juce::AudioProcessorEditor(processor), owner(processor),
      content(std::make_unique<RenderSwitchComponent>(processor.GetController()))
{
    addAndMakeVisible(*content, -1);
    if (SpriteServer* server = content->GetSpriteServer())
        server->Attach(*content);

    TonvikInterface& controller = owner.GetController();
    juce::Rectangle<int> userArea;
    if (const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = primary->userArea;
    const juce::Point<int> size =
        ChooseSize(controller.GetEditorWidth(), controller.GetEditorHeight(), controller.IsStandalone(), userArea);
    controller.SetEditorSize(size.x, size.y);

    setResizable(true, true);
    setSize(size.x, size.y);
}

Tvk2AudioProcessorEditor::~Tvk2AudioProcessorEditor()
{
    // Destroys the content while the editor's base class is still intact.
    content.reset();
}

void Tvk2AudioProcessorEditor::resized()
{
    owner.GetController().SetEditorSize(getWidth(), getHeight());
    if (content != nullptr)
        content->setBounds(0, 0, getWidth(), getHeight());
}
