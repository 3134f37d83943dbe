// Offline tracking harness: runs a recogniser over an audio file exactly as
// the guitar tracker module feeds it (256-sample blocks of the first channel,
// scaled by 0.1, default gate) and writes one CSV line per recognised note:
//
//   track_file [--module guitar|bass] [--mode poly|mono] [--rate-check] INPUT OUTPUT.csv
//
// --module bass runs the bass tracker module instead (see
// bench/track_file_module_bass.h).
//
// onset_s is the end of the hop in which the voice first appeared (never
// backdated, so the recogniser's latency shows), offset_s the end of the hop
// in which it vanished (or the end of the file), midi_pitch its note and
// velocity its velocity clamped to 1..127. The last lines on stdout give the
// audio length, processing time, real-time factor and per-hop times.
// --rate-check only reports the rate family and hop the recogniser chose and
// exits with status 3 for a rate it does not support.
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/track_file_module_bass.h"
#include "core/OndrelFrame.h"
#include "core/StringTuning.h"
#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "recognition/GuitarRecognitionProcessor7.h"
#include "recognition/GuitarSpectrumProcessor.h"

namespace
{
constexpr int kBlock = 256;
constexpr float kInputScale = 0.1f;

int Usage()
{
    std::fprintf(stderr,
                 "usage: track_file [--module guitar|bass] [--mode poly|mono] [--rate-check] INPUT OUTPUT.csv\n");
    return 2;
}

struct Note
{
    double onset = 0.0;
    double offset = -1.0;
    int pitch = 0;
    int velocity = 0;
};

int ClampVelocity(float v)
{
    if (!(v >= 1.0f)) // NaN too
        return 1;
    return (int)std::min(127.0f, std::floor(v + 0.5f));
}
// --module bass: the bass tracker module over the file (any rate).
int TrackBassFile(juce::AudioFormatReader& reader, bool rateCheck, const std::vector<std::string>& paths)
{
    const int rate = (int)std::lround(reader.sampleRate);
    if (rateCheck)
    {
        std::printf("rate=%d supported=1 module=bass hop=256\n", rate);
        return 0;
    }
    const juce::int64 length = std::max<juce::int64>(reader.lengthInSamples, 0);
    juce::AudioBuffer<float> audio(1, (int)length + 1);
    audio.clear();
    if (length > 0 && !reader.read(&audio, 0, (int)length, 0, true, false))
    {
        std::fprintf(stderr, "track_file: read error in %s\n", paths[0].c_str());
        return 1;
    }
    const bassfile::TrackReport report = bassfile::TrackBass(audio.getReadPointer(0), length, rate);
    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(paths[1]));
    juce::String csv = "onset_s,offset_s,midi_pitch,velocity\n";
    for (const bassfile::TrackedNote& note : report.notes)
        csv << juce::String(note.onset, 6) << "," << juce::String(note.offset, 6) << "," << note.pitch << ","
            << ClampVelocity(note.velocity) << "\n";
    if (!output.replaceWithText(csv, false, false, "\n"))
    {
        std::fprintf(stderr, "track_file: cannot write %s\n", paths[1].c_str());
        return 1;
    }
    const double audioSeconds = (double)length / rate;
    std::printf("module=bass rate=%d hops=%ld notes=%zu\n", rate, report.hops, report.notes.size());
    std::printf("audio_s=%.6f\n", audioSeconds);
    std::printf("cpu_s=%.6f\n", report.cpuSeconds);
    std::printf("realtime_factor=%.3f\n", report.cpuSeconds > 0.0 ? audioSeconds / report.cpuSeconds : 0.0);
    std::printf("hop_us_mean=%.3f\n", report.hopMicrosMean);
    std::printf("hop_us_max=%.3f\n", report.hopMicrosMax);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    std::string mode = "poly";
    std::string module = "guitar";
    bool rateCheck = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--mode" && i + 1 < argc)
            mode = argv[++i];
        else if (arg == "--module" && i + 1 < argc)
            module = argv[++i];
        else if (arg == "--rate-check")
            rateCheck = true;
        else if (arg.size() > 1 && arg[0] == '-' && arg != "-")
            return Usage();
        else
            paths.push_back(arg);
    }
    if ((mode != "poly" && mode != "mono") || (module != "guitar" && module != "bass") ||
        !(paths.size() == 2 || (rateCheck && paths.size() == 1)))
        return Usage();

    const juce::File input = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(paths[0]));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(input));
    if (reader == nullptr)
    {
        std::fprintf(stderr, "track_file: cannot read audio from %s\n", paths[0].c_str());
        return 1;
    }
    const int rate = (int)std::lround(reader->sampleRate);
    const juce::int64 length = reader->lengthInSamples;

    if (module == "bass")
        return TrackBassFile(*reader, rateCheck, paths);

    RateFamily family;
    const bool supported = FindRateFamily(rate, family);
    if (rateCheck)
    {
        if (!supported)
        {
            std::printf("rate=%d supported=0\n", rate);
            return 3;
        }
        const int window = RecogniserWindowLength(family, mode == "poly" ? GuitarRecognitionProcessor7::kWindowBase
                                                                         : GuitarMonoRecognitionProcessor::kWindowBase);
        std::printf("rate=%d supported=1 family=%d k=%d hop=%d fft=%d window=%d\n", rate, family.baseRate, family.k,
                    GuitarSpectrumProcessor::kHopBase * family.k, GuitarSpectrumProcessor::kFftBase * family.k, window);
        return 0;
    }
    if (!supported)
    {
        std::fprintf(stderr,
                     "track_file: sample rate %d Hz is not supported (44.1/88.2/176.4 or 48/96/192 kHz, +-200 Hz)\n",
                     rate);
        return 3;
    }

    std::unique_ptr<RecognitionProcessor> recogniser;
    if (mode == "poly")
    {
        StringTuning tuning;
        tuning.SetStandard();
        recogniser = std::make_unique<GuitarRecognitionProcessor7>(tuning, rate);
        recogniser->SetTrackingMode(0, 0);
    }
    else
    {
        recogniser = std::make_unique<GuitarMonoRecognitionProcessor>(10, rate);
        recogniser->SetTrackingMode(2, 2);
    }

    // The whole first channel, in blocks of 256 (the last one padded with silence).
    juce::AudioBuffer<float> audio(1, (int)std::max<juce::int64>(length, 0) + kBlock);
    audio.clear();
    if (length > 0 && !reader->read(&audio, 0, (int)length, 0, true, false))
    {
        std::fprintf(stderr, "track_file: read error in %s\n", paths[0].c_str());
        return 1;
    }
    const float* samples = audio.getReadPointer(0);

    auto frame = std::make_unique<OndrelFrame>();
    std::map<int32_t, Note> live;
    std::vector<Note> done;
    float block[kBlock];
    double cpuSeconds = 0.0, hopMicros = 0.0, hopMicrosMax = 0.0;
    long hops = 0;
    using Clock = std::chrono::steady_clock;
    for (juce::int64 start = 0; start < length; start += kBlock)
    {
        for (int i = 0; i < kBlock; ++i)
            block[i] = samples[start + i] * kInputScale;
        HopReport report;
        const auto t0 = Clock::now();
        const bool analysed = recogniser->Process(block, kBlock, 0, frame.get(), &report);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        cpuSeconds += us * 1e-6;
        if (!analysed)
            continue;
        ++hops;
        hopMicros += us;
        hopMicrosMax = std::max(hopMicrosMax, us);

        const double now = (double)(start + kBlock) / rate;
        const NoteList& voices = frame->notes;
        for (auto it = live.begin(); it != live.end();)
        {
            if (voices.FindVoice(it->first) == nullptr)
            {
                it->second.offset = now;
                done.push_back(it->second);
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
            Note note;
            note.onset = now;
            note.pitch = voice.note;
            note.velocity = ClampVelocity(voice.velocity);
            live[voice.id] = note;
        }
    }
    const double audioSeconds = (double)length / rate;
    for (auto& entry : live)
    {
        entry.second.offset = std::max(audioSeconds, entry.second.onset);
        done.push_back(entry.second);
    }
    std::stable_sort(done.begin(), done.end(), [](const Note& a, const Note& b) { return a.onset < b.onset; });

    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(paths[1]));
    juce::String csv = "onset_s,offset_s,midi_pitch,velocity\n";
    for (const Note& note : done)
        csv << juce::String(note.onset, 6) << "," << juce::String(note.offset, 6) << "," << note.pitch << ","
            << note.velocity << "\n";
    if (!output.replaceWithText(csv, false, false, "\n"))
    {
        std::fprintf(stderr, "track_file: cannot write %s\n", paths[1].c_str());
        return 1;
    }

    std::printf("mode=%s rate=%d hops=%ld notes=%zu\n", mode.c_str(), rate, hops, done.size());
    std::printf("audio_s=%.6f\n", audioSeconds);
    std::printf("cpu_s=%.6f\n", cpuSeconds);
    std::printf("realtime_factor=%.3f\n", cpuSeconds > 0.0 ? audioSeconds / cpuSeconds : 0.0);
    std::printf("hop_us_mean=%.3f\n", hops > 0 ? hopMicros / (double)hops : 0.0);
    std::printf("hop_us_max=%.3f\n", hopMicrosMax);
    return 0;
}
