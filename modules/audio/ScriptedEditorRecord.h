#pragma once

#include <cstdint>
#include <string>

// The drawing record an editor of a scripted effect could write: up to 1,000
// bytes of drawing steps, each a code byte and its arguments, every value
// stored as one byte (value x 100, rounded, modulo 256).
//
//   11, 13, 14  four values (boxes)
//   12          two values (a point)
//   21          the text's length, its characters (at most 255), four bytes
//   22, 23, 25  five values
//   24          six values
//
// A step is written whole or not at all: one that would not fit in what is
// left of the 1,000 bytes is refused (false) and the record stays as it was.
// Plain value, one thread at a time.
class ScriptedEditorRecord
{
public:
    static constexpr int kCapacity = 1000;

    // Codes 11, 13 and 14; any other code is refused.
    bool AddBox(uint8_t code, float a, float b, float c, float d);
    bool AddPoint(float a, float b);
    bool AddText(const std::string& text, const uint8_t extra[4]);
    // Codes 22, 23 and 25; any other code is refused.
    bool AddFive(uint8_t code, const float values[5]);
    bool AddSix(const float values[6]);
    void Clear() { length = 0; }

    int Length() const { return length; }
    const uint8_t* Data() const { return bytes; }

private:
    bool Fits(int size) const { return length + size <= kCapacity; }
    void PutValue(float v);
    void PutByte(uint8_t b) { bytes[length++] = b; }

    int length = 0;
    uint8_t bytes[kCapacity] = {};
};
