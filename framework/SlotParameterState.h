#pragma once

// The parameter records of a module that keeps no state text of its own, kept
// as one entry of its slot block in a patch (and so in the plug-in state):
//
//   parameters :
//   {
//      p1 : 0.40
//      p2 : Cable
//      {
//         host : 5
//         parameter : 2
//      }
//   }
//
// Each line is the OndrelModule::SaveParameterCable form under the key "p"
// and the record's index. Only records 0..23 are kept, and of those only a
// cable (to hosts 1..99, parameters 0..19) or a plain value (kind 0) that
// differs from the one the module gave the record at construction: an
// untouched module writes nothing, so an untouched rack saves as before.
// Records of other kinds (per-voice sources, envelopes, LFO trees, pad
// paths) and records of port type kPortSource, which the module writes
// itself, are never written, never restored and never turned into plain
// values.
//
// Threads: Write runs on the thread that saves the patch or the plug-in
// state and takes no lock, like a module's own SaveState. Restore runs on the
// loading thread before the host is installed in its slot (or, for a slot's
// new state, where the module's own LoadState would run).
#include "core/Modulator.h"

class ByteBuffer;
class OndrelModule;
struct StateTextNode;

namespace SlotParameterState
{
// Records 0..23, the ones a patch may keep.
constexpr int kRecords = 24;
// The entry's key in the slot block.
constexpr const char* kEntryKey = "parameters";

// Appends the entry for the records of module that differ from constructed
// (its records 0..23 right after construction) or are cabled; nothing when
// none does. Returns whether anything was written.
bool Write(ByteBuffer& writer, OndrelModule& module, const ParameterRecord (&constructed)[kRecords]);

// Restores the entry of block (a slot block; null or one without the entry
// restores nothing) through OndrelModule::LoadParameterState. A line is
// passed over, leaving its record as it is, when its key names no record
// 0..23, the record is of port type kPortSource, its value is not a number
// or its record is not plain, or its cable names a host outside 1..99 or a
// parameter outside 0..19. Returns how many records were restored.
int Restore(OndrelModule& module, const StateTextNode* block);
} // namespace SlotParameterState
