#pragma once

#include "instruments/BaseMOD.h"
#include "instruments/DedaTables.h"

#include <memory>
#include <string>

// The MOD instrument that resynthesises a built-in ".deda" instrument (sax,
// trombone, horn, clarinet, bassoon, piano, electric piano): each note is an
// additive voice (DEDAVoice) over the recorded harmonic tables of the nearest
// recorded note, morphed between the dynamics banks by PRESSURE, tilted by
// BRIGHTNESS and held to the loudness of the played string's harmonics as the
// renderer bank measures them. It keeps no state text: the host keeps its
// parameter records.
//
// Parameters on top of BaseMOD's: 6 SPREAD (how much the partials wander;
// default 0.2) and 9 RELEASE (default 0.1); "Piano" has 0.1 and 0.5 and
// stays on whole semitones (a pitch change restarts the note).
//
// Threads: the constructor decodes and reads the tables (up to 30 MB) on the
// thread that makes the module; the voices read them on the audio thread;
// the panel runs on the render thread.
class DEDA2Module : public BaseMOD
{
public:
    class DEDAVoice;

    static constexpr int kSpread = 6;
    static constexpr const char* kNotice = "This is just an experiment. It will be removed in future versions.";

    // name picks the built-in instrument ("Sax", "Piano", "E-Piano",
    // "Trombone", "Clarinet", "French Horn", "Bassoon"); any other name loads
    // nothing and the voices stay silent. gain scales the followed loudness.
    DEDA2Module(ModuleAPI& api, const std::string& name, float gain);
    ~DEDA2Module() override;

    std::shared_ptr<GeneratorVoice> CreateVoice(const FrameVoice& voice) override;
    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;

    // The built-in resource an instrument name loads; null for none.
    static const char* ResourceFor(const std::string& name);

    const DedaTables& Tables() const { return tables; }
    bool IsPiano() const { return isPiano; }
    float Gain() const { return gain; }
    int32_t BendRange() const { return bendRange; }

private:
    bool isPiano = false;
    DedaTables tables;
    float gain;
};
