#pragma once

#include "instruments/DEDA2Module.h"

#include <cstdint>

// The additive voice of one DEDA2Module note. Per block it picks the table
// frame of the note's age, takes that row of the nearest recorded note's
// harmonic tables (morphed between two dynamics banks by PRESSURE), tilts it
// by BRIGHTNESS, scales it to the played string's loudness (never above h
// times the string's harmonic h for the first eleven), lets it die faster in
// the high harmonics once released, and sounds it on up to 128 sine partials
// per channel whose pitch and level wander (more with SPREAD). The partials
// run in groups of four lanes, updated once per 16-sample chunk.
//
// Threads: audio thread only (made and rendered by the instrument's block);
// allocates nothing after construction.
class DEDA2Module::DEDAVoice : public BaseMOD::GeneratorVoice
{
public:
    static constexpr int kGroups = 32;
    static constexpr int kLanes = 4;
    static constexpr int kHarmonics = 128;
    static constexpr int kChunk = 16;

    // Four lanes of one value.
    struct alignas(16) Lanes
    {
        float v[kLanes] = {};
    };
    // A one-pole smoother per lane: gain (1 - pole), pole, state.
    struct Smoother
    {
        Lanes gain, pole, state;
    };
    // Four harmonics' oscillators: the smoothers of pitch noise R and L,
    // level noise L and R and level L and R, then the increments, targets,
    // start levels and phases of both channels.
    struct Group
    {
        Smoother pitchNoiseR, pitchNoiseL, levelNoiseL, levelNoiseR, levelL, levelR;
        Lanes incrementL, incrementR, targetL, targetR, startL, startR, phaseL, phaseR;
    };

    DEDAVoice(DEDA2Module& owner, const FrameVoice& voice);
    ~DEDAVoice() override;

    // 1.0594631^(2 glide - 1); changes nothing.
    double UpdateParameters(const FrameVoice& voice, double time, int a, int b, float strike, float pressure,
                            float brightness, float glide) override;
    int Render(const FrameVoice* voice, SignalBlock::StereoArea& block, const float* amplitude, const float* cutoff,
               int n) override;

    // One chunk of the first groupCount groups into 16 samples per channel
    // (overwritten), their levels ramped from start to target; the phases
    // move on. The four-lane form and the plain one agree to rounding.
    static void SoundGroups(Group* groups, int groupCount, float* left, float* right);
    static void SoundGroupsScalar(Group* groups, int groupCount, float* left, float* right);
    // Retunes one group's lanes (harmonic numbers h, frequencies f in cycles
    // per sample, amplitudes a) with spread d = SPREAD squared, drawing on the
    // program's shared noise counter.
    static void UpdateOscillatorGroup(Group& group, const float* h, const float* f, const float* a, float d);

    int HarmonicCount() const { return harmonicCount; }
    double Level() const { return level; }
    double TableLevel() const { return tableLevel; }
    int ReleaseBlocks() const { return releaseBlocks; }
    // The harmonic amplitudes of the last block, before the oscillators.
    const float* Amplitudes() const { return amplitudes; }
    const Group& GroupAt(int g) const { return groups[g]; }

private:
    DEDA2Module& owner;
    int32_t harmonicCount;
    Group groups[kGroups];
    FrameVoice voice;
    int32_t releaseBlocks = 0;
    double level = 0.0;
    double tableLevel = 0.0;
    float amplitudes[kHarmonics] = {};
};

// The table frame a voice of that age plays with blocks of n samples: frames
// 1..599, back to 100, forward to 599 again, then 599 held; the piano
// instruments hold 599 from frame 600 on.
int DedaTableFrame(int32_t age, int n, bool piano);

// The recorded note of the bank nearest to note (within 5 semitones, the
// lower one on a tie) among notes 20..127; -1 when none.
int NearestDedaNote(const DedaTables& tables, int bank, int note);

// The spectrum row of frame f for note at PRESSURE u (128 bytes into out, all
// 0 when no bank has a near note): below 0.5 banks 0 and 1 (or 2) morphed by
// 2u, from 0.5 banks 1 (or 0) and 2 morphed by 2u - 1.
void DedaSpectrumRow(const DedaTables& tables, int note, int frame, float u, uint8_t* out);

// An equal-power crossfade of two spectrum rows in the linear domain: row a
// at x = 0, row b at x = 1.
void MorphSpectrumRows(const uint8_t* a, const uint8_t* b, float x, uint8_t* out);

// The triple32 hash of (counter + j) as a uniform value in [-1, 1).
float DedaNoise(uint32_t counter, uint32_t j);
// The shared noise counter of every DEDA voice (audio thread); tests may reset it.
uint32_t& DedaNoiseCounter();
