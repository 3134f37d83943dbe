// The tone-stage module: its knobs drive the stage, its state keys and the
// legacy blob, the response display, and the hand-over of processors
// between Prepare, the paint pass and the audio pass.
#include "effects/EffectModuleTestSupport.h"

#include "core/DrawList.h"
#include "core/Texture.h"
#include "modules/audio/RerozIzevModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using effecttest::Apis;
using effecttest::ParsedState;
using effecttest::SavedText;
using RerozIzev::GainProcessor;
using RerozIzev::RerozIzevModule;
using RerozIzev::ToneStageCurve;

namespace
{
// Tests a tone-stage module that turns seven knobs between 0 and 1 into the parameters of a
// processor and draws the matching response curve. The knobs get their values from defaults, state
// text, a binary blob or mouse drags in PaintBody. Prepare builds a new processor from them for
// the given sample rate, and the next audio block runs it. NewestProcessor and Curve let the tests
// see what came out of a change. The last test runs Prepare, PaintBody and ProcessAudioFrame on
// three threads at once, because these calls share the processors.
std::unique_ptr<RerozIzevModule> MakeModule(Apis& apis, const LoadData& data = LoadData())
{
    return std::make_unique<RerozIzevModule>(apis.proxy, data);
}

std::vector<uint8_t> Blob(std::vector<float> values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Rounding to three decimals takes out small storage errors, so the results can be compared
// exactly with literals such as 0.35.
std::vector<double> Knobs(RerozIzevModule& module)
{
    std::vector<double> values;
    for (int i = 0; i < RerozIzevModule::kKnobs; ++i)
        values.push_back(std::round(module.modulations[i].Value() * 1000.0) / 1000.0);
    return values;
}

int SpritesOf(Apis& apis, const Texture* texture)
{
    int count = 0;
    for (const Sprite& s : apis.proxy.GetSprites())
        count += s.texture == texture ? 1 : 0;
    return count;
}
} // namespace

TEST(RerozIzevModule, AFreshModuleDrivesTheStageWithItsDefaults)
{
    Apis apis;
    auto module = MakeModule(apis);
    EXPECT_EQ(module->kind, 1);
    EXPECT_EQ(Knobs(*module), (std::vector<double>{0.35, 0.5, 0.0, 0.5, 0.27, 1.0, 0.0}));
    const auto stage = module->NewestProcessor();
    ASSERT_NE(stage, nullptr);
    EXPECT_NEAR(stage->limiter->get(), 10.5f, 1e-4);
    EXPECT_NEAR(stage->noisegate->get(), -60.0f, 1e-4);
    // These three are note numbers, not frequencies: by 440 x 2^((note - 69) / 12), notes 14, 64
    // and 136 are the 18, 330 and 21096 Hz of the value texts.
    EXPECT_EQ(stage->bassCut->get(), 14);
    EXPECT_EQ(stage->midFreq->get(), 64);
    EXPECT_EQ(stage->driveTone->get(), 136);
    EXPECT_NEAR(stage->midGain->get(), 0.0f, 1e-4);
    EXPECT_EQ(stage->gain->get(), 0.0f);
    EXPECT_EQ(stage->level->get(), -10.0f);
    EXPECT_EQ(module->GetPanelStyle().width, 3.0f);
}

TEST(RerozIzevModule, ValueTexts)
{
    Apis apis;
    auto module = MakeModule(apis);
    const char* expected[] = {"10dB", "-60dB", "18Hz", "0dB", "330Hz", "21096Hz", "0dB"};
    for (int i = 0; i < RerozIzevModule::kKnobs; ++i)
        EXPECT_EQ(module->FormatParameterValue(i), expected[i]) << i;
}

TEST(RerozIzevModule, StateKeysComeBackAndMissingKeysKeepTheirValues)
{
    Apis apis;
    auto module = MakeModule(apis);
    module->modulations[0].SetValue(0.6);
    module->modulations[2].SetValue(0.3);
    // The keys follow the order of the knobs but not the stage's names: "gain" is knob 0, which
    // sets the limiter, and "drive" is knob 6, which sets the stage's gain.
    EXPECT_EQ(SavedText(*module), "gain : 0.60\nnoisegate : 0.50\nlow : 0.30\nmidamount : 0.50\nmid : 0.27\n"
                                  "high : 1.00\ndrive : 0.00\n");

    // Keys are matched with their case: "Mid" does not set "mid", which stays at 0.27, and the
    // unknown "other" is ignored.
    ParsedState state("   gain : 0.60\n   low : 0.30\n   drive : 0.20\n   Mid : 0.9\n   other : 1\n");
    Apis apis2;
    auto loaded = MakeModule(apis2, state.data);
    EXPECT_EQ(Knobs(*loaded), (std::vector<double>{0.6, 0.5, 0.3, 0.5, 0.27, 1.0, 0.2}));
    EXPECT_NEAR(loaded->NewestProcessor()->gain->get(), 8.0f, 1e-4);
    EXPECT_FALSE(loaded->LoadState(LoadData()));
}

TEST(RerozIzevModule, LegacyBlob)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        bool accepted;
        std::vector<double> knobs;
    };
    const std::vector<double> defaults{0.35, 0.5, 0.0, 0.5, 0.27, 1.0, 0.0};
    // The first float is a header: 1.0 and 1.2 are taken, 2.0 is refused. Seven knob values follow
    // and are clamped to 0..1, so 1.5 becomes 1.0 and -2.0 becomes 0. Five floats are accepted yet
    // change no knob, while a lone float is refused.
    const Case cases[] = {
        {Blob({1.0f, 0.1f, 0.2f, 0.3f, 0.4f, 1.5f, 0.6f, -2.0f}), true, {0.1, 0.2, 0.3, 0.4, 1.0, 0.6, 0.0}},
        {Blob({1.2f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f}), true, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}},
        {Blob({1.0f, 0.1f, 0.2f, 0.3f, 0.4f}), true, defaults},
        {Blob({2.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f}), false, defaults},
        {Blob({1.0f}), false, defaults},
        {{1, 2, 3, 4}, false, defaults},
    };
    for (const Case& c : cases)
    {
        Apis apis;
        auto module = MakeModule(apis);
        EXPECT_EQ(module->ReceiveData(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.accepted)
            << c.bytes.size();
        EXPECT_EQ(Knobs(*module), c.knobs) << c.bytes.size();
    }
    // A module made from the blob alone (no state text).
    const std::vector<uint8_t> blob = Blob({1.0f, 0.9f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    LoadData data;
    data.begin = blob.data();
    data.end = blob.data() + blob.size();
    Apis apis;
    auto module = MakeModule(apis, data);
    EXPECT_EQ(Knobs(*module), (std::vector<double>{0.9, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6}));
    EXPECT_NEAR(module->NewestProcessor()->limiter->get(), 27.0f, 1e-4);
}

TEST(RerozIzevModule, PrepareReplacesTheProcessorAtTheNextBlock)
{
    Apis apis(44100);
    auto module = MakeModule(apis);
    const auto first = module->NewestProcessor();
    module->modulations[6].SetValue(0.5);
    module->Prepare(false, 48000, 128);
    const auto second = module->NewestProcessor();
    ASSERT_NE(second, first);
    EXPECT_EQ(module->GetSampleRate(), 48000);
    EXPECT_EQ(second->getSampleRate(), 48000.0);
    // 48 samples are 1 ms at 48000 Hz, so the delay was worked out for the new rate; at 44100 Hz
    // the same time is about 44 samples.
    EXPECT_EQ(second->DelayLength(), 48);
    EXPECT_NEAR(second->gain->get(), 20.0f, 1e-4);

    std::vector<float> left, right;
    // The input is a single 1 at sample 10. With the delay of 48 it can come out at 58 at the
    // earliest, the first sample allowed to differ from 0.
    effecttest::RunBlocks(
        *module, 4, [](int k) { return k == 10 ? 1.0f : 0.0f; }, left, right);
    EXPECT_EQ(left, right);
    // The step arrives 1 ms at 48 kHz later: the new processor runs.
    for (int k = 0; k < 58; ++k)
        ASSERT_EQ(left[static_cast<size_t>(k)], 0.0f) << k;
    EXPECT_NE(left[58], 0.0f);
}

TEST(RerozIzevModule, TheAudioPassAllocatesNothing)
{
    Apis apis(48000);
    auto module = MakeModule(apis);
    module->Prepare(false, 48000, 128);
    SignalBlock block(128);
    block.Reserve();
    OndrelFrame frame;
    for (int b = 0; b < 20; ++b)
    {
        auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
        for (int k = 0; k < 128; ++k)
            area->left[k] = area->right[k] = std::sin(0.05f * static_cast<float>(b * 128 + k));
        // The count starts after the input is written and covers one block. Frees matter as much
        // as allocations: block 0 follows a Prepare, and the audio pass must not be the one that
        // deletes the replaced processor.
        tonvik::test::ScopedAllocationCount count;
        module->ProcessAudioFrame(block, &frame);
        ASSERT_EQ(count.Allocations(), 0) << b;
        ASSERT_EQ(count.Frees(), 0) << b;
    }
}

TEST(RerozIzevModule, DrawnParametersShowCaptionsAndValues)
{
    Apis apis;
    auto module = MakeModule(apis);
    module->BuildPanel("RerozIzev");
    EXPECT_EQ(module->NewestProcessor()->getParameters()[1]->getName(20).toUpperCase(), "NOISEGATE");
    for (int i = 0; i <= RerozIzevModule::kKnobs; ++i)
    {
        ASSERT_NE(module->parameterTextures[i], nullptr) << i;
        module->DrawParameter(i, module->parameterTextures[i], false);
        int32_t written = 0;
        for (int layer = 0; layer < 3; ++layer)
            if (DrawList* list = module->parameterTextures[i]->GetLayer(layer))
                written += list->Size();
        EXPECT_GT(written, 0) << i;
    }
}

// ---------------------------------------------------------------------------
// Display

TEST(RerozIzevModule, CurveValuesAndMarkers)
{
    struct Case
    {
        double bass, mid, high, midGain;
        int note;      // a note of the curve
        float value;   // expected there
        float midLine; // expected height of the mid line
    };
    // The height for a linear gain g is 1 - 0.5 x sqrt(g). A gain of 1 gives 0.5, the 0 dB line;
    // 0.3162278 has the root 0.5623 and gives 0.7188, which is lower on the display.
    const double scoop = 1.0 - 0.5 * std::sqrt(0.3162278);
    // The curve's values begin at note 20, so note 115 is index 95. Heights run downwards from 0
    // at the top. A midLine of -1 leaves the mid line unchecked; for a mid note outside the curve
    // the line rests at 0.5.
    const Case cases[] = {
        {14, 64, 136, 0.5, 115, 0.5f, -1.0f},        // far from every filter: 0 dB
        {14, 64, 136, 0.5, 79, float(scoop), -1.0f}, // the scoop's centre (~800 Hz)
        {14, 100, 136, 1.0, 100, 0.0f, 0.0f},        // +20 dB at the mid note: the top
        {14, 10, 136, 0.5, 115, 0.5f, 0.5f},         // mid note below 20
        {14, 140, 136, 0.5, 115, 0.5f, 0.5f},        // mid note above 135
    };
    for (const Case& c : cases)
    {
        ToneStageCurve curve;
        curve.Compute(44100.0, c.bass, c.mid, c.high, c.midGain);
        EXPECT_NEAR(curve.values[c.note - 20], c.value, 0.02f) << c.note << " " << c.mid;
        if (c.midLine >= 0.0f)
        {
            EXPECT_NEAR(curve.markers.midHeight, c.midLine, 1e-6f) << c.mid;
        }
        for (int k = ToneStageCurve::kComputed; k < ToneStageCurve::kPoints; ++k)
            EXPECT_EQ(curve.values[k], 1.0f) << k;
        // The markers are not clamped to the display: note 14 gives -6 / 120 = -0.05, left of its
        // edge, and note 136 gives 116 / 120 = 0.967.
        EXPECT_FLOAT_EQ(curve.markers.bass, static_cast<float>((c.bass - 20.0) / 120.0));
        EXPECT_FLOAT_EQ(curve.markers.high, static_cast<float>((c.high - 20.0) / 120.0));
    }
}

TEST(RerozIzevModule, DisplayLinesFollowTheMarkers)
{
    Apis apis;
    auto module = MakeModule(apis);
    module->BuildPanel("RerozIzev");
    const Sprite panel(400, 600);
    MouseState idle;
    apis.proxy.ClearSprites();
    module->PaintBody(panel, idle, nullptr);
    // "low" at 0 is note 14, left of the display: mid, high and level lines only.
    EXPECT_EQ(SpritesOf(apis, module->markerTexture), 3);
    EXPECT_NEAR(module->Curve().markers.mid, (64.0 - 20.0) / 120.0, 1e-6);
    EXPECT_NEAR(module->Curve().markers.midHeight, module->Curve().values[64 - 20], 1e-6);

    module->modulations[2].SetValue(0.5);
    // Prepare builds a processor from the changed knob, which has moved "low" from note 14 to note
    // 42. That is 22 / 120 = 0.183 of the way across, so its line is now drawn as the fourth.
    module->Prepare(false, 44100, 128);
    apis.proxy.ClearSprites();
    module->PaintBody(panel, idle, nullptr);
    EXPECT_EQ(SpritesOf(apis, module->markerTexture), 4);
    EXPECT_NEAR(module->Curve().markers.bass, (42.0 - 20.0) / 120.0, 1e-6);
}

TEST(RerozIzevModule, AKnobMoveInTheEqRowRecomputesTheCurveAtOnce)
{
    Apis apis;
    auto module = MakeModule(apis);
    module->BuildPanel("RerozIzev");
    const Sprite panel(400, 600);
    MouseState idle;
    module->PaintBody(panel, idle, nullptr);
    const int before = module->Curve().computations;

    // One gesture is two paints: a press in the middle of the cell, then a move with the button
    // still held. Upward movement is negative and raises the value.
    const auto drag = [&](float x, float y) {
        const Sprite cell = apis.proxy.LayoutRect(panel, x, y, 0.05f, 0.05f, 0.0f);
        MouseState press;
        press.pressed = press.justPressed = 1;
        press.mx = int(cell.xx + cell.ww / 2);
        press.my = int(cell.yy + cell.hh / 2);
        module->PaintBody(panel, press, nullptr);
        MouseState move = press;
        move.justPressed = 0;
        move.dragging = 1;
        move.dy = -200;
        move.ddy = -200;
        module->PaintBody(panel, move, nullptr);
    };
    // Control row, first column (the limiter): no new curve.
    drag(0.1f, 0.85f);
    EXPECT_EQ(module->Curve().computations, before);
    EXPECT_GT(module->modulations[0].Value(), 0.35);
    EXPECT_NEAR(module->NewestProcessor()->getParameters()[0]->getValue(), module->modulations[0].Value(), 1e-6);

    // EQ row, third column (the mid note): the curve follows in the same paint.
    drag(0.6f, 0.52f);
    EXPECT_GT(module->modulations[4].Value(), 0.27);
    // The press and the move together cost one computation, the one that the changed mid note
    // needs; a paint with unchanged values adds none.
    EXPECT_EQ(module->Curve().computations, before + 1);
    const int mid = module->NewestProcessor()->midFreq->get();
    EXPECT_GT(mid, 64);
    EXPECT_NEAR(module->Curve().markers.mid, (mid - 20.0) / 120.0, 1e-6);
}

// ---------------------------------------------------------------------------
// Prepare while painting and processing

TEST(RerozIzevModule, PrepareWhilePaintingAndProcessing)
{
    Apis apis;
    auto module = MakeModule(apis);
    module->BuildPanel("RerozIzev");
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, paints{0};

    std::thread audio([&] {
        SignalBlock block(128);
        block.Reserve();
        OndrelFrame frame;
        float phase = 0.0f;
        while (!stop.load())
        {
            auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
            for (int k = 0; k < 128; ++k)
                area->left[k] = area->right[k] = std::sin(phase += 0.07f);
            tonvik::test::ScopedAllocationCount count;
            module->ProcessAudioFrame(block, &frame);
            // ADD_FAILURE records the failure and lets the loop go on. If the thread ended here,
            // the block count would stand still and the main thread could wait for its 100 blocks
            // without end.
            if (count.Allocations() != 0 || count.Frees() != 0)
                ADD_FAILURE() << "the audio pass allocated or freed";
            const SignalBlock::StereoArea* out = block.AsStereo();
            if (std::memcmp(out->left, out->right, sizeof(float) * 128) != 0)
                ADD_FAILURE() << "channels differ";
            ++blocks;
        }
    });
    std::thread render([&] {
        const Sprite panel(400, 600);
        int n = 0;
        while (!stop.load())
        {
            MouseState mouse;
            // This is the mid note's knob in the EQ row. Even passes press it and odd ones drag it
            // by -30 to 30, so the curve is recomputed while Prepare replaces the processor.
            const Sprite cell = apis.proxy.LayoutRect(panel, 0.6f, 0.52f, 0.05f, 0.05f, 0.0f);
            mouse.pressed = 1;
            mouse.justPressed = (n % 2 == 0) ? 1 : 0;
            mouse.dragging = (n % 2 == 0) ? 0 : 1;
            mouse.mx = int(cell.xx + cell.ww / 2);
            mouse.my = int(cell.yy + cell.hh / 2);
            mouse.dy = (n % 7) * 10 - 30;
            module->PaintBody(panel, mouse, nullptr);
            ++n;
            ++paints;
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        // The rate is 48000 for even i and 44100 for odd, so the last pass, i = 1999, leaves the
        // 44100 that is expected after the joins.
        module->Prepare(false, i % 2 == 0 ? 48000 : 44100, 128);
        std::this_thread::yield();
    }
    // The 2000 calls may be over before the threads have got going, so both must reach 100 passes
    // before they are stopped.
    while (blocks.load() < 100 || paints.load() < 100)
        std::this_thread::yield();
    stop.store(true);
    audio.join();
    render.join();
    EXPECT_EQ(module->NewestProcessor()->getSampleRate(), 44100.0);
}
