#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "tracks/ByteVector.h"
#include "tracks/LoopEventList.h"
#include "tracks/PitchToScaleStep.h"
#include "tracks/RecordingSlot.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <juce_core/juce_core.h>

struct TransportState;

namespace LiveTracks
{
// The loop recorder and player that the looper and the track module share.
// It records the notes of the frames that reach it (up to 8 at a time, each
// in a fixed recording slot) against the engine's song position, keeps every
// ended note as a LoopEvent whose frames live in a 10,000,000-byte arena, and
// plays the loop back as voices of its own frame, on the beat grid at the
// tempo it was recorded at. Its state text keeps the loop's length, sample
// rate and tempo and the cables of its switches; the notes go into a binary
// entry "looper <host>.bin" of the patch's folder (LoopRecordingFile).
//
// A recording starts when the transport runs and the record switch
// (parameter 1) is on: the old loop goes, and the loop starts on the nearest
// four-beat line. It ends when the transport stops, the switch goes off or
// the recording reaches maxRecordSeconds (the switch then turns itself off).
// The playback switch (parameter 0) chooses between the loop's frame and the
// input frame; while recording the input passes.
//
// Threads: ProcessNoteFrame on the audio thread, allocating nothing and
// taking no lock. SaveState and LoadState where the framework saves and
// restores modules: LoadState makes the audio thread pass frames through
// (the same hold re-tracking takes) while it changes the loop, and SaveState
// reads only complete events. Panels read the public fields; the clear
// request is the only thing they write.
class LiveTracksModule : public OndrelModule
{
public:
    static constexpr int kPlayback = 0;
    static constexpr int kRecord = 1;
    static constexpr int kClear = 2;
    static constexpr int kKnob = 3;
    static constexpr int kRecordInputA = 10;
    static constexpr int kRecordInputB = 11;
    static constexpr int kPlayInputA = 12;
    static constexpr int kPlayInputB = 13;
    static const ParameterSpec kTable[8];

    static constexpr int kSlots = 8;
    static constexpr int kLoopVoices = 8;
    static constexpr int64_t kArenaBytes = 10000000;
    static constexpr int32_t kTableEntries = 20000;
    static constexpr int32_t kBlockFrames = 128;
    // The panels' colour while the record switch is on.
    static constexpr uint32_t kRecordingColour = 0xffaf4040;
    // Every kept note takes at least 52 arena bytes, so the arena bounds the
    // number of events.
    static constexpr int32_t kMostEvents = static_cast<int32_t>(kArenaBytes / 52) + 1;

    LiveTracksModule(ModuleAPI& api, int32_t maxRecordSeconds, const LoadData& data);
    ~LiveTracksModule() override;

    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    std::string LoadResource(const std::string& resource) override;

    // The name of the module's recording entry: "looper <host index>.bin".
    std::string RecordingEntryName();
    // The recording entry of the loop as it is now.
    void WriteRecording(ByteBuffer& out) const;

    // Re-tracks an audio file into the loop (LiveTracksRetrack.cpp): runs its
    // first channel, 256 samples at a time, through a cello and violin
    // tracker of its own and records every frame it gives, one loop block per
    // 256 samples, at most kRetrackBlocks blocks. Then playback is on, record
    // off and the other switches and inputs at their defaults, also when the
    // file could not be read. The loader's thread, under a PassThrough hold.
    void RetrackRecording(const juce::File& file);
    static constexpr int32_t kRetrackBlocks = 8000;
    static constexpr int32_t kRetrackHop = 256;

    // Blocks per beat at a tempo and rate (172.27 at 120 BPM and 44,100 Hz).
    static double BlocksPerBeat(double tempo, double sampleRate);
    // The nearest multiple of four quarter notes.
    static float NearestBarLine(double songPosition);

    // While a hold lives, the audio thread passes every frame through and
    // leaves the loop alone; its constructor returns once a pass under way
    // has ended. Loader threads only; holds may nest.
    class PassThrough
    {
    public:
        explicit PassThrough(LiveTracksModule& module);
        ~PassThrough();
        PassThrough(const PassThrough&) = delete;
        PassThrough& operator=(const PassThrough&) = delete;

    private:
        LiveTracksModule& owner;
    };

