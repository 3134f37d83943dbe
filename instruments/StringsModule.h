#pragma once

#include "core/PadSynthTable.h"
#include "instruments/BaseMOD.h"

#include <memory>
#include <string>

// The rack's "Test Synth": a reference instrument for checking a setup, on
// the MOD base without its renderer bank. Each note plays a pad wavetable
// (one per note 28..91, spectrally smeared harmonics made by PadSynthTable)
// at four times the rate through two saturating ladder low-passes and back
// (PadVoice). The panel explains the four expression dimensions (STRIKE,
// PRESSURE, BRIGHTNESS, GLIDE) every instrument of the rack receives.
//
// The 64 tables (262,144 doubles each, 128 MiB) are made once, in the
// constructor, for four times the rate the API reports then (44.1 kHz when
// it reports none); the constructor therefore runs for a while and must
// never run on the audio thread (the factory makes modules on the thread
// that loads the patch or the chain entry). Played at another rate, the
// voices scale their read step by the tables' rate over the playing rate, so
// every note keeps its pitch; the ladders and the onset fade follow the
// playing rate.
//
// No state text of its own: the host keeps the turned records (GLIDE,
// RELEASE...).
//
// Threads: as BaseMOD; the tables are only read after construction.
class StringsModule : public BaseMOD
{
public:
    class PadVoice;

    static constexpr int kLowestNote = 28;
    static constexpr int kHighestNote = 91;
    static constexpr int kTables = kHighestNote - kLowestNote + 1;
    static constexpr int kTableSize = PadSynthTable::kSize;
    static constexpr int kOversampling = 4;

    explicit StringsModule(ModuleAPI& api);
    ~StringsModule() override;

    void BuildPanel(const std::string& displayName) override;
    std::shared_ptr<GeneratorVoice> CreateVoice(const FrameVoice& voice) override;

    // The table of a note 28..91 (kTableSize values), null for another note.
    const double* Table(int note) const;
    // The base rate the tables were made for (they hold 4 x that rate).
    double TableRate() const { return tableRate; }
    // The rate the voices play at: the prepared one, else the tables'.
    double PlayingRate() const;

    // The harmonics of the table of a note: h = 1, 2, ... below
    // 20000 / f(note + 1), amplitude 1e-5 / h, 11 cents wide.
    static std::vector<PadSynthTable::Harmonic> HarmonicsOf(int note);

private:
    double tableRate = 44100.0;
    std::unique_ptr<double[]> tables; // kTables x kTableSize
};
