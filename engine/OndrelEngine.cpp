/*
 * Drives the audio side block by block and holds what the rest of the program reaches through it.
 * ProcessBlock is the path on the audio thread: it counts the block, derives the own clock, lets a
 * running host transport override it, publishes the result, calls the single player and last
 * applies a pending transport request. Prepare has to come first, since it sets the sample rate
 * the clock divides by. Start, Stop and the requests share samplePosition and playing, which the
 * next block reads. Update does the deletions and reports that belong on the message thread.
 */
#include "engine/OndrelEngine.h"
#include "core/juce/CafAudioFormat.h"
#include "engine/OndrelPlayer.h"

#include "engine/ExternalAudioSystem.h"
#include "engine/LinuxPlatform.h"
#include "engine/PluginDisplayName.h"

#include <cmath>
#include <limits>

namespace
{
// juce::Logger keeps logMessage for its own writers; the engine writes to the
// logger it was given, which need not be the current one.
struct LogWriter : juce::Logger
{
    // Naming the function through LogWriter passes the access check, yet the pointer is one to a
    // member of juce::Logger, so it can be called on a logger that is no LogWriter. The call stays
    // virtual and reaches the logger's own override.
    static void Write(juce::Logger& log, const juce::String& text) { (log.*(&LogWriter::logMessage))(text); }
};
} // namespace

OndrelEngine::OndrelEngine(juce::Logger& log)
{
    // No observer can be registered yet, so these texts go straight to the log instead of through
    // BroadcastMessage.
    LogWriter::Write(log, "Initializing platform");
    platform = std::make_unique<LinuxPlatform>();
    platform->AddObserver(this);
    sampleRate = 0;
    LogWriter::Write(log, "Initializing plugin formats");
    pluginFormatManager.addDefaultFormats();
    LogWriter::Write(log, "Ondrel Engine is ready");
}

// Teardown order matters: the players go while the observer list still works, because a player's
// destructor broadcasts a message and unregisters itself. Only then are the remaining observers
// cut loose.
OndrelEngine::~OndrelEngine()
{
    BroadcastMessage(kMessageInfo, "Shutting down ONDREL Engine...");
    while (ReleaseRetiredProcessor())
    {
    }
    platform->ClearObservers();
    Stop();
    BroadcastMessage(kMessageInfo, "Engine stopped");
    for (auto& player : players)
        player.reset();
    // Observers that outlive the engine lose their link here; otherwise their destructors would
    // call RemoveObserver on a deleted engine.
    for (auto* observer : observers)
        if (observer != nullptr)
            observer->engine = nullptr;
    observers.clearQuick();
    observers.minimiseStorageOverheads();
    platform.reset();
    {
        const juce::ScopedLock hold(lock);
        // What the release loop above left behind was still held elsewhere; this gives up only the
        // engine's share.
        retired.clear();
        retired.shrink_to_fit();
    }
    audioFormatManager.reset();
}

// ---------------------------------------------------------------------------
// Processor2

void OndrelEngine::Prepare(int rate)
{
    BroadcastMessage(kMessageInfo, "Ondrel Engine processing " + juce::String(rate));
    sampleRate = rate;
    // ProcessBlock adds one before use, so the first block after this is number 1, which the
    // player receives as index 0 when there is no input file.
    blockCounter = 0;
    for (auto& player : players)
        if (player != nullptr)
            player->Prepare(rate);
}

void OndrelEngine::Release()
{
    BroadcastMessage(kMessageInfo, "Ondrel Engine suspending " + juce::String(sampleRate.load()));
    blockCounter = -1;
    for (auto& player : players)
        if (player != nullptr)
            player->Release();
}

// ---------------------------------------------------------------------------
// Audio thread

