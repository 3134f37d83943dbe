/*
 * Draws the settings page afresh each frame and turns clicks into setting changes, queued
 * controller commands or an APPLY run. The constructor makes the textures; _Draw then goes through
 * the cells in a fixed order, drawing each and testing its click. The settings are the state
 * shared with the controller: folder rows and the networking switch read them again on each draw,
 * so a change made elsewhere shows up without a message to the page. StartApply creates the
 * discovery, AdvanceApply moves it on by one look per frame, and EndDiscovery lets go of it, also
 * when the page is destroyed midway.
 */
#include "ui/DirectoriesView.h"

#include "app/CommandFifo.h"
#include "app/PreferencesFile.h"
#include "app/ScanForPluginsCommand.h"
#include "app/SelectFolderCommand.h"
#include "app/TonvikInterface.h"
#include "core/ByteBuffer.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "framework/DesktopOpener.h"
#include "framework/FileTree.h"
#include "framework/MotherModuleAPI.h"
#include "framework/ModuleAPI.h"
#include "framework/RenderLoop.h"
#include "framework/UserDataFiles.h"
#include "io/DiscoverResourcesThread.h"
#include "io/PluginScanFiles.h"
#include "ui/PluginBrowserView.h"

#include <algorithm>

namespace
{
constexpr const char* kStandaloneInfo =
    "Below you can scan your system for VST plugins. In addition it can load several other types of external "
    "resources as well";
constexpr const char* kPluginInfo = "Please use the TONVIK standalone application to scan for plugins and "
                                    "resources. The standalone settings will also apply in the plugin.";
constexpr const char* kNoPlugins = "Found no plugins";
constexpr const char* kNetworkingKey = "networking";
constexpr const char* kCustomFolderKey = "vsts";
const Texture::Rect kWhole{0.0f, 0.0f, 1.0f, 1.0f};
} // namespace

// Each y lies one kFolderRowH (0.05) below the one before, so the rows touch without a gap. A
// row's index also picks its entry in folderButtons and folderTextures, so the three arrays must
// keep the same size and order. The key names the setting and, through kFileKeys, the line in the
// folders file.
const std::array<DirectoriesView::FolderRow, 5> DirectoriesView::kFolderRows{{
    {0.45f, "SAMPLEBANKS (SFZ FILES)", "samplebanks"},
    {0.5f, "CABINET IRs (WAV FILES)", "cabinets"},
    {0.55f, "REVERB IRs (WAV FILES)", "reverbs"},
    {0.6f, "BACKING TRACKS (AUDIO FILES)", "backingtracks"},
    {0.65f, "TUNINGS (SCL/KBM FILES)", "tunings"},
}};

// The five row keys with the custom scan folder in front. A folder row added above is not saved by
// APPLY until its key stands here too.
const std::array<const char*, 6> DirectoriesView::kFileKeys{"vsts",    "samplebanks",   "cabinets",
                                                            "reverbs", "backingtracks", "tunings"};

// Networking switch ---------------------------------------------------------------

std::string DirectoriesView::NetworkingSelector::GetItemName(int i)
{
    switch (i)
    {
        case 0: return "NETWORKING DISABLED";
        case 1: return "NETWORKING ENABLED";
        default: return "?";
    }
}

void DirectoriesView::NetworkingSelector::DoAction(int i)
{
    // Off is stored as an empty value, which SelectedIndex reads the same way as a setting that
    // was never made.
    owner.controller.SetSetting(kNetworkingKey, i == 0 ? "" : "enabled");
}

int DirectoriesView::NetworkingSelector::SelectedIndex()
{
    const std::string value = owner.api->GetSetting(kNetworkingKey);
    // Anything but empty or "disabled" counts as on, not just the "enabled" that DoAction writes.
    return value.empty() || value == "disabled" ? 0 : 1;
}

// Page ------------------------------------------------------------------------------

