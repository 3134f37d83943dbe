#pragma once

// The program record of the sampled piano engines (mdaPiano, mdaEPiano): twelve
// parameter values in 0..1 and a NUL-terminated name. Its 72 bytes are also
// the persisted form a host stores, so its layout never changes.

#include <cstddef>

struct MdaProgram
{
    static constexpr int kParameterCount = 12;
    static constexpr int kNameSize = 24;

    float param[kParameterCount];
    char name[kNameSize];
};
static_assert(sizeof(MdaProgram) == 72, "the persisted program record is 72 bytes");

// A voice whose envelope is below this after a block ends.
inline constexpr float kMdaSilent = 0.0001f;
// One semitone as a natural-log step: ln(2) / 12.
inline constexpr float kMdaSemitone = 0.05776226505f;

// The engines' out texts (parameter names, value texts, units, program names).
inline constexpr int kMdaTextSize = 32;
using MdaText = char[kMdaTextSize];

// Copies TEXT into OUT, NUL-terminated, cut to MAX characters (at most
// kMdaTextSize - 1).
void MdaCopyText(MdaText& out, const char* text, int max = kMdaTextSize - 1);

// A value text: VALUE formatted by the printf FORMAT (one float conversion)
// into a 16-character buffer and cut to 8 characters, as the engines show it.
void MdaFormatValue(MdaText& out, const char* format, float value);

// Copies TEXT into a program name (23 characters at most, NUL-terminated).
void MdaSetProgramName(MdaProgram& program, const char* text);

// Parameter INDEX of PROGRAM set to VALUE; false, and nothing stored, where
// INDEX is not a parameter.
bool MdaStoreParameter(MdaProgram& program, int index, float value);

// Parameter INDEX of PROGRAM, 0 where INDEX is not a parameter.
float MdaParameterValue(const MdaProgram& program, int index);

// RECORD copied into PROGRAM, its name NUL-terminated.
void MdaStoreRecord(MdaProgram& program, const MdaProgram& record);

// The text of parameter INDEX from a table of one text per parameter, cut to
// MAX characters; empty where INDEX is not a parameter.
void MdaCopyParameterText(MdaText& out, const char* const (&table)[MdaProgram::kParameterCount], int index,
                          int max = kMdaTextSize - 1);

// The voice a new note takes: while fewer than POLY sound, the next unused one
// (ACTIVE counts them), otherwise the quietest (the lowest env; voice 0 when
// none is below 99).
template <typename Voice>
int MdaTakeVoice(const Voice* voices, int& active, int poly)
{
    if (active < poly)
        return active++;
    int taken = 0;
    float quietest = 99.0f;
    for (int i = 0; i < poly; ++i)
        if (voices[i].env < quietest)
        {
            taken = i;
            quietest = voices[i].env;
        }
    return taken;
}
