/*
 * Builds and looks up cables in a flat table of parameter records, where a cable is a record whose
 * link points at another record. MakeCable and DisconnectedRecord both start from FreshRecord and
 * hand the result back without writing to the table. FindLinkTarget and IsLinked compare
 * addresses, so they recognise links only into the very table they are given.
 */
#include "framework/ParameterCables.h"

#include <algorithm>

namespace ParameterCables
{
ParameterRecord FreshRecord(int32_t kind)
{
    ParameterRecord record; // the levels of a fresh record, every pointer null
    record.kind = kind;
    return record;
}

bool MakeCable(ParameterRecord* table, int hostA, int parameterA, int hostB, int parameterB, Position& target,
               ParameterRecord& record)
{
    if (table == nullptr)
        return false;
    Position source;
    if (hostB == kInputHost)
    {
        target = {hostA, parameterA};
        source = {kInputHost, parameterB};
    }
    else
    {
        target = {hostB, parameterB};
        source = {hostA, parameterA};
        if (hostA == 26 && hostB == 26 && parameterB > 3)
            return false;
    }
    // Tested before the source index is turned into an address below, so a bad position never
    // becomes a pointer.
    if (!InTable(target.host, target.parameter) || !InTable(source.host, source.parameter))
        return false;

    record = FreshRecord(kCableKind);
    // Records lie host after host: source (32, 4) is record 32 * 100 + 4 = 3204.
    record.link = &table[source.host * kParameters + source.parameter];
    record.linkHost = source.host;
    record.linkParameter = source.parameter;
    return true;
}

ParameterRecord DisconnectedRecord(int32_t kind, double value)
{
    const float v = static_cast<float>(std::clamp(value, 0.0, 1.0));
    ParameterRecord record = FreshRecord(kind);
    switch (kind)
    {
        case 26: record.t1 = v; break;
        case 27: record.x2 = v; break;
        case kExternalValueKind: break;
        default:
            record.x1 = v;
            record.x3 = v;
            break;
    }
    return record;
}

Position FindLinkTarget(const ParameterRecord* table, const ParameterRecord& record)
{
    if (table == nullptr || record.kind != kCableKind || record.link == nullptr)
        return {};
    // MakeCable accepts parameters up to 99 but this search stops at 19, so a link to parameter 20
    // comes back as (-1, -1).
    for (int h = 1; h < kHosts; ++h)
        for (int p = 0; p < kSearchedParameters; ++p)
            if (&table[h * kParameters + p] == record.link)
                return {h, p};
    return {};
}

bool IsLinked(const ParameterRecord* table, const ParameterRecord* record)
{
    if (table == nullptr || record == nullptr)
        return false;
    for (int h = 1; h < kHosts; ++h)
        for (int p = 0; p < kSearchedParameters; ++p)
        {
            const ParameterRecord& r = table[h * kParameters + p];
            if (r.kind == kCableKind && r.link == record)
                return true;
        }
    return false;
}
} // namespace ParameterCables
