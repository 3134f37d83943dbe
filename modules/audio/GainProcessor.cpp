/*
 * Runs a mono signal through low cut, noise gate, mid band, two stages of level reduction, an
 * optional overdrive, high cut and master gain. prepareToPlay has to succeed first, as the block
 * method does nothing without it. Each block then starts with FollowParameters, which compares the
 * parameters with the values last applied and derives the linear gains and filters that the sample
 * loop uses. Programs and restored state merely write the parameters and so take effect with the
 * next block.
 */
#include "modules/audio/GainProcessor.h"

#include <algorithm>
#include <cmath>

namespace RerozIzev
{
namespace
{
// Leaves out the noise gate and the master level, which setCurrentProgram sets to fixed values for
// every preset.
struct Preset
{
    const char* name;
    float limiter;
    int bassCut;
    float midGain;
    int midFreq;
    int driveTone;
    float gain;
};

constexpr Preset kPresets[GainProcessor::kPresetCount] = {
    {"Old Fashioned", 24.0f, 46, 6.0f, 92, 104, 0.0f},  {"Almost clean", 20.0f, 45, 0.0f, 80, 136, 12.0f},
    {"Fusion Lead 1", 30.0f, 70, 15.0f, 74, 99, 30.0f}, {"Fusion Lead 2", 30.0f, 70, 0.0f, 80, 103, 30.0f},
    {"Rhythm", 15.0f, 40, -10.0f, 81, 120, 0.0f},       {"Spanky Drive", 21.0f, 41, 11.0f, 107, 108, 20.0f},
    {"Thick Drive", 10.0f, 22, 20.0f, 78, 129, 40.0f},  {"Clean Comp", 20.0f, 40, 0.0f, 80, 136, 0.0f},
};

// Above this rate prepareToPlay returns before setting anything up, so a processor not yet
// prepared stays silent in the sense that it passes its buffers unchanged.
constexpr int kHighestRate = 192000;

// The caller must hand the new object to addParameter, which takes ownership; the members keep
// plain pointers to it.
juce::AudioParameterFloat* FloatParameter(const char* id, const char* name, float low, float high, float value)
{
    return new juce::AudioParameterFloat(juce::ParameterID{id, 1}, name, juce::NormalisableRange<float>(low, high),
                                         value);
}

// Amplitude, not power: 20 dB gives 10, -60 dB gives 0.001.
float DBToGainOf(double dB)
{
    return static_cast<float>(std::pow(10.0, dB / 20.0));
}
} // namespace

GainProcessor::GainProcessor(int sampleRate)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::mono(), true)
                               .withOutput("Output", juce::AudioChannelSet::mono(), true)),
      rate(sampleRate), filters(sampleRate)
{
    // The shown names differ from the members: "Gain" is limiter, the gain ahead of the level
    // reduction, and "Overdrive" is gain, the drive into the shaper. Saved state uses the member
    // names, so renaming a label does not touch it.
    addParameter(limiter = FloatParameter("limiter", "Gain", 0.0f, 30.0f, 10.0f));
    addParameter(noisegate = FloatParameter("noisegate", "Noisegate", -120.0f, 0.0f, -60.0f));
    addParameter(bassCut = new juce::AudioParameterInt(juce::ParameterID{"bassCut", 1}, "Low", 14, 70, 14));
    addParameter(midGain = FloatParameter("midGain", "Amount", -20.0f, 20.0f, 0.0f));
    addParameter(midFreq = new juce::AudioParameterInt(juce::ParameterID{"midFreq", 1}, "Mid", 40, 128, 64));
    addParameter(driveTone = new juce::AudioParameterInt(juce::ParameterID{"driveTone", 1}, "High", 69, 136, 136));
    addParameter(gain = FloatParameter("gain", "Overdrive", 0.0f, 40.0f, 0.0f));
    addParameter(level = FloatParameter("level", "Master", -30.0f, 0.0f, -10.0f));
}

GainProcessor::~GainProcessor() = default;

