/*
 * Turns MIDI into sound from eight voices. Update converts the current program's parameters into
 * derived fields, so it has to run after a change of program or rate. Process queues the block's
 * notes through ParseMidi, starts or ends them with NoteOn, then runs each sounding voice through
 * two oscillators, an integrator, a filter and an envelope, sample by sample. Levels, detune and
 * attack rates are copied into a voice when it is started afresh, so edits to those don't reach a
 * note already sounding.
 */
#include "instruments/synths/JX10.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// ln 2 / 12: one semitone as an exponent of e.
constexpr double kJX10Semitone = 0.05776226505;
// Voices at or below this level are silent.
constexpr float kJX10Silent = 0.001f;
// Samples between two control steps, minus one.
constexpr int kJX10ControlInterval = 32;
constexpr double kJX10Pi = 3.1415926535897932;
// The level a started note adds to its voice's envelope.
constexpr float kJX10StartNudge = 0.002f;
// Room for this many note events per block is made at construction.
constexpr size_t kJX10ReservedEvents = 256;

// Fraction of the distance to its target that an envelope covers in the given number of samples. A
// larger p is slower: the speed falls from about 245 per second at p = 0 to about 0.135 at p = 1.
float JX10DecayRate(double samples, double ifs, double p)
{
    return (float)(1.0 - std::exp(-samples * ifs * std::exp(5.5 - 7.5 * p)));
}

// One oscillator's next sample: a band-limited impulse train by a sine
// recurrence, restarted with fresh sin/cos values at every half-cycle.
struct JX10Oscillator
{
    // References into a Voice, so the state outlives this temporary object.
    float& p;
    float& pmax;
    float& dp;
    float& sin0;
    float& sin1;
    float& sinx;
    float& dc;

    float Next(float periodNow, float level)
    {
        float x = p + dp;
        if (x > 1.0f)
        {
            // pmax is an odd multiple of pi / 2 and the sine is symmetric about it, so the
            // position can turn round while the recurrence runs on unchanged.
            if (x > pmax)
            {
                x = pmax + pmax - x;
                dp = -dp;
            }
            p = x;
            const float y = sin0 * sinx - sin1;
            sin1 = sin0;
            sin0 = y;
            return y / p;
        }
        p = -x;
        // A new period is taken up only here, at an impulse centre, so pitch changes don't break a
        // running sine. The position needs one period to reach pmax and another to return, so a
        // period of 50 samples gives a cycle of 100.
        const float half = std::floor(periodNow + 0.5f) - 0.5f;
        // Cancels the mean of the impulses, which the integrator in Process would otherwise pile
        // up: an area of about level * period / half, spread over two periods.
        dc = -0.5f * level / half;
        pmax = (float)(kJX10Pi * half);
        dp = pmax / periodNow;
        sin0 = level * std::sin(p);
        sin1 = level * std::sin(p - dp);
        sinx = 2.0f * std::cos(dp);
        // sin(p) / p tends to 1 at the centre, so level stands in for it there and a division by
        // zero is avoided.
        return x * x > 0.1f ? sin0 / p : level;
    }
};
} // namespace

JX10::JX10()
{
    FillFactoryPrograms(programs);
    std::fill(std::begin(channelBend), std::end(channelBend), 1.0f);
    pending.reserve(kJX10ReservedEvents);
    Update();
}

void JX10::SetSampleRate(float rate)
{
    sampleRate = rate;
    lfoStep = lfoHz * 201.06194f / rate;
    Update();
}

