/*
 * Plays piano notes from a shared table of recorded samples. Process applies the block's MIDI,
 * then mixes the active voices and the comb sample by sample, and finally drops the voices that
 * have faded out. NoteOn fixes a voice's pitch, level, filter, pan and decay at the strike, using
 * the values Update derives from the current program plus a few parameters read directly. A
 * parameter change therefore reaches sounding voices just through the comb depth and Release.
 * Active voices fill the first activevoices slots.
 */
#include "instruments/synths/mdaPiano.h"

#include "instruments/synths/PianoWaves.h"

#include "instruments/synths/MdaMidi.h"

#include <algorithm>
#include <cmath>

namespace
{
// Each row follows the parameter indices that Update, NoteOn and Release use: in Bright, p[4] is
// 0.803 and p[5] is 0.251.
const MdaProgram kPianoPrograms[mdaPiano::kProgramCount] = {
    {{0.5f, 0.5f, 0.5f, 0.5f, 0.803f, 0.251f, 0.333f, 0.5f, 0.33f, 0.5f, 0.246f, 0.5f}, "Bright"},
    {{0.5f, 0.5f, 0.5f, 0.5f, 0.751f, 0.0f, 0.452f, 0.0f, 0.33f, 0.5f, 0.0f, 0.5f}, "Plain"},
    {{0.902f, 0.399f, 0.623f, 0.5f, 1.0f, 0.331f, 0.299f, 0.499f, 0.33f, 0.5f, 0.0f, 0.5f}, "Compressed"},
    {{0.399f, 0.251f, 1.0f, 0.5f, 0.672f, 0.124f, 0.127f, 0.249f, 0.33f, 0.5f, 0.283f, 0.667f}, "Dance"},
    {{0.648f, 0.5f, 0.5f, 0.5f, 0.298f, 0.602f, 0.55f, 0.85f, 0.356f, 0.5f, 0.339f, 0.66f}, "Concert"},
    {{0.5f, 0.602f, 0.0f, 0.5f, 0.304f, 0.2f, 0.336f, 0.651f, 0.33f, 0.5f, 0.317f, 0.5f}, "Dark"},
    {{0.45f, 0.598f, 0.626f, 0.5f, 0.603f, 0.5f, 0.174f, 0.331f, 0.33f, 0.5f, 0.421f, 0.801f}, "School"},
    {{0.05f, 0.957f, 0.5f, 0.5f, 0.299f, 1.0f, 0.0f, 0.5f, 0.33f, 0.45f, 0.718f, 0.0f}, "Broken"},
};

const char* const kPianoNames[mdaPiano::kParameterCount] = {
    "Envelope Decay",  "Envelope Release",     "Hardness Offset",      "Velocity to Hardness",
    "Muffling Filter", "Velocity to Muffling", "Velocity Sensitivity", "Stereo Width",
    "Polyphony",       "Fine Tuning",          "Random Detuning",      "Stretch Tuning",
};

const char* const kPianoLabels[mdaPiano::kParameterCount] = {
    "%", "%", "%", "%", "%", "%", "%", "%", "voices", "cent", "cent", "cent",
};

} // namespace

mdaPiano::mdaPiano() : waves(PianoWaves::Samples())
{
    for (int i = 0; i < kProgramCount; ++i)
        programs[i] = kPianoPrograms[i];
    Update();
}

void mdaPiano::SetSampleRate(float rate)
{
    // The negated test also turns away NaN.
    if (!(rate > 0.0f))
        return;
    fs = rate;
    iFs = 1.0f / fs;
    // The ring length must be a power of two, since cpos wraps by masking with cmax. Doubling it
    // above 64 kHz keeps the delay near 3 ms.
    cmax = fs > 64000.0f ? 255 : 127;
    std::fill(std::begin(comb), std::end(comb), 0.0f);
    cpos = 0;
    Update();
}

void mdaPiano::SetProgram(int index)
{
    if (index < 0 || index >= kProgramCount)
        return;
    current = index;
    Update();
}

void mdaPiano::SetParameter(int index, float value)
{
    if (MdaStoreParameter(programs[current], index, value))
        Update();
}

float mdaPiano::GetParameter(int index) const
{
    return MdaParameterValue(programs[current], index);
}

const MdaProgram& mdaPiano::GetProgramRecord(int index) const
{
    return programs[std::clamp(index, 0, kProgramCount - 1)];
}

