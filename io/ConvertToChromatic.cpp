// Legacy mode's chromatic frame: the input's notes in whole semitones.
#include "io/AbstractMIDIOutputProcessor.h"

#include "core/PitchRounding.h"

#include <cmath>
#include <cstdlib>

namespace
{
// The newest pitch rounded to the nearest note, halves away from zero; a
// pitch beyond every note gives kNoNote, which starts no voice.
int32_t RoundedNote(const FrameVoice& voice)
{
    return RoundPitchAway(voice.pitch.Newest());
}

// Appends a chromatic voice of age 0 (following it brings it to 1) with a new
// id; the id is drawn whether or not the voice is made (no room, a note
// outside 11..127, a velocity outside (0, 10000]).
void StartChromaticVoice(OndrelFrame& output, int32_t note, float velocity, uint8_t flag)
{
    const int32_t id = TakeVoiceId();
    output.notes.AddVoice(id, note, velocity, flag);
}

// The id of the output's newest voice; false when it has none.
bool NewestId(const OndrelFrame& output, int32_t& id)
{
    const int count = output.notes.LiveCount();
    if (count == 0)
        return false;
    id = output.notes.voices[count - 1].id;
    return true;
}

float Level(const FrameVoice& voice)
{
    return std::fmax(voice.amplitude.Newest(), 1.0f);
}
} // namespace

void AbstractMIDIOutputModule::AbstractProcessor::ConvertToChromatic(const OndrelFrame& input, OndrelFrame& output,
                                                                     int32_t bendRange, ChromaticIdMap& ids)
{
    // 1. Context.
    output.CopyContext(input);
    output.durationInMs = input.durationInMs;

    const int inputCount = input.notes.LiveCount();

    // 2. New input voices start chromatic ones.
    for (int i = 0; i < inputCount; ++i)
    {
        const FrameVoice& voice = input.notes.voices[i];
        if (voice.age != 1)
            continue;
        StartChromaticVoice(output, RoundedNote(voice), voice.velocity, voice.flag);
        int32_t newest = 0;
        if (NewestId(output, newest))
            ids.Set(voice.id, newest);
    }

    // 3. Follow: re-strike where the note left its semitone (or, alone, the
    // bend range), then carry the chromatic voice on with the input's pitch.
    int32_t kept[kMaxFrameVoices];
    int keptCount = 0;
    const auto isKept = [&](int32_t id) {
        for (int k = 0; k < keptCount; ++k)
            if (kept[k] == id)
                return true;
        return false;
    };
    for (int i = 0; i < inputCount; ++i)
    {
        const FrameVoice& voice = input.notes.voices[i];
        const int32_t* mapped = ids.Find(voice.id);
        if (mapped == nullptr)
            continue;
        FrameVoice* followed = output.notes.FindVoice(*mapped);
        if (followed == nullptr)
            continue;
        const int32_t n = RoundedNote(voice);
        const bool restrike = inputCount <= 1 ? std::abs(n - followed->note) > bendRange : n != followed->note;
        if (restrike)
        {
            StartChromaticVoice(output, n, Level(voice), voice.flag);
            int32_t newest = 0;
            if (NewestId(output, newest))
                ids.Set(voice.id, newest);
            followed = output.notes.FindVoice(*ids.Find(voice.id));
        }
        // Input voices that share a chromatic voice (a ninth note) move it
        // once per block: it must reach age 1 in the block it starts.
        if (followed == nullptr || isKept(followed->id))
            continue;
        followed->PushFrame(voice.pitch.Newest(), Level(voice), voice.brightness.Newest(), input.durationInMs);
        followed->SetPartials(voice.partials);
        if (keptCount < kMaxFrameVoices)
            kept[keptCount++] = followed->id;
    }

    // 4. Chromatic voices nobody follows end here.
    output.KeepOnly(kept, keptCount);

    // 5. Forget input voices that are gone.
    ids.KeepInputsOf(input.notes);
}

const int32_t* AbstractMIDIOutputModule::AbstractProcessor::ChromaticIdMap::Find(int32_t inputId) const
{
    for (int i = 0; i < count; ++i)
        if (inputIds[i] == inputId)
            return &chromaticIds[i];
    return nullptr;
}

bool AbstractMIDIOutputModule::AbstractProcessor::ChromaticIdMap::Set(int32_t inputId, int32_t chromaticId)
{
    for (int i = 0; i < count; ++i)
        if (inputIds[i] == inputId)
        {
            chromaticIds[i] = chromaticId;
            return true;
        }
    if (count >= kCapacity)
        return false;
    inputIds[count] = inputId;
    chromaticIds[count] = chromaticId;
    ++count;
    return true;
}

void AbstractMIDIOutputModule::AbstractProcessor::ChromaticIdMap::KeepInputsOf(const NoteList& input)
{
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (input.FindVoice(inputIds[i]) != nullptr)
        {
            inputIds[kept] = inputIds[i];
            chromaticIds[kept] = chromaticIds[i];
            ++kept;
        }
    count = kept;
}
