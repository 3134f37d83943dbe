/*
 * Renders a small polyphonic FM synth block by block. Update turns the current program's
 * parameters into per-sample coefficients, and NoteOn copies most of them into a voice, so later
 * changes to those reach new notes only. Process applies the block's messages, lets Render advance
 * the shared LFO and sum the voices, and then counts the voices still sounding, which lets the
 * next block skip rendering when there is nothing to play.
 */
#include "instruments/synths/DX10.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// ln 2 / 12: one semitone as an exponent of e.
constexpr double kDX10Semitone = 0.0577622652;
// Voices at or below this carrier level are silent.
constexpr float kDX10Silent = 0.0003f;
// The LFO steps once every kDX10LfoInterval + 1 samples.
constexpr int kDX10LfoInterval = 100;

float DX10Exp(double x)
{
    return (float)std::exp(x);
}
} // namespace

DX10::DX10() : programs(new Program[kNumPrograms])
{
    // The table is allocated uninitialised, so it has to be filled before Update reads it.
    FillFactoryPrograms(programs.get());
    Update();
}

DX10::~DX10() = default;

void DX10::SetSampleRate(float rate)
{
    sampleRate = rate;
    Update();
}

void DX10::Update()
{
    const float* p = programs[currentProgram].params;
    const double ifs = 1.0 / sampleRate;

    // A carrier cycle spans 2 units of phase, so the step is 2 * frequency / rate. At p[11] = 0.5,
    // floor(3.45) = 3 gives the factor 2^1, which plays notes at their standard pitch; 8.1758 Hz
    // is MIDI note 0.
    tune = (float)(ifs * 8.175798915644 * std::pow(2.0, std::floor(6.9 * p[11]) - 2.0));

    ratioInt = std::floor(40.1f * p[3] * p[3]);
    if (p[4] < 0.5f)
        ratioFrac = 0.2f * p[4] * p[4];
    else
    {
        // 0.5 gives (int)4.45 - 4 = 0, so 1/4; 1.0 gives 4, so 3/4.
        switch ((int)(8.9f * p[4]) - 4)
        {
            case 0: ratioFrac = 0.25f; break;
            case 1: ratioFrac = 0.33333334f; break;
            case 2: ratioFrac = 0.5f; break;
            case 3: ratioFrac = 0.6666667f; break;
            default: ratioFrac = 0.75f; break;
        }
    }
    // Radians of modulator phase per unit of carrier phase: a sum of 2 gives pi per unit, one
    // modulator cycle for each carrier cycle.
    ratio = 1.5707964f * (ratioInt + ratioFrac);

    // Attack and both modulator rates are the fraction of the remaining distance covered per
    // sample. Carrier decay and release are instead factors the level is multiplied by, so a decay
    // of 1 holds the note.
    carrierAttack = 1.0f - DX10Exp(-ifs * std::exp(8.0 - 8.0 * p[0]));
    carrierDecay = p[1] > 0.98f ? 1.0f : DX10Exp(-ifs * std::exp(5.0 - 8.0 * p[1]));
    carrierRelease = DX10Exp(-ifs * std::exp(5.0 - 5.0 * p[2]));

    modDepth = 0.0002f * p[5] * p[5];
    modDecay = 1.0f - DX10Exp(-ifs * std::exp(6.0 - 7.0 * p[6]));
    modSustain = 0.0002f * p[7] * p[7];
    modRelease = 1.0f - DX10Exp(-ifs * std::exp(5.0 - 8.0 * p[8]));
    velocitySensitivity = p[9];
    vibrato = 0.001f * p[10] * p[10];
    richness = 0.5f - 3.0f * p[13] * p[13];
    modMix = 0.25f * p[14] * p[14];
    // 25 * p[15]^2 is the approximate LFO rate in Hz, and 628.3 is 2 pi times the 100 samples of
    // kDX10LfoInterval.
    lfoStep = (float)(ifs * 628.3 * 25.0 * p[15] * p[15]);
}

void DX10::Resume()
{
    // lfoCountdown and lfoModulation are kept, so the old modulation lasts until the next LFO
    // step.
    lfoSin = 0.0f;
    lfoCos = 1.0f;
}

bool DX10::GetProgramNameIndexed(int category, int index, char* text) const
{
    if (index < 0 || index >= kNumPrograms)
        return false;
    std::memcpy(text, programs[index].name, kNameLength);
    text[kNameLength - 1] = 0;
    return true;
}

