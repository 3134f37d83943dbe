#include "modules/audio/MediaPlayer.h"

#include "framework/ModuleAPI.h"
#include "modules/audio/MediaVideoWindow.h"

#include <cmath>

namespace
{
std::unique_ptr<juce::AudioFormatReader> OpenMediaReader(const juce::File& file, juce::AudioFormatManager& formats)
{
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (stream->failedToOpen())
        return nullptr;
    // The manager deletes the stream when no format takes it.
    return std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(std::move(stream)));
}

// The last release of a player: on the message thread it is deleted at once;
// elsewhere its deletion is posted there (and happens when the message is
// dispatched or dropped). Without a message manager nothing lives on a
// message thread, so it goes at once.
void ReleaseMediaPlayer(MediaModule::Player* player)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread())
    {
        delete player;
        return;
    }
    // Moved, not copied, into the message: a copy left here would be the
    // last reference whenever the message thread ran the message first.
    std::shared_ptr<MediaModule::Player> held(player);
    juce::MessageManager::callAsync([held = std::move(held)] {});
}
} // namespace

MediaModule::Player::Player(ModuleAPI& moduleApi, const juce::File& mediaFile, double rate,
                            juce::AudioFormatManager& formats)
    : api(moduleApi), file(mediaFile), sampleRate(rate), transport(OpenMediaReader(mediaFile, formats), rate),
      length(transport.GetLengthInSeconds()), tempos(CandidateTempos(length))
{
    transport.SetPosition(0.0);
}

MediaModule::Player::~Player()
{
    window.reset();
    if (void (*observer)() = destroyed.load())
        observer();
}

std::shared_ptr<MediaModule::Player> MediaModule::Player::Make(ModuleAPI& api, const juce::File& file, double rate,
                                                               juce::AudioFormatManager& formats)
{
    return std::shared_ptr<Player>(new Player(api, file, rate, formats), &ReleaseMediaPlayer);
}

std::vector<int32_t> MediaModule::Player::CandidateTempos(double lengthSeconds)
{
    std::vector<int32_t> found;
    for (int32_t bpm = 60; bpm < 200 && found.size() < 5; ++bpm)
    {
        // The file's length in beats of this tempo.
        const double beats = lengthSeconds * bpm / 60.0;
        if (std::fabs(beats - std::round(beats)) < 0.01)
            found.push_back(bpm);
    }
    return found;
}

bool MediaModule::Player::IsVideoFile(const juce::File& candidate)
{
    const juce::String extension = candidate.getFileExtension().toLowerCase();
    return extension == ".mp4" || extension == ".m4v" || extension == ".avi" || extension == ".mov";
}

void MediaModule::Player::Render(float* left, float* right, int n, double songPosition, int32_t tempo)
{
    if (!transport.IsPlaying() && transport.HasReader() && tempo > 0)
    {
        const double f = songPosition - std::floor(songPosition + 0.5);
        if (f >= 0.0)
        {
            const double t = f * 60.0 / tempo;
            samplesPlayed.store(static_cast<int32_t>(std::floor(sampleRate * t + 0.5)));
            transport.SetPosition(t);
            transport.Start();
        }
    }
    if (transport.IsPlaying())
        transport.Read(left, right, n);
    samplesPlayed.fetch_add(n);
}

void MediaModule::Player::Rewind()
{
    transport.SetPosition(0.0);
    samplesPlayed.store(0);
}

void MediaModule::Player::SyncVideo()
{
    if (videoPending && window == nullptr && IsVideoFile(file))
    {
        videoPending = false;
        window = std::make_unique<VideoWindow>(*this);
        window->GetSurface().SetPlayPosition(GetAudioSeconds() + kVideoOffsetSeconds);
        window->GetSurface().Play();
    }
    if (window == nullptr)
        return;
    const double audio = GetAudioSeconds();
    const double drift = window->GetSurface().GetPlayPosition() - audio;
    if (std::fabs(drift) > kVideoDriftSeconds)
    {
        window->GetSurface().SetPlayPosition(audio + kVideoOffsetSeconds);
        window->GetSurface().Play();
        api.LogText("Video synced", false);
    }
}

void MediaModule::Player::CloseVideoWindow()
{
    if (window == nullptr)
        return;
    window->setVisible(false);
    // The window is inside its own close-button call: it goes with a later
    // message.
    std::shared_ptr<VideoWindow> closing(window.release());
    juce::MessageManager::callAsync([closing] {});
}
