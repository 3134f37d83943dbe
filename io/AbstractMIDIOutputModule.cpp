/*
 * Runs the block pass and keeps the shared state of the modules that turn note frames into MIDI.
 * The constructor sets the default sources and makes the panel textures. For each block the
 * processor renders the frame and fills its out buffer, which then goes to the derived module
 * through OutputMidi together with an emptied spare buffer. ObserveFrame keeps a copy of the
 * loudest voice, from which the panel works out the values it displays.
 */
#include "io/AbstractMIDIOutputModule.h"

#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "io/AbstractMIDIOutputProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// Room of the spare buffer handed to OutputMidi, so that a derived module
// that fills it does not allocate on the audio thread.
constexpr int kSpareBytes = 4096;
} // namespace

AbstractMIDIOutputModule::AbstractMIDIOutputModule(ModuleAPI& moduleApi, OndrelEngine& ondrelEngine,
                                                   bool withOutputSettings)
    : OndrelModule(moduleApi, kModuleKindInstrument), engine(ondrelEngine), hasOutputSettings(withOutputSettings)
{
    separatorTexture = api.CreateTexture(1);
    bendRangeTexture = api.CreateTexture(1);
    pressureTexture = api.CreateTexture(1);
    formatTexture = api.CreateTexture(1);
    channelTexture = api.CreateTexture(1);
    panelWidth = hasOutputSettings ? 4 : 2;

    modulations[0].SetValue(1.0);
    modulations[1].SetValue(0.0);
    // Parameters 2 to 4 take Modulator(parameter - 1), the same mapping PaintOutputSettings uses
    // when it restores a source.
    modulations[2] = Modulator(1); // strike
    modulations[3] = Modulator(2); // pressure
    modulations[4] = Modulator(3); // brightness, off until raised
    modulations[4].SetValue(0.0);
    modulations[5].SetValue(0.5); // glide centred
    for (int p = 6; p <= 9; ++p)
        modulations[p].SetValue(0.0);
    api.SetPortType(0, 0, 4);
    for (int p = 1; p < kModuleParameters; ++p)
        api.SetPortType(0, p, 6);

    if (separatorTexture != nullptr)
    {
        const Canvas2::Style& style = api.GetStyle();
        const float grey = style.backgroundColor - (style.flat != 0 ? 0.025f : 0.05f);
        separatorTexture->Clear();
        separatorTexture->FillBox(Texture::Rect{}, 0.0f, 0.0f, grey);
    }
    spareMidi.ensureSize(kSpareBytes);
}

AbstractMIDIOutputModule::~AbstractMIDIOutputModule()
{
    // The processor goes before the widgets, and both go while this object's members still exist,
    // since a KnobWidget holds a reference to its owner. The processor's full type must be known
    // here, as the class header just declares it.
    processor.reset();
    for (int i = kWidgets - 1; i >= 0; --i)
        widgets[i].reset();
}

const FrameVoice* AbstractMIDIOutputModule::FindLoudestVoice(const OndrelFrame* frame)
{
    float best = 0.0f;
    const FrameVoice* loudest = nullptr;
    const int count = frame != nullptr ? frame->notes.LiveCount() : 0;
    for (int i = 0; i < count; ++i)
    {
        const FrameVoice& voice = frame->notes.voices[i];
        // The floor of 1 makes quiet voices tie, and the strict comparison keeps the first of
        // them: amplitudes 0.2 and 0.9 pick the first voice, 0.9 and 1.5 the second. Any voice
        // beats the starting 0, so null means there were none.
        const float level = std::fmax(voice.amplitude.Newest(), 1.0f);
        if (level > best)
        {
            best = level;
            loudest = &voice;
        }
    }
    return loudest;
}

void AbstractMIDIOutputModule::ObserveFrame(OndrelFrame* frame)
{
    const FrameVoice* loudest = FindLoudestVoice(frame);
    // The voice is copied because the panel reads it later, on the render thread. Without voices
    // it falls back to a default FrameVoice, so an old note does not linger in the display.
    loudestVoice = loudest != nullptr ? *loudest : FrameVoice();
}

bool AbstractMIDIOutputModule::IsBypassed()
{
    return modulations[0].Value() < 0.5;
}

void AbstractMIDIOutputModule::Prepare(bool, int32_t rate, int32_t)
{
    // The rate is kept twice: here for the panel's VoiceValue calls, and in the processor for
    // rendering.
    sampleRate = static_cast<double>(rate);
    processor->sampleRate = rate;
}

OndrelFrame* AbstractMIDIOutputModule::ProcessNoteFrame(OndrelFrame* frame)
{
    return processor->ProcessNoteFrame(frame);
}

OndrelFrame* AbstractMIDIOutputModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    const TransportState position = api.GetPosition();
    // This call must come before OutputMidi, which receives its result and the processor's out
    // buffer. The result is dereferenced, so the processor must not return null.
    OndrelFrame* rendered = processor->ProcessAudioFrame(block, frame, position);
    spareMidi.clear();
    OutputMidi(block, *rendered, processor->out, spareMidi);
    return rendered;
}

PanelAppearance AbstractMIDIOutputModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = static_cast<float>(panelWidth);
    appearance.second = 0;
    appearance.colour = CanvasColor{0, 0, 0, 255};
    appearance.switchMode = 0;
    return appearance;
}

int AbstractMIDIOutputModule::LegacyChannelOf(double value)
{
    // Value 0 gives channel 1, 0.5 gives floor(8.0) + 1 = 9, and 1 gives 16. Clamping comes before
    // the cast because converting an out-of-range double to int is undefined; NaN and infinity
    // give channel 1.
    const double channel = std::floor(value * 15.0 + 0.5) + 1.0;
    return std::isfinite(channel) ? static_cast<int>(std::clamp(channel, 1.0, 16.0)) : 1;
}

MidiOutputMode AbstractMIDIOutputModule::GetOutputMode() const
{
    return processor->GetMode();
}