DirectoriesView::DirectoriesView(RenderLoop& renderLoop, TonvikInterface& owningController)
    : View(*owningController.GetModuleHost(), 1), owner(renderLoop), controller(owningController)
{
    // A running millisecond counter rather than the time of day, so setting the system clock does
    // not stretch or cut the APPLY waits.
    clock = [] { return static_cast<juce::int64>(juce::Time::getMillisecondCounterHiRes()); };
    backdrop = api->CreateTexture(kTextureDrawn);
    if (backdrop != nullptr)
        backdrop->GetLayer(0)->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(0xD0000000));
    info = api->CreateTexture(kTextureDrawn);
    if (info != nullptr)
    {
        info->GetLayer(0)->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(0xD0000000));
        const bool standalone = api->GetHostInfo().hostKind == kHostStandalone;
        info->DrawText(standalone ? kStandaloneInfo : kPluginInfo, kWhole, 0.7f, 2, 1);
    }
    clearAllButton = api->CreateButton("CLEAR ALL");
    scanDefaultButton = api->CreateButton("SCAN DEFAULT LOCATIONS");
    scanCustomButton = api->CreateButton("SCAN CUSTOM FOLDER");
    clearButton = api->CreateButton("CLEAR");
    detailsButton = api->CreateButton("SHOW DETAILS");
    countTexture = api->CreateTexture(kTextureDrawn);
    for (size_t i = 0; i < kFolderRows.size(); ++i)
        folderButtons[i] = api->CreateButton(kFolderRows[i].caption);
    statusTexture = api->CreateTexture(kTextureDrawn);
    for (Texture*& folder : folderTextures)
        folder = api->CreateTexture(kTextureDrawn);
    networkingTexture = api->CreateTexture(kTextureDrawn);
    applyButton = api->CreateButton("APPLY");

    // Both cells get their box painted now; _Draw repaints the status only around a scan and the
    // count only after CLEAR or a busy spell.
    ShowStatus({});
    ShowCount(CountText());
}

DirectoriesView::~DirectoriesView()
{
    // Closing the page during an APPLY gives it up: the folders file is written only from
    // AdvanceApply.
    EndDiscovery();
}

Sprite DirectoriesView::Panel(const Sprite& layout)
{
    return layout.FitAspect(kPanelAspect);
}

Sprite DirectoriesView::CellOf(const Sprite& layout, const Cell& cell)
{
    // Fractions count from the panel, not from the whole area. In an area 1600 wide and 1000 high
    // the panel is 1300 wide and starts 150 in, so kApplyCell (x 0.4, w 0.22) starts at 670 and is
    // 286 wide.
    return Panel(layout).SubRect(cell.x, cell.y, cell.w, cell.h);
}

bool DirectoriesView::Clicked(const MouseState& mouse, const Sprite& rect)
{
    return mouse.Over(rect) && mouse.clicked > 0 && mouse.mute == 0;
}

void DirectoriesView::DrawButton(const Sprite& panel, const Cell& cell, Texture* texture, MouseState& mouse)
{
    // The highlight follows this laid-out rectangle, while _Draw tests the click against CellOf;
    // pass both the same cell, or the button drawn and the button clicked drift apart.
    const Sprite rect = api->LayoutRect(panel, cell.x, cell.y, cell.w, cell.h, 0.0f);
    api->DrawSprite(rect, texture, 0.0f, mouse.Over(rect) ? 1.0f : 0.0f);
}

void DirectoriesView::FillCell(Texture& texture, const std::string& text, float grey, int font, bool inset)
{
    // The textures are reused for changing text, so the old drawing goes first.
    texture.Clear();
    texture.FillBox(kWhole, 0.0f, 0.0f, 0.1f);
    if (inset)
        texture.DrawText(text, {0.0f, 0.1f, 1.0f, 0.8f}, grey, 2, font);
    else if (!text.empty())
        texture.DrawText(text, kWhole, grey, 2, font);
}

void DirectoriesView::ShowStatus(const std::string& line)
{
    if (statusTexture != nullptr)
        FillCell(*statusTexture, line, 0.8f, 0, false);
}

void DirectoriesView::ShowCount(const std::string& text)
{
    if (countTexture != nullptr)
        FillCell(*countTexture, text, 1.0f, 1, true);
}

std::string DirectoriesView::CountText()
{
    const int files = GetPluginsDataDirectory().getNumberOfChildFiles(juce::File::findFiles, "*.txt");
    // One file is not a plug-in: 13 files give "Found 12 VSTs". With an empty folder the
    // difference is -1, which max lifts to 0.
    return "Found " + std::to_string(std::max(0, files - 1)) + " VSTs";
}

void DirectoriesView::QueueScan(bool clean, bool scan, const std::string& key)
{
    auto command = std::make_unique<TonvikInterface::ScanForPluginsCommand>(clean, scan, key);
    // The controller has to be set before the push, because the move leaves this pointer empty.
    // The command gets the controller and no reference to the page, which may be gone when it
    // runs.
    command->controller = &controller;
    PushCommand(controller.GetCommandQueue(), std::move(command));
}

void DirectoriesView::QueueSelectFolder(const std::string& key)
{
    auto command = std::make_unique<TonvikInterface::SelectFolderCommand>(key);
    command->controller = &controller;
    PushCommand(controller.GetCommandQueue(), std::move(command));
}

