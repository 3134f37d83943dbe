/*
 * Connects the JUCE window to the render loop and its display server. The constructor builds the
 * loop and then the server that drives it; after that the callbacks on the message thread scale
 * pointer events to render pixels and pass them and the keys to the loop. Shortcuts, the
 * introduction patch and dropped files become commands in the controller's queue instead of being
 * carried out in the callback. Teardown runs in the reverse order, because the server uses the
 * loop and the look and feel uses the resources.
 */
#include "ui/RenderSwitchComponent.h"

#include "app/CommandFifo.h"
#include "app/LoadPatchCommand.h"
#include "app/PatchCommands.h"
#include "app/PluginCommands.h"
#include "app/TonvikInterface.h"
#include "core/juce/UserDataDirectory.h"
#include "engine/ExternalAudioSystem.h"
#include "engine/OndrelEngine.h"
#include "engine/OndrelPlayer.h"
#include "framework/KeyTranslation.h"
#include "framework/MotherModuleAPI.h"
#include "render/GLServer.h"
#include "render/UDPServer.h"
#include "ui/MainComponent.h"
#include "ui/TvkLookAndFeel.h"
#include "ui/UIResources.h"

namespace
{
constexpr int kCtrl = 2;            // juce::ModifierKeys::ctrlModifier
constexpr int kFirstF = 0x10070;    // F1 as the views see it
constexpr int kFunctionKeys = 12;   // F1..F12
constexpr int kDropHost = 5;        // rack host whose chain takes dropped files
constexpr size_t kDropPosition = 4; // its fifth position

// The command runs later and elsewhere, so it gets its controller before the queue takes ownership
// of it.
void Push(TonvikInterface& controller, std::unique_ptr<TonvikInterface::Command> command)
{
    command->controller = &controller;
    PushCommand(controller.GetCommandQueue(), std::move(command));
}
} // namespace

RenderSwitchComponent::RenderSwitchComponent(TonvikInterface& owningController)
    : controller(owningController), resources(std::make_unique<UIResources>())
{
    // An opaque component promises to cover its whole area, which paint keeps by filling it with
    // black.
    setOpaque(true);
    setWantsKeyboardFocus(true);

    // The loop must exist first: either server is given a reference to it.
    loop = std::make_unique<MainComponent>(controller, this);
    MotherModuleAPI& api = *controller.GetModuleHost();
    if (controller.UsesUdpDisplay())
        server = std::make_unique<UDPServer>(api, *loop, this, 0);
    else
        server = std::make_unique<GLServer>(api, *loop, this, 0);
    // Published once the server is fully built, so a reader on another thread sees either null or
    // a finished object.
    publishedServer.store(server.get());

    lookAndFeel = std::make_unique<TvkLookAndFeel>(*resources);
    // JUCE keeps this default for the whole process as a plain pointer and does not own it, so the
    // destructor has to withdraw it before the object goes.
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());

    startTimer(kTimerMilliseconds);
}

RenderSwitchComponent::~RenderSwitchComponent()
{
    // Stopped first, so that no timer callback meets a half-dismantled component.
    stopTimer();
    // The render thread may still ask for the server until it has stopped:
    // it sees none from here on. The server goes before the loop it drives
    // (the display link's thread runs frames until the server is destroyed).
    publishedServer.store(nullptr);
    if (server != nullptr)
        server->Detach();
    server.reset();
    loop.reset();
    // The default is reset only while it is still this object; one that was set later by someone
    // else stays.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == lookAndFeel.get())
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    lookAndFeel.reset();
    resources.reset();
}

void RenderSwitchComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
}

void RenderSwitchComponent::resized()
{
    if (server == nullptr)
        return;
    int clientWidth = 0, clientHeight = 0;
    // Without a peer, as before the component is on the desktop, the client size is passed as 0 by
    // 0.
    if (juce::ComponentPeer* peer = getPeer())
    {
        clientWidth = peer->getBounds().getWidth();
        clientHeight = peer->getBounds().getHeight();
    }
    server->SetBounds(getWidth(), getHeight(), clientWidth, clientHeight);
}

