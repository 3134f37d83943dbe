/*
 * Keeps the music files of one folder as a list and opens the one chosen on a reel or in a full
 * list view. SetFolder replaces the list under folderLock, and readers on other threads get copies
 * of it. A new list reaches the reel through the listChanged flag and a click reaches PaintBody
 * through listViewRequested, so the selector is reset and the view opened only while painting.
 */
#include "modules/audio/BackingMediaModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "framework/ModuleAPI.h"
#include "framework/RenderLoop.h"
#include "framework/SlotMachineSelectorView.h"
#include "modules/audio/MediaPlayer.h"

namespace
{
bool IsListedMusicFile(const juce::File& file)
{
    const juce::String extension = file.getFileExtension();
    return extension.equalsIgnoreCase(".wav") || extension.equalsIgnoreCase(".mp3") ||
           extension.equalsIgnoreCase(".caf");
}

std::string QuotedMediaPath(const juce::File& file)
{
    return "\"" + file.getFullPathName().toStdString() + "\"";
}
} // namespace

BackingMediaModule::BackingMediaModule(ModuleAPI& moduleApi, OndrelEngine& engine, const LoadData& data)
    : MediaModule(moduleApi, engine)
{
    selectorTexture = api.CreateTexture(1);
    RestoreState(data);
    startTimer(kTimerMs);
}

BackingMediaModule::~BackingMediaModule() = default;

void BackingMediaModule::SetFolder(const juce::String& path)
{
    juce::Array<juce::File> listed;
    // Text that is not an absolute path, empty text included, becomes the empty File, which clears
    // both the folder and the list.
    const juce::File chosen = juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
    if (chosen != juce::File())
        for (const juce::File& file : chosen.findChildFiles(juce::File::findFiles, false, "*"))
            if (IsListedMusicFile(file))
                listed.add(file);
    {
        // The directory was read before the lock is taken, so a paint never waits for the disk.
        // The old list ends up in listed and is freed after the lock is released.
        const std::lock_guard<std::mutex> hold(folderLock);
        folder = chosen;
        files.swapWith(listed);
    }
    // Set after the swap: a paint that took the flag earlier would reset the reel on the old list
    // and miss the new one.
    listChanged.store(true);
}

juce::File BackingMediaModule::GetFolder() const
{
    const std::lock_guard<std::mutex> hold(folderLock);
    return folder;
}

juce::Array<juce::File> BackingMediaModule::GetFiles() const
{
    const std::lock_guard<std::mutex> hold(folderLock);
    return files;
}

bool BackingMediaModule::SaveState(ByteBuffer& writer, FileTree*)
{
    SaveParameters(writer, kTable);
    // An unset folder is still written, as a pair of quotes with nothing between them.
    writer.WriteKeyText("folder : ", QuotedMediaPath(GetFolder()).c_str(), true);
    // The shared pointer keeps this player alive through the save, even if another one replaces it
    // meanwhile.
    const std::shared_ptr<Player> player = GetPlayer();
    if (player != nullptr && player->GetFile() != juce::File())
        writer.WriteKeyText("file : ", QuotedMediaPath(player->GetFile()).c_str(), true);
    return true;
}

bool BackingMediaModule::LoadState(const LoadData& data)
{
    if (!MediaModule::LoadState(data))
        return false;
    if (const StateTextNode* entry = data.state->FindChild("folder"))
    {
        const juce::String path = QuotedPath(*entry);
        if (path.isNotEmpty())
            SetFolder(path);
    }
    return true;
}

void BackingMediaModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    MediaModule::PaintBody(panel, mouse, loop);
    // Reading and clearing in one step keeps a SetFolder that runs just afterwards for the next
    // paint.
    if (listChanged.exchange(false))
        selector.initialised = false;
    if (selectorTexture != nullptr)
        selector.DrawSelector(api, api.LayoutRect(panel, 0.05f, 0.11f, 0.9f, 0.55f, 0.0f), *selectorTexture, mouse,
                              GetStyle(), -1);
    if (listViewRequested && loop != nullptr)
        loop->OpenView(new SlotMachineSelectorView(api, *this, selector, false));
    // Cleared even without a loop, so that an old click does not open the view in some later
    // paint.
    listViewRequested = false;
}

int BackingMediaModule::FileSelector::GetNumItems()
{
    return module.GetFiles().size();
}

std::string BackingMediaModule::FileSelector::GetItemName(int i)
{
    // The bounds check and the access use one copy, because the list may have become shorter since
    // the reel asked for its size.
    const juce::Array<juce::File> listed = module.GetFiles();
    return i >= 0 && i < listed.size() ? listed[i].getFileName().toStdString() : std::string();
}

bool BackingMediaModule::FileSelector::OnClicked()
{
    // No RenderLoop is at hand here, so the click only leaves a request for PaintBody.
    module.listViewRequested = true;
    return true;
}

void BackingMediaModule::FileSelector::DoAction(int i)
{
    const juce::Array<juce::File> listed = module.GetFiles();
    if (i >= 0 && i < listed.size())
        module.OpenFile(listed[i]);
}

int BackingMediaModule::FileSelector::SelectedIndex()
{
    const std::shared_ptr<Player> player = module.GetPlayer();
    if (player == nullptr)
        return 0;
    const juce::Array<juce::File> listed = module.GetFiles();
    // Only the names are compared, so a playing file of the same name from another folder also
    // counts as a match.
    for (int i = 0; i < listed.size(); ++i)
        if (listed[i].getFileName() == player->GetFile().getFileName())
            return i;
    return 0;
}