bool DX10::CopyProgram(int destination)
{
    if (destination < 0 || destination >= kNumPrograms)
        return false;
    // The current program's own parameters do not change, so no Update is needed.
    programs[destination] = programs[currentProgram];
    return true;
}

int DX10::CanDo(const char* text) const
{
    if (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0)
        return 1;
    return -1;
}

int DX10::GetVendorVersion() const
{
    return 1;
}

void DX10::Process(const float* const* inputs, float* const* outputs, int frameCount, const juce::MidiBuffer& midi)
{
    if (frameCount <= 0)
        return;
    float* left = outputs[0];
    float* right = outputs[1];

    // The count dates from the end of the previous block; NoteOn does not raise it, so a block
    // with messages is always rendered.
    if (activeVoices <= 0 && midi.isEmpty())
    {
        std::fill(left, left + frameCount, 0.0f);
        std::fill(right, right + frameCount, 0.0f);
        return;
    }

    for (const auto event : midi)
        HandleMessage(event.data, event.numBytes);

    Render(left, right, frameCount);

    activeVoices = kNumVoices;
    for (Voice& v : voices)
    {
        // Clearing the level makes this voice a first choice for NoteOn.
        if (v.env < kDX10Silent)
        {
            v.env = 0.0f;
            v.cenv = 0.0f;
            --activeVoices;
        }
        if (v.menv < kDX10Silent)
        {
            v.menv = 0.0f;
            v.mlev = 0.0f;
        }
    }
}

void DX10::HandleMessage(const juce::uint8* data, int size)
{
    if (size < 1)
        return;
    const int status = data[0] & 0xF0;
    // Missing data bytes read as 0, so a note-on cut short before its velocity acts as a note-off.
    const int data1 = size > 1 ? (data[1] & 0x7F) : 0;
    const int data2 = size > 2 ? (data[2] & 0x7F) : 0;

    switch (status)
    {
        case 0x80: NoteOn(data1, 0); break;
        case 0x90: NoteOn(data1, data2); break;
        case 0xB0:
            // Pedal values from 64 up count as down. A volume of 100 gives 0.0035, the initial
            // value; NoteOn reads it, so sounding notes keep their level.
            if (data1 == 64)
                sustain = data2 & 0x40;
            else if (data1 == 7)
                volume = 0.00000035f * (float)(data2 * data2);
            else if (data1 == 1)
                modWheel = 0.00000005f * (float)(data2 * data2);
            else if (data1 >= 123)
            {
                // All notes off and the modes above it: a fast fade of every voice.
                for (Voice& v : voices)
                    v.cdec = 0.99f;
                sustain = 0;
            }
            break;
        case 0xC0:
            if (data1 < kNumPrograms)
            {
                // Sounding voices keep their copied pitch and envelope rates, but Render reads
                // richness, modMix and the LFO values directly, so those change at once.
                currentProgram = data1;
                Update();
            }
            break;
        case 0xE0:
        {
            // The two slopes reach two semitones each way: 8191 gives about 1.1225 and -8192 about
            // 0.8909. Only NoteOn reads the bend.
            const int u = data1 + 128 * data2 - 8192;
            pitchBend = 1.0f + (float)u * (u > 0 ? 0.000014951f : 0.000013318f);
            break;
        }
        default: break;
    }
}

void DX10::NoteOn(int note, int velocity)
{
    if (velocity <= 0)
    {
        NoteOff(note);
        return;
    }
    const float* p = programs[currentProgram].params;

    // The quietest voice, ties to the lower index; voice 0 when none is below 1.
    int chosen = 0;
    float quietest = 1.0f;
    for (int i = 0; i < kNumVoices; ++i)
    {
        if (voices[i].env < quietest)
        {
            chosen = i;
            quietest = voices[i].env;
        }
    }
    Voice& v = voices[chosen];

    const float f = DX10Exp(kDX10Semitone * ((double)note + 2.0 * p[12] - 1.0));
    v.note = note;
    v.car = 0.0f;
    v.dcar = tune * pitchBend * f;

    // The modulation index rises with pitch until f reaches 50, a little above note 67. The
    // bracket is 64 for every velocity at sensitivity 0 and the velocity itself at 1.
    const float k = std::min(f, 50.0f) * (64.0f + velocitySensitivity * (float)(velocity - 64));
    v.menv = modDepth * k;
    v.mlev = modSustain * k;
    v.mdec = modDecay;

    v.dmod = ratio * v.dcar;
    v.mod0 = 0.0f;
    // Seeds the recurrence x = 2 cos(w) * mod0 - mod1, which yields a sine without calling sin per
    // sample. The sine must be taken first, because the next line replaces the step w with 2
    // cos(w).
    v.mod1 = std::sin(v.dmod);
    v.dmod = 2.0f * std::cos(v.dmod);

    v.env = (1.5f - p[13]) * volume * (float)(velocity + 10);
    v.cenv = 0.0f;
    v.catt = carrierAttack;
    v.cdec = carrierDecay;

    // velocityGain keeps its value and glides to the new target.
    v.velocityTarget = (float)velocity / 127.0f;
}

