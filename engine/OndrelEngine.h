#pragma once

#include "core/SeqLock.h"
#include "core/TransportState.h"
#include "engine/MidiOutFifo.h"
#include "engine/OndrelActor.h"
#include "engine/OndrelEngineObserver.h"
#include "engine/Platform.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

class OndrelPlayer;

class ExternalAudioSystem;

// The clock and hub of the audio side. It runs the rack in fixed blocks of
// 128 frames: each block advances the block counter, the sample position and
// the song position, builds the play head the rack sees (its own, or the
// host's while the host transport runs), calls the one player and then applies
// the transport requests that arrived meanwhile. Around that it keeps what the
// program shares through the engine: the outgoing MIDI queue, the observers,
// the eleven plug-in lists, the platform, the plug-in format manager, a lazily
// made audio format manager and the processors waiting to be deleted on the
// message thread.
//
// Fields that cross threads are atomics; transport and position are plain
// records written and read by the audio thread, and other threads read the
// transport of a complete block through GetTransport. Members are public where other parts of the program store into them
// directly (tempo from the patch settings, requests from the module API, the
// processor's reports).
class OndrelEngine : public OndrelActor, public PlatformObserver
{
public:
    static constexpr int kBlockSize = 128;
    static constexpr int kMidiOutPlaces = 1000;
    static constexpr int kNumPluginLists = 11;

    // The play head the rack sees while no host transport runs: always
    // reports the engine's position.
    class OndrelPlayHead : public juce::AudioPlayHead
    {
    public:
        explicit OndrelPlayHead(OndrelEngine& e) : engine(e) {}
        juce::Optional<PositionInfo> getPosition() const override { return engine.position; }

    private:
        OndrelEngine& engine;
    };

    explicit OndrelEngine(juce::Logger& log);
    ~OndrelEngine() override;

    // Processor2 --------------------------------------------------------------
    // Logs "Ondrel Engine processing <rate>", stores the rate, resets the block
    // counter to 0 and prepares every player.
    void Prepare(int sampleRate) override;
    // Logs "Ondrel Engine suspending <rate>", counter -1, releases every player.
    void Release() override;

    // Audio thread ------------------------------------------------------------
    // One engine block. out is the stereo output area (count, 256 left, 256
    // right); it is silenced first. Blocks that are not exactly 128 frames in
    // and out stay silent. filePosition and fileLength are -1 without an input
    // file, referenceNote -1 without one. Returns 0.
    int ProcessBlock(SignalBlock& in, SignalBlock::StereoArea& out, int program, const ControllerList& controllers,
                     juce::AudioPlayHead* hostPlayHead, int64_t filePosition, int64_t fileLength, int referenceNote);

    // Every event of the buffer goes into the outgoing queue in buffer order,
    // keeping its sample position as timestamp.
    void QueueMidiOut(const juce::MidiBuffer& buffer);
    // Moves every waiting message into the host buffer at sample 0, in queue
    // order.
    void DrainMidiOut(juce::MidiBuffer& host);

    // Message thread ----------------------------------------------------------
    // The periodic step: reports a change of the channel counts, deletes the
    // retired processors nobody holds any more and empties the player's event
    // queues.
    void Update();
    // The player at index (callers pass 0), or null when the list has no such
    // entry or the entry is no OndrelPlayer.
    OndrelPlayer* GetPlayer(int index) const;
    // Transport from the start: position 0, playing; observers get
    // OnEngineStart then OnEngineStarted. Always true.
    bool Start();
    // Stops at position 0; observers get OnEngineStop then OnEngineStopped.
    // Always true.
    bool Stop();

    void AddObserver(OndrelEngineObserver* observer);
    void RemoveObserver(OndrelEngineObserver* observer);
    // OnMessage(level, text) to every observer in order of registration.
    void BroadcastMessage(int level, const juce::String& text);