bool DirectoriesView::_Draw(const Sprite& layout, MouseState& mouse, const KeyState&)
{
    const Sprite panel = Panel(layout);
    const bool standalone = api->GetHostInfo().hostKind == kHostStandalone;

    // 1. Light, backdrop, info.
    api->AddCircle(0.5f, 0.1f, 0.5f, 0.5f);
    SetColour(Color(0xFF608D30));
    api->DrawSprite(layout, backdrop, 0.0f, 0.0f);
    api->DrawSprite(panel.SubRect(0.1f, 0.1f, 0.8f, 0.1f), info, 0.0f, 0.0f);

    // 2. Scans (standalone program only).
    if (standalone)
    {
        DrawButton(panel, kScanDefaultCell, scanDefaultButton, mouse);
        // An empty key stands for the default locations; the custom scan below passes the name of
        // the setting that holds its folder instead.
        if (Clicked(mouse, CellOf(layout, kScanDefaultCell)))
            QueueScan(false, true, {});
        DrawButton(panel, kScanCustomCell, scanCustomButton, mouse);
        if (Clicked(mouse, CellOf(layout, kScanCustomCell)))
            QueueScan(false, true, kCustomFolderKey);
    }

    // 3. The scanner's progress line.
    std::string line;
    int unusedCount = 0;
    const bool scanning = api->GetPluginScanStatus(line, unusedCount);
    // A scan that reports an empty line matches neither branch, so the last progress text stays up
    // instead of flickering away.
    if (scanning && !line.empty())
    {
        statusText = line;
        ShowStatus(statusText);
    }
    else if (!scanning && !statusText.empty())
    {
        // A non-empty statusText marks that the texture still shows a scan's last line. Emptying
        // it here makes the blank repaint happen once, not on each idle frame.
        statusText.clear();
        ShowStatus({});
    }
    const Sprite status = CellOf(layout, kStatusCell);
    api->DrawSprite(status, statusTexture, 0.0f, 0.0f);
    if (Clicked(mouse, status))
        RevealInFileBrowser(api->GetSetting(kCustomFolderKey));

    // 4. Plug-in count and details.
    api->DrawSprite(CellOf(layout, kCountCell), countTexture, 0.0f, 0.0f);
    const Sprite details = CellOf(layout, kDetailsCell);
    api->DrawSprite(details, detailsButton, 0.0f, mouse.Over(details) ? 1.0f : 0.0f);
    if (Clicked(mouse, details))
        owner.OpenView(new PluginBrowserView(owner, controller));

    // 5. Forget the scan results (standalone program only).
    if (standalone)
    {
        const Sprite clear = CellOf(layout, kClearCell);
        api->DrawSprite(clear, clearButton, 0.0f, mouse.Over(clear) ? 1.0f : 0.0f);
        if (Clicked(mouse, clear))
        {
            controller.SetSetting(kCustomFolderKey, "");
            QueueScan(true, false, {});
            // The queued command has yet to run, so counting files now could still find the old
            // results. The fixed text stands in until step 10 counts again.
            ShowCount(kNoPlugins);
        }
    }

    // 6. Folder rows.
    for (size_t i = 0; i < kFolderRows.size(); ++i)
    {
        const FolderRow& row = kFolderRows[i];
        const Cell buttonCell{kFolderButtonX, row.y, kFolderButtonW, kFolderRowH};
        DrawButton(panel, buttonCell, folderButtons[i], mouse);
        if (Clicked(mouse, CellOf(layout, buttonCell)))
            QueueSelectFolder(row.key);

        const std::string folder = api->GetSetting(row.key);
        Texture* path = folderTextures[i];
        // The path is read each frame but painted only when it differs from the label the texture
        // already carries, which spares a text repaint per row and frame.
        if (path != nullptr && !path->HasLabel(folder.c_str()))
            FillCell(*path, folder, 1.0f, 1, true);
        const Sprite pathCell = CellOf(layout, {kFolderPathX, row.y, kFolderPathW, kFolderRowH});
        api->DrawSprite(pathCell, path, 0.0f, 0.0f);
        if (Clicked(mouse, pathCell))
            RevealInFileBrowser(folder);
    }

    // 7. Networking.
    if (networkingTexture != nullptr)
        networkingSelector.DrawSelector(
            *api,
            api->LayoutRect(panel, kNetworkingCell.x, kNetworkingCell.y, kNetworkingCell.w, kNetworkingCell.h, 0.0f),
            *networkingTexture, mouse, api->GetStyle(), -1);

    // 8. Forget the resource folders.
    DrawButton(panel, kClearAllCell, clearAllButton, mouse);
    // Empties the five row settings and leaves the custom scan folder alone; that one belongs to
    // CLEAR. The path cells were drawn earlier in this frame, so they turn blank on the next.
    if (Clicked(mouse, CellOf(layout, kClearAllCell)))
        for (const FolderRow& row : kFolderRows)
            controller.SetSetting(row.key, "");

    // 9. Apply, while no plug-in scan runs.
    bool keepOpen = true;
    if (!controller.IsPluginScanRunning())
    {
        DrawButton(panel, kApplyCell, applyButton, mouse);
        // The check on discovery keeps a second click from replacing a run in progress.
        if (Clicked(mouse, CellOf(layout, kApplyCell)) && discovery == nullptr)
            StartApply();
    }
    // Stands outside the scan check, so an APPLY already begun goes on even if a plug-in scan
    // starts and hides the button.
    if (discovery != nullptr)
        keepOpen = AdvanceApply();

    // 10. Recount once the controller has gone idle.
    const bool idle = controller.IsIdle();
    // Acts on the change from busy to idle alone: frames seen as busy, busy, idle, idle recount
    // once, on the third. Counting reads the folder on disk, which is too much work for each
    // frame.
    if (idle && !wasIdle)
        ShowCount(CountText());
    wasIdle = idle;

    return keepOpen;
}

