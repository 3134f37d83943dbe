// "Soundstage": made from its description, the sources and trails shown only
// while rack slot 0 holds a module, source 0 picked by a double click while a
// later slot holds one, trails replayed back and forth with the engine's
// block index, a drag of at most 256 points, the private records a release
// resets, the parameter faces, and audio and notes passing unchanged.
#include "tests/engine/PlayerTestSupport.h"
#include "tests/framework/ModuleFactoryFixture.h"
#include "tests/modules/midi/MidiModuleTestSupport.h"

#include "core/CanvasColor.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "modules/audio/SoundstageModule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

// Named, not anonymous: the unity build puts these files together with
// others that have helpers of the same names.
namespace soundstagetest
{
using Soundstage::SoundstageModule;

// The inner sprite is the 1000 x 600 parent and the four fractions are taken of it. Every pointer
// position and expected rectangle in these tests starts from this panel, so it must stay the one
// that Paint hands to PaintBody.
Sprite Panel()
{
    return Sprite(Sprite(1000, 600), 0.1f, 0.1f, 0.4f, 0.8f); // 400 x 480 at (100, 60)
}

// Goes through Color so that the test depends on no channel order inside CanvasColor. Alpha counts
// too: the same hue with another opacity is a different colour here.
bool SameColour(const CanvasColor& c, uint32_t argb)
{
    const CanvasColor e = Color(argb);
    return c.r == e.r && c.g == e.g && c.b == e.b && c.a == e.a;
}

struct Stage
{
    Stage() : apis(48000, 128), module(apis.proxy, rig.engine)
    {
        // The module is given the engine, not the player, so the player has to be in the engine's
        // list for changes to its slots to reach the module.
        rig.engine.players.push_back(rig.player);
        // Slot 1 must start empty: the picking test needs a state where slot 0 alone is filled,
        // and Fill is the only other thing here that puts a module in a slot.
        rig.player->GetSlot(1).SetProcessor(nullptr); // the rig's tracker
        module.BuildPanel("Soundstage");
    }
    // A destructor's body runs before the members are destroyed, so the engine no longer lists the
    // player by the time the module, the interfaces and the rig go.
    ~Stage() { rig.engine.players.clear(); }

    void Fill(int slot) { rig.player->GetSlot(slot).SetProcessor(std::make_shared<playertest::TestHost>()); }
    void Paint(MouseState& mouse, int blockIndex = 0)
    {
        // The block index is set first because the trail point shown depends on it, and the old
        // sprites go so that Shown and Lines count this paint alone. PaintBody also handles the
        // pointer, so painting is how these tests send input.
        rig.engine.SetBlockIndex(blockIndex);
        apis.proxy.ClearSprites();
        module.PaintBody(Panel(), mouse, nullptr);
    }
    void Paint(int blockIndex = 0)
    {
        MouseState away;
        // Far outside the panel, so this overload draws without touching any control.
        away.mx = away.my = -1000;
        Paint(away, blockIndex);
    }
    // The pointer over a point of the stage (fractions of it).
    static MouseState At(float fx, float fy)
    {
        const Sprite stage = SoundstageModule::StageRect(Panel());
        MouseState m;
        // Rounds to a whole pixel, so the fraction read back from a trail can be up to half a
        // pixel off the one asked for. Checks on such values need a tolerance.
        m.mx = int32_t(std::lround(stage.xx + fx * stage.ww));
        m.my = int32_t(std::lround(stage.yy + fy * stage.hh));
        return m;
    }
    static MouseState DoubleClickAt(float fx, float fy)
    {
        MouseState m = At(fx, fy);
        m.pressed = 1;
        // The click count travels in this field: 2 for a double click, while the picking test
        // sends 1 for a single one.
        m.justPressed = 2;
        return m;
    }
    // How many sprites show parameter i's texture.
    int Shown(int i)
    {
        int n = 0;
        // The null check matters: without it a parameter that has no texture would match every
        // textured sprite that has none either.
        for (const Sprite& s : apis.proxy.GetSprites())
            if (s.kind == kSpriteTexture && s.texture != nullptr && s.texture == module.parameterTextures[i])
                ++n;
        return n;
    }
    int Lines()
    {
        int n = 0;
        // Tests one bit of the kind, where Shown compares the whole value, so a line that carries
        // further flags is still counted.
        for (const Sprite& s : apis.proxy.GetSprites())
            n += (s.kind & kSpriteStyledLine) != 0 ? 1 : 0;
        return n;
    }

