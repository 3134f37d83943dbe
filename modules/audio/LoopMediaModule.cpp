/*
 * Adds a line of matching tempos to the panel of a media player and leaves playback to
 * MediaModule. Both constructors load the file before starting the timer that drives the base
 * class's periodic work.
 */
#include "modules/audio/LoopMediaModule.h"

#include "core/Texture.h"
#include "modules/audio/MediaPlayer.h"

LoopMediaModule::LoopMediaModule(ModuleAPI& moduleApi, OndrelEngine& engine, const LoadData& data)
    : MediaModule(moduleApi, engine)
{
    // Called here and not in the base constructor, where virtual calls would not yet reach this
    // class.
    RestoreState(data);
    startTimer(kTimerMs);
}

LoopMediaModule::LoopMediaModule(ModuleAPI& moduleApi, OndrelEngine& engine, const juce::File& file)
    : MediaModule(moduleApi, engine)
{
    OpenFile(file);
    startTimer(kTimerMs);
}

LoopMediaModule::~LoopMediaModule() = default;

void LoopMediaModule::SetFolder(const juce::String&)
{
}

std::string LoopMediaModule::TempoLine(const std::vector<int32_t>& tempos)
{
    std::string line = "BPM: ";
    for (const int32_t tempo : tempos)
        line += " " + std::to_string(tempo);
    return line;
}

void LoopMediaModule::BuildPanel(const std::string& displayName)
{
    MediaModule::BuildPanel(displayName);
    // The shared pointer keeps the player alive while its tempos are read, even if OpenFile
    // replaces it meanwhile.
    const std::shared_ptr<Player> player = GetPlayer();
    if (player == nullptr || bodyTexture == nullptr)
        return;
    bodyTexture->DrawText(TempoLine(player->GetTempos()), Texture::Rect{0.0f, 0.44f, 1.0f, 0.25f},
                          GetStyle().labelColor, 1, GetStyle().font);
}
