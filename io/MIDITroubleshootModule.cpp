/*
 * Turns the family's rendered MIDI into rings over a key strip. OutputMidi keeps the latest values
 * per channel in relaxed atomics, and PaintBody turns them into ring outlines, with RingCentreX
 * and RingCentreY placing the centres. BuildPanel draws the key cells with the same measures as
 * RingCentreX, 24 cells of 1/32 starting at 0.25, so the two must change together. A stored note
 * of 0 means silence and hides the channel's rings.
 */
#include "io/MIDITroubleshootModule.h"

#include "core/DrawList.h"
#include "core/Sprite.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "io/AbstractMIDIOutputProcessor.h"

#include <cmath>

namespace
{
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr int kBrightnessController = 74;
constexpr float kVelocityLine = 0.005f;
constexpr float kPressureLine = 0.015f;
constexpr CanvasColor kWhite{255, 255, 255, 255};
constexpr CanvasColor kDarkRed{0x80, 0, 0, 255};
} // namespace

MIDITroubleshootModule::MIDITroubleshootModule(ModuleAPI& moduleApi, OndrelEngine& ondrelEngine)
    : AbstractMIDIOutputModule(moduleApi, ondrelEngine, true)
{
    processor = std::make_unique<AbstractProcessor>(renderModulations);
    // The atomics have no initialisers in the class; zeroing them here makes each channel start
    // silent.
    for (int c = 0; c < kChannels; ++c)
        for (std::atomic<float>* values : {note, bend, velocity, pressure, brightness})
            values[c].store(0.0f, std::memory_order_relaxed);
}

float MIDITroubleshootModule::RingCentreX(float noteNumber, float semitones)
{
    // One semitone is 0.75 / 24 = 1/32 of the panel, and 1/48 adds half a key: note 40 without
    // bend gives 0.25 + 0.75 / 48 = 0.2656, note 41 gives 0.2969.
    return ((noteNumber + semitones - static_cast<float>(kLowestKey)) / static_cast<float>(kKeys) + 1.0f / 48.0f) *
               0.75f +
           0.25f;
}

float MIDITroubleshootModule::RingCentreY(float controller)
{
    // A smaller y is higher up: controller 0 gives 0.57, 64 gives 0.45 and 127 about 0.33.
    return controller / 128.0f * -0.24f + 0.57f;
}

void MIDITroubleshootModule::OutputMidi(SignalBlock&, const OndrelFrame&, const juce::MidiBuffer& in, juce::MidiBuffer&)
{
    // Read once, so that each wheel message of the block is scaled by the same range; bends stored
    // earlier are not rescaled.
    const int32_t range = processor->bendRange.load();
    constexpr auto relaxed = std::memory_order_relaxed;
    for (const juce::MidiMessageMetadata event : in)
    {
        const uint8_t* d = event.data;
        if (event.numBytes < 2 || d[0] < 0x80 || d[0] >= 0xF0)
            continue; // channel-less messages change nothing
        const int c = d[0] & 0x0F;
        // The arrays hold eight channels, so indexes 8 to 15 must not reach them.
        if (c >= kChannels)
            continue;
        const int kind = d[0] & 0xF0;
        const bool threeBytes = event.numBytes >= 3;
        if (kind == 0x90 && threeBytes && d[2] > 0)
        {
            note[c].store(static_cast<float>(d[1]), relaxed);
            velocity[c].store(static_cast<float>(d[2]), relaxed);
        }
        else if ((kind == 0x80 || kind == 0x90) && threeBytes)
        {
            // In MIDI a note-on with velocity 0 is a note-off. Note 0 hides the rings, while bend,
            // pressure and brightness stay as they are for the next note.
            note[c].store(0.0f, relaxed);
            velocity[c].store(static_cast<float>(d[2]), relaxed);
        }
        else if (kind == 0xE0 && threeBytes)
        {
            // The low seven bits come first: bytes 0 and 64 give 64 * 128 = 8192, the wheel's
            // centre.
            const int32_t wheel = d[1] | (d[2] << 7);
            bend[c].store(static_cast<float>(PitchBendToSemitones(wheel, range)), relaxed);
        }
        else if (kind == 0xD0)
        {
            pressure[c].store(static_cast<float>(d[1]), relaxed);
        }
        else if (kind == 0xB0 && threeBytes && d[1] == kBrightnessController)
        {
            brightness[c].store(static_cast<float>(d[2]), relaxed);
        }
    }
}

void MIDITroubleshootModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    DrawList* keys = bodyTexture != nullptr ? bodyTexture->GetLayer(1) : nullptr;
    if (keys == nullptr)
        return;
    for (int k = 0; k < kKeys; ++k)
        keys->StripRampAlt(0.25f + static_cast<float>(k) / 32.0f, 0.3f, 1.0f / 32.0f, 0.3f, 0.2f, 0.6f, 0.2f, 0.0f,
                           0.5f);
}

PanelAppearance MIDITroubleshootModule::GetPanelStyle()
{
    PanelAppearance appearance = AbstractMIDIOutputModule::GetPanelStyle();
    appearance.width = 9.0f;
    appearance.colour = CanvasColor{0x20, 0x20, 0x20, 255};
    return appearance;
}

void MIDITroubleshootModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    // The panel with its key strip across the whole width, so that the rings
    // below land on their keys; the family's settings in the left 0.4.
    OndrelModule::PaintBody(panel, mouse, loop);
    PaintOutputSettings(api.LayoutRect(panel, 0.0f, 0.0f, 0.4f, 1.0f, 0.0f), mouse);

    constexpr auto relaxed = std::memory_order_relaxed;
    bool sounding[kChannels] = {};
    for (int c = 0; c < kChannels; ++c)
    {
        const float n = note[c].load(relaxed);
        // Decided once per frame: a note that arrives during painting must not make the loops
        // below draw a ring whose points were not computed in this frame.
        sounding[c] = n > 0.0f;
        if (!sounding[c])
            continue;
        const float x = RingCentreX(n, bend[c].load(relaxed));
        const float y = RingCentreY(brightness[c].load(relaxed));
        // Velocity 64 gives a vertical radius of 0.05; the horizontal one is a third of it.
        const float rv = velocity[c].load(relaxed) / 128.0f / 10.0f;
        const float rp = pressure[c].load(relaxed) / 128.0f / 10.0f;
        // 16 points, the last on the first: a closed outline.
        for (int k = 0; k < kRingPoints; ++k)
        {
            const float a = static_cast<float>(k) * kTwoPi / 15.0f;
            velocityRing[c][k][0] = x + std::cos(a) * rv / 3.0f;
            velocityRing[c][k][1] = y + std::sin(a) * rv;
            pressureRing[c][k][0] = x + std::cos(a) * rp / 3.0f;
            pressureRing[c][k][1] = y + std::sin(a) * rp;
        }
    }
    api.SetColour(kWhite);
    for (int c = 0; c < kChannels; ++c)
        if (sounding[c])
            api.DrawLine(panel, &velocityRing[c][0][0], kRingPoints, kVelocityLine, 0.0f, 1.0f, uint8_t{0});
    // A second pass over the channels, so that the dark red rings are drawn after all the white
    // ones.
    api.SetColour(kDarkRed);
    for (int c = 0; c < kChannels; ++c)
        if (sounding[c])
            api.DrawLine(panel, &pressureRing[c][0][0], kRingPoints, kPressureLine, 0.0f, 1.0f, uint8_t{0});
}
