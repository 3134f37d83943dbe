// The MIDI troubleshooter: what it reads from the rendered MIDI per channel,
// where its rings land over the key strip, its panel, and its row of the
// factory.
#include "tests/support/AllocationCounter.h"

#include "OutputModuleTestSupport.h"

#include "core/DrawList.h"
#include "core/Sprite.h"
#include "framework/ModuleAPIFactory.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "io/MIDITroubleshootModule.h"
#include "io/MIDITroubleshootProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

using outputtest::Bytes;

namespace
{
// The test API keeping the line sprites' points and colours.
class LineAPI : public outputtest::OutputTestAPI
{
public:
    using outputtest::OutputTestAPI::OutputTestAPI;
    struct Line
    {
        std::vector<float> points;
        float thickness;
        CanvasColor colour;
    };
    void SetColour(CanvasColor c) override { colour = c; }
    void DrawLine(const Sprite&, const float* points, int count, float thickness, float, float, uint8_t) override
    {
        lines.push_back({std::vector<float>(points, points + 2 * count), thickness, colour});
    }
    std::vector<Line> lines;
    CanvasColor colour{0, 0, 0, 0};
};

struct Rig
{
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    LineAPI api{5};
    MIDITroubleshootModule module{api, engine};
    SignalBlock audio{128};

    Rig() { module.Prepare(false, 48000, 128); }

    // Hands raw messages to the module as the family would.
    void Deliver(const std::vector<Bytes>& messages)
    {
        juce::MidiBuffer in, spare;
        for (const Bytes& m : messages)
            in.addEvent(m.data(), static_cast<int>(m.size()), 0);
        OndrelFrame frame;
        module.OutputMidi(audio, frame, in, spare);
    }
    void Paint()
    {
        api.lines.clear();
        MouseState mouse;
        module.PaintBody(Sprite(0, 0.0f, 0.0f, 900.0f, 100.0f, 0.0f, 0.0f), mouse, nullptr);
    }
    float Note(int c) const { return module.note[c].load(); }
    // Every channel value, channel by channel.
    std::vector<float> Snapshot() const
    {
        std::vector<float> values;
        for (int c = 0; c < MIDITroubleshootModule::kChannels; ++c)
            for (const std::atomic<float>* a :
                 {module.note, module.bend, module.velocity, module.pressure, module.brightness})
                values.push_back(a[c].load());
        return values;
    }
};

// The centre of a ring: the mean of its first 15 points (the 16th closes it).
std::pair<float, float> Centre(const std::vector<float>& points)
{
    float x = 0.0f, y = 0.0f;
    for (int k = 0; k < 15; ++k)
    {
        x += points[static_cast<size_t>(2 * k)];
        y += points[static_cast<size_t>(2 * k + 1)];
    }
    return {x / 15.0f, y / 15.0f};
}
} // namespace

// Each message kind and where it lands; channels above 8 and channel-less
// messages change nothing.
TEST(MIDITroubleshootModule, ReadsNotesBendsPressureAndBrightnessPerChannel)
{
    Rig rig;
    rig.Deliver({outputtest::NoteOn(2, 52, 100), outputtest::NoteOn(8, 70, 30), outputtest::Bend(2, 16383),
                 Bytes{0xD1, 77}, outputtest::Cc(2, 74, 90), outputtest::Cc(2, 7, 20), Bytes{0xA1, 52, 99}});
    EXPECT_EQ(rig.Note(1), 52.0f);
    EXPECT_EQ(rig.module.velocity[1].load(), 100.0f);
    EXPECT_EQ(rig.module.bend[1].load(), 47.994140625f); // bend range 48
    EXPECT_EQ(rig.module.pressure[1].load(), 77.0f);
    EXPECT_EQ(rig.module.brightness[1].load(), 90.0f);
    EXPECT_EQ(rig.Note(7), 70.0f);
    EXPECT_EQ(rig.module.velocity[7].load(), 30.0f);

    // Channels 9 to 16, system messages: nothing changes.
    const std::vector<float> before = rig.Snapshot();
    rig.Deliver({outputtest::NoteOn(9, 60, 100), outputtest::NoteOn(16, 61, 100), outputtest::Cc(12, 74, 5),
                 outputtest::Bend(10, 0), Bytes{0xD9, 5}, Bytes{0xF8}, Bytes{0xF0, 0x7E, 0x01, 0xF7}});
    EXPECT_EQ(rig.Snapshot(), before);

    // A note-on with velocity 0 ends the note like a note-off; both keep the velocity.
    rig.Deliver({outputtest::NoteOn(2, 52, 0)});
    EXPECT_EQ(rig.Note(1), 0.0f);
    EXPECT_EQ(rig.module.velocity[1].load(), 0.0f);
    rig.Deliver({Bytes{0x87, 70, 64}});
    EXPECT_EQ(rig.Note(7), 0.0f);
    EXPECT_EQ(rig.module.velocity[7].load(), 64.0f);
    EXPECT_EQ(rig.module.bend[1].load(), 47.994140625f); // kept between blocks
}

