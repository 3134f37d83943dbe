// The output module's five selectors: format, bend range, pressure, lift-off
// pressure and legacy channel.
#include "framework/ModuleAPI.h"
#include "io/AbstractMIDIOutputModule.h"
#include "io/AbstractMIDIOutputProcessor.h"

#include <algorithm>

namespace
{
std::string OptionOrDash(const char* const* options, int count, int i)
{
    return i >= 0 && i < count ? options[i] : "-";
}

// A cable on the channel parameter becomes a plain value holding the cable's
// value; the format and channel choices override what the cable said.
void UncableChannel(AbstractMIDIOutputModule& module)
{
    module.api.Disconnect(PluginHostID(0), 1, 0);
}
} // namespace

AbstractMIDIOutputModule::FormatSelector::FormatSelector(AbstractMIDIOutputModule* owner)
    : module(owner), options{"MIDI 1.0 LEGACY", "MIDI 1.0 MULTI-CHANNEL", "MIDI MPE"}
{
}

std::string AbstractMIDIOutputModule::FormatSelector::GetItemName(int i)
{
    return i >= 0 && i < GetNumItems() ? options[static_cast<size_t>(i)].toStdString() : std::string();
}

void AbstractMIDIOutputModule::FormatSelector::DoAction(int i)
{
    UncableChannel(*module);
    module->processor->mpe.exchange(i == 2 ? 1 : 0);
    module->processor->multiChannel.exchange(i > 0 ? 1 : 0);
}

int AbstractMIDIOutputModule::FormatSelector::SelectedIndex()
{
    if (module->processor->mpe.load() != 0)
        return 2;
    return module->processor->multiChannel.load() != 0 ? 1 : 0;
}

std::string AbstractMIDIOutputModule::BendRangeSelector::GetItemName(int i)
{
    static const char* const names[] = {"NO BENDS",      "BEND RANGE 1",  "BEND RANGE 2",
                                        "BEND RANGE 4",  "BEND RANGE 8",  "BEND RANGE 12",
                                        "BEND RANGE 24", "BEND RANGE 36", "BEND RANGE 48"};
    return OptionOrDash(names, 9, i);
}

void AbstractMIDIOutputModule::BendRangeSelector::DoAction(int i)
{
    if (i >= 0 && i < 9)
        module->processor->bendRange.exchange(kRanges[i]);
}

int AbstractMIDIOutputModule::BendRangeSelector::SelectedIndex()
{
    const int32_t range = module->processor->bendRange.load();
    const auto found = std::find(std::begin(kRanges), std::end(kRanges), range);
    return found != std::end(kRanges) ? static_cast<int>(found - std::begin(kRanges)) : 0;
}

std::string AbstractMIDIOutputModule::AftertouchSelector::GetItemName(int i)
{
    static const char* const names[] = {"NO PRESSURE", "CHANNEL PRESSURE", "AFTER TOUCH"};
    return OptionOrDash(names, 3, i);
}

void AbstractMIDIOutputModule::AftertouchSelector::DoAction(int i)
{
    if (i >= 0 && i < 3)
        module->processor->pressureMode.exchange(i);
}

int AbstractMIDIOutputModule::AftertouchSelector::SelectedIndex()
{
    return module->processor->pressureMode.load();
}

std::string AbstractMIDIOutputModule::ReleasePressureSelector::GetItemName(int i)
{
    static const char* const names[] = {"NO LIFT-OFF PRESSURE", "LIFT-OFF PRESSURE"};
    return OptionOrDash(names, 2, i);
}

void AbstractMIDIOutputModule::ReleasePressureSelector::DoAction(int i)
{
    module->processor->liftOff.exchange(i != 0 ? 1 : 0);
}

int AbstractMIDIOutputModule::ReleasePressureSelector::SelectedIndex()
{
    return module->processor->liftOff.load() != 0 ? 1 : 0;
}

std::string AbstractMIDIOutputModule::ChannelSelector::GetItemName(int i)
{
    return i >= 0 && i < 16 ? "CHANNEL " + std::to_string(i + 1) : std::string();
}

void AbstractMIDIOutputModule::ChannelSelector::DoAction(int i)
{
    UncableChannel(*module);
    module->modulations[1].SetValue(std::clamp(static_cast<double>(i) / 15.0, 0.0, 1.0));
}