void mdaPiano::SetCurrentProgramRecord(const MdaProgram& record)
{
    MdaStoreRecord(programs[current], record);
}

void mdaPiano::Update()
{
    const float* p = programs[current].param;
    size = (int)(12.0f * p[2] - 6.0f);
    sizevel = 0.12f * p[3];
    muffvel = p[5] * p[5] * 5.0f;
    // velsens runs from 0.25 at p[6] = 0 to 3 at p[6] = 1; the steeper piece below 0.25 meets the
    // other at 1.5.
    velsens = 1.0f + p[6] + p[6];
    if (p[6] < 0.25f)
        velsens -= 0.75f - 3.0f * p[6];
    cdep = p[7] * p[7];
    trim = 1.50f - 0.79f * cdep;
    width = std::min(0.04f * p[7], 0.03f);
    fine = p[9] - 0.5f;
    // NoteOn multiplies this by at most 6.5, so the full setting detunes by about half a semitone,
    // the 50 cents that GetParameterDisplay shows.
    random = 0.077f * p[10] * p[10];
    stretch = 0.000434f * (p[11] - 0.5f);
}

void mdaPiano::GetParameterName(int index, MdaText& text) const
{
    MdaCopyParameterText(text, kPianoNames, index);
}

void mdaPiano::GetParameterLabel(int index, MdaText& text) const
{
    MdaCopyParameterText(text, kPianoLabels, index, 8);
}

void mdaPiano::GetParameterDisplay(int index, MdaText& text) const
{
    if (index < 0 || index >= kParameterCount)
    {
        text[0] = '\0';
        return;
    }
    const float v = programs[current].param[index];
    switch (index)
    {
        case 2:
        case 9:
        case 11: MdaFormatValue(text, "%+.1f", 100.0f * v - 50.0f); break;
        case 4: MdaFormatValue(text, "%.0f", 100.0f - 100.0f * v); break;
        case 7: MdaFormatValue(text, "%.0f", 200.0f * v); break;
        case 8: MdaCopyText(text, "32", 8); break;
        case 10: MdaFormatValue(text, "%.1f", 50.0f * v * v); break;
        default: MdaFormatValue(text, "%.0f", 100.0f * v); break;
    }
}

void mdaPiano::NoteOn(int note, int velocity)
{
    if (velocity <= 0)
    {
        Release(note);
        return;
    }
    const float* p = programs[current].param;
    const int v = std::min(velocity, 100);

    // The slot may still hold an earlier voice's values, so all fields of Voice are set below.
    const int vl = MdaTakeVoice(voice, activevoices, poly);
    Voice& vc = voice[vl];

    // The detune is fixed per key, not drawn anew: note 64 has k = 16 and 16 % 13 = 3, so it moves
    // by -3.5 times random.
    const int k = (note - 60) * (note - 60);
    float l = fine + random * ((float)(k % 13) - 6.5f);
    if (note > 60)
        l += stretch * (float)k;

    int s = size;
    if (v > 40)
        s += (int)(sizevel * (float)(v - 40));
    int g = 0;
    // A positive s raises the group borders, so keys near a border play the lower recording
    // transposed further up. With sizevel 0.06, velocity 100 adds (int)3.6 = 3 keys. Notes above
    // all borders use the last group.
    while (g < PianoWaves::kGroupCount - 1 && note > PianoWaves::Group(g).highest + s)
        ++g;
    const PianoKeyGroup& group = PianoWaves::Group(g);

    l += (float)(note - group.root);
    vc.delta = (int32_t)(65536.0f * (float)PianoWaves::kSampleRate * iFs * std::exp(kMdaSemitone * l));
    vc.frac = 0;
    vc.pos = group.first;
    vc.end = group.last;
    vc.loop = group.loop;

    // A larger velsens spreads the levels: at 0.25, velocities 10 and 100 give about 0.40 and
    // 0.71; at 3, about 0.002 and 1.66.
    vc.env = (0.5f + velsens) * std::pow(0.0078f * (float)v, velsens);

    float c = 50.0f + p[4] * p[4] * muff + muffvel * (float)(v - 64);
    c = std::max(c, 55.0f + 0.25f * (float)note);
    // At this cap and 44.1 kHz, ff is 210 * 210 / 44100 = 1, where f0 no longer depends on its
    // previous value.
    c = std::min(c, 210.0f);
    vc.ff = c * c * iFs;
    vc.f0 = 0.0f;
    vc.f1 = 0.0f;

    const int n = std::clamp(note, 12, 108);
    const float gain = volume * trim;
    // The two gains add up to twice gain. With width 0.02, note 108 gets 1.96 times gain on the
    // right and 0.04 on the left.
    vc.outr = gain + gain * width * (float)(n - 60);
    vc.outl = gain + gain - vc.outr;
    vc.note = note;

    float d = 2.0f * p[0];
    if (d < 1.0f)
        d += 0.25f - 0.5f * p[0];
    // The inner exponential is a rate per second: note 60 with p[0] = 0.5 gives exp(0.38), about
    // 1.46, so the level falls to 1/e in about 0.68 s. Notes below 44 share the rate of 44.
    vc.dec = std::exp(-iFs * std::exp(0.033f * (float)std::max(note, 44) - 0.6f - d));
}

