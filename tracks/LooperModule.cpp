#include "tracks/LooperModule.h"

LooperModule::LooperModule(ModuleAPI& moduleApi, int32_t maxRecordSeconds, const LoadData& data)
    : LiveTracksModule(moduleApi, maxRecordSeconds, data)
{
}
