/*
 * Writes the changed or cabled parameter records of a module as text lines and reads them back.
 * Write asks IsKept about each record and saves the kept ones under "p" and their index. Restore
 * goes through the lines in file order, checks key, port type and content, and only then changes
 * the record through LoadParameterState, so a bad line is skipped without stopping the rest.
 */
#include "framework/SlotParameterState.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "framework/ModuleAPI.h"
#include "framework/OndrelModule.h"
#include "framework/ParameterCables.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{
bool IsSource(OndrelModule& module, int i)
{
    return module.api.GetPortType(module.api.GetHost().host, i) == kPortSource;
}

bool IsCabled(OndrelModule& module, const ParameterRecord& record)
{
    const std::pair<int, int> source = module.api.FindParameter(record);
    return source.first >= 0 && source.second >= 0;
}

// Bit for bit, so a value the module left alone never counts as changed.
bool SameValue(float a, float b)
{
    // With == a NaN would differ from itself; here equal bits are equal, while 0.0 and -0.0 count
    // as different.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A cable is kept even when the module was constructed with it. A plain value is kept when the
// record was of another kind at construction or x1 has changed, say from 0.5 to 0.4.
bool IsKept(OndrelModule& module, int i, const ParameterRecord& constructed)
{
    if (IsSource(module, i))
        return false;
    const ParameterRecord& record = module.modulations[i];
    if (IsCabled(module, record))
        return true;
    return record.kind == 0 && (constructed.kind != 0 || !SameValue(record.x1, constructed.x1));
}

// The record index of a key "p0" .. "p23"; -1 for any other key.
int IndexOf(const std::string& key)
{
    // At most two digits get through, so the sum below cannot overflow.
    if (key.size() < 2 || key.size() > 3 || key[0] != 'p')
        return -1;
    int index = 0;
    for (size_t k = 1; k < key.size(); ++k)
    {
        if (key[k] < '0' || key[k] > '9')
            return -1;
        // "p23" gives 2, then 2 * 10 + 3 = 23; "p5" and "p05" both give 5, and "p24" is refused by
        // the range test below.
        index = index * 10 + (key[k] - '0');
    }
    return index < SlotParameterState::kRecords ? index : -1;
}

// A value line holds one term that reads as a number, all of it.
bool HoldsNumber(const StateTextNode& entry)
{
    if (!entry.value.empty() || entry.childCount != 1)
        return false;
    const std::string& text = entry.Child(0)->name;
    size_t used = 0;
    const double number = ParseStateNumber(text.c_str(), &used);
    // The whole term must be used up, so "0.4x" is refused although it starts with a number; so
    // are infinities and NaN.
    return used > 0 && used == text.size() && std::isfinite(number);
}

// The node a cable line names its source in (the older form keeps it in a
// "source" child), or null for a value line.
const StateTextNode* CableSource(const StateTextNode& entry)
{
    if (const StateTextNode* source = entry.FindChild("source"))
        return source;
    return entry.value == "Cable" ? &entry : nullptr;
}

bool SoundCable(const StateTextNode& source)
{
    // A missing entry reads as -1 and fails the range test, just like a wrong one.
    const int host = source.GetInt("host", -1);
    const int parameter = source.GetInt("parameter", -1);
    return host >= 1 && host < ParameterCables::kHosts && parameter >= 0 &&
           parameter < ParameterCables::kSearchedParameters;
}
} // namespace

namespace SlotParameterState
{
bool Write(ByteBuffer& writer, OndrelModule& module, const ParameterRecord (&constructed)[kRecords])
{
    bool any = false;
    // Looks for a first kept record before anything is written, so that a module with none leaves
    // no empty block behind.
    for (int i = 0; i < kRecords && !any; ++i)
        any = IsKept(module, i, constructed[i]);
    if (!any)
        return false;
    writer.WriteString((std::string(kEntryKey) + " :\n").c_str());
    writer.WriteString("{\n");
    for (int i = 0; i < kRecords; ++i)
        if (IsKept(module, i, constructed[i]))
            module.SaveParameterCable(writer, ("p" + std::to_string(i)).c_str(), i);
    writer.WriteString("}\n");
    return true;
}

int Restore(OndrelModule& module, const StateTextNode* block)
{
    const StateTextNode* entries = block != nullptr ? block->FindChild(kEntryKey) : nullptr;
    if (entries == nullptr)
        return 0;
    int restored = 0;
    for (int c = 0; c < entries->childCount; ++c)
    {
        const StateTextNode& entry = *entries->Child(c);
        const int i = IndexOf(entry.name);
        if (i < 0 || IsSource(module, i))
            continue;
        if (const StateTextNode* source = CableSource(entry))
        {
            if (!SoundCable(*source))
                continue;
        }
        else if (!HoldsNumber(entry) || module.modulations[i].kind != 0)
        {
            continue;
        }
        // A copy, so the call gets the values from before the load even if it changes the record.
        // Two lines for one record are applied in turn, and each success is counted.
        const ParameterRecord current = module.modulations[i];
        if (OndrelModule::LoadParameterState(module, &entry, i, current))
            ++restored;
    }
    return restored;
}
} // namespace SlotParameterState
