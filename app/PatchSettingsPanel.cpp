// The top bar of the rack: the panel of PatchSettingsModule (render thread).
#include "app/PatchSelectorView.h"
#include "app/PatchSettingsModule.h"
#include "core/CanvasColor.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "engine/OndrelPlayer.h"
#include "framework/FileTree.h"
#include "framework/ModuleAPI.h"
#include "framework/PatchInfo.h"
#include "framework/RenderLoop.h"
#include "framework/SlotMachineSelectorView.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
// PaintWithEvents compares this with KeyPress::keyCode, so it has to stay a key code rather than
// become a typed character.
constexpr int kSpaceKey = 32;
constexpr int kShiftControlAlt = 7;
constexpr const char* kScanPrompt = "Click here to scan for plugins";

// The nearest multiple of 10.
int RoundToTens(int x)
{
    // Adding a half before the floor sends ties upwards: 64 gives floor(6.9) = 6 and so 60, while
    // 65 gives floor(7.0) = 7 and so 70.
    return static_cast<int>(std::floor(x / 10.0 + 0.5)) * 10;
}
} // namespace

// A press counts only while the mouse is not muted and the pointer lies over rect. Every button of
// the bar goes through this test.
bool PatchSettingsModule::Clicked(const MouseState& mouse, const Sprite& rect)
{
    return mouse.clicked != 0 && mouse.mute == 0 && mouse.Over(rect);
}

// The panel uses this to drop the connection of the parameter under the pointer. A drag with the
// right button does not count.
bool PatchSettingsModule::Dragged(const MouseState& mouse, const Sprite& rect)
{
    return mouse.dragging != 0 && mouse.rightButton == 0 && mouse.Over(rect);
}

// The last DrawSprite argument is 1 under the pointer and 0 elsewhere. A null texture draws
// nothing, but callers test clicks separately, so the area still responds.
void PatchSettingsModule::DrawHovered(const Sprite& rect, Texture* texture, const MouseState& mouse)
{
    if (texture != nullptr)
        api.DrawSprite(rect, texture, 0.0f, mouse.Over(rect) ? 1.0f : 0.0f);
}

// The string argument is ignored. The CPU label is set before the introHint test, so a missing
// hint texture does not keep the meter from being built.
void PatchSettingsModule::BuildPanel(const std::string&)
{
    const Canvas2::Style& style = GetStyle();
    const bool forced = api.GetSetting("threading") == "force multithreading";
    SetCpuLabel(forced || api.IsMultiThreaded());
    if (introHint == nullptr)
        return;
    introHint->Clear();
    if (DrawList* colour = introHint->GetLayer(0))
        colour->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, ColorGrey(style.backgroundColor - 0.05f));
    introHint->DrawText("Click NEW when you are ready to make a patch!", Texture::Rect{}, style.labelColor, 2, 1);
}

void PatchSettingsModule::SetCpuLabel(bool flag)
{
    // The flag is stored before the texture test. PaintWithEvents calls this again for as long as
    // the flag reads 0, so storing it later would repeat the call on each paint when there is no
    // meter.
    twoThreads.exchange(flag ? 1 : 0);
    if (cpuMeter == nullptr)
        return;
    const Canvas2::Style& style = GetStyle();
    cpuMeter->Clear();
    if (DrawList* level = cpuMeter->GetLayer(2))
        level->LevelArcShaded(0.5f, 0.5f, 0.38f, 0.5f, 0);
    if (DrawList* colour = cpuMeter->GetLayer(0))
        colour->ColourEllipse(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, ColorGrey(style.backgroundColor - 0.05f));
    cpuMeter->DrawText(flag ? "2 CPU" : "1 CPU", Texture::Rect{0.0f, 0.2f, 1.0f, 0.6f}, style.labelColor, 1, 0);
}