    // Declaration order is construction order. The module's constructor takes the proxy and the
    // engine, so rig and apis must stay above it; destruction then runs the other way and the
    // module goes first.
    playertest::PlayerRig rig;
    effecttest::Apis apis;
    SoundstageModule module;
};

// Drags source 0 (picked first) through `points` positions and releases.
void DragSourceZero(Stage& s, int points)
{
    // The pick works only if the caller has filled slot 0 and a later slot. The source is still
    // held when this function returns: each caller paints its own release, one as dragRelease and
    // one as a plain click.
    MouseState press = Stage::DoubleClickAt(0.3f, 0.5f); // source 0 rests at (0.3, 0.5)
    s.Paint(press);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(s.module.selected, 0);
    for (int k = 1; k < points; ++k)
    {
        // The pointer position stays at the press point and only dx and dy move, so a trail point
        // is the press point plus the offset. With points = 1 the loop does not run and the press
        // is the whole trail.
        MouseState drag = press;
        drag.justPressed = 0;
        drag.dragging = 1;
        // The remainders keep the drag close to the press point while still moving it at each
        // step: k = 49 gives dx 49, k = 50 gives 0, k = 256 gives 6.
        drag.dx = k % 50;
        drag.dy = -(k % 30);
        s.Paint(drag);
    }
}

class SoundstageFactory : public factorytest::ModuleFactoryFixture
{
};

TEST_F(SoundstageFactory, IsMadeFromItsDescriptionOnly)
{
    // Both the built-in format name and an empty one must lead to the module.
    for (const char* format : {"Built-in", ""})
    {
        juce::String error;
        auto made = CreateProcessorForDescription(api, engine, factorytest::Describe(format, "Soundstage"), LoadData{},
                                                  PluginHostID(9), error);
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr) << format << ": " << error;
        EXPECT_EQ(host->GetName(), "Soundstage");
        auto* stage = dynamic_cast<SoundstageModule*>(host->GetModule());
        ASSERT_NE(stage, nullptr);
        EXPECT_EQ(stage->kind, 1);
        EXPECT_EQ(stage->GetPanelStyle().width, 4.0f);
    }
    // The lookup by name alone gives nothing for this module, so a caller that has just the name
    // must build a description first.
    EXPECT_EQ(CreateModuleProcessorByName(api, "Soundstage", LoadData{}, engine, PluginHostID(9)), nullptr);
}

TEST(Soundstage, AnEmptySlotZeroHidesSourcesAndTrails)
{
    Stage s;
    // An odd index, at which the trails do show once slot 0 is filled (see below). The zero counts
    // therefore come from the empty slot and not from the blinking.
    s.Paint(1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.Shown(i), 0) << i;
    EXPECT_EQ(s.Lines(), 0);
    // The caption and the four controls remain.
    int captions = 0;
    for (const Sprite& sprite : s.apis.proxy.GetSprites())
        captions += sprite.kind == kSpriteTexture && SameColour(sprite.color, 0xFFB0B000) &&
                            sprite.texture != nullptr && sprite.texture->HasLabel("INCOMPLETE/PREVIEW")
                        ? 1
                        : 0;
    EXPECT_EQ(captions, 1);
    for (int i : {4, 5, 6, 9})
        EXPECT_EQ(s.Shown(i), 1) << i;

    s.Fill(0);
    s.Paint(1); // one trail point each, shown at odd block indexes
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.Shown(i), 1) << i;
    EXPECT_EQ(s.Lines(), 3);
    // Only the block index changed, so the missing lines are the even half of the blink.
    s.Paint(2);
    EXPECT_EQ(s.Lines(), 0);
}