int OndrelEngine::ProcessBlock(SignalBlock& in, SignalBlock::StereoArea& out, int program,
                               const ControllerList& controllers, juce::AudioPlayHead* hostPlayHead,
                               int64_t filePosition, int64_t fileLength, int referenceNote)
{
    const int32_t counter = blockCounter.fetch_add(1) + 1;

    std::fill(std::begin(out.left), std::end(out.left), 0.0f);
    std::fill(std::begin(out.right), std::end(out.right), 0.0f);

    // A block of another size has been counted and silenced by now, but leaves the position, the
    // clock and any pending request for the next block of the right size.
    if (in.frames != kBlockSize || out.count != kBlockSize)
        return 0;

    const int32_t r = sampleRate.load();
    const double R = static_cast<double>(r);

    // Nudge: moves the position every block while it is set.
    const double nudge = nudgeSeconds.load();
    if (nudge != 0.0)
    {
        // Adding 0.5 before floor rounds to the nearest frame: 0.01 s at 44100 Hz gives 441. The
        // limit comes before the cast because converting a double outside the int32 range is
        // undefined.
        const double frames = std::floor(nudge * R + 0.5);
        const double limit = static_cast<double>(std::numeric_limits<int32_t>::max());
        const int32_t step = static_cast<int32_t>(juce::jlimit(-limit, limit, frames));
        // fetch_add returns the old value, so the sum is formed again in 64 bits. A nudge back
        // past the start, such as -441 at position 100, ends at 0.
        const int64_t moved = static_cast<int64_t>(samplePosition.fetch_add(step)) + step;
        if (moved < 0)
            samplePosition = 0;
    }

    // Own clock.
    const bool p = playing.load();
    const int32_t T = tempo.load();
    const int32_t S = samplePosition.load();
    const double seconds = R > 0.0 ? S / R : 0.0;
    // Adds only the time since the last block at the current tempo, so a tempo change bends the
    // position from here on instead of rescaling what has passed. At 48000 Hz and 120 BPM one
    // block adds 128 / 48000 * 2 = 0.0053 quarters. Position 0 restarts the count.
    const double ppq = S != 0 ? (seconds - clock.seconds) * (T / 60.0) + clock.ppq : 0.0;
    clock.ppq = ppq;
    clock.seconds = seconds;

    transport.tempo = T;
    transport.blockIndex = counter;
    transport.playing = p;
    transport.recording = 0;
    transport.ppqPosition = ppq;
    if (filePosition >= 0)
        transport.blockIndex = static_cast<int32_t>(filePosition / kBlockSize);

    // The position the own play head reports.
    position = juce::AudioPlayHead::PositionInfo();
    position.setTimeInSamples(static_cast<int64_t>(S));
    position.setBpm(static_cast<double>(T));
    position.setPpqPosition(ppq);
    position.setTimeInSeconds(seconds);
    position.setIsPlaying(p);

    // Song position: follows the transport while it plays, else runs on freely.
    if (p)
        transport.songPosition = ppq + 4.0;
    else if (R > 0.0)
        transport.songPosition += (kBlockSize / R) * (transport.tempo / 60.0);
    // Advances after S was read, so this block reports the position of its first frame.
    if (p)
        samplePosition.fetch_add(kBlockSize);

    // The host's transport, while it runs, replaces the own one.
    bool hostDriven = false;
    if (hostPlayHead != nullptr && r > 0)
    {
        const auto host = hostPlayHead->getPosition();
        if (host.hasValue() && (host->getIsPlaying() || host->getIsRecording()))
        {
            const auto signature = host->getTimeSignature();
            transport.numerator = static_cast<uint8_t>(signature.hasValue() ? signature->numerator : 4);
            transport.denominator = static_cast<uint8_t>(signature.hasValue() ? signature->denominator : 4);
            const auto bpm = host->getBpm();
            // The transport keeps whole beats, so 120.9 becomes 120; the ppq calculation below
            // uses the unrounded value.
            if (bpm.hasValue())
                transport.tempo = static_cast<int32_t>(*bpm);
            if (const auto samples = host->getTimeInSamples(); samples.hasValue())
            {
                // Beats of the time signature's note value, counted in quarters.
                const double beatsPerMinute = bpm.hasValue() ? *bpm : static_cast<double>(transport.tempo);
                const double quartersPerBeat = transport.denominator > 0 ? 4.0 / transport.denominator : 1.0;
                // 96000 samples at 48000 Hz, 120 BPM and 6/8 give 2 s * 2 beats * 0.5 = 2
                // quarters. A ppq position from the host, if there is one, replaces this.
                transport.ppqPosition = static_cast<double>(*samples) / R * (beatsPerMinute / 60.0) * quartersPerBeat;
            }
            if (const auto hostPpq = host->getPpqPosition(); hostPpq.hasValue())
            {
                transport.ppqPosition = *hostPpq;
                transport.songPosition = *hostPpq;
            }
            transport.playing = host->getIsPlaying();
            transport.recording = host->getIsRecording() ? 1 : 0;
            hostDriven = true;
        }
        globalTransport.TryWrite(transport);
    }
    publishedTransport.TryWrite(transport);

    if (players.size() == 1 && players.front() != nullptr)
    {
        juce::AudioPlayHead* head = hostDriven ? hostPlayHead : &playHead;
        players.front()->Process(in, out, program, controllers, head, transport.blockIndex - 1, r, filePosition,
                                 fileLength, referenceNote);
    }

    // Transport requests that arrived meanwhile.
    if (transportRequest.load() != kTransportNone)
    {
        // The exchange takes the request and clears it in one step, so it is applied once. The
        // block just rendered is unaffected; the change shows from the next one.
        const int32_t q = transportRequest.exchange(kTransportNone);
        if (q == kTransportStop || q == kTransportStopAlso)
        {
            Stop();
        }
        else if (q == kTransportStart)
        {
            samplePosition = 0;
            playing = true;
            NotifyStart();
        }
    }
    return 0;
}

