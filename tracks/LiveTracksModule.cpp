/*
 * Records the notes of incoming frames as a loop and plays them back in step with the song
 * position. Each ProcessNoteFrame pass reads the transport and switches, starts or stops
 * recording, works out the loop phase, records the frame and then updates the loop's voices. While
 * a note is held its frames gather in a slot; when it ends, CloseSlot copies them into the arena
 * as an event, which the voice functions read. The pass returns either its own frame or the input.
 * A PassThrough hold keeps passes away from the loop data while another thread changes it.
 */
#include "tracks/LiveTracksModule.h"

#include "core/TransportState.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "tracks/LoopRecordingFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace LiveTracks
{
namespace
{
// floor(x + 0.5) within the 32-bit range (NaN gives 0).
int32_t RoundToInt(double x)
{
    const double r = std::floor(x + 0.5);
    // Only NaN differs from itself.
    if (!(r == r))
        return 0;
    // Clamped before the cast, because converting a double outside the 32-bit range is undefined.
    return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}
} // namespace

const ParameterSpec LiveTracksModule::kTable[8] = {
    ParameterSpec::Plain(kPlayback).Default(1.0).Port(kPortValue),
    ParameterSpec::Plain(kRecord).Default(0.0).Port(kPortValue),
    ParameterSpec::Plain(kClear).Default(0.0),
    ParameterSpec::Plain(kKnob).Default(0.5).Port(kPortValue),
    ParameterSpec::Plain(kRecordInputA).Default(0.0).Port(kPortValue),
    ParameterSpec::Plain(kRecordInputB).Default(0.0).Port(kPortValue),
    ParameterSpec::Plain(kPlayInputA).Default(0.0).Port(kPortController),
    ParameterSpec::Plain(kPlayInputB).Default(0.0).Port(kPortController),
};

// What one pass reads of the transport and the switches.
struct LiveTracksModule::Timing
{
    bool running = false;
    int32_t tempo = 120;       // as the engine gives it
    double beatTempo = 120.0;  // at least 1, for the arithmetic
    double songPosition = 0.0; // quarter notes
    double blocksPerBeat = 0.0;
    // Both switches are compared with 0.5 strictly on either side, so a value of exactly 0.5
    // changes nothing.
    double record = 0.0;
    double play = 0.0;
};

// The arena is built on arenaStorage's pointer, so arenaStorage has to be declared before it in
// the class. Defaults go in first so that loaded state can override them; the raw data is used
// only when there is no state or LoadState fails.
LiveTracksModule::LiveTracksModule(ModuleAPI& moduleApi, int32_t maxSeconds, const LoadData& data)
    : OndrelModule(moduleApi, kModuleKindAudio), slots(std::make_unique<RecordingSlot[]>(kSlots)),
      blockTableA(std::make_unique<float[]>(kTableEntries)), blockTableB(std::make_unique<float[]>(kTableEntries)),
      maxRecordSeconds(maxSeconds), arenaStorage(std::make_unique<uint8_t[]>(static_cast<size_t>(kArenaBytes))),
      arena(arenaStorage.get(), kArenaBytes)
{
    SetParameterDefaults(kTable);
    SetParameterPorts(kTable);
    if (data.state != nullptr && LoadState(data))
        return;
    if (data.begin != nullptr && data.end > data.begin)
        ReceiveData(data.begin, static_cast<int32_t>(std::min<std::ptrdiff_t>(data.end - data.begin, INT32_MAX)));
}

// The textures belong to the API.
LiveTracksModule::~LiveTracksModule() = default;

// Seconds per beat over seconds per block: at tempo 120 and 10 ms blocks, 0.5 / 0.01 = 50. Neither
// tempo nor rate may be zero; the pass clamps its tempo to at least 1.
double LiveTracksModule::BlocksPerBeat(double tempo, double rate)
{
    return (60.0 / tempo) / (kBlockFrames / rate);
}

// Bars are four quarter notes. Position 5.9 gives 4 but 6 gives 8, so the result can lie ahead of
// the position.
float LiveTracksModule::NearestBarLine(double songPosition)
{
    return static_cast<float>(4.0 * std::floor(songPosition / 4.0 + 0.5));
}

// A rate of zero or less leaves the earlier values standing, since sampleRate is used as a
// divisor.
void LiveTracksModule::Prepare(bool, int32_t rate, int32_t blockSize)
{
    if (rate <= 0)
        return;
    sampleRate = rate;
    blockMs = blockSize * 1000.0 / rate;
    tableBlockMs = static_cast<float>(blockMs);
}

std::string LiveTracksModule::LoadResource(const std::string&)
{
    return "no resources accepted";
}

// Raises the hold count first and then waits for a running pass to finish. The pass does the
// reverse, raising inPass before it reads the count, so at least one side sees the other. Being a
// count, it allows overlapping holds. Taking a hold from inside a pass would spin forever.
LiveTracksModule::PassThrough::PassThrough(LiveTracksModule& module) : owner(module)
{
    owner.retracking.fetch_add(1);
    while (owner.inPass.load())
        std::this_thread::yield();
}

LiveTracksModule::PassThrough::~PassThrough()
{
    owner.retracking.fetch_sub(1);
}

OndrelFrame* LiveTracksModule::ProcessNoteFrame(OndrelFrame* frame)
{
    OndrelFrame& in = frame != nullptr ? *frame : emptyFrame;
    // Announce the pass before looking at the holds: a loader that takes a
    // hold after this waits for the pass to end.
    inPass.store(true);
    // A held pass hands the input through untouched, and lowers inPass so that the waiting holder
    // can go on.
    if (retracking.load() > 0)
    {
        inPass.store(false);
        return &in;
    }

    const TransportState position = api.GetPosition();
    Timing t;
    t.running = position.playing;
    t.tempo = position.tempo;
    t.beatTempo = std::max(1.0, static_cast<double>(position.tempo));
    t.songPosition = position.songPosition;
    t.blocksPerBeat = BlocksPerBeat(t.beatTempo, sampleRate);
    t.record = renderModulations[kRecord].Value();
    t.play = renderModulations[kPlayback].Value();
    lastSongPosition.store(static_cast<float>(t.songPosition));

    // The exchange consumes the request, so one request clears once.
    if (clearRequested.exchange(false))
    {
        ClearLoop();
        playing.store(false);
        recording.store(false);
    }

    bool switched = false;
    // After the time limit stops a recording, the switch must be seen below 0.5 before another can
    // start. Otherwise a cabled switch that stays high would start recording again on the next
    // pass.
    if (t.record < 0.5)
        recordArmed = true;
    if (!recording.load())
    {
        if (t.running && t.record > 0.5 && recordArmed)
        {
            StartRecording(t.songPosition);
            switched = true;
        }
    }
    else if ((60.0 / t.beatTempo) * (t.songPosition - recordStart.load()) > maxRecordSeconds)
    {
        // The limit is in seconds: at tempo 120 a beat lasts 0.5 s, so a limit of 60 is passed
        // after 120 beats from the loop start.
        StopRecording(t);
        // The switch turns itself off (a cabled one follows its source).
        if (modulations[kRecord].kind != kCableKind)
            modulations[kRecord].SetValue(0.0);
        recordArmed = false;
        switched = true;
    }
    else if (!t.running || t.record < 0.5)
    {
        StopRecording(t);
        const int32_t length = loopLength.load();
        if (length > 0)
            for (int32_t e = 0, n = events.Size(); e < n; ++e)
                if (int32_t& start = events[e].start; start < 0)
                    start = (start % length + length) % length;
        // CloseSlot can store a start slightly below zero. The wrap above moves it to the loop's
        // end: with length 100, -3 becomes 97.
        switched = true;
    }
    if (!switched)
    {
        if (t.play < 0.5)
            playing.store(false);
        else if (t.play > 0.5)
            playing.store(true);
    }

    const float start = recordStart.load();
    // Negative while the song has not reached the loop start. Starting at 6 sets the start to 8,
    // and at 50 blocks per beat block is -100, so nothing is recorded yet.
    const int32_t block = RoundToInt(t.blocksPerBeat * (t.songPosition - start));
    int32_t length = 0;
    float phase = 0.0f;
    if (recording.load())
    {
        const float blocksPerBeat =
            (60.0f / static_cast<float>(t.beatTempo)) / (kBlockFrames / static_cast<float>(sampleRate));
        length = RoundToInt(blocksPerBeat * (static_cast<float>(t.songPosition) - start));
        recordingLength.store(length);
    }
    else
    {
        length = loopLength.load();
        // The loop length is in blocks at the recorded tempo, so it is turned back into beats with
        // that tempo and the loop follows later tempo changes. With 400 blocks at 50 per beat the
        // loop is 8 beats; 10 beats after the start gives 1.25 passes and phase 0.25.
        const float bpm = static_cast<float>(savedBpm.load());
        if (length > 0)
        {
            float passes = 1000.0f;
            if (bpm != 0.0f)
            {
                const float blocksPerBeat = (60.0f / bpm) / (kBlockFrames / static_cast<float>(sampleRate));
                passes = (static_cast<float>(t.songPosition) - start) / (static_cast<float>(length) / blocksPerBeat);
            }
            phase = passes - std::trunc(passes);
            if (!std::isfinite(phase))
                phase = 0.0f;
        }
    }
    loopPhase.store(phase);

    if (block >= 0)
    {
        // Called even when not recording, because that is what closes the slots still open after a
        // stop.
        RecordFrame(in, recording.load(), block);
        if (recording.load())
            lastRecordedPosition = t.songPosition;
        int32_t fullest = 0;
        for (int s = 0; s < kSlots; ++s)
            fullest = std::max(fullest, slots[s].count);
        // True when no note has been stored yet and the fullest slot has a single frame, so the
        // first notes have only just begun. The loop start then moves up to their bar, dropping
        // the empty bars before it: position 13.2 gives 12.
        if (t.songPosition > 4.0 && events.Empty() && fullest == 1)
            MoveLoopStart(t, static_cast<float>(4.0 * std::trunc(t.songPosition / 4.0)));
    }

    outputFrame.CopyContext(in);
    outputFrame.durationInMs = in.durationInMs;
    outputFrame.settings = in.settings;
    // Updating comes first, so that ended voices free their places and events before new ones
    // start.
    UpdateLoopVoices(in, length, phase);
    if (length > 0)
        StartLoopVoices(in, length, phase);

    // While recording, the player hears the input rather than the loop.
    OndrelFrame* result = playing.load() && !recording.load() ? &outputFrame : &in;
    inPass.store(false);
    return result;
}

// Events point into the arena, so they and the voices reading them go before the arena is rewound
// for reuse.
void LiveTracksModule::ClearLoop()
{
    EndLoopVoices();
    events.Clear();
    arena.Rewind();
    for (int s = 0; s < kSlots; ++s)
        slots[s].count = 0;
    loopLength.store(0);
    std::fill(blockTableA.get(), blockTableA.get() + kTableEntries, 0.0f);
    std::fill(blockTableB.get(), blockTableB.get() + kTableEntries, 0.0f);
}

// The voices and their id table are emptied together, so no entry outlives its voice.
void LiveTracksModule::EndLoopVoices()
{
    outputFrame.notes.count = 0;
    voiceEventCount = 0;
}

void LiveTracksModule::StartRecording(double songPosition)
{
    ClearLoop();
    recordStart.store(NearestBarLine(songPosition));
    recordingLength.store(0);
    recording.store(true);
}

void LiveTracksModule::StopRecording(const Timing& t)
{
    // A recording that never reached its loop start has no length (rather
    // than a negative one).
    const double beats = std::max(0.0, std::floor(lastRecordedPosition - recordStart.load() + 0.5));
    // The length is a whole number of beats, measured to the last recorded pass: 7.8 beats round
    // to 8, which is 400 blocks at 50 per beat.
    loopLength.store(RoundToInt(beats * t.blocksPerBeat));
    // Reset so that a later recording stopped before its first block gets length 0 instead of one
    // based on this position.
    lastRecordedPosition = 0.0;
    savedSampleRate.store(RoundToInt(sampleRate));
    // The floor of 10 keeps the tempo that playback divides by above zero.
    savedBpm.store(t.tempo <= 10 ? 10.0 : static_cast<double>(t.tempo));
    recording.store(false);
}

void LiveTracksModule::MoveLoopStart(const Timing& t, float newStart)
{
    const float old = recordStart.load();
    if (newStart == old)
        return;
    // The notes begun so far keep their place in time: their blocks count
    // from the new start.
    const int32_t moved = RoundToInt(t.blocksPerBeat * (static_cast<double>(newStart) - old));
    // Moving the start from 0 to 12 at 50 blocks per beat shifts by 600, so a note begun at block
    // 610 now counts from 10.
    for (int s = 0; s < kSlots; ++s)
        if (slots[s].count > 0)
            slots[s].start -= moved;
    recordStart.store(newStart);
}

// First closes the slots whose voice is no longer in the frame, then appends the frame to the
// others. In that order a slot freed here can take a new voice in the same pass. When not
// recording, every slot closes.
void LiveTracksModule::RecordFrame(const OndrelFrame& frame, bool isRecording, int32_t block)
{
    const int voices = frame.notes.LiveCount();
    for (int s = 0; s < kSlots; ++s)
    {
        RecordingSlot& slot = slots[s];
        bool held = false;
        if (isRecording && !slot.IsFree())
            for (int v = 0; v < voices && !held; ++v)
                held = frame.notes.voices[v].id == slot.id;
        if (!held)
            CloseSlot(slot);
    }
    if (!isRecording)
        return;
    for (int v = 0; v < voices; ++v)
    {
        const FrameVoice& voice = frame.notes.voices[v];
        if (voice.id == 0)
            continue;
        RecordingSlot* slot = nullptr;
        for (int s = 0; s < kSlots && slot == nullptr; ++s)
            if (slots[s].id == voice.id)
                slot = &slots[s];
        // A new voice takes the first free slot and starts at this block. If none is free the
        // frame is lost for that voice, and it is tried again on the next pass, with a later
        // start.
        for (int s = 0; s < kSlots && slot == nullptr; ++s)
            if (slots[s].IsFree())
            {
                slot = &slots[s];
                slot->id = voice.id;
                slot->start = block;
                slot->count = 0;
            }
        if (slot != nullptr)
            slot->AppendFrame(voice);
    }
}

// Copies the note into the arena, because the slot's own buffers are reused for the next voice. A
// note that does not meet the conditions or finds no room is dropped; the slot is freed either
// way.
void LiveTracksModule::CloseSlot(RecordingSlot& slot)
{
    const int64_t n = slot.count;
    if (n > 0 && slot.start > 0 && arena.Available() > LoopRecordingFile::kArenaBytesPerFrame * n &&
        events.Size() < events.Capacity())
    {
        float* pitch = arena.AllocateFloats(n);
        float* level = arena.AllocateFloats(n);
        float* harmonics = arena.AllocateFloats(n * kLoopHarmonics);
        if (pitch != nullptr && level != nullptr && harmonics != nullptr)
        {
            std::copy(slot.pitch, slot.pitch + n, pitch);
            std::copy(slot.level, slot.level + n, level);
            std::copy(&slot.harmonics[0][0], &slot.harmonics[0][0] + n * kLoopHarmonics, harmonics);
            // Starts are stored four blocks early, so a slot begun at block 1 gives -3.
            events.Append(LoopEvent{slot.start - 4, slot.count, pitch, level, harmonics});
        }
    }
    slot.Free();
}
} // namespace LiveTracks
