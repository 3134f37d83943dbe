/*
 * Hosts the processor of a StandaloneShellHolder in a desktop window and shows its editor as the
 * window's content. The window owns the holder, which calls back through two hooks when its
 * processor is deleted or made, so that the content is torn down or rebuilt. The content reaches
 * the processor and the mute value through the holder and must be gone before them. Sizes run both
 * ways between editor and window, and one flag keeps the two from chasing each other.
 */
#include "engine/StandaloneShellWindow.h"

namespace
{
// Default read for a missing "windowX" or "windowY"; a coordinate equal to it counts as not
// stored.
constexpr int kAbsentPosition = -100;
}

// The processor's editor (a generic one when it has none) with the
// notification bar above it while the input is muted.
class StandaloneShellWindow::MainContentComponent : public juce::Component,
                                                    private juce::Value::Listener,
                                                    private juce::ComponentListener
{
public:
    // Needs a holder that already has a processor, since the pointer is used unchecked.
    explicit MainContentComponent(StandaloneShellWindow& window) : owner(window)
    {
        auto* processor = owner.holder->GetProcessor();
        editor.reset(processor->hasEditor() ? processor->createEditorIfNeeded()
                                            : new juce::GenericAudioProcessorEditor(*processor));
        addAndMakeVisible(notification);
        notification.settingsButton.onClick = [this] { owner.holder->ShowAudioSettingsDialog(); };
        // referTo shares the holder's value source, so a change of the mute setting there reaches
        // valueChanged here.
        inputMuteValue.referTo(owner.holder->GetMuteInputValue());
        inputMuteValue.addListener(this);
        shouldShowNotification =
            static_cast<bool>(inputMuteValue.getValue()) && owner.holder->GetProcessorHasPotentialFeedbackLoop();
        if (editor != nullptr)
        {
            editor->addComponentListener(this);
            addAndMakeVisible(editor.get());
            // An 800 by 600 editor with the bar shown makes the content 800 by 630; resized() then
            // gives the bar the top 30 and the editor the rest.
            UpdateSize();
        }
    }

    ~MainContentComponent() override
    {
        // The listener goes first so the teardown cannot call back. The processor is told while
        // the editor still exists, so it drops its active-editor pointer before the deletion.
        if (editor != nullptr)
        {
            editor->removeComponentListener(this);
            if (auto* processor = owner.holder->GetProcessor())
                processor->editorBeingDeleted(editor.get());
            editor.reset();
        }
    }

    void resized() override
    {
        auto area = getLocalBounds();
        notification.setVisible(shouldShowNotification);
        if (shouldShowNotification)
            notification.setBounds(area.removeFromTop(kNotificationHeight));
        // When componentMovedOrResized started this layout the flag is set, and the editor keeps
        // the size it has just taken.
        if (editor != nullptr && !preventResizingEditor)
        {
            // setSize makes the editor report a resize at once; the flag keeps that report from
            // resizing the content again.
            const juce::ScopedValueSetter<bool> guard(preventResizingEditor, true);
            editor->setTopLeftPosition(area.getPosition());
            editor->setSize(area.getWidth(), area.getHeight());
        }
    }

    bool IsEditorResizable() const { return editor != nullptr && editor->isResizable(); }

private:
    static constexpr int kNotificationHeight = 30;

    class NotificationArea : public juce::Component
    {
    public:
        NotificationArea()
        {
            notificationText.setText("Audio input is muted to avoid feedback loop", juce::dontSendNotification);
            notificationText.setColour(juce::Label::textColourId, juce::Colours::black);
            addAndMakeVisible(notificationText);
            addAndMakeVisible(settingsButton);
            // Opaque promises that paint covers the full area, which its fillAll does.
            setOpaque(true);
        }
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkgoldenrod); }
        void resized() override
        {
            auto area = getLocalBounds().reduced(5);
            settingsButton.setBounds(area.removeFromRight(70));
            notificationText.setBounds(area);
        }
        juce::Label notificationText;
        juce::TextButton settingsButton{"Settings..."};
    };

    void UpdateSize()
    {
        if (editor == nullptr)
            return;
        const int extra = shouldShowNotification ? kNotificationHeight : 0;
        setSize(editor->getWidth(), editor->getHeight() + extra);
    }

    void valueChanged(juce::Value& value) override
    {
        shouldShowNotification =
            static_cast<bool>(value.getValue()) && owner.holder->GetProcessorHasPotentialFeedbackLoop();
        UpdateSize();
        // setSize lays out only when the size changes, and UpdateSize returns early without an
        // editor, so this call makes sure the bar is shown or hidden.
        resized();
    }

    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && !preventResizingEditor)
        {
            const juce::ScopedValueSetter<bool> guard(preventResizingEditor, true);
            UpdateSize();
        }
    }

    StandaloneShellWindow& owner;
    NotificationArea notification;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Value inputMuteValue;
    bool shouldShowNotification = false;
    bool preventResizingEditor = false;
};

