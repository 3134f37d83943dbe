/*
 * Stores a frame pointer bytewise in a parameter record and reads it back, with the record's kind
 * as the check that such a pointer is present.
 */
#include "modules/midi/NoteFrameRecord.h"

#include <cstring>

static_assert(sizeof(OndrelFrame*) <= sizeof(ParameterRecord::targetNumber) + sizeof(ParameterRecord::targetMode),
              "the frame pointer fits where a point table's pointer goes");

ParameterRecord MakeNoteFrameRecord(OndrelFrame* frame)
{
    ParameterRecord record;
    record.kind = kNoteFrameRecordKind;
    // The copy may run past `targetNumber` into `targetMode`, so the two must stay adjacent.
    std::memcpy(&record.targetNumber, &frame, sizeof frame);
    return record;
}

OndrelFrame* NoteFrameOf(const ParameterRecord& record)
{
    if (record.kind != kNoteFrameRecordKind)
        return nullptr;
    OndrelFrame* frame = nullptr;
    std::memcpy(&frame, &record.targetNumber, sizeof frame);
    return frame;
}
