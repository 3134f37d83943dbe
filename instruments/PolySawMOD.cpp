/*
 * Gives each note a fresh SAWVoice; the frame voice is not used, so new voices start alike.
 */
#include "instruments/PolySawMOD.h"

#include "instruments/SAWVoice.h"

PolySawMOD::PolySawMOD(ModuleAPI& moduleApi) : BaseMOD(moduleApi, true, true)
{
}

PolySawMOD::~PolySawMOD() = default;

std::shared_ptr<BaseMOD::GeneratorVoice> PolySawMOD::CreateVoice(const FrameVoice&)
{
    return std::make_shared<SAWVoice>();
}
