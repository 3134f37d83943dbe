// The guitar tracker's expressive mode traced hop by hop against an
// independent numpy computation (highway_peer.py): the module runs a real
// sampled-guitar clip (the head of an arpeggio of the development set), every
// hop's audio, recogniser candidates, mono hint and the post-stage's voice list
// before and after go into a trace, and the peer recomputes the spectra, the
// peak lists, the stability, the candidate lists with their scores and the
// start / continue / end decisions from the same starting voices.
#include "tests/trackers/ScipyPeer.h"
#include "tests/trackers/TraceSupport.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/base/DFTModule.h"
#include "trackers/modules/Tonvik2Module.h"
#include "trackers/poststages/HighwayTrackerModule.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kTraceHop = 256;

// The fixture, or the whole clip TONVIK_HIGHWAY_TRACE_CLIP names (an audit
// of any clip by hand).
std::vector<float> ReadTraceFixture(const std::string& name, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const char* clip = std::getenv("TONVIK_HIGHWAY_TRACE_CLIP");
    const juce::File file(clip != nullptr ? juce::String(clip)
                                          : juce::String(TONVIK_SOURCE_DIR) + "/tests/trackers/fixtures/" + name);
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer(1, static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return std::vector<float>(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
}

void WriteTraceRow(std::FILE* out, const char* name, const std::vector<double>& values)
{
    std::fprintf(out, "%s", name);
    for (double v : values)
        std::fprintf(out, " %.9g", v);
    std::fprintf(out, "\n");
}

void WriteTraceVoices(std::FILE* out, const char* name, const NoteList& list)
{
    for (int i = 0; i < list.LiveCount(); ++i)
    {
        const FrameVoice& v = list.voices[i];
        std::vector<double> row = {double(v.age), double(v.id),     double(v.note),       double(v.extra),
                                   v.velocity,    v.pitch.Newest(), v.amplitude.Newest(), v.brightness.Newest()};
        for (const FramePartial& p : v.partials)
        {
            row.push_back(p.frequency);
            row.push_back(p.amplitude);
            row.push_back(p.rawAmplitude);
        }
        WriteTraceRow(out, name, row);
    }
}

// Runs the peer on the trace; its rows by name (empty on failure).
scipypeer::Rows RunHighwayPeer(const juce::File& trace, std::string& output)
{
    const std::string command = "/usr/bin/python3 \"" + std::string(TONVIK_SOURCE_DIR) +
                                "/tests/trackers/highway_peer.py\" \"" + trace.getFullPathName().toStdString() +
                                "\" 2>&1";
    scipypeer::RunCommand(command, output);
    return scipypeer::ParseRows(output);
}

// Runs the guitar tracker module in expressive mode over the audio (one
// 256-sample block per hop), writes the trace and gives the peer's rows.
scipypeer::Rows TraceAndCompare(const std::vector<float>& audio, double rate, const juce::File& folder, int& hops,
                                std::string& output)
{
    trackertest::TrackerAPI api;
    auto module = std::make_unique<Tonvik2Module>(api, 10, false, LoadData{});
    module->modulations[Tonvik2Module::kPolyphony].SetValue(1.0);
    module->modulations[Tonvik2Module::kInputGain].SetValue(0.0); // the front end sees the clip as it is
    module->Prepare(false, static_cast<int>(rate), kTraceHop);
    HighwayTrackerModule& highway = module->PostStage();
    DFTModule& front = module->FrontEnd();

    const juce::File trace = folder.getChildFile("trace.txt");
    std::FILE* out = std::fopen(trace.getFullPathName().toRawUTF8(), "w");
    if (out == nullptr)
        return {};
    std::fprintf(out, "rate %.17g\n", rate);

    SignalBlock block(kTraceHop);
    block.Reserve();
    OndrelFrame incoming;
    hops = 0;
    for (size_t start = 0; start + kTraceHop <= audio.size(); start += kTraceHop)
    {
        const NoteList before = highway.Output().notes;
        const int previous = highway.PreviousResolution();
        const int64_t frames = module->RecognizerFrames();
        block.frames = kTraceHop;
        block.SetMono(audio.data() + start);
        WriteTraceRow(out, "block",
                      std::vector<double>(audio.begin() + long(start), audio.begin() + long(start + kTraceHop)));
        const OndrelFrame* result = module->ProcessAudioFrame(block, &incoming);
        if (module->RecognizerFrames() == frames)
            continue; // no recogniser frame: the post-stage did not run
        EXPECT_TRUE(result != nullptr && result->notes.count == highway.Output().notes.count);
        ++hops;
        std::fprintf(out, "hop\nfloor %.17g\n", front.noiseFloor);
        WriteTraceRow(out, "previous", {double(previous)});
        WriteTraceRow(out, "hint", {double(front.monoHintAge), front.monoHintPitch});
        const NoteList& second = module->SecondOpinionFrame().notes;
        for (int v = 0; v < second.LiveCount(); ++v)
            WriteTraceRow(out, "second", {double(second.voices[v].age), second.voices[v].pitch.Newest()});
        const NoteList& recognised = module->RecognizedFrame().notes;
        for (int v = 0; v < recognised.LiveCount(); ++v)
            WriteTraceRow(out, "input", {double(recognised.voices[v].age), recognised.voices[v].pitch.Newest()});
        WriteTraceRow(
            out, "cand",
            std::vector<double>(highway.StartCandidates(), highway.StartCandidates() + highway.StartCandidateCount()));
        WriteTraceRow(out, "stability", {highway.Stability()});
        WriteTraceRow(out, "evaluations", {double(highway.HypothesesEvaluated())});
        WriteTraceRow(out, "tried",
                      {double(highway.StartCandidatesTried()), double(highway.ReplacementCandidatesTried())});
        WriteTraceRow(out, "best", {highway.BestScore()});
        const bool full = hops % 16 == 0; // whole spectra and region maps now and then
        for (int r = 0; r < 3; ++r)
        {
            const HighwayResolution& resolution = highway.LastHop().resolutions[r];
            std::vector<double> row = {double(r)};
            for (const SpectralPeak& p : *resolution.peaks)
            {
                row.push_back(p.frequency);
                row.push_back(p.magnitude);
            }
            WriteTraceRow(out, "peaks", row);
            row = {double(r)};
            for (const HarmonicSupportRecord& record : *resolution.support)
                row.insert(row.end(), record.fit + 1, record.fit + 6);
            WriteTraceRow(out, "support", row);
            if (full)
            {
                WriteTraceRow(out, ("spectrum" + std::to_string(r)).c_str(),
                              std::vector<double>(resolution.spectrum, resolution.spectrum + 2048));
                WriteTraceRow(out, ("regions" + std::to_string(r)).c_str(),
                              std::vector<double>(resolution.regionMap, resolution.regionMap + 2048));
            }
        }
        WriteTraceVoices(out, "before", before);
        WriteTraceVoices(out, "after", highway.Output().notes);
    }
    std::fclose(out);
    return RunHighwayPeer(trace, output);
}
} // namespace

// Two heads of development-set clips (nylon guitar, 44.1 kHz): an arpeggio
// whose notes ring into each other (up to four voices, the long resolution)
// and a strummed six-string chord.
TEST(HighwayTrace, ExpressiveModeAgreesWithAnIndependentComputationHopByHop)
{
    for (const char* fixture : {"arpeggio_nylon_head.wav", "chord_nylon_head.wav"})
    {
        SCOPED_TRACE(fixture);
        double rate = 0.0;
        const std::vector<float> audio = ReadTraceFixture(fixture, rate);
        ASSERT_GT(audio.size(), 100u * kTraceHop);
        const juce::File folder = tracetest::WorkFolder("highway-trace", fixture);
        int hops = 0;
        std::string output;
        auto rows = TraceAndCompare(audio, rate, folder, hops, output);
        SCOPED_TRACE(output);
        if (std::getenv("TONVIK_HIGHWAY_TRACE_CLIP") != nullptr)
            std::printf("%s", output.c_str()); // the audit by hand reads the peer's findings
        ASSERT_EQ(rows["count_hops"].size(), 1u);
        EXPECT_EQ(rows["count_hops"][0], hops);
        EXPECT_GT(hops, 250);
        // Every hop's decisions (which voices continue, start and end, how
        // many candidate lists were judged) and its tables are the peer's.
        ASSERT_FALSE(rows["differing_hops"].empty());
        EXPECT_EQ(rows["differing_hops"][0], 0);
        EXPECT_EQ(rows["differing_candidates"][0], 0);
        EXPECT_EQ(rows["differing_regions"][0], 0);
        EXPECT_EQ(rows["differing_tries"][0], 0);
        EXPECT_EQ(rows["differing_hints"][0], 0);
        // The clip starts and ends notes.
        EXPECT_GE(rows["count_starts"][0], 3);
        EXPECT_GE(rows["count_ends"][0], 1);
        // Values, single against double precision.
        EXPECT_LT(rows["worst_spectrum"][0], 1e-4);
        EXPECT_LT(rows["worst_peak_hz"][0], 0.01);
        EXPECT_LT(rows["worst_peak_amp"][0], 1e-3);
        EXPECT_LT(rows["worst_support"][0], 1e-3); // ratios of single-precision peak frequencies
        EXPECT_LT(rows["worst_stability"][0], 1e-4);
        EXPECT_LT(rows["worst_score"][0], 1e-3);
        EXPECT_LT(rows["worst_pitch"][0], 1e-3);
        EXPECT_LT(rows["worst_amplitude"][0], 1e-3);
        EXPECT_LT(rows["worst_velocity"][0], 1e-3);
        EXPECT_LT(rows["worst_partial_hz"][0], 0.01);
        EXPECT_LT(rows["worst_partial_amp"][0], 1e-3);
        EXPECT_LT(rows["worst_second_amp"][0], 1e-3);
        if (!HasFailure() && std::getenv("TONVIK_HIGHWAY_TRACE_KEEP") == nullptr)
            folder.deleteRecursively(); // else kept for a look
        if (std::getenv("TONVIK_HIGHWAY_TRACE_CLIP") != nullptr)
            break; // one clip by hand
    }
}
