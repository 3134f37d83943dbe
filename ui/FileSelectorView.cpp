/*
 * Keeps two folder listings in step with one current folder and turns picks into folder changes or
 * a request to close the page. Drawing, counting and picking all reach the listings through
 * Entries, so they agree on which column shows which. A pick in SelectItem reads the new listings
 * at once through ChangeFolder, but the columns and focus are reset only when the next _Draw
 * begins. An empty juce::File stands for "no folder" and gives empty listings.
 */
#include "ui/FileSelectorView.h"

#include "app/TonvikInterface.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "framework/MotherModuleAPI.h"
#include "framework/RenderLoop.h"

namespace
{
juce::File FolderFromText(const std::string& text)
{
    const juce::String path = juce::String::fromUTF8(text.c_str());
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}
} // namespace

FileSelectorView::FileSelectorView(RenderLoop* renderLoop, TonvikInterface& owningController, const std::string& folder)
    : ListView(*owningController.GetModuleHost(), 1, true), owner(renderLoop), controller(owningController)
{
    SetFolder(FolderFromText(folder));
}

juce::Array<juce::File> FileSelectorView::ListFolder(const juce::File& folder)
{
    juce::Array<juce::File> shown;
    if (folder == juce::File())
        return shown;
    for (const juce::File& child :
         folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::yes))
        if (!child.getFileName().startsWithChar('.'))
            shown.add(child);
    return shown;
}

void FileSelectorView::SetFolder(const juce::File& folder)
{
    currentFolder = folder;
    // For "/" JUCE gives "/" itself as the parent, so both listings then hold the root's entries
    // and no row is highlighted.
    parentEntries = ListFolder(folder == juce::File() ? folder : folder.getParentDirectory());
    folderEntries = ListFolder(folder);
}

std::string FileSelectorView::EntryText(const juce::File& entry)
{
    // The cut applies to folders too: a folder "Keys.v2" shows as "Keys/".
    juce::String text = entry.getFileNameWithoutExtension();
    if (entry.isDirectory())
        text << "/";
    return text.toStdString();
}

const juce::Array<juce::File>* FileSelectorView::Entries(int column) const
{
    if (column == 0)
        return &parentEntries;
    if (column == 1)
        return &folderEntries;
    return nullptr;
}

int FileSelectorView::GetItemCount(int column)
{
    const juce::Array<juce::File>* entries = Entries(column);
    return entries != nullptr ? entries->size() : 0;
}

bool FileSelectorView::DrawItem(Texture& texture, int item, int column)
{
    const juce::Array<juce::File>* entries = Entries(column);
    if (entries == nullptr || item < 0 || item >= entries->size())
        return false;
    const juce::File& entry = entries->getReference(item);
    DrawList& layer = *texture.GetLayer(0);
    if (entry == currentFolder)
        layer.ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(kHighlight));
    layer.ColourText(EntryText(entry).c_str(), 0.0f, 0.0f, 1.0f, 1.0f, Color(0xFFFFFFFF));
    return true;
}

bool FileSelectorView::SelectItem(int item, int column, float)
{
    const juce::Array<juce::File>* entries = Entries(column);
    if (entries == nullptr)
        return true;
    // A copy, not a reference: ChangeFolder reassigns both arrays while the entry is still in use.
    const juce::File entry = item >= 0 && item < entries->size() ? entries->getReference(item) : juce::File();
    // Tested before the general folder case, because the current folder is a directory as well and
    // would otherwise just be opened again instead of going up.
    if (column == 0 && entry != juce::File() && entry == currentFolder)
        ChangeFolder(currentFolder.getParentDirectory());
    else if (entry != juce::File() && entry.isDirectory())
        ChangeFolder(entry);
    else if (owner != nullptr)
        owner->CloseView(this); // a file, or nothing there
    return true;
}

void FileSelectorView::ChangeFolder(const juce::File& folder)
{
    SetFolder(folder);
    resetPending = true;
}

bool FileSelectorView::_Draw(const Sprite& layout, MouseState& mouse, const KeyState& keys)
{
    // Applied before the frame's drawing: the pick's own frame still draws
    // with the state it started with.
    if (resetPending)
    {
        resetPending = false;
        for (ColumnState& state : columns)
            state.filled = false;
        // Focus and item textures belong to rows of the old listings, so they are dropped along
        // with the columns' filled marks before the base class draws.
        focusItem = -1;
        focusColumn = 0;
        ResetItemTextures();
    }
    return ListView::_Draw(layout, mouse, keys);
}