TEST(Soundstage, SourceZeroIsPickedOnlyByADoubleClickWhileALaterSlotHoldsAModule)
{
    Stage s;
    s.Fill(0);
    // Source 0 rests at (0.3, 0.5): its handle spans 0.2..0.4, 0.4..0.6.
    MouseState twice = Stage::DoubleClickAt(0.3f, 0.5f);
    s.Paint(twice);
    EXPECT_EQ(s.module.selected, -1); // slots 1..99 empty
    EXPECT_EQ(s.module.sources[0].count, 1);

    // A slot far from the start, so a search that looked at just the first few would fail here.
    s.Fill(57);
    MouseState once = Stage::At(0.3f, 0.5f);
    once.pressed = 1;
    once.justPressed = 1;
    s.Paint(once);
    EXPECT_EQ(s.module.selected, -1);
    MouseState released = Stage::At(0.3f, 0.5f);
    released.clicked = 1;
    s.Paint(released);
    EXPECT_EQ(s.module.selected, -1);

    // Both slot conditions and the double click are met now. The position is the one thing wrong,
    // so it alone explains the -1.
    MouseState off = Stage::DoubleClickAt(0.7f, 0.5f); // source 2's handle
    s.Paint(off);
    EXPECT_EQ(s.module.selected, -1);

    // Built afresh because Paint takes the state by reference and the earlier call may have
    // changed it.
    twice = Stage::DoubleClickAt(0.3f, 0.5f);
    s.Paint(twice);
    EXPECT_EQ(s.module.selected, 0);
    EXPECT_TRUE(s.module.sources[0].active);
    EXPECT_EQ(s.module.sources[0].count, 1); // the trail began anew where the pointer is
    EXPECT_NEAR(s.module.sources[0].trail[0][0], 0.3f, 0.01f);
    EXPECT_EQ(s.Shown(0), 0); // a dragged source shows no handle
}

TEST(Soundstage, ATrailWalksBackAndForthWithTheBlockIndex)
{
    XYPadControl* source = nullptr;
    Stage s;
    source = &s.module.sources[1];
    // Written by hand with x = 0.2, 0.5 and 0.8, so the x of a shown point tells which index was
    // chosen.
    source->count = 3;
    for (int k = 0; k < 3; ++k)
    {
        source->trail[k][0] = 0.2f + 0.3f * float(k);
        source->trail[k][1] = 0.5f;
    }
    // Three points repeat every 2 * 3 - 1 = 5 blocks: 0, 1, 2, 2, 1. The far end is shown twice in
    // a row and the start once, so block 5 is back at 0 and block 9 falls on the same step as
    // block 4.
    const int expected[] = {0, 1, 2, 2, 1, 0, 1, 2, 2, 1};
    for (int b = 0; b < 10; ++b)
    {
        EXPECT_EQ(SoundstageModule::ShownIndex(3, b), expected[b]) << b;
        const Sprite::Point p = SoundstageModule::ShownPoint(*source, b);
        EXPECT_FLOAT_EQ(p.x, 0.2f + 0.3f * float(expected[b])) << b;
    }
    XYPadControl empty(s.module);
    // Reaches the case of no points at all: the answer is the middle of the stage, and no trail
    // entry is needed for it.
    empty.count = 0;
    EXPECT_FLOAT_EQ(SoundstageModule::ShownPoint(empty, 7).x, 0.5f);
    EXPECT_FLOAT_EQ(SoundstageModule::ShownPoint(empty, 7).y, 0.5f);

    // The handle of source 1 is drawn at its shown point.
    s.Fill(0);
    s.Paint(4);
    const Sprite stage = SoundstageModule::StageRect(Panel());
    // Block index 4 picks trail[1], at x = 0.5. The exact comparison below can hold because this
    // rectangle comes from the module's own HandleRect with the same stage and point.
    const Sprite handle = SoundstageModule::HandleRect(stage, SoundstageModule::ShownPoint(*source, 4));
    bool found = false;
    for (const Sprite& sprite : s.apis.proxy.GetSprites())
        found |= sprite.texture == s.module.parameterTextures[1] && sprite.xx == handle.xx && sprite.yy == handle.yy;
    EXPECT_TRUE(found);
}

TEST(Soundstage, TheDragKeepsTheLast256PointsAndItsReleaseResetsThePrivateRecords)
{
    Stage s;
    s.Fill(0);
    s.Fill(3);
    // One point more than the trail holds: the press and 256 drag steps, so exactly one has to go.
    DragSourceZero(s, 257);
    EXPECT_EQ(s.module.sources[0].count, 256);
    // The press point (k = 0) went; the oldest kept is k = 1, one pixel on.
    const Sprite stage = SoundstageModule::StageRect(Panel());
    const MouseState press = Stage::At(0.3f, 0.5f);
    EXPECT_NEAR(s.module.sources[0].trail[0][0], (float(press.mx + 1) - stage.xx) / stage.ww, 1e-4f);
    // Step 256 has dx = 256 % 50 = 6, six pixels right of the press. The tolerance is far below
    // one pixel, so a trail shifted by a single entry would fail.
    EXPECT_NEAR(s.module.sources[0].trail[255][0], (float(press.mx + 256 % 50) - stage.xx) / stage.ww, 1e-4f);
    // Still untouched during the drag; the release below is what changes the kinds.
    EXPECT_EQ(s.module.privateRecords[0].kind, 0);
    MouseState release = Stage::At(0.3f, 0.5f);
    release.dragRelease = 1;
    s.Paint(release);
    EXPECT_EQ(s.module.selected, -1);
    EXPECT_FALSE(s.module.sources[0].active);
    EXPECT_EQ(s.module.privateRecords[0].kind, 100);
    EXPECT_EQ(s.module.privateRecords[1].kind, 101);
}

