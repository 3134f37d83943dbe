// The keyboard module: octaves from the panel's aspect, the lowest key from
// the frame, the pointer note (level and brightness from the press height,
// drags from key to key, a full frame), the "4D MPE" dots following bends,
// parameter 1 following the notes, the look's state and its start from the
// patch name, the pointer-event queue between two threads, the factory rows
// of both modules, and no allocation in the audio pass.
#include "MidiModuleTestSupport.h"

#include "engine/VSTHostProcessor.h"
#include "framework/ModuleFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"
#include "framework/PatchInfo.h"
#include "modules/midi/ChordNameModule.h"
#include "modules/midi/KeyboardLayout.h"
#include "modules/midi/KeyboardModule.h"
#include "tests/framework/FactoryTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using miditest::InputStream;
using miditest::ParsedState;

namespace
{
// Stands in for the host side that a module asks for its patch. The field is public and handed out
// by reference, so a test can change info.path between two modules and the next one built sees the
// new name.
class PatchAPI : public miditest::TableAPI
{
public:
    const PatchInfo& GetPatchInfo() override { return info; }
    PatchInfo info;
};

// Drives the module the way its two callers do. Press and Hover paint the panel, which updates
// heldKey at once, and Block then runs one audio frame, where the change shows up as a voice. A
// test that checks notes therefore needs a Block after each paint, and voices keep ageing from one
// Block to the next.
class KeyboardTest : public ::testing::Test
{
protected:
    // A panel exactly 3.3 times wider than high: two octaves (14 white keys
    // of 3300 / 14 pixels) fill it.
    const Sprite panel{3300, 1000};

    // One paint with the button held at (x, y), dragged by (dx, 0).
    void Press(KeyboardModule& m, int x, int y, int dx = 0)
    {
        MouseState mouse;
        mouse.pressed = 1;
        mouse.mx = x;
        mouse.my = y;
        // The press position stays in mx and the travel goes in dx, so a press at 50 with dx 250
        // points at pixel 300. With keys 3300 / 14 = 235.7 pixels wide that is 1.27 keys, the
        // second white key.
        mouse.dx = dx;
        mouse.dragging = dx != 0 ? 1 : 0;
        proxy.ClearSprites();
        m.PaintBody(panel, mouse, nullptr);
    }
    // Paints with the button up. This ends a note when the pointer is off the held key, but not
    // while it still rests on that key.
    void Hover(KeyboardModule& m, int x, int y)
    {
        MouseState mouse;
        mouse.mx = x;
        mouse.my = y;
        proxy.ClearSprites();
        m.PaintBody(panel, mouse, nullptr);
    }
    OndrelFrame* Block(KeyboardModule& m) { return m.ProcessAudioFrame(block, &input.frame); }

