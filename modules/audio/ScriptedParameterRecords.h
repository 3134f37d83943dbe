#pragma once

#include "core/Modulator.h"

#include <functional>
#include <string>

class ByteBuffer;
class OndrelModule;
class ScriptedEffect;
struct StateTextNode;

// For a module that is both an OndrelModule and a ScriptedEffect whose
// parameters live in the table's program-wide state: the slot's parameter
// records mirror the shared values and carry the cables. count is the
// module's parameter count; only indices below both it and the effect's
// parameter count are touched.
//
// Threads: SetShared, CopySharedToRecords, SaveShared and LoadShared off the
// audio thread (or the render thread under the host's lock);
// FollowCabledRecords on the audio thread, allocation-free.
namespace ScriptedParameterRecords
{
// Sets shared parameter i (ignored outside 0..count-1) and, unless its record
// is cabled, the record to the value the table keeps.
void SetShared(OndrelModule& module, ScriptedEffect& effect, int count, int i, double value);
// Every record that is not cabled takes its shared value, clamped to 0..1.
void CopySharedToRecords(OndrelModule& module, const ScriptedEffect& effect, int count);
// Copies the shared values in, then writes each parameter under key(i),
// value or cable.
void SaveShared(OndrelModule& module, ScriptedEffect& effect, int count, ByteBuffer& writer,
                const std::function<std::string(int)>& key);
// Reads each parameter found under key(i) into its record and the shared
// state; missing keys leave their parameter alone.
void LoadShared(OndrelModule& module, ScriptedEffect& effect, int count, const StateTextNode& node,
                const std::function<std::string(int)>& key);
// A cabled record whose value differs from followed[i] sets the shared value
// and becomes the new followed[i]. records may be null (nothing to follow).
void FollowCabledRecords(const ParameterRecord* records, ScriptedEffect& effect, double* followed, int count);
} // namespace ScriptedParameterRecords
