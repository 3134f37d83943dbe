#pragma once

#include "tracks/LiveTracksModule.h"

// The rack's "Looper": the loop recorder and player of LiveTracksModule with
// recordings of at most 30 seconds. Its audio pass is the base's (the frame
// passes on unchanged). Same threads as its base.
class LooperModule : public LiveTracks::LiveTracksModule
{
public:
    static constexpr int32_t kLongestRecordingSeconds = 30;

    LooperModule(ModuleAPI& api, int32_t maxRecordSeconds, const LoadData& data);
};