void DX10::NoteOff(int note)
{
    for (Voice& v : voices)
    {
        if (v.note != note)
            continue;
        if (sustain != 0)
        {
            // Incoming notes are 0..127, so a later note-off for this key cannot match the voice,
            // which goes on with its normal decay.
            v.note = kSustainedNote;
            continue;
        }
        v.cdec = carrierRelease;
        // Release starts from the level actually heard, even in mid-attack, and catt = 1 makes
        // cenv follow env directly from there.
        v.env = v.cenv;
        v.catt = 1.0f;
        v.mlev = 0.0f;
        v.mdec = modRelease;
    }
}

void DX10::Render(float* left, float* right, int frameCount)
{
    for (int i = 0; i < frameCount; ++i)
    {
        if (lfoCountdown <= 0)
        {
            // The cosine update uses the new sine; with both taken from the old values the
            // oscillation would grow with every step.
            lfoSin += lfoStep * lfoCos;
            lfoCos -= lfoStep * lfoSin;
            lfoModulation = lfoCos * (modWheel + vibrato);
            lfoCountdown = kDX10LfoInterval;
        }
        else
            --lfoCountdown;

        float sum = 0.0f;
        for (Voice& v : voices)
        {
            const float e = v.env;
            if (e <= kDX10Silent)
                continue;
            v.env = e * v.cdec;
            v.cenv += v.catt * (e - v.cenv);

            const float x = v.dmod * v.mod0 - v.mod1;
            v.mod1 = v.mod0;
            v.mod0 = x;
            v.menv += v.mdec * (v.mlev - v.menv);

            // The sum is stored back as the phase, so modulator and LFO act on the frequency. The
            // loops wrap it even when modulation adds more than one cycle.
            float c = v.car + v.dcar + v.menv * v.mod0 + lfoModulation;
            while (c > 1.0f)
                c -= 2.0f;
            while (c < -1.0f)
                c += 2.0f;
            v.car = c;

            // Each sample closes 3% of the gap; after 100 samples about 5% is left, which avoids a
            // step when a voice is reused.
            v.velocityGain = (float)(0.97 * (double)v.velocityGain + 0.03 * (double)v.velocityTarget);

            // The curve is 0 at c = -1, 0 and 1 for any richness, so the wrap from 1 to -1 makes
            // no jump in the carrier.
            const float c2 = c * c;
            sum += (v.cenv * v.velocityGain) * (c + c * c2 * (richness * c2 - 1.0f - richness) + modMix * v.mod1);
        }
        left[i] = sum;
        right[i] = sum;
    }
}

void DX10::GetParameterDisplay(int index, char* text) const
{
    const float p = programs[currentProgram].params[std::clamp(index, 0, kNumParameters - 1)];
    char full[16];
    switch (index)
    {
        // This and the next case show values derived by Update, so a changed parameter appears
        // only after it has run.
        case 3: std::snprintf(full, sizeof(full), "%.0f", (double)ratioInt); break;
        case 4: std::snprintf(full, sizeof(full), "%.3f", (double)ratioFrac); break;
        case 11: std::snprintf(full, sizeof(full), "%d", (int)(6.9f * p) - 3); break;
        case 12: std::snprintf(full, sizeof(full), "%.0f", (double)(200.0f * p - 100.0f)); break;
        case 15: std::snprintf(full, sizeof(full), "%.2f", (double)(25.0f * p * p)); break;
        default: std::snprintf(full, sizeof(full), "%.0f", (double)(100.0f * p)); break;
    }
    full[8] = 0;
    std::memcpy(text, full, 9);
}