TEST(Soundstage, ReleasingAfterOnePointKeepsThePrivateRecords)
{
    Stage s;
    s.Fill(0);
    s.Fill(3);
    DragSourceZero(s, 1);
    // Copied after the pick and before the release, because the pick itself has already written
    // the pointer's x into the first record.
    const ParameterRecord x = s.module.privateRecords[0], y = s.module.privateRecords[1];
    EXPECT_NEAR(x.x1, 0.3f, 0.01f);
    MouseState release = Stage::At(0.3f, 0.5f);
    release.clicked = 1;
    s.Paint(release);
    EXPECT_EQ(s.module.selected, -1);
    EXPECT_EQ(std::memcmp(&s.module.privateRecords[0], &x, sizeof x), 0);
    EXPECT_EQ(std::memcmp(&s.module.privateRecords[1], &y, sizeof y), 0);
}

TEST(Soundstage, ParameterFacesFollowTheirTable)
{
    Stage s;
    ASSERT_TRUE(s.apis.proxy.ConnectParameters(8, 2, 5, 1)); // parameter 1 follows host 8's parameter 2
    // The half grey plate with alpha 230 is looked for as four raw bytes in the drawing data.
    CanvasColor plate = ColorGrey(0.5f);
    plate.a = 230;
    for (int i = 0; i < 24; ++i)
    {
        SecretTexture face(1);
        s.module.DrawParameter(i, &face, false);
        // Parameter 1 is left out because the cable made above gives it another face.
        const bool knob = i <= 4 && i != 1;
        EXPECT_EQ(face.HasLabel("..."), knob) << i;
        EXPECT_EQ(face.IsEmpty(), i >= 20) << i;
        const DrawList& layer = *face.GetLayer(0);
        const uint8_t bytes[4] = {plate.r, plate.g, plate.b, plate.a};
        bool grey = false;
        // Looks at every byte offset, so it needs no knowledge of how the draw list is laid out.
        // The bound also copes with a buffer shorter than four bytes, where the loop does not run.
        for (int32_t k = 0; k + 4 <= layer.buffer.size; ++k)
            grey |= std::memcmp(layer.buffer.data + k, bytes, 4) == 0;
        EXPECT_EQ(grey, i >= 10 && i <= 19) << i;
    }
    // A dial and a button face differ from a knob's.
    SecretTexture button(1), dial(1);
    s.module.DrawParameter(5, &button, false);
    s.module.DrawParameter(9, &dial, false);
    EXPECT_NE(button.GetLayer(1)->buffer.size, 0);
    EXPECT_NE(dial.GetLayer(1)->buffer.size, 0);
}

TEST(Soundstage, AudioAndNotesPassUnchanged)
{
    Stage s;
    s.module.Prepare(true, 48000, 128);
    EXPECT_EQ(s.module.sampleRate, 48000.0);
    SignalBlock block(128);
    block.Reserve();
    auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
    for (int i = 0; i < 128; ++i)
    {
        // The channels differ in sign and slope, so a swap, a mix to mono or a gain would show.
        stereo->left[i] = 0.01f * float(i);
        stereo->right[i] = -0.02f * float(i);
    }
    OndrelFrame frame;
    frame.notes.AddVoice(7, 52, 90.0f, 0);
    // The same pointer must come back: the frame is handed on, not replaced by another.
    EXPECT_EQ(s.module.ProcessNoteFrame(&frame), &frame);
    EXPECT_EQ(s.module.ProcessAudioFrame(block, &frame), &frame);
    const SignalBlock::StereoArea* out = block.AsStereo();
    for (int i = 0; i < 128; ++i)
    {
        // Exact equality is right here, as the same float expression filled the block and nothing
        // may have touched it since.
        ASSERT_EQ(out->left[i], 0.01f * float(i));
        ASSERT_EQ(out->right[i], -0.02f * float(i));
    }
    EXPECT_EQ(frame.notes.count, 1);
    // False means there is no state to store for this module.
    EXPECT_FALSE(s.module.SaveState(*std::make_unique<ByteBuffer>(), nullptr));
}
} // namespace soundstagetest
