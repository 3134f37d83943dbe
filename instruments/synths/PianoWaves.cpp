/*
 * Holds the key map of the piano samples and decodes the samples on first use.
 */
#include "instruments/synths/PianoWaves.h"

#include "instruments/synths/WaveTableBytes.h"

#include <vector>

extern const unsigned char TonvikPianoWaves[];
extern const size_t TonvikPianoWavesSize;

namespace
{
// Fields run root, highest, first, last, loop. The first group plays 0 to 36275, then steps back
// 14774 to 21501. Two or three positions separate one group's last from the next one's first, and
// the final limit of 999 takes every higher note.
constexpr PianoKeyGroup kPianoGroups[PianoWaves::kGroupCount] = {
    {36, 37, 0, 36275, 14774},       {40, 41, 36278, 83135, 16268},   {43, 45, 83137, 146756, 33541},
    {48, 49, 146758, 204997, 21156}, {52, 53, 204999, 244908, 17191}, {55, 57, 244910, 290978, 23286},
    {60, 61, 290980, 342948, 18002}, {64, 65, 342950, 391750, 19746}, {67, 69, 391752, 436915, 22253},
    {72, 73, 436917, 468807, 8852},  {76, 77, 468809, 492772, 9693},  {79, 81, 492774, 532293, 10596},
    {84, 85, 532295, 560192, 6011},  {88, 89, 560194, 574121, 3414},  {93, 999, 574123, 586343, 2399},
};

const std::vector<int16_t>& PianoTable()
{
    static const std::vector<int16_t> table =
        DecodeWaveTable(TonvikPianoWaves, TonvikPianoWavesSize, PianoWaves::kMinimumSize);
    return table;
}
} // namespace

// The index is not checked: callers keep it within 0 to kGroupCount - 1.
const PianoKeyGroup& PianoWaves::Group(int index)
{
    return kPianoGroups[index];
}

const int16_t* PianoWaves::Samples()
{
    return PianoTable().data();
}

int PianoWaves::Size()
{
    return (int)PianoTable().size();
}