void JX10::Update()
{
    const float* p = programs[currentProgram].params;
    const double ifs = 1.0 / sampleRate;

    // Gives 0..7, read as bits: 4 is mono legato, 2 turns glide on, 1 lets glide start even with
    // no note held. A parameter of 0.5 gives 3.95, so mode 3.
    mode = (int)(7.9f * p[3]);
    oscmix = p[0];
    semi = std::floor(48.0f * p[1]) - 24.0f;
    const float fine = 15.876f * p[2] - 7.938f;
    cent = 0.1f * std::floor(fine * fine * fine);
    // A factor on the period, so a higher second oscillator gets a smaller one: p[1] = 0.75 gives
    // semi 12 and, with cent 0, a factor of 0.5.
    detune = std::pow(1.0594631f, -0.01f * cent - semi);
    tune = sampleRate * std::pow(1.0594631f, (float)(-23.376 - 2.0 * p[23] - 12.0 * std::floor(4.9 * (double)p[22])));

    glide = p[4] < 0.02f ? 1.0f : (float)(1.0 - std::exp(-32.0 * ifs * std::exp(6.0 - 7.0 * p[4])));
    const float bend = 6.604f * p[5] - 3.302f;
    glidedisp = bend * bend * bend;

    filtf = 8.0f * p[6] - 1.5f;
    filtq = (1.0f - p[7]) * (1.0f - p[7]);
    filtenv = 12.0f * p[8] - 6.0f;
    filtlfo = 2.5f * p[9] * p[9];
    if (p[10] < 0.05f)
    {
        filtvel = 0.0f;
        noVelocityTracking = 1;
    }
    else
    {
        filtvel = 0.1f * p[10] - 0.05f;
        noVelocityTracking = 0;
    }
    fatt = JX10DecayRate(32.0, ifs, p[11]);
    fdec = JX10DecayRate(32.0, ifs, p[12]);
    fsus = p[13] * p[13];
    frel = JX10DecayRate(32.0, ifs, p[14]);

    att = JX10DecayRate(1.0, ifs, p[15]);
    dec = JX10DecayRate(1.0, ifs, p[16]);
    sus = p[17];
    rel = p[18] < 0.01f ? 0.1f : JX10DecayRate(1.0, ifs, p[18]);

    lfoHz = std::exp(7.0f * p[19] - 4.0f);
    lfoStep = (float)((double)lfoHz * (2.0 * kJX10Pi * ifs * 32.0));

    // The parameter has its zero at 0.5: below it vibrato is 0 and only oscillator 2 gets this
    // depth, above it both oscillators swing together.
    pwmdep = 0.2f * (p[20] - 0.5f) * (p[20] - 0.5f);
    vibrato = p[20] < 0.5f ? 0.0f : pwmdep;

    noisemix = 0.06f * p[21] * p[21];
    voltrim = (3.2f - p[0] - 1.5f * p[21] * p[21]) * (1.5f - 0.5f * p[7]);
}

// Controllers take effect at once, so their last value in the block holds for all its samples;
// notes only join pending until Process plays them.
int JX10::ParseMidi(const juce::MidiBuffer& midi)
{
    for (const auto event : midi)
    {
        const juce::uint8* data = event.data;
        if (event.numBytes < 1)
            continue;
        const int status = data[0] & 0xF0;
        const int channel = (data[0] & 0x0F) + 1;
        const int d1 = event.numBytes > 1 ? (data[1] & 0x7F) : 0;
        const int d2 = event.numBytes > 2 ? (data[2] & 0x7F) : 0;
        switch (status)
        {
            case 0x80: pending.push_back({channel, d1, 0}); break;
            case 0x90: pending.push_back({channel, d1, d2}); break;
            case 0xB0:
                switch (d1)
                {
                    case 1: modWheel = 0.000005f * (float)(d2 * d2); break;
                    case 2:
                    case 74: filtWheel = 0.02f * (float)d2; break;
                    case 3: filtWheel = -0.03f * (float)d2; break;
                    case 7: volume = 0.00000005f * (float)(d2 * d2); break;
                    case 16:
                    // Higher values lower the damping factor, from about 1.0 at 0 to 0.18 at 127,
                    // so resonance rises.
                    case 71: resonanceWheel = 0.0065f * (float)(154 - d2); break;
                    default:
                        if (d1 >= 123)
                        {
                            // All notes off and the modes above it: instant silence.
                            for (Voice& v : voices)
                            {
                                v.env = 0.0f;
                                v.envl = 0.0f;
                                v.envd = 0.99f;
                                v.note = 0;
                            }
                        }
                        break; // 64 (sustain) and the rest are ignored
                }
                break;
            case 0xD0: pressure = 0.00001f * (float)(d1 * d1); break;
            case 0xE0:
            {
                const int wheel = d1 + 128 * d2;
                const float semitones = (float)(((double)wheel / 16384.0 * 2.0 - 1.0) * 8.0);
                channelBend[channel] = (float)(1.0 / std::pow(1.05946309436, (double)semitones));
                break;
            }
            default: break;
        }
    }
    return 1;
}

float JX10::PlayablePeriod(double note) const
{
    float p = (float)(tune * std::exp(-kJX10Semitone * note));
    // At most 32 octaves: a bound for a rate or tuning that gives no positive period.
    for (int octave = 0; octave < 32 && (p < 3.0f || p * detune < 3.0f); ++octave)
        p += p;
    return p;
}

void JX10::NoteOn(int channel, int note, int velocity)
{
    if (velocity > 0)
        NoteStart(channel, note, velocity);
    else
        NoteEnd(note);
}

