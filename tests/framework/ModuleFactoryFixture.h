#pragma once

// The fixture of the module factory tests: an engine with a quiet logger, a
// parent API that keeps its log lines, and Make, which asks the factory for a
// processor by row name as host 7.
#include "FactoryTestSupport.h"

#include "engine/VSTHostProcessor.h"
#include "framework/ModuleFactory.h"

#include <gtest/gtest.h>

#include <memory>

namespace factorytest
{
class ModuleFactoryFixture : public ::testing::Test
{
protected:
    std::unique_ptr<VSTHostProcessor> Make(const char* name, const LoadData& data)
    {
        return CreateModuleProcessorByName(api, name, data, engine, PluginHostID(7));
    }

    QuietLogger logger;
    OndrelEngine engine{logger};
    RecordingAPI api;
};
} // namespace factorytest
