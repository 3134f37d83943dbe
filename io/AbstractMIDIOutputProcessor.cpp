/*
 * Turns a block's note frame into MIDI. ProcessNoteFrame stores the frame in `current`;
 * ProcessAudioFrame then compares the settings with the last block's, puts a reset sequence into
 * `out` when one is due, and renders after it. Legacy mode renders the converted `chromatic`
 * frame, the other modes `current` itself. `previous`, the voice map and the controller table
 * carry state from one block to the next.
 */
#include "io/AbstractMIDIOutputProcessor.h"

#include <algorithm>

namespace
{
void Controller(juce::MidiBuffer& out, int channel, int number, int value)
{
    // The mask keeps the data byte within 7 bits, so 128 would be sent as 0.
    out.addEvent(juce::MidiMessage::controllerEvent(channel, number, value & 0x7f), 0);
}

// Registered parameter number, value without its LSB: 100 (LSB) and 101
// (MSB) of the number, then data entry 6, as juce::MidiRPNGenerator orders
// them.
void Rpn(juce::MidiBuffer& out, int channel, int number, int value)
{
    Controller(out, channel, 100, number & 0x7f);
    Controller(out, channel, 101, number >> 7);
    Controller(out, channel, 6, value);
}

constexpr int kZoneLayoutRpn = 6;
constexpr int kPitchBendSensitivityRpn = 0;
constexpr int kMpeMemberChannels = 8;
constexpr int kMasterBendRange = 2;
} // namespace

AbstractMIDIOutputModule::AbstractProcessor::AbstractProcessor(const ParameterRecord* parameterRecords)
    : params(parameterRecords)
{
    // The array has no initialiser in the class, and a knob left at 0 would mean a hosted
    // plug-in's parameter 0, not "none".
    for (auto& assignment : knobAssignments)
        assignment.store(kNoAssignment);
    out.ensureSize(kOutputBytes);
}

OndrelFrame* AbstractMIDIOutputModule::AbstractProcessor::ProcessNoteFrame(OndrelFrame* frame)
{
    // On null, `current` keeps the last frame, which is then rendered again.
    if (frame != nullptr && frame != &current)
        current = *frame;
    return &current;
}

OndrelFrame* AbstractMIDIOutputModule::AbstractProcessor::ProcessAudioFrame(SignalBlock& block, OndrelFrame*,
                                                                            const TransportState& position)
{
    // 1. This block's settings.
    const uint8_t isMpe = mpe.load() != 0 ? 1 : 0;
    const uint8_t isMultiChannel = multiChannel.load() != 0 ? 1 : 0;
    const bool legacy = isMpe == 0 && isMultiChannel == 0;
    // Outside legacy mode the channel counts as 0, so moving its parameter there causes no reset.
    const int32_t channel = legacy ? AbstractMIDIOutputModule::LegacyChannelOf(params[1].Value()) : 0;
    const int32_t range = bendRange.load();
    const int32_t pressure = pressureMode.load();
    const bool liftOffPressure = liftOff.load() != 0;

    // 2. A new format, channel or range starts over: what sounds ends, and the
    // receiver is set up again.
    const auto noteChange = [this](auto& last, auto now) {
        if (last == now)
            return;
        // Conversion starts voices only for input of age 1, so with the map emptied a note held
        // across the change stays silent in legacy mode until it is struck again.
        chromaticIdMap.clear();
        chromatic.notes.count = 0;
        current.notes.count = 0;
        last = now;
        resend.exchange(1);
    };
    // The last* fields start equal to the default settings, so the first block's reset comes from
    // `resend` starting at 1, not from these checks.
    noteChange(lastMpe, isMpe);
    noteChange(lastMultiChannel, isMultiChannel);
    noteChange(lastChannel, channel);
    noteChange(lastBendRange, range);

    // 3. and 7. The renderer's settings.
    MidiRenderSettings settings;
    settings.bendRange = range;
    settings.pairLimit = kLegatoLimit;
    settings.pressureMode = pressure;
    settings.liftOffPressure = liftOffPressure;
    settings.mpe = isMpe != 0;
    settings.multiChannel = isMultiChannel != 0;
    settings.channel = channel;
    settings.sampleRate = static_cast<double>(sampleRate);
    settings.blockLength = block.frames;
    settings.songPosition = static_cast<float>(position.songPosition);
    settings.strike = &params[2];
    settings.pressure = &params[3];
    settings.timbre = &params[4];
    settings.glide = &params[5];
    CollectControllerSlots(settings.slots);

    // 4. and 5.
    out.clear();
    // Reading and clearing in one step keeps a request that arrives later for the next block. This
    // stands before the render because events at the same sample keep the order they were added
    // in, so the reset precedes the notes.
    if (resend.exchange(0) != 0)
    {
        AppendResetSequence(out, isMpe != 0, range);
        // The receiver has just reset its controllers: whatever the knobs
        // hold is sent again.
        controllerTable.Reset();
    }

    // 6. to 9.
    OndrelFrame* rendered = &current;
    if (legacy)
    {
        ConvertToChromatic(current, chromatic, range, chromaticIdMap);
        rendered = &chromatic;
    }
    RenderFrameToMidi(*rendered, previous, voiceMap, settings, out, &controllerTable);
    // Must follow the render, which needs the last block's frame here and would otherwise get the
    // same frame twice.
    previous = *rendered;
    return rendered;
}

