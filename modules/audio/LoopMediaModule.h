#pragma once

#include "modules/audio/MediaModule.h"

// The rack's "Backing Loop": a media player (MediaModule) whose panel shows
// the tempos at which its file lasts a whole number of beats ("BPM:  60 75
// 90 105 120" for a 4-second loop). Made by name from its saved state (the
// "file" and "enable" entries), or by the module factory for a "LOOP"
// description on the description's audio file. It keeps no state text of
// its own; its switch is kept with the patch's parameter values.
//
// Threads: as MediaModule.
class LoopMediaModule : public MediaModule
{
public:
    // "Backing Loop": restored from the saved state.
    LoopMediaModule(ModuleAPI& api, OndrelEngine& engine, const LoadData& data);
    // A "LOOP" description: opens the file.
    LoopMediaModule(ModuleAPI& api, OndrelEngine& engine, const juce::File& file);
    ~LoopMediaModule() override;

    void SetFolder(const juce::String& path) override;
    void BuildPanel(const std::string& displayName) override;

    // "BPM: " and, for each tempo, a space and the tempo.
    static std::string TempoLine(const std::vector<int32_t>& tempos);
};
