/*
 * Gives the module its parameter defaults and marks its ten ports as settings; saving and loading
 * answer false and touch none of their arguments.
 */
#include "instruments/SawMOD.h"

#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"

namespace
{
struct SawDefault
{
    int parameter;
    double value;
};
// Each pair is an index into modulations and its start value; parameters not listed keep what the
// base gave them.
constexpr SawDefault kSawDefaults[] = {{0, 0.5}, {3, 0.5}, {4, 0.5}, {5, 1.0}, {6, 0.0}, {9, 0.1}};
} // namespace

SawMOD::SawMOD(ModuleAPI& moduleApi) : OndrelModule(moduleApi, kModuleKindInstrument)
{
    for (const SawDefault& d : kSawDefaults)
        modulations[d.parameter].SetValue(d.value);
    for (int i = 0; i < kSettings; ++i)
        api.SetPortType(0, i, kPortSetting);
}

// The tables free their buffers with them.
SawMOD::~SawMOD() = default;

bool SawMOD::SaveState(ByteBuffer&, FileTree*)
{
    return false;
}

bool SawMOD::LoadState(const LoadData&)
{
    return false;
}
