#pragma once

#include "core/OndrelFrame.h"

#include <cstdint>

// Small edits of the voices that the legato and sustain modules keep
// sounding after their input has let go. Audio thread; allocate nothing.

// One more frame of a voice whose string was released: its pitch becomes the
// mean of its newest min(age, 20) pitch entries (all 20 entries of the ring
// are set to it, so the note rings on without a wobble), its level and
// brightness stay at their newest values (the level at least 1.0).
void RingOnAtAveragePitch(FrameVoice& voice, float durationInMs);

// Removes the first voice with that id; later voices move up in order.
// False when the list holds no such voice.
bool RemoveVoiceById(NoteList& list, int32_t id);