// Pointer ---------------------------------------------------------------------

void RenderSwitchComponent::mouseMove(const juce::MouseEvent& event)
{
    // Each pointer callback asks this first and drops the event when the loop takes no input.
    if (!loop->AcceptsInput())
        return;
    // Component coordinates become render pixels and are cut to whole numbers: x of 101 at scale
    // 1.5 gives 151.
    const float scale = loop->GetDisplayScale();
    loop->InputMove(static_cast<int>(static_cast<float>(event.x) * scale),
                    static_cast<int>(static_cast<float>(event.y) * scale));
}

void RenderSwitchComponent::mouseDown(const juce::MouseEvent& event)
{
    if (!loop->AcceptsInput())
        return;
    // No position goes along; the press counts where the last InputMove, or the end of the last
    // drag, left the pointer.
    loop->InputPress(event.mods.isRightButtonDown(), event.getNumberOfClicks());
}

void RenderSwitchComponent::mouseDrag(const juce::MouseEvent& event)
{
    // JUCE reports a drag only after the pointer has moved a little, so a slightly shaky click
    // stays a click. mouseUp asks the same question to choose between a drag release and a click.
    if (!loop->AcceptsInput() || !event.mouseWasDraggedSinceMouseDown())
        return;
    const float scale = loop->GetDisplayScale();
    // Measured from the point of the press, since InputDrag expects the total and not the step
    // since the last event.
    loop->InputDrag(static_cast<int>(static_cast<float>(event.getDistanceFromDragStartX()) * scale),
                    static_cast<int>(static_cast<float>(event.getDistanceFromDragStartY()) * scale));
}

void RenderSwitchComponent::mouseUp(const juce::MouseEvent& event)
{
    if (!loop->AcceptsInput())
        return;
    loop->InputRelease(event.mouseWasDraggedSinceMouseDown(), event.mods.isRightButtonDown());
}

void RenderSwitchComponent::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (!loop->AcceptsInput())
        return;
    // Wheel deltas are not pixel distances, so the display scale is not applied.
    loop->InputWheel(wheel.deltaX, wheel.deltaY);
}

// Keys ------------------------------------------------------------------------

bool RenderSwitchComponent::keyPressed(const juce::KeyPress& key)
{
    return loop->PushKey(TranslateKeyPress(key));
}

// True means the key was used up here, even if its action could only log a message; false leaves
// it to the caller.
bool RenderSwitchComponent::HandleShortcutKey(const Keys::KeyPress& key)
{
    // The comparison is exact, so Ctrl with Shift does not match. A Ctrl key without a case here
    // goes on to the function key test.
    if (key.modifiers == kCtrl)
    {
        switch (key.keyCode)
        {
            case 'L': Push(controller, std::make_unique<TonvikInterface::LoadPatchCommand>("")); return true;
            case 'N': Push(controller, std::make_unique<TonvikInterface::ClearPatchCommand>()); return true;
            case 'S': Push(controller, std::make_unique<TonvikInterface::SavePatchCommand>()); return true;
            case 'Q':
                // Inside a host the message loop is the host's own.
                if (controller.IsStandalone())
                    juce::MessageManager::getInstance()->stopDispatchLoop();
                return true;
            default: break;
        }
    }
    // F1 gives 0 and F12, at 0x1007B, gives 11; keys outside that range are not shortcuts.
    const int index = key.keyCode - kFirstF;
    if (index < 0 || index >= kFunctionKeys)
        return false;
    // The folder is read again at each press, so adding or removing a file can shift which key
    // plays which recording.
    const juce::Array<juce::File> recordings = ListRecordings();
    // With three recordings F4 has index 3 and only writes the log line.
    if (index >= recordings.size())
    {
        controller.Log("No test recording for F" + juce::String(index + 1) + " in " +
                       GetUserDataFolder("Recordings").getFullPathName());
        return true;
    }
    const juce::File& recording = recordings[index];
    ExternalAudioSystem* audio = controller.GetAudioSystem();
    // A missing audio system and a file that does not open end in the same message.
    if (audio == nullptr || !audio->SetInputFile(recording))
        controller.Log("Error: the test recording could not be opened: " + recording.getFullPathName());
    else
        controller.Log("Playing test recording: " + recording.getFullPathName());
    if (OndrelEngine* engine = controller.GetEngine())
        engine->Start();
    return true;
}

