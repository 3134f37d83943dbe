/*
 * Builds the noise table once and hands the same pointer to every caller.
 */
#include "modules/midi/WobbleNoise.h"

#include "core/Modulator.h"
#include "core/PadSynthTable.h"

#include <memory>

static_assert(PadSynthTable::kSize == kWobbleTableSize, "the wobble reads the whole table");

const double* WobbleNoiseTable()
{
    // Other threads wait while a static's initialiser runs, so none sees a half-filled table.
    static const std::unique_ptr<double[]> table = [] {
        std::unique_ptr<double[]> noise(new double[PadSynthTable::kSize]);
        PadSynthTable generator;
        generator.Generate(172.265625, {PadSynthTable::Harmonic{1.0f, 0.001f, 1200.0f}}, 1.0, 1.0, noise.get());
        return noise;
    }();
    return table.get();
}
