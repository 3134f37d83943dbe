#pragma once

#include "engine/ProcessorHandOver.h"
#include "framework/OndrelModule.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class OndrelEngine;

// Base of the media players: a rack module that plays one audio file in time
// with the engine's transport in place of its chain's audio. While parameter
// 0 (the switch, "enable", default on) is above 0.5, the chain's audio is
// replaced by the file, or by silence while the file does not play; off, the
// chain's audio passes (as stereo). With the transport running the file
// starts on the most recent beat (or waits for the next one), restarts on the
// beat after its end, and returns to its start when the transport stops or
// the module is switched off. A video file also gets a muted picture window,
// opened by the 1000 ms timer and kept within 0.2 s of the audio.
//
// Files open through the engine's audio format manager (WAV, AIFF, FLAC, Ogg,
// MP3, CAF); a file it cannot read still becomes the current player, silent
// and of length 0.
//
// The current player is handed to the audio thread through a
// ProcessorHandOver: OpenFile (any thread but the audio thread) publishes the
// new player, the audio pass adopts it at the start of its next block, and the
// audio thread never drops the last reference of a player. Every player is
// destroyed on the message thread (a player released elsewhere is posted
// there), so its video window is too.
//
// Threads: construction, LoadState and OpenFile on loading threads, the
// message thread or the render thread (the file list view); the audio pass
// on the audio thread (no lock, no allocation; the decoder reads the file);
// painting on the render thread; the timer on the message thread. The
// module's length and position are atomics written by one thread.
class MediaModule : public OndrelModule, public juce::Timer
{
public:
    class Player;
    class VideoWindow;

    static constexpr int kEnable = 0;
    static constexpr int kTimerMs = 1000;
    // Parameter 0: the switch, saved as "enable" (value or cable), default on.
    static const ParameterSpec kTable[1];

    MediaModule(ModuleAPI& api, OndrelEngine& engine);
    // Stops the timer; the players go to the message thread.
    ~MediaModule() override;

    // Opens the file at the engine's rate and makes it the current player;
    // nothing happens while the engine's rate is below 1.
    void OpenFile(const juce::File& file);
    // The backing-track player lists the folder's music files; the loop
    // player has no folder.
    virtual void SetFolder(const juce::String& path) = 0;

    // Any thread but the audio thread: the current player (null before a
    // file was opened), shared for the caller's use.
    std::shared_ptr<Player> GetPlayer() const;
    // Seconds: the current file's length, and how far it has played.
    double GetLength() const { return length.load(); }
    double GetPosition() const { return position.load(); }
    // Asks the next timer tick to open the folder chooser.
    void RequestFolderChooser() { folderChooserRequested.store(true); }

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void timerCallback() override;

    Texture* GetProgressTexture() const { return progressTexture; }

protected:
    // Restores the state the way every media player's constructor does: its
    // LoadState with the parsed state, else ReceiveData with the raw blob.
    void RestoreState(const LoadData& data);
    // The quoted, non-empty text of the entry's first child, unquoted; empty
    // otherwise.
    static juce::String QuotedPath(const StateTextNode& entry);

    juce::AudioFormatManager& formats;
    std::atomic<bool> listChanged{false};

private:
    bool IsOn(const ParameterRecord* records) const;

    ProcessorHandOver<Player> handOver; // the audio thread's player
    mutable std::mutex playerLock;      // current, for every other thread
    std::shared_ptr<Player> current;
    int64_t publishedPlayers = 0;

    std::atomic<double> length{0.0};
    std::atomic<double> position{0.0};
    Texture* progressTexture = nullptr;
    std::unique_ptr<juce::FileChooser> chooser; // message thread
    std::atomic<bool> folderChooserRequested{false};
};
