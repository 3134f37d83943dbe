/*
 * Holds the effect's parameters as atomics and answers the name, value, text and program requests
 * made through the table. A write stores one or more values and then raises the generation once,
 * and that step tells the audio side to derive its values anew. Reads take the stored values
 * directly, so a text or value request sees a change before the audio thread has applied it. Index
 * checks sit in the public entries, while the small helpers rely on them.
 */
#include "modules/audio/ExpressorShared.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Expressor
{
namespace
{
const char* const kParameterNames[kParameters] = {
    "Sustain", "Attack", "Dynamics", "Edge", "Plucktone", "1", "2", "3", "4", "5", "6", "7", "8", "Subs", "Noisegate"};
// In the index order of the header's constants: Sustain to Plucktone at 0 to 4, the weights at 5
// to 12, Subs at 13, Noisegate at 14. The values equal those of the program "Flat / dry", so a
// change to one calls for a look at the other.
constexpr double kParameterDefaults[kParameters] = {0.5, 0.5, 0.5, 0.0, 1.0, 1.0, 1.0, 1.0,
                                                    1.0, 1.0, 1.0, 1.0, 1.0, 0.5, 0.5};

// The values stand in parameter index order, as SetCurrentProgram copies them by position. A row
// with too few numbers would compile and set the rest to 0.
struct ProgramRow
{
    const char* name;
    double values[kParameters];
};
// Program 0 only names the list; it sets nothing.
const ProgramRow kProgramRows[kPrograms] = {
    {"-- Select preset --", {}},
    {"Flat / dry", {0.5, 0.5, 0.5, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.5, 0.5}},
    {"Odd dynamic short", {0.2, 0.5, 0.3, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 0.5, 0.5}},
    {"Even compressed long", {0.8, 0.5, 0.8, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0.5, 0.5}},
    {"Thin compressed long", {0.9, 0.8, 0.8, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0.5, 0.5}},
    {"Fat and edgy", {0.5, 0.5, 0.5, 0.5, 0.5, 1, 1, 1, 0, 0, 0, 0, 0, 0.5, 0.5}},
    {"Odd and edgy", {0.5, 0.5, 0.5, 0.5, 0.5, 1, 0, 1, 0, 1, 0, 0.5, 0, 0.5, 0.5}},
    {"Oboey", {0.8, 1, 0.7, 0, 0.5, 0.5, 1, 1, 0, 0.5, 0.5, 0, 0, 0, 0}},
    {"Clarinety", {0.8, 1, 0.7, 0, 0.5, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    {"fluty bass", {0.8, 1, 0.7, 0, 0.5, 1, 0, 0, 0, 0, 0, 0, 0, 0.5, 0}},
    {"fluty alt", {0.8, 1, 0.7, 0, 0.5, 0, 1, 0, 0, 0, 0, 0, 0, 0.5, 0}},
    {"fluty soprano", {0.8, 1, 0.7, 0, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 0.5, 0}},
    {"dark organ", {0.95, 1, 0.8, 0, 0.5, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
    {"medium organ", {0.95, 1, 0.8, 0, 0.5, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0}},
    {"bright organ", {0.95, 1, 0.8, 0, 0.5, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0}},
    {"rock organ/guitar", {0.75, 0.9, 0.8, 0.15, 0.5, 1, 0.5, 1, 0.5, 1, 1, 0.5, 0.5, 0, 0}},
};

// Constant-initialised: usable from any thread and any static initialiser.
SharedParameters sharedParameters;

// Does not check i and does not announce the change: callers bound the index and call Changed
// after their last store.
void Store(int i, double value)
{
    Shared().values[i].store(value, std::memory_order_relaxed);
}

// The release order makes the relaxed stores before it visible to a thread that reads the new
// generation with acquire. Raising it before the stores could let the audio side mark old values
// as applied.
void Changed()
{
    Shared().generation.fetch_add(1, std::memory_order_release);
}

// The buffer must hold kTextBytes; longer text is cut and still terminated. Texts such as "%
// shorter" start with a percent sign, so they must go through "%s" and not serve as the format
// themselves.
void WriteText(char* buffer, const char* text)
{
    std::snprintf(buffer, EffectEntryPoints::kTextBytes, "%s", text);
}

int32_t Rounded(double v)
{
    return static_cast<int32_t>(std::lround(v));
}
} // namespace

SharedParameters& Shared()
{
    return sharedParameters;
}

void Construct()
{
    // Since the state is shared, constructing a further instance puts the parameters of the
    // running ones back to the defaults too.
    for (int i = 0; i < kParameters; ++i)
        Store(i, kParameterDefaults[i]);
    Changed();
}

const char* GetParameterName(int32_t index)
{
    return index >= 0 && index < kParameters ? kParameterNames[index] : nullptr;
}

double GetParameterValue(int32_t index)
{
    if (index >= 0 && index < kParameters)
        return Parameter(index);
    // Meters answer to the indexes 98 to 107 and are capped at 0.99; the gap from 15 to 97 yields
    // 0.
    if (index >= kFirstMeter && index < kFirstMeter + kMeters)
        return std::min(0.99, double(Shared().meters[index - kFirstMeter].load(std::memory_order_relaxed)));
    return 0.0;
}

void SetParameterValue(int32_t index, double value)
{
    if (index < 0 || index >= kParameters)
        return;
    // NaN is caught first because it fails both comparisons of clamp and would come out unchanged.
    // Infinities end at 0 or 1.
    Store(index, std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0));
    Changed();
}

void GetParameterText(int32_t index, char* label, int32_t* number, char* unit)
{
    if (label != nullptr)
        label[0] = 0;
    if (unit != nullptr)
        unit[0] = 0;
    // The texts were emptied above, so a refused request leaves empty strings and an untouched
    // number.
    if (number == nullptr || unit == nullptr || index < 0 || index >= kParameters)
        return;
    const double v = Parameter(index);
    const bool prepared = Shared().prepared.load(std::memory_order_acquire);
    switch (index)
    {
        // The distance from the middle in percent: 0.2 gives 60 "% shorter", 0.5 gives 0 "%
        // longer".
        case kSustain:
            *number = Rounded(std::fabs(v * 200.0 - 100.0));
            WriteText(unit, v < 0.5 ? "% shorter" : "% longer");
            break;
        // Names the stronger side, so the number runs from 50 to 100: 0.8 gives 80 "% sustain",
        // 0.2 gives 80 "% pluck", and exactly 0.5 gives 50 "% pluck".
        case kAttack:
            *number = v > 0.5 ? Rounded(v * 100.0) : Rounded((1.0 - v) * 100.0);
            WriteText(unit, v > 0.5 ? "% sustain" : "% pluck");
            break;
        case kDynamics:
            *number = Rounded(std::fabs(v * 200.0 - 100.0));
            WriteText(unit, v < 0.5 ? "% expand" : "% compress");
            break;
        // Eight octaves above 50 Hz: 0 gives 50, 0.5 gives 800, 1 gives 12800.
        case kPlucktone:
            *number = Rounded(50.0 * std::pow(2.0, 8.0 * v));
            WriteText(unit, "Hz");
            break;
        case kSubs:
            // Both dB texts show the last recomputation: 0 until prepared.
            *number = prepared ? Rounded(v * 100.0 - 90.0) : 0;
            WriteText(unit, " dB");
            break;
        case kNoisegate:
            *number = prepared ? Rounded((1.0 - v) * -100.0) : 0;
            WriteText(unit, "dB");
            break;
        default: // Edge and the eight weights
            *number = Rounded(v * 100.0);
            WriteText(unit, "%");
            break;
    }
}

int32_t GetNumPrograms()
{
    return kPrograms;
}

const char* GetProgramName(int32_t index)
{
    return index >= 0 && index < kPrograms ? kProgramRows[index].name : nullptr;
}

void SetCurrentProgram(int32_t index)
{
    if (index < 1 || index >= kPrograms)
        return;
    // A reader may meet a mix of the old and new program during this loop. The single change after
    // it makes the audio side recompute from the full row.
    for (int i = 0; i < kParameters; ++i)
        Store(i, kProgramRows[index].values[i]);
    Changed();
}

int32_t GetEditorWidth()
{
    return kEditorWidth;
}

EffectEntryPoints Table()
{
    EffectEntryPoints table;
    table.construct = &Construct;
    table.prepare = &Prepare;
    table.processVoice = &ProcessVoice;
    table.processTransient = &ProcessTransient;
    table.getParameterName = &GetParameterName;
    table.getParameterValue = &GetParameterValue;
    table.getParameterText = &GetParameterText;
    table.setParameterValue = &SetParameterValue;
    table.getNumPrograms = &GetNumPrograms;
    table.getProgramName = &GetProgramName;
    table.setCurrentProgram = &SetCurrentProgram;
    table.getEditorWidth = &GetEditorWidth;
    return table;
}
} // namespace Expressor
