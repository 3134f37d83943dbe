#pragma once

#include "modules/audio/MediaModule.h"
#include "modules/audio/MediaTransport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// One opened media file of a media player: its transport at the engine's
// rate, the tempos that fit its length, how far it has played, and its video
// window once the timer has opened one.
//
// A player is made with Make, which gives a shared pointer whose last release
// destroys the player on the message thread (at once there, else posted), so
// its window is deleted where it lives.
//
// Threads: Render and Rewind on the audio thread (the samples-played counter
// is atomic for the message thread); SyncVideo and the window on the message
// thread; the rest is fixed at construction.
class MediaModule::Player
{
public:
    static constexpr double kVideoOffsetSeconds = 0.1;
    static constexpr double kVideoDriftSeconds = 0.2;

    // Opens file through formats (stream and reader); without a reader the
    // player has length 0 and never plays. rate is the engine's (>= 1).
    Player(ModuleAPI& api, const juce::File& file, double rate, juce::AudioFormatManager& formats);
    // The window, then the transport and its reader.
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    static std::shared_ptr<Player> Make(ModuleAPI& api, const juce::File& file, double rate,
                                        juce::AudioFormatManager& formats);

    // The first five whole tempos from 60 BPM up (below 200) at which the
    // length is a whole number of beats within 0.01 beat, slowest first.
    static std::vector<int32_t> CandidateTempos(double lengthSeconds);
    // ".mp4", ".m4v", ".avi" or ".mov", in any case.
    static bool IsVideoFile(const juce::File& file);

    // Audio thread: one block of n frames at the song position (quarter
    // notes) and tempo (BPM). A stopped transport starts when the song
    // position lies less than half a beat after a beat, that far into the
    // file; while it plays it writes the block. Samples played always
    // advance by n.
    void Render(float* left, float* right, int n, double songPosition, int32_t tempo);
    // Audio thread: back to the file's start, samples played 0 (a playing
    // transport keeps playing).
    void Rewind();

    // Message thread: opens the video window of a video file once, then keeps
    // the picture within 0.2 s of the audio (logs "Video synced" when it had
    // to set it).
    void SyncVideo();
    // Message thread: the window's close button. The window goes (deleted by
    // a later message) and does not come back for this player.
    void CloseVideoWindow();

    const juce::File& GetFile() const { return file; }
    double GetSampleRate() const { return sampleRate; }
    double GetLength() const { return length; }
    int32_t GetSamplesPlayed() const { return samplesPlayed.load(); }
    // samples played / the engine rate.
    double GetAudioSeconds() const { return samplesPlayed.load() / sampleRate; }
    const std::vector<int32_t>& GetTempos() const { return tempos; }
    bool IsVideoPending() const { return videoPending; }
    bool IsPlaying() const { return transport.IsPlaying(); }
    // Message thread: the open video window, or null.
    VideoWindow* GetVideoWindow() const { return window.get(); }

    // Called by every player's destructor on the destroying thread, when set
    // (tests watch where players go).
    static inline std::atomic<void (*)()> destroyed{nullptr};

private:
    ModuleAPI& api;
    const juce::File file;
    const double sampleRate;
    bool videoPending = true; // message thread
    std::atomic<int32_t> samplesPlayed{0};
    MediaTransport transport;
    const double length;
    const std::vector<int32_t> tempos;
    std::unique_ptr<VideoWindow> window; // message thread
};
