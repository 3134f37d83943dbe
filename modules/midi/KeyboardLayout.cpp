/*
 * Converts between notes, white-key indices and points on the keyboard. Everything is counted from
 * lowestKey, which must be a C, because the place in the octave is taken from an index modulo 7 or
 * a semitone offset modulo 12. KeyAt builds on WhiteKeyNote and HasBlackKeyAfter; PitchPosition
 * interpolates NotePosition.
 */
#include "modules/midi/KeyboardLayout.h"

#include <algorithm>
#include <cmath>

namespace KeyboardLayout
{
namespace
{
constexpr float kSemitoneOffset[12] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f};
constexpr int kHighestKey = 119;
constexpr float kKeyWidth = 0.95f;
} // namespace

int OctavesFor(float width, float height)
{
    // The negated comparisons also catch NaN. A panel of 900 by 200 gives 4.5 / 1.5 + 0.5 = 3.5,
    // so 3 octaves.
    if (!(height > 0.0f) || !(width > 0.0f))
        return 1;
    const float octaves = std::floor(width / height / 1.5f + 0.5f);
    if (!(octaves >= 1.0f))
        return 1;
    return octaves >= static_cast<float>(kMaxOctaves) ? kMaxOctaves : static_cast<int>(octaves);
}

int LowestKeyFor(int lowestNote)
{
    if (lowestNote <= 36)
        return 24;
    // Note 48 gives 36 and note 49 gives 48.
    return 36 + 12 * ((lowestNote - 37) / 12);
}

int WhiteKeyNote(int j, int lowestKey)
{
    int note = lowestKey;
    for (int k = 0; k < j; ++k)
    {
        const int inOctave = k % 7;
        note += (inOctave == 2 || inOctave == 6) ? 1 : 2; // E to F, B to C
        if (note > kHighestKey)
            return -1;
    }
    return note;
}

bool HasBlackKeyAfter(int j)
{
    const int inOctave = j % 7;
    return inOctave != 2 && inOctave != 6;
}

float NotePosition(int note, int lowestKey)
{
    const int s = note - lowestKey;
    // Rounds down below the lowest key too: s = -1 gives octave -1 and table index 11, so position
    // 6 - 7 = -1. Plain division would give octave 0 and index -1.
    const int octave = s >= 0 ? s / 12 : -((11 - s) / 12);
    return 7.0f * static_cast<float>(octave) + kSemitoneOffset[s - 12 * octave];
}

float PitchPosition(float pitch, int lowestKey)
{
    if (!std::isfinite(pitch))
        return 0.0f;
    const float whole = std::floor(pitch);
    const float f = pitch - whole;
    // The clamp keeps the cast within int range.
    const int n = static_cast<int>(std::clamp(whole, -1000.0f, 1000.0f));
    return NotePosition(n, lowestKey) * (1.0f - f) + NotePosition(n + 1, lowestKey) * f;
}

int KeyAt(float x, float y, int whiteKeys, int lowestKey, float& keyTop)
{
    keyTop = 0.0f;
    if (whiteKeys <= 0 || !(y >= 0.0f) || !(y < 1.0f) || !(x >= 0.0f) || !(x < 1.0f))
        return 0;
    const float m = static_cast<float>(whiteKeys);
    if (y < kBlackKeyHeight)
    {
        for (int j = 0; j < whiteKeys; ++j)
        {
            const float left = (static_cast<float>(j) + 0.5f) / m;
            // A point between two black-key areas matches none and falls through to the white key
            // below.
            if (!HasBlackKeyAfter(j) || x < left || x >= left + kKeyWidth / m)
                continue;
            const int white = WhiteKeyNote(j, lowestKey);
            if (white < 0 || white + 1 > kHighestKey)
                break;
            keyTop = y / kBlackKeyHeight;
            return white + 1;
        }
    }
    const int j = static_cast<int>(x * m);
    // The last 5 % of each white key's width is a gap that belongs to no key.
    if (j < 0 || j >= whiteKeys || x >= (static_cast<float>(j) + kKeyWidth) / m)
        return 0;
    const int note = WhiteKeyNote(j, lowestKey);
    if (note < 0)
        return 0;
    keyTop = y;
    return note;
}
} // namespace KeyboardLayout
