/*
 * Draws the program's base view and does its chores once per frame. A frame runs an action left
 * over from the previous one, or else checks the audio setup, draws the child page and copies the
 * child's output into the rack's own API. CheckAudio ranks what may cover the page: a wrong
 * configuration first, then the patch stepper, and the user message last, through HandleMessage.
 * Views opened or closed here only enter the render loop's queues, so the change shows after the
 * frame has ended.
 */
#include "ui/Rack.h"

#include "app/PatchSelectorView.h"
#include "app/PatchSettingsModule.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/PatchInfo.h"
#include "framework/WarningView.h"
#include "ui/BufferSizeWarningView.h"
#include "ui/DownloadAddresses.h"
#include "ui/DownloadPluginWarningView.h"
#include "ui/MainComponent.h"
#include "ui/ModulesView.h"
#include "ui/PatchStepperView.h"
#include "ui/RenderComponent.h"
#include "ui/VIZIWarningView.h"

#include <atomic>

namespace
{
// Once per program run the page slides down to show the server's patch
// folders.
std::atomic<bool> scrolledForServerFolders{false};

constexpr float kModulesUnit = 0.85f;
constexpr double kFirstRunSlide = 0.25;
} // namespace

Rack::Rack(ModuleAPI& parent, RenderComponent* loop, bool isStandalone)
    : View(parent, 0), renderLoop(loop), standalone(isStandalone)
{
    backgroundTexture = api->CreateTexture(kTextureDrawn);
    if (backgroundTexture != nullptr)
        backgroundTexture->GetLayer(0)->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, ColorGrey(0.05f));
    // The loop may be null here; _Draw then answers false before anything else uses it.
    if (renderLoop != nullptr)
    {
        OndrelModule::Scroller& first = renderLoop->GetScroller(0);
        first.SetLimits(-1.0, 1.0);
        first.SetPosition(0.0);
    }
}

Rack::~Rack()
{
    // The rack draws the child itself and never opens it in the render loop, so destroying it
    // falls to the rack.
    pendingAction = nullptr;
    if (child != nullptr)
        child->Destroy();
}

void Rack::ResetFirstRunScroll()
{
    scrolledForServerFolders.store(false);
}

// For example, 48000 Hz with 256 frames and no excess passes, while 257 frames, 0 frames or 96000
// Hz fail.
bool Rack::IsAcceptable(int sampleRate, int blockFrames, int excess)
{
    return excess == 0 && (sampleRate == 44100 || sampleRate == 48000) && blockFrames >= 1 && blockFrames <= 256;
}

// Index 1 is the place above the base view. With no overlay GetView answers null, the cast stays
// null and the result is false.
bool Rack::OverlayIsWarning()
{
    return dynamic_cast<WarningView*>(renderLoop->GetView(1)) != nullptr;
}

bool Rack::_Draw(const Sprite& area, MouseState& mouse, const KeyState& keys)
{
    if (renderLoop == nullptr)
        return false;
    // The count is tested first, so the once-per-run flag is not used up before there are folders
    // to show.
    if (api->GetHostInfo().startupTextCount.load(std::memory_order_acquire) > 0 &&
        !scrolledForServerFolders.exchange(true))
        renderLoop->GetScroller(1).Scroll(kFirstRunSlide * api->GetDisplayRect().hh, Sprite());

    if (pendingAction)
    {
        // Moved out and cleared before the call, so the action finds the slot empty and could fill
        // it again. The rest of the frame, audio check included, is skipped.
        const std::function<void()> action = std::move(pendingAction);
        pendingAction = nullptr;
        action();
        return true;
    }

    api->AddCircle(0.5f, 3.0f, 0.5f, 1.0f);
    api->DrawSprite(area, backgroundTexture, 0.0f, 0.0f);

    CheckAudio();

    // A flag of its own, because CreateView may leave child null: testing the pointer would ask
    // for the view again in each frame.
    if (!childMade)
    {
        childMade = true;
        if (api->GetHostInfo().productName == kRemoteProductName)
            child = renderLoop->CreateView(3, kRemoteHost);
        else
            child = new ModulesView(*api, renderLoop, kModulesUnit);
    }

    if (renderLoop->IsTextureUploaded(0))
        api->LogText(kGPUMemoryLog, true);

    // In the remote edition without a plug-in view there is no page to draw.
    if (child == nullptr)
        return true;
    // False travels up through this return value to RenderComponent::DrawView, which then queues
    // the rack for closing. Nothing of the child is copied in that case and no key is handled.
    const bool result = child->Draw(area, Sprite(), mouse, keys);
    if (result)
    {
        // The render loop reads only the rack's own sprite list, so what the child left in its API
        // has to be copied over.
        for (const Sprite& sprite : child->GetAPI()->GetSprites())
            api->AppendSprite(sprite);
        for (const ConnectionRecord& record : child->GetAPI()->GetConnections())
            api->AddConnectionRecord(record);
        // The child has already seen the same keys in its Draw, so one key can act in both places.
        for (const Keys::KeyPress& key : keys.keys)
            Key(key);
    }
    return result;
}

