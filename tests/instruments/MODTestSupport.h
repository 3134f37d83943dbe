#pragma once

// Pieces of the MOD instrument tests: a small generator voice (a sine at the
// voice frequency, shaped by the amplitude buffer) that records what the base
// hands it, an instrument on BaseMOD that makes it, a player of input note
// frames, and block helpers. The instrument is built on its own proxy API
// over a test API with an engine rate, as a module host gives it.
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "instruments/BaseMOD.h"
#include "instruments/RendererBank.h"
#include "tests/effects/EffectModuleTestSupport.h"

#include <cmath>
#include <map>
#include <utility>
#include <memory>
#include <vector>

namespace modtest
{
// What the base handed one voice in its last block.
struct VoiceLog
{
    int updates = 0;
    int samples = 0;
    int renders = 0;
    int releasedRenders = 0; // Render calls without a frame voice
    std::vector<float> amplitude, cutoff;
    double lastFrequency = 0.0, lastAmount = 0.0;
    float strike = 0.0f, pressure = 0.0f, brightness = 0.0f, glide = 0.0f;
    float partials[kFramePartialCount] = {};
};

class SineVoice : public BaseMOD::GeneratorVoice
{
public:
    SineVoice(VoiceLog& record, float outputGain) : log(record), gain(outputGain) {}
    double UpdateParameters(const FrameVoice&, double, int, int, float s, float p, float b, float g) override
    {
        ++log.updates;
        log.strike = s;
        log.pressure = p;
        log.brightness = b;
        log.glide = g;
        return 0.0;
    }
    void RenderSample(float out[2], double frequency, double amount) override
    {
        ++log.samples;
        log.lastFrequency = frequency;
        log.lastAmount = amount;
        out[0] = out[1] = gain * static_cast<float>(std::sin(phase));
        phase += 2.0 * 3.14159265358979323846 * frequency;
    }
    int Render(const FrameVoice* voice, SignalBlock::StereoArea& block, const float* amp, const float* cut,
               int n) override
    {
        ++log.renders;
        if (voice == nullptr)
            ++log.releasedRenders;
        else
            for (int j = 0; j < kFramePartialCount; ++j)
                log.partials[j] = voice->partials[j].amplitude;
        log.amplitude.assign(amp, amp + n);
        log.cutoff.assign(cut, cut + n);
        for (int i = 0; i < n; ++i)
        {
            block.left[i] *= amp[i];
            block.right[i] *= amp[i];
        }
        return 0;
    }

private:
    VoiceLog& log;
    float gain;
    double phase = 0.0;
};

// An instrument on the base with the sine voice; voiceGain 0 makes silent
// voices (the output is then the residual alone).
class TestMOD : public BaseMOD
{
public:
    TestMOD(ModuleAPI& api, bool useRenderers, float gain = 1.0f) : BaseMOD(api, useRenderers, true), voiceGain(gain) {}
    std::shared_ptr<GeneratorVoice> CreateVoice(const FrameVoice& voice) override
    {
        if (makesNoVoice)
            return nullptr;
        ++created;
        return std::make_shared<SineVoice>(logs[voice.id], voiceGain);
    }
    using BaseMOD::renderTwiceAtStart;

    float voiceGain;
    bool makesNoVoice = false;
    int created = 0;
    std::map<int32_t, VoiceLog> logs; // by converted note id; no new entry while notes are held
};

// Input note frames as a tracker hands them on: Play starts a voice (age 1)
// or moves it on by one frame; Stop ends it.
class NotePlayer
{
public:
    explicit NotePlayer(float blockMs = 128.0f / 48.0f) { frame.durationInMs = blockMs; }

