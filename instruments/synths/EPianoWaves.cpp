/*
 * Holds the key-group table and builds the shared sample table on first use. Samples and Size both
 * go through EPianoTable, whose first call decodes the built-in bytes and blends the loop ends;
 * later calls return the same vector. Entry reads the constant table alone and triggers no
 * decoding.
 */
#include "instruments/synths/EPianoWaves.h"

#include "instruments/synths/WaveTableBytes.h"

#include <vector>

extern const unsigned char TonvikEPianoWaves[];
extern const size_t TonvikEPianoWavesSize;

namespace
{
// The first of a note's three rows carries root and highest; the 999 in the last group lies above
// every MIDI note. The largest last is 422408, one less than kMinimumSize.
constexpr EPianoKeyGroup kEPianoEntries[EPianoWaves::kEntryCount] = {
    {36, 39, 0, 8476, 4400},         {0, 0, 8477, 16248, 4903},    {0, 0, 16249, 34565, 6398},
    {43, 45, 34566, 41384, 3938},    {0, 0, 41385, 45760, 1633},   {0, 0, 45761, 65211, 5245},
    {48, 51, 65212, 72897, 2937},    {0, 0, 72898, 78626, 2203},   {0, 0, 78627, 100387, 6368},
    {55, 57, 100388, 116297, 10452}, {0, 0, 116298, 127661, 5217}, {0, 0, 127662, 144113, 3099},
    {60, 63, 144114, 152863, 4284},  {0, 0, 152864, 173107, 3916}, {0, 0, 173108, 192734, 2937},
    {67, 69, 192735, 204598, 4732},  {0, 0, 204599, 218995, 4733}, {0, 0, 218996, 233801, 2285},
    {72, 75, 233802, 248011, 4098},  {0, 0, 248012, 265287, 4099}, {0, 0, 265288, 282255, 3609},
    {79, 81, 282256, 293776, 2446},  {0, 0, 293777, 312566, 6278}, {0, 0, 312567, 330200, 2283},
    {84, 87, 330201, 348889, 2689},  {0, 0, 348890, 365675, 4370}, {0, 0, 365676, 383661, 5225},
    {91, 93, 383662, 393372, 2811},  {0, 0, 383662, 393372, 2811}, {0, 0, 393373, 406045, 4522},
    {96, 999, 406046, 414486, 2306}, {0, 0, 406046, 414486, 2306}, {0, 0, 414487, 422408, 2169},
};

// Blends the samples before each loop end into those one loop length earlier,
// with a weight falling from 1 by 0.02 while it stays positive (51 samples).
void BlendLoopEnds(std::vector<int16_t>& table)
{
    // Entry 28 has the same range as entry 27, so stopping before it keeps those samples from
    // being blended twice.
    for (int k = 0; k < EPianoWaves::kBlendedEntries; ++k)
    {
        int p0 = kEPianoEntries[k].last;
        int p1 = kEPianoEntries[k].last - kEPianoEntries[k].loop;
        for (float xf = 1.0f; xf > 0.0f; xf -= 0.02f)
        {
            // At weight 1 the sample at the loop end becomes a copy of the one a loop earlier, so
            // the jump back has no step. For entry 0, sample 8476 takes the value of 4076, then
            // 8475 takes 0.98 of 4075 and 0.02 of itself.
            table[(size_t)p0] = (int16_t)(xf * (float)table[(size_t)p1] + (1.0f - xf) * (float)table[(size_t)p0]);
            --p0;
            --p1;
        }
    }
}

std::vector<int16_t> MakeEPianoTable()
{
    std::vector<int16_t> table = DecodeWaveTable(TonvikEPianoWaves, TonvikEPianoWavesSize, EPianoWaves::kMinimumSize);
    BlendLoopEnds(table);
    return table;
}

const std::vector<int16_t>& EPianoTable()
{
    // A function-local static is initialised once even when threads race here, so the blend can't
    // run twice.
    static const std::vector<int16_t> table = MakeEPianoTable();
    return table;
}
} // namespace

const EPianoKeyGroup& EPianoWaves::Entry(int index)
{
    return kEPianoEntries[index];
}

const int16_t* EPianoWaves::Samples()
{
    return EPianoTable().data();
}

int EPianoWaves::Size()
{
    return (int)EPianoTable().size();
}
