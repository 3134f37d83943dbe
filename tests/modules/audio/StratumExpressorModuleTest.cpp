// "Stratum Expressor": made by the factory by name, its effect part set up
// from the compiled entries, two instances sharing one set of parameters,
// its state by parameter name with values and cables, the legacy data, a
// cable followed by the audio pass, a played note through the module, and
// an audio pass that allocates nothing.
#include "tests/framework/ModuleFactoryFixture.h"
#include "tests/modules/midi/MidiModuleTestSupport.h"

#include "core/SignalBlock.h"
#include "core/Texture.h"
#include "framework/SecretModuleAPI.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "modules/audio/ExpressorEntryPoints.h"
#include "modules/audio/StratumExpressorModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <typeinfo>
#include <vector>

using miditest::ParsedState;
using miditest::SavedText;

using ExpressorModule = miditest::ModuleTest<StratumExpressorModule>;
// Here Make takes a name and data and returns a host processor, while in the ExpressorModule
// fixture it returns the module itself.
class ExpressorFactory : public factorytest::ModuleFactoryFixture
{
};

namespace
{

// Packs the legacy layout: the floats as raw bytes in native order, then the text. Neither a count
// nor a terminator is added, so a reader has only the total size to go by, and a test that wants a
// zero after the text must put it into the string. Four values without text make 16 bytes.
std::vector<uint8_t> Blob(const std::vector<float>& values, const std::string& text)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// A played note: a 220 Hz guitar-like tone with its voice in the frame.
struct Played
{
    OndrelFrame frame;
    SignalBlock block{128};
    // Samples played so far. It runs on across blocks, so the tone's phase does not jump at a
    // block edge.
    int64_t at = 0;

    explicit Played(float amplitude = 0.3f) : level(amplitude)
    {
        // The length of one block: 128 / 44100 s = 2.902494 ms.
        frame.durationInMs = 2.902494f;
        FrameVoice* voice = frame.notes.AppendVoice();
        // Note 57 is the 220 Hz of the tone made in Next, so the voice and the audio agree.
        voice->Start(1001, 57, 57.0f, 80.0f, 0.5f, 0, 0);
    }
    void Next(StratumExpressorModule& module)
    {
        // The block is refilled on each call because the module writes its output into it; without
        // this the next pass would process the previous result.
        auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
        for (int i = 0; i < 128; ++i, ++at)
        {
            const double t = double(at) / 44100.0;
            // The two partials can add up to at most 1.5 times the level, 0.45 for the default of
            // 0.3, so the input stays inside full scale.
            stereo->left[i] = stereo->right[i] =
                float(level * (std::sin(2.0 * M_PI * 220.0 * t) + 0.5 * std::sin(2.0 * M_PI * 440.0 * t)));
        }
        module.ProcessAudioFrame(block, &frame);
        // Aged after the pass, so the first pass sees the voice as just started.
        ++frame.notes.voices[0].age;
    }
    // Zero gives a voice that is present in the frame while its audio is silent.
    float level;
};
} // namespace

TEST_F(ExpressorFactory, TheFactoryMakesItByName)
{
    auto made = Make("Stratum Expressor", LoadData{});
    ASSERT_NE(made, nullptr);
    auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetName(), "Stratum Expressor");
    ASSERT_NE(host->GetModule(), nullptr);
    OndrelModule& module = *host->GetModule();
    // typeid on a reference gives the type of the object itself, so a class derived from the
    // module would fail here where a dynamic_cast would pass.
    EXPECT_EQ(typeid(module), typeid(StratumExpressorModule));
    EXPECT_EQ(host->GetModuleKind(), kModuleKindAudio);

    // The module browser's description makes it too.
    juce::String error;
    // This second route uses another host ID and reports through error, which the assertion prints
    // if nothing was made.
    auto described = CreateProcessorForDescription(api, engine, factorytest::Describe("Built-in", "Stratum Expressor"),
                                                   LoadData{}, PluginHostID(8), error);
    ASSERT_NE(described, nullptr) << error;
    EXPECT_EQ(described->GetName(), "Stratum Expressor");
}