void mdaPiano::Release(int note)
{
    // The top octaves have no dampers: their notes ring on.
    if (note >= 94)
        return;
    // A key struck again can own several voices, and all of them get this decay. Note 60 with p[1]
    // = 0.5 gives a rate of exp(2.02), about 7.5 per second.
    const float dec = std::exp(-iFs * std::exp(2.0f + 0.017f * (float)note - 2.0f * programs[current].param[1]));
    for (Voice& vc : voice)
        if (vc.note == note)
            vc.dec = dec;
}

void mdaPiano::Controller(int number, int value)
{
    // Value 0 gives muff 161.29 and 127 gives 0. Sounding voices keep their filter, because ff is
    // computed in NoteOn.
    if (number == 1 || number == 67)
        muff = 0.01f * (float)((127 - value) * (127 - value));
    else if (number == 7)
        volume = 0.00002f * (float)(value * value);
    else if (number >= 123)
    {
        // A factor of 0.99 per sample fades a voice to a thousandth in about 690 samples instead
        // of cutting it dead.
        for (Voice& vc : voice)
            vc.dec = 0.99f;
        muff = 160.0f;
    }
}

void mdaPiano::Process(float* left, float* right, int frames, const juce::MidiBuffer& midi)
{
    MdaApplyMidi(
        midi, [this](int note, int velocity) { NoteOn(note, velocity); }, [this](int note) { Release(note); },
        [this](int number, int value) { Controller(number, value); });

    const int16_t* w = waves;
    for (int i = 0; i < frames; ++i)
    {
        float l = 0.0f;
        float r = 0.0f;
        for (int v = 0; v < activevoices; ++v)
        {
            Voice& vc = voice[v];
            vc.frac += vc.delta;
            vc.pos += vc.frac >> 16;
            vc.frac &= 0xFFFF;
            // One subtraction is enough while the step is no longer than the loop. pos may equal
            // end here, so the interpolation below can read one sample past end.
            if (vc.pos > vc.end)
                vc.pos -= vc.loop;
            const int32_t a = w[vc.pos];
            const int32_t s = a + ((vc.frac * (w[vc.pos + 1] - a)) >> 16);
            const float x = vc.env * (float)s * (1.0f / 32768.0f);
            vc.env *= vc.dec;
            // Adding the previous input to x gives the filter a gain of 2 for a constant input and
            // 0 at half the sample rate.
            vc.f0 += vc.ff * (vc.f1 + x - vc.f0);
            vc.f1 = x;
            l += vc.outl * vc.f0;
            r += vc.outr * vc.f0;
            // The negated range test also catches NaN. A sum out of range drops to zero instead of
            // being clipped, and the remaining voices add on from there.
            if (!(l > -2.0f && l < 2.0f))
                l = 0.0f;
            if (!(r > -2.0f && r < 2.0f))
                r = 0.0f;
        }
        comb[cpos] = l + r;
        cpos = (cpos + 1) & cmax;
        // After the advance, cpos points at the oldest entry, written cmax samples ago. Adding it
        // on the left and subtracting it on the right makes it cancel when the channels are
        // summed.
        const float x = cdep * comb[cpos];
        left[i] = l + x;
        right[i] = r - x;
    }

    for (int v = 0; v < activevoices;)
    {
        // The last active voice fills the gap, and v stays put so that the moved voice is tested
        // too.
        if (voice[v].env < kMdaSilent)
            voice[v] = voice[--activevoices];
        else
            ++v;
    }
}
