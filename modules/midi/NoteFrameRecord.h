#pragma once

#include "core/Modulator.h"

struct OndrelFrame;

// Parameter records of kind 112 carry a pointer to a note frame that their
// module owns (the note filters publish their rejected and passed frames on
// parameters 8 and 9). The pointer sits in the place of targetNumber and
// targetMode, as a point table's does, where table copies carry it along
// unchanged; every other field is that of a fresh record. The frame belongs
// to the module and lives as long as it.
constexpr int32_t kNoteFrameRecordKind = 112;

// A fresh record of kind 112 pointing at the frame.
ParameterRecord MakeNoteFrameRecord(OndrelFrame* frame);
// The frame of a kind-112 record; null for any other record.
OndrelFrame* NoteFrameOf(const ParameterRecord& record);
