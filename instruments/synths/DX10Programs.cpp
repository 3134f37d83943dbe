// The DX10's face: its parameter names and its 22 factory programs.
#include "instruments/synths/DX10.h"

#include <algorithm>

namespace
{
// A name's position is its parameter index, so this order has to match the value order in the
// program rows below. If kNumParameters grew without a new name here, the array would still
// compile, with null pointers at its end, and DrawParameter would build a std::string from one.
const char* const kDX10ParameterNames[DX10::kNumParameters] = {
    "attack",  "decay",   "release", "coarse", "fine",     "mod init", "mod dec",  "mod sus",
    "mod rel", "mod vel", "vibrato", "octave", "finetune", "waveform", "mod thru", "lfo rate"};

// Each row holds one program's values in parameter order, then its name; the row's position is the
// program number. The first row reads attack 0.0, decay 0.7, release 0.4 and so on to lfo rate
// 0.5. A value left out would still compile: the rest would move one place down and the last would
// become 0. Position 12, finetune, is 0.5 in every row, which helps to spot such a shift.
const DX10::Program kDX10FactoryPrograms[DX10::kNumPrograms] = {
    {{0.0f, 0.7f, 0.4f, 0.23f, 0.184f, 0.27f, 0.474f, 0.224f, 0.8f, 0.974f, 0.25f, 0.5f, 0.5f, 0.428f, 0.836f, 0.5f},
     "E.Piano Pad"},
    {{0.0f, 0.65f, 0.441f, 0.842f, 0.329f, 0.23f, 0.8f, 0.05f, 0.8f, 0.9f, 0.0f, 0.5f, 0.5f, 0.447f, 0.0f, 0.414f},
     "Bright E.Piano"},
    {{0.0f, 0.5f, 0.1f, 0.671f, 0.0f, 0.441f, 0.336f, 0.243f, 0.8f, 0.5f, 0.0f, 0.5f, 0.5f, 0.178f, 0.0f, 0.5f},
     "Jazz E.Piano"},
    {{0.4f, 0.6f, 0.65f, 0.76f, 0.0f, 0.39f, 0.25f, 0.16f, 0.9f, 0.5f, 0.362f, 0.5f, 0.5f, 0.401f, 0.296f, 0.493f},
     "Soft Chimes"},
    {{0.6f, 0.99f, 0.4f, 0.32f, 0.283f, 0.57f, 0.3f, 0.05f, 0.24f, 0.5f, 0.138f, 0.5f, 0.5f, 0.283f, 0.822f, 0.5f},
     "Chiff Organ"},
    {{0.0f, 0.5f, 0.65f, 0.368f, 0.651f, 0.395f, 0.55f, 0.257f, 0.9f, 0.5f, 0.3f, 0.8f, 0.5f, 0.0f, 0.414f, 0.5f},
     "Tinkle"},
    {{0.0f, 0.7f, 0.52f, 0.23f, 0.197f, 0.52f, 0.72f, 0.28f, 0.73f, 0.5f, 0.25f, 0.5f, 0.5f, 0.336f, 0.428f, 0.5f},
     "Space Pad"},
    {{0.0f, 0.5f, 0.7f, 0.16f, 0.0f, 0.158f, 0.349f, 0.0f, 0.28f, 0.9f, 0.0f, 0.618f, 0.5f, 0.401f, 0.0f, 0.5f},
     "Harp"},
    {{0.0f, 0.5f, 0.1f, 0.39f, 0.0f, 0.49f, 0.25f, 0.25f, 0.8f, 0.5f, 0.0f, 0.5f, 0.5f, 0.263f, 0.145f, 0.5f},
     "FM Guitar"},
    {{0.0f, 0.99f, 0.1f, 0.23f, 0.0f, 0.0f, 0.2f, 0.45f, 0.8f, 0.0f, 0.112f, 0.6f, 0.5f, 0.711f, 0.0f, 0.401f},
     "FM Trumpet"},
    {{0.28f, 0.99f, 0.28f, 0.23f, 0.0f, 0.18f, 0.4f, 0.3f, 0.8f, 0.5f, 0.0f, 0.4f, 0.5f, 0.217f, 0.48f, 0.5f}, "Horn"},
    {{0.22f, 0.99f, 0.25f, 0.17f, 0.0f, 0.24f, 0.31f, 0.257f, 0.9f, 0.757f, 0.0f, 0.5f, 0.5f, 0.697f, 0.803f, 0.5f},
     "Reed 1"},
    {{0.22f, 0.99f, 0.25f, 0.45f, 0.07f, 0.24f, 0.31f, 0.36f, 0.9f, 0.5f, 0.211f, 0.5f, 0.5f, 0.184f, 0.0f, 0.414f},
     "Reed 2"},
    {{0.697f, 0.99f, 0.421f, 0.23f, 0.138f, 0.75f, 0.39f, 0.513f, 0.8f, 0.316f, 0.467f, 0.678f, 0.5f, 0.743f, 0.757f,
      0.487f},
     "Violin"},
    {{0.0f, 0.4f, 0.0f, 0.28f, 0.125f, 0.474f, 0.25f, 0.1f, 0.5f, 0.5f, 0.0f, 0.4f, 0.5f, 0.579f, 0.592f, 0.5f},
     "Chunky Bass"},
    {{0.23f, 0.5f, 0.1f, 0.395f, 0.0f, 0.388f, 0.092f, 0.25f, 0.15f, 0.5f, 0.2f, 0.2f, 0.5f, 0.178f, 0.822f, 0.5f},
     "E.Bass"},
    {{0.0f, 0.6f, 0.4f, 0.17f, 0.145f, 0.29f, 0.35f, 0.1f, 0.9f, 0.5f, 0.0f, 0.4f, 0.5f, 0.441f, 0.309f, 0.5f},
     "Thick Bass"},
    {{0.0f, 0.6f, 0.49f, 0.17f, 0.151f, 0.099f, 0.4f, 0.0f, 0.9f, 0.5f, 0.0f, 0.4f, 0.5f, 0.118f, 0.013f, 0.5f},
     "Sine Bass"},
    {{0.3f, 0.5f, 0.4f, 0.28f, 0.0f, 0.18f, 0.54f, 0.0f, 0.7f, 0.5f, 0.0f, 0.4f, 0.5f, 0.296f, 0.033f, 0.5f},
     "Upright Bass 1"},
    {{0.3f, 0.5f, 0.4f, 0.36f, 0.0f, 0.461f, 0.07f, 0.07f, 0.7f, 0.5f, 0.0f, 0.4f, 0.5f, 0.546f, 0.467f, 0.5f},
     "Upright Bass 2"},
    {{0.0f, 0.5f, 0.5f, 0.28f, 0.0f, 0.33f, 0.2f, 0.0f, 0.7f, 0.5f, 0.0f, 0.5f, 0.5f, 0.151f, 0.079f, 0.5f},
     "Harmonics"},
    {{0.0f, 0.5f, 0.0f, 0.0f, 0.24f, 0.58f, 0.63f, 0.0f, 0.0f, 0.5f, 0.0f, 0.6f, 0.5f, 0.816f, 0.243f, 0.5f},
     "Scratch"},
};
} // namespace

// The result points at a string literal, so it stays valid for the whole run and the caller must
// not free it.
const char* DX10::GetParameterName(int index)
{
    // An index outside the table lands on the nearest end: -1 gives "attack" and 40 gives "lfo
    // rate".
    return kDX10ParameterNames[std::clamp(index, 0, kNumParameters - 1)];
}

// table must point at room for kNumPrograms entries. Whole programs are copied, values and name,
// so later edits to the caller's table leave the factory rows unchanged.
void DX10::FillFactoryPrograms(Program* table)
{
    std::copy(kDX10FactoryPrograms, kDX10FactoryPrograms + kNumPrograms, table);
}