    // Recorder and player -------------------------------------------------------
    double sampleRate = 44100.0;
    double blockMs = 2.6;
    std::atomic<bool> playing{false};
    std::atomic<bool> recording{false};
    std::unique_ptr<RecordingSlot[]> slots;
    LoopEventList events{kMostEvents};
    std::unique_ptr<float[]> blockTableA;
    std::unique_ptr<float[]> blockTableB;
    float tableBlockMs = 2.6f;
    OndrelFrame outputFrame;
    std::atomic<int32_t> loopLength{0}; // engine blocks; 0: no loop
    std::atomic<float> lastSongPosition{-1.0f};
    const int32_t maxRecordSeconds;
    std::atomic<int32_t> retracking{0}; // pass-through holds (PassThrough)
    std::atomic<bool> clearRequested{false};
    std::atomic<int32_t> savedSampleRate{44100};
    std::atomic<double> savedBpm{120.0};
    std::atomic<float> recordStart{0.0f}; // quarter notes
    double lastRecordedPosition = 0.0;
    std::atomic<float> loopPhase{0.0f};
    std::atomic<int32_t> recordingLength{0}; // blocks recorded so far, while recording
    DisplayScale displayScale;

    // What the panels show (render thread) ----------------------------------------
    // The beat boxes: how many, and up to which one they are lit (-1: none).
    struct BeatRow
    {
        int32_t count = 0;
        int32_t lit = -1;
    };
    BeatRow CurrentBeatRow(double songPosition, int32_t tempo) const;
    // The loop's passes at the song position (1 while recording; 1000 with no
    // tempo saved), and the length the displays draw against (the recording
    // so far while recording).
    float DisplayPasses(double songPosition) const;
    int32_t DisplayLength() const;
    // Whether the event covers the loop position phase (or phase + 1); x
    // receives the covered position.
    bool Covers(const LoopEvent& event, int32_t length, float phase, float& x) const;

protected:
    // The controls both panels share: the record switch 'O' with its cable
    // end, the beat boxes, the clear button 'S' (a click asks for a clear),
    // the knob and the playback switch '>' with its cable end. Render thread.
    void PaintLoopControls(const Sprite& panel, MouseState& mouse, Texture* beatBox);
    // Draws parameters 0 to 3 and the control inputs 10 to 13 (both panels);
    // false for the parameters it leaves alone.
    bool DrawLoopParameter(int i, Texture* texture, bool selected);
    // Whether the song position is in the first tenth of a beat.
    static bool OnTheBeat(float songPosition);

    // Records one frame at the block (from the loop start): while recording,
    // each voice goes on in its slot or opens a free one; every slot whose
    // voice is gone (all of them when not recording) closes into an event.
    // Audio thread, or a loader under a PassThrough hold.
    void RecordFrame(const OndrelFrame& frame, bool isRecording, int32_t block);
    // Empties the loop: events, slot frames, length, tables; the arena is
    // handed out again and the loop voices end.
    void ClearLoop();

    // Which loop event a voice of outputFrame plays: at most one entry per
    // loop voice, so a fixed table.
    struct VoiceEvent
    {
        int32_t id = 0;
        int32_t event = 0;
    };

private:
    struct Timing;
    friend class PassThrough;

    void EndLoopVoices();
    void CloseSlot(RecordingSlot& slot);
    void StartRecording(double songPosition);
    void StopRecording(const Timing& t);
    void MoveLoopStart(const Timing& t, float newStart);
    void UpdateLoopVoices(const OndrelFrame& in, int32_t length, float phase);
    void StartLoopVoices(const OndrelFrame& in, int32_t length, float phase);
    int32_t FindVoiceEvent(int32_t id) const;
    bool EventSounds(int32_t event) const;
    void SetVoiceEvent(int32_t id, int32_t event);
    void EraseVoiceEvent(int32_t id);
    void ReadRecordingEntry(const std::string& name, FileTree& folder, bool& wrongFormat);

    std::unique_ptr<uint8_t[]> arenaStorage;
    ByteVector::StackAllocator arena;
    VoiceEvent voiceEvents[kLoopVoices];
    int32_t voiceEventCount = 0;
    // A recording starts only after the record switch was seen off since the
    // recording that reached its longest length (until the turned-off switch
    // reaches the table the audio thread reads).
    bool recordArmed = true;
    OndrelFrame emptyFrame;
    std::atomic<bool> inPass{false};
};
} // namespace LiveTracks
