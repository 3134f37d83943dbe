/*
 * Turns the difference between two frames into MIDI messages, all at sample position 0, so the
 * order of the addEvent calls is the order a receiver sees. MatchFrameNotes sorts voice ids into
 * ended, new and legato pairs. RenderFrameToMidi then closes ended notes, carries pairs over,
 * gives new voices a channel and sends the mapped voices their controllers, bend, pressure and
 * note-on. VoiceChannelMap remembers the channel and note of each sounding voice, so the caller
 * must keep it, and the cache if used, from one call to the next.
 */
#include "framework/RenderFrameToMidi.h"

#include "core/Sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// ---------------------------------------------------------------------------
// VoiceChannelMap

int VoiceChannelMap::LowerBound(int32_t id) const
{
    // Binary search over ids, which Insert and Erase keep ascending. It returns the first index
    // whose id is not below the wanted one, or count if there is none: in {3, 7, 9}, id 8 gives 2.
    int lo = 0, hi = count;
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (ids[mid] < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The pointer leads into the entries array, so it is good only until the next Insert or Erase
// shifts the entries.
const VoiceChannelEntry* VoiceChannelMap::Find(int32_t id) const
{
    const int i = LowerBound(id);
    return (i < count && ids[i] == id) ? &entries[i] : nullptr;
}

bool VoiceChannelMap::Insert(int32_t id, VoiceChannelEntry entry)
{
    const int i = LowerBound(id);
    // A known id is overwritten in place, which works even when the map is full; only a new id can
    // be refused.
    if (i < count && ids[i] == id)
    {
        entries[i] = entry;
        return true;
    }
    if (count >= kCapacity)
        return false;
    // Shifts from the end backwards so that no entry is overwritten before it has been moved.
    for (int j = count; j > i; --j)
    {
        ids[j] = ids[j - 1];
        entries[j] = entries[j - 1];
    }
    ids[i] = id;
    entries[i] = entry;
    ++count;
    return true;
}

void VoiceChannelMap::Erase(int32_t id)
{
    const int i = LowerBound(id);
    // An unknown id is ignored, so callers need not check first.
    if (i >= count || ids[i] != id)
        return;
    for (int j = i; j + 1 < count; ++j)
    {
        ids[j] = ids[j + 1];
        entries[j] = entries[j + 1];
    }
    --count;
}

bool VoiceChannelMap::HoldsChannel(int32_t channel) const
{
    for (int i = 0; i < count; ++i)
        if (entries[i].channel == channel)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Helpers

namespace
{
// floor(127 v + 0.5) limited to lo..hi; NaN gives lo.
int SevenBit(double v, int lo, int hi)
{
    const double x = std::floor(127.0 * v + 0.5);
    // Written as a negation so that NaN, which fails every comparison, leaves here too. Both
    // limits are tested on the double because converting an out-of-range value to int is
    // undefined.
    if (!(x >= double(lo)))
        return lo;
    if (x > double(hi))
        return hi;
    return int(x);
}

// Here the velocity is already on the 0..127 scale and is only rounded. The floor is 1 because a
// MIDI note-on with velocity 0 counts as a note-off.
int OwnVelocity(float velocity)
{
    const double x = std::floor(double(velocity) + 0.5);
    if (!(x >= 1.0))
        return 1;
    if (x > 127.0)
        return 127;
    return int(x);
}

int32_t RoundedPitch(const FrameVoice& voice)
{
    const float p = std::round(voice.pitch.Newest());
    // NaN and absurdly large pitches count as note 0, which keeps the conversion to int32_t
    // defined.
    if (!(p > -1.0e6f && p < 1.0e6f))
        return 0;
    return int32_t(p);
}

template <int N>
void SortAscending(FrameIdList<N>& list)
{
    for (int i = 1; i < list.count; ++i)
    {
        const int32_t v = list.ids[i];
        int j = i;
        for (; j > 0 && list.ids[j - 1] > v; --j)
            list.ids[j] = list.ids[j - 1];
        list.ids[j] = v;
    }
}

// Closes the gap instead of swapping in the last id, so a sorted list stays sorted while
// MatchFrameNotes takes pairs out of it.
template <int N>
void RemoveId(FrameIdList<N>& list, int32_t id)
{
    for (int i = 0; i < list.count; ++i)
        if (list.ids[i] == id)
        {
            for (int j = i; j + 1 < list.count; ++j)
                list.ids[j] = list.ids[j + 1];
            --list.count;
            return;
        }
}

// Evaluates modulators for one voice of the current frame. It holds references, so it must not
// outlive the settings or the frame.
struct VoiceEval
{
    const MidiRenderSettings& s;
    const FrameVoice& voice;

    float Value(const Modulator& m) const
    {
        // Samples since the voice began: age 1 gives 0, and age 3 with blocks of 64 gives 128.
        const int32_t start = s.blockLength * (voice.age - 1);
        return m.VoiceValue(&voice, start, float(s.sampleRate), s.songPosition);
    }
    int Velocity() const
    {
        return s.strike != nullptr ? SevenBit(Value(*s.strike), 1, 127) : OwnVelocity(voice.velocity);
    }
};

void SendController(juce::MidiBuffer& out, ControllerCache* cache, int channel, int number, int value)
{
    // An unchanged value is not sent again but is still marked as touched; otherwise the last step
    // of RenderFrameToMidi would reset it to 0. Without a cache every value is sent.
    if (cache != nullptr && cache->Value(number, channel) == value)
    {
        cache->Touched(number, channel) = 1;
        return;
    }
    out.addEvent(juce::MidiMessage::controllerEvent(channel, number, value), 0);
    if (cache != nullptr)
    {
        cache->Value(number, channel) = value;
        cache->Touched(number, channel) = 1;
    }
}
} // namespace

// ---------------------------------------------------------------------------
// MatchFrameNotes

void MatchFrameNotes(const OndrelFrame& current, const OndrelFrame& previous, FrameIds& endedIds, FramePairList& pairs,
                     FrameIds& newIds, int32_t pairLimit)
{
    endedIds.clear();
    pairs.clear();
    newIds.clear();

    const int previousCount = previous.notes.LiveCount();
    const int currentCount = current.notes.LiveCount();
    for (int i = 0; i < previousCount; ++i)
    {
        const int32_t id = previous.notes.voices[i].id;
        if (current.notes.FindVoice(id) == nullptr && !endedIds.Contains(id))
            endedIds.push_back(id);
    }
    for (int i = 0; i < currentCount; ++i)
        if (current.notes.voices[i].age == 1 && !newIds.Contains(current.notes.voices[i].id))
            newIds.push_back(current.notes.voices[i].id);
    // Ascending ids settle ties below: the strict comparison keeps the first candidate, so the
    // lowest new id wins, then the lowest ended id.
    SortAscending(endedIds);
    SortAscending(newIds);

    // Each pass takes the closest remaining pair of all, not the best partner for one voice at a
    // time, and stops when nothing lies within the limit.
    while (endedIds.count > 0 && newIds.count > 0)
    {
        // One above the limit makes the limit itself allowed: with pairLimit 2, a step from 60 to
        // 62 has d = 2 < 3 and pairs. The 64-bit type keeps the addition from overflowing.
        int64_t best = int64_t(pairLimit) + 1;
        int32_t bestNew = 0, bestEnded = 0;
        bool found = false;
        for (int n = 0; n < newIds.count; ++n)
        {
            const FrameVoice* fresh = current.notes.FindVoice(newIds[n]);
            if (fresh == nullptr || fresh->flag == 0)
                continue;
            const int32_t freshNote = RoundedPitch(*fresh);
            for (int e = 0; e < endedIds.count; ++e)
            {
                const FrameVoice* ended = previous.notes.FindVoice(endedIds[e]);
                if (ended == nullptr)
                    continue;
                const int32_t endedNote = RoundedPitch(*ended);
                // A repeated note is never a legato step; it stays in both lists and is struck
                // again.
                if (endedNote == freshNote)
                    continue;
                const int64_t d = std::llabs(int64_t(freshNote) - int64_t(endedNote));
                if (d < best)
                {
                    best = d;
                    bestNew = newIds[n];
                    bestEnded = endedIds[e];
                    found = true;
                }
            }
        }
        if (!found)
            break;
        pairs.push_back({bestNew, bestEnded});
        RemoveId(newIds, bestNew);
        RemoveId(endedIds, bestEnded);
    }
}

// ---------------------------------------------------------------------------
// RenderFrameToMidi

void RenderFrameToMidi(const OndrelFrame& current, const OndrelFrame& previous, VoiceChannelMap& map,
                       const MidiRenderSettings& s, juce::MidiBuffer& out, ControllerCache* cache)
{
    // 1. Modes and limits.
    int32_t pairLimit = s.pairLimit;
    // In MPE a pair is carried on by pitch bend, so its step may not exceed half the bend range: a
    // range of 48 lowers a limit of 30 to 24.
    if (s.mpe && s.bendRange / 2 < pairLimit)
        pairLimit = s.bendRange / 2;
    const bool perVoiceChannels = s.mpe || s.multiChannel;
    // With a channel per voice, channel 1 is kept for the shared controllers and the voices use 2
    // to 9.
    const int controllerChannel = perVoiceChannels ? 1 : s.channel;
    const bool controllerChannelValid = controllerChannel >= 1 && controllerChannel <= 16;
    const int halfRange = s.bendRange / 2;

    // 2. A new call touches nothing yet.
    if (cache != nullptr)
        std::fill(&cache->touched[0][0], &cache->touched[0][0] + 128 * 16, uint8_t(0));

    // 3. Controllers that do not depend on a voice.
    if (controllerChannelValid)
        for (const ControllerSlot& slot : s.slots)
            if (slot.IsActive() && !slot.modulator->IsPerVoice())
                SendController(out, cache, controllerChannel, slot.number,
                               SevenBit(slot.modulator->ValueAt(s.songPosition), 0, 127));

    // 4. Which voices ended, started, or continue an ended one.
    FrameIds endedIds;
    FramePairList pairs;
    FrameIds matchedNew;
    MatchFrameNotes(current, previous, endedIds, pairs, matchedNew, pairLimit);
    // Has room for the pairs that step 6 turns back into new notes.
    FrameIdList<2 * kMaxFrameVoices> newIds;
    for (int i = 0; i < matchedNew.count; ++i)
        newIds.push_back(matchedNew[i]);
    FrameIds continuedIds;

    // 5. Ended voices.
    for (int i = 0; i < endedIds.count; ++i)
    {
        const VoiceChannelEntry* entry = map.Find(endedIds[i]);
        // A voice that never got a channel sent no note-on, so it needs no note-off.
        if (entry == nullptr)
            continue;
        const VoiceChannelEntry e = *entry;
        if (s.mpe && s.pressureMode == kPressureChannel && !s.liftOffPressure)
            out.addEvent(juce::MidiMessage::channelPressureChange(e.channel, 0), 0);
        out.addEvent(juce::MidiMessage::noteOff(e.channel, e.note, uint8_t(0)), 0);
        map.Erase(endedIds[i]);
    }

    // 6. Legato pairs.
    for (int i = 0; i < pairs.count; ++i)
    {
        const FramePair pair = pairs[i];
        const VoiceChannelEntry* entry = map.Find(pair.endedId);
        if (entry == nullptr)
            continue;
        // Copied out because the Erase and Insert calls below move the entry that the pointer
        // refers to.
        const int c = entry->channel;
        const int n = entry->note;
        const FrameVoice* fresh = current.notes.FindVoice(pair.newId);
        if (fresh == nullptr)
            continue;
        // The distance is measured from the note last struck, not from the previous voice's pitch.
        // In MPE with half range 24, going 60, 70, 85 carries the first step over, but 85 lies 25
        // from 60 and is struck anew.
        const int d = std::abs(fresh->note - n);
        if (s.mpe && d > halfRange)
        {
            // Step 7 then treats it like any new voice; the Erase has already freed the old
            // channel.
            newIds.push_back(pair.newId);
            map.Erase(pair.endedId);
            out.addEvent(juce::MidiMessage::noteOff(c, n, uint8_t(0)), 0);
        }
        else if (s.mpe)
        {
            if (map.Find(pair.newId) == nullptr)
            {
                map.Erase(pair.endedId);
                // The entry keeps the old note n: no note-on is sent, so bends and the final
                // note-off must still refer to the note the receiver is holding.
                map.Insert(pair.newId, {c, n});
                continuedIds.push_back(pair.newId);
            }
        }
        else
        {
            if (map.Find(pair.newId) == nullptr)
            {
                map.Erase(pair.endedId);
                map.Insert(pair.newId, {c, fresh->note});
            }
            const int velocity = VoiceEval{s, *fresh}.Velocity();
            // The new note starts before the old one stops, and this overlap is what lets a
            // monophonic synth play legato.
            out.addEvent(juce::MidiMessage::noteOn(c, fresh->note, uint8_t(velocity)), 0);
            out.addEvent(juce::MidiMessage::noteOff(c, n, uint8_t(0)), 0);
            // Keeps step 9 from sending a second note-on for this voice.
            continuedIds.push_back(pair.newId);
        }
    }

    // 7. Channels for new voices (only in their first frame).
    for (int i = 0; i < newIds.count; ++i)
    {
        const FrameVoice* voice = current.notes.FindVoice(newIds[i]);
        // A voice left without a channel here stays silent for its whole life, since later frames
        // no longer list it as new and step 9 skips voices without an entry.
        if (voice == nullptr || voice->age != 1 || map.Find(newIds[i]) != nullptr)
            continue;
        int channel = 0;
        if (perVoiceChannels)
        {
            // Takes the lowest free channel, including those released in steps 5 and 6, so at most
            // eight voices sound at once.
            for (int c = 2; c <= 9; ++c)
                if (!map.HoldsChannel(c))
                {
                    channel = c;
                    break;
                }
        }
        else if (s.channel >= 1 && s.channel <= 16)
            channel = s.channel;
        if (channel != 0)
            map.Insert(newIds[i], {channel, voice->note});
    }

    const int voiceCount = current.notes.LiveCount();

    // 8. Legacy with several voices: one channel cannot bend them apart.
    if (!perVoiceChannels && s.bendRange >= 1 && voiceCount >= 2)
        for (int i = 0; i < voiceCount; ++i)
            if (const VoiceChannelEntry* entry = map.Find(current.notes.voices[i].id))
                out.addEvent(juce::MidiMessage::pitchWheel(entry->channel, 8192), 0);

    // 9. Voice pass, in frame order.
    for (int i = 0; i < voiceCount; ++i)
    {
        const FrameVoice& voice = current.notes.voices[i];
        const VoiceChannelEntry* entry = map.Find(voice.id);
        if (entry == nullptr)
            continue;
        const int c = entry->channel;
        const int n = entry->note;
        const bool continued = continuedIds.Contains(voice.id);
        const bool starting = voice.age == 1 && !continued;
        const VoiceEval eval{s, voice};

        for (const ControllerSlot& slot : s.slots)
            if (slot.IsActive() && slot.modulator->IsPerVoice())
                SendController(out, cache, c, slot.number, SevenBit(eval.Value(*slot.modulator), 0, 127));

        // The bend covers the way from the struck note to the current pitch: after an MPE legato
        // from 60 to 64 it is 4 semitones.
        double semitones = double(voice.pitch.Newest()) - double(n);
        // A glide value of 0.5 is neutral; 0.75 adds half a semitone.
        if (s.glide != nullptr)
            semitones += 2.0 * (double(eval.Value(*s.glide)) - 0.5);
        // Sent ahead of the note-on so that the note starts at its right pitch.
        if (perVoiceChannels || voiceCount == 1)
            out.addEvent(juce::MidiMessage::pitchWheel(c, SemitonesToPitchBend(semitones, s.bendRange)), 0);

        // Does not go through the cache, so it is sent every block even when unchanged.
        if (s.mpe && s.timbre != nullptr && s.timbre->kind != 255 && s.timbre->x1 > 0.0f)
            out.addEvent(juce::MidiMessage::controllerEvent(c, 74, SevenBit(eval.Value(*s.timbre), 0, 127)), 0);

        const bool hasPressure = s.pressure != nullptr && s.pressure->kind != 255;
        if (s.mpe && hasPressure)
        {
            const int value = SevenBit(eval.Value(*s.pressure), 1, 127);
            if (s.pressureMode == kPressurePolyphonic)
                out.addEvent(juce::MidiMessage::aftertouchChange(c, n, value), 0);
            else if (s.pressureMode == kPressureChannel)
            {
                // Clears what an earlier voice may have left on the channel, since step 5 sends no
                // zero when liftOffPressure is set.
                if (starting)
                    out.addEvent(juce::MidiMessage::channelPressureChange(c, 0), 0);
                out.addEvent(juce::MidiMessage::channelPressureChange(c, value), 0);
            }
        }

        if (starting)
            out.addEvent(juce::MidiMessage::noteOn(c, n, uint8_t(eval.Velocity())), 0);

        if (!s.mpe && hasPressure && s.pressureMode != kPressureNone)
        {
            const int value = SevenBit(eval.Value(*s.pressure), 1, 127);
            // When voices share one channel, channel pressure would reach all of them, so even
            // that mode is sent as polyphonic aftertouch for the single note.
            if (s.multiChannel && s.pressureMode == kPressureChannel)
                out.addEvent(juce::MidiMessage::channelPressureChange(c, value), 0);
            else if (s.pressureMode == kPressureChannel || s.pressureMode == kPressurePolyphonic)
                out.addEvent(juce::MidiMessage::aftertouchChange(c, n, value), 0);
        }
    }

    // 10. Controllers nobody produced this block go back to 0, on every
    // channel (a legacy stream may sit on 10..16).
    if (cache != nullptr)
        for (int number = 1; number <= 127; ++number)
            for (int channel = 1; channel <= 16; ++channel)
                if (cache->Value(number, channel) > 0 && !cache->Touched(number, channel))
                {
                    // Storing the 0 makes the reset go out once: a controller left at 90 by an
                    // ended voice gets one 0, and the next block finds nothing to reset.
                    cache->Value(number, channel) = 0;
                    out.addEvent(juce::MidiMessage::controllerEvent(channel, number, 0), 0);
                }
}
