// The JX10's face: its parameter names, value texts and 45 factory programs.
#include "instruments/synths/JX10.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// Entry i names parameter i. The same numbering runs through the case labels of
// GetParameterDisplay and the columns of the factory table below, so moving a name means moving
// all three. The module turns these lower-case texts into capitals before drawing them on knobs.
const char* const kJX10ParameterNames[JX10::kNumParameters] = {
    "osc mix", "osc tune", "osc fine", "glide",    "glide rate", "glide bend", "vcf freq", "vcf reso",
    "vcf env", "vcf lfo",  "vcf vel",  "vcf att",  "vcf dec",    "vcf sus",    "vcf rel",  "env att",
    "env dec", "env sus",  "env rel",  "lfo rate", "vibrato",    "noise",      "octave",   "tuning"};

// Indexed by the engine's mode number. Modes 0 and 1 share one text, as do 4 and 5. Each text is
// exactly eight characters, padded with spaces, which is the most GetParameterDisplay passes on; a
// longer text would lose its end there.
const char* const kJX10ModeTexts[8] = {"POLY    ", "POLY    ", "P-LEGATO", "P-GLIDE ",
                                       "MONO    ", "MONO    ", "M-LEGATO", "M-GLIDE "};

const JX10::Program kJX10FactoryPrograms[JX10::kNumPrograms] = {
    {{1.0f,  0.26f, 0.14f, 0.0f, 0.35f, 0.5f, 0.3f, 0.25f, 0.7f, 0.0f, 0.63f, 0.0f,
      0.35f, 0.0f,  0.25f, 0.0f, 0.5f,  1.0f, 0.3f, 0.81f, 0.5f, 0.5f, 0.5f,  0.5f},
     "Solid Backing"},
    {{0.41f, 0.5f, 0.79f, 0.0f,  0.08f, 0.32f, 0.49f, 0.01f, 0.34f, 0.0f, 0.93f, 0.61f,
      0.87f, 1.0f, 0.93f, 0.11f, 0.48f, 0.98f, 0.32f, 0.81f, 0.5f,  0.0f, 0.5f,  0.5f},
     "Velocity Backing"},
    {{0.29f, 0.76f, 0.26f, 0.0f, 0.18f, 0.76f, 0.35f, 0.15f, 0.77f, 0.14f, 0.54f, 0.0f,
      0.42f, 0.13f, 0.21f, 0.0f, 0.56f, 0.0f,  0.32f, 0.2f,  0.58f, 0.22f, 0.53f, 0.5f},
     "Rubber Backing"},
    {{0.88f, 0.51f, 0.5f,  0.0f, 0.49f, 0.5f,  0.46f, 0.76f, 0.69f, 0.1f,  0.69f, 1.0f,
      0.86f, 0.76f, 0.57f, 0.3f, 0.8f,  0.68f, 0.66f, 0.79f, 0.13f, 0.25f, 0.45f, 0.5f},
     "Echo Pad"},
    {{0.88f, 0.51f, 0.5f,  0.16f, 0.49f, 0.5f,  0.49f, 0.82f, 0.66f, 0.08f, 0.89f, 0.85f,
      0.69f, 0.76f, 0.47f, 0.12f, 0.22f, 0.55f, 0.66f, 0.89f, 0.34f, 0.0f,  1.0f,  0.5f},
     "Space Chimes"},
    {{1.0f, 0.65f, 0.24f, 0.4f,  0.34f, 0.85f, 0.65f, 0.63f, 0.75f, 0.16f, 0.5f,  0.0f,
      0.3f, 0.0f,  0.25f, 0.17f, 0.5f,  1.0f,  0.03f, 0.81f, 0.5f,  0.0f,  0.68f, 0.5f},
     "808 State Lead"},
    {{0.0f, 0.25f, 0.5f,  1.0f,  0.46f, 0.5f, 0.51f, 0.0f,  0.5f,  0.0f, 0.0f, 0.0f,
      0.3f, 0.0f,  0.25f, 0.37f, 0.5f,  1.0f, 0.38f, 0.81f, 0.62f, 0.0f, 0.5f, 0.5f},
     "Mono Glide"},
    {{0.71f, 0.75f, 0.53f, 0.18f, 0.24f, 1.0f, 0.56f, 0.52f, 0.69f, 0.19f, 0.7f,  1.0f,
      0.14f, 0.65f, 0.95f, 0.07f, 0.91f, 1.0f, 0.15f, 0.84f, 0.33f, 0.0f,  0.49f, 0.5f},
     "Hard Lead"},
    {{0.0f,  0.25f, 0.43f, 0.0f, 0.71f, 0.48f, 0.23f, 0.77f, 0.8f, 0.32f, 0.63f, 0.4f,
      0.18f, 0.66f, 0.14f, 0.0f, 0.38f, 0.65f, 0.16f, 0.48f, 0.5f, 0.0f,  0.67f, 0.5f},
     "Bubble"},
    {{0.62f, 0.26f, 0.51f, 0.79f, 0.35f, 0.54f, 0.64f, 0.39f, 0.51f, 0.65f, 0.0f,  0.07f,
      0.52f, 0.24f, 0.84f, 0.13f, 0.3f,  0.76f, 0.21f, 0.58f, 0.3f,  0.0f,  0.36f, 0.5f},
     "Monosynth"},
    {{0.81f, 1.0f,  0.21f, 0.78f, 0.15f, 0.35f, 0.39f, 0.17f, 0.69f, 0.4f, 0.62f, 0.0f,
      0.47f, 0.19f, 0.37f, 0.0f,  0.5f,  0.2f,  0.33f, 0.38f, 0.53f, 0.0f, 0.12f, 0.5f},
     "Vadodido Lite"},
    {{0.0f, 0.51f, 0.52f, 0.96f, 0.44f, 0.5f, 0.41f, 0.46f, 0.5f,  0.0f, 0.0f,  0.0f,
      0.0f, 1.0f,  0.25f, 0.15f, 0.5f,  1.0f, 0.32f, 0.81f, 0.49f, 0.0f, 0.83f, 0.5f},
     "Gangsta Whine"},
    {{0.48f, 0.51f, 0.22f, 0.0f, 0.0f,  0.5f, 0.5f,  0.47f, 0.73f, 0.3f,  0.8f,  0.0f,
      0.1f,  0.0f,  0.07f, 0.0f, 0.42f, 0.0f, 0.22f, 0.21f, 0.59f, 0.16f, 0.98f, 0.5f},
     "Higher Synth"},
    {{0.0f,  0.51f, 0.5f,  0.83f, 0.49f, 0.5f, 0.55f, 0.75f, 0.69f, 0.35f, 0.5f,  0.0f,
      0.56f, 0.0f,  0.56f, 0.0f,  0.8f,  1.0f, 0.24f, 0.26f, 0.49f, 0.0f,  0.07f, 0.5f},
     "303 Saw Bass"},
    {{0.75f, 0.51f, 0.5f,  0.83f, 0.49f, 0.5f, 0.55f, 0.75f, 0.69f, 0.35f, 0.5f,  0.14f,
      0.49f, 0.0f,  0.39f, 0.0f,  0.8f,  1.0f, 0.24f, 0.26f, 0.49f, 0.0f,  0.07f, 0.5f},
     "303 Square Bass"},
    {{1.0f,  0.25f, 0.2f,  0.81f, 0.19f, 0.5f, 0.3f,  0.51f, 0.85f, 0.09f, 0.0f,  0.0f,
      0.88f, 0.0f,  0.21f, 0.0f,  0.5f,  1.0f, 0.46f, 0.81f, 0.5f,  0.0f,  0.27f, 0.5f},
     "Analog Bass"},
    {{1.0f, 0.25f, 0.2f, 0.72f, 0.19f, 0.86f, 0.48f, 0.43f, 0.94f, 0.0f, 0.8f,  0.0f,
      0.0f, 0.0f,  0.0f, 0.0f,  0.61f, 1.0f,  0.32f, 0.81f, 0.5f,  0.0f, 0.27f, 0.5f},
     "Analog Bass 2"},
    {{0.97f, 0.26f, 0.3f,  0.0f, 0.35f, 0.5f, 0.8f, 0.4f,  0.52f, 0.0f, 0.5f, 0.0f,
      0.77f, 0.0f,  0.25f, 0.0f, 0.5f,  1.0f, 0.3f, 0.81f, 0.16f, 0.0f, 0.0f, 0.5f},
     "Low Pulses"},
    {{0.0f, 0.25f, 0.5f,  0.65f, 0.35f, 0.5f,  0.33f, 0.76f, 0.53f, 0.0f, 0.5f,  0.0f,
      0.3f, 0.0f,  0.25f, 0.0f,  0.55f, 0.25f, 0.3f,  0.81f, 0.52f, 0.0f, 0.14f, 0.5f},
     "Sine Infra-Bass"},
    {{1.0f,  0.26f, 0.22f, 0.64f, 0.82f, 0.59f, 0.72f, 0.47f, 0.34f, 0.34f, 0.82f, 0.2f,
      0.69f, 1.0f,  0.15f, 0.09f, 0.5f,  1.0f,  0.07f, 0.81f, 0.46f, 0.0f,  0.24f, 0.5f},
     "Wobble Bass"},
    {{1.0f,  0.26f, 0.22f, 0.71f, 0.35f, 0.5f, 0.67f, 0.7f,  0.26f, 0.0f, 0.5f,  0.48f,
      0.69f, 1.0f,  0.15f, 0.0f,  0.5f,  1.0f, 0.07f, 0.81f, 0.46f, 0.0f, 0.24f, 0.5f},
     "Squelch Bass"},
    {{0.49f, 0.25f, 0.66f, 0.81f, 0.35f, 0.5f, 0.36f, 0.15f, 0.75f, 0.2f, 0.5f,  0.0f,
      0.38f, 0.0f,  0.25f, 0.0f,  0.6f,  1.0f, 0.22f, 0.19f, 0.5f,  0.0f, 0.17f, 0.5f},
     "Rubber Bass"},
    {{0.37f, 0.51f, 0.77f, 0.71f, 0.22f, 0.5f, 0.33f, 0.47f, 0.71f, 0.16f, 0.59f, 0.0f,
      0.0f,  0.0f,  0.25f, 0.04f, 0.58f, 0.0f, 0.22f, 0.15f, 0.44f, 0.33f, 0.15f, 0.5f},
     "Soft Pick Bass"},
    {{0.5f,  0.51f, 0.17f, 0.8f, 0.34f, 0.5f, 0.51f, 0.0f,  0.58f, 0.0f, 0.67f, 0.0f,
      0.09f, 0.0f,  0.25f, 0.2f, 0.85f, 0.0f, 0.3f,  0.81f, 0.7f,  0.0f, 0.0f,  0.5f},
     "Fretless Bass"},
    {{0.23f, 0.51f, 0.38f, 0.0f,  0.35f, 0.5f,  0.33f, 1.0f,  0.5f,  0.0f,  0.5f,  0.0f,
      0.29f, 0.0f,  0.25f, 0.68f, 0.39f, 0.58f, 0.36f, 0.81f, 0.64f, 0.38f, 0.92f, 0.5f},
     "Whistler"},
    {{0.39f, 0.51f, 0.27f, 0.38f, 0.12f, 0.5f, 0.35f, 0.78f, 0.5f, 0.0f, 0.5f, 0.0f,
      0.3f,  0.0f,  0.25f, 0.35f, 0.5f,  0.8f, 0.7f,  0.81f, 0.5f, 0.0f, 0.5f, 0.5f},
     "Very Soft Pad"},
    {{1.0f,  0.51f, 0.24f, 0.0f,  0.0f, 0.35f, 0.42f, 0.26f, 0.75f, 0.14f, 0.69f, 0.0f,
      0.67f, 0.55f, 0.97f, 0.82f, 0.7f, 1.0f,  0.42f, 0.84f, 0.67f, 0.3f,  0.47f, 0.5f},
     "Synth Strings"},
    {{0.75f, 0.51f, 0.29f, 0.0f,  0.49f, 0.5f, 0.55f, 0.16f, 0.69f, 0.08f, 0.2f,  0.76f,
      0.29f, 0.76f, 1.0f,  0.46f, 0.8f,  1.0f, 0.39f, 0.79f, 0.27f, 0.0f,  0.68f, 0.5f},
     "Synth Strings 2"},
    {{0.0f,  0.5f,  0.53f, 0.0f, 0.13f, 0.39f, 0.38f, 0.74f, 0.54f, 0.2f, 0.0f,  0.0f,
      0.55f, 0.52f, 0.31f, 0.0f, 0.17f, 0.73f, 0.28f, 0.87f, 0.24f, 0.0f, 0.29f, 0.5f},
     "Leslie Organ"},
    {{0.5f, 0.77f, 0.52f, 0.0f, 0.35f, 0.5f, 0.44f, 0.5f,  0.65f, 0.16f, 0.0f,  0.0f,
      0.0f, 0.18f, 0.0f,  0.0f, 0.75f, 0.8f, 0.0f,  0.81f, 0.49f, 0.0f,  0.44f, 0.5f},
     "Click Organ"},
    {{0.89f, 0.91f, 0.37f, 0.0f,  0.35f, 0.5f,  0.51f, 0.62f, 0.54f, 0.0f, 0.0f,  0.0f,
      0.37f, 0.0f,  1.0f,  0.04f, 0.08f, 0.72f, 0.04f, 0.77f, 0.49f, 0.0f, 0.58f, 0.5f},
     "Hard Organ"},
    {{1.0f, 0.51f, 0.51f, 0.37f, 0.0f,  0.5f,  0.51f, 0.1f,  0.5f,  0.11f, 0.5f,  0.0f,
      0.0f, 0.0f,  0.25f, 0.35f, 0.65f, 0.65f, 0.32f, 0.79f, 0.49f, 0.2f,  0.35f, 0.5f},
     "Bass Clarinet"},
    {{0.0f,  0.51f, 0.51f, 0.82f, 0.06f, 0.5f, 0.57f, 0.0f,  0.32f, 0.15f, 0.5f,  0.21f,
      0.15f, 0.0f,  0.25f, 0.24f, 0.6f,  0.8f, 0.1f,  0.75f, 0.55f, 0.25f, 0.69f, 0.5f},
     "Trumpet"},
    {{0.12f, 0.9f,  0.67f, 0.0f,  0.35f, 0.5f, 0.5f,  0.21f, 0.29f, 0.12f, 0.6f,  0.0f,
      0.35f, 0.36f, 0.25f, 0.08f, 0.5f,  1.0f, 0.27f, 0.83f, 0.51f, 0.1f,  0.25f, 0.5f},
     "Soft Horn"},
    {{0.43f, 0.76f, 0.23f, 0.0f,  0.28f, 0.36f, 0.5f,  0.0f,  0.59f, 0.0f, 0.5f,  0.24f,
      0.16f, 0.91f, 0.08f, 0.17f, 0.5f,  0.8f,  0.45f, 0.81f, 0.5f,  0.0f, 0.58f, 0.5f},
     "Brass Section"},
    {{0.4f, 0.51f, 0.25f, 0.0f,  0.3f,  0.28f, 0.39f, 0.15f, 0.75f, 0.0f,  0.5f, 0.39f,
      0.3f, 0.82f, 0.25f, 0.33f, 0.74f, 0.76f, 0.41f, 0.81f, 0.47f, 0.23f, 0.5f, 0.5f},
     "Synth Brass"},
    {{1.0f, 0.27f, 0.22f, 0.0f, 0.35f, 0.5f, 0.82f, 0.13f, 0.75f, 0.0f, 0.0f,  0.24f,
      0.3f, 0.88f, 0.34f, 0.0f, 0.5f,  1.0f, 0.48f, 0.71f, 0.37f, 0.0f, 0.35f, 0.5f},
     "Power PWM"},
    {{0.76f, 0.51f, 0.35f, 0.0f,  0.49f, 0.5f,  0.87f, 0.67f, 1.0f,  0.32f, 0.09f, 0.95f,
      0.56f, 0.72f, 1.0f,  0.04f, 0.76f, 0.11f, 0.46f, 0.88f, 0.72f, 0.0f,  0.38f, 0.5f},
     "Water Velocity"},
    {{0.75f, 0.51f, 0.24f, 0.45f, 0.16f, 0.48f, 0.38f, 0.58f, 0.75f, 0.16f, 0.81f, 0.0f,
      0.3f,  0.4f,  0.31f, 0.37f, 0.5f,  1.0f,  0.54f, 0.85f, 0.83f, 0.43f, 0.46f, 0.5f},
     "Ghost"},
    {{0.31f, 0.51f, 0.43f, 0.0f, 0.35f, 0.5f, 0.34f, 0.26f, 0.53f, 0.0f, 0.63f, 0.0f,
      0.22f, 0.0f,  0.39f, 0.0f, 0.8f,  0.0f, 0.44f, 0.81f, 0.51f, 0.0f, 0.5f,  0.5f},
     "Soft E.Piano"},
    {{0.72f, 0.82f, 1.0f,  0.0f, 0.35f, 0.5f, 0.37f, 0.47f, 0.54f, 0.0f, 0.5f,  0.0f,
      0.45f, 0.0f,  0.39f, 0.0f, 0.39f, 0.0f, 0.48f, 0.81f, 0.6f,  0.0f, 0.71f, 0.5f},
     "Thumb Piano"},
    {{0.81f, 0.76f, 0.19f, 0.0f,  0.18f, 0.7f, 0.4f,  0.3f,  0.54f, 0.17f, 0.4f,  0.0f,
      0.42f, 0.23f, 0.47f, 0.12f, 0.48f, 0.0f, 0.49f, 0.53f, 0.36f, 0.34f, 0.56f, 0.5f},
     "Steel Drums"},
    {{0.0f, 0.25f, 0.5f, 0.0f,  0.35f, 0.5f, 0.08f, 0.36f, 0.69f, 1.0f, 0.5f, 1.0f,
      1.0f, 0.0f,  1.0f, 0.96f, 0.5f,  1.0f, 0.92f, 0.97f, 0.5f,  1.0f, 0.0f, 0.5f},
     "Helicopter"},
    {{0.0f, 0.25f, 0.5f,  0.0f,  0.35f, 0.5f, 0.16f, 0.85f, 0.5f, 0.28f, 0.5f, 0.37f,
      0.3f, 0.0f,  0.25f, 0.89f, 0.5f,  1.0f, 0.89f, 0.24f, 0.5f, 1.0f,  1.0f, 0.5f},
     "Arctic Wind"},
    {{0.5f, 0.41f, 0.23f, 0.45f, 0.77f, 0.0f,  0.4f,  0.65f, 0.95f, 0.0f, 0.5f,  0.33f,
      0.5f, 0.0f,  0.25f, 0.0f,  0.7f,  0.65f, 0.18f, 0.32f, 1.0f,  0.0f, 0.06f, 0.5f},
     "Squelchy Frog"},
};
} // namespace

