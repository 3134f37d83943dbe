// The chain module: its gate on the note and audio passes, its colours, slot
// count, state, and - on a real player's route tree and host table - its slot
// captions, title, clicks and drags.
#include "ModuleTestSupport.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "engine/OndrelEngine.h"
#include "engine/OndrelPlayer.h"
#include "framework/ChainModule.h"
#include "framework/ChainProcessor.h"
#include "framework/FindChainEntry.h"
#include "framework/InstrumentKind.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleKinds.h"
#include "framework/RenderLoop.h"
#include "framework/SecretModuleAPI.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using moduletest::TestModuleAPI;

namespace
{
// The module's enable switch as the audio thread sees it.
void PublishEnable(TestModuleAPI& api, double enable)
{
    // The record is set first because the next statement copies it whole. Writing only one of the
    // two would leave the copies disagreeing about the switch.
    api.Record(api.host, 0).SetValue(enable);
    // The audio array is flat, with a run of kParameters records for each host, so parameter 0 of
    // host 5 sits at index 5 * kParameters.
    api.audio[size_t(api.host) * ParameterCables::kParameters] = api.Record(api.host, 0);
}

// Runs from 0.001 at i = 0 to 0.256 at i = 255 and is never zero, so a sample that passed through
// cannot be mistaken for a silenced one. Exact comparison works because the expected value comes
// from the same expression.
float Ramp(int i)
{
    return 0.001f * float(i + 1);
}

// Three voices with ids 100 to 102 on notes 52 to 54, and a recognisable value in each context
// field, so that a kept field can be told from a cleared one.
OndrelFrame FrameWithVoicesAndContext()
{
    OndrelFrame f;
    f.lowestNote = 30;
    f.highestNote = 90;
    f.notes.count = 3;
    for (int v = 0; v < 3; ++v)
        f.notes.voices[v].Start(100 + v, 52 + v, 52.0f + float(v), 0.5f, 0.4f, 0, 0);
    // A made-up address: it may be compared but never followed.
    f.playHead = reinterpret_cast<juce::AudioPlayHead*>(0x1234);
    f.contextByte1 = 7;
    f.contextByte2 = 99;
    f.controllers.push_back(64, 127);
    f.durationInMs = 2.9f;
    f.flags = 2;
    return f;
}
} // namespace

// ---------------------------------------------------------------------------
// Audio passes

TEST(ChainModule, EnableSwitchGatesNotesAndAudio)
{
    TestModuleAPI api(5);
    ChainModule chain(api, 5, LoadData{});
    const OndrelFrame input = FrameWithVoicesAndContext();

    SignalBlock block(256);
    std::vector<float> left(256), right(256);
    for (int i = 0; i < 256; ++i)
    {
        left[size_t(i)] = Ramp(i);
        right[size_t(i)] = -Ramp(i);
    }

    // On: both pass unchanged.
    PublishEnable(api, 1.0);
    // The module is handed a copy, so the original stays available as the reference for what the
    // context held before the passes.
    OndrelFrame in = input;
    OndrelFrame* out = chain.ProcessNoteFrame(&in);
    // The note pass answers the module's own frame member, not the frame it was given. The next
    // note pass overwrites that member, so a pointer kept from an earlier pass shows the later
    // result.
    ASSERT_EQ(out, &chain.frame);
    EXPECT_EQ(out->notes.count, 3);
    EXPECT_EQ(out->notes.voices[2].id, 102);
    block.SetStereo(left.data(), right.data());
    EXPECT_EQ(chain.ProcessAudioFrame(block, out), out);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(block.Stereo()->left[i], Ramp(i));
        ASSERT_EQ(block.Stereo()->right[i], -Ramp(i));
    }
    EXPECT_FALSE(chain.IsBypassed());

    // Off: no voices, the context kept, 512 zeros.
    PublishEnable(api, 0.0);
    out = chain.ProcessNoteFrame(&in);
    ASSERT_EQ(out, &chain.frame);
    EXPECT_EQ(out->notes.count, 0);
    EXPECT_EQ(in.notes.count, 3); // the input is left alone
    EXPECT_EQ(out->lowestNote, 30);
    EXPECT_EQ(out->highestNote, 90);
    EXPECT_EQ(out->playHead, input.playHead);
    EXPECT_EQ(out->contextByte1, 7);
    EXPECT_EQ(out->contextByte2, 99);
    ASSERT_EQ(out->controllers.count, 1);
    EXPECT_EQ(out->controllers[0].controller, 64);
    EXPECT_EQ(out->durationInMs, 2.9f);
    EXPECT_EQ(out->flags, 2u);
    EXPECT_EQ(chain.ProcessAudioFrame(block, out), out);
    // Silencing clears samples but keeps the layout; the block does not become an empty one.
    ASSERT_EQ(block.kind, SignalBlock::kStereo);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(block.Stereo()->left[i], 0.0f);
        ASSERT_EQ(block.Stereo()->right[i], 0.0f);
    }
    EXPECT_TRUE(chain.IsBypassed());

    // Handed the ungated input, the audio pass still answers the gated frame.
    EXPECT_EQ(chain.ProcessAudioFrame(block, &in), &chain.frame);
    // The audio pass does not refill the frame from its argument. It answers what the last note
    // pass left there, so the three voices still in the input cannot slip past the gate.
    EXPECT_EQ(chain.frame.notes.count, 0);

    // Back on.
    PublishEnable(api, 1.0);
    EXPECT_EQ(chain.ProcessNoteFrame(&in)->notes.count, 3);
    EXPECT_EQ(chain.ProcessAudioFrame(block, &in), &chain.frame);
}

