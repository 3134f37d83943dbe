/*
 * Runs the rack one block at a time and holds the parts of it that other threads edit. Process
 * takes over what was published since the last block (output stage, tables, live track, rack
 * snapshot), runs the tracker slot, turns its frame into outputFrame, lets the live track work on
 * that frame and hands it to the output stage, whose stereo result goes to the caller. Editing
 * methods change routes and hosts under rackLock and then publish a snapshot for the audio thread.
 * The live track methods steer recording and playback from outside the block.
 */
#include "engine/OndrelPlayer.h"

#include "core/PitchRounding.h"
#include "engine/OndrelEngine.h"
#include "framework/FindChainEntry.h"
#include "tracks/LiveAudio.h"
#include "tracks/LiveTrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

// ---------------------------------------------------------------------------
// Records

void HostEntry::Reset()
{
    slotIndex.exchange(0);
    moduleId.exchange(0);
    name.clear();
    active.exchange(false);
    threaded.store(false);
    panelWidth = 0.0f;
    panelSecond = 0;
    colour = CanvasColor{0, 0, 0, 255};
    extra = 0;
}

RouteNodeId NextRouteNodeId()
{
    // Starts at 1 because RemoveRoute reads 0 as no target. Relaxed order is enough, as only the
    // uniqueness of the number matters.
    static std::atomic<RouteNodeId> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

RouteNode& RouteNode::InsertChild(size_t index)
{
    // An index past the end appends instead of leaving a gap. The reference returned is good only
    // until the list of children next changes.
    if (index < children.size())
        return *children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), RouteNode());
    children.emplace_back();
    return children.back();
}

RouteNode& RouteNode::EnsureChild(size_t index)
{
    // Index 4 on a node with two children makes three more, of which the last is returned.
    if (children.size() <= index)
        children.resize(index + 1);
    return children[index];
}

RouteNode& RouteNode::SetChild(size_t index, int32_t id)
{
    // Overwrites the place: whatever hung below the former child is dropped.
    RouteNode& child = EnsureChild(index);
    child.children.clear();
    child.moduleId = id;
    return child;
}

int RackSnapshot::FindHost(int32_t moduleId) const
{
    // Only the first kLookupHosts entries are searched, and the lowest match wins.
    for (int i = 0; i < OndrelPlayer::kLookupHosts; ++i)
        if (hosts[i].moduleId == moduleId)
            return i;
    return -1;
}

void CpuMeter::Start(float* load, float blockMs)
{
    enabled = true;
    target = load;
    durationMs = blockMs;
    startTick = juce::Time::getHighResolutionTicks();
}

void CpuMeter::Finish()
{
    // Blocks of 1 ms or less, such as 32 frames at 48000 Hz (0.67 ms), leave the load as it was.
    if (!enabled || target == nullptr || durationMs <= 1.0f)
        return;
    // A tenth of the new share is blended in: 1 ms spent in a 2 ms block moves a load of 0.20 to
    // 0.18 + 0.05 = 0.23.
    const double elapsedMs =
        juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - startTick) * 1000.0;
    *target = 0.9f * *target + 0.1f * static_cast<float>(elapsedMs / durationMs);
}

// ---------------------------------------------------------------------------
// Construction

OndrelPlayer::OndrelPlayer(MotherModuleAPI* moduleApi, OndrelEngine* owner) : api(moduleApi), engine(owner)
{
    routes.children.reserve(8);
    for (auto& row : portTypes)
        std::fill(std::begin(row), std::end(row), kPortDefault);
    for (auto& host : hosts)
        host.Reset();
    for (auto& slot : slots)
        slot.SetEngine(engine);
    trackerInputFrame.notes.count = 0;
    outputFrame.notes.count = 0;
    stageOutput.Reserve();
    // Gives the first block a snapshot of the still empty rack.
    PublishRack();
    if (engine != nullptr)
        engine->AddObserver(this);
}

OndrelPlayer::~OndrelPlayer()
{
    if (engine != nullptr)
    {
        engine->BroadcastMessage(kMessageInfo, "Destroying Plugin Managers");
        // Also clears the base class's link, so the base destructor does not unregister a second
        // time.
        engine->RemoveObserver(this);
    }
}

// ---------------------------------------------------------------------------
// Processor2

void OndrelPlayer::Prepare(int rate)
{
    if (rate != sampleRate)
        sampleRate = rate;
    // Reaches only the stage already adopted; one still waiting is prepared when
    // TakePendingOutputStage adopts it.
    if (OutputProcessing* stage = ActiveStage())
        stage->Prepare(static_cast<double>(rate));
}

