#include "modules/midi/tunings/Tuning.h"

#include "modules/midi/tunings/ScalaText.h"
#include "modules/midi/tunings/TuningError.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace Tunings
{

namespace
{
constexpr double kLn2 = 0.6931471805599453;

int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int64_t FloorMod(int64_t a, int64_t b)
{
    return a - FloorDiv(a, b) * b;
}

std::string FormatHz(double value)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

// The working scale and mapping of one build, and the rule that places a key
// on it.
struct Layout
{
    std::vector<Tone> tones; // N steps, extended by whole periods when keys ask for it
    int64_t n = 0;           // step count
    double period = 0.0;     // P: the last step in octaves
    int64_t mapSize = 0;     // M
    std::vector<int32_t> keys;
    int64_t octaveDegree = 0; // D

    // The height of the key d keys above the middle note, in octaves plus
    // one and before the reference offset; false for a key the pattern
    // leaves unmapped.
    bool Height(int64_t d, double& height) const
    {
        int64_t step = 0;
        int64_t rounds = 0;
        if (mapSize == 0)
        {
            const int64_t a = d - 1;
            rounds = a / n;
            step = a % n;
        }
        else
        {
            const int64_t m = FloorMod(d, mapSize);
            const int64_t rot = FloorDiv(d, mapSize);
            const int64_t c = keys[static_cast<size_t>(m)];
            if (c < 0)
                return false;
            if (octaveDegree > 0 && octaveDegree != mapSize)
            {
                step = c > 0 ? c - 1 : octaveDegree - 1;
                rounds = c > 0 ? rot : rot - 1;
            }
            else
            {
                const int64_t a = d - (m - c) - 1;
                rounds = a / n;
                step = a % n;
            }
        }
        if (step < 0)
        {
            step += n;
            rounds -= 1;
        }
        height = tones[static_cast<size_t>(step)].value + static_cast<double>(rounds) * period;
        return true;
    }
};

// Extends the working scale by whole periods when a key entry names a degree
// beyond it (R copies in all), with the octave degree scaled alike.
void ExtendForKeys(Layout& layout)
{
    if (layout.keys.empty())
        return;
    double copies = 1.0;
    int64_t largestKey = 0;
    for (const int32_t key : layout.keys)
    {
        copies = std::max(copies, std::ceil(static_cast<double>(key) / static_cast<double>(layout.n)));
        largestKey = std::max<int64_t>(largestKey, key);
    }
    if (copies <= 1.0)
        return;
    if (copies > static_cast<double>(kMaxScaleSteps) / static_cast<double>(layout.n))
        throw TuningError("Unable to extend the scale for keyboard mapping entry " + std::to_string(largestKey) +
                          ". At most " + std::to_string(kMaxScaleSteps) + " scale notes are supported.");
    const int64_t r = static_cast<int64_t>(copies);
    const double lastCents = layout.tones.back().cents;
    const size_t n = layout.tones.size();
    layout.tones.reserve(n * static_cast<size_t>(r));
    for (int64_t copy = 1; copy < r; ++copy)
        for (size_t j = 0; j < n; ++j)
        {
            Tone tone = layout.tones[j];
            tone.kind = Tone::Cents;
            tone.cents = tone.cents + static_cast<double>(copy) * lastCents;
            tone.value = tone.cents / 1200.0 + 1.0;
            layout.tones.push_back(tone);
        }
    layout.n *= r;
    layout.octaveDegree = layout.octaveDegree == 0 ? layout.n : layout.octaveDegree * r;
}
} // namespace

Tuning::Tuning() = default;

Tuning::Tuning(const Scale& scaleIn, const KeyboardMapping& mappingIn) : scale(scaleIn), mapping(mappingIn)
{
    if (scale.count < 1)
        throw TuningError("Unable to tune to a scale with no notes. Your scale provided " +
                          std::to_string(scale.count) + " notes.");
    if (scale.tones.size() < static_cast<size_t>(scale.count) || scale.count > kMaxScaleSteps)
        throw TuningError("Unable to tune to a scale of " + std::to_string(scale.count) + " notes that holds " +
                          std::to_string(scale.tones.size()) + " steps.");
    if (mapping.mapSize < 0 || static_cast<size_t>(mapping.mapSize) != mapping.keys.size())
        throw TuningError("Different number of keys than mapping file indicates. Count is " +
                          std::to_string(mapping.mapSize) + " and we parsed " + std::to_string(mapping.keys.size()) +
                          " keys.");

    Layout layout;
    layout.tones.assign(scale.tones.begin(), scale.tones.begin() + scale.count);
    layout.n = scale.count;
    layout.mapSize = mapping.mapSize;
    layout.keys = mapping.keys;
    layout.octaveDegree = mapping.octaveDegree;
    ExtendForKeys(layout);
    layout.period = layout.tones.back().value - 1.0;

    if (layout.octaveDegree > layout.n)
        throw TuningError("Unable to apply mapping of size " + std::to_string(layout.octaveDegree) +
                          " to smaller scale of size " + std::to_string(layout.n));

    const double frequency = mapping.tuningFrequency;
    if (!(frequency > 0.0) || !std::isfinite(frequency))
        throw TuningError("Unable to tune to a reference frequency of " + FormatHz(frequency) +
                          " Hz. The tuning frequency must be a positive finite number.");
    const double referenceHeight = std::log(frequency / kMidiNoteZeroFrequency) / kLn2;

    // Reference offset: where the tuning constant note sits on the scale,
    // in octaves above the middle note.
    const int64_t middle = mapping.middleNote;
    const int64_t reference = mapping.tuningConstantNote;
    int64_t q = reference - middle;
    int64_t position = 0;
    if (layout.mapSize > 0)
    {
        // The reference key's place in the pattern, wherever the key lies.
        position = FloorMod(reference - middle, layout.mapSize);
        q = layout.keys[static_cast<size_t>(position)];
        if (q < 0)
            throw TuningError("Keyboard mapping is tuning an unmapped key. Your tuning mapping is mapping key " +
                              std::to_string(reference) + " as the tuning constant note, but that is scale note " +
                              std::to_string(position) + " given your scale root of " + std::to_string(middle) +
                              " which your mapping does not assign. Please set your tuning constant note to a mapped "
                              "key.");
    }
    double shift = 0.0;
    if (q < 0)
    {
        const int64_t rounds = (-q + layout.n - 1) / layout.n;
        q += rounds * layout.n;
        shift += static_cast<double>(rounds) * layout.period;
    }
    else if (q > layout.n)
    {
        const int64_t rounds = (q - 1) / layout.n;
        q -= rounds * layout.n;
        shift -= static_cast<double>(rounds) * layout.period;
    }
    double offset = q == 0 ? -shift : layout.tones[static_cast<size_t>(q - 1)].value - 1.0 - shift;
    if (layout.mapSize > 0 && reference - middle != position)
    {
        // A reference key outside the first pattern: add the whole patterns
        // between it and its place in the first one, so that the keys around
        // it keep their intervals to it.
        double atReference = 0.0;
        double atPosition = 0.0;
        layout.Height(reference - middle, atReference);
        layout.Height(position, atPosition);
        offset += atReference - atPosition;
    }

    for (int32_t i = 0; i < kNoteCount; ++i)
    {
        const int64_t note = kLowestNote + i;
        double height = referenceHeight - 1.0; // unmapped keys: an octave below the reference
        if (note == reference)
            height = referenceHeight;
        else if (double stepHeight = 0.0; layout.Height(note - middle, stepHeight))
            height = stepHeight - offset + referenceHeight - 1.0;
        const double factor = std::exp2(height);
        if (!std::isfinite(factor))
            throw TuningError("Unable to tune note " + std::to_string(note) +
                              ": its frequency is not a finite number.");
        frequencyFactors[static_cast<size_t>(i)] = factor;
    }
}

} // namespace Tunings
