#pragma once

#include "framework/LoadData.h"
#include "framework/ModuleHostProcessor.h"

class ModuleAPI;

// The host of the guitar tracker ("Tonvik 3", descriptive name the same): its
// Tonvik2Module is made on the host's own module API for the guitar
// (InstrumentKind 10), with forced threading only when the "threading"
// setting is exactly "force multithreading", and restored from the load data.
class Tonvik3Processor : public ModuleHostProcessor
{
public:
    Tonvik3Processor(ModuleAPI& parent, int hostIndex, const LoadData& data);
};
