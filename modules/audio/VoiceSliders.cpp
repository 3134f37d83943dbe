/*
 * Reads each parameter as one voice would hear it and draws its column from that value, while the
 * slider edits the parameter's record itself. The caller gets the edits back as a bit mask, so it
 * can react to the changed parameters without comparing values.
 */
#include "modules/audio/VoiceSliders.h"

#include "framework/ModuleAPI.h"
#include "framework/OndrelModule.h"

#include <algorithm>

namespace
{
constexpr int32_t kEngineBlockFrames = 128;
} // namespace

float VoiceSliderValue(const ParameterRecord& record, const FrameVoice& voice, float sampleRate, float position)
{
    // A voice of age 1 is at its start, offset 0; age 3 gives 2 x 128 = 256 samples. The bound
    // keeps age 0 from giving a negative offset.
    const int32_t offset = std::max(0, voice.age - 1) * kEngineBlockFrames;
    return record.VoiceValue(&voice, offset, sampleRate, position);
}

uint32_t PaintVoiceSliders(OndrelModule& module, const Sprite& panel, MouseState& mouse, Texture* background,
                           const VoiceSliderColumns& columns, const FrameVoice& voice, float sampleRate)
{
    ModuleAPI& api = module.api;
    const float position = static_cast<float>(api.GetPosition().songPosition);
    const float inset = columns.areaW * (1.0f - columns.widthScale) * 0.5f;
    const Sprite area = api.LayoutRect(panel, columns.areaX + inset, columns.areaY, columns.areaW * columns.widthScale,
                                       columns.areaH, 0.0f);
    uint32_t changed = 0;
    for (int i = 0; i < columns.count; ++i)
    {
        const int p = columns.firstParameter + i;
        // The number indexes both the records and the textures, so columns outside the range are
        // skipped.
        if (p < 0 || p >= OndrelModule::kParameters)
            continue;
        ParameterRecord& record = module.modulations[p];
        const float v = VoiceSliderValue(record, voice, sampleRate, position);
        const Sprite column =
            api.LayoutRect(area, columns.firstX + float(i) * columns.step, 0.0f, columns.width, 1.0f, 0.0f);
        const Sprite strip = api.LayoutRect(column, 1.0f / 3.0f, 0.0f, 1.0f / 3.0f, 1.0f, 0.0f);
        api.DrawSprite(strip, background, 0.0f, 0.0f);
        // At v = 0.5 the box's top is at 0.3. At v = 1 it is at -0.2, so half the box stands above
        // the column.
        const Sprite box = api.LayoutRect(column, 0.0f, 1.0f - v - kVoiceSliderBoxHeight * 0.5f, 1.0f,
                                          kVoiceSliderBoxHeight, kVoiceSliderBoxAspect);
        // The value was read before this call, so an edit made here moves the box from the next
        // paint pass on.
        if (api.Slider(column, box, p, record, mouse))
            changed |= 1u << p;
        api.DrawSprite(box, module.parameterTextures[p], 0.0f, v);
        api.RegisterWidget(PluginHostID(0), p, box);
    }
    return changed;
}