    // Kinds 1 to 10 have a list each, every other kind shares the eleventh.
    juce::KnownPluginList& GetPluginList(int kind);
    // The first description of the kind's list whose identifier, or else
    // display name, equals text.
    bool FindPlugin(int kind, const juce::String& text, juce::PluginDescription& out);
    juce::AudioFormatManager& GetAudioFormatManager();

    int GetSampleRate() const { return sampleRate.load(); }
    // Any thread: the transport as the newest block (or SetBlockIndex) left
    // it, never parts of two.
    TransportState GetTransport() const { return publishedTransport.Read(); }
    int GetBlockIndex() const { return transport.blockIndex; }
    // Until the next block: the block index, also in GetTransport.
    void SetBlockIndex(int index);
    int GetHostBlockSize() const { return hostBlockSize.load(); }
    void SetAudioSystem(ExternalAudioSystem* system) { audioSystem = system; }
    ExternalAudioSystem* GetAudioSystem() const { return audioSystem; }
    Platform& GetPlatform() { return *platform; }
    const juce::Array<OndrelEngineObserver*>& GetObservers() const { return observers; }

    // Deletes the first retired processor that nobody else holds; false when
    // every retired processor is still held elsewhere.
    bool ReleaseRetiredProcessor();

    MidiOutFifo& GetMidiOut() { return midiOut; }

    // Shared state ------------------------------------------------------------
    // The players; the engine runs one only while the list holds exactly one.
    std::vector<std::shared_ptr<OndrelActor>> players;

    juce::AudioPlayHead::PositionInfo position; // what the own play head reports
    TransportState transport;                   // the transport as modules see it (audio thread)

    std::atomic<int32_t> transportRequest{kTransportNone}; // a TransportRequest, taken at the end of a block
    std::atomic<double> nudgeSeconds{0.0};                 // added to the position every block while not 0
    std::atomic<int32_t> tempo{120};                       // beats per minute of the own clock
    std::atomic<bool> playing{false};                      // own transport running
    std::atomic<int32_t> blockCounter{-1};
    std::atomic<int32_t> samplePosition{0}; // own transport position in frames
    // Signed count of patch steps waiting for the release of a patch-step
    // controller: written (exchange) by the MIDI control module on the audio
    // thread, read by the module API; the engine never changes it.
    std::atomic<int32_t> patchStepper{0};

    // Reported by the plug-in processor for every host block.
    std::atomic<int32_t> hostBlockSize{0};
    std::atomic<int32_t> fifoResetLevel{0};
    std::atomic<int32_t> inputChannels{0};
    std::atomic<int32_t> outputChannels{0};

    // Used directly by the module factory to instantiate hosted plug-ins.
    juce::AudioPluginFormatManager pluginFormatManager;

    // Processors taken out of the rack, deleted on the message thread once
    // nobody else holds them. Append and remove only under lock.
    std::vector<std::shared_ptr<Processor2>> retired;
    juce::CriticalSection lock;

private:
    void NotifyStart();
    void NotifyStop();

    std::unique_ptr<Platform> platform;
    juce::Array<OndrelEngineObserver*> observers;
    OndrelPlayHead playHead{*this};
    // Written once per block; a block that meets SetBlockIndex's write leaves
    // it to the next block.
    SeqLock<TransportState> publishedTransport;

    struct Clock
    {
        double ppq = 0.0;     // position in quarter notes at the last block
        double seconds = 0.0; // samplePosition / sample rate at the last block
    } clock;

    juce::KnownPluginList pluginLists[kNumPluginLists];
    MidiOutFifo midiOut{kMidiOutPlaces};
    juce::MidiMessage drained; // scratch message of DrainMidiOut
    int32_t reportedInputs = 0;
    int32_t reportedOutputs = 0;
    ExternalAudioSystem* audioSystem = nullptr;
    std::atomic<int32_t> sampleRate{0};
    std::unique_ptr<juce::AudioFormatManager> audioFormatManager;

    JUCE_DECLARE_NON_COPYABLE(OndrelEngine)
};