std::string PatchSettingsModule::PatchTitle(ModuleAPI& moduleApi, const std::string& path)
{
    if (path.empty())
        return "Select Patch";
    // The caller owns the tree that OpenPatchesTree returns, so it is held here and freed on each
    // return.
    const std::unique_ptr<FileTree> patches(moduleApi.OpenPatchesTree());
    // juce::File expects an absolute path, so a bare name such as INTRODUCTION has to leave here
    // before a File is built from it.
    if (patches == nullptr || !juce::File::isAbsolutePath(path))
        return path;
    const juce::File folder(patches->GetFolderPath());
    const juce::File file(path);
    if (!file.existsAsFile() || !file.isAChildOf(folder))
        return path;
    return file.getRelativePathFrom(folder).toStdString();
}

// For a potential rate of 118, 59 frames and 42 draw calls the short form is "60 FPS" and the
// detailed one "60/120FPS b:40".
std::string PatchSettingsModule::FrameRateText(int potentialRate, int framesPerSecond, int drawCalls, bool detailed)
{
    const std::string rate = std::to_string(RoundToTens(framesPerSecond));
    if (!detailed)
        return rate + " FPS";
    return rate + "/" + std::to_string(RoundToTens(potentialRate)) + "FPS " +
           "b:" + std::to_string(RoundToTens(drawCalls));
}