juce::Array<juce::File> RenderSwitchComponent::ListRecordings()
{
    const juce::File folder = GetUserDataFolder("Recordings");
    juce::Array<juce::File> all = folder.findChildFiles(juce::File::findFiles, false, "*");
    // Sorting comes before the grouping below, which keeps this order within each extension.
    all.sort();
    juce::Array<juce::File> ordered;
    // The extension outranks the name: b.wav and a.mp3 become F1 and F2 in that order. Files with
    // other extensions get no key.
    for (const char* extension : {".wav", ".mp3", ".aif"})
        for (const juce::File& file : all)
            if (file.getFileExtension().equalsIgnoreCase(extension))
                ordered.add(file);
    return ordered;
}

// First show ------------------------------------------------------------------

void RenderSwitchComponent::timerCallback()
{
    // The timer polls because keyboard focus can only be taken once the component is really on
    // screen.
    if (!firstShowPending || !isShowing())
        return;
    firstShowPending = false;
    grabKeyboardFocus();
    // Asked only at the first show, as firstShowPending is already cleared: a controller that then
    // has a patch or is busy gets no introduction from here.
    if (introductionPending && controller.GetCurrentPatchPath().empty() && controller.IsIdle())
    {
        Push(controller, std::make_unique<TonvikInterface::LoadPatchCommand>("INTRODUCTION"));
        introductionPending = false;
    }
}

// File drops ------------------------------------------------------------------

bool RenderSwitchComponent::IsPatchFile(const juce::String& path, bool ignoreCase)
{
    const juce::String extension = juce::File(path).getFileExtension();
    // The extension includes its dot. "Song.PATCH" passes when case is ignored and fails
    // otherwise.
    if (ignoreCase)
        return extension.equalsIgnoreCase(".patch") || extension.equalsIgnoreCase(".opatch");
    return extension == ".patch" || extension == ".opatch";
}

bool RenderSwitchComponent::isInterestedInFileDrag(const juce::StringArray& files)
{
    MotherModuleAPI& api = *controller.GetModuleHost();
    // One suitable file is enough to accept the whole drag, so filesDropped can also receive files
    // that did not match.
    for (const juce::String& file : files)
        if (IsPatchFile(file, false) || api.IsKnownFileType(file.toStdString()))
            return true;
    return false;
}

void RenderSwitchComponent::filesDropped(const juce::StringArray& files, int, int)
{
    // Commands are queued in the order of the files. Whatever is not a patch goes to the chain of
    // host 5 without another look at its type.
    for (const juce::String& file : files)
    {
        if (IsPatchFile(file, true))
            Push(controller, std::make_unique<TonvikInterface::LoadPatchCommand>(file.toStdString()));
        else
            LoadIntoHostFiveChain(file);
    }
}

void RenderSwitchComponent::LoadIntoHostFiveChain(const juce::String& path)
{
    using LoadPluginCommand = TonvikInterface::LoadPluginCommand;
    // Positions count from 0, so 4 is the fifth.
    const LoadPluginCommand::ChainPlace place{kDropHost, kDropPosition};
    // The chain grows now, through a published rack edit: the live tree is
    // only read by the audio thread through published copies.
    OndrelPlayer* player = controller.GetPlayer();
    // The player is tested first because GrowPlace gets it by reference. An answer of 0 is taken
    // as no place, and then no command is queued.
    if (player == nullptr || LoadPluginCommand::GrowPlace(*player, place) == 0)
    {
        controller.Log("Error: no chain takes the dropped file " + path);
        return;
    }
    // A patch dropped with the file is loaded first and replaces the tree:
    // the command finds its place when it runs, not by this tree's address.
    Push(controller, std::make_unique<LoadPluginCommand>(place, path));
}