TEST_F(ExpressorModule, TheEffectPartIsSetUpFromTheCompiledEntries)
{
    auto m = Make();
    EXPECT_EQ(m->kind, kModuleKindAudio);
    EXPECT_EQ(m->name, "Stratum Expressor");
    EXPECT_EQ(m->GetParameterCount(), 15);
    EXPECT_EQ(m->parameterNames.front(), "Sustain");
    EXPECT_EQ(m->parameterNames.back(), "Noisegate");
    // The attack, release and rate checked here hold until Prepare is called, which replaces all
    // three, as the checks further down show.
    EXPECT_EQ(m->attackMs, 7);
    EXPECT_EQ(m->releaseMs, 100);
    EXPECT_EQ(m->quality, 10.0);
    EXPECT_EQ(m->sampleRate, 64100.0);
    // Entries can be null: this effect fills in just the transient one of these three, so code
    // that calls through the table has to test an entry first.
    EXPECT_EQ(m->entries.processFrame, nullptr);
    EXPECT_EQ(m->entries.processEq, nullptr);
    EXPECT_NE(m->entries.processTransient, nullptr);
    // Construct set the defaults, and the records show them.
    EXPECT_DOUBLE_EQ(m->modulations[0].Value(), 0.5);
    EXPECT_DOUBLE_EQ(m->modulations[3].Value(), 0.0);
    EXPECT_DOUBLE_EQ(m->modulations[4].Value(), 1.0);
    m->Prepare(false, 44100, 128);
    EXPECT_EQ(m->sampleRate, 44100.0);
    EXPECT_EQ(m->attackMs, 10);
    EXPECT_EQ(m->releaseMs, 50);
    // Sustain is at its default of 0.5, the neutral middle of its range: values below it read as
    // shorter and values above it as longer.
    EXPECT_EQ(m->FormatParameterText(0), "0% longer");
    EXPECT_EQ(m->FormatParameterText(13), "-40 dB");
}

TEST_F(ExpressorModule, TwoInstancesShareTheirParameters)
{
    auto a = Make();
    miditest::Apis otherApis;
    // Has interfaces of its own, so the parameters are the only way a change in one module can
    // reach the other.
    StratumExpressorModule b(otherApis.proxy, LoadData{});
    // Both writes come after both modules exist, because making a module sets the defaults and
    // would undo an earlier one.
    a->SetParameter(0, 0.3);
    b.SetParameter(7, 0.1);
    EXPECT_DOUBLE_EQ(b.GetParameter(0), 0.3);
    EXPECT_DOUBLE_EQ(a->GetParameter(7), 0.1);
    // A program change through one module's entries moves the values the other one reads.
    a->entries.setCurrentProgram(12);
    EXPECT_DOUBLE_EQ(b.GetParameter(0), 0.95);
    EXPECT_EQ(b.FormatParameterText(5), "100%");
    // The other instance's records catch up when they are drawn or saved.
    EXPECT_NE(SavedText(b).find("Sustain : 0.95\n"), std::string::npos);
}

