#pragma once

#include "framework/ListView.h"

#include <string>
#include <vector>

// The patch stepper: while a MIDI controller steps through the patches (the
// engine's patch-step count is not 0) this list shows the ".patch" files of
// the product's patches folder with the patch the steps point at highlighted
// and centred; releasing the controller loads it. Only the middle column
// holds items. Picking an entry loads it at once. The page closes when the
// step count returns to 0 or the current patch changes.
//
// Threads: the render thread, as View; the step count is an atomic the audio
// thread writes, read once per frame.
class PatchStepperView : public ListView
{
public:
    static constexpr int kItemColumn = 1;
    static constexpr uint32_t kHighlight = 0xffaaaaaa;

    explicit PatchStepperView(ModuleAPI& parent);
    ~PatchStepperView() override = default;

    // Points the target at the entry step places after the current patch
    // (wrapping both ways) and centres it in the column; nothing for an
    // empty list or without a current index.
    void StepTo(int step);

    bool DrawItem(Texture& texture, int item, int column) override;
    bool SelectItem(int item, int column, float x) override;
    bool DrawColumn(const Sprite& column, MouseState& mouse, ColumnState& state, int c) override;
    int GetItemCount(int column) override;

    const std::vector<std::string>& GetPatches() const { return patches; }
    const std::string& GetTargetName() const { return targetName; }
    const std::string& GetRelativePath() const { return relativePath; }
    int GetCurrentIndex() const { return currentIndex; }

private:
    std::vector<std::string> patches; // relative to the patches folder, "/" between folders
    std::string relativePath;         // the current patch's path in that form, "" when it lies elsewhere
    std::string targetName;
    int32_t lastStep = 0;
    std::string patchAtStart;
    int32_t currentIndex = 0;
};
