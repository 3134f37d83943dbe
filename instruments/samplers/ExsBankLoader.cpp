/*
 * Turns a parsed EXS instrument into the groups and regions of an SFZBank. LoadEXSBank reads the
 * whole file first, so a failure returns before the bank is touched; it then takes the groups in
 * index order, scans the full zone list for each one, and has RegionOfZone convert every zone that
 * names it.
 */
#include "instruments/samplers/ExsBankLoader.h"

#include "core/CanvasColor.h"
#include "instruments/samplers/ExsInstrument.h"

#include <algorithm>

namespace
{
SfzRegion RegionOfZone(const ExsZone& zone, const std::vector<ExsSample>& samples)
{
    SfzRegion region;
    // The sign test comes first because -1 cast to size_t would be a huge index. With 3 samples,
    // indices 0 to 2 are known; others use the blank sample.
    const bool known = zone.sampleIndex >= 0 && static_cast<size_t>(zone.sampleIndex) < samples.size();
    const ExsSample none;
    const ExsSample& sample = known ? samples[static_cast<size_t>(zone.sampleIndex)] : none;
    region.sample =
        juce::String::fromUTF8(sample.folder.c_str()) + "/" + juce::String::fromUTF8(sample.fileName.c_str());
    region.flag = zone.option;
    region.keyCentre = zone.rootKey;
    region.offset = zone.sampleStart;
    region.end = zone.sampleEnd;
    region.lokey = zone.keyLow;
    region.hikey = zone.keyHigh;
    region.lovel = zone.velocityLow;
    region.hivel = zone.velocityHigh;
    region.gain = DBToGain(static_cast<float>(std::clamp(zone.volume, -100, 32)), -100.0f);
    if (zone.loopOn)
    {
        region.loopStart = zone.loopStart;
        // A loop end of 50000 with a sample end of 44100 becomes 44100.
        region.loopEnd = std::min(zone.loopEnd, zone.sampleEnd);
    }
    return region;
}
} // namespace

bool LoadEXSBank(const juce::String& path, SFZBank& bank)
{
    ExsInstrument instrument;
    if (!ReadEXSInstrument(instrument, path.toStdString()))
        return false;
    for (size_t g = 0; g < instrument.groups.size(); ++g)
    {
        SfzGroup group;
        group.label = juce::String::fromUTF8(instrument.groups[g].name.c_str());
        for (const ExsZone& zone : instrument.zones)
            if (zone.groupIndex >= 0 && static_cast<size_t>(zone.groupIndex) == g)
                group.regions.push_back(RegionOfZone(zone, instrument.samples));
        bank.groups.push_back(std::move(group));
    }
    return true;
}
