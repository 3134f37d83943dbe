// The hosted plug-in module's block: MIDI, play head, knob values and the
// plug-in's audio mixed back into the block.
#include "core/OndrelFrame.h"
#include "framework/ModuleAPI.h"
#include "framework/ParameterCables.h"
#include "io/AbstractMIDIOutputProcessor.h"
#include "io/ExternalVSTModule.h"

#include <algorithm>
#include <cstring>

namespace
{
// The song position the panel's sync light follows: the engine's, or the
// host's while it plays and reports one.
float DisplayPosition(juce::AudioPlayHead& playHead, double songPosition)
{
    const juce::Optional<juce::AudioPlayHead::PositionInfo> info = playHead.getPosition();
    if (info.hasValue() && info->getIsPlaying())
        if (const juce::Optional<double> ppq = info->getPpqPosition(); ppq.hasValue())
            return static_cast<float>(*ppq);
    return static_cast<float>(songPosition);
}

void MixInto(float* dry, const float* processed, int frames, float mix)
{
    for (int i = 0; i < frames; ++i)
        dry[i] = dry[i] * (1.0f - mix) + processed[i] * mix;
}
} // namespace

void ExternalVSTModule::OutputMidi(SignalBlock& block, const OndrelFrame& frame, const juce::MidiBuffer& in,
                                   juce::MidiBuffer& out)
{
    // 1. and 2. The plug-in receives a copy of the rendered MIDI.
    out.clear();
    if (plugin == nullptr)
        return;
    out.addEvents(in, 0, -1, 0);

    // 3. The host's play head.
    if (frame.playHead != nullptr)
    {
        plugin->setPlayHead(frame.playHead);
        displayPPQ.store(DisplayPosition(*frame.playHead, api.GetPosition().songPosition), std::memory_order_relaxed);
    }

    // 4. What per-voice knob sources follow: the loudest voice.
    const FrameVoice* loudest = FindLoudestVoice(&frame);
    const FrameVoice silent;
    const FrameVoice& voice = loudest != nullptr ? *loudest : silent;
    const int32_t offset = (voice.age - 1) * block.frames;

    // 5. Knob turns, in the order they were made. Indices outside the
    // plug-in's list are ignored.
    const juce::Array<juce::AudioProcessorParameter*>& parameters = plugin->getParameters();
    const int parameterCount = parameters.size();
    PluginParameterChange change;
    while (parameterChanges.Pop(change))
        if (change.index >= 0 && change.index < parameterCount && parameters[change.index] != nullptr)
            parameters[change.index]->setValue(std::clamp(change.value, 0.0f, 1.0f));

    // 6. Cabled knobs follow their source every block.
    const float position = displayPPQ.load(std::memory_order_relaxed);
    for (int k = 0; k < knobCount; ++k)
    {
        const int32_t assignment = processor->knobAssignments[k].load();
        const ParameterRecord& record = renderModulations[kFirstKnobParameter + k];
        if (assignment < 0 || assignment >= parameterCount || record.kind != ParameterCables::kCableKind ||
            parameters[assignment] == nullptr)
            continue;
        const float value = record.VoiceValue(&voice, offset, static_cast<float>(sampleRate), position);
        parameters[assignment]->setValue(std::clamp(value, 0.0f, 1.0f));
    }

    // 7. and 8. The mix, and the buffer the plug-in works on.
    const float mix = static_cast<float>(std::clamp(renderModulations[0].Value(), 0.0, 1.0));
    const int channels = std::max(numInputs, numOutputs);
    if (channels < 1 || channels > kMaxChannels)
        return;
    float* dry[2] = {};
    if (channels == 1)
    {
        SignalBlock::MonoArea* area = block.AsMono();
        dry[0] = area->samples;
    }
    else
    {
        SignalBlock::StereoArea* area = block.AsStereo();
        dry[0] = area->left;
        dry[1] = area->right;
    }
    const int frames = std::clamp(block.frames, 0, static_cast<int>(SignalBlock::kMaxFrames));
    float* pointers[kMaxChannels];
    for (int c = 0; c < channels; ++c)
    {
        if (c < 2)
        {
            std::memcpy(wet[c], dry[c], sizeof wet[c]);
            pointers[c] = wet[c];
        }
        else
        {
            pointers[c] = channelScratch[c];
        }
    }

    // 9. The plug-in's block, then dry and wet mixed. A plug-in busy with a
    // caller that excludes its processing (state, suspension) is left out of
    // this block rather than waited for.
    {
        const juce::ScopedTryLock busy(plugin->getCallbackLock());
        if (!busy.isLocked())
            return;
        // From kPreallocatedChannels channels on JUCE allocates the buffer's
        // pointer table.
        juce::AudioBuffer<float> buffer(pointers, channels, frames);
        plugin->processBlock(buffer, out);
    }
    for (int c = 0; c < std::min(channels, 2); ++c)
        MixInto(dry[c], wet[c], frames, mix);
}
