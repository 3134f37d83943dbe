// Offline tracking harness: runs a recogniser over an audio file exactly as
// the guitar tracker module feeds it (256-sample blocks of the first channel,
// scaled by 0.1, default gate), or with --module guitar the guitar tracker
// module itself, inline as the player runs it (128-frame blocks of the first
// channel through Prepare and ProcessAudioFrame, default parameters but the
// polyphony mode), and writes one CSV line per recognised note:
//
//   track_file [--mode poly|mono] [--rate-check] INPUT OUTPUT.csv
//   track_file --module guitar [--mode mono|poly|expressive] INPUT OUTPUT.csv
//   track_file --module bass INPUT OUTPUT.csv   (the bass tracker module, any rate)
//   track_file --module cello INPUT OUTPUT.csv  (the cello and violin tracker module, any rate)
//
// onset_s is the end of the hop (module: of the engine block) in which the
// voice first appeared (never backdated, so the latency shows), offset_s the
// end of the hop or block in which it vanished (or the end of the file),
// midi_pitch its note and velocity its velocity clamped to 1..127. The last
// lines on stdout give the audio length, processing time, real-time factor
// and per-hop (module: per-block) times.
// --rate-check only reports the rate family and hop the recogniser chose and
// exits with status 3 for a rate it does not support.
//
// The audio is read in fixed-size pieces until the decoder runs out of data
// (DecodedAudioReader); nothing is sized from the file's header, so a forged
// or cut header costs no memory and no time. A file that ends before the
// length its header claims is tracked as far as it goes, with a message; a
// file without any audio frame is an error, not an empty CSV.
#include "core/juce/DecodedAudioReader.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "core/StringTuning.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "recognition/GuitarRecognitionProcessor7.h"
#include "recognition/GuitarSpectrumProcessor.h"
#include "trackers/bass/Dunmor2Module.h"
#include "trackers/modules/Sorrin1Module.h"
#include "trackers/modules/Tonvik2Module.h"

namespace
{
constexpr int kBlock = 256;
constexpr int kPieceFrames = 64 * kBlock;
constexpr int kEngineBlock = 128;
constexpr float kInputScale = 0.1f;

int Usage()
{
    std::fprintf(stderr, "usage: track_file [--mode poly|mono] [--rate-check] INPUT OUTPUT.csv\n"
                         "       track_file --module guitar [--mode mono|poly|expressive] INPUT OUTPUT.csv\n"
                         "       track_file --module bass|cello [--rate-check] INPUT OUTPUT.csv\n");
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
    return static_cast<int>(std::min(127.0f, std::floor(v + 0.5f)));
}

// Notes from a stream of frames, by voice id: a voice starts a note in the
// first frame that holds it and ends it in the first frame without it.
class NoteCollector
{
public:
    void Frame(const NoteList& voices, double now)
    {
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

    // Ends the notes still sounding and orders all by onset.
    std::vector<Note> Finish(double end)
    {
        for (auto& entry : live)
        {
            entry.second.offset = std::max(end, entry.second.onset);
            done.push_back(entry.second);
        }
        live.clear();
        std::stable_sort(done.begin(), done.end(), [](const Note& a, const Note& b) { return a.onset < b.onset; });
        return done;
    }

private:
    std::map<int32_t, Note> live;
    std::vector<Note> done;
};

struct RunTimes
{
    double cpuSeconds = 0.0;
    double stepMicros = 0.0, stepMicrosMax = 0.0;
    long steps = 0;
    long hops = 0;

