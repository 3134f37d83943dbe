#pragma once

#include "instruments/BaseMOD.h"

#include <memory>

// The smallest complete MOD instrument: BaseMOD with the renderer bank on,
// every note a SAWVoice (six detuned saws and one at the fundamental). It
// adds nothing else to the base (parameters, panel, block processing, no
// state text). No factory name makes it and the catalogue does not list it.
//
// Threads: as BaseMOD; CreateVoice runs on the audio thread when a note
// starts.
class PolySawMOD : public BaseMOD
{
public:
    explicit PolySawMOD(ModuleAPI& api);
    ~PolySawMOD() override;

    std::shared_ptr<GeneratorVoice> CreateVoice(const FrameVoice& voice) override;
};
