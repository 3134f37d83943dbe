/*
 * Splits a block into a tonal part and a residual by passing it through a chain of per-note
 * renderers. Process first matches the frame's voices to live renderers, then retires finished
 * ones and updates the rest, and only then runs the samples. Renderers move between the free and
 * live lists without allocation, and Prepare rebuilds both lists. The residual envelope carries
 * over from block to block.
 */
#include "modules/audio/ScriptedNHXEffect.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr double kEnvelopeLn100 = 4.605170185988091; // 40 dB
constexpr double kEnvelopeAttackMs = 10.0;
constexpr double kEnvelopeReleaseMs = 1000.0;
} // namespace

ScriptedNHXEffect::ScriptedNHXEffect() : pool(std::make_unique<ScriptedVoiceRenderer[]>(kPoolSize))
{
    // Filled backwards because Create pops from the end, so pool[0] is handed out first.
    for (int i = kPoolSize - 1; i >= 0; --i)
        free[freeCount++] = &pool[i];
}

ScriptedNHXEffect::~ScriptedNHXEffect() = default;

void ScriptedNHXEffect::Prepare(double rate)
{
    const double r = rate > 0.0 ? rate : kDefaultRate;
    // The factor that shrinks the distance to the target to 1 % in the given time: at 44100 Hz, 10
    // ms is 441 samples, and exp(-4.605 / 441) is about 0.9896.
    envelopeAttack = std::exp(-kEnvelopeLn100 / (r * kEnvelopeAttackMs * 0.001));
    envelopeRelease = std::exp(-kEnvelopeLn100 / (kEnvelopeReleaseMs * r * 0.001));
    envelopeState = 0.0;
    sampleRate = r;
    // The live list is emptied before the free list is refilled, so that each renderer is in
    // exactly one of them.
    count = 0;
    freeCount = 0;
    for (int i = kPoolSize - 1; i >= 0; --i)
        free[freeCount++] = &pool[i];
    if (entries.prepare != nullptr)
        entries.prepare(instrument, static_cast<int32_t>(r), EffectEntryPoints::kHarmonics, &attackMs, &releaseMs,
                        &quality);
}

ScriptedVoiceRenderer* ScriptedNHXEffect::Find(int32_t note)
{
    for (int r = 0; r < count; ++r)
        if (live[r]->voice.note == note)
            return live[r];
    return nullptr;
}

ScriptedVoiceRenderer* ScriptedNHXEffect::Create()
{
    if (freeCount == 0)
        return nullptr;
    // The caller must set the voice afterwards, since Find recognises a renderer by its voice's
    // note.
    ScriptedVoiceRenderer* renderer = free[--freeCount];
    renderer->Reset(this);
    live[count++] = renderer;
    return renderer;
}

// Compacts the live list in place: with A, B, C and B finished, A, C remain. The order of the
// survivors must hold because each renderer feeds the next. kept never passes i, so no unread
// entry is overwritten.
void ScriptedNHXEffect::RemoveFinished()
{
    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        if (live[i]->IsFinished())
            free[freeCount++] = live[i];
        else
            live[kept++] = live[i];
    }
    count = kept;
}

// Needs a non-null processFrame entry, which Process checks. Voices beyond kFrameVoices are left
// out because the argument arrays end there.
void ScriptedNHXEffect::CallProcessFrame(const OndrelFrame& frame)
{
    const int n = std::min(frame.notes.LiveCount(), EffectEntryPoints::kFrameVoices);
    const float periodSeconds = frame.durationInMs * 0.001f;
    for (int v = 0; v < n; ++v)
    {
        const FrameVoice& voice = frame.notes.voices[v];
        frameNotes[v] = static_cast<uint8_t>(voice.note);
        // Age counts frames, so age 10 with 5 ms frames gives 0.05 s.
        frameAges[v] = static_cast<float>(voice.age) * periodSeconds;
        frameFundamentals[v] = static_cast<float>(NoteToFrequency(voice.pitch.Newest()));
        for (int h = 0; h < EffectEntryPoints::kHarmonics; ++h)
            frameRows[v][h] = voice.partials[h].amplitude;
        frameRowPointers[v] = frameRows[v];
    }
    entries.processFrame(n, frameNotes, frameAges, frameFundamentals, frameRowPointers);
}

void ScriptedNHXEffect::Process(SignalBlock& block, const OndrelFrame* frame)
{
    SignalBlock::StereoArea* stereo = block.AsStereo();
    if (stereo == nullptr)
        return;
    // Bounds the copy to the size of input. Only the left channel is read; the right one is just
    // overwritten.
    const int n = std::clamp(stereo->count, 0, SignalBlock::kMaxFrames);
    std::copy(stereo->left, stereo->left + n, input);
    std::fill(std::begin(seen), std::end(seen), false);

    const int voices = frame != nullptr ? frame->notes.LiveCount() : 0;
    for (int v = 0; v < voices; ++v)
    {
        const FrameVoice& voice = frame->notes.voices[v];
        // The note indexes seen, which has 128 entries.
        if (voice.note < 0 || voice.note >= 128)
            continue;
        if (ScriptedVoiceRenderer* found = Find(voice.note))
        {
            seen[voice.note] = true;
            found->voice = voice;
            if (voice.age == 1)
                found->Start();
        }
        else if (ScriptedVoiceRenderer* created = Create())
            created->voice = voice;
    }

    for (int r = 0; r < count; ++r)
        if (!seen[live[r]->voice.note])
            live[r]->Release();
    RemoveFinished();
    for (int r = 0; r < count; ++r)
        live[r]->Update(live[r]->voice, frame);

    if (entries.processFrame != nullptr && frame != nullptr)
        CallProcessFrame(*frame);

    for (int i = 0; i < n; ++i)
    {
        double y = input[i];
        double tonal = 0.0;
        for (int r = 0; r < count; ++r)
        {
            ScriptedVoiceRenderer& renderer = *live[r];
            // 1 is passed only on the block's first sample for a voice of age 1; every other
            // sample gets 2.
            const int phase = i == 0 && renderer.voice.age == 1 ? 1 : 2;
            double part = 0.0;
            double next = y;
            renderer.ProcessSample(renderer.voice, phase, input[i], y, part, next);
            y = next;
            tonal += part;
        }
        if (entries.processTransient != nullptr)
        {
            const double m = static_cast<float>(std::fabs(y));
            // One-pole follower: the gap to the new level m is scaled by the attack factor when
            // rising, otherwise by the release factor. From 0 with m = 1 and a factor of 0.9896,
            // the state becomes 0.0104. It moves only while the table has a processTransient
            // entry.
            envelopeState = (envelopeState - m) * (m > envelopeState ? envelopeAttack : envelopeRelease) + m;
            y = entries.processTransient(y, static_cast<float>(envelopeState), envelopeState);
        }
        const float out = static_cast<float>(tonal + y);
        stereo->left[i] = out;
        stereo->right[i] = out;
    }
}