// Both arguments are ignored: the rate is the one given to the constructor, which the filters were
// built with as well.
void GainProcessor::prepareToPlay(double, int)
{
    if (rate > kHighestRate)
        return;
    prepared = true;
    UpdateFilters();
    const double r = rate;
    // Each coefficient is the share of the remaining distance an envelope covers per sample. At
    // 48000 Hz they are about 0.00065 for the gate, 0.116 for attack and 0.0129 for release.
    gateCoefficient = static_cast<float>(31.4 / (r + 31.4));
    attack = static_cast<float>(6280.0 / (r + 6280.0));
    release = static_cast<float>(628.0 / (r + 628.0));
    slowDetector.setCoefficients(juce::IIRCoefficients::makeLowPass(r, 10.0));
    // One millisecond in whole samples, 44 at 44100 Hz. It must be at least 1, since the write
    // index is taken modulo this length, and must not pass the array's capacity.
    delayLength = std::clamp(juce::roundToInt(r / 1000.0), 1, kDelayCapacity);
    delay.fill(0.0f);
    writeIndex = 0;
}

bool GainProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const juce::AudioChannelSet input = layouts.getMainInputChannelSet();
    return input == layouts.getMainOutputChannelSet() && input.size() > 0;
}

// Records the notes it applied, for FollowParameters to compare with later.
void GainProcessor::UpdateFilters()
{
    appliedBass = bassCut->get();
    appliedHigh = driveTone->get();
    filters.SetCutNotes(appliedBass, appliedHigh);
    UpdateMidFilters();
    ++filterUpdates;
}

void GainProcessor::UpdateMidFilters()
{
    appliedMid = midFreq->get();
    filters.SetMidNote(appliedMid);
}

void GainProcessor::FollowParameters()
{
    // The first call derives everything, whatever the applied fields happen to hold.
    const bool first = !applied;
    applied = true;
    // UpdateFilters takes over all three notes at once, so when several have changed the first
    // match settles them and the later tests find nothing left to do.
    if (first || bassCut->get() != appliedBass)
        UpdateFilters();
    if (driveTone->get() != appliedHigh)
        UpdateFilters();
    if (midFreq->get() != appliedMid)
        UpdateFilters();
    if (const double v = midGain->get(); first || v != appliedMidGain)
    {
        appliedMidGain = v;
        // The gain less one, so 0 dB gives 0, +20 dB gives 9 and -20 dB gives -0.9.
        midAmount = DBToGainOf(v) - 1.0f;
    }
    if (const double v = noisegate->get(); first || v != appliedNoisegate)
    {
        appliedNoisegate = v;
        gateThreshold = DBToGainOf(v);
    }
    if (const double v = level->get(); first || v != appliedLevel)
    {
        appliedLevel = v;
        master = DBToGainOf(v);
    }
    const double drive = gain->get(), input = limiter->get();
    if (first || drive != appliedGain || input != appliedLimiter)
    {
        appliedGain = drive;
        appliedLimiter = input;
        // The drive of 0 to 40 dB becomes a factor of 0.1 to 10, reaching 1 at 20 dB.
        driveGain = DBToGainOf(drive - 20.0);
        inputGain = DBToGainOf(input);
        // Raises the level again for weak drive: a factor of 0.1 gives about 3.08, a factor of 1
        // gives 1. The smallest factor leaves a divisor of 0.325, so it cannot reach zero.
        driveMakeUp = 1.0f / ((1.0f - driveGain) * -0.75f + 1.0f);
    }
}

