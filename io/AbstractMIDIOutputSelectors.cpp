// What the output module's five reels read and set: format, bend range,
// pressure, lift-off pressure and legacy channel.
#include "framework/ModuleAPI.h"
#include "io/AbstractMIDIOutputModule.h"
#include "io/AbstractMIDIOutputProcessor.h"

#include <algorithm>

void AbstractMIDIOutputModule::UncableChannel()
{
    api.Disconnect(PluginHostID(0), 1, 0);
}

std::string AbstractMIDIOutputModule::BendRangeName(int i)
{
    // `i` indexes kBendRanges unchecked, so it must be a valid option.
    return i == 0 ? "NO BENDS" : "BEND RANGE " + std::to_string(kBendRanges[i]);
}

std::string AbstractMIDIOutputModule::ChannelName(int i)
{
    return "CHANNEL " + std::to_string(i + 1);
}

// MPE is tested first because format 2 sets both flags; testing multiChannel first would report it
// as 1.
int AbstractMIDIOutputModule::SelectedFormat() const
{
    if (processor->mpe.load() != 0)
        return 2;
    return processor->multiChannel.load() != 0 ? 1 : 0;
}

void AbstractMIDIOutputModule::SetFormat(int i)
{
    UncableChannel();
    processor->mpe.exchange(i == 2 ? 1 : 0);
    // Format 0 clears both flags, 1 sets only this one and 2 sets both.
    processor->multiChannel.exchange(i > 0 ? 1 : 0);
}

int AbstractMIDIOutputModule::SelectedBendRange() const
{
    const int32_t range = processor->bendRange.load();
    const auto found = std::find(std::begin(kBendRanges), std::end(kBendRanges), range);
    // A range that is not in the table shows as option 0, while the processor keeps its own value.
    return found != std::end(kBendRanges) ? static_cast<int>(found - std::begin(kBendRanges)) : 0;
}

void AbstractMIDIOutputModule::SetBendRange(int i)
{
    processor->bendRange.exchange(kBendRanges[i]);
}

int AbstractMIDIOutputModule::SelectedPressure() const
{
    return processor->pressureMode.load();
}

void AbstractMIDIOutputModule::SetPressure(int i)
{
    // The option index is stored unchanged, so the reel's order must match the pressure mode
    // values.
    processor->pressureMode.exchange(i);
}

int AbstractMIDIOutputModule::SelectedLiftOff() const
{
    return processor->liftOff.load() != 0 ? 1 : 0;
}

void AbstractMIDIOutputModule::SetLiftOff(int i)
{
    processor->liftOff.exchange(i != 0 ? 1 : 0);
}

void AbstractMIDIOutputModule::SetLegacyChannel(int i)
{
    UncableChannel();
    // Spreads the 16 channels over 0..1: index 0 gives 0.0, index 9 (channel 10) 0.6 and index 15
    // 1.0.
    modulations[1].SetValue(std::clamp(static_cast<double>(i) / 15.0, 0.0, 1.0));
}