void OndrelPlayer::Release()
{
    for (auto& slot : slots)
        if (auto processor = slot.GetProcessor())
            processor->Release();
}

void OndrelPlayer::TakePendingOutputStage(int rate)
{
    // Until the message thread has deleted the last replaced stage, a new
    // stage waits one more block.
    int64_t tag = 0;
    if (outputStages.Adopt(tag))
        if (OutputProcessing* stage = ActiveStage())
            stage->Prepare(static_cast<double>(rate));
}

void OndrelPlayer::FollowTracker(const OndrelFrame* tracker, float d)
{
    NoteList& out = outputFrame.notes;
    // outputFrame lives on between blocks and is handed to the live track, so the count is brought
    // into range before it bounds a loop.
    out.count = std::clamp(out.count, 0, kMaxFrameVoices);
    if (tracker == nullptr)
    {
        out.count = 0;
        return;
    }
    outputFrame.lowestNote = tracker->lowestNote;
    outputFrame.highestNote = tracker->highestNote;
    outputFrame.flags = tracker->flags;
    const NoteList& in = tracker->notes;

    // Voices both frames carry take the tracker's newest values; the others go.
    int kept = 0;
    // Closes gaps in place: kept never exceeds i, so no unread voice is overwritten. With voices
    // 3, 5 and 8 and a tracker carrying 5 and 9, voice 5 moves to the front, kept ends at 1, and 9
    // is left for the second loop to start.
    for (int i = 0; i < out.count; ++i)
    {
        FrameVoice& voice = out.voices[i];
        const FrameVoice* source = in.FindVoice(voice.id);
        if (source == nullptr)
            continue;
        voice.PushFrame(source->pitch.Newest(), std::max(source->amplitude.Newest(), 1.0f), source->brightness.Newest(),
                        d);
        voice.SetPartials(source->partials);
        if (kept != i)
            out.voices[kept] = voice;
        ++kept;
    }
    out.count = kept;

    // New tracker voices are started, within the limits.
    const int sources = in.LiveCount();
    for (int i = 0; i < sources; ++i)
    {
        const FrameVoice& source = in.voices[i];
        if (out.FindVoice(source.id) != nullptr)
            continue;
        const float pitch = source.pitch.Newest();
        const int note = RoundPitchHalfUp(pitch);
        const float velocity = std::max(source.amplitude.Newest(), 1.0f);
        // The limits apply only to starting voices; those already in the frame were kept above
        // without this test. A refused voice is tried again in the next block that still carries
        // it.
        if (!out.Accepts(note, velocity))
            continue;
        FrameVoice* voice = out.AppendVoice();
        if (voice == nullptr)
            continue;
        // Starts on the rounded note; the PushFrame below then supplies the exact pitch.
        voice->Start(source.id, note, static_cast<float>(note), velocity, 0.5f, 0, 0);
        voice->age -= 1;
        voice->PushFrame(pitch, velocity, source.brightness.Newest(), d);
        voice->extra = source.extra;
        voice->SetPartials(source.partials);
    }
}