    // Begins a new frame: every voice not played again before Next ends.
    void Next()
    {
        frame.KeepOnly(played.data(), static_cast<int>(played.size()));
        played.clear();
    }
    void Play(int32_t id, float pitch, float amplitude = 80.0f, float brightness = 0.5f)
    {
        played.push_back(id);
        if (FrameVoice* v = frame.notes.FindVoice(id))
        {
            v->PushFrame(pitch, amplitude, brightness, frame.durationInMs);
            return;
        }
        FrameVoice* v = frame.notes.AppendVoice();
        v->Start(id, static_cast<int32_t>(std::lround(pitch)), pitch, amplitude, brightness, 0, 0);
    }
    // Closes the frame: voices not played since Next end.
    OndrelFrame* Frame()
    {
        frame.KeepOnly(played.data(), static_cast<int>(played.size()));
        return &frame;
    }

    OndrelFrame frame;
    std::vector<int32_t> played;
};

// The test API with an engine rate that also keeps the port types set.
class PortAPI : public effecttest::RateAPI
{
public:
    using effecttest::RateAPI::RateAPI;
    void SetPortType(int h, int parameter, int type) override { ports[{h, parameter}] = type; }
    int GetPortType(int h, int parameter) override
    {
        const auto it = ports.find({h, parameter});
        return it == ports.end() ? 0 : it->second;
    }
    std::map<std::pair<int, int>, int> ports;
};

// The program-wide API and the module's own proxy, as a module host holds them.
struct Apis
{
    Apis(int rate, int frames) : parent(rate, frames), proxy(&parent, 5) {}
    PortAPI parent;
    SecretModuleAPI proxy;
};

// One block of frames samples through an instrument: left and right inputs
// from in(k) (k counts from 0 in the block), the output areas copied out.
template <typename Input>
OndrelFrame* RunBlock(BaseMOD& mod, SignalBlock& block, OndrelFrame* frame, Input&& in, int frames,
                      std::vector<float>& left, std::vector<float>& right)
{
    block.frames = frames;
    auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
    for (int k = 0; k < frames; ++k)
    {
        const float x = in(k);
        area->left[k] = x;
        area->right[k] = -0.5f * x;
    }
    OndrelFrame* out = mod.ProcessAudioFrame(block, frame);
    SignalBlock::StereoArea* o = block.AsStereo();
    left.assign(o->left, o->left + frames);
    right.assign(o->right, o->right + frames);
    return out;
}

// The module's instrument API pair at an engine rate of 48 kHz.
struct Rig
{
    explicit Rig(bool useRenderers, float voiceGain = 1.0f, int rate = 48000, bool prepare = true)
        : apis(rate, 128), mod(apis.proxy, useRenderers, voiceGain)
    {
        if (prepare)
            mod.Prepare(true, rate, 128);
        Publish();
    }
    // The audio table follows the edit table, as the player does before a block.
    void Publish() { apis.parent.Publish(); }
    ParameterRecord& Audio(int i) { return apis.parent.audio[size_t(apis.parent.host) * 100 + size_t(i)]; }

    template <typename Input>
    OndrelFrame* Block(OndrelFrame* frame, Input&& in, int frames = 128)
    {
        return RunBlock(mod, block, frame, in, frames, left, right);
    }
    OndrelFrame* Silent(OndrelFrame* frame, int frames = 128)
    {
        return Block(
            frame, [](int) { return 0.0f; }, frames);
    }

    Apis apis;
    TestMOD mod;
    SignalBlock block{128};
    std::vector<float> left, right;
};

// Any MOD instrument on the same API pair, prepared at the rate.
template <class Module>
struct InstrumentRig
{
    template <typename... Args>
    explicit InstrumentRig(int rate, Args&&... args) : apis(rate, 128), mod(apis.proxy, std::forward<Args>(args)...)
    {
        mod.Prepare(true, rate, 128);
        apis.parent.Publish();
    }
    ParameterRecord& Audio(int i) { return apis.parent.audio[size_t(apis.parent.host) * 100 + size_t(i)]; }
    template <typename Input>
    OndrelFrame* Block(OndrelFrame* frame, Input&& in, int frames = 128)
    {
        return RunBlock(mod, block, frame, in, frames, left, right);
    }

    Apis apis;
    Module mod;
    SignalBlock block{128};
    std::vector<float> left, right;
};
} // namespace modtest
