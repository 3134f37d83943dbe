#pragma once

#include "framework/ListView.h"

#include <memory>
#include <string>
#include <vector>

class FileTree;
class RenderLoop;

// One row of a column of the patch browser.
struct PatchBrowserItem
{
    std::string name; // built-in name, name relative to its folder, or "" (separator)
    bool isFolder = false;
};

// The patch browser: three columns side by side. Column 0 holds the built-in
// patches of the instrument kind and the top level of the product's patches
// folder; column 1 the folder chosen in column 0; column 2 the patch files of
// the folder chosen in column 1. Only folders that hold a ".patch" file at
// some depth are shown. Choosing a patch queues the load-patch command (a
// path relative to the patches folder, joined with "/", or a built-in name)
// and closes the browser; choosing a folder fills the next column. It opens
// with the entries on the way to the current patch chosen and focused.
// Letters jump to the next row starting with them, wrapping.
//
// Threads: the render thread, as View.
class PatchSelectorView : public ListView
{
public:
    // currentPatchPath: the full path of the patch the rack holds ("" or a
    // built-in name select nothing).
    PatchSelectorView(ModuleAPI& moduleApi, RenderLoop& loop, const std::string& currentPatchPath);
    ~PatchSelectorView() override;

    bool DrawItem(Texture& texture, int index, int column) override;
    bool SelectItem(int index, int column, float x) override;
    bool FocusItem(int index, int column) override;
    int GetItemCount(int column) override;
    int FindItemByKey(int column, int fromIndex, int key) override;

    void BuildTopColumn(bool select);
    bool FillFolderColumn(const std::string& name, bool select);
    bool FillFileColumn(const std::string& name, bool select);

    const std::vector<PatchBrowserItem>& GetColumn(int column) const;
    const std::string& GetTopSelection() const { return topSelection; }
    const std::string& GetSubSelection() const { return subSelection; }

    static constexpr const char* kLegacyImport = "TONVIK 2 IMPORT";

private:
    // The entries of the patches folder's sub-folder relative ("" for the
    // folder itself): ".patch" files and, with folders, the folders holding
    // one at some depth.
    std::vector<PatchBrowserItem> ListFolder(const std::string& relative, bool folders) const;
    // The first part of the current patch's path below the folder relative,
    // or "" when the patch is no file inside it.
    std::string PartTowardsCurrent(const std::string& relative, bool slashOnly) const;
    void Focus(int column, int index);
    void LoadPatch(const std::string& reference);

    RenderLoop* renderLoop = nullptr; // not owned
    std::vector<PatchBrowserItem> column0, column2, column1;
    std::string topSelection;
    std::string subSelection;
    std::unique_ptr<FileTree> patchesTree;
    std::string currentPatch;
};