void OndrelEngine::SetBlockIndex(int index)
{
    // Both copies are changed: GetBlockIndex reads transport, while other threads read the
    // published record, whose remaining fields are kept.
    transport.blockIndex = index;
    TransportState published = publishedTransport.Read();
    published.blockIndex = index;
    publishedTransport.Write(published);
}

void OndrelEngine::QueueMidiOut(const juce::MidiBuffer& buffer)
{
    for (const auto event : buffer)
        PushMidiMessage(midiOut, event.getMessage());
}

void OndrelEngine::DrainMidiOut(juce::MidiBuffer& host)
{
    while (PopMidiMessage(midiOut, &drained, 1) == 1)
        host.addEvent(drained, 0);
}

// ---------------------------------------------------------------------------
// Message thread

void OndrelEngine::Update()
{
    const int32_t inputs = inputChannels.load();
    const int32_t outputs = outputChannels.load();
    // The reported pair is remembered, so the message appears once per change rather than on every
    // call.
    if (inputs != reportedInputs || outputs != reportedOutputs)
    {
        reportedInputs = inputs;
        reportedOutputs = outputs;
        BroadcastMessage(kMessageInfo,
                         "Number of audio channels: " + juce::String(inputs) + "/" + juce::String(outputs));
    }
    // Each call deletes at most one processor, hence the loop.
    while (ReleaseRetiredProcessor())
    {
    }
    if (OndrelPlayer* player = GetPlayer(0))
    {
        for (int i = 0; i < 3; ++i)
        {
            auto& fifo = player->GetEventFifo(i);
            int64_t discarded = 0;
            while (fifo.Pop(&discarded, 1) > 0)
            {
            }
        }
    }
}

OndrelPlayer* OndrelEngine::GetPlayer(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= players.size())
        return nullptr;
    return dynamic_cast<OndrelPlayer*>(players[static_cast<size_t>(index)].get());
}

bool OndrelEngine::Start()
{
    samplePosition = 0;
    playing = true;
    NotifyStart();
    return true;
}