int OndrelPlayer::Process(SignalBlock& in, SignalBlock::StereoArea& out, int program, const ControllerList& controllers,
                          juce::AudioPlayHead* playHead, int blockIndex, int rate, int64_t, int64_t, int)
{
    // Counted even when the block is refused below; PublishAndWait measures its wait against this
    // counter.
    const int32_t counter = blockCounter.fetch_add(1) + 1;
    // The refusal has to stay ahead of the Acquire calls, because the matching Release calls come
    // only at the end of the method.
    if (rate < kMinSampleRate || rate > kMaxSampleRate || in.frames > kMaxFrames || out.count > kMaxFrames)
        return 0;

    TakePendingOutputStage(rate);
    tables.Take(counter);

    LiveTrack* track = liveTrack.Acquire();
    liveAudio.Acquire();
    blockRack = rack.Acquire();

    // Block length in milliseconds: 128 frames at 48000 Hz are 2.67.
    const float d = static_cast<float>(static_cast<double>(in.frames) / static_cast<double>(rate) * 1000.0);
    trackerInputFrame.durationInMs = d;

    CpuMeter meter;
    meter.Start(&cpuLoads[kTrackerSlot], d);
    const OndrelFrame* tracked = slots[kTrackerSlot].Process(in, blockIndex, rate, &trackerInputFrame);
    FollowTracker(tracked, d);
    meter.Finish();

    outputFrame.durationInMs = d;
    outputFrame.playHead = playHead;
    outputFrame.programChange = program;
    // The frame is reused, so the controllers of the last block must go first.
    outputFrame.controllers.clear();
    for (const auto& change : controllers)
        outputFrame.controllers.push_back(change.first, change.second);

    if (track != nullptr)
    {
        // In plain playback the tracker's notes are dropped before the track gets the frame; while
        // recording they stay.
        if (track->IsPlaying() && !track->IsRecording())
            outputFrame.notes.count = 0;
        track->ProcessFrame(outputFrame);
        // Comes after ProcessFrame so that the note history is taken from the frame as the track
        // left it.
        FollowLiveTrack(*track, d);
    }

    // The tracker has already run by now, so a fade applied here reaches only the output stage.
    if (!muteRequest.load() && muted.load())
        in.FadeIn();

    multiThread.exchange(false);
    OutputProcessing* stage = ActiveStage();
    // Without a stage, or with output disabled, out is not written and keeps the silence the
    // engine put there.
    if (stage != nullptr && outputEnabled.load())
    {
        stageOutput.Clear();
        stageOutput.frames = std::min(in.frames, kMaxFrames);
        bool threadedChains = false;
        stage->Process(this, in, stageOutput, &outputFrame, blockIndex, rate, threadedChains);
        if (threadedChains)
            multiThread.exchange(true);
        const SignalBlock::StereoArea* stereo = stageOutput.AsStereo();
        std::copy(std::begin(stereo->left), std::end(stereo->left), std::begin(out.left));
        std::copy(std::begin(stereo->right), std::end(stereo->right), std::begin(out.right));
        stageOutput.Clear();
    }

    // Lets the load of a slot that is no longer measured die away: after 100 blocks about 37 %
    // remains. The value measured in this block shrinks by 1 % as well.
    for (float& load : cpuLoads)
        load *= 0.99f;
    // Never waits: while a reader copies, this block's loads are left out.
    publishedCpuLoads.TryWrite(cpuLoads);

    blockRack = nullptr;
    rack.Release();
    liveAudio.Release();
    liveTrack.Release();
    return 1;
}

// ---------------------------------------------------------------------------
// Rack

void OndrelPlayer::SetOutputProcessing(std::unique_ptr<OutputProcessing> stage)
{
    // Only queues the stage; TakePendingOutputStage picks it up on the audio thread.
    outputStages.Publish(std::move(stage), 0);
}

void OndrelPlayer::PublishRack()
{
    // Routes and hosts are copied under one lock, so that the snapshot shows both as of one
    // moment. JUCE's CriticalSection is re-entrant, which lets RemoveRoute call this with the lock
    // already held.
    const juce::ScopedLock held(rackLock);
    auto snapshot = std::make_shared<RackSnapshot>();
    snapshot->routes = routes;
    for (int i = 0; i < kSlots; ++i)
    {
        snapshot->hosts[i].slotIndex = hosts[i].slotIndex.load();
        snapshot->hosts[i].moduleId = hosts[i].moduleId.load();
        snapshot->hosts[i].active = hosts[i].active.load();
        snapshot->hosts[i].threaded = hosts[i].threaded.load();
    }
    rack.Publish(std::move(snapshot));
}

// The one index addresses the tables, the host records and the slots alike, so callers must pass
// one that is valid for all three.
void OndrelPlayer::ResetSlotParameters(int host, bool resetRecords)
{
    if (resetRecords)
        tables.ResetHost(host);
    {
        const juce::ScopedLock held(rackLock);
        hosts[host].Reset();
    }
    slots[host].SetProcessor(nullptr);
    PublishRack();
}

namespace
{
RouteNode* FindRoute(RouteNode& node, int32_t id)
{
    // Depth first, parent before children; the first match wins, and the root itself can be it.
    if (node.moduleId == id)
        return &node;
    for (auto& child : node.children)
        if (RouteNode* found = FindRoute(child, id))
            return found;
    return nullptr;
}
} // namespace

bool OndrelPlayer::RemoveRoute(int moduleId, RouteNodeId targetId)
{
    const juce::ScopedLock held(rackLock);
    // A target that is no longer part of the tree (a patch load replaced it
    // after the move was asked for) is never touched.
    RouteNode* target = targetId != 0 ? FindRouteNode(routes, targetId) : nullptr;
    if (targetId != 0 && target == nullptr)
        return false;
    // The old place is emptied before the target is looked at, so a move onto the module's own
    // node finds it empty, resets nothing and simply writes the id back.
    if (RouteNode* node = FindRoute(routes, moduleId))
        node->moduleId = 0;

    auto findHost = [this](int32_t id) {
        for (int i = 0; i < kLookupHosts; ++i)
            if (hosts[i].moduleId.load() == id)
                return i;
        return -1;
    };
    // A move evicts the module that sat in the target by resetting its host. Without a target the
    // module's own host is reset instead, which removes it from the rack.
    if (target != nullptr)
    {
        if (target->moduleId != 0)
            if (const int host = findHost(target->moduleId); host >= 0)
                ResetSlotParameters(hosts[host].slotIndex.load(), true);
        target->moduleId = moduleId;
    }
    else if (const int host = findHost(moduleId); host >= 0)
    {
        ResetSlotParameters(hosts[host].slotIndex.load(), true);
    }
    // ResetSlotParameters may have published already, but before the target got its new id, so the
    // final tree has to go out again.
    PublishRack();
    return true;
}