void AbstractMIDIOutputModule::AbstractProcessor::AppendResetSequence(juce::MidiBuffer& out, bool mpe,
                                                                      int32_t bendRange)
{
    for (int channel = 1; channel <= 16; ++channel)
        Controller(out, channel, 120, 0); // all sound off
    for (int channel = 1; channel <= 16; ++channel)
        Controller(out, channel, 121, 0); // reset all controllers

    // Both zones cleared (juce::MPEMessages::clearAllZones).
    Rpn(out, 1, kZoneLayoutRpn, 0);
    Rpn(out, 16, kZoneLayoutRpn, 0);
    if (mpe)
    {
        // The lower zone of juce::MPEMessages::setZoneLayout; MPEZoneLayout
        // keeps bend ranges within 0..96.
        Rpn(out, 1, kZoneLayoutRpn, kMpeMemberChannels);
        // Channel 2 is the lower zone's first member, and the range sent there holds for the
        // zone's members; a range of 100 goes out as 96.
        Rpn(out, 2, kPitchBendSensitivityRpn, std::clamp(bendRange, 0, 96));
        Rpn(out, 1, kPitchBendSensitivityRpn, kMasterBendRange);
        return;
    }
    // Pitch-bend sensitivity on channel 1, then the null parameter.
    Controller(out, 1, 101, 0);
    Controller(out, 1, 100, 0);
    Controller(out, 1, 6, bendRange);
    Controller(out, 1, 38, 0);
    // With the null parameter selected, later data entry messages cannot alter the bend range.
    Controller(out, 1, 101, 127);
    Controller(out, 1, 100, 127);
}

// Packs the MIDI assignments to the front: -1000, -74, 3, -1 gives controller 74 with knob 1's
// parameter, controller 1 with knob 3's, then two empty slots. Assignments after the fourth match
// are ignored.
void AbstractMIDIOutputModule::AbstractProcessor::CollectControllerSlots(ControllerSlot slots[4]) const
{
    int used = 0;
    for (int slot = 0; slot < kKnobs && used < 4; ++slot)
    {
        const int32_t assignment = knobAssignments[slot].load();
        if (assignment >= -127 && assignment <= -1)
            slots[used++] = {-assignment, &params[kFirstKnobParameter + slot]};
    }
    for (; used < 4; ++used)
        slots[used] = {0, nullptr};
}

MidiOutputMode AbstractMIDIOutputModule::AbstractProcessor::GetMode() const
{
    return MidiOutputModeFromFlags(mpe.load() != 0, multiChannel.load() != 0);
}

// Mpe sets both flags and Legacy clears both. The next block notices the change itself, so
// `resend` need not be set here.
void AbstractMIDIOutputModule::AbstractProcessor::SetMode(MidiOutputMode mode)
{
    mpe.exchange(mode == MidiOutputMode::Mpe ? 1 : 0);
    multiChannel.exchange(mode != MidiOutputMode::Legacy ? 1 : 0);
}
