/*
 * Lists the patch files once at construction and from then on only moves a target through that
 * fixed list. DrawColumn polls the step count each frame, StepTo turns it into a target name and a
 * scroll position, and DrawItem highlights the row whose name matches. Steps count from the patch
 * that was current at construction, not from the previous target, so a changed patch path ends the
 * page.
 */
#include "ui/PatchStepperView.h"

#include "core/DrawList.h"
#include "core/Texture.h"
#include "framework/FileTree.h"
#include "framework/ModuleAPI.h"
#include "framework/PatchInfo.h"

#include <algorithm>
#include <memory>

namespace
{
// The file's path below the folder, "/" between its parts; "" when it does
// not lie inside the folder.
std::string PathBelow(const juce::String& folder, const std::string& path)
{
    // juce::File expects an absolute path, so anything else is turned away before a File is built
    // from it.
    if (folder.isEmpty() || path.empty() || !juce::File::isAbsolutePath(juce::String::fromUTF8(path.c_str())))
        return {};
    const juce::File root(folder);
    const juce::File file(juce::String::fromUTF8(path.c_str()));
    if (!file.isAChildOf(root))
        return {};
    return file.getRelativePathFrom(root).replaceCharacter('\\', '/').toStdString();
}
} // namespace

PatchStepperView::PatchStepperView(ModuleAPI& parent) : ListView(parent, 3, true)
{
    patchAtStart = api->GetPatchPath();
    std::unique_ptr<FileTree> tree(api->OpenPatchesTree());
    if (tree != nullptr)
    {
        relativePath = PathBelow(tree->GetFolderPath(), patchAtStart);
        juce::StringArray found;
        // The order of this list is the order the steps follow; both sides use "/" so that the
        // search for relativePath below can match.
        tree->ListFiles(found, true, "*.patch");
        for (const juce::String& name : found)
            patches.push_back(name.replaceCharacter('\\', '/').toStdString());
    }
    const auto at = std::find(patches.begin(), patches.end(), relativePath);
    // A patch outside the list counts as index 0, so steps then start from the first entry.
    currentIndex = relativePath.empty() || at == patches.end() ? 0 : static_cast<int32_t>(at - patches.begin());

    lastStep = api->IsPatchStepperActive();
    StepTo(lastStep);
    focusColumn = kItemColumn;
    focusItem = patches.empty() ? -1 : currentIndex;
}

void PatchStepperView::StepTo(int step)
{
    if (currentIndex < 0 || patches.empty())
        return;
    const int count = static_cast<int>(patches.size());
    // The added multiple of count keeps the remainder from going negative for steps back of up to
    // 1000 rounds: with 5 patches, current index 1 and step -3, 4998 % 5 gives entry 3.
    const int target = std::max(0, (step + currentIndex + 1000 * count) % count);
    targetName = patches[static_cast<size_t>(target)];
    OndrelModule::Scroller& s = columns[kItemColumn].scroller;
    // Positions fall as the target moves down the list: 10 rows and target 8 ask for -3. The inner
    // min keeps the bounds in order, which std::clamp requires, even when low exceeds high.
    s.position = std::clamp(static_cast<double>(rowsPerColumn / 2 - target), std::min(s.low, s.high), s.high);
    s.lastYield = s.position;
    s.speed = 0.0;
}

int PatchStepperView::GetItemCount(int column)
{
    return column == kItemColumn ? static_cast<int>(patches.size()) : 0;
}

bool PatchStepperView::DrawItem(Texture& texture, int item, int column)
{
    if (column != kItemColumn || item < 0 || item >= static_cast<int>(patches.size()))
        return true;
    const std::string& name = patches[static_cast<size_t>(item)];
    DrawList& layer = *texture.GetLayer(0);
    if (name == targetName)
    {
        layer.ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(kHighlight));
        layer.SetColour(Color(0xff000000));
    }
    else
        layer.SetColour(Color(0xffffffff));
    layer.Text(name.c_str(), 0.0f, 0.0f, 1.0f, 1.0f, 1, 0);
    return true;
}

bool PatchStepperView::SelectItem(int item, int column, float)
{
    if (column != kItemColumn || item < 0 || item >= static_cast<int>(patches.size()))
        return true;
    const juce::String name = juce::String::fromUTF8(patches[static_cast<size_t>(item)].c_str());
    if (name.endsWithIgnoreCase(".patch"))
        api->RunCommand(0, kCommandLoadPatch, name.toStdString());
    return true;
}

bool PatchStepperView::DrawColumn(const Sprite& column, MouseState& mouse, ColumnState& state, int c)
{
    if (api->GetPatchPath() != patchAtStart)
        return false;
    // Read before the base call, which may change the state.
    const bool firstDraw = !state.filled;
    const bool result = ListView::DrawColumn(column, mouse, state, c);
    if (c != kItemColumn)
        return result;
    // The column's set-up centres the current patch; the target goes there.
    if (firstDraw)
        StepTo(lastStep);
    const int step = api->IsPatchStepperActive();
    if (step == 0)
        return false;
    if (step != lastStep)
    {
        StepTo(step);
        lastStep = step;
        // The highlight is painted into the item textures, so a new target needs them drawn again.
        ResetItemTextures();
    }
    return result;
}
