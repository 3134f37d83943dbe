#pragma once

#include "core/OndrelFrame.h"
#include "modules/midi/VoiceIdMap.h"

// The legato module's hold stage: target follows source and keeps a released
// note sounding for heldFrames - 1 further frames, at the mean of its recent
// pitch and at its last level, unless a new note starts first (a new note in
// source ends every held-on note in that frame). With heldFrames <= 1 nothing
// is held on.
//
// Notes start in target with their source id, on the source's pitch rounded
// to a semitone, with the source's velocity and flag; at most 8 are started.
// Partials are not carried over. holdMap (target id -> frames it may still be
// held) belongs to the caller, who passes the same target and map on every
// frame. Audio thread; allocates nothing.
void HoldReleasedNotes(const OndrelFrame& source, OndrelFrame& target, VoiceIdMap& holdMap, int heldFrames);