void Rack::CheckAudio()
{
    int rate = 0, engineFrames = 0, blockFrames = 0, excess = 0;
    api->GetSampleRate(rate, engineFrames);
    api->GetHostBlockSize(blockFrames, excess);

    if (!IsAcceptable(rate, blockFrames, excess))
    {
        // Opening is delayed to the end of the frame, hence the pending views in the sum: the rack
        // alone gives 1 + 0 and opens the warning, a queued page makes it 2. Another overlay
        // postpones the warning until it is gone.
        if (!OverlayIsWarning() && renderLoop->GetViewCount() + renderLoop->GetPendingOpenCount() <= 1)
            renderLoop->OpenView(new BufferSizeWarningView(*api, renderLoop, standalone, rate, blockFrames, excess));
        return;
    }

    // The configuration is good again. A sample rate warning takes the whole stack with it, so the
    // rack is rebuilt too; another one stays open. Either way the user message waits.
    if (auto* warning = dynamic_cast<BufferSizeWarningView*>(renderLoop->GetView(1)))
    {
        if (warning->IsForSampleRate())
            renderLoop->CloseAllViews();
        return;
    }
    if (api->IsPatchStepperActive() != 0 && dynamic_cast<PatchStepperView*>(renderLoop->GetView(1)) == nullptr)
    {
        renderLoop->OpenView(new PatchStepperView(*api));
        return;
    }
    HandleMessage();
}

void Rack::HandleMessage()
{
    const std::string message = api->TakeMessage();
    if (message.empty())
        return;
    const auto has = [&message](const char* text) { return message.find(text) != std::string::npos; };
    // Tested before the overlay check, so this message takes effect even under a warning. Closing
    // all views makes the next frame start with a new rack.
    if (has("graphics memory"))
    {
        if (PatchInfo* info = PatchSettingsModule::WritablePatchInfo(*api))
            ++info->rows;
        renderLoop->CloseAllViews();
        return;
    }
    // A message that arrives while a warning shows is dropped.
    if (OverlayIsWarning())
        return;
    View* page = nullptr;
    // The first match wins: a text naming both Surge XT and VIZI gets the Surge XT page.
    if (has("Surge XT"))
        page =
            new DownloadPluginWarningView(*api, renderLoop, message, "Surge XT is an awesome open-source synthesizer.",
                                          "DOWNLOAD SURGE XT", DownloadAddresses::kSurgeXT);
    else if (has("VIZI"))
        page = new VIZIWarningView(*api, renderLoop, message);
    else if (has("Podolski"))
        page = new DownloadPluginWarningView(*api, renderLoop, message, "Podolski a free lightweight synth by U-he.",
                                             "DOWNLOAD PODOLSKI", DownloadAddresses::kPodolski);
    else
        page = new WarningView(*api, renderLoop, message);
    renderLoop->OpenView(page);
}

bool Rack::Key(const Keys::KeyPress& key)
{
    if (key.modifiers == 0 && key.keyCode == kKeyLeft)
    {
        const int index = api->GetBlockIndex();
        if (index > 0)
            api->SetBlockIndex(index - 1);
        return false;
    }
    if (key.modifiers == 0 && key.keyCode == kKeyRight)
    {
        api->SetBlockIndex(api->GetBlockIndex() + 1);
        return false;
    }
    // When an overlay lies above the rack, CloseView closes the whole stack.
    if (key.character == u'r')
    {
        renderLoop->CloseView(this);
        return true;
    }
    if (key.character == u'p')
    {
        // At most one action waits, so pressing the key twice in a frame opens one menu. The
        // lambda holds the loop and not the rack.
        if (!pendingAction)
        {
            RenderComponent* loop = renderLoop;
            pendingAction = [loop]() {
                if (View* menu = loop->CreateView(MainComponent::kPreferencesPage, 0))
                    loop->OpenView(menu);
            };
        }
        return true;
    }
    if (key.modifiers != 0)
        return false;
    if (key.keyCode == kKeyEnter)
    {
        renderLoop->OpenView(new PatchSelectorView(*api, *renderLoop, api->GetPatchPath()));
        return true;
    }
    if (key.keyCode == 8)
    {
        int host = 0, parameter = 0;
        // DrawView resets the selection before it draws a view, so a parameter found here was
        // selected after that. Without one the key is still consumed.
        if (api->GetFocusParameter(host, parameter))
            api->Disconnect(PluginHostID(host), parameter, 0);
        return true;
    }
    return false;
}
