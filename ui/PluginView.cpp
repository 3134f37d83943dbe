/*
 * Holds the state that panel views share: it clears the knob records at construction, then notes
 * each frame's panel and ends the first frame, drawing nothing itself.
 */
#include "ui/PluginView.h"

#include "engine/VSTHostProcessor.h"

PluginView::PluginView(ModuleAPI& parent, std::shared_ptr<VSTHostProcessor> hosted, int host)
    : View(parent, 1), hostIndex(host), processor(std::move(hosted))
{
    for (ParameterRecord& record : cachedRecords)
    {
        record = ParameterRecord();
        record.x1 = record.t1 = record.x2 = record.t2 = record.x3 = record.t3 = record.x4 = 0.0f;
    }
}

bool PluginView::_Draw(const Sprite& drawnPanel, MouseState&, const KeyState&)
{
    panel = drawnPanel;
    firstFrame = false;
    return true;
}
