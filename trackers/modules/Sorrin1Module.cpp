/*
 * Binds the base tracker to the cello kind and ends its tracking before teardown.
 */
#include "trackers/modules/Sorrin1Module.h"

#include "framework/InstrumentKind.h"

Sorrin1Module::Sorrin1Module(ModuleAPI& moduleApi, bool forcedThreading)
    : BaseTrackerModule(kInstrumentCello, moduleApi, kLowestNote, kHighestNote, forcedThreading)
{
}

Sorrin1Module::~Sorrin1Module()
{
    StopTracking();
}