TEST_F(ExpressorModule, TheStateKeepsEveryParameterByNameWithCables)
{
    auto m = Make();
    m->SetParameter(0, 0.2);
    m->SetParameter(1, 0.5);
    m->SetParameter(4, 0.8);
    m->SetParameter(9, 0.25);
    // One line for each parameter in index order, with two decimals. The names 1 to 8 belong to
    // the indexes 5 to 12, so the 0.25 given to index 9 appears under the name 5.
    EXPECT_EQ(SavedText(*m), "Sustain : 0.20\nAttack : 0.50\nDynamics : 0.50\nEdge : 0.00\nPlucktone : 0.80\n"
                             "1 : 1.00\n2 : 1.00\n3 : 1.00\n4 : 1.00\n5 : 0.25\n6 : 1.00\n7 : 1.00\n8 : 1.00\n"
                             "Subs : 0.50\nNoisegate : 0.50\n");

    const std::string saved = "Sustain : 0.70\nAttack : 0.90\nDynamics : 0.50\nEdge : 0.10\nPlucktone : 0.30\n"
                              "1 : 1.00\n2 : 0.00\n3 : 1.00\n4 : 1.00\n5 : 1.00\n6 : 1.00\n7 : 1.00\n8 : 0.40\n"
                              "Subs : 0.50\nNoisegate : Cable\n{\n   host : 12\n   parameter : 3\n}\n";
    // The added line names no parameter. It must be skipped without spoiling the rest, and it must
    // not come back when the state is saved again.
    ParsedState state(saved + "other : 1\n");
    miditest::Apis loadApis;
    StratumExpressorModule loaded(loadApis.proxy, state.data);
    // The expected value is 0.7f and not 0.7 because the number has passed through a float.
    // EXPECT_DOUBLE_EQ allows just a few units in the last place, so the plain double would fail.
    EXPECT_DOUBLE_EQ(loaded.GetParameter(0), 0.7f);
    // Index 6 is the parameter named 2, and index 12 below is the one named 8.
    EXPECT_DOUBLE_EQ(loaded.GetParameter(6), 0.0);
    EXPECT_DOUBLE_EQ(loaded.GetParameter(12), 0.4f);
    EXPECT_EQ(loaded.modulations[14].kind, kCableKind);
    // Saving must give back the very text that was loaded, the cable with its host and parameter
    // included.
    EXPECT_EQ(SavedText(loaded), saved);
    // A state without a parameter leaves it as it is.
    ParsedState partial("Edge : 0.60\n");
    EXPECT_TRUE(loaded.LoadState(partial.data));
    EXPECT_DOUBLE_EQ(loaded.GetParameter(3), 0.6f);
    EXPECT_DOUBLE_EQ(loaded.GetParameter(0), 0.7f);
    // Empty data is refused, and the return value tells the caller so.
    EXPECT_FALSE(loaded.LoadState(LoadData{}));
}

TEST_F(ExpressorModule, ReceivedDataSetsTheParametersInOrderAndKeepsTheText)
{
    struct Case
    {
        std::vector<float> values;
        std::string text;
        std::vector<double> expected; // parameters 0..3
        std::string freeText;
    };
    // The first case is short and out of range: 1.5 is held at 1 and -1 at 0. The second has a
    // zero inside its text, so its length of 17 is given by hand (9 letters and space, the zero, 7
    // more) and what follows the zero is dropped. The third has no zero, and there the text runs
    // to the end of the data.
    const Case cases[] = {
        {{0.1f, 0.2f, 1.5f, -1.0f}, "", {0.1, 0.2, 1.0, 0.0}, ""},
        {std::vector<float>(15, 0.25f), std::string("warm tone\0ignored", 17), {0.25, 0.25, 0.25, 0.25}, "warm tone"},
        {std::vector<float>(15, 0.75f), "no end", {0.75, 0.75, 0.75, 0.75}, "no end"},
    };
    for (const Case& c : cases)
    {
        // A new module for each case, so that parameters missing from the data show their defaults
        // and not what an earlier case left behind.
        auto m = Make();
        const std::vector<uint8_t> bytes = Blob(c.values, c.text);
        EXPECT_TRUE(m->ReceiveData(bytes.data(), int32_t(bytes.size())));
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(m->GetParameter(i), c.expected[size_t(i)], 1e-7) << i;
        EXPECT_EQ(m->freeText, c.freeText);
        if (c.values.size() < 15)
        {
            EXPECT_DOUBLE_EQ(m->GetParameter(4), 1.0); // not in the data: the default
        }
    }
    // A module made from the data alone.
    const std::vector<uint8_t> bytes = Blob(std::vector<float>(15, 0.4f), std::string("kept\0", 5));
    // These pointers refer into bytes, with end one past the last, so bytes has to outlive the
    // constructor call. The same constructor also takes a text state, as in the test above, and
    // must tell the two forms apart.
    LoadData data;
    data.begin = bytes.data();
    data.end = bytes.data() + bytes.size();
    StratumExpressorModule made(api, data);
    EXPECT_NEAR(made.GetParameter(14), 0.4, 1e-7);
    EXPECT_EQ(made.freeText, "kept");
}