void OndrelPlayer::CloseAllPluginWindows()
{
    for (auto& slot : slots)
        slot.CloseWindow();
}

void OndrelPlayer::PublishAndWait()
{
    // This method sleeps, so it must stay off the audio thread.
    PublishParameterTable();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int32_t c = blockCounter.load();
    for (int i = 0; i < 9; ++i)
    {
        // With c = 100 the wait ends once the take block reads 102 or more. After nine rounds it
        // gives up, so that a halted audio thread cannot hold the caller.
        if (tables.GetTableTakeBlock() > c + 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---------------------------------------------------------------------------
// Live track

bool OndrelPlayer::StartLiveTrack(int bpm)
{
    std::shared_ptr<LiveTrack> track = liveTrack.Get();
    if (track != nullptr && track->IsRecording())
        return false;
    if (track == nullptr)
    {
        track = std::make_shared<LiveTrack>();
        liveTrack.Publish(track);
    }
    track->Start(bpm);
    track->ArmRecording();
    track->SetLeadIn(100);
    // Sixteen sixteenths before zero: at 125 ms each the track starts at -2000 ms, a lead-in of
    // one 4/4 bar.
    track->Seek(static_cast<int>(track->GetSixteenthMs() * -4.0f * 4.0f));

    // Each take gets a fresh audio object at the current rate, while the track object is reused.
    auto audio = std::make_shared<LiveAudio>(sampleRate);
    audio->StartRecording(static_cast<int>(track->GetSixteenthMs() * 16.0f));
    liveAudio.Publish(std::move(audio));
    return true;
}

void OndrelPlayer::PlayLiveTrack()
{
    if (auto track = liveTrack.Get())
        track->Play();
}

void OndrelPlayer::LocateLiveTrack(int ms)
{
    if (auto track = liveTrack.Get())
        track->Seek(ms);
    // The product is formed in double because it can exceed an int: 60000 ms at 48000 Hz is 2.88
    // billion before the division.
    if (auto audio = liveAudio.Get())
        audio->SetReadPosition(static_cast<int>(std::lround(static_cast<double>(sampleRate) * ms / 1000.0)));
}

void OndrelPlayer::FollowLiveTrack(const LiveTrack& track, float blockMs)
{
    NoteMask struck = 0;
    for (int i = 0; i < outputFrame.notes.count; ++i)
    {
        const FrameVoice& voice = outputFrame.notes.voices[i];
        // Counts a voice as struck during its first 20 ms. With blocks of 2.67 ms that covers ages
        // up to 8 (18.7 ms); age 9 gives 21.3 ms and is out.
        if (static_cast<float>(voice.age - 1) * blockMs < 20.0f)
            struck |= NoteMaskBit(voice.note);
    }
    const float sixteenthMs = track.GetSixteenthMs();
    if (sixteenthMs <= 0.0f)
        return;
    // floor keeps the lead-in apart from the first sixteenth: -60 ms at 125 ms each gives -1,
    // where truncation would give 0.
    const auto sixteenth = static_cast<int64_t>(std::floor(track.GetPosition() / sixteenthMs));
    // The mask works as a ring index only while kLiveHistory is a power of two; it also maps
    // negative sixteenths to valid places.
    NoteMask& entry = liveNoteHistory[static_cast<size_t>(sixteenth & (kLiveHistory - 1))];
    // Entering another sixteenth clears its place of notes from an earlier pass through the ring;
    // blocks within the same sixteenth add to it.
    if (sixteenth != liveHistorySixteenth)
    {
        liveHistorySixteenth = sixteenth;
        entry = 0;
    }
    entry |= struck;
    // Lead-in sixteenths are negative and so stay out of the recorded notes.
    if (track.IsRecording() && sixteenth >= 0 && sixteenth < kLiveRecordedSixteenths)
        liveRecordedNotes[sixteenth] |= struck;
}

void OndrelPlayer::StopLiveTrack()
{
    // The track and its audio stay published, so a later PlayLiveTrack can go on with the same
    // track.
    if (auto track = liveTrack.Get())
        track->Stop();
    if (auto audio = liveAudio.Get())
        audio->Rewind();
}
