/*
 * Plays the electric piano by stepping through looped samples. Update turns the current program
 * into coefficients; NoteOn fixes a voice's pitch, level, pan and decay from them, so changes to
 * those reach only later notes, while treble, modulation and overdrive act on sounding ones too.
 * Render mixes the voices, then applies one treble filter and one LFO to the sum. Sounding voices
 * stay packed at the front of the array, counted by activevoices, which NoteOn raises and the end
 * of Render lowers.
 */
#include "instruments/synths/mdaEPiano.h"

#include "instruments/synths/EPianoWaves.h"

#include "instruments/synths/MdaMidi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const MdaProgram kEPianoPrograms[mdaEPiano::kProgramCount] = {
    {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.65f, 0.25f, 0.5f, 0.5f, 0.5f, 0.146f, 0.0f}, "Plain"},
    {{0.5f, 0.5f, 1.0f, 0.8f, 0.5f, 0.65f, 0.25f, 0.5f, 0.5f, 0.5f, 0.146f, 0.5f}, "Bright"},
    {{0.5f, 0.5f, 0.0f, 0.0f, 0.5f, 0.65f, 0.25f, 0.5f, 0.5f, 0.5f, 0.246f, 0.0f}, "Mellow"},
    {{0.5f, 0.5f, 0.5f, 0.5f, 0.25f, 0.65f, 0.25f, 0.5f, 0.5f, 0.5f, 0.246f, 0.0f}, "Autopan"},
    {{0.5f, 0.5f, 0.5f, 0.5f, 0.75f, 0.65f, 0.25f, 0.5f, 0.5f, 0.5f, 0.246f, 0.0f}, "Tremolo"},
};

const char* const kEPianoNames[mdaEPiano::kParameterCount] = {
    "Envelope Decay", "Envelope Release", "Hardness",  "Treble Boost", "Modulation",      "LFO Rate",
    "Velocity Sense", "Stereo Width",     "Polyphony", "Fine Tuning",  "Random Detuning", "Overdrive",
};

const char* const kEPianoLabels[mdaEPiano::kParameterCount] = {
    "%", "%", "%", "%", "%", "Hz", "%", "%", "voices", "cent", "cent", "%",
};

// Gives Hz for both the LFO and its display: 0 is about 0.07, 0.65 about 4.19 and 1 about 37.
float EPianoLfoRate(float v)
{
    return std::exp(6.22f * v - 2.61f);
}
} // namespace

mdaEPiano::mdaEPiano() : waves(EPianoWaves::Samples())
{
    for (int i = 0; i < kProgramCount; ++i)
        programs[i] = kEPianoPrograms[i];
    Update();
}

mdaEPiano::~mdaEPiano() = default;

void mdaEPiano::SetSampleRate(float rate)
{
    // Written as a negation so that NaN is turned away along with zero and negative rates.
    if (!(rate > 0.0f))
        return;
    fs = rate;
    iFs = 1.0f / fs;
    Update();
}

void mdaEPiano::SetProgram(int index)
{
    if (index < 0 || index >= kProgramCount)
        return;
    current = index;
    Update();
}

void mdaEPiano::SetProgramName(const char* text)
{
    MdaSetProgramName(programs[current], text);
}

void mdaEPiano::GetProgramName(MdaText& text) const
{
    MdaCopyText(text, programs[current].name);
}

void mdaEPiano::SetParameter(int index, float value)
{
    if (MdaStoreParameter(programs[current], index, value))
        Update();
}

float mdaEPiano::GetParameter(int index) const
{
    return MdaParameterValue(programs[current], index);
}

const MdaProgram& mdaEPiano::GetProgramRecord(int index) const
{
    // An index out of range gives the nearest program, so the reference is always valid.
    return programs[std::clamp(index, 0, kProgramCount - 1)];
}

void mdaEPiano::SetCurrentProgramRecord(const MdaProgram& record)
{
    MdaStoreRecord(programs[current], record);
}

bool mdaEPiano::GetProgramNameIndexed(int category, int index, MdaText& text) const
{
    if (index < 0 || index >= kProgramCount)
        return false;
    MdaCopyText(text, programs[index].name);
    return true;
}

bool mdaEPiano::CopyProgram(int destination)
{
    if (destination < 0 || destination >= kProgramCount)
        return false;
    programs[destination] = programs[current];
    return true;
}

int mdaEPiano::CanDo(const char* text) const
{
    if (text != nullptr &&
        (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0))
        return 1;
    return -1;
}

int mdaEPiano::GetVendorVersion() const
{
    return 1;
}