TEST_F(ExpressorModule, TheAudioPassFollowsACabledParameter)
{
    auto m = Make();
    apis.parent.Record(7, 2).SetValue(0.85);
    // Parameter 2 of host 7 drives parameter 14, Noisegate, of this module, which is host 5 in the
    // fixture.
    ASSERT_TRUE(apis.parent.ConnectParameters(7, 2, 5, 14));
    apis.parent.Publish();
    m->Prepare(false, 44100, 128);
    Played played;
    played.Next(*m);
    EXPECT_NEAR(m->GetParameter(14), 0.85, 1e-6);
    // The source changes without another Publish, so the audio pass has to read the cable's
    // current value each time.
    apis.parent.Record(7, 2).SetValue(0.15);
    played.Next(*m);
    EXPECT_NEAR(m->GetParameter(14), 0.15, 1e-6);
}

TEST_F(ExpressorModule, APlayedNoteComesOutShapedAndFinite)
{
    auto m = Make();
    m->Prepare(false, 44100, 128);
    Played played;
    double energy = 0.0;
    // 100 blocks are 12800 samples, about 290 ms. Energy is summed over the second half only, so
    // the onset cannot satisfy the check by itself. A sum of 1.0 over those 6400 samples is an RMS
    // of about 0.0125, low enough to tell sound from silence without fixing a level.
    for (int b = 0; b < 100; ++b)
    {
        played.Next(*m);
        const SignalBlock::StereoArea* out = played.block.Stereo();
        ASSERT_NE(out, nullptr);
        for (int i = 0; i < 128; ++i)
        {
            ASSERT_TRUE(std::isfinite(out->left[i])) << b << " " << i;
            // Both channels get the same input, so any difference would come from the module.
            ASSERT_EQ(out->left[i], out->right[i]);
            if (b >= 50)
                energy += double(out->left[i]) * out->left[i];
        }
    }
    // One held voice must keep one renderer through all the blocks.
    EXPECT_EQ(m->RendererCount(), 1);
    EXPECT_GT(energy, 1.0);
}

TEST_F(ExpressorModule, ASilentNewVoiceKeepsTheOutputFinite)
{
    for (double sustain : {0.0, 1.0}) // the ends, where the sustain curve passes any value on
    {
        auto m = Make();
        m->Prepare(false, 44100, 128);
        m->SetParameter(0, sustain);
        m->SetParameter(3, 0.4); // Edge on: the note low-pass keeps whatever it is given
        Played silent(0.0f);
        for (int b = 0; b < 20; ++b)
        {
            silent.Next(*m);
            for (int i = 0; i < 128; ++i)
                ASSERT_TRUE(std::isfinite(silent.block.Stereo()->left[i])) << b << " " << i;
        }
        // The same note then sounds.
        Played loud(0.3f);
        // The note and ID are those of the silent voice, and an age of 21 lies past its 20 passes.
        // The module therefore takes it as the same note going on, with whatever the silent blocks
        // left in its filters, and not as a new onset.
        loud.frame.notes.voices[0].age = 21;
        for (int b = 0; b < 20; ++b)
        {
            loud.Next(*m);
            for (int i = 0; i < 128; ++i)
                ASSERT_TRUE(std::isfinite(loud.block.Stereo()->left[i])) << b << " " << i;
        }
    }
}

TEST_F(ExpressorModule, TheAudioPassAllocatesNothing)
{
    auto m = Make();
    m->Prepare(false, 44100, 128);
    // Edge is turned up so that the work it adds is counted too.
    m->SetParameter(3, 0.3);
    Played played;
    // Starts at 1 because Played has already added voice 0. The frame ends up full, the heaviest
    // load it can carry.
    for (int v = 1; v < kMaxFrameVoices; ++v)
    {
        FrameVoice* voice = played.frame.notes.AppendVoice();
        voice->Start(1001 + v, 40 + 2 * v, float(40 + 2 * v), 80.0f, 0.5f, 0, 0);
    }
    played.block.Reserve();
    // One pass before the count starts, so that memory taken on first use is not held against the
    // steady state.
    played.Next(*m);
    tonvik::test::ScopedAllocationCount count;
    for (int b = 0; b < 300; ++b)
    {
        // Sustain moves every tenth block, to 0, 3/7, 6/7 and so on, so the work of a parameter
        // change falls inside the count.
        if (b % 10 == 0)
            m->SetParameter(0, double(b % 7) / 7.0);
        // Some voices change note: renderers are made and freed.
        played.frame.notes.voices[3].note = 40 + (b % 40);
        // Only the note has changed, over 40 to 79, while the ID stays. It also lands on notes
        // that other voices hold, such as 42 at b = 2, so renderers are shared for a while as
        // well.
        played.Next(*m);
    }
    EXPECT_EQ(count.Allocations(), 0);
}

