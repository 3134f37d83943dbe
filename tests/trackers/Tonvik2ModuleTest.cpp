/*
 * Drives a Tonvik2Module with synthetic guitar signals, either in 128-frame blocks through
 * ProcessAudioFrame or in 256-frame hops through AnalyseBlock, and checks the frames, mode, rates
 * and saved text that result. The signals are functions of an absolute sample index, so a waveform
 * runs on unbroken however it is cut into blocks. A polyphony value is only a parameter until
 * recognisers are built for it, by a hop or by CreateRecognizers, so the tests set it first and
 * read the mode and recognisers afterwards. One test compares the output with a bare recogniser
 * fed the same hops, and another switches modes while a tracking thread runs.
 */
#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/StringTuning.h"
#include "framework/ModuleKinds.h"
#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "recognition/GuitarRecognitionProcessor7.h"
#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/base/DFTModule.h"
#include "trackers/modules/Tonvik2Module.h"
#include "trackers/poststages/HighwayTrackerModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using trackertest::Signal;
using trackertest::TrackerAPI;

namespace
{
constexpr int kRate = 44100;

// Keeps the SetPortType calls in order, so that a test can check their number as well as their
// arguments.
class GuitarAPI : public TrackerAPI
{
public:
    void SetPortType(int host, int parameter, int type) override { portTypes.push_back({host, parameter, type}); }
    struct PortType
    {
        int host, parameter, type;
    };
    std::vector<PortType> portTypes;
};

using Guitar = Tonvik2Module;

// The defaults give kind 10 without forced threading. Kinds 30 and 99 are passed where a test
// needs another choice of recogniser, or none.
std::unique_ptr<Guitar> MakeGuitar(GuitarAPI& api, const LoadData& data = {}, int kind = 10, bool forced = false)
{
    return std::make_unique<Guitar>(api, kind, forced, data);
}

// A plucked string: harmonics 1..8 at 0.3 / k, decaying by half per second.
Signal Pluck(float note, double amplitude = 0.3)
{
    const double f0 = NoteToFrequency(note);
    // Captures by value, since the returned signal outlives this call. Time comes from the
    // absolute index, so two neighbouring blocks join without a jump in phase.
    return [=](int64_t i) {
        const double t = double(i) / kRate;
        double sum = 0.0;
        for (int k = 1; k <= 8; ++k)
            sum += amplitude / k * std::sin(2.0 * M_PI * k * f0 * t);
        // exp(-0.7) is about 0.497, which gives the halving per second.
        return float(sum * std::exp(-0.7 * t));
    };
}

Signal Sum(const std::vector<Signal>& parts)
{
    // Copies the parts into the lambda: callers pass a temporary vector, and a reference to it
    // would dangle once the call returns.
    return [parts](int64_t i) {
        float s = 0.0f;
        for (const Signal& p : parts)
            s += p(i);
        return s;
    };
}

// A saved state as the host hands it over: the module's block.
std::unique_ptr<StateTextNode> State(const std::string& lines)
{
    // The closing brace follows the lines directly, so the caller's text must end with its own
    // newline.
    return StateTextParser::Parse("state : Tonvik2Module\n{\n" + lines + "}\n");
}

std::string Saved(Tonvik2Module& module)
{
    ByteBuffer writer;
    EXPECT_TRUE(module.SaveState(writer, nullptr));
    return writer.ToIndentedText();
}

void SetPolyphony(Tonvik2Module& module, float value)
{
    // Changes the parameter alone. GetMode follows when recognisers are next built.
    module.modulations[Tonvik2Module::kPolyphony].SetValue(value);
}

// Feeds the module the signal through ProcessAudioFrame in 128-frame blocks,
// as the player does.
struct Feeder
{
    explicit Feeder(Signal s) : signal(std::move(s)) { block.Reserve(); }
    // The position carries over from call to call, so repeated calls go on with the same waveform.
    // Returns what the last block gave, earlier results being dropped, and null when count is 0.
    OndrelFrame* Blocks(Tonvik2Module& module, int count)
    {
        OndrelFrame* out = nullptr;
        for (int b = 0; b < count; ++b)
        {
            trackertest::FillMono(block, signal, position, 128);
            position += 128;
            out = module.ProcessAudioFrame(block, &input);
        }
        return out;
    }
    Signal signal;
    SignalBlock block{128};
    OndrelFrame input;
    int64_t position = 0;
};

// Compares for exact equality, which works because both sides run the same recogniser on the same
// samples with the same settings. A differing voice count ends this helper before the loop, but
// the calling test goes on.
void ExpectSameVoices(const OndrelFrame& a, const OndrelFrame& b, bool squaredPartials, const std::string& where)
{
    ASSERT_EQ(a.notes.count, b.notes.count) << where;
    for (int v = 0; v < a.notes.count; ++v)
    {
        const FrameVoice& x = a.notes.voices[v];
        const FrameVoice& y = b.notes.voices[v];
        EXPECT_EQ(x.note, y.note) << where;
        EXPECT_EQ(x.pitch.Newest(), y.pitch.Newest()) << where;
        EXPECT_EQ(x.amplitude.Newest(), y.amplitude.Newest()) << where;
        for (int k = 0; k < kFramePartialCount; ++k)
        {
            // With squaredPartials a peer amplitude of 0.5 must appear as 0.25 in the module's
            // frame. The raw amplitude is expected unchanged in both cases.
            const float expected =
                squaredPartials ? y.partials[k].amplitude * y.partials[k].amplitude : y.partials[k].amplitude;
            EXPECT_EQ(x.partials[k].amplitude, expected) << where << " partial " << k;
            EXPECT_EQ(x.partials[k].rawAmplitude, y.partials[k].rawAmplitude) << where;
        }
    }
}
} // namespace

