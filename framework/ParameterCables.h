#pragma once

#include "core/Modulator.h"

#include <cstdint>
#include <utility>

// The cable rules of the module API over one parameter table of 100 hosts by
// 100 records (host h, parameter p at table[h * 100 + p]). The functions only
// build records and find positions; writing a record into the player's table
// (with its loop check) is the caller's.
namespace ParameterCables
{
constexpr int kHosts = 100;
constexpr int kParameters = 100;
using ::kCableKind; // core/Modulator.h
// Searches for cable ends look at hosts 1..99, parameters 0..19.
constexpr int kSearchedParameters = 20;
// Rack slot 32 is the first input slot: a cable from it is asked for with
// the input as the second pair.
constexpr int kInputHost = 32;

struct Position
{
    int host = -1;
    int parameter = -1;
};

// A record as a fresh table holds it (levels 1.0, 0.25, 0.5, 0.5, 1.0, 1.0,
// 0.15, nothing linked) of the kind.
ParameterRecord FreshRecord(int32_t kind);

// The cable that ConnectParameters(hostA, parameterA, hostB, parameterB)
// asks for: with hostB 32 the target is (hostA, parameterA) and the source
// (32, parameterB), otherwise the target is (hostB, parameterB) and the
// source (hostA, parameterA). Refused (false) for a cable within host 26 to a
// parameter above 3 and for any position outside the table. On success the
// target position and its new record (kind 111 linked to the source record
// of table) are written out.
bool MakeCable(ParameterRecord* table, int hostA, int parameterA, int hostB, int parameterB, Position& target,
               ParameterRecord& record);

// The record that replaces a cable when it is disconnected: a fresh record
// of the kind holding value clamped to 0..1 where that kind keeps its value
// (kind 26 the second level, 27 the third, 110 nowhere, any other kind the
// first and the fifth).
ParameterRecord DisconnectedRecord(int32_t kind, double value);

// For a cable record, the position of the record its link points to among
// hosts 1..99, parameters 0..19 of table; (-1, -1) otherwise.
Position FindLinkTarget(const ParameterRecord* table, const ParameterRecord& record);

// Whether a cable among hosts 1..99, parameters 0..19 links to record.
bool IsLinked(const ParameterRecord* table, const ParameterRecord* record);

inline bool InTable(int host, int parameter)
{
    return host >= 0 && host < kHosts && parameter >= 0 && parameter < kParameters;
}
} // namespace ParameterCables