    // Must stay above proxy, which takes its address: members are built in this order and
    // destroyed in reverse, so the parent outlives the proxy.
    PatchAPI parent;
    SecretModuleAPI proxy{&parent, 5};
    SignalBlock block;
    InputStream input;
};

TEST(KeyboardLayout, OctavesLowestKeysAndPositions)
{
    struct OctaveCase
    {
        float w, h;
        int octaves;
    };
    // At 3.3 to 1 for two octaves, one octave takes a ratio of 1.65. A ratio of 3 gives 1.82 and
    // must yield 2, and 4.5 gives 2.73 and must yield 3. The extremes stay within 1 to 7 octaves,
    // and a height of zero yields 1 instead of a division by zero.
    for (const OctaveCase& c : {OctaveCase{300, 100, 2}, OctaveCase{100, 100, 1}, OctaveCase{450, 100, 3},
                                OctaveCase{10000, 100, 7}, OctaveCase{10, 100, 1}, OctaveCase{100, 0, 1}})
        EXPECT_EQ(KeyboardLayout::OctavesFor(c.w, c.h), c.octaves) << c.w << " x " << c.h;

    struct LowCase
    {
        int lowestNote, key;
    };
    // The result is the nearest C strictly below the note, so that a C never sits on the panel's
    // edge: 37 gives 36, but 36 itself gives 24. It never goes below 24, as the case of note 0
    // shows.
    for (const LowCase& c : {LowCase{40, 36}, LowCase{49, 48}, LowCase{28, 24}, LowCase{36, 24}, LowCase{37, 36},
                             LowCase{48, 36}, LowCase{0, 24}})
        EXPECT_EQ(KeyboardLayout::LowestKeyFor(c.lowestNote), c.key) << c.lowestNote;

    // White keys from C: C D E F G A B C.
    const int whites[] = {36, 38, 40, 41, 43, 45, 47, 48};
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(KeyboardLayout::WhiteKeyNote(j, 36), whites[j]);
    // White key 50 is seven octaves and one key up, 108 + 84 + 2 = 194. That is past the MIDI
    // range of 0 to 127, so -1 marks it as no note.
    EXPECT_EQ(KeyboardLayout::WhiteKeyNote(50, 108), -1);
    const float positions[] = {0, 0.5f, 1, 1.5f, 2, 3, 3.5f, 4, 4.5f, 5, 5.5f, 6, 7};
    // Positions count in white key widths. A black key sits half a width after its left neighbour,
    // while E to F (steps 4 and 5) is a full width because no black key lies between them.
    for (int s = 0; s <= 12; ++s)
        EXPECT_EQ(KeyboardLayout::NotePosition(36 + s, 36), positions[s]) << s;
    EXPECT_EQ(KeyboardLayout::NotePosition(35, 36), -1.0f);
    EXPECT_FLOAT_EQ(KeyboardLayout::PitchPosition(40.5f, 36), 2.5f); // between E and F

    // Black keys take the upper 63 % around them; the white key the rest.
    float top = 0.0f;
    // The x and y arguments are fractions of the whole keyboard. The last argument receives how
    // far down the found key the point is, measured on that key's own height, so 0.3 on a black
    // key 0.63 high becomes 0.476, while on a white key the value stays as it is.
    EXPECT_EQ(KeyboardLayout::KeyAt(0.9f / 14.0f, 0.3f, 14, 36, top), 37);
    EXPECT_FLOAT_EQ(top, 0.3f / 0.63f);
    EXPECT_EQ(KeyboardLayout::KeyAt(0.9f / 14.0f, 0.7f, 14, 36, top), 36);
    EXPECT_FLOAT_EQ(top, 0.7f);
    EXPECT_EQ(KeyboardLayout::KeyAt(2.9f / 14.0f, 0.3f, 14, 36, top), 40) << "no black key after E";
    EXPECT_EQ(KeyboardLayout::KeyAt(0.96f / 14.0f, 0.8f, 14, 36, top), 0) << "the gap between two keys";
}

TEST_F(KeyboardTest, PanelShowsOctavesByItsAspect)
{
    ParsedState keys("type : 0\n");
    KeyboardModule m(proxy, keys.data);
    struct Case
    {
        Sprite panel;
        int whiteKeys;
    };
    // The expected counts are octaves times seven white keys. The second panel has a ratio of 50
    // and stops at the limit of seven octaves, 49 keys.
    for (const Case& c : {Case{Sprite(300, 100), 14}, Case{Sprite(5000, 100), 49}, Case{Sprite(100, 100), 7}})
    {
        proxy.ClearSprites();
        MouseState mouse;
        m.PaintBody(c.panel, mouse, nullptr);
        int white = 0;
        for (const Sprite& s : proxy.GetSprites())
            white += s.texture == m.whiteKey ? 1 : 0;
        EXPECT_EQ(white, c.whiteKeys);
    }
}

TEST_F(KeyboardTest, LowestKeyFollowsTheFrame)
{
    KeyboardModule m(proxy, LoadData{});
    // Before the first audio frame there is no lowest note to follow, so the module starts from
    // 36.
    EXPECT_EQ(m.lowestKey.load(), 36);
    for (auto [lowest, key] : {std::pair{40, 36}, std::pair{49, 48}, std::pair{28, 24}})
    {
        input.frame.lowestNote = lowest;
        Block(m);
        EXPECT_EQ(m.lowestKey.load(), key);
    }
}

TEST_F(KeyboardTest, PressHeightSetsLevelAndBrightness)
{
    struct Case
    {
        int y; // pixels from the key's top (the key is 1000 high)
        bool sounds;
        float velocity;
        float brightness;
    };
    // Velocity is 128 times the fraction down the key and brightness is one minus that fraction: y
    // = 100 gives 128 * 0.1 = 12.8 and 1 - 0.1 = 0.9. The bottom row, 999, stays just below 128.
    const Case cases[] = {
        {0, false, 0.0f, 0.0f}, // the very top edge: velocity 0 starts nothing
        {100, true, 12.8f, 0.9f},
        {500, true, 64.0f, 0.5f},
        {999, true, 127.872f, 0.001f},
    };
    for (const Case& c : cases)
    {
        KeyboardModule m(proxy, LoadData{});
        Press(m, 50, c.y); // white key C 36, left of the black key's area
        // The key counts as held even in the top edge case, where velocity 0 keeps a voice from
        // starting. Held key and sounding voice are separate states.
        EXPECT_EQ(m.heldKey, 36);
        OndrelFrame* out = Block(m);
        ASSERT_EQ(out->notes.count, c.sounds ? 1 : 0) << c.y;
        if (!c.sounds)
            continue;
        const FrameVoice& v = out->notes.voices[0];
        EXPECT_EQ(v.note, 36);
        EXPECT_EQ(v.age, 1);
        EXPECT_NEAR(v.velocity, c.velocity, 1e-3);
        EXPECT_NEAR(v.brightness.Newest(), c.brightness, 1e-5);
        EXPECT_FLOAT_EQ(v.pitch.Newest(), 36.0f);
        // Held: the same voice goes on, one frame older.
        Press(m, 50, c.y);
        out = Block(m);
        ASSERT_EQ(out->notes.count, 1);
        EXPECT_EQ(out->notes.voices[0].id, v.id);
        EXPECT_EQ(out->notes.voices[0].age, 2);
        // The pointer leaves the keyboard: released.
        Hover(m, 50, 2000);
        EXPECT_EQ(m.heldKey, 0);
        EXPECT_EQ(Block(m)->notes.count, 0);
    }
}

TEST_F(KeyboardTest, DraggingOntoTheNextKeySwapsNotesInOneFrame)
{
    KeyboardModule m(proxy, LoadData{});
    Press(m, 50, 800);
    OndrelFrame* out = Block(m);
    ASSERT_EQ(out->notes.count, 1);
    // The id is copied out because the next Block produces a new frame, and the voice seen here
    // must not be read after that.
    const int32_t first = out->notes.voices[0].id;
    Press(m, 50, 800, 250); // now over D 38
    EXPECT_EQ(m.heldKey, 38);
    out = Block(m);
    // One voice, not two: the old note leaves in the same frame in which the new one starts with
    // age 1 and its own id.
    ASSERT_EQ(out->notes.count, 1);
    EXPECT_EQ(out->notes.voices[0].note, 38);
    EXPECT_EQ(out->notes.voices[0].age, 1);
    EXPECT_NE(out->notes.voices[0].id, first);

    // Releasing the button over the held key keeps it; hovering another key
    // ends it.
    Hover(m, 300, 800);
    EXPECT_EQ(Block(m)->notes.count, 1);
    Hover(m, 50, 800);
    EXPECT_EQ(Block(m)->notes.count, 0);
}

TEST_F(KeyboardTest, InputVoicesPassAndAFullFrameGetsNoPointerNote)
{
    // A frame has room for 8 voices. Seven input voices leave one slot for the pointer note 36.
    // Eight leave none, so the last voice is still the input's 60 + 7 = 67.
    for (int voices : {7, 8})
    {
        KeyboardModule m(proxy, LoadData{});
        input = InputStream();
        for (int i = 0; i < voices; ++i)
            input.Strike(i + 1, 60.0f + static_cast<float>(i));
        Press(m, 50, 800);
        OndrelFrame* out = Block(m);
        ASSERT_EQ(out->notes.count, 8);
        EXPECT_EQ(out->notes.voices[out->notes.count - 1].note, voices == 7 ? 36 : 67);
        for (int i = 0; i < voices; ++i)
            EXPECT_EQ(out->notes.voices[i].id, i + 1); // unchanged input voices first
    }
}

TEST_F(KeyboardTest, DotsFollowBendsInTheMpeLook)
{
    KeyboardModule m(proxy, LoadData{}); // no patch name: "4D MPE"
    ASSERT_EQ(m.type.load(), 1);
    OndrelFrame shown;
    shown.durationInMs = 2.0f;
    // The third pitch lies midway between the others and shares the integer note 48 with the
    // first, so its dot can only be placed right from the bent pitch. Multiplying by 10 gives the
    // ids 480, 490 and 485, which keeps them distinct.
    for (float pitch : {48.0f, 49.0f, 48.5f})
    {
        FrameVoice* v = shown.notes.AppendVoice();
        v->Start(static_cast<int32_t>(pitch * 10), static_cast<int32_t>(pitch), pitch, 100.0f, 0.5f, 0, 0);
    }
    // Has to come before the paint, since the dots are drawn from the notes observed last.
    m.ObserveFrame(&shown);
    MouseState mouse;
    proxy.ClearSprites();
    m.PaintBody(panel, mouse, nullptr);
    std::vector<float> centres;
    for (const Sprite& s : proxy.GetSprites())
        if (s.texture == m.dot)
            centres.push_back(s.xx + s.ww / 2);
    ASSERT_EQ(centres.size(), 3u);
    EXPECT_NEAR(centres[2], (centres[0] + centres[1]) / 2, 0.01f);
    EXPECT_GT(centres[1], centres[0]);
    // 48 is the second C from 36: its column is white key 7 of 14.
    EXPECT_NEAR(centres[0], 7.5f * 3300.0f / 14.0f, 0.5f);
    // Parameter 1 moves from 0.5 towards the notes' place, (48.5 - 36) / 24.
    EXPECT_GT(m.modulations[1].Value(), 0.5);
}

TEST_F(KeyboardTest, LookIsSavedAndStartsFromThePatchName)
{
    struct Case
    {
        const char* state;
        int type;
    };
    // Numbers outside the two looks are limited to the nearest one, 7 to 1 and -2 to 0, and text
    // that is no number reads as 0. The module saves the limited value, not the one it was given.
    for (const Case& c : {Case{"type : 1\n", 1}, Case{"type : 7\n", 1}, Case{"type : x\n", 0}, Case{"type : 0\n", 0},
                          Case{"type : -2\n", 0}})
    {
        ParsedState state(c.state);
        KeyboardModule m(proxy, state.data);
        EXPECT_EQ(m.type.load(), c.type) << c.state;
        EXPECT_EQ(m.typeSelector.GetItemName(c.type), c.type == 0 ? "KEYS" : "4D MPE");
        EXPECT_EQ(miditest::SavedText(m), std::string("type : ") + std::to_string(c.type) + "\n");
    }
    struct Patch
    {
        const char* path;
        int type;
    };
    // Folder and extension are stripped before the comparison, and the whole name has to match:
    // the full path to piano.patch selects KEYS, while "pianos" does not.
    for (const Patch& p : {Patch{"piano", 0}, Patch{"organ", 0}, Patch{"/home/u/Patches/piano.patch", 0},
                           Patch{"INTRODUCTION", 1}, Patch{"", 1}, Patch{"pianos", 1}})
    {
        parent.info.path = p.path;
        KeyboardModule m(proxy, LoadData{});
        EXPECT_EQ(m.type.load(), p.type) << p.path;
    }
    // A saved look wins over the patch name.
    parent.info.path = "piano";
    ParsedState mpe("type : 1\n");
    EXPECT_EQ(KeyboardModule(proxy, mpe.data).type.load(), 1);
    KeyboardModule plain(proxy, LoadData{});
    EXPECT_EQ(plain.GetPanelStyle().width, 9.0f);
    EXPECT_EQ(plain.kind, 2);
}

TEST_F(KeyboardTest, FullQueueDropsItsOldestEvents)
{
    KeyboardModule m(proxy, LoadData{});
    int dropped = 0;
    // No audio frame runs in this loop, so nothing drains the queue. It keeps 100 of the 150
    // events, and PushPointerEvent returns how many old ones it discarded to make room.
    for (int i = 0; i < 150; ++i)
        dropped += m.PushPointerEvent({40 + i % 40, 0.0f, 50.0f, 0.5f});
    EXPECT_EQ(dropped, 50);
    OndrelFrame* out = Block(m);
    ASSERT_EQ(out->notes.count, 1);
    EXPECT_EQ(out->notes.voices[0].note, 40 + 149 % 40); // the newest press holds
}

TEST_F(KeyboardTest, PanelAndAudioThreadShareTheQueueSafely)
{
    KeyboardModule m(proxy, LoadData{});
    std::atomic<bool> done{false};
    std::thread audio([&] {
        // The thread has its own input stream, so the module is the one object both threads work
        // on at the same time.
        InputStream s;
        while (!done.load())
        {
            OndrelFrame* out = m.ProcessAudioFrame(block, &s.frame);
            if (out->notes.count == 1)
            {
                // The pushed notes are 40 to 69 and finally 77, so a lower number could only come
                // from an event that was read while half written.
                EXPECT_GE(out->notes.voices[0].note, 40);
            }
        }
    });
    constexpr int kEvents = 200000;
    for (int i = 0; i < kEvents; ++i)
        m.PushPointerEvent({40 + i % 30, 0.0f, (i % 7 == 0) ? 0.0f : 60.0f, 0.5f});
    m.PushPointerEvent({77, 77.0f, 60.0f, 0.5f});
    done.store(true);
    // The join has to come before the last Block, because ProcessAudioFrame must not run on two
    // threads at once. Note 77 holds whether the audio thread or this call took the event.
    audio.join();
    OndrelFrame* out = Block(m);
    ASSERT_EQ(out->notes.count, 1);
    EXPECT_EQ(out->notes.voices[0].note, 77);
}

TEST_F(KeyboardTest, AudioPassAllocatesNothing)
{
    KeyboardModule m(proxy, LoadData{});
    for (int i = 0; i < 6; ++i)
        input.Strike(i + 1, 50.0f + static_cast<float>(i));
    Press(m, 50, 500);
    Block(m);
    tonvik::test::ScopedAllocationCount count;
    for (int n = 0; n < 100; ++n)
    {
        // Cycling through 36, 37 and 38 makes each pass swap the pointer note, so ending and
        // starting voices is measured as well as holding them.
        m.PushPointerEvent({36 + n % 3, 0.0f, 60.0f, 0.5f});
        input.Next();
        Block(m);
        m.ObserveFrame(&m.output);
    }
    EXPECT_EQ(count.Allocations(), 0);
}

TEST(ChordAndKeyboardFactory, RowsMakeTheirModules)
{
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    factorytest::RecordingAPI api;
    struct Case
    {
        const char* name;
        int kind;
    };
    for (const Case& c : {Case{"Chord Name", kModuleKindObserver}, Case{"Keyboard", kModuleKindMidi}})
    {
        auto made = CreateModuleProcessorByName(api, c.name, LoadData{}, engine, PluginHostID(7));
        auto* host = dynamic_cast<ModuleHostProcessor*>(made.get());
        ASSERT_NE(host, nullptr) << c.name;
        EXPECT_EQ(host->GetName(), c.name);
        ASSERT_NE(host->GetModule(), nullptr);
        EXPECT_EQ(host->GetModuleKind(), c.kind);
        // The kind alone does not prove the right class was made, so the cast checks the concrete
        // type that belongs to the row.
        const bool right = c.kind == kModuleKindObserver ? dynamic_cast<ChordNameModule*>(host->GetModule()) != nullptr
                                                         : dynamic_cast<KeyboardModule*>(host->GetModule()) != nullptr;
        EXPECT_TRUE(right) << c.name;
    }
}
} // namespace
