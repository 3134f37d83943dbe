#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "instruments/DedaTables.h"

#include <cstdint>
#include <map>

// The single-voice saw instrument (module kind 0) as its constructor sets it
// up: an output frame, an empty map of voices by id, a zeroed running state,
// two empty instrument tables (three banks each, every note pointer empty),
// parameter defaults 0: 0.5, 3: 0.5, 4: 0.5, 5: 1.0, 6: 0.0, 9: 0.1 and
// port type kPortSetting on parameters 0 to 9. It keeps no state text
// (SaveState and LoadState answer false). Its block passes are the module
// base's: the frame and the audio pass through unchanged. Nothing in the
// program constructs it.
//
// Threads: construction and destruction (which frees the tables) off the
// audio thread.
class SawMOD : public OndrelModule
{
public:
    static constexpr int kTables = 2;
    static constexpr int kSettings = 10;

    // What the instrument carries from block to block.
    struct RunningState
    {
        double phase = 0.0;
        double frequency = 0.0;
        double level = 0.0;
        int32_t age = 0;
    };

    explicit SawMOD(ModuleAPI& api);
    ~SawMOD() override;

    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;

    OndrelFrame output;
    std::map<int32_t, FrameVoice> voices; // by voice id
    int32_t voiceCount = 0;
    RunningState running;
    DedaTables tables[kTables];
};
