/*
 * Bounded text and record operations on the engines' programs: value texts and parameter texts
 * both end in MdaCopyText, which does the cutting and terminating, and an index outside the
 * parameter range reads or writes nothing.
 */
#include "instruments/synths/MdaProgram.h"

#include <cstdio>
#include <cstring>

void MdaCopyText(MdaText& out, const char* text, int max)
{
    if (max > kMdaTextSize - 1)
        max = kMdaTextSize - 1;
    // A null text, or a MAX of zero or less, copies nothing and leaves OUT as the empty string.
    int n = 0;
    if (text != nullptr)
        while (n < max && text[n] != '\0')
        {
            out[n] = text[n];
            ++n;
        }
    out[n] = '\0';
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
void MdaFormatValue(MdaText& out, const char* format, float value)
{
    char wide[16];
    std::snprintf(wide, sizeof(wide), format, (double)value);
    MdaCopyText(out, wide, 8);
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

void MdaSetProgramName(MdaProgram& program, const char* text)
{
    // The whole field is cleared, not just terminated, so no tail of a longer old name stays in
    // the stored bytes.
    std::memset(program.name, 0, sizeof(program.name));
    for (int i = 0; text != nullptr && i < MdaProgram::kNameSize - 1 && text[i] != '\0'; ++i)
        program.name[i] = text[i];
}

bool MdaStoreParameter(MdaProgram& program, int index, float value)
{
    if (index < 0 || index >= MdaProgram::kParameterCount)
        return false;
    program.param[index] = value;
    return true;
}

float MdaParameterValue(const MdaProgram& program, int index)
{
    if (index < 0 || index >= MdaProgram::kParameterCount)
        return 0.0f;
    return program.param[index];
}

void MdaStoreRecord(MdaProgram& program, const MdaProgram& record)
{
    program = record;
    // RECORD's name may fill all 24 bytes; ending it here lets later readers treat it as a C
    // string.
    program.name[MdaProgram::kNameSize - 1] = '\0';
}

void MdaCopyParameterText(MdaText& out, const char* const (&table)[MdaProgram::kParameterCount], int index, int max)
{
    MdaCopyText(out, index >= 0 && index < MdaProgram::kParameterCount ? table[index] : "", max);
}
