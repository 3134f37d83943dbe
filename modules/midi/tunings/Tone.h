#pragma once

#include <cstdint>
#include <string>

namespace Tunings
{

// One step of a scale as read from a scale-file line: its size above the
// root in cents and, for ratio lines, the ratio it was written as.
struct Tone
{
    enum Kind : int32_t
    {
        Cents = 0,
        Ratio = 1
    };

    int32_t kind = Ratio;
    double cents = 0.0;
    int64_t ratioDenominator = 1;
    int64_t ratioNumerator = 1;
    std::string text = "1/1"; // the source line as read
    double value = 1.0;       // cents / 1200 + 1: the step in octaves, plus one
    int32_t line = 0;         // 1-based source line, 0 when not read from text
};

} // namespace Tunings
