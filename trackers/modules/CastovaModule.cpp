/*
 * Builds a frame of voices from datagrams received on a local UDP port and shows those voices on
 * the panel. On each block the audio thread silences the audio, holds the socket while it drains
 * the waiting datagrams through ApplyDatagram, and returns the module's own frame, which lives on
 * from block to block. PublishDisplay then copies the voices into atomics, the only way PaintBody
 * learns of them, so the painter never touches the frame itself. Binding happens in the
 * constructor or after a click on the warning, and retiring the module shuts the socket down for
 * good.
 */
#include "trackers/modules/CastovaModule.h"

#include "core/CanvasColor.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "io/NetworkFramePacket.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr int kHighestNote = 104;

// Every sample the block carries becomes 0, whatever its layout.
void Silence(SignalBlock& block)
{
    // The first layout the block reports is the one cleared. Whole arrays are filled, not just the
    // frames in use, so no old sample is left behind.
    if (SignalBlock::MonoArea* m = block.Mono())
        std::fill(std::begin(m->samples), std::end(m->samples), 0.0f);
    else if (SignalBlock::StereoArea* s = block.Stereo())
    {
        std::fill(std::begin(s->left), std::end(s->left), 0.0f);
        std::fill(std::begin(s->right), std::end(s->right), 0.0f);
    }
    else if (SignalBlock::EightChannelArea* e = block.EightChannels())
    {
        // Clears the four channel rows as one contiguous run, starting at the first sample of the
        // first row.
        std::fill(&e->low[0][0], &e->low[0][0] + 4 * SignalBlock::kMaxFrames, 0.0f);
        std::fill(&e->high[0][0], &e->high[0][0] + 4 * SignalBlock::kMaxFrames, 0.0f);
    }
    else if (SignalBlock::StereoBusArea* b = block.StereoBuses())
    {
        for (SignalBlock::StereoArea& bus : b->bus)
        {
            std::fill(std::begin(bus.left), std::end(bus.left), 0.0f);
            std::fill(std::begin(bus.right), std::end(bus.right), 0.0f);
        }
    }
    else if (SignalBlock::SplitArea* p = block.Split())
    {
        for (auto& part : p->part)
            std::fill(std::begin(part), std::end(part), 0.0f);
    }
}

float Clamp01(float value)
{
    // The finite test has to come first, since std::clamp hands a NaN back unchanged.
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}
} // namespace

CastovaModule::CastovaModule(ModuleAPI& moduleApi, int listenPort)
    : OndrelModule(moduleApi, kModuleKindTracker), port(listenPort)
{
    // Full room is made here so that reading on the audio thread never has to grow the buffer.
    packet.Expand(kReceiveBytes);
    seenIds.reserve(4 * kMaxFrameVoices);
    warningTexture = api.CreateTexture(1);
    iconTexture = api.CreateTexture(1);

    api.SetNoteRange(40, kHighestNote);
    api.SetInstrumentKind(kInstrumentNetwork);
    modulations[1].SetValue(1.0);
    // Maps -20..20 dB to 0..1, so 0 dB gives 0.5; DrawParameter turns the value back into dB for
    // the label.
    modulations[2].SetValue(Clamp01((api.GetInputGain() + 20.0f) / 40.0f));
    modulations[6].SetValue(Clamp01(api.GetGate()));

    // A port that is taken does not stop construction: the module runs on without datagrams, and
    // the banner stays until RetryBinding succeeds.
    if (!socket.Bind(port) && warningTexture != nullptr)
        warningTexture->DrawBanner(kWarningText);
}

// The socket closes first, then the frame and buffers go.
CastovaModule::~CastovaModule()
{
    socket.Shutdown();
}

bool CastovaModule::ExchangeDirty()
{
    // A block that runs between these two steps finds the socket unbound, reads nothing and still
    // returns the module's frame with its voices as they were.
    socket.Shutdown();
    return OndrelModule::ExchangeDirty();
}

void CastovaModule::Prepare(bool, int32_t rate, int32_t)
{
    sampleRate = rate;
}

