/*
 * Splits a stereo block in place: the left input goes in, and the residual comes out on the left
 * and the tonal part on the right. For each block, Split first matches the frame's voices to
 * renderers by note, then releases renderers whose note is gone, drops finished ones and updates
 * the rest before any sample is processed. The frame itself is returned unchanged.
 */
#include "modules/audio/StratumAmp2Module.h"

#include "core/SignalBlock.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "trackers/analysis/DFTAnalyzer.h"

StratumAmp2Module::StratumAmp2Module(ModuleAPI& moduleApi)
    : OndrelModule(moduleApi, kModuleKindInstrument), analyser(std::make_shared<DFTAnalyzer>(moduleApi, kAnalyserTopHz))
{
    warningTexture = api.CreateTexture(1);
}

// The textures belong to the API.
StratumAmp2Module::~StratumAmp2Module() = default;

void StratumAmp2Module::Prepare(bool, int32_t rate, int32_t blockSize)
{
    sampleRate = rate;
    blockDurationMs = rate > 0 ? double(blockSize) / double(rate) * 1000.0 : 0.0;
    analyser->Prepare(rate, blockSize);
    bank.Prepare(sampleRate, blockDurationMs);
}

OndrelFrame* StratumAmp2Module::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    // Blocks of another length, or without a stereo area, pass through untouched.
    if (SignalBlock::StereoArea* stereo = block.Stereo(); stereo != nullptr && block.frames == kSplitFrames)
        Split(stereo->left, stereo->right, frame);
    return frame;
}

SplitterVoiceRenderer* StratumAmp2Module::Find(int32_t note)
{
    for (int r = 0; r < bank.Count(); ++r)
        if (bank.At(r).voice.note == note)
            return &bank.At(r);
    return nullptr;
}

void StratumAmp2Module::Split(float* left, float* right, const OndrelFrame* frame)
{
    // Copied first because the loop at the end overwrites both channels, while each renderer needs
    // the original sample.
    for (int i = 0; i < kSplitFrames; ++i)
        input[i] = left[i];
    for (bool& s : seen)
        s = false;
    const auto mark = [this](int32_t note) {
        if (note >= 0 && note < 128)
            seen[note] = true;
    };

    for (int v = 0, n = frame != nullptr ? frame->notes.LiveCount() : 0; v < n; ++v)
    {
        const FrameVoice& voice = frame->notes.voices[v];
        if (SplitterVoiceRenderer* found = Find(voice.note))
        {
            mark(voice.note);
            found->voice = voice;
            if (voice.age == 1)
                found->Start();
            continue;
        }
        if (voice.age == 1)
        {
            SplitterVoiceRenderer* released = nullptr;
            // A new note takes over a released renderer before the pool is asked. One that has
            // already finished qualifies too: Start clears its flag before RemoveFinished looks at
            // it.
            for (int r = 0; r < bank.Count() && released == nullptr; ++r)
                if (bank.At(r).GetReleaseTime() > 0)
                    released = &bank.At(r);
            if (released != nullptr)
            {
                mark(voice.note);
                released->voice = voice;
                released->Start();
                continue;
            }
        }
        // Not marked as seen, so the loop below calls Release on it. Its sample counter is still
        // 0, which leaves it held, and the next block finds it by its note.
        if (SplitterVoiceRenderer* created = bank.Create())
            created->voice = voice;
    }

    for (int r = 0; r < bank.Count(); ++r)
    {
        const int32_t note = bank.At(r).voice.note;
        // Repeated calls on a renderer already released change nothing, since the first release
        // time is kept.
        if (note < 0 || note >= 128 || !seen[note])
            bank.At(r).Release();
    }
    bank.RemoveFinished();
    for (int r = 0; r < bank.Count(); ++r)
        bank.At(r).Update(bank.At(r).voice, frame);

    for (int i = 0; i < kSplitFrames; ++i)
    {
        double chain = input[i];
        double tonal = 0.0;
        for (int r = 0; r < bank.Count(); ++r)
        {
            SplitterVoiceRenderer& renderer = bank.At(r);
            const int phase = i == 0 && renderer.voice.age == 1 ? 1 : 2;
            double part = 0.0;
            // Each renderer gets the residual the one before it left, in list order, so a harmonic
            // shared by two voices is not removed twice in full. The tonal parts are simply added.
            double next = chain;
            renderer.ProcessSample(renderer.voice, phase, input[i], chain, part, next);
            chain = next;
            tonal += part;
        }
        left[i] = static_cast<float>(chain);
        right[i] = static_cast<float>(tonal);
    }
}