// Handles input and drawing in one pass: each control tests the mouse against the same rectangle
// it is drawn in. Rectangles are fractions of the panel, so a changed fraction moves the picture
// and its hit area together.
void PatchSettingsModule::PaintWithEvents(const Sprite& panel, MouseState& mouse, const KeyState& keys,
                                          RenderLoop* loop)
{
    const PatchInfo& info = api.GetPatchInfo();
    const Canvas2::Style& style = GetStyle();

    // Space flips the play value around 0.5. With any of the three masked modifier bits set, the
    // key is left alone.
    for (const Keys::KeyPress& key : keys.keys)
        if (key.keyCode == kSpaceKey && (key.modifiers & kShiftControlAlt) == 0)
            modulations[kPlay].SetValue(modulations[kPlay].Value() <= 0.5 ? 1.0 : 0.0);

    if (HostEntry* rackRow = api.GetHostEntry(5))
        api.SetColour(rackRow->colour);
    if (panelBackground != nullptr)
        api.DrawSprite(panel, panelBackground, 0.0f, 0.0f);

    PaintTitle(panel.ColumnSpan(0.333f, 0.333f), mouse, loop, info);

    const Sprite left = panel.RowSpan(0.1f, 0.8f).ColumnSpan(0.01f, 0.07f);
    const Sprite settings = left.Row(0, 2).BottomPart(0.98f);
    if (Clicked(mouse, settings) && loop != nullptr)
        if (View* preferences = loop->CreateView(1, 0))
            loop->OpenView(preferences);
    DrawHovered(settings, settingsButton, mouse);

    if (rowsTexture != nullptr)
        rowsSelector.DrawSelector(api, api.LayoutRect(panel, 0.1f, 0.1f, 0.067f, 0.8f, 0.0f), *rowsTexture, mouse,
                                  style, -1);

    // The tempo may change behind the reel (a cable, a host, a loaded patch).
    int redraw = -1;
    // The clamp keeps the reel within 0 to kMaxTempo whatever the position reports, and the
    // comparison below uses the clamped value, so an out-of-range tempo does not count as a change
    // on every paint.
    const int32_t tempo = std::clamp(api.GetPosition().tempo, 0, kMaxTempo);
    if (tempo != bpmSelector.tempo)
    {
        bpmSelector.tempo = tempo;
        redraw = tempo;
    }
    const Sprite bpm = api.LayoutRect(panel, 0.18f, 0.1f, 0.067f, 0.8f, 0.0f);
    if (parameterTextures[kTempo] != nullptr)
        bpmSelector.DrawSelector(api, bpm, *parameterTextures[kTempo], mouse, style, redraw);
    api.RegisterWidget(PluginHostID(0), kTempo, bpm);
    // Dragging over the reel disconnects its tempo parameter; the patch arrows in PaintTitle
    // behave the same way.
    if (Dragged(mouse, bpm))
        api.Disconnect(PluginHostID(0), kTempo, 0);

    const Sprite play = api.LayoutRect(panel, 0.25f, 0.0f, 0.1f, 1.0f, 0.0f);
    // Playing takes precedence over hovering: 1 while playing, 0.5 under the pointer when stopped,
    // otherwise 0.
    const float playLit = position.playing ? 1.0f : (mouse.Over(play) ? 0.5f : 0.0f);
    DrawSwitch(play, parameterTextures[kPlay], kPlay, playLit, '>', mouse);
    api.RegisterWidget(PluginHostID(0), kPlay, play);

    const Sprite right = panel.RowSpan(0.1f, 0.8f).ColumnSpan(0.73f, 0.07f);
    const Sprite newRect = right.Row(0, 2).TopPart(0.98f);
    if (Clicked(mouse, newRect))
        api.RunCommand(0, kCommandClearPatch, "");
    DrawHovered(newRect, newButton, mouse);

    // The introduction shows the hint instead of the save and share buttons, so neither command
    // can be run from here while it is loaded.
    if (info.path == "INTRODUCTION")
    {
        if (introHint != nullptr)
            api.DrawSprite(panel.RowSpan(0.5f, 0.5f).ColumnSpan(0.73f, 0.2f), introHint, 0.0f, 1.0f);
    }
    else
    {
        const Sprite save = right.Row(1, 2).BottomPart(0.98f);
        if (Clicked(mouse, save))
            api.RunCommand(0, kCommandSavePatch, "");
        DrawHovered(save, saveButton, mouse);
        if (!info.isBuiltIn)
        {
            // Starts at 1.02 of the NEW button's width, just past its right edge.
            const Sprite share = newRect.ColumnSpan(1.02f, 0.98f);
            if (Clicked(mouse, share))
                api.RunCommand(0, kCommandSharePatch, "");
            DrawHovered(share, shareButton, mouse);
        }
    }

    // This only ever switches the label from one CPU to two; a return to one has to come through
    // BuildPanel.
    if (twoThreads.load() == 0 && api.IsMultiThreaded())
        SetCpuLabel(true);
    float load = 0.0f;
    for (const float slotLoad : api.GetCpuLoadHistory())
        load += slotLoad;
    // The slot loads are summed and can pass 1: 0.5 and 0.7 make 1.2, which is held at 1 before it
    // picks the colour and the meter's level.
    load = std::min(load, 1.0f);
    api.SetColourARGB(MeterColour(load));
    if (cpuMeter != nullptr)
        api.DrawSprite(panel.RowSpan(0.05f, 0.9f).FitAspectRight(1.0f).TopPart(0.8f).FitAspect(1.0f), cpuMeter, 1.0f,
                       load);

    if (openBpmList != 0)
    {
        // Cleared before the view opens, so one request opens one list. Without a loop the request
        // is dropped rather than kept for later.
        openBpmList = 0;
        if (loop != nullptr)
            loop->OpenView(new SlotMachineSelectorView(api, *this, bpmSelector, false));
    }

    PaintFrameRate(panel.FitAspectRight(0.8f).RowSpan(0.7f, 0.25f), mouse, loop);
}