juce::String StandaloneShellWindow::MakeTitle(const juce::String& productName, const juce::String& version)
{
    return productName.toUpperCase() + " by Corvane (" + version + "). BETA Testing version.";
}

StandaloneShellWindow::StandaloneShellWindow(const juce::String& title, juce::Colour background,
                                             juce::PropertiesFile* settingsFile, bool useTestDevice)
    : juce::DocumentWindow(title, background, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      settings(settingsFile)
{
    setUsingNativeTitleBar(true);
    setTitleBarButtonsRequired(juce::DocumentWindow::allButtons, false);

    // Added to the window itself, not to the content, so the button outlives a change of
    // processor.
    juce::Component::addAndMakeVisible(optionsButton);
    optionsButton.addListener(this);
    optionsButton.setTriggeredOnMouseDown(true);

    holder = std::make_unique<StandaloneShellHolder>(settings, useTestDevice);
    // The content goes while the processor still exists, because its destructor calls
    // editorBeingDeleted on it.
    holder->onProcessorDeleting = [this] { clearContentComponent(); };
    holder->onProcessorCreated = [this] {
        auto* content = new MainContentComponent(*this);
        setContentOwned(content, true);
        setResizable(content->IsEditorResizable(), false);
    };
    // The hooks were still empty while the holder was constructed, so this direct call makes the
    // first content. PlaceWindow needs the size it gives the window.
    holder->onProcessorCreated();

    PlaceWindow();
}

StandaloneShellWindow::~StandaloneShellWindow()
{
    if (settings != nullptr)
    {
        settings->setValue("windowX", getX());
        settings->setValue("windowY", getY());
    }
    // Playback ends before the editor and processor go. The content is cleared by hand because
    // members are destroyed before the base class, which would otherwise delete it after the
    // holder it refers to.
    holder->StopPlaying();
    clearContentComponent();
    holder.reset();
}

void StandaloneShellWindow::PlaceWindow()
{
    const int x = settings != nullptr ? settings->getIntValue("windowX", kAbsentPosition) : kAbsentPosition;
    const int y = settings != nullptr ? settings->getIntValue("windowY", kAbsentPosition) : kAbsentPosition;
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (x != kAbsentPosition && y != kAbsentPosition)
    {
        const juce::Rectangle<int> wanted(x, y, getWidth(), getHeight());
        // With a user area of 1920 by 1080 at the origin, an 800 by 630 window stored at (3000,
        // 200) comes back at (1120, 200).
        if (const auto* display = displays.getDisplayForRect(wanted))
        {
            setBounds(wanted.constrainedWithin(display->userArea));
            return;
        }
        setBounds(wanted);
        return;
    }
    if (const auto* primary = displays.getPrimaryDisplay())
        setBounds(primary->userArea.withSizeKeepingCentre(getWidth(), getHeight()));
    else
        centreWithSize(getWidth(), getHeight());
}

juce::AudioDeviceManager* StandaloneShellWindow::GetStandaloneDeviceManager()
{
    return holder != nullptr ? &holder->GetDeviceManager() : nullptr;
}

bool StandaloneShellWindow::ShowAudioSettingsDialog()
{
    if (holder == nullptr)
        return false;
    holder->ShowAudioSettingsDialog();
    return true;
}

void StandaloneShellWindow::closeButtonPressed()
{
    // Stored while the processor is still alive; quit() only asks the message loop to end.
    holder->SavePluginState();
    juce::JUCEApplicationBase::quit();
}

void StandaloneShellWindow::resized()
{
    juce::DocumentWindow::resized();
    optionsButton.setBounds(8, 6, 60, getTitleBarHeight() - 8);
}

void StandaloneShellWindow::buttonClicked(juce::Button*)
{
    ShowOptionsMenu();
}

void StandaloneShellWindow::ShowOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem(1, "Audio Device Settings...");
    menu.addSeparator();
    menu.addItem(2, "Save current state...");
    menu.addItem(3, "Load a saved state...");
    menu.addSeparator();
    menu.addItem(4, "Reset to default state");
    // The menu answers later, when the window may be gone; the safe pointer is null in that case.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&optionsButton),
                       [safe = juce::Component::SafePointer<StandaloneShellWindow>(this)](int result) {
                           if (safe != nullptr)
                               safe->HandleMenuResult(result);
                       });
}

void StandaloneShellWindow::HandleMenuResult(int result)
{
    switch (result)
    {
        case 1: holder->ShowAudioSettingsDialog(); break;
        case 2: holder->AskUserToSaveState(); break;
        case 3: holder->AskUserToLoadState(); break;
        case 4: holder->ResetToDefaultState(); break;
        // A dismissed menu reports 0 and lands here.
        default: break;
    }
}