void JX10::NoteStart(int channel, int note, int velocity)
{
    // With velocity tracking off, brightness and oscillator level use a fixed 80, while
    // velocityGain still follows the played velocity.
    const float v = noVelocityTracking ? 80.0f : (float)velocity;
    const float gain = (float)velocity / 127.0f;

    if ((mode & 4) && voices[0].note > 0)
    {
        // Mono legato: the held notes move one place down the queue, voice 0
        // takes the new one without a new attack.
        for (int i = kNumVoices - 1; i > 0; --i)
            voices[i].note = voices[i - 1].note;
        Voice& v0 = voices[0];
        const float p = PlayablePeriod(note);
        v0.target = p;
        if ((mode & 2) == 0)
            v0.period = p;
        v0.fc = (float)std::exp((double)((v - 64.0f) * filtvel)) / p;
        v0.env += kJX10StartNudge;
        v0.note = note;
        v0.velocityGain = gain;
        v0.channel = channel;
        return;
    }

    int chosen = 0;
    int held = 0;
    if ((mode & 4) == 0)
    {
        float quietest = 100.0f;
        for (int i = 0; i < kNumVoices; ++i)
        {
            // An envl of 2 marks a voice still in attack, which is passed over. If all eight are,
            // chosen stays 0 and voice 0 is taken.
            if (voices[i].env < quietest && voices[i].envl < 2.0f)
            {
                quietest = voices[i].env;
                chosen = i;
            }
            if (voices[i].note > 0)
                ++held;
        }
    }
    Voice& vc = voices[chosen];

    // Each voice slightly detuned by its index.
    const float p = PlayablePeriod(note + 0.002 * chosen);
    vc.target = p;
    vc.detune = detune;

    // Lets the period start at the last note's pitch: a jump up of 12 gives a factor of 2 when
    // glidedisp is 0, and glide then closes in on target.
    const int g = ((mode & 2) && ((mode & 1) || held > 0)) ? note - lastNote : 0;
    vc.period = std::max(3.0f, (float)(p * std::pow(1.059463094359, (double)g - (double)glidedisp)));
    lastNote = note;
    vc.note = note;
    vc.velocityGain = gain;
    vc.channel = channel;

    vc.fc = (float)std::exp((double)((v - 64.0f) * filtvel)) / p;

    vc.lev = voltrim * volume * (0.004f * (v + 64.0f) * (v + 64.0f) - 8.0f);
    vc.lev2 = vc.lev * oscmix;

    if (programs[currentProgram].params[20] < 0.5f)
    {
        // Pulse width modulation: oscillator 2 starts half a cycle away from 1.
        float x;
        if (vc.dp > 0.0f)
        {
            x = vc.pmax + vc.pmax - vc.p;
            vc.dp2 = -vc.dp;
        }
        else
        {
            x = vc.p;
            vc.dp2 = vc.dp;
        }
        // Oscillator 2 runs down from this distant point with its sine at zero, so it stays silent
        // until its first impulse, about one period after oscillator 1's.
        vc.p2 = vc.pmax2 = (float)((double)x + kJX10Pi * (double)vc.period);
        vc.sin02 = vc.sin12 = vc.sinx2 = vc.dc2 = 0.0f;
    }

    // Lifts a silent voice above kJX10Silent; otherwise Process would skip it and the attack could
    // not begin.
    vc.env += kJX10StartNudge;
    // The attack aims at 2 but ends at the first control step that finds env above 1, where env +
    // envl exceeds 3.
    vc.envl = 2.0f;
    vc.envd = att;
    vc.fenvl = 2.0f;
    vc.fenvd = fatt;
}

// note becomes 0 at once, but the voice sounds on until its envelope has faded.
void JX10::Release(Voice& v) const
{
    v.envl = 0.0f;
    v.envd = rel;
    v.fenvl = 0.0f;
    v.fenvd = frel;
    v.note = 0;
}

void JX10::NoteEnd(int note)
{
    if ((mode & 4) && voices[0].note == note)
    {
        // Mono: fall back to the most recent note still held.
        for (int h = 1; h < kNumVoices; ++h)
        {
            if (voices[h].note > 0)
            {
                Voice& v0 = voices[0];
                v0.note = voices[h].note;
                voices[h].note = 0;
                const float p = PlayablePeriod(v0.note);
                v0.target = p;
                if ((mode & 2) == 0)
                    v0.period = p;
                v0.fc = 1.0f / p;
                return;
            }
        }
        Release(voices[0]);
        return;
    }
    // In mono this drops a released key from the waiting queue while voice 0 plays on.
    for (Voice& v : voices)
        if (v.note == note)
            Release(v);
}