    void Add(double us)
    {
        cpuSeconds += us * 1e-6;
        ++steps;
        stepMicros += us;
        stepMicrosMax = std::max(stepMicrosMax, us);
    }
};

using Clock = std::chrono::steady_clock;

// The bare recogniser, fed 256-sample hops.
std::vector<Note> RunRecogniser(const std::string& mode, int rate, const float* samples, juce::int64 length,
                                RunTimes& times)
{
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
    auto frame = std::make_unique<OndrelFrame>();
    NoteCollector notes;
    float block[kBlock];
    for (juce::int64 start = 0; start < length; start += kBlock)
    {
        for (int i = 0; i < kBlock; ++i)
            block[i] = samples[start + i] * kInputScale;
        HopReport report;
        const auto t0 = Clock::now();
        const bool analysed = recogniser->Process(block, kBlock, 0, frame.get(), &report);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        if (!analysed)
        {
            times.cpuSeconds += us * 1e-6;
            continue;
        }
        times.Add(us);
        ++times.hops;
        notes.Frame(frame->notes, static_cast<double>(start + kBlock) / rate);
    }
    return notes.Finish(static_cast<double>(length) / rate);
}

// The guitar tracker module, inline, fed 128-frame engine blocks.
std::vector<Note> RunGuitarModule(const std::string& mode, int rate, const float* samples, juce::int64 length,
                                  RunTimes& times)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0); // single-threaded: the module analyses inline
    auto module = std::make_unique<Tonvik2Module>(api, kInstrumentGuitar, false, LoadData{});
    const float polyphony = mode == "mono" ? 0.0f : mode == "poly" ? 0.5f : 1.0f;
    module->modulations[Tonvik2Module::kPolyphony].SetValue(polyphony);
    module->Prepare(false, rate, kEngineBlock);

    SignalBlock block(kEngineBlock);
    block.Reserve();
    OndrelFrame incoming;
    NoteCollector notes;
    for (juce::int64 start = 0; start < length; start += kEngineBlock)
    {
        block.frames = kEngineBlock;
        block.SetMono(samples + start);
        const auto t0 = Clock::now();
        const OndrelFrame* out = module->ProcessAudioFrame(block, &incoming);
        times.Add(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (out != nullptr)
            notes.Frame(out->notes, static_cast<double>(start + kEngineBlock) / rate);
    }
    times.hops = static_cast<long>(module->RecognizerFrames());
    return notes.Finish(static_cast<double>(length) / rate);
}

// A threaded tracker module, inline, fed 128-frame engine blocks. Its
// analysis completes a hop with every second block: those blocks are the
// steps timed, and the ones whose frame is read.
std::vector<Note> RunInlineTracker(ThreadedOndrelModule& module, int rate, const float* samples, juce::int64 length,
                                   RunTimes& times)
{
    SignalBlock block(kEngineBlock);
    block.Reserve();
    NoteCollector notes;
    for (juce::int64 start = 0; start < length; start += kEngineBlock)
    {
        block.frames = kEngineBlock;
        block.SetMono(samples + start);
        const auto t0 = Clock::now();
        const OndrelFrame* out = module.ProcessAudioFrame(block, nullptr);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        if (((start / kEngineBlock) & 1) == 0 || out == nullptr)
        {
            times.cpuSeconds += us * 1e-6;
            continue;
        }
        times.Add(us);
        ++times.hops;
        notes.Frame(out->notes, static_cast<double>(start + kEngineBlock) / rate);
    }
    return notes.Finish(static_cast<double>(length) / rate);
}

// The bass tracker module at 0 dB input gain and the default gate.
std::vector<Note> RunBassModule(int rate, const float* samples, juce::int64 length, RunTimes& times)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentBass, 0); // single-threaded: the module analyses inline
    auto module = std::make_unique<Dunmor2Module>(api, false);
    module->modulations[Dunmor2Module::kInputGain].SetValue(0.5);
    module->Prepare(false, rate, kEngineBlock);
    return RunInlineTracker(*module, rate, samples, length, times);
}

// The cello and violin tracker module at 0 dB input gain, its default gate,
// noise floor and note range (36..100).
std::vector<Note> RunCelloModule(int rate, const float* samples, juce::int64 length, RunTimes& times)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentCello, 0); // single-threaded: the module analyses inline
    auto module = std::make_unique<Sorrin1Module>(api, false);
    module->modulations[Sorrin1Module::kInputGain].SetValue(0.0);
    module->Prepare(false, rate, kEngineBlock);
    return RunInlineTracker(*module, rate, samples, length, times);
}

// HOME in a folder of the run's own while it lives: the module host services
// keep files in the user data folder.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        char pattern[] = "/tmp/track-file-home-XXXXXX";
        if (const char* made = mkdtemp(pattern))
        {
            folder = made;
            setenv("HOME", made, 1);
            unsetenv("XDG_CONFIG_HOME");
        }
    }
    ~TemporaryHome()
    {
        if (!folder.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

private:
    std::string folder;
};
} // namespace