// Static data backs the returned pointer, so it stays valid for the whole run and the caller must
// not free it.
const char* JX10::GetParameterName(int index)
{
    // An index out of range gives the nearest end of the table, never null: -1 yields "osc mix"
    // and 24 yields "tuning". Callers can therefore build a string from the result without a
    // check.
    return kJX10ParameterNames[std::clamp(index, 0, kNumParameters - 1)];
}

// The name comes from this instance's own programs, not from the factory table, so it follows
// whatever has been loaded there.
const char* JX10::GetProgramName(int index) const
{
    // Unlike GetParameterName, an index outside 0 to kNumPrograms - 1 gives null, so the caller
    // has to test the result before making a string of it.
    return index >= 0 && index < kNumPrograms ? programs[index].name : nullptr;
}

// The destination must have room for kNumPrograms entries, since nothing here can check its
// length. Whatever it held before is overwritten, names included.
void JX10::FillFactoryPrograms(Program* table)
{
    // Copying whole entries leaves the constant table untouched by later edits, so the factory
    // sounds can be restored by calling this again.
    std::copy(kJX10FactoryPrograms, kJX10FactoryPrograms + kNumPrograms, table);
}

// Writes the value of one parameter of the current program as text of at most eight characters
// plus a terminator. Most cases compute the text from the stored 0 to 1 value. Semitones, cents,
// glide mode, glide bend and LFO rate are instead read from engine members, so those texts are
// only as recent as the members.
void JX10::GetParameterDisplay(int index, char* text) const
{
    // The clamp protects this table read only. The switch below still sees the original index, so
    // an index out of range ends in the default case and shows the first or last parameter as a
    // plain percentage.
    const float p = programs[currentProgram].params[std::clamp(index, 0, kNumParameters - 1)];
    // Larger than the eight characters that are kept, so a text that runs a little long is still
    // complete here before it is cut.
    char full[16];
    switch (index)
    {
        case 0:
            // The first share runs from 100 down to 50 and the second from 0 up to 50, so the full
            // setting is an equal mix. A value of 0.5 shows as 75:25. The field widths keep the
            // colon in the same column.
            std::snprintf(full, sizeof(full), "%4.0f:%2.0f", (double)(100.0f - 50.0f * p), (double)(50.0f * p));
            break;
        case 1: std::snprintf(full, sizeof(full), "%.0f", (double)semi); break;
        case 2: std::snprintf(full, sizeof(full), "%.1f", (double)cent); break;
        // The mask keeps the index within the eight texts whatever the mode holds.
        case 3: std::snprintf(full, sizeof(full), "%s", kJX10ModeTexts[mode & 7]); break;
        case 5: std::snprintf(full, sizeof(full), "%.2f", (double)glidedisp); break;
        case 6: std::snprintf(full, sizeof(full), "%.1f", (double)(100.0f * p)); break;
        case 8:
        // Maps 0 to 1 onto -100 to 100 with the centre at zero: 0.5 shows 0.0 and 0.75 shows 50.0.
        case 23: std::snprintf(full, sizeof(full), "%.1f", (double)(200.0f * p - 100.0f)); break;
        case 10:
            // The lowest twentieth of the range reads OFF instead of a number from -100 to about
            // -90. From there on the scale is the two-sided one, so 0.63 shows 26.
            if (p < 0.05f)
                std::snprintf(full, sizeof(full), "   OFF  ");
            else
                std::snprintf(full, sizeof(full), "%.0f", (double)(200.0f * p - 100.0f));
            break;
        case 19: std::snprintf(full, sizeof(full), "%.3f", (double)lfoHz); break;
        case 20:
            // One knob shows two amounts that both grow away from the centre. Below 0.5 the text
            // is marked PWM, so 0.16 gives 68; above it the number stands alone, so 0.83 gives 66.
            // Exactly 0.5 takes the second branch and shows 0.
            if (p < 0.5f)
                std::snprintf(full, sizeof(full), "PWM %3.0f", (double)(100.0f - 200.0f * p));
            else
                std::snprintf(full, sizeof(full), "%7.0f", (double)(200.0f * p - 100.0f));
            break;
        // The cast drops the fraction, giving steps 0 to 4 and so octaves -2 to 2. A value of 0.5
        // becomes 2.45, then 2, then 0. The factor is 4.9 because with 5 the top value 1.0 would
        // reach a sixth step and show 3.
        case 22: std::snprintf(full, sizeof(full), "%d", (int)(4.9f * p) - 2); break;
        // Plain whole percentages, used for glide rate, resonance, filter LFO, both envelopes,
        // noise and any index out of range.
        default: std::snprintf(full, sizeof(full), "%.0f", (double)(100.0f * p)); break;
    }
    // Cuts longer texts to eight characters. Shorter ones already end at the terminator written by
    // snprintf.
    full[8] = 0;
    // Nine bytes are copied however short the text is, so the caller's buffer must hold at least
    // nine.
    std::memcpy(text, full, 9);
}