// Reads and rewrites the left channel, then copies it over the right one, whose input is lost.
void GainProcessor::ProcessStereoBlock(int frames, float* left, float* right)
{
    if (!prepared || frames <= 0)
        return;
    // The envelopes and filters decay towards zero in silence, where denormal numbers could slow
    // the loop badly.
    juce::ScopedNoDenormals noDenormals;
    FollowParameters();
    // 0.1 dB set through the 0..1 value comes back a hair below 0.1.
    const bool overdrive = appliedGain >= 0.1 - 1.0e-5;
    const float makeUp = driveGain < 1.0f ? driveMakeUp : 1.0f;
    for (int i = 0; i < frames; ++i)
    {
        const float v = filters.ScoopAndLowCut(left[i]);
        // Compared before the input gain, so turning that up does not open the gate. Opening is 25
        // times as fast as closing: at 48000 Hz the time constants are about 1.3 ms and 32 ms.
        if (std::abs(v) > gateThreshold)
            gateEnvelope = std::min(1.0f, gateEnvelope + 25.0f * gateCoefficient * (1.0f - gateEnvelope));
        else
            gateEnvelope -= gateCoefficient * gateEnvelope;
        const float m = filters.MidBand(v, midAmount) * inputGain;

        // The detector sees at least 1, so levels below that cause no reduction; a steady 4
        // settles at e = 4 and a = 0.25. The low-pass can itself pass below 1, as when it starts
        // from rest, and the next line then keeps a at 1 instead of boosting.
        const float e = slowDetector.processSingleSampleRaw(std::max(1.0f, std::abs(m)));
        const float a = e > 1.0f ? 1.0f / e : 1.0f;
        // Catches the peaks the slow stage lets through: 6 after the slow reduction gives g = 3
        // and is brought towards 2, while anything up to 2 gives 1. The floor of 1 also keeps the
        // envelope, a divisor below, from sinking towards zero.
        const float g = std::max(1.0f, 0.5f * std::abs(m * a));
        fastEnvelope += (g - fastEnvelope) * (g > fastEnvelope ? attack : release);

        // The old sample must be read before its slot is overwritten. Both reductions follow the
        // current sample but act on one delayLength older, so the gain is already falling when a
        // peak comes out.
        const float d = delay[static_cast<size_t>(writeIndex)];
        delay[static_cast<size_t>(writeIndex)] = m;
        writeIndex = (writeIndex + 1) % delayLength;

        float y = gateEnvelope * d * a / fastEnvelope;
        if (overdrive)
        {
            // The clamp keeps the cubic where it rises: 0.5 becomes about 0.69 and 1 becomes 1,
            // where the curve is flat and meets the limit without a corner. The gate enters a
            // second time here, so a half-open gate lowers small signals to about a quarter.
            const float t = std::clamp(y * driveGain, -1.0f, 1.0f);
            y = makeUp * (t * -0.33333f * t + 1.0f) * 1.5f * t * gateEnvelope;
        }
        // Placed after the shaper, so that the high cut also acts on the harmonics it adds.
        left[i] = filters.HighCut(y) * master;
    }
    std::copy(left, left + frames, right);
}

void GainProcessor::setCurrentProgram(int index)
{
    // The index is kept even when it is out of range, but the parameters then stay as they are.
    currentProgram = index;
    if (index < 0 || index >= kPresetCount)
        return;
    const Preset& p = kPresets[index];
    *limiter = p.limiter;
    *bassCut = p.bassCut;
    *midGain = p.midGain;
    *midFreq = p.midFreq;
    *driveTone = p.driveTone;
    *gain = p.gain;
    *noisegate = -60.0f;
    *level = -10.0f;
}

const juce::String GainProcessor::getProgramName(int index)
{
    if (index < 0 || index >= kPresetCount)
        return {};
    return kPresets[index].name;
}

void GainProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    // Values are saved in their own units, dB or note numbers, not as 0 to 1. The tag and
    // attribute names must match those in setStateInformation, including the "Int" ending that two
    // of the three whole-number values carry.
    juce::XmlElement xml("Rerozizev");
    xml.setAttribute("bassCutInt", bassCut->get());
    xml.setAttribute("midGain", static_cast<double>(midGain->get()));
    xml.setAttribute("noisegate", static_cast<double>(noisegate->get()));
    xml.setAttribute("gain", static_cast<double>(gain->get()));
    xml.setAttribute("driveToneInt", driveTone->get());
    xml.setAttribute("limiter", static_cast<double>(limiter->get()));
    xml.setAttribute("level", static_cast<double>(level->get()));
    xml.setAttribute("midFreq", midFreq->get());
    copyXmlToBinary(xml, destination);
}

void GainProcessor::setStateInformation(const void* data, int size)
{
    const std::unique_ptr<juce::XmlElement> xml = getXmlFromBinary(data, size);
    // Data that does not parse or has another tag changes nothing. An attribute absent from a
    // valid tree reads as 1 in the parameter's unit, not as its default.
    if (xml == nullptr || !xml->hasTagName("Rerozizev"))
        return;
    const auto number = [&](const char* name) { return static_cast<float>(xml->getDoubleAttribute(name, 1.0)); };
    *noisegate = number("noisegate");
    *bassCut = xml->getIntAttribute("bassCutInt", 1);
    *midGain = number("midGain");
    *gain = number("gain");
    *driveTone = xml->getIntAttribute("driveToneInt", 1);
    *limiter = number("limiter");
    *level = number("level");
    *midFreq = xml->getIntAttribute("midFreq", 1);
}

juce::AudioProcessorEditor* GainProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}
} // namespace RerozIzev