int main(int argc, char** argv)
{
    std::string mode;
    std::string module;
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
    const bool guitarModule = module == "guitar";
    const bool celloModule = module == "cello";
    const bool bassModule = module == "bass" || celloModule; // both take any rate and have no modes
    if (bassModule && mode.empty())
        mode = "poly";
    if (mode.empty())
        mode = guitarModule ? "expressive" : "poly";
    const bool modeKnown =
        guitarModule ? (mode == "mono" || mode == "poly" || mode == "expressive") : (mode == "poly" || mode == "mono");
    if (!(module.empty() || guitarModule || bassModule) || !modeKnown || (guitarModule && rateCheck) ||
        !(paths.size() == 2 || (rateCheck && paths.size() == 1)))
        return Usage();

    const juce::File input = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(paths[0]));
    DecodedAudioReader reader;
    if (!reader.Open(input))
    {
        std::fprintf(stderr, "track_file: cannot read audio from %s\n", paths[0].c_str());
        return 1;
    }
    const double fileRate = reader.GetSampleRate();
    const int rate = fileRate < 1.0e7 ? static_cast<int>(std::lround(fileRate)) : 0;

    RateFamily family;
    const bool supported = FindRateFamily(rate, family);
    if (bassModule)
    {
        // The bass tracker takes any rate: its hop is 256 samples.
        if (rateCheck)
        {
            std::printf("rate=%d supported=1 module=%s hop=256\n", rate, module.c_str());
            return 0;
        }
    }
    else if (rateCheck)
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
    if (!supported && !bassModule)
    {
        std::fprintf(stderr,
                     "track_file: sample rate %d Hz is not supported (44.1/88.2/176.4 or 48/96/192 kHz, +-200 Hz)\n",
                     rate);
        return 3;
    }

    // The first channel, read piece by piece until the decoder runs out of
    // data, then padded with one block of silence. The buffer grows only with
    // decoded samples, never from what the header claims.
    juce::AudioBuffer<float> piece(1, kPieceFrames);
    std::vector<float> audio;
    juce::int64 length = 0;
    for (;;)
    {
        const int got = reader.Read(piece, 0, kPieceFrames);
        if (got <= 0)
            break;
        audio.insert(audio.end(), piece.getReadPointer(0), piece.getReadPointer(0) + got);
        length += got;
    }
    if (reader.EndedBeforeClaimedLength())
        std::fprintf(stderr, "track_file: %s ends after %lld of the %lld frames its header claims (cut or forged)\n",
                     paths[0].c_str(), static_cast<long long>(length),
                     static_cast<long long>(reader.GetClaimedLength()));
    if (length == 0)
    {
        std::fprintf(stderr, "track_file: no audio frames in %s; no CSV written\n", paths[0].c_str());
        return 1;
    }
    audio.resize(audio.size() + kBlock, 0.0f);
    const float* samples = audio.data();

    RunTimes times;
    std::vector<Note> done;
    if (bassModule)
    {
        TemporaryHome home;
        juce::ScopedJuceInitialiser_GUI juce;
        done = celloModule ? RunCelloModule(rate, samples, length, times) : RunBassModule(rate, samples, length, times);
    }
    else if (guitarModule)
    {
        TemporaryHome home;
        juce::ScopedJuceInitialiser_GUI juce;
        done = RunGuitarModule(mode, rate, samples, length, times);
    }
    else
    {
        done = RunRecogniser(mode, rate, samples, length, times);
    }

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

    const double audioSeconds = static_cast<double>(length) / rate;
    const char* step = guitarModule ? "block" : "hop";
    if (guitarModule || bassModule)
        std::printf("module=%s ", module.c_str());
    std::printf("mode=%s rate=%d hops=%ld notes=%zu\n", mode.c_str(), rate, times.hops, done.size());
    std::printf("audio_s=%.6f\n", audioSeconds);
    std::printf("cpu_s=%.6f\n", times.cpuSeconds);
    std::printf("realtime_factor=%.3f\n", times.cpuSeconds > 0.0 ? audioSeconds / times.cpuSeconds : 0.0);
    std::printf("%s_us_mean=%.3f\n", step, times.steps > 0 ? times.stepMicros / static_cast<double>(times.steps) : 0.0);
    std::printf("%s_us_max=%.3f\n", step, times.stepMicrosMax);
    return 0;
}