TEST(Tonvik2Module, ConstructionSetsDefaultsInstrumentAndPortType)
{
    struct Case
    {
        float inputGainDb, gate;
        float expectedGain, expectedGate;
    };
    // The gain parameter is the decibel value over 20, held to 0..1: 6 dB gives 0.3, 35 dB would
    // give 1.75 and becomes 1, and -4 dB becomes 0. The gate is held to the same range without
    // scaling.
    const Case cases[] = {{6.0f, 0.14f, 0.3f, 0.14f}, {35.0f, 1.5f, 1.0f, 1.0f}, {-4.0f, -0.2f, 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        GuitarAPI api;
        api.SetInputGain(c.inputGainDb);
        api.SetGate(c.gate);
        // Starts from 0, so that the 10 read back below can only have been set during
        // construction.
        api.SetInstrumentKind(0);
        auto module = MakeGuitar(api);
        EXPECT_EQ(module->modulations[1].Value(), 1.0);
        EXPECT_FLOAT_EQ(float(module->modulations[2].Value()), c.expectedGain);
        EXPECT_FLOAT_EQ(float(module->modulations[6].Value()), c.expectedGate);
        EXPECT_EQ(module->modulations[8].Value(), 1.0);
        EXPECT_EQ(module->kind, kModuleKindTracker);
        EXPECT_EQ(api.GetInstrumentKind(), 10);
        // The polyphony value is already 1.0 here, yet no recogniser has been built, so there is
        // no mode.
        EXPECT_EQ(module->GetMode(), Tonvik2Module::kModeNone);
        EXPECT_EQ(module->GetSampleRate(), 44100);
        ASSERT_EQ(api.portTypes.size(), 1u);
        EXPECT_EQ(api.portTypes[0].host, api.GetHost().host);
        EXPECT_EQ(api.portTypes[0].parameter, 1);
        EXPECT_EQ(api.portTypes[0].type, 3);
    }
}

TEST(Tonvik2Module, PolyphonyValueToMode)
{
    // The steps lie at 0.25 and 0.75, as when twice the value is rounded to an index: 0.24 gives
    // 0.48 and index 0, 0.25 gives 0.5 and index 1, 0.75 gives 1.5 and index 2. The mode is the
    // index plus one. Values outside 0..1 fall to the nearest end.
    const std::pair<double, int> cases[] = {{0.0, 1},  {0.24, 1}, {0.25, 2}, {0.5, 2}, {0.74, 2},
                                            {0.75, 3}, {1.0, 3},  {-1.0, 1}, {3.0, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(Tonvik2Module::ModeOfIndex(Tonvik2Module::PolyphonyIndex(c.first)), c.second) << c.first;
}

TEST(Tonvik2Module, ChannelCountOfEveryBlockKind)
{
    // Control and split blocks count as one channel. An empty block and a kind that does not
    // exist, 42, count as zero.
    const std::pair<int32_t, int> cases[] = {{SignalBlock::kMono, 1},          {SignalBlock::kStereo, 2},
                                             {SignalBlock::kEightChannels, 8}, {SignalBlock::kStereoBuses, 8},
                                             {SignalBlock::kNone, 0},          {SignalBlock::kControl, 1},
                                             {SignalBlock::kSplit, 1},         {42, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Tonvik2Module::ChannelCount(c.first), c.second) << c.first;
}

TEST(Tonvik2Module, SavingBeforeAnyBlockWritesPolyphonySixWithBends)
{
    GuitarAPI api;
    auto module = MakeGuitar(api);
    EXPECT_EQ(Saved(*module), "polyphony : 6\nbends : yes\n");
}

TEST(Tonvik2Module, SavedStateRestoresTheModeAsListed)
{
    struct Case
    {
        const char* text;
        double before;
        double after;
    };
    // Polyphony 1 gives 0.0 whatever the bends say, and polyphony 6 without bends gives 0.5, with
    // the word quoted or not. Polyphony 6 with bends leaves the value as it was, so 0.0 stays 0.0
    // rather than turning to 1.0; a missing polyphony line leaves it too.
    const Case cases[] = {
        {"polyphony : 1\nbends : yes\n", 1.0, 0.0},
        {"polyphony : 1\nbends : no\n", 0.5, 0.0},
        {"polyphony : 6\nbends : no\n", 1.0, 0.5},
        {"polyphony : 6\nbends : \"no\"\n", 1.0, 0.5},
        {"polyphony : 6\nbends : yes\n", 0.0, 0.0},
        {"polyphony : 6\nbends : yes\n", 1.0, 1.0},
        {"bends : yes\n", 0.5, 0.5},
    };
    for (const Case& c : cases)
    {
        GuitarAPI api;
        auto module = MakeGuitar(api);
        SetPolyphony(*module, float(c.before));
        const auto state = State(c.text);
        ASSERT_NE(state, nullptr);
        LoadData data;
        // A plain pointer into the tree that the local state owns, so that tree has to live until
        // LoadState returns.
        data.state = state.get();
        EXPECT_TRUE(module->LoadState(data)) << c.text;
        EXPECT_EQ(module->modulations[1].Value(), c.after) << c.text;
    }
    GuitarAPI api;
    auto module = MakeGuitar(api);
    EXPECT_FALSE(module->LoadState(LoadData{}));
}

TEST(Tonvik2Module, EveryModeSurvivesSaveAndLoadThroughTheConstructor)
{
    for (float value : {0.0f, 0.5f, 1.0f})
    {
        GuitarAPI api;
        auto module = MakeGuitar(api);
        SetPolyphony(*module, value);
        // Both modules build their recognisers before the modes are compared. Without that both
        // would report kModeNone and the check would pass for every value.
        module->CreateRecognizers();
        const std::string text = Saved(*module);
        const auto state = State(text);
        LoadData data;
        data.state = state.get();
        // A second API, so that the saved text is the only thing that carries the mode over.
        GuitarAPI other;
        auto restored = MakeGuitar(other, data);
        restored->CreateRecognizers();
        EXPECT_EQ(restored->GetMode(), module->GetMode()) << text;
    }
}

TEST(Tonvik2Module, FirstBlockBeforePrepareBuildsTheRecognisersAt44100)
{
    GuitarAPI api;
    auto module = MakeGuitar(api);
    Feeder feed(Pluck(52.0f));
    feed.Blocks(*module, 2); // one whole hop, analysed inline
    EXPECT_EQ(module->GetMode(), Tonvik2Module::kModeExpressive);
    auto* poly = dynamic_cast<const GuitarRecognitionProcessor7*>(module->MainRecognizer());
    auto* mono = dynamic_cast<const GuitarMonoRecognitionProcessor*>(module->SecondOpinion());
    ASSERT_NE(poly, nullptr);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(poly->GetSampleRate(), 44100);
    EXPECT_EQ(mono->GetSampleRate(), 44100);
    EXPECT_EQ(poly->GetTrackingModeA(), 0);
    EXPECT_EQ(mono->GetTrackingModeA(), 2);
    EXPECT_EQ(mono->GetTrackingModeB(), 2);

    // A later rate is not heard at the old one: the next hop rebuilds.
    module->Prepare(false, 48000, 128);
    // Prepare changes the module's rate at once, while the recognisers keep the old one until the
    // next hop.
    EXPECT_EQ(module->GetSampleRate(), 48000);
    feed.Blocks(*module, 2);
    // The hop has rebuilt the recognisers, so the pointers fetched before it must not be read
    // again.
    poly = dynamic_cast<const GuitarRecognitionProcessor7*>(module->MainRecognizer());
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->GetSampleRate(), 48000);
    EXPECT_EQ(module->RecognizerRate(), 48000);
    int lowest = 0, highest = 0;
    api.GetNoteRange(lowest, highest);
    EXPECT_EQ(lowest, 38);
    EXPECT_EQ(highest, 102);
}

// Each mode against a bare recogniser of the same kind fed the same hops.
TEST(Tonvik2Module, EachModeReturnsItsRecognisersFrame)
{
    struct Case
    {
        float value;
        bool poly;
        bool squared;
        bool postStage;
    };
    // Value 0.0 runs the monophonic recogniser and squares its partials, 0.5 passes the polyphonic
    // frame on as it is, and 1.0 sends the polyphonic frame through the post stage.
    const Case cases[] = {{0.0f, false, true, false}, {0.5f, true, false, false}, {1.0f, true, false, true}};
    const Signal signal = Sum({Pluck(45.0f), Pluck(52.0f), Pluck(57.0f)});
    for (const Case& c : cases)
    {
        const std::string where = "polyphony " + std::to_string(c.value);
        GuitarAPI api;
        auto module = MakeGuitar(api);
        SetPolyphony(*module, c.value);
        module->Prepare(false, kRate, 128);

        std::unique_ptr<RecognitionProcessor> peer;
        if (c.poly)
        {
            StringTuning tuning;
            tuning.SetStandard();
            peer = std::make_unique<GuitarRecognitionProcessor7>(tuning, kRate);
            peer->SetTrackingMode(0, 0);
        }
        else
        {
            peer = std::make_unique<GuitarMonoRecognitionProcessor>(10, kRate);
            peer->SetTrackingMode(2, 2);
        }
        // The peer gets half the gate parameter. The exact comparison below holds only while both
        // recognisers work with the same gate.
        peer->SetGate(float(module->modulations[6].Value()) * 0.5f);
        EXPECT_EQ(module->SecondOpinion() == nullptr, true); // built at the first hop
        OndrelFrame peerFrame;

        SignalBlock block(256);
        block.Reserve();
        OndrelFrame work;
        int frames = 0, sounding = 0;
        for (int hop = 0; hop < 120; ++hop)
        {
            trackertest::FillMono(block, signal, int64_t(hop) * 256, 256);
            // The peer works on its own copy at a tenth of the level, taken before AnalyseBlock
            // sees the block. The module is handed the unscaled block, so this factor has to match
            // the module's own scaling.
            float samples[256];
            for (int i = 0; i < 256; ++i)
                samples[i] = block.Mono()->samples[i] * 0.1f;
            HopReport report;
            const bool made = peer->Process(samples, 256, 0, &peerFrame, &report);
            const OndrelFrame* out = module->AnalyseBlock(block, work);
            // A hop without a frame is allowed, but then the peer must have made none at the same
            // hop either.
            ASSERT_EQ(out != nullptr, made) << where << " hop " << hop;
            if (out == nullptr)
                continue;
            ++frames;
            EXPECT_EQ(out->flags, 2u) << where;
            // 256 frames at 44100 Hz last about 5.805 ms.
            EXPECT_NEAR(out->durationInMs, 256.0 / kRate * 1000.0, 1e-4) << where;
            if (c.postStage)
            {
                // Here the frame must be the post stage's own output object. Its voices are not
                // compared with the peer, as the peer has no such stage.
                EXPECT_EQ(out, &module->PostStage().Output()) << where;
                sounding += out->notes.count > 0 ? 1 : 0;
            }
            else
            {
                EXPECT_NE(out, &module->PostStage().Output()) << where;
                ExpectSameVoices(*out, peerFrame, c.squared, where + " hop " + std::to_string(hop));
                sounding += out->notes.count > 0 ? 1 : 0;
            }
        }
        // Keeps the loop from passing on silence: of 120 hops more than 100 must give a frame, and
        // more than 50 of those must hold a voice.
        EXPECT_GT(frames, 100) << where;
        EXPECT_GT(sounding, 50) << where;
        EXPECT_EQ(module->SecondOpinion() != nullptr, c.poly) << where;
        EXPECT_EQ(dynamic_cast<const GuitarRecognitionProcessor7*>(module->MainRecognizer()) != nullptr, c.poly)
            << where;
        EXPECT_GT(module->GetDisplayCount(), 0) << where;
    }
}

TEST(Tonvik2Module, SecondOpinionHintsASingleNoteInPolyphonicModesOnly)
{
    for (float value : {0.0f, 0.5f})
    {
        GuitarAPI api;
        auto module = MakeGuitar(api);
        SetPolyphony(*module, value);
        module->Prepare(false, kRate, 128);
        Feeder feed(Pluck(57.0f));
        float hinted = 0.0f;
        // 200 blocks are 25600 frames, about 0.58 s. Keeping the highest hint means that one hop
        // with a hint is enough in the polyphonic mode, while in the monophonic mode one hint
        // above zero fails the test.
        for (int b = 0; b < 200; ++b)
        {
            feed.Blocks(*module, 1);
            hinted = std::max(hinted, module->FrontEnd().monoHintPitch);
        }
        if (value == 0.0f)
            EXPECT_EQ(hinted, 0.0f);
        else
            EXPECT_NEAR(hinted, 57.0f, 0.5f);
    }
}

TEST(Tonvik2Module, InputGainOneGainsTwentyDecibelsBeforeTracking)
{
    GuitarAPI api;
    auto module = MakeGuitar(api);
    module->Prepare(false, kRate, 128);
    for (float value : {1.0f, 0.0f, 0.5f})
    {
        module->modulations[2].SetValue(value);
        SignalBlock block(128);
        trackertest::FillMono(block, trackertest::Sine(440.0, 0.01, kRate), 0, 128);
        double sum = 0.0;
        for (int i = 0; i < 128; ++i)
            sum += double(block.Mono()->samples[i]) * block.Mono()->samples[i];
        const float rms = float(std::sqrt(sum / 128));
        // The module applies the gain to the block in place, so the samples are copied before the
        // call.
        std::vector<float> before(block.Mono()->samples, block.Mono()->samples + 128);
        OndrelFrame in;
        module->ProcessAudioFrame(block, &in);
        // The parameter spans 0 to 20 dB: 1.0 multiplies by 10, 0.5 by about 3.16, and 0.0 leaves
        // the samples alone.
        const float gain = std::pow(10.0f, value * 20.0f / 20.0f);
        for (int i = 0; i < 128; i += 17)
            EXPECT_NEAR(block.Mono()->samples[i], before[size_t(i)] * gain, 1e-6f) << value;
        // The input level is taken after the gain, so it grows by the same factor as the samples.
        EXPECT_NEAR(module->GetInputLevel(), rms * gain, 1e-6f) << value;
        EXPECT_EQ(module->GetInputChannels(), 1);
    }
}

TEST(Tonvik2Module, WrongBlockLengthsAndUnknownInstrumentsGiveNoFrame)
{
    GuitarAPI api;
    auto module = MakeGuitar(api);
    module->Prepare(false, kRate, 128);
    SignalBlock block(128);
    trackertest::FillMono(block, Pluck(52.0f), 0, 128);
    OndrelFrame work;
    // AnalyseBlock takes a whole hop of 256 frames. A block of 128 gives no frame, even with the
    // module prepared and a signal present.
    EXPECT_EQ(module->AnalyseBlock(block, work), nullptr);

    GuitarAPI otherApi;
    // Kind 99 has no recogniser. Prepare and 40 full hops must pass without a frame, and the
    // trigger level must read 0 with no recogniser to ask.
    auto other = MakeGuitar(otherApi, LoadData{}, 99);
    other->Prepare(false, kRate, 128);
    SignalBlock hop(256);
    for (int h = 0; h < 40; ++h)
    {
        trackertest::FillMono(hop, Pluck(52.0f), int64_t(h) * 256, 256);
        EXPECT_EQ(other->AnalyseBlock(hop, work), nullptr);
    }
    EXPECT_EQ(other->MainRecognizer(), nullptr);
    EXPECT_EQ(other->GetTriggerLevel(), 0.0f);
}

TEST(Tonvik2Module, CelloKindRunsItsMonophonicRecogniserThroughThePostStage)
{
    GuitarAPI api;
    auto module = MakeGuitar(api, LoadData{}, 30);
    // For kind 10 this value bypasses the post stage. The kind 30 module must use the stage all
    // the same, and with a monophonic recogniser.
    SetPolyphony(*module, 0.5f);
    module->Prepare(false, kRate, 128);
    SignalBlock hop(256);
    OndrelFrame work;
    int frames = 0;
    for (int h = 0; h < 40; ++h)
    {
        trackertest::FillMono(hop, Pluck(57.0f), int64_t(h) * 256, 256);
        if (const OndrelFrame* out = module->AnalyseBlock(hop, work))
        {
            EXPECT_EQ(out, &module->PostStage().Output());
            ++frames;
        }
    }
    EXPECT_GT(frames, 0);
    const auto* mono = dynamic_cast<const GuitarMonoRecognitionProcessor*>(module->MainRecognizer());
    ASSERT_NE(mono, nullptr);
    // Tracking mode 0 here, where the monophonic recogniser of kind 10 runs with 2.
    EXPECT_EQ(mono->GetTrackingModeA(), 0);
    EXPECT_EQ(module->SecondOpinion(), nullptr);
}

// The audio thread switches modes while the tracking thread analyses: frames
// keep coming, the hop after a switch runs on the new recognisers, and the
// audio thread neither builds nor frees one. Also the case the thread
// sanitizer build of this program checks.
TEST(Tonvik2Module, SwitchingModesWhileTheThreadAnalyses)
{
    GuitarAPI api;
    api.multiThreaded = true;
    auto module = MakeGuitar(api, LoadData{}, 10, true);
    module->Prepare(false, kRate, 128);
    Feeder feed(Sum({Pluck(45.0f), Pluck(52.0f), Pluck(57.0f)}));
    feed.Blocks(*module, 8);
    ASSERT_TRUE(module->IsThreaded());
    // Eight blocks make four hops. Waiting for a first analysed frame makes sure that the switches
    // below meet a thread already at work.
    ASSERT_TRUE(trackertest::WaitFor([&] { return module->RecognizerFrames() > 0; }));

    // Must end on 0.0: the checks after the loop expect the monophonic recogniser and no second
    // opinion.
    const float values[] = {0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0.0f};
    int64_t allocations = 0;
    for (float value : values)
    {
        SetPolyphony(*module, value);
        const int64_t before = module->RecognizerFrames();
        // 24 blocks make 12 hops, of which at least four must be analysed after the switch. A
        // block lasts 2.9 ms and the pause is 1.5 ms, so the feed runs at up to about twice real
        // time.
        for (int b = 0; b < 24; ++b)
        {
            {
#if !defined(__SANITIZE_THREAD__)
                // The counter lives for one block only, so the sleep is left out. In a thread
                // sanitizer build nothing is counted, and the final check for zero then holds
                // trivially.
                tonvik::test::ScopedAllocationCount count;
                feed.Blocks(*module, 1);
                allocations += count.Allocations();
#else
                feed.Blocks(*module, 1);
#endif
            }
            std::this_thread::sleep_for(std::chrono::microseconds(1500));
        }
        EXPECT_EQ(module->GetMode(), Tonvik2Module::ModeOfIndex(Tonvik2Module::PolyphonyIndex(value)));
        EXPECT_TRUE(trackertest::WaitFor([&] { return module->RecognizerFrames() > before + 3; })) << value;
    }
    EXPECT_EQ(allocations, 0);

    // The thread has to stop before the recognisers are inspected, because it could replace them
    // while the test holds a pointer.
    module->StopTracking();
    EXPECT_FALSE(module->IsTrackingThreadRunning());
    EXPECT_EQ(module->RecognizerRate(), kRate);
    EXPECT_NE(dynamic_cast<const GuitarMonoRecognitionProcessor*>(module->MainRecognizer()), nullptr);
    EXPECT_EQ(module->SecondOpinion(), nullptr);
}