void mdaEPiano::Update()
{
    const float* p = programs[current].param;
    // Shifts the key group limits by -6 to 6 semitones; 0.5 gives no shift.
    size = (int)(12.0f * p[2] - 6.0f);
    // Gain for what lies above the filter: 0 gives -1, which removes it, 0.5 gives 0 and 1 gives
    // 3.
    treble = 4.0f * p[3] * p[3] - 1.0f;
    tfrq = 1.0f - std::exp(-iFs * (p[3] > 0.5f ? 14000.0f : 5000.0f));
    // Depth runs from -1 to 1. At 0.25 left is -0.5 and right 0.5, so the sound pans; at 0.75 both
    // are 0.5, a tremolo. This also replaces a depth set by the modulation wheel.
    rmod = lmod = p[4] + p[4] - 1.0f;
    if (p[4] < 0.5f)
        rmod = -rmod;
    dlfo = 6.283f * iFs * EPianoLfoRate(p[5]);
    // The exponent of the velocity curve: 0.25 at 0, 1.5 at 0.25 and 3 at 1. The correction below
    // 0.25 reaches zero there, so the two pieces meet.
    velsens = 1.0f + p[6] + p[6];
    if (p[6] < 0.25f)
        velsens -= 0.75f - 3.0f * p[6];
    width = 0.03f * p[7];
    fine = p[9] - 0.5f;
    // Multiplied by up to 6.5 in NoteOn, so the full setting detunes by about half a semitone, the
    // 50 cents the display shows.
    random = 0.077f * p[10] * p[10];
    od = 1.8f * p[11];
}

void mdaEPiano::GetParameterName(int index, MdaText& text) const
{
    MdaCopyParameterText(text, kEPianoNames, index);
}

void mdaEPiano::GetParameterLabel(int index, MdaText& text) const
{
    MdaCopyParameterText(text, kEPianoLabels, index, 8);
}

void mdaEPiano::GetParameterDisplay(int index, MdaText& text) const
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
        case 3:
        case 9: MdaFormatValue(text, "%.0f", 100.0f * v - 50.0f); break;
        case 4:
            // "Trem 100" is exactly the 8 characters that MdaFormatValue keeps; 0.25 shows as "Pan
            // 50".
            if (v > 0.5f)
                MdaFormatValue(text, "Trem %.0f", 200.0f * v - 100.0f);
            else
                MdaFormatValue(text, "Pan %.0f", 100.0f - 200.0f * v);
            break;
        case 5: MdaFormatValue(text, "%.2f", EPianoLfoRate(v)); break;
        case 7: MdaFormatValue(text, "%.0f", 200.0f * v); break;
        case 8: MdaCopyText(text, "32", 8); break;
        case 10: MdaFormatValue(text, "%.1f", 50.0f * v * v); break;
        case 11: MdaFormatValue(text, "%.1f", 100.0f * v); break;
        default: MdaFormatValue(text, "%.0f", 100.0f * v); break;
    }
}

// Velocity 0 counts as a note-off, as MIDI has it. Otherwise the voice taken, unused or stolen,
// has its playing state set afresh.
void mdaEPiano::NoteOn(int note, int velocity)
{
    if (velocity <= 0)
    {
        Release(note);
        return;
    }
    const float* p = programs[current].param;

    const int vl = MdaTakeVoice(voice, activevoices, poly);
    Voice& vc = voice[vl];

    // The detuning looks random but is fixed per note: 62 gives 4 - 6.5 = -2.5 steps, and so does
    // 58.
    int k = (note - 60) * (note - 60);
    float l = fine + random * ((float)(k % 13) - 6.5f);

    k = 0;
    // Entries come in threes per key group. The bound stops at the last group, so k + 2 stays
    // inside the table however high the note is.
    while (k < EPianoWaves::kEntryCount - 3 && note > EPianoWaves::Entry(k).highest + size)
        k += 3;
    l += (float)(note - EPianoWaves::Entry(k).root);
    // The step is in 65536ths of a sample; 12 semitones more doubles it.
    vc.delta = (int32_t)(65536.0f * (float)EPianoWaves::kSampleRate * iFs * std::exp(kMdaSemitone * l));
    vc.frac = 0;

    // Velocities to 48 use the group's first entry, 49 to 80 the second and higher ones the third.
    if (velocity > 48)
        ++k;
    if (velocity > 80)
        ++k;
    const EPianoKeyGroup& entry = EPianoWaves::Entry(k);
    vc.pos = entry.first;
    // One short of the last sample, because Render also reads pos + 1.
    vc.end = entry.last - 1;
    vc.loop = entry.loop;

    // 0.0078 is about 1/128. With velsens 1.5, velocity 127 gives about 5.9 and 64 about 2.1.
    vc.env = (3.0f + 2.0f * velsens) * std::pow(0.0078f * (float)velocity, velsens);
    if (note > 60)
        vc.env *= std::exp(0.01f * (float)(60 - note));

    const int n = std::clamp(note, 12, 108);
    // Left and right add up to twice the volume. At width 0.015 note 84 gets 1.36 times the volume
    // on the right and 0.64 on the left.
    vc.outr = volume + volume * width * (float)(n - 60);
    vc.outl = volume + volume - vc.outr;
    vc.note = note;

    // A factor per sample. At note 60 and decay 0.5 the rate is exp(-0.2), a time constant near
    // 1.2 seconds; notes below 44 decay like 44.
    vc.dec = std::exp(-iFs * std::exp(0.03f * (float)std::max(n, 44) - 1.0f - 2.0f * p[0]));
}

