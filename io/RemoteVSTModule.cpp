#include "io/RemoteVSTModule.h"

#include "framework/ModuleAPI.h"

#include <algorithm>
#include <cmath>

namespace
{
// Room for the message and for what a companion answers in one block.
constexpr int kLinkBufferBytes = 4096;
constexpr float kSquare = 0.1f;
} // namespace

RemoteVSTModule::RemoteVSTModule(ModuleAPI& moduleApi, int host, OndrelEngine& ondrelEngine,
                                 juce::AudioPluginInstance* instance, int inputChannels, int outputChannels,
                                 bool acceptsMidi, const LoadData& data)
    : ExternalVSTModule(moduleApi, host, ondrelEngine, instance, inputChannels, outputChannels, acceptsMidi, false,
                        data)
{
    linkIn.ensureSize(kLinkBufferBytes);
    linkOut.ensureSize(kLinkBufferBytes);
}

void RemoteVSTModule::WriteMessage(uint8_t x, uint8_t y, uint8_t* message)
{
    const uint8_t bytes[kMessageBytes] = {
        0xF0, 0x47, 0x00, static_cast<uint8_t>(x & 0x7F), static_cast<uint8_t>(y & 0x7F), 0x00, 0x04, 0x41, 0x08,
        0x04, 0x01, 0xF7};
    std::copy(bytes, bytes + kMessageBytes, message);
}

uint8_t RemoteVSTModule::PointerCoordinate(float position, float origin, float size)
{
    if (!(size > 0.0f))
        return 0;
    const float u = (position - origin) / size;
    if (std::isnan(u))
        return 0;
    if (u > 1.0f)
        return 127;
    if (u < 0.0f)
        return 0;
    return static_cast<uint8_t>(std::floor(127.0f * u + 0.5f));
}

void RemoteVSTModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    pointerX.store(PointerCoordinate(static_cast<float>(mouse.mx), panel.xx, panel.ww), std::memory_order_relaxed);
    pointerY.store(PointerCoordinate(static_cast<float>(mouse.my), panel.yy, panel.hh), std::memory_order_relaxed);

    ExternalVSTModule::PaintBody(panel, mouse, loop);

    const Replies replies = published.Read();
    for (int i = 0; i < std::clamp(replies.count, 0, kMaxReplies); ++i)
    {
        const RemoteLinkPoint& p = replies.points[i];
        api.DrawSprite(panel, separatorTexture, static_cast<float>(p.x) / 127.0f - kSquare / 2.0f,
                       static_cast<float>(p.y) / 127.0f - kSquare / 2.0f, kSquare, kSquare, 0.0f, 0.0f);
    }
}

void RemoteVSTModule::OutputMidi(SignalBlock& block, const OndrelFrame& rendered, const juce::MidiBuffer&,
                                 juce::MidiBuffer&)
{
    if (plugin == nullptr)
        return;
    // A block in which the plug-in does not run (busy with its state, or a
    // channel layout the module does not process) would hand back the
    // message itself: it neither sends nor collects. The callback lock is
    // re-entrant, so the plug-in module's own try-lock succeeds under it.
    const int channels = std::max(numInputs, numOutputs);
    if (channels < 1 || channels > kMaxChannels)
        return;
    const juce::ScopedTryLock busy(plugin->getCallbackLock());
    if (!busy.isLocked())
        return;

    uint8_t message[kMessageBytes];
    WriteMessage(pointerX.load(std::memory_order_relaxed), pointerY.load(std::memory_order_relaxed), message);
    linkIn.clear();
    linkIn.addEvent(message, kMessageBytes, 0);
    ExternalVSTModule::OutputMidi(block, rendered, linkIn, linkOut);

    building.count = 0;
    for (const juce::MidiMessageMetadata event : linkOut)
    {
        const uint8_t* d = event.data;
        if (event.numBytes != kMessageBytes || d[0] != 0xF0 || d[kMessageBytes - 1] != 0xF7)
            continue;
        if (building.count == kMaxReplies)
            break;
        RemoteLinkPoint& p = building.points[building.count++];
        // Data byte k is byte k + 1 of the message.
        p.x = p.x2 = d[5];
        p.y = p.y2 = d[6];
        p.byte6 = d[7];
        p.byte7 = d[8];
    }
    published.TryWrite(building);
}