TEST(ChainModule, SilencesEveryLayoutByItsSampleArea)
{
    TestModuleAPI api(5);
    ChainModule chain(api, 5, LoadData{});
    PublishEnable(api, 0.0);
    OndrelFrame frame;

    // One layout and the run of floats that must become zero. The bytes from the start of the area
    // up to the offset must survive.
    struct Case
    {
        int kind;
        size_t offset; // first byte silenced
        size_t floats; // floats silenced
        size_t areaSize;
    };
    // With 256 samples to a channel, stereo is 2 * 256 = 512 floats, eight channels 2048 and the
    // split 1024. Each is checked as one unbroken run from its first array, so the channel arrays
    // have to lie next to each other in the area. Control has 32 floats from byte 0 and nothing
    // ahead of them to keep.
    const Case cases[] = {
        {SignalBlock::kMono, offsetof(SignalBlock::MonoArea, samples), 256, sizeof(SignalBlock::MonoArea)},
        {SignalBlock::kStereo, offsetof(SignalBlock::StereoArea, left), 512, sizeof(SignalBlock::StereoArea)},
        {SignalBlock::kEightChannels, offsetof(SignalBlock::EightChannelArea, low), 2048,
         sizeof(SignalBlock::EightChannelArea)},
        {SignalBlock::kControl, 0, 32, sizeof(SignalBlock::ControlArea)},
        {SignalBlock::kSplit, offsetof(SignalBlock::SplitArea, part), 1024, sizeof(SignalBlock::SplitArea)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        SignalBlock block(256);
        auto* area = static_cast<uint8_t*>(block.MakeCleared(c.kind));
        ASSERT_NE(area, nullptr);
        // Four bytes of 0x3f read as a float of about 0.747, so a missed sample shows. The fill
        // also overwrites the stored counts with a huge number, so the pass has to go by the fixed
        // array sizes; looping up to the stored count would run far past the area.
        std::memset(area, 0x3f, c.areaSize);
        chain.ProcessAudioFrame(block, &frame);
        const auto* first = reinterpret_cast<const float*>(area + c.offset);
        for (size_t k = 0; k < c.floats; ++k)
            ASSERT_EQ(first[k], 0.0f) << k;
        // What lies before the samples (counts, the split's rate) is kept.
        for (size_t b = 0; b < c.offset; ++b)
            ASSERT_EQ(area[b], 0x3f) << b;
    }

    // Four stereo buses: each bus's 512 samples, the counts kept.
    SignalBlock buses(256);
    // This layout is checked apart from the table because each bus has a count of its own, so the
    // samples of the four buses do not form one run.
    auto* busArea = static_cast<SignalBlock::StereoBusArea*>(buses.MakeCleared(SignalBlock::kStereoBuses));
    for (SignalBlock::StereoArea& bus : busArea->bus)
        for (int i = 0; i < 256; ++i)
            bus.left[i] = bus.right[i] = 0.5f;
    chain.ProcessAudioFrame(buses, &frame);
    for (const SignalBlock::StereoArea& bus : busArea->bus)
    {
        EXPECT_EQ(bus.count, 256);
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(bus.left[i] == 0.0f && bus.right[i] == 0.0f);
    }

    // A block without an area is left as it is.
    SignalBlock empty(256);
    // Even with nothing to silence the pass answers the module's frame, so a caller can use the
    // result without looking at the block first.
    EXPECT_EQ(chain.ProcessAudioFrame(empty, &frame), &chain.frame);
    EXPECT_EQ(empty.data, nullptr);
}

TEST(ChainModule, AudioPassesDoNotAllocate)
{
    TestModuleAPI api(5);
    ChainModule chain(api, 5, LoadData{});
    OndrelFrame in = FrameWithVoicesAndContext();
    // Blocks and sample vectors are made before the counter exists, so their own allocations are
    // not charged to the passes.
    SignalBlock stereo(256), eight(256);
    std::vector<float> ones(256, 1.0f);
    stereo.SetStereo(ones.data(), ones.data());
    eight.MakeCleared(SignalBlock::kEightChannels);
    for (double enable : {1.0, 0.0})
    {
        PublishEnable(api, enable);
        // A fresh counter for each switch position, made after the switch is published. The very
        // first block is counted too, so the module's frame must be able to take the voices and
        // the controller entry without growing.
        tonvik::test::ScopedAllocationCount count;
        for (int block = 0; block < 8; ++block)
        {
            OndrelFrame* out = chain.ProcessNoteFrame(&in);
            chain.ProcessAudioFrame(stereo, out);
            chain.ProcessAudioFrame(eight, out);
        }
        EXPECT_EQ(count.Allocations(), 0) << "enable " << enable;
    }
}

// ---------------------------------------------------------------------------
// Construction

TEST(ChainModule, SuccessiveChainsStepAroundTheHueCircle)
{
    TestModuleAPI api(5);
    // The last hue is static and moves with each chain constructed, in other tests as well, so it
    // is set here to make the sequence independent of test order.
    ChainModule::lastHue = 0.15f;
    // Each step goes down by about 0.17544: 0.15 - 0.17544 = -0.02544. After -0.37632 the next
    // would be -0.55176, which is stored one full turn higher, as about 0.44825.
    const float expected[] = {-0.02544f, -0.20088f, -0.37632f, 0.44825f, 0.27281f, 0.09737f, -0.07807f};
    std::vector<std::unique_ptr<ChainModule>> chains;
    for (float hue : expected)
    {
        chains.push_back(std::make_unique<ChainModule>(api, 5, LoadData{}));
        const ChainModule& c = *chains.back();
        EXPECT_NEAR(c.hue, hue, 1e-5f);
        EXPECT_EQ(ChainModule::lastHue, c.hue);
        // The first colour is made with saturation and value 0.45, although the members start at
        // 0.75. Recomputing the colour from the members would therefore change it, even at the
        // same hue.
        EXPECT_EQ(c.colour, CanvasColor::FromHSV(c.hue, 0.45f, 0.45f, 1.0f));
        EXPECT_EQ(c.saturation, 0.75f);
        EXPECT_EQ(c.value, 0.75f);
    }
    // Neighbours differ in colour, and the panel carries it.
    EXPECT_NE(chains[0]->colour, chains[1]->colour);
    const PanelAppearance panel = chains[2]->GetPanelStyle();
    EXPECT_EQ(panel.width, 2.0f);
    EXPECT_EQ(panel.second, 0);
    EXPECT_EQ(panel.switchMode, 2);
    EXPECT_EQ(panel.colour, chains[2]->colour);
}

TEST(ChainModule, HostIndexChoosesSixOrFourSlots)
{
    // 20 is the last host with six slots and 21 the first with four, so both sides of the boundary
    // are covered.
    const std::pair<int, int> cases[] = {{1, 6}, {20, 6}, {21, 4}, {35, 4}};
    for (const auto& [host, slots] : cases)
    {
        TestModuleAPI api(host);
        ChainModule chain(api, 0, LoadData{}); // the argument is not what counts
        EXPECT_EQ(chain.slotCount, slots) << host;
        EXPECT_EQ(chain.kind, 2);
        EXPECT_TRUE(chain.IsMidiEffect());
        EXPECT_EQ(api.Record(host, 0).Value(), 1.0); // on at construction
        // Runs over kSlots and not slotCount: captions, dimming and textures are set up for the
        // slots a four-slot chain never shows, too.
        for (int i = 0; i < ChainModule::kSlots; ++i)
        {
            EXPECT_EQ(chain.slotCaptions[i], "?");
            EXPECT_EQ(chain.slotDimmed[i], 1);
            ASSERT_NE(chain.slotTextures[i], nullptr);
        }
        ASSERT_NE(chain.wheelTexture, nullptr);
        EXPECT_EQ(static_cast<SecretTexture*>(chain.wheelTexture)->kind, 2);
    }
}

TEST(ChainModule, DrawParameterDrawsTheSwitchButtonsAndNothingForSlots)
{
    TestModuleAPI api(5);
    ChainModule chain(api, 5, LoadData{});
    for (int i = 0; i < 12; ++i)
    {
        // A new texture for each index, so drawing done for an earlier parameter cannot make a
        // later one look drawn. Index 0 and 8 to 11 draw something; 1 to 7 leave it empty.
        SecretTexture t;
        chain.DrawParameter(i, &t, false);
        EXPECT_EQ(t.IsEmpty(), i >= 1 && i <= 7) << i;
    }
    chain.DrawParameter(0, nullptr, true); // no texture: nothing
}

// ---------------------------------------------------------------------------
// Slot texts

TEST(ChainModule, SlotTextFollowsTheCaptionRules)
{
    // One character over the limit. The shortened text is "... " plus everything from the sixth
    // character on, 4 + 26 = 30, so the end of the name is what stays readable.
    const std::string thirtyOne = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
    const std::string thirty = thirtyOne.substr(0, 30);
    ASSERT_EQ(thirtyOne.size(), 31u);
    struct Case
    {
        std::string caption, shown;
    };
    // The order of the rules matters. A path is recognised before the cut at the colon, or
    // "C:\Modules\a.long.name.dll" would shrink to "C"; only its last extension goes. "Backing:"
    // shows the file's name when a path follows and a fixed text otherwise. The 62-character file
    // name shows that a name taken from a path is not shortened to 30.
    const Case cases[] = {
        {thirtyOne, "... " + thirtyOne.substr(5)},
        {thirty, thirty},
        {"Backing:Song", "Backing Track"},
        {"Backing:/home/me/music/Song One.mp3", "Song One"},
        {"Backing:C:\\Music\\Take 2.wav", "Take 2"},
        {"Cabinet:4x12 British", "Cabinet"},
        {"Reverb:Hall", "Reverb"},
        {"/home/me/modules/Fuzz Face.velmar", "Fuzz Face"},
        {"C:\\Modules\\a.long.name.dll", "a.long.name"},
        {"/home/me/" + thirtyOne + thirtyOne + ".dll", thirtyOne + thirtyOne},
        {"Chromatic", "Chromatic"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChainModule::SlotText(juce::String(c.caption)).toStdString(), c.shown) << c.caption;
    EXPECT_EQ(ChainModule::SlotText(juce::String(thirtyOne)).length(), 30);
}

// ---------------------------------------------------------------------------
// State

namespace
{
// Wraps the body in the outer block, so a test can pass a few lines or the text SaveState wrote.
// The caller must keep the returned node alive while loading, since LoadData is given only a plain
// pointer to it.
std::unique_ptr<StateTextNode> ParseState(const std::string& body)
{
    return StateTextParser::Parse("state : Chain\n{\n" + body + "}\n");
}
} // namespace

TEST(ChainModule, SavedStateLoadsBack)
{
    TestModuleAPI api(5);
    ChainModule chain(api, 5, LoadData{});
    chain.colour = CanvasColor{200, 10, 128, 255};
    api.Record(5, 0).SetValue(0.0);
    ByteBuffer writer;
    ASSERT_TRUE(chain.SaveState(writer, nullptr));
    const std::string text = writer.ToIndentedText();
    EXPECT_NE(text.find("enable : 0.00"), std::string::npos) << text;
    EXPECT_EQ(text.find("input"), std::string::npos) << text; // a plain input is not written
    EXPECT_NE(text.find("red : 0.78"), std::string::npos) << text;

    const auto state = ParseState(text);
    ASSERT_NE(state, nullptr);
    TestModuleAPI other(7);
    // Restored on another host, 7 instead of 5, to show that the state is not tied to the host it
    // was saved from.
    ChainModule restored(other, 7, LoadData{state.get()});
    // Two decimals: 200/255 = 0.78 -> 198, 10/255 = 0.04 -> 10, 128/255 = 0.50 -> 127.
    EXPECT_EQ(restored.colour, (CanvasColor{198, 10, 127, 255}));
    // Construction turns the switch on, so reading 0 here means that the loaded value was applied
    // after that default.
    EXPECT_EQ(other.Record(7, 0).Value(), 0.0);
    EXPECT_TRUE(restored.IsBypassed());
}

TEST(ChainModule, InputCableIsSavedAndReconnected)
{
    TestModuleAPI api(5);
    ChainModule chain(api, 5, LoadData{});
    // Source first, then target: parameter 2 of host 3 feeds the chain's input, parameter 8 of
    // host 5.
    ASSERT_TRUE(api.ConnectParameters(3, 2, 5, 8));
    ASSERT_EQ(api.Record(5, 8).kind, kCableKind);
    ByteBuffer writer;
    ASSERT_TRUE(chain.SaveState(writer, nullptr));
    const std::string text = writer.ToIndentedText();
    EXPECT_NE(text.find("input : Cable"), std::string::npos) << text;

    const auto state = ParseState(text);
    TestModuleAPI other(9);
    ChainModule restored(other, 9, LoadData{state.get()});
    // The target end follows the loading chain to host 9, while the source is still host 3,
    // parameter 2, as saved.
    EXPECT_EQ(other.Record(9, 8).kind, kCableKind);
    EXPECT_EQ(other.FindParameter(other.Record(9, 8)), std::make_pair(3, 2));
}

TEST(ChainModule, ColourComponentsLoadTruncatedToTheirLowByte)
{
    struct Case
    {
        std::string red;
        uint8_t byte;
    };
    // The value is multiplied by 255, cut to a whole number and reduced to its low byte. 0.78
    // gives 198.9 and so 198; 1.5 gives 382, and 382 - 256 = 126. There is no clamping at 255.
    // Text that is no number, and a number too large to hold, both end as 0.
    const Case cases[] = {{"0.78", 198}, {"1.5", 126}, {"abc", 0}, {"1", 255}, {"0", 0}, {"1e999", 0}};
    for (const Case& c : cases)
    {
        TestModuleAPI api(5);
        ChainModule chain(api, 5, LoadData{});
        chain.colour = CanvasColor{1, 2, 3, 77};
        // Loading changes the colour alone. The hue is compared with its value before the load
        // because where it starts depends on how many chains were made earlier.
        const float hueBefore = chain.hue;
        const auto state = ParseState("color :\n{\nred : " + c.red + "\n}\n");
        ASSERT_TRUE(chain.LoadState(LoadData{state.get()}));
        EXPECT_EQ(chain.colour.r, c.byte) << c.red;
        EXPECT_EQ(chain.colour.g, 2); // components not named keep their value
        EXPECT_EQ(chain.colour.a, 77);
        EXPECT_EQ(chain.hue, hueBefore); // the wheel does not move
    }

    // A component holding two values, or a differently written name, gives 0 / is ignored.
    TestModuleAPI api(5);
    ChainModule chain(api, 5, LoadData{});
    chain.colour = CanvasColor{1, 2, 3, 255};
    // Names are matched by case, so "Red" and the "Color" block touch nothing: red stays 1 and
    // blue stays 3. green is matched, but its pair of values gives 0, so it is overwritten and
    // does not keep its 2.
    const auto state = ParseState("color :\n{\ngreen : [0.5, 0.5]\nRed : 1\n}\nColor :\n{\nblue : 1\n}\n");
    ASSERT_TRUE(chain.LoadState(LoadData{state.get()}));
    EXPECT_EQ(chain.colour.r, 1);
    EXPECT_EQ(chain.colour.g, 0);
    EXPECT_EQ(chain.colour.b, 3);

    // Without a node there is nothing to load, and the result says so.
    EXPECT_FALSE(chain.LoadState(LoadData{}));
}

// ---------------------------------------------------------------------------
// Route tree lookup

TEST(FindChainEntry, FindsTheNodeHoldingTheIdDepthFirst)
{
    // The lookup answers the parent, the node whose children include the id, and not the node
    // carrying the id itself.
    RouteNode root;
    root.children.resize(2);
    // References into the child vectors are taken only after those vectors have their final size;
    // resizing root.children later would leave this one dangling.
    RouteNode& first = root.children[0];
    first.children.resize(2);
    first.children[0].moduleId = 10;
    first.children[1].moduleId = 11;
    first.children[1].children.resize(1);
    // Id 30 is used twice, here and directly under the second child, so that the result reveals
    // the search order.
    first.children[1].children[0].moduleId = 30; // below a module
    RouteNode& second = root.children[1];
    second.children.resize(2);
    second.children[0].moduleId = 20;
    second.children[1].moduleId = 30;

    EXPECT_EQ(FindChainEntry(&root, 11), &first);
    EXPECT_EQ(FindChainEntry(&root, 20), &second);
    // The subtree of an earlier child is searched before later children.
    EXPECT_EQ(FindChainEntry(&root, 30), &first.children[1]);
    EXPECT_EQ(FindChainEntry(&root, 99), nullptr);
    EXPECT_EQ(FindChainEntry(nullptr, 10), nullptr);
    // The node passed in is never compared itself.
    RouteNode lone;
    lone.moduleId = 5;
    EXPECT_EQ(FindChainEntry(&lone, 5), nullptr);
}

// Looks nodes up by nodeId, which belongs to the node itself, unlike moduleId, which is assigned
// and may repeat. A node can thus be remembered across edits without keeping a pointer to it.
TEST(FindRouteNode, FindsTheRootAndEveryNodeBelowItByIdAndNoNodeOfAReplacedTree)
{
    RouteNode root;
    root.children.resize(2);
    root.children[0].children.resize(3);
    root.children[0].children[2].children.resize(1);
    EXPECT_EQ(FindRouteNode(root, root.nodeId), &root);
    EXPECT_EQ(FindRouteNode(root, root.children[1].nodeId), &root.children[1]);
    const RouteNode& deep = root.children[0].children[2].children[0];
    EXPECT_EQ(FindRouteNode(root, deep.nodeId), &deep);
    // 0 matches no node, so it can serve as "no node".
    EXPECT_EQ(FindRouteNode(root, 0), nullptr);
    // Every node made has an id of its own; a grown vector keeps them.
    const uint64_t kept = root.children[0].children[1].nodeId;
    EXPECT_NE(kept, root.children[0].children[0].nodeId);
    // Growing from 3 to 40 moves the nodes to new storage. Pointers to them go stale, but the ids
    // have to travel along with the nodes.
    root.children[0].children.resize(40);
    EXPECT_EQ(FindRouteNode(root, kept), &root.children[0].children[1]);
    // Children replaced in the same storage: the new node at the old address
    // is not the old node.
    root.children[0].children.clear();
    // clear destroys the nodes but keeps the storage, so the three new ones are built at the old
    // addresses. Comparing pointers would take them for the old nodes; their fresh ids do not.
    root.children[0].children.resize(3);
    EXPECT_EQ(FindRouteNode(root, kept), nullptr);
    EXPECT_NE(root.children[0].children[1].nodeId, kept);
}

// ---------------------------------------------------------------------------
// On a player's rack

namespace
{
// Initialised before any test runs, so the home directory is already switched when the first
// player is made. SetUp stops the test if this failed.
const bool homeSet = hosttest::UseTemporaryHome();

class Loop : public RenderLoop
{
public:
    int64_t GetFrameCount() const override { return frames; }
    // Only keeps the pointer. What gets opened in these tests is the address of browserToken and
    // not a real view, so it must not be called or deleted.
    void OpenView(View* view) override { opened.push_back(view); }
    int64_t frames = 2;
    std::vector<View*> opened;
};

// The arguments of one browser request, plus how many commands had been sent by then, which is
// what proves the order of the two.
struct BrowserCall
{
    ModuleAPI* api = nullptr;
    RouteNode* node = nullptr;
    int position = -1;
    size_t commandsBefore = 0;
};

// Outlives the single test, so SetUp has to empty it or a test would see the calls of the one
// before.
std::vector<BrowserCall>& BrowserCalls()
{
    static std::vector<BrowserCall> calls;
    return calls;
}

// RecordBrowser is a free function and cannot reach the fixture, so SetUp leaves the controller
// here and TearDown takes it away again.
hosttest::RecordingController* currentController = nullptr;
int browserToken = 0;

// Stands in for the module browser: records the call and the commands queued
// before it.
View* RecordBrowser(ModuleAPI& api, RenderLoop&, RouteNode* node, int position)
{
    BrowserCalls().push_back({&api, node, position, currentController->commands.size()});
    return reinterpret_cast<View*>(&browserToken);
}

// SetEntry fills the host table, SetChain the route tree and MakeChain puts the chain processor in
// its slot. SetDisplayName and Paint then make the module read them, and the tests look at the
// sprites, cable ends, commands and browser calls that result.
class ChainRackTest : public ::testing::Test
{
protected:
    static constexpr int kChainHost = 5;
    // Differs from the host index on purpose: the route tree holds module ids, and the host table
    // links them to hosts.
    static constexpr int kChainId = 500;

    void SetUp() override
    {
        ASSERT_TRUE(homeSet);
        // The controller gets its engine before the api is built on the controller, and the player
        // is built on the api after that.
        controller.engine = &rig.engine;
        currentController = &controller;
        api = std::make_unique<MotherModuleAPI>(&controller, "Tonvik", kInstrumentGuitar,
                                                juce::AudioProcessor::wrapperType_Standalone);
        player = std::make_shared<OndrelPlayer>(api.get(), &rig.engine);
        rig.engine.players.push_back(player);
        BrowserCalls().clear();
        ChainModule::SetSlotBrowserMaker(RecordBrowser);
    }
    void TearDown() override
    {
        // The browser maker is static and would otherwise stay registered for later tests.
        ChainModule::SetSlotBrowserMaker(nullptr);
        // The slots share ownership of the chain, so they let go first; chain.reset then drops the
        // fixture's own reference while player and api still exist. 40 covers the hosts used here,
        // the highest being 26.
        for (int h = 0; h < 40; ++h)
            player->GetSlot(h).SetProcessor(nullptr);
        chain.reset();
        rig.engine.players.clear();
        currentController = nullptr;
    }

    // A width of 0 makes the chain hide the module's slot. The edit ends when the function
    // returns, so a following Paint sees the finished entry.
    void SetEntry(int host, int id, const std::string& name, float width = 2.0f)
    {
        OndrelPlayer::ScopedRackEdit edit(*player);
        HostEntry& e = edit.Host(host);
        e.slotIndex = host;
        e.moduleId = id;
        e.name = name;
        e.panelWidth = width;
    }

    // A lit module (its slot holds a processor that is not bypassed).
    void AddLitModule(int host, int id, const std::string& name, float width = 2.0f)
    {
        // The entry alone is not enough to light a slot: without a processor the chain shows the
        // module dimmed.
        SetEntry(host, id, name, width);
        player->GetSlot(host).SetProcessor(std::make_shared<playertest::TestHost>());
    }

    // The chain strip: the chain module first, then the module ids.
    void SetChain(const std::vector<int>& ids, int chainIndex = 0)
    {
        OndrelPlayer::ScopedRackEdit edit(*player);
        RouteNode& root = edit.Routes();
        // Only ever grows the root, so other strips already set up are kept.
        if (root.children.size() <= size_t(chainIndex))
            root.children.resize(size_t(chainIndex) + 1);
        RouteNode& strip = root.children[size_t(chainIndex)];
        // The strip node itself stays and only its children are replaced, so the parent the chain
        // module looks up is the same one after a second call.
        strip.children.clear();
        // The chain takes child 0, so the first id in the list becomes child 1, which is position
        // and parameter 1.
        strip.children.emplace_back().moduleId = kChainId;
        for (int id : ids)
            strip.children.emplace_back().moduleId = id;
    }

    void MakeChain(int host = kChainHost)
    {
        // The entry comes before the processor, so the chain's own module id can already be found
        // in the host table.
        SetEntry(host, kChainId, "Chain");
        chain = std::make_shared<ChainProcessor>(*api, host, LoadData{});
        player->GetSlot(host).SetProcessor(chain);
    }

    // The cast is unchecked and valid only once a chain has been made;
    // ProcessorIsNamedChainAndHostsAChainModule checks the type with a dynamic_cast.
    ChainModule& Module() { return *static_cast<ChainModule*>(chain->GetModule()); }

    // One pass with its own mouse state, so a click lasts for exactly one call. By default the
    // pointer is at 0,0 with nothing pressed.
    void Paint(MouseState mouse = MouseState{})
    {
        KeyState keys;
        chain->Paint(panel, display, mouse, keys, &loop);
    }

    // The sprite drawn for slot i (null when the slot was not drawn).
    const Sprite* SlotSprite(int i)
    {
        // A slot is recognised by its own texture. The list is renewed by the next Paint, so a
        // test that needs the position afterwards copies the sprite instead of keeping the
        // pointer.
        for (const Sprite& s : chain->GetModuleAPI()->GetSprites())
            if (s.kind == 0 && s.texture == Module().slotTextures[i])
                return &s;
        return nullptr;
    }

    // Coordinates are cut to whole pixels, so callers aim at the middle of a sprite and not at its
    // edge.
    static MouseState ClickAt(float x, float y)
    {
        MouseState m;
        m.mx = int(x);
        m.my = int(y);
        m.clicked = 1;
        return m;
    }

    bool SlotShows(int i, const char* text) { return Module().slotTextures[i]->HasLabel(text); }
    bool TitleIs(const char* title) { return Module().headerTexture->HasLabel(title); }

    // Members are destroyed from the last to the first, so the chain goes before the player, the
    // api, the controller and the engine it depends on.
    enginetest::EngineRig rig;
    hosttest::RecordingController controller;
    std::unique_ptr<MotherModuleAPI> api;
    std::shared_ptr<OndrelPlayer> player;
    std::shared_ptr<ChainProcessor> chain;
    Sprite panel{200, 400}; // taller than wide: the slots are rows
    Sprite display{200, 100};
    Loop loop;
};
} // namespace

TEST_F(ChainRackTest, ProcessorIsNamedChainAndHostsAChainModule)
{
    MakeChain();
    EXPECT_EQ(chain->GetName(), "Chain");
    EXPECT_EQ(chain->description.toStdString(), "Chain");
    ASSERT_NE(dynamic_cast<ChainModule*>(chain->GetModule()), nullptr);
    EXPECT_NE(chain->GetModuleAPI(), api.get()); // the module gets the host's own API
    EXPECT_EQ(&Module().api, chain->GetModuleAPI());
    EXPECT_EQ(chain->GetModuleKind(), kModuleKindMidi);
    // Port types: 0 enable (4), 1..6 slots (8), 8 input (1).
    EXPECT_EQ(player->GetPortType(kChainHost, 0), 4);
    for (int p = 1; p <= 6; ++p)
        EXPECT_EQ(player->GetPortType(kChainHost, p), 8) << p;
    EXPECT_EQ(player->GetPortType(kChainHost, 8), 1);
    EXPECT_EQ(player->GetPortType(kChainHost, 7), 7); // untouched
}

TEST_F(ChainRackTest, ProcessorRestoresTheModuleFromItsLoadData)
{
    SetEntry(kChainHost, kChainId, "Chain");
    const auto state = ParseState("enable : 0.00\ncolor :\n{\nred : 0.10\ngreen : 0.20\nblue : 0.30\n}\n");
    chain = std::make_shared<ChainProcessor>(*api, kChainHost, LoadData{state.get()});
    // Cut, not rounded: 0.10 * 255 = 25.5 gives 25, 0.20 gives 51, and 0.30 * 255 = 76.5 gives 76.
    // Alpha is not in the text and stays 255.
    EXPECT_EQ(Module().colour, (CanvasColor{25, 51, 76, 255}));
    EXPECT_TRUE(chain->IsBypassed());
    player->GetSlot(kChainHost).SetProcessor(chain);
    EXPECT_TRUE(api->IsHostBypassed(kChainHost)); // the host table asks the chain
}

TEST_F(ChainRackTest, FactoryMakesAChainProcessorByName)
{
    SetEntry(kChainHost, kChainId, "Chain");
    const auto state = ParseState("enable : 0.00\ncolor :\n{\nred : 0.50\ngreen : 0.25\nblue : 1.00\n}\n");
    std::unique_ptr<VSTHostProcessor> made =
        CreateModuleProcessorByName(*api, "Chain", LoadData{state.get()}, rig.engine, PluginHostID(kChainHost));
    auto* host = dynamic_cast<ChainProcessor*>(made.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetName(), "Chain");
    EXPECT_EQ(host->description.toStdString(), "Chain");
    auto* module = dynamic_cast<ChainModule*>(host->GetModule());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(&module->api, host->GetModuleAPI());
    // 0.50 * 255 = 127.5 is cut to 127 and 0.25 * 255 = 63.75 to 63.
    EXPECT_EQ(module->colour, (CanvasColor{127, 63, 255, 255})); // restored from the load data
    EXPECT_TRUE(host->IsBypassed());
    // The name is matched by case, and an unknown one yields null.
    EXPECT_EQ(CreateModuleProcessorByName(*api, "CHAIN", LoadData{}, rig.engine, PluginHostID(kChainHost)), nullptr);
}

TEST_F(ChainRackTest, SlotsShowTheChainsModules)
{
    MakeChain();
    AddLitModule(6, 601, "Chromatic");
    SetEntry(7, 602, "Cabinet:4x12"); // no processor: dimmed
    AddLitModule(8, 603, "Hidden Helper", 0.0f);
    // Slot i shows child i + 1. Slots 3 to 5 thus cover three ways of being empty: a zero id, an
    // id missing from the host table, and a position past the end of the strip.
    SetChain({601, 602, 603, 0, 777}); // an empty position and an id nobody carries
    chain->SetDisplayName();
    EXPECT_TRUE(TitleIs("CHAIN"));
    EXPECT_EQ(Module().firstSlot, 1);
    Paint();

    ChainModule& m = Module();
    // The module points into the player's live route tree, at the strip that contains it and not
    // at its own node.
    EXPECT_EQ(m.chainNode, &player->GetRoutes().children[0]);
    EXPECT_EQ(m.slotCaptions[0], "Chromatic");
    EXPECT_EQ(m.slotDimmed[0], 0);
    EXPECT_TRUE(SlotShows(0, "Chromatic"));
    // The caption keeps the full name from the host table; only the text on the texture is
    // shortened by SlotText.
    EXPECT_EQ(m.slotCaptions[1], "Cabinet:4x12");
    EXPECT_EQ(m.slotDimmed[1], 1);
    EXPECT_TRUE(SlotShows(1, "Cabinet"));
    EXPECT_TRUE(m.slotHidden[2]);
    for (int i = 3; i < 6; ++i)
    {
        EXPECT_EQ(m.slotCaptions[i], "") << i;
        EXPECT_TRUE(SlotShows(i, "")) << i;
    }

    // Drawn: every slot but the hidden one, lit only under the pointer.
    EXPECT_NE(SlotSprite(0), nullptr);
    EXPECT_NE(SlotSprite(1), nullptr);
    EXPECT_EQ(SlotSprite(2), nullptr);
    EXPECT_NE(SlotSprite(5), nullptr);
    // Copied, because the following passes renew the sprite list.
    const Sprite s1 = *SlotSprite(1);
    EXPECT_EQ(s1.meter, 0.0f);
    Paint(MouseState{});
    MouseState hover;
    hover.mx = int(s1.xx + s1.ww / 2);
    hover.my = int(s1.yy + s1.hh / 2);
    Paint(hover);
    EXPECT_EQ(SlotSprite(1)->meter, 1.0f);
    EXPECT_EQ(SlotSprite(0)->meter, 0.0f);

    // Every slot is a cable end of the chain host, parameters 1..6, port type 8.
    int slotEnds = 0;
    // Six includes the hidden slot 2, which is not drawn but still has its cable end.
    for (const ConnectionRecord& c : chain->GetModuleAPI()->GetConnections())
        if (c.host == kChainHost && c.parameter >= 1 && c.parameter <= 6 && c.portType == 8)
            ++slotEnds;
    EXPECT_EQ(slotEnds, 6);

    // A module that becomes bypassed is redrawn dimmed under the same name.
    EXPECT_FALSE(api->IsHostBypassed(6));
    // An empty slot counts as bypassed. The name does not change here, so the redraw has to be
    // triggered by the dimming alone.
    player->GetSlot(6).SetProcessor(nullptr);
    Paint();
    EXPECT_EQ(Module().slotDimmed[0], 1);
    EXPECT_TRUE(SlotShows(0, "Chromatic"));
}

TEST_F(ChainRackTest, FourSlotsOnHostsFrom21)
{
    MakeChain(21);
    // One module more than a four-slot chain can show.
    SetChain({601, 602, 603, 604, 605});
    for (int i = 0; i < 5; ++i)
        AddLitModule(22 + i, 601 + i, "M" + std::to_string(i));
    chain->SetDisplayName();
    Paint();
    EXPECT_EQ(Module().slotCount, 4);
    EXPECT_EQ(Module().slotCaptions[3], "M3");
    EXPECT_EQ(Module().slotCaptions[4], "?"); // beyond the shown slots
    EXPECT_EQ(SlotSprite(4), nullptr);
}

TEST_F(ChainRackTest, WithoutANodeEverySlotIsEmpty)
{
    // Before any panel build, and with an id that is not in the tree.
    MakeChain();
    // Painting before the chain knows its node must work; it turns the initial "?" captions into
    // empty ones.
    Paint();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Module().slotCaptions[i], "") << i;
    EXPECT_EQ(Module().chainNode, nullptr);

    SetChain({601});
    AddLitModule(6, 601, "Chromatic");
    // The chain takes its own id from its host entry, so changing the entry is enough to make the
    // lookup fail.
    SetEntry(kChainHost, 999, "Chain"); // the module's own id is nowhere in the tree
    chain->SetDisplayName();
    Paint();
    EXPECT_EQ(Module().chainNode, nullptr);
    EXPECT_EQ(Module().slotCaptions[0], "");
    EXPECT_TRUE(TitleIs("CHAIN"));

    // A click on a slot without a node closes the editor windows and opens nothing.
    const Sprite s = *SlotSprite(0);
    Paint(ClickAt(s.xx + s.ww / 2, s.yy + s.hh / 2));
    ASSERT_EQ(controller.commands.size(), 1u);
    EXPECT_EQ(controller.commands[0].kind, kCommandCloseAllPluginWindows);
    EXPECT_TRUE(BrowserCalls().empty());
    EXPECT_TRUE(loop.opened.empty());
}

TEST_F(ChainRackTest, MasterStripStartsItsSlotsAtTheSecondModule)
{
    MakeChain();
    SetEntry(6, 601, "Chain"); // child 1 is another chain host
    AddLitModule(7, 602, "Transposer");
    // Child 0 is the chain itself and child 1 the second chain host, so the slots begin at child 2
    // and slot 0 shows 602.
    SetChain({601, 602});
    chain->SetDisplayName();
    EXPECT_TRUE(TitleIs("MASTER"));
    EXPECT_EQ(Module().firstSlot, 2);
    Paint();
    EXPECT_EQ(Module().slotCaptions[0], "Transposer");

    // Cable ends are the parameters of the shown positions.
    bool found = false;
    // The parameter follows the position in the strip and not the slot index: slot 0 is position 2
    // here, hence parameter 2.
    for (const ConnectionRecord& c : chain->GetModuleAPI()->GetConnections())
        found = found || (c.host == kChainHost && c.parameter == 2);
    EXPECT_TRUE(found);

    // A name that merely starts with "Chain" is not a master strip.
    SetEntry(6, 601, "Chains");
    // The other module is judged again on each call, so renaming its entry takes effect here and
    // moves the first slot back to 1.
    chain->SetDisplayName();
    EXPECT_TRUE(TitleIs("CHAIN"));
    EXPECT_EQ(Module().firstSlot, 1);
}

TEST_F(ChainRackTest, AmpExtensionRetitlesTheStrip)
{
    MakeChain();
    AddLitModule(6, 601, "Chromatic");
    SetChain({601});
    chain->SetDisplayName();
    Paint();
    EXPECT_TRUE(TitleIs("CHAIN"));

    AddLitModule(7, 602, "Swell");
    SetChain({601, 602});
    // Painting alone changes the title; SetDisplayName is not called after the module joined the
    // strip.
    Paint();
    EXPECT_TRUE(TitleIs("STRATUM AMP"));
    EXPECT_TRUE(Module().stratumShown);

    SetChain({601});
    Paint();
    EXPECT_TRUE(TitleIs("CHAIN"));
    EXPECT_FALSE(Module().stratumShown);

    // A rename while the extension is in the chain keeps the title.
    SetChain({601, 602});
    Paint();
    chain->SetDisplayName();
    Paint();
    EXPECT_TRUE(TitleIs("STRATUM AMP"));
}

TEST_F(ChainRackTest, AmpExtensionLeavingAMasterStripGivesMasterBack)
{
    MakeChain();
    SetEntry(6, 601, "Chain");
    AddLitModule(7, 602, "Whammy");
    SetChain({601});
    chain->SetDisplayName();
    Paint();
    ASSERT_TRUE(TitleIs("MASTER"));

    SetChain({601, 602});
    Paint();
    EXPECT_TRUE(TitleIs("STRATUM AMP"));
    SetChain({601});
    Paint();
    // The title that comes back depends on the kind of strip. Restoring a fixed "CHAIN" would be
    // wrong for this one.
    EXPECT_TRUE(TitleIs("MASTER"));
}

TEST_F(ChainRackTest, ClickOnAShownSlotClosesEditorsThenOpensTheBrowser)
{
    MakeChain();
    AddLitModule(6, 601, "Chromatic");
    AddLitModule(7, 602, "Hidden", 0.0f);
    AddLitModule(8, 603, "Transposer");
    SetChain({601, 602, 603});
    chain->SetDisplayName();
    Paint();
    // Both sprites are copied now, since each click below is a Paint that renews the list.
    const Sprite slot0 = *SlotSprite(0);
    const Sprite slot2 = *SlotSprite(2);
    ASSERT_EQ(SlotSprite(1), nullptr);

    // The hidden slot lies between the two shown ones: a click there does nothing.
    Paint(ClickAt(slot0.xx + slot0.ww / 2, (slot0.yy + slot2.yy) / 2 + slot0.hh / 2));
    // The click was aimed at the centre of the row halfway between slots 0 and 2. Not even the
    // command that closes the windows is sent for a hidden slot.
    EXPECT_TRUE(controller.commands.empty());
    EXPECT_TRUE(BrowserCalls().empty());

    Paint(ClickAt(slot2.xx + slot2.ww / 2, slot2.yy + slot2.hh / 2));
    ASSERT_EQ(controller.commands.size(), 1u);
    EXPECT_EQ(controller.commands[0].kind, kCommandCloseAllPluginWindows);
    ASSERT_EQ(BrowserCalls().size(), 1u);
    EXPECT_EQ(BrowserCalls()[0].commandsBefore, 1u); // the windows were closed first
    EXPECT_EQ(BrowserCalls()[0].node, &player->GetRoutes().children[0]);
    // Slot 2 plus the first slot, 1: the browser gets the position among the strip's children and
    // not the slot index.
    EXPECT_EQ(BrowserCalls()[0].position, 3);
    EXPECT_EQ(BrowserCalls()[0].api, chain->GetModuleAPI());
    ASSERT_EQ(loop.opened.size(), 1u);
    EXPECT_EQ(loop.opened[0], reinterpret_cast<View*>(&browserToken));

    // A muted click (a widget took it) opens nothing.
    MouseState muted = ClickAt(slot0.xx + slot0.ww / 2, slot0.yy + slot0.hh / 2);
    muted.mute = 1;
    Paint(muted);
    EXPECT_EQ(controller.commands.size(), 1u);

    // Without a registered browser only the windows are closed.
    ChainModule::SetSlotBrowserMaker(nullptr);
    Paint(ClickAt(slot0.xx + slot0.ww / 2, slot0.yy + slot0.hh / 2));
    // The close command is sent whether or not a browser can be made, so the count rises while the
    // number of opened views stays.
    EXPECT_EQ(controller.commands.size(), 2u);
    EXPECT_EQ(loop.opened.size(), 1u);
}

TEST_F(ChainRackTest, DragOnASlotRecordsTheModule)
{
    MakeChain();
    AddLitModule(6, 601, "Chromatic");
    SetEntry(7, 602, ""); // an entry without a name cannot be dragged
    SetChain({601, 602});
    chain->SetDisplayName();
    Paint();
    const Sprite slot0 = *SlotSprite(0);
    const Sprite slot1 = *SlotSprite(1);

    // mx and my hold the place the drag is judged by, dx and dy the distance moved. The same state
    // is reused below, with only the slot and the button changed.
    MouseState drag;
    drag.dragging = 1;
    drag.pressed = 1;
    drag.mx = int(slot1.xx + slot1.ww / 2);
    drag.my = int(slot1.yy + slot1.hh / 2);
    drag.dx = 40;
    drag.dy = -30;
    Paint(drag);
    int id = 0;
    Sprite recorded;
    EXPECT_FALSE(api->GetDragRecord(id, recorded));

    drag.rightButton = 1;
    drag.mx = int(slot0.xx + slot0.ww / 2);
    drag.my = int(slot0.yy + slot0.hh / 2);
    Paint(drag);
    EXPECT_FALSE(api->GetDragRecord(id, recorded)); // right-button drags move nothing

    drag.rightButton = 0;
    Paint(drag);
    ASSERT_TRUE(api->GetDragRecord(id, recorded));
    EXPECT_EQ(id, 601);
    EXPECT_EQ(recorded.texture, Module().slotTextures[0]);
    // The record is stored unlit, although a pointer over a slot normally sets its meter to 1.
    EXPECT_EQ(recorded.meter, 0.0f);
    EXPECT_FLOAT_EQ(recorded.ww, slot0.ww);
    EXPECT_FLOAT_EQ(recorded.hh, slot0.hh);
    // The picture is centred on the pointer plus the drag distance, here 40 to the right and 30
    // up, and keeps the size of the slot.
    EXPECT_FLOAT_EQ(recorded.xx + recorded.ww / 2, float(drag.mx + drag.dx));
    EXPECT_FLOAT_EQ(recorded.yy + recorded.hh / 2, float(drag.my + drag.dy));
    EXPECT_TRUE(controller.commands.empty());
}

TEST_F(ChainRackTest, ColourWheelOpensOnTheSpotAndSetsTheHostColour)
{
    MakeChain();
    SetChain({});
    chain->SetDisplayName();
    Paint();
    EXPECT_FALSE(Module().colourEditing);

    // A click in the top tenth and right fifth opens the wheel.
    Paint(ClickAt(panel.ww * 0.9f, panel.hh * 0.05f));
    // On the 200 by 400 panel the click was at 180, 20, inside the area right of 160 and above 40.
    ASSERT_TRUE(Module().colourEditing);
    // Has to repeat the module's own layout step for step, because the sprite is then looked for
    // by exact position.
    const Sprite wheel = panel.BottomPart(0.89f).FitAspectTop(1.0f);
    bool wheelDrawn = false;
    for (const Sprite& s : chain->GetModuleAPI()->GetSprites())
        wheelDrawn = wheelDrawn || (s.texture == Module().wheelTexture && s.xx == wheel.xx && s.yy == wheel.yy);
    EXPECT_TRUE(wheelDrawn);
    EXPECT_FALSE(Module().wheelTexture->IsEmpty());

    // A click on the ring picks the hue; the host table takes the colour.
    Module().hue = 0.0f;
    const float hueBefore = Module().hue;
    Paint(ClickAt(wheel.xx + wheel.ww * 0.97f, wheel.yy + wheel.hh * 0.5f));
    EXPECT_NE(Module().hue, hueBefore);
    EXPECT_EQ(player->GetHost(kChainHost).colour, Module().colour);
    // The colour uses the saturation less 0.25, so a member value of 0.75 gives 0.5.
    EXPECT_EQ(Module().colour, CanvasColor::FromHSV(Module().hue, Module().saturation - 0.25f, Module().value, 1.0f));

    // While the wheel is open a slot click opens no browser.
    AddLitModule(6, 601, "Chromatic");
    SetChain({601});
    // This pass loads the new module into slot 0. Its pointer must be inside the panel, or the
    // wheel would close before the click is tried.
    Paint(MouseState{}); // pointer at 0,0: inside the panel
    ASSERT_TRUE(Module().colourEditing);
    const Sprite slot0 = *SlotSprite(0);
    Paint(ClickAt(slot0.xx + slot0.ww / 2, slot0.yy + slot0.hh / 2));
    // The open wheel takes the click entirely: the editor windows are not closed either.
    EXPECT_TRUE(controller.commands.empty());
    EXPECT_TRUE(BrowserCalls().empty());
    ASSERT_TRUE(Module().colourEditing);

    // Leaving the panel closes it.
    MouseState outside;
    outside.mx = int(panel.ww) + 10;
    outside.my = 10;
    Paint(outside);
    EXPECT_FALSE(Module().colourEditing);
}

TEST_F(ChainRackTest, EnableSwitchIsACableEndAndFollowsTheParameter)
{
    MakeChain();
    SetChain({});
    chain->SetDisplayName();
    Paint();
    bool enableEnd = false;
    for (const ConnectionRecord& c : chain->GetModuleAPI()->GetConnections())
        enableEnd = enableEnd || (c.host == kChainHost && c.parameter == 0 && c.portType == 4);
    EXPECT_TRUE(enableEnd);
    // Gives -1 when the switch was not drawn, which cannot be confused with its off value 0 or its
    // on value 1.
    auto enableMeter = [&] {
        for (const Sprite& s : chain->GetModuleAPI()->GetSprites())
            if (s.texture == Module().parameterTextures[0])
                return s.meter;
        return -1.0f;
    };
    EXPECT_EQ(enableMeter(), 1.0f);
    // Written straight to the player's parameter block without telling the module, so the next
    // Paint has to read the value afresh.
    player->GetParameterBlock(kChainHost)[0].SetValue(0.0);
    Paint();
    EXPECT_EQ(enableMeter(), 0.0f);
}