// The wheel in semitones of the output settings' bend range.
TEST(MIDITroubleshootModule, WheelFollowsTheBendRange)
{
    struct Case
    {
        int range, wheel;
        float semitones;
    };
    const Case cases[] = {
        {48, 16383, 47.994140625f}, {48, 8192, 0.0f}, {48, 0, -48.0f}, {2, 16383, 1.999755859375f}, {12, 4096, -6.0f}};
    for (const Case& c : cases)
    {
        Rig rig;
        rig.module.processor->bendRange.store(c.range);
        rig.Deliver({outputtest::Bend(3, c.wheel)});
        EXPECT_EQ(rig.module.bend[2].load(), c.semitones) << c.range << " / " << c.wheel;
    }
}

// Note 52 on channel 2 lands on the centre of its key cell (x 0.640625);
// bends move it sideways, CC 74 raises it, nothing clamps a note off the
// strip. White velocity rings first (0.005), then dark red pressure rings
// (0.015), each a closed outline of 16 points.
TEST(MIDITroubleshootModule, RingsLandOnTheirKeys)
{
    EXPECT_EQ(MIDITroubleshootModule::RingCentreX(52.0f, 0.0f), 0.640625f);
    EXPECT_FLOAT_EQ(MIDITroubleshootModule::RingCentreX(40.0f, 0.0f), 0.25f + 0.5f / 32.0f);
    EXPECT_FLOAT_EQ(MIDITroubleshootModule::RingCentreX(63.0f, 0.0f), 0.25f + 23.5f / 32.0f);
    EXPECT_FLOAT_EQ(MIDITroubleshootModule::RingCentreX(52.0f, 2.0f), MIDITroubleshootModule::RingCentreX(54.0f, 0.0f));
    EXPECT_LT(MIDITroubleshootModule::RingCentreX(30.0f, 0.0f), 0.25f);
    EXPECT_GT(MIDITroubleshootModule::RingCentreX(80.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(MIDITroubleshootModule::RingCentreY(0.0f), 0.57f);
    EXPECT_FLOAT_EQ(MIDITroubleshootModule::RingCentreY(64.0f), 0.45f);

    Rig rig;
    rig.Deliver({outputtest::NoteOn(2, 52, 64), Bytes{0xD1, 32}, outputtest::NoteOn(5, 60, 128 - 1)});
    rig.Paint();
    ASSERT_EQ(rig.api.lines.size(), 4u);
    const CanvasColor white{255, 255, 255, 255}, darkRed{0x80, 0, 0, 255};
    for (int i = 0; i < 4; ++i)
    {
        const LineAPI::Line& line = rig.api.lines[static_cast<size_t>(i)];
        ASSERT_EQ(line.points.size(), 32u);
        EXPECT_EQ(std::memcmp(&line.colour, i < 2 ? &white : &darkRed, sizeof(CanvasColor)), 0) << i;
        EXPECT_EQ(line.thickness, i < 2 ? 0.005f : 0.015f);
        EXPECT_NEAR(line.points[0], line.points[30], 1e-6f); // closed
        EXPECT_NEAR(line.points[1], line.points[31], 1e-6f);
    }
    const auto [x, y] = Centre(rig.api.lines[0].points);
    EXPECT_NEAR(x, 0.640625f, 1e-6f);
    EXPECT_NEAR(y, 0.57f, 1e-6f);
    // Velocity 64: radius 0.05 high, a third of that wide.
    EXPECT_NEAR(rig.api.lines[0].points[0] - x, 0.05f / 3.0f, 1e-6f);
    // Pressure 32: radius 0.025.
    EXPECT_NEAR(rig.api.lines[2].points[0] - x, 0.025f / 3.0f, 1e-6f);
    EXPECT_NEAR(Centre(rig.api.lines[1].points).first, MIDITroubleshootModule::RingCentreX(60.0f, 0.0f), 1e-6f);

    // After the note-offs nothing is drawn.
    rig.Deliver({outputtest::NoteOff(2, 52), outputtest::NoteOff(5, 60)});
    rig.Paint();
    EXPECT_TRUE(rig.api.lines.empty());
}

// 24 strip-ramp key cells on layer 1 of the body texture, 9 units wide, dark grey.
TEST(MIDITroubleshootModule, PanelHasAStripOf24Keys)
{
    Rig rig;
    rig.module.BuildPanel("MIDI Troubleshooter");
    const DrawList* keys = rig.module.bodyTexture->GetLayer(1);
    ASSERT_NE(keys, nullptr);
    constexpr int kCommand = 1 + 9 * 4;
    ASSERT_EQ(keys->Size(), 24 * kCommand);
    for (int k = 0; k < 24; ++k)
    {
        const uint8_t* at = keys->buffer.data + k * kCommand;
        EXPECT_EQ(at[0], kDrawStripRamp);
        float v[9];
        std::memcpy(v, at + 1, sizeof v);
        const float expected[9] = {0.25f + k / 32.0f, 0.3f, 1.0f / 32.0f, 0.3f, 0.2f, 0.6f, 0.2f, 0.0f, 0.5f};
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(v[i], expected[i]) << k << "/" << i;
    }
    const PanelAppearance style = rig.module.GetPanelStyle();
    EXPECT_EQ(style.width, 9.0f);
    EXPECT_EQ(style.colour.r, 0x20);
    EXPECT_EQ(style.colour.g, 0x20);
    EXPECT_EQ(style.colour.b, 0x20);
    EXPECT_EQ(style.colour.a, 255);
    EXPECT_TRUE(rig.module.hasOutputSettings);
    ByteBuffer saved;
    EXPECT_FALSE(rig.module.SaveState(saved, nullptr));
}

// Through the family: the rendered MIDI of a played note reaches the
// troubleshooter, and the audio block is left as it came.
TEST(MIDITroubleshootModule, ShowsWhatTheFamilyRendered)
{
    Rig rig;
    rig.api.audio = rig.api.edit;
    float left[SignalBlock::kMaxFrames], right[SignalBlock::kMaxFrames];
    for (int i = 0; i < SignalBlock::kMaxFrames; ++i)
        left[i] = right[i] = 0.001f * static_cast<float>(i);
    rig.audio.SetStereo(left, right);

    outputtest::FrameBuilder played;
    played.Add(77, 52.0f, 100.0f);
    rig.module.ProcessAudioFrame(rig.audio, rig.module.ProcessNoteFrame(played.frame.get()));
    int sounding = -1;
    for (int c = 0; c < MIDITroubleshootModule::kChannels; ++c)
        if (rig.Note(c) != 0.0f)
            sounding = c;
    ASSERT_GE(sounding, 0);
    EXPECT_EQ(rig.Note(sounding), 52.0f);
    EXPECT_GT(rig.module.velocity[sounding].load(), 0.0f);
    const SignalBlock::StereoArea* area = rig.audio.AsStereo();
    for (int i = 0; i < rig.audio.frames; ++i)
        ASSERT_EQ(area->left[i], left[i]);

    // The note ends: the channel falls silent.
    outputtest::FrameBuilder ended;
    rig.module.ProcessAudioFrame(rig.audio, rig.module.ProcessNoteFrame(ended.frame.get()));
    EXPECT_EQ(rig.Note(sounding), 0.0f);
}

TEST(MIDITroubleshootModule, BlocksAllocateNothing)
{
    Rig rig;
    rig.api.audio = rig.api.edit;
    outputtest::FrameBuilder played;
    played.Add(77, 52.0f, 100.0f);
    played.Add(78, 57.0f, 90.0f);
    for (int i = 0; i < 3; ++i)
    {
        rig.module.ProcessAudioFrame(rig.audio, rig.module.ProcessNoteFrame(played.frame.get()));
        played.Next();
    }
    tonvik::test::ScopedAllocationCount count;
    for (int i = 0; i < 20; ++i)
    {
        played.SetPitch(77, 52.0f + 0.01f * static_cast<float>(i));
        rig.module.ProcessAudioFrame(rig.audio, rig.module.ProcessNoteFrame(played.frame.get()));
        played.Next();
    }
    EXPECT_EQ(count.Allocations(), 0);
}

namespace
{
std::unique_ptr<ModuleAPI> MakeTestAPI(ModuleAPI&, int hostIndex)
{
    return std::make_unique<moduletest::TestModuleAPI>(hostIndex);
}
} // namespace

// The factory makes "MIDI Troubleshooter" from a description (not by name)
// as a host of that name with an empty descriptive name, whose module is
// the troubleshooter on the host's own API.
TEST(MIDITroubleshootModule, FactoryMakesItsHostFromADescription)
{
    SetModuleAPIMaker(MakeTestAPI);
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    factorytest::RecordingAPI api;
    juce::String error;
    std::unique_ptr<VSTHostProcessor> made = CreateProcessorForDescription(
        api, engine, factorytest::Describe("Built-in", "MIDI Troubleshooter"), LoadData{}, PluginHostID(9), error);
    ASSERT_NE(made, nullptr) << error;
    EXPECT_TRUE(error.isEmpty());
    auto* host = dynamic_cast<MIDITroubleshootProcessor*>(made.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetName(), "MIDI Troubleshooter");
    juce::PluginDescription described;
    host->fillInPluginDescription(described);
    EXPECT_EQ(described.descriptiveName, "");
    auto* module = dynamic_cast<MIDITroubleshootModule*>(host->GetModule());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(&module->api, host->GetModuleAPI());
    EXPECT_EQ(&module->engine, &engine);
    for (int c = 0; c < MIDITroubleshootModule::kChannels; ++c)
        EXPECT_EQ(module->note[c].load(), 0.0f);

    EXPECT_EQ(CreateModuleProcessorByName(api, "MIDI Troubleshooter", LoadData{}, engine, PluginHostID(9)), nullptr);
    made.reset();
    SetModuleAPIMaker(nullptr);
}