// Apply -----------------------------------------------------------------------------

void DirectoriesView::StartApply()
{
    discovery = std::make_unique<DiscoverResourcesThread>(*api);
    discovery->StartDiscovery();
    applyStage = ApplyStage::Pausing;
    // Taken after the start, so the pause measures time the discovery has really had.
    stageStart = clock();
}

bool DirectoriesView::AdvanceApply()
{
    // One time reading serves all stages, and a stage that ends falls through to the next in the
    // same frame. With frames exactly on time, a start at 1000 asks for the stop at 1200, gives up
    // on saving at 4200 and lets go at 14200.
    const juce::int64 now = clock();
    if (applyStage == ApplyStage::Pausing)
    {
        if (now - stageStart < kApplyPauseMs)
            return true;
        discovery->RequestStop();
        applyStage = ApplyStage::Waiting;
        stageStart = now;
    }
    if (applyStage == ApplyStage::Waiting)
    {
        // Looked at before the time limit, so a search that has ended still counts as in time when
        // a slow frame arrives after the limit.
        if (!discovery->IsRunning())
        {
            // The text comes from the settings as they are now, so a folder changed during the
            // wait is saved with its new value.
            WriteDirectoriesFile(BuildDirectoriesText());
            EndDiscovery();
            return false;
        }
        if (now - stageStart < kApplyWaitMs)
            return true;
        api->LogText("Resource search did not end in time: folders not saved", true);
        applyStage = ApplyStage::Stopping;
        stageStart = now;
    }
    if (discovery->IsRunning() && now - stageStart < kApplyStopMs)
        return true;
    EndDiscovery();
    // The page stays open, and with discovery empty again APPLY can be clicked for another try.
    return true;
}

void DirectoriesView::EndDiscovery()
{
    // Lets the destructor call this after a finished APPLY, or when none was ever started.
    if (discovery == nullptr)
        return;
    // Never waits: a search still running is left to finish on its own.
    discovery->StopDiscovery(0);
    discovery.reset();
}

// Folders file ------------------------------------------------------------------------

void DirectoriesView::WriteDirectoryLine(std::string& text, const char* key)
{
    const std::string value = api->GetSetting(key);
    if (value.empty())
        return;
    // The value goes between quotes below without any escaping, so a quote or line end inside it
    // would end the entry early.
    if (!TonvikInterface::SelectFolderCommand::IsStorablePath(value))
    {
        api->LogText((std::string("Folder of ") + key + " not saved, it holds a double quote or a line end").c_str(),
                     true);
        return;
    }
    // The line break leads instead of trailing, because the header ends in a bare brace. With only
    // tunings set to /t the file reads: directories : Directories, {, tunings : "/t", }, each on
    // its own line.
    text += "\n   ";
    text += key;
    text += " : \"";
    text += value;
    text += "\"";
}

std::string DirectoriesView::BuildDirectoriesText()
{
    std::string text = "directories : Directories\n{";
    for (const char* key : kFileKeys)
        WriteDirectoryLine(text, key);
    text += "\n}\n";
    return text;
}

bool DirectoriesView::WriteDirectoriesFile(const std::string& text)
{
    const std::unique_ptr<FileTree> preferences = OpenFileTree(PreferencesFile::kFolder, false, true);
    // Without a usable folder nothing is written and the caller gets false.
    if (preferences == nullptr || !preferences->IsValid())
        return false;
    ByteBuffer bytes;
    bytes.WriteString(text.c_str());
    return preferences->WriteBuffer(kFileName, bytes);
}
