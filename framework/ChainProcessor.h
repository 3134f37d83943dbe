#pragma once

#include "framework/LoadData.h"
#include "framework/ModuleHostProcessor.h"

class ModuleAPI;

// The host of a chain module: named "Chain" (descriptive name the same); its
// ChainModule is made with the host's own module API and restored from the
// load data.
class ChainProcessor : public ModuleHostProcessor
{
public:
    ChainProcessor(ModuleAPI& parent, int hostIndex, const LoadData& data);
};