namespace
{
// What DrawParameter asked of a texture.
struct FaceTexture : public SecretTexture
{
    // Records the call in place of drawing, so a test can check the value and the texts directly.
    // The texts are copied into strings because the pointers may not outlive the call.
    void DrawKnob(float value, int32_t, bool, const Canvas2::Style&, const char* title, const char* text) override
    {
        knob = true;
        shown = value;
        caption = title;
        valueText = text;
    }
    void DrawToggleBox(bool lit, const Canvas2::Style&) override
    {
        toggle = true;
        on = lit;
    }
    void DrawButton(bool, const Canvas2::Style&, const char* label) override
    {
        button = true;
        caption = label;
    }
    // Nothing ever sets these back to false, so each DrawParameter call needs a fresh FaceTexture.
    // The -1 below marks a knob that was never drawn.
    bool knob = false, toggle = false, on = false, button = false;
    float shown = -1.0f;
    std::string caption, valueText;
};

int SpritesOf(SecretModuleAPI& api, const Texture* texture)
{
    int count = 0;
    for (const Sprite& s : api.GetSprites())
        count += s.texture == texture ? 1 : 0;
    return count;
}
} // namespace

TEST_F(ExpressorModule, ThePanelShowsTheSharedValuesWithTheirTexts)
{
    auto m = Make();
    m->BuildPanel("Stratum Expressor");
    m->Prepare(false, 44100, 128);
    // Changed through the shared entries only: the panel copies them in.
    m->entries.setParameterValue(0, 0.2);
    m->entries.setParameterValue(6, 0.0);
    m->entries.setParameterValue(4, 1.0);
    MouseState idle;
    // Cleared so that the slider count covers this one paint.
    apis.proxy.ClearSprites();
    m->PaintBody(Sprite(400, 600), idle, nullptr);
    EXPECT_FLOAT_EQ(m->modulations[0].x1, 0.2f);
    EXPECT_FLOAT_EQ(m->modulations[6].x1, 0.0f);
    EXPECT_EQ(SpritesOf(apis.proxy, m->sliderTexture), 8);

    struct Case
    {
        int parameter;
        const char* caption;
        const char* text;
    };
    // Sustain at 0.2 lies 0.3 below the middle of a half range of 0.5, which is 60% shorter. The
    // face shows its texts in capitals, unlike FormatParameterText.
    for (const Case& c : {Case{0, "SUSTAIN", "60% SHORTER"}, Case{1, "ATTACK", "50% PLUCK"},
                          Case{4, "PLUCKTONE", "12800HZ"}, Case{13, "SUBS", "-40 DB"}, Case{14, "NOISEGATE", "-50DB"}})
    {
        FaceTexture face;
        m->DrawParameter(c.parameter, &face, false);
        EXPECT_TRUE(face.knob) << c.caption;
        EXPECT_EQ(face.caption, c.caption);
        EXPECT_EQ(face.valueText, c.text);
    }
    FaceTexture weight, silent;
    m->DrawParameter(5, &weight, false);
    m->DrawParameter(6, &silent, false);
    // Parameter 5 is still at its default of 1 and is lit; parameter 6 was set to 0 above and is
    // not.
    EXPECT_TRUE(weight.toggle && weight.on);
    EXPECT_TRUE(silent.toggle && !silent.on);

    // A cabled parameter is drawn as a cable.
    ASSERT_TRUE(apis.parent.ConnectParameters(7, 2, 5, 14));
    FaceTexture cabled;
    m->DrawParameter(14, &cabled, false);
    EXPECT_TRUE(cabled.button);
    EXPECT_FALSE(cabled.knob);
    EXPECT_EQ(cabled.caption, "NOISEGATE");
}