bool OndrelEngine::Stop()
{
    samplePosition = 0;
    playing = false;
    NotifyStop();
    // The destructor also comes through here, so an audio system that is set has to outlive the
    // engine or be replaced by null first.
    if (audioSystem != nullptr)
        audioSystem->SetInputFile(juce::File());
    return true;
}

void OndrelEngine::NotifyStart()
{
    // Two passes: every observer has handled the first call before any gets the second. The loops
    // walk the array's own storage, so a callback must not add or remove observers.
    for (auto* observer : observers)
        observer->OnEngineStart();
    for (auto* observer : observers)
        observer->OnEngineStarted();
}

void OndrelEngine::NotifyStop()
{
    for (auto* observer : observers)
        observer->OnEngineStop();
    for (auto* observer : observers)
        observer->OnEngineStopped();
}

void OndrelEngine::AddObserver(OndrelEngineObserver* observer)
{
    if (observer == nullptr)
        return;
    // An observer added twice is told everything twice, while RemoveObserver drops both entries at
    // once.
    observers.add(observer);
    observer->engine = this;
}

void OndrelEngine::RemoveObserver(OndrelEngineObserver* observer)
{
    if (observer == nullptr)
        return;
    observers.removeAllInstancesOf(observer);
    // The link is cleared only if it still points here, so an observer that has since joined
    // another engine keeps that one.
    if (observer->engine == this)
        observer->engine = nullptr;
}

void OndrelEngine::BroadcastMessage(int level, const juce::String& text)
{
    for (auto* observer : observers)
        observer->OnMessage(level, text);
}

juce::KnownPluginList& OndrelEngine::GetPluginList(int kind)
{
    // Kind 1 maps to index 0 and kind 10 to index 9; values such as 0, -3 or 25 share index 10.
    return pluginLists[(kind >= 1 && kind <= 10) ? kind - 1 : 10];
}

bool OndrelEngine::FindPlugin(int kind, const juce::String& text, juce::PluginDescription& out)
{
    // getTypes returns a copy, so the loop does not walk the list itself. out is written only on a
    // match.
    const auto types = GetPluginList(kind).getTypes();
    for (const auto& description : types)
    {
        if (description.fileOrIdentifier == text || GetPluginDisplayName(description) == text)
        {
            out = description;
            return true;
        }
    }
    return false;
}

juce::AudioFormatManager& OndrelEngine::GetAudioFormatManager()
{
    // Made on first use; the formats handed over below become the manager's property.
    if (audioFormatManager == nullptr)
    {
        BroadcastMessage(kMessageInfo, "Initializing audio formats");
        audioFormatManager = std::make_unique<juce::AudioFormatManager>();
        // The formats JUCE decodes on this platform and CAF; none is the
        // default. CAF comes first: a reader made from a stream tries the
        // formats in order, and the MP3 reader takes any stream in which it
        // finds a frame sync (a CAF's samples can hold one).
        audioFormatManager->registerFormat(new CafAudioFormat(), false);
        audioFormatManager->registerFormat(new juce::WavAudioFormat(), false);
        audioFormatManager->registerFormat(new juce::AiffAudioFormat(), false);
#if JUCE_USE_FLAC
        audioFormatManager->registerFormat(new juce::FlacAudioFormat(), false);
#endif
#if JUCE_USE_OGGVORBIS
        audioFormatManager->registerFormat(new juce::OggVorbisAudioFormat(), false);
#endif
#if JUCE_USE_MP3AUDIOFORMAT
        audioFormatManager->registerFormat(new juce::MP3AudioFormat(), false);
#endif
    }
    return *audioFormatManager;
}

bool OndrelEngine::ReleaseRetiredProcessor()
{
    const juce::ScopedLock hold(lock);
    for (auto it = retired.begin(); it != retired.end(); ++it)
    {
        // A count of 1 means that only this list holds the processor. erase invalidates the
        // iterator, so the function returns at once, and a processor deleted here runs its
        // destructor with the lock held.
        if (it->use_count() == 1)
        {
            retired.erase(it);
            return true;
        }
    }
    return false;
}