void JX10::Process(const float* const* inputs, float* const* outputs, int frameCount, const juce::MidiBuffer& midi)
{
    if (frameCount <= 0)
        return;
    float* left = outputs[0];
    float* right = outputs[1];

    ParseMidi(midi);
    for (const NoteEvent& e : pending)
        NoteOn(e.channel, e.note, e.velocity);

    // activeVoices is the count from the end of the last rendered block, so pending has to be
    // checked too for notes started just now.
    if (activeVoices <= 0 && pending.empty())
    {
        std::fill(left, left + frameCount, 0.0f);
        std::fill(right, right + frameCount, 0.0f);
        return;
    }

    const float fq = filtq * resonanceWheel;
    const float fx = 1.97f - 0.85f * fq; // filter stability limit
    float s = std::sin(lfoPhase);
    float vcf = filtf + filtWheel + (filtlfo + pressure) * s;
    float pwm = 1.0f + s * (modWheel + pwmdep);
    float vib = 1.0f + s * (modWheel + vibrato);

    for (int i = 0; i < frameCount; ++i)
    {
        noiseSeed = noiseSeed * 196314165u + 907633515u;
        // The masked bits form a float in [2, 4), so n - 3 is white noise in [-1, 1).
        const uint32_t bits = (noiseSeed & 0x7FFFFFu) | 0x40000000u;
        float n;
        std::memcpy(&n, &bits, sizeof(n));
        const float w = (n - 3.0f) * noisemix;

        bool control = false;
        if (lfoCountdown > 0)
            --lfoCountdown;
        else
        {
            lfoPhase += lfoStep;
            if (lfoPhase > (float)kJX10Pi)
                lfoPhase -= (float)(2.0 * kJX10Pi);
            s = std::sin(lfoPhase);
            vcf = filtf + filtWheel + (filtlfo + pressure) * s;
            pwm = 1.0f + s * (modWheel + pwmdep);
            vib = 1.0f + s * (modWheel + vibrato);
            lfoCountdown = kJX10ControlInterval;
            control = true;
        }

        float sum = 0.0f;
        for (Voice& v : voices)
        {
            if (v.env <= kJX10Silent)
                continue;
            const float b = channelBend[std::clamp(v.channel, 0, 16)];

            JX10Oscillator one{v.p, v.pmax, v.dp, v.sin0, v.sin1, v.sinx, v.dc};
            const float o1 = one.Next(v.period * vib * b, v.lev);
            JX10Oscillator two{v.p2, v.pmax2, v.dp2, v.sin02, v.sin12, v.sinx2, v.dc2};
            const float o2 = two.Next(v.period * v.detune * pwm * b, v.lev2);

            // A leaky integrator turns the impulses into a saw. Oscillator 2 is subtracted, so two
            // saws of equal pitch and level with offset phases make a pulse.
            v.saw = o1 + (0.997f * v.saw + v.dc) - v.dc2 - o2;
            v.env += v.envd * (v.envl - v.env);

            if (control)
            {
                if (v.env + v.envl > 3.0f)
                {
                    v.envd = dec;
                    v.envl = sus;
                }
                v.fenv += v.fenvd * (v.fenvl - v.fenv);
                if (v.fenv + v.fenvl > 3.0f)
                {
                    v.fenvd = fdec;
                    v.fenvl = fsus;
                }
                fz += 0.005f * (vcf - fz);
                // b scales the period, so dividing by it moves the cutoff with the bent pitch.
                v.ff = std::max(0.005f, v.fc * std::exp(fz + filtenv * v.fenv) / b);
                v.period += glide * (v.target - v.period);
                // A second step makes upward glides faster: at glide 0.1 a period above target
                // keeps 0.81 of its distance, one below keeps 0.9.
                if (v.period > v.target)
                    v.period += glide * (v.target - v.period);
            }
            v.ff = std::min(v.ff, fx);

            const float x = v.saw + w;
            // The order matters: f1 uses the new f0 and the previous input in f2, which is
            // replaced last.
            v.f0 += v.ff * v.f1;
            v.f1 -= v.ff * (v.f0 + fq * v.f1 - x - v.f2);
            v.f1 -= 0.2f * v.f1 * v.f1 * v.f1;
            v.f2 = x;

            sum += v.velocityGain * v.env * v.f0;
        }
        left[i] = sum;
        right[i] = sum;
    }

    activeVoices = kNumVoices;
    for (Voice& v : voices)
    {
        if (v.env < kJX10Silent)
        {
            v.envl = v.env = 0.0f;
            v.f0 = v.f1 = v.f2 = 0.0f;
            --activeVoices;
        }
    }
    // Without this the same notes would start again in the next block; clear keeps the capacity,
    // so the reserved room is used again.
    pending.clear();
}
