/*
 * Appends drawing steps to a fixed byte array. Each Add method checks the size of the whole step
 * with Fits before its first PutByte, because PutByte itself has no bounds check; a refusal
 * therefore leaves nothing half written.
 */
#include "modules/audio/ScriptedEditorRecord.h"

#include <algorithm>
#include <cmath>

void ScriptedEditorRecord::PutValue(float v)
{
    // The mask keeps the low byte of the signed integer: 1.0 gives 100, 3.0 gives 300 and is
    // stored as 44, and -0.5 gives -50 and is stored as 206.
    PutByte(static_cast<uint8_t>(static_cast<int64_t>(std::lround(double(v) * 100.0)) & 0xff));
}

bool ScriptedEditorRecord::AddBox(uint8_t code, float a, float b, float c, float d)
{
    if ((code != 11 && code != 13 && code != 14) || !Fits(5))
        return false;
    PutByte(code);
    for (float v : {a, b, c, d})
        PutValue(v);
    return true;
}

bool ScriptedEditorRecord::AddPoint(float a, float b)
{
    if (!Fits(3))
        return false;
    PutByte(12);
    PutValue(a);
    PutValue(b);
    return true;
}

bool ScriptedEditorRecord::AddText(const std::string& text, const uint8_t extra[4])
{
    // The length has to fit its single byte, so longer text is cut. "abc" takes 9 bytes in all:
    // code, length, three characters and four extra.
    const int n = static_cast<int>(std::min<size_t>(text.size(), 255));
    if (!Fits(2 + n + 4))
        return false;
    PutByte(21);
    PutByte(static_cast<uint8_t>(n));
    for (int i = 0; i < n; ++i)
        PutByte(static_cast<uint8_t>(text[static_cast<size_t>(i)]));
    for (int i = 0; i < 4; ++i)
        PutByte(extra[i]);
    return true;
}

bool ScriptedEditorRecord::AddFive(uint8_t code, const float values[5])
{
    if ((code != 22 && code != 23 && code != 25) || !Fits(6))
        return false;
    PutByte(code);
    for (int i = 0; i < 5; ++i)
        PutValue(values[i]);
    return true;
}

bool ScriptedEditorRecord::AddSix(const float values[6])
{
    if (!Fits(7))
        return false;
    PutByte(24);
    for (int i = 0; i < 6; ++i)
        PutValue(values[i]);
    return true;
}
