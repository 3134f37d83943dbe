#pragma once

// The bass tracker module for the offline harness (track_file --module bass):
// the whole first channel through a Dunmor2Module as the engine feeds it
// (128-sample mono blocks, INPUT GAIN at 0 dB, default gate, analysis
// inline), one note per voice id from the hop it appears until the hop it
// vanishes. A re-attack (new id) ends the old note and starts a new one.
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "tests/framework/ModuleTestSupport.h"
#include "trackers/bass/Dunmor2Module.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

namespace bassfile
{
struct TrackedNote
{
    double onset = 0.0;
    double offset = -1.0;
    int pitch = 0;
    float velocity = 0.0f;
};

struct TrackReport
{
    std::vector<TrackedNote> notes; // by onset
    long hops = 0;
    double cpuSeconds = 0.0;
    double hopMicrosMean = 0.0;
    double hopMicrosMax = 0.0;
};

inline TrackReport TrackBass(const float* samples, int64_t length, int rate)
{
    constexpr int kBlock = 128;
    moduletest::TestModuleAPI api(5);
    Dunmor2Module module(api, false);
    module.modulations[Dunmor2Module::kInputGain].SetValue(0.5);
    module.Prepare(false, rate, kBlock);

    TrackReport report;
    SignalBlock block(kBlock);
    block.Reserve();
    std::map<int32_t, TrackedNote> live;
    using Clock = std::chrono::steady_clock;
    double hopMicros = 0.0;
    for (int64_t start = 0; start < length; start += kBlock)
    {
        auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
        for (int i = 0; i < kBlock && start + i < length; ++i)
            mono->samples[i] = samples[start + i];
        const auto t0 = Clock::now();
        const OndrelFrame* frame = module.ProcessAudioFrame(block, nullptr);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        report.cpuSeconds += us * 1e-6;
        // A hop completes with every second block.
        if (((start / kBlock) & 1) == 0 || frame == nullptr)
            continue;
        ++report.hops;
        hopMicros += us;
        report.hopMicrosMax = std::max(report.hopMicrosMax, us);

        const double now = static_cast<double>(start + kBlock) / rate;
        const NoteList& voices = frame->notes;
        for (auto it = live.begin(); it != live.end();)
        {
            if (voices.FindVoice(it->first) == nullptr)
            {
                it->second.offset = now;
                report.notes.push_back(it->second);
                it = live.erase(it);
            }
            else
                ++it;
        }
        for (int v = 0; v < voices.LiveCount(); ++v)
        {
            const FrameVoice& voice = voices.voices[v];
            if (live.count(voice.id) != 0)
                continue;
            TrackedNote note;
            note.onset = now;
            note.pitch = voice.note;
            note.velocity = voice.velocity;
            live[voice.id] = note;
        }
    }
    const double seconds = static_cast<double>(length) / rate;
    for (auto& entry : live)
    {
        entry.second.offset = std::max(seconds, entry.second.onset);
        report.notes.push_back(entry.second);
    }
    std::stable_sort(report.notes.begin(), report.notes.end(),
                     [](const TrackedNote& a, const TrackedNote& b) { return a.onset < b.onset; });
    report.hopMicrosMean = report.hops > 0 ? hopMicros / static_cast<double>(report.hops) : 0.0;
    return report;
}
} // namespace bassfile
