#pragma once

#include "effects/ATKMonoUnit.h"
#include "engine/ProcessorHandOver.h"
#include "framework/OndrelModule.h"
#include "framework/ParameterSpec.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The base of the rack's time-based effects (module kind 1): a state version,
// a count of 0..1 parameters with their setter, a packed parameter state and
// up to two per-channel units (ATKMonoUnit) that ProcessSignal runs and mixes
// with dry and wet gains.
//
// Packed state (ReceiveData, little-endian 32-bit floats): the version, then
// one value per parameter. It is taken only when it is longer than 4 bytes,
// the version rounded to the nearest whole number is GetStateVersion, the
// values are exactly GetParameterCount and every one is finite; each value is
// then clamped to 0..1 and handed to SetParameter in order. Anything else
// changes nothing.
//
// Units. A unit set (Units) is made for one sample rate: at construction from
// the API's rate, and again, off the audio thread, when a Prepare asked for
// another rate (BuildWantedUnits: the paint pass calls it, so do knob
// changes). The audio thread adopts a set at the start of a block through a
// ProcessorHandOver and never frees one; the set it let go is freed by the
// next build, the paint pass or the destructor. Only a module made before the
// engine had a rate builds its first set in Prepare. Until a set of the new
// rate arrives the old one keeps running.
//
// Threads: Prepare, ProcessSignal and ProcessAudioFrame on the audio thread;
// SetParameter from the paint pass (render thread), the constructor or a
// state load, writing only the effect's atomic settings and its parameter
// records; ApplySettings brings the settings into the units on the audio
// thread at every block start.
class ATKEffect : public OndrelModule
{
public:
    // A knob value as the time effects use it: clamped to 0..1, 0 when not
    // finite.
    static double KnobValue(double v);
    // The modulation effects' DEPTH text ("1ms" .. "20ms") and RATE text
    // ("0 Hz" .. "3 Hz") of a knob value.
    static std::string ModulationDepthText(double v);
    static std::string ModulationRateText(double v);

    // The units of one sample rate. An effect with more units derives.
    struct Units
    {
        virtual ~Units() = default;
        // Every unit of the set back to silence; allocates nothing.
        virtual void Clear();
        int32_t sampleRate = 0;
        std::unique_ptr<ATKMonoUnit> left;
        std::unique_ptr<ATKMonoUnit> right; // null: only the left unit runs
    };

    explicit ATKEffect(ModuleAPI& api);
    ~ATKEffect() override;

    // The five operations every effect has, after OndrelModule's.
    virtual int GetStateVersion() const = 0;
    // Audio thread: stores the rate, takes up a set built for it, or starts
    // the set in use again from silence when it is of that rate already.
    virtual void Prepare(int32_t sampleRate);
    virtual int GetParameterCount() const = 0;
    // index's value in 0..1.
    virtual void SetParameter(int index, double value) = 0;
    // Mono: the left unit; stereo: the left and right units; any other kind
    // is left alone. Each channel becomes channel x dryGain + wet x wetGain.
    // Audio thread; call BeginBlock first.
    virtual void ProcessSignal(SignalBlock& block, float dryGain, float wetGain);

    bool ReceiveData(const uint8_t* bytes, int32_t size) override;
    // Prepare(sampleRate); the flag and the block size are not used.
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    // The block replaced by what the units make of it (no dry signal kept);
    // no note frame comes out. The effects mix with ProcessSignal instead.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    // Any thread but the audio thread: builds and publishes a set for the rate
    // of the last Prepare when the newest set is of another rate. True when
    // it built one.
    bool BuildWantedUnits();
    // The rate of the last Prepare (the construction rate before one).
    int32_t GetSampleRate() const { return sampleRate.load(); }
    // The set the next block runs; only while no audio runs (tests).
    std::shared_ptr<Units> InstalledUnits() const { return units.Installed(); }
    bool HasRetiredUnits() const { return units.HasRetired(); }

protected:
    // A complete set for the rate, built and primed (never on the audio
    // thread but for the first set of Prepare).
    virtual std::shared_ptr<Units> MakeUnits(int32_t sampleRate) = 0;
    // Audio thread: the settings into the units of the set.
    virtual void ApplySettings(Units& set) = 0;

    // Audio thread, at the start of a block: takes up a pending set and
    // applies the settings; the set in use, or null.
    Units* BeginBlock();
    // Constructor: a first set for the API's rate, when it has one.
    void BuildUnitsForEngineRate();
    // Paint pass: frees what the audio thread let go, builds what Prepare asked for.
    void TendUnits();
    // Paint pass: the knob of every row of table with a cell, in table order;
    // a change calls SetParameter with the record's value. cableIndex's knob
    // shows its record's value as its level and is the panel's cable socket.
    void PaintEffectKnobs(const ParameterTable& table, const Sprite& panel, MouseState& mouse, int cableIndex);

    std::atomic<int32_t> sampleRate{0};

private:
    void InstallUnits(int32_t rate);

    ProcessorHandOver<Units> units;
    std::atomic<int32_t> newestRate{0}; // rate of the newest set built
    std::mutex buildLock;               // builders (never the audio thread)
};
