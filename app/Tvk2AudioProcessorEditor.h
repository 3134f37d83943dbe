#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class RenderSwitchComponent;
class Tvk2AudioProcessor;

// The editor of the processor in all three builds: a frame around the one
// component that draws the whole user interface (RenderSwitchComponent, made
// with the controller; its sprite server is attached once the component is
// added), sized from the size the controller keeps. Every resize
// is stored back, so the next editor opens at the last size and the
// preferences keep it. Message thread.
class Tvk2AudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kMinWidth = 200;
    static constexpr int kMaxWidth = 2999;
    static constexpr int kMinHeight = 200;
    static constexpr int kMaxHeight = 1999;

    explicit Tvk2AudioProcessorEditor(Tvk2AudioProcessor& processor);
    ~Tvk2AudioProcessorEditor() override;

    void visibilityChanged() override {}
    void paint(juce::Graphics&) override {}
    void resized() override;
    void setScaleFactor(float newScale) override { juce::AudioProcessorEditor::setScaleFactor(newScale); }

    // The size an editor opens at: the stored one when it is usable (width
    // 200..2999, height 200..1999), else 1320 x 900 in the standalone program
    // and 800 x 500 in the plug-ins, limited to 90 % of the primary display's
    // user area when there is one (userArea empty: none).
    static juce::Point<int> ChooseSize(int storedWidth, int storedHeight, bool standalone,
                                       juce::Rectangle<int> userArea);

    RenderSwitchComponent& GetContent() { return *content; }

private:
    Tvk2AudioProcessor& owner;
    std::unique_ptr<RenderSwitchComponent> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Tvk2AudioProcessorEditor)
};