// Only the decay changes: the voice keeps sounding until Render finds it silent. Every voice on
// the note is released; at note 60 and setting 0.5 the time constant is about 17 ms.
void mdaEPiano::Release(int note)
{
    const float dec = std::exp(-iFs * std::exp(6.0f + 0.01f * (float)note - 5.0f * programs[current].param[1]));
    for (Voice& vc : voice)
        if (vc.note == note)
            vc.dec = dec;
}

void mdaEPiano::Controller(int number, int value)
{
    if (number == 1)
    {
        modwhl = 0.0078f * (float)value;
        // Wheel values up to 6 leave the depth as it was; 7 gives 0.0546 and takes over.
        if (modwhl > 0.05f)
        {
            rmod = lmod = modwhl;
            if (programs[current].param[4] < 0.5f)
                rmod = -rmod;
        }
    }
    else if (number == 7)
        volume = 0.00002f * (float)(value * value);
    else if (number >= 123)
        for (Voice& vc : voice)
            vc.dec = 0.99f;
}

void mdaEPiano::HandleEvents(const juce::MidiBuffer& midi)
{
    MdaApplyMidi(
        midi, [this](int note, int velocity) { NoteOn(note, velocity); }, [this](int note) { Release(note); },
        [this](int number, int value) { Controller(number, value); });
}

// The whole buffer is applied before the first sample, so events take effect at the start of the
// block, whatever their position in it.
void mdaEPiano::Process(float* left, float* right, int frames, const juce::MidiBuffer& midi)
{
    HandleEvents(midi);
    Render<false>(left, right, frames);
}

void mdaEPiano::ProcessAdding(float* left, float* right, int frames)
{
    Render<true>(left, right, frames);
}

template <bool adding>
void mdaEPiano::Render(float* left, float* right, int frames)
{
    const int16_t* w = waves;
    for (int i = 0; i < frames; ++i)
    {
        float l = 0.0f;
        float r = 0.0f;
        for (int v = 0; v < activevoices; ++v)
        {
            Voice& vc = voice[v];
            // The whole part of frac moves into pos and the low 16 bits stay. One subtraction of
            // the loop is enough only while a step is no longer than the loop.
            vc.frac += vc.delta;
            vc.pos += vc.frac >> 16;
            vc.frac &= 0xFFFF;
            if (vc.pos > vc.end)
                vc.pos -= vc.loop;
            const int32_t a = w[vc.pos];
            // Linear interpolation: halfway (frac 32768) between 100 and 200 gives 150.
            const int32_t s = a + ((vc.frac * (w[vc.pos + 1] - a)) >> 16);
            float x = vc.env * (float)s * (1.0f / 32768.0f);
            vc.env *= vc.dec;
            // Overdrive bends only the positive half: 0.5 with od 0.9 becomes 0.275. The floor at
            // -env keeps the squared term from swinging a loud sample far below zero.
            if (x > 0.0f)
            {
                x -= od * x * x;
                if (x < -vc.env)
                    x = -vc.env;
            }
            l += vc.outl * x;
            r += vc.outr * x;
        }

        // The filter states move first; what then remains of l - tl and r - tr is the treble that
        // is boosted or cut.
        tl += tfrq * (l - tl);
        tr += tfrq * (r - tr);
        r += treble * (r - tr);
        l += treble * (l - tl);

        // A recursive sine: lfo1 uses the lfo0 just updated, which keeps the amplitude from
        // growing over time.
        lfo0 += dlfo * lfo1;
        lfo1 -= dlfo * lfo0;
        l += l * lmod * lfo1;
        r += r * rmod * lfo1;

        if constexpr (adding)
        {
            left[i] += l;
            right[i] += r;
        }
        else
        {
            left[i] = l;
            right[i] = r;
        }
    }

    // A fading filter state would otherwise reach denormal numbers, which many processors handle
    // slowly.
    if (std::fabs(tl) < 1.0e-10f)
        tl = 0.0f;
    if (std::fabs(tr) < 1.0e-10f)
        tr = 0.0f;

    // The last voice fills the gap of a silent one, and v stays put so that the moved voice is
    // tested too.
    for (int v = 0; v < activevoices;)
    {
        if (voice[v].env < kMdaSilent)
            voice[v] = voice[--activevoices];
        else
            ++v;
    }
}