// The title has three states: a scan prompt when no plug-ins are known, progress while scanning,
// and otherwise the patch name. The same state selects the text, the drawing and what a click
// does, so the three have to change together.
void PatchSettingsModule::PaintTitle(const Sprite& area, MouseState& mouse, RenderLoop* loop, const PatchInfo& info)
{
    std::string status;
    int count = 0;
    scanning = api.GetPluginScanStatus(status, count) ? 1 : 0;
    knownPluginCount = count;
    // An empty status keeps the previous text, so the title does not go blank in the middle of a
    // scan.
    if (!status.empty())
        scanStatus = status;

    const bool prompt = scanning == 0 && knownPluginCount == 0;
    std::string text = prompt ? kScanPrompt : info.path;
    if (!prompt && scanning != 0)
        text = scanStatus;
    else if (!prompt && text.empty())
        text = "Select Patch";

    const Canvas2::Style& style = GetStyle();
    // The cache compares the raw path, not the shortened title. PatchTitle opens the patches tree
    // and checks the disk, so it runs only when the path or scan state changes the text.
    if (text != cachedTitle && titleTexture != nullptr)
    {
        cachedTitle = text;
        titleTexture->Clear();
        titleTexture->FillBox(Texture::Rect{}, 0.0f, 0.0f, style.backgroundColor);
        if (prompt)
            titleTexture->DrawText(text, Texture::Rect{}, style.labelColor, 1, 0);
        else if (scanning != 0)
        {
            displayName = scanStatus;
            titleTexture->DrawText(displayName, Texture::Rect{0.0f, 0.0f, 1.0f, 0.6f}, style.labelColor, 2, 0);
            titleTexture->DrawText("Please wait...", Texture::Rect{0.0f, 0.5f, 1.0f, 0.5f}, style.labelColor, 2, 0);
        }
        else
        {
            displayName = PatchTitle(api, info.path);
            titleTexture->DrawText(displayName, Texture::Rect{}, style.knobTextColor, 2, 0);
        }
    }

    const Sprite title = area.RowSpan(0.1f, 0.8f);
    // A click starts a scan, aborts the running one or opens the patch selector, in the same order
    // of states as the drawing above.
    if (Clicked(mouse, title))
    {
        if (prompt)
            api.ScanForPlugins();
        else if (scanning != 0)
            api.AbortPluginScan();
        else if (loop != nullptr)
            loop->OpenView(new PatchSelectorView(api, *loop, info.path));
    }
    DrawHovered(title, titleTexture, mouse);

    const Sprite arrows = area.ColumnSpan(1.02f, 0.15f).RowSpan(0.1f, 0.82f).FitAspectLeft(0.6f);
    const struct
    {
        Sprite rect;
        Texture* texture;
        int parameter;
        const char* step;
    } steps[] = {{arrows.TopPart(0.5f), previousArrow, kPatchUp, "-1"},
                 {arrows.BottomPart(0.5f), nextArrow, kPatchDown, "+1"}};
    for (const auto& step : steps)
    {
        DrawHovered(step.rect, step.texture, mouse);
        // The drag is tested first, so pulling a connection off an arrow does not also load a
        // neighbouring patch.
        if (Dragged(mouse, step.rect))
            api.Disconnect(PluginHostID(0), step.parameter, 0);
        else if (Clicked(mouse, step.rect))
            api.RunCommand(0, kCommandLoadPatch, step.step);
    }
}

void PatchSettingsModule::PaintFrameRate(const Sprite& rect, MouseState& mouse, RenderLoop* loop)
{
    int potentialRate = 0, framesPerSecond = 0, drawCalls = 0;
    // Without a loop or statistics nothing is drawn, not even the previous text.
    if (loop == nullptr || !loop->GetServerStats(potentialRate, framesPerSecond, drawCalls))
        return;
    const std::string text = FrameRateText(potentialRate, framesPerSecond, drawCalls, mouse.Over(rect));
    if (frameRateTexture == nullptr)
        return;
    // Rounding keeps the text steady: 59 and 62 frames both read 60, so the texture is redrawn
    // only when a rounded figure or the hover state changes it.
    if (text != cachedFrameRateText)
    {
        cachedFrameRateText = text;
        const Canvas2::Style& style = GetStyle();
        frameRateTexture->Clear();
        if (DrawList* colour = frameRateTexture->GetLayer(0))
            colour->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, ColorGrey(0.15f));
        if (DrawList* level = frameRateTexture->GetLayer(2))
            level->LevelRect(0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
        frameRateTexture->DrawText(text, Texture::Rect{}, style.labelColor, 1, 0);
    }
    api.DrawSprite(rect, frameRateTexture, 0.0f, 0.0f);
}