bool CastovaModule::RetryBinding()
{
    // Also true when the port is already bound, so a repeated call does no harm. On failure the
    // banner is left in place and can be clicked again.
    if (!socket.Bind(port))
        return false;
    if (warningTexture != nullptr)
        warningTexture->Clear();
    return true;
}

OndrelFrame* CastovaModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* incoming)
{
    // Has to come before Silence, or a retired module would mute the audio it is meant to pass on.
    if (retired.load() != 0)
        return incoming;
    Silence(block);
    // Without an incoming frame the last known duration stays in use, which is 0 until the first
    // one arrives.
    if (incoming != nullptr)
        frameDuration = incoming->durationInMs;
    {
        // The inner braces end the hold on the socket before the display is published, so a thread
        // waiting to bind or shut down is kept waiting no longer than the reads and their
        // processing take.
        LoopbackReceiverSocket::ReadScope reads(socket);
        if (reads.Holds())
        {
            // Any UDP datagram fits the buffer whole, so one longer than a
            // packet may be is seen at its full length and dropped, never
            // read cut to its first records.
            for (int n = reads.Read(packet.data, kReceiveBytes); n > 0; n = reads.Read(packet.data, kReceiveBytes))
            {
                packet.size = n;
                ApplyDatagram(packet.data, packet.size);
            }
        }
        packet.size = 0;
    }
    PublishDisplay();
    // The module keeps ownership: the caller gets a pointer to a member, whose contents change
    // with the next block.
    return &frame;
}

bool CastovaModule::ApplyDatagram(const uint8_t* bytes, int size)
{
    // A negative count marks a dropped datagram and leaves the frame as it was. A count of 0 is
    // accepted: no id is named, so KeepOnly ends every voice.
    const int count = NetworkFramePacket::CountUsableRecords(bytes, size);
    if (count < 0)
        return false;
    // clear keeps the capacity reserved in the constructor, so collecting the ids again needs no
    // allocation.
    seenIds.clear();
    for (int r = 0; r < count; ++r)
    {
        const NetworkFramePacket::Record record = NetworkFramePacket::ReadRecord(bytes, r);
        FrameVoice voice;
        // A pitch beyond every note starts nothing (its note is refused) and
        // reaches a voice already sounding only clamped to the note range.
        voice.Start(record.id, NetworkFramePacket::NoteOfPitch(record.pitch),
                    NetworkFramePacket::PitchInNoteRange(record.pitch), record.amplitude, record.brightness, 0,
                    record.extra);
        // Set before TrackVoice, which needs the age to tell a new note from a running one: an
        // unknown id arriving with age 5 starts no voice.
        voice.age = record.age;
        frame.TrackVoice(voice, frameDuration, seenIds);
    }
    // Runs once per datagram, not once per block. If two are waiting, the first naming ids 1 and 2
    // and the second 2 and 3, voice 1 ends with the second.
    frame.KeepOnly(seenIds);
    return true;
}

void CastovaModule::PublishDisplay()
{
    // Counts on the live voices standing at the front of the array, since the first n entries are
    // the ones copied.
    const int n = std::min(frame.notes.LiveCount(), kDisplayVoices);
    for (int i = 0; i < n; ++i)
    {
        const FrameVoice& v = frame.notes.voices[i];
        displayAges[i].store(v.age, std::memory_order_relaxed);
        displayPitches[i].store(v.pitch.Newest(), std::memory_order_relaxed);
        // Shows no voice below an amplitude of 1: 0.2 is published as 1, while 30 stays 30.
        displayAmplitudes[i].store(std::max(v.amplitude.Newest(), 1.0f), std::memory_order_relaxed);
    }
    displayCount.store(n, std::memory_order_relaxed);
}

// Panel ------------------------------------------------------------------------

void CastovaModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    if (headerTexture == nullptr)
        return;
    if (DrawList* colour = headerTexture->GetLayer(0))
    {
        colour->SetColour(ColorGrey(GetStyle().labelColor));
        colour->Text("BY  CORVANE", 0.0f, 0.44f, 1.0f, 0.25f, 1, 1);
    }
}

void CastovaModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    api.SetColourARGB(0xff306022u);
    OndrelModule::PaintBody(panel, mouse, loop);
    const Canvas2::Style& style = GetStyle();

    // The banner's content doubles as the connection state: it is drawn when a bind fails and
    // cleared when one succeeds, so an empty texture means there is nothing to warn about or
    // click.
    if (warningTexture != nullptr && !warningTexture->IsEmpty())
    {
        const Sprite warning = panel.SubRect(0.05f, 0.6f, 0.9f, 0.11f);
        api.DrawSprite(warning, warningTexture, 0.0f, 0.0f);
        if (mouse.Over(warning) && mouse.mute == 0 && mouse.clicked > 0)
            RetryBinding();
    }

    float ages[kDisplayVoices], pitches[kDisplayVoices], amplitudes[kDisplayVoices];
    // Entries from count on are left uninitialised, so DrawPrism must be given this same count.
    const int count = std::clamp(displayCount.load(std::memory_order_relaxed), 0, kDisplayVoices);
    for (int i = 0; i < count; ++i)
    {
        ages[i] = static_cast<float>(displayAges[i].load(std::memory_order_relaxed));
        pitches[i] = displayPitches[i].load(std::memory_order_relaxed);
        amplitudes[i] = displayAmplitudes[i].load(std::memory_order_relaxed);
    }
    const Sprite display = panel.SubRect(0.0f, 0.1f, 1.0f, 0.44f);
    // There is no audio input to show, hence the meter of 0 and the null input beam.
    DrawPrism(kInstrumentGuitar, *this, display, displayLowestNote, 0.0f, ages, pitches, amplitudes, count, nullptr,
              noteBeams, secondBeams, style.flat != 0, mouse);

    // Drawn on the first paint that has the texture; iconState then stays 0 and later paints reuse
    // the result.
    if (iconState != 0 && iconTexture != nullptr)
    {
        iconState = 0;
        iconTexture->Clear();
        // A shade darker than the background: 0.9 becomes 0.85 in the flat style and 0.8
        // otherwise.
        const float grey = style.backgroundColor - (style.flat != 0 ? 0.05f : 0.1f);
        iconTexture->DrawIcon(1, 0.1f, 0.11f, 1.0f, -0.78f, 0.0f, 0.0f, grey);
    }
    api.DrawSprite(display, iconTexture, 0.0f, 0.0f);
}

void CastovaModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr || i < 0 || i >= kParameters)
        return;
    const Canvas2::Style& style = GetStyle();
    const double held = modulations[i].Value();
    // A non-finite value becomes 0 here, because converting a NaN to int for the labels below
    // would be undefined.
    const float value = std::isfinite(held) ? static_cast<float>(std::clamp(held, 0.0, 1.0)) : 0.0f;
    char text[32];
    switch (i)
    {
        case 0: texture->DrawKnob(value, 0, selected, style, "?", nullptr); break;
        case 2:
            // floor(x + 0.5) rounds to the nearest dB below zero too: 0.26 gives -9.6 and shows
            // -10, where a plain cast would give -9.
            std::snprintf(text, sizeof text, "%ddB", static_cast<int>(std::floor(value * 40.0f - 20.0f + 0.5f)));
            texture->DrawKnob(value, 0, selected, style, "INPUT GAIN", text);
            break;
        case 6: texture->DrawKnob(value, 0, selected, style, "GATE", nullptr); break;
        case 8:
        {
            // The knob spans -90 to -70 dB, so 0.5 reads -80.
            int n = static_cast<int>(std::floor(value * 20.0f - 90.0f + 0.5f));
            if (n < -98)
                n = -99;
            std::snprintf(text, sizeof text, "%ddB", n);
            texture->DrawKnob(value, 0, selected, style, "NOISE FLOOR", text);
            break;
        }
        case 9: texture->DrawButton(false, style, nullptr); break;
        default: break;
    }
}
