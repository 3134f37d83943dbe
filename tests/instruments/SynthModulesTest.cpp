// The "mda JX10" and "mda DX10" modules: raw program blocks, the state text
// and its loading, the program and glide reels, silence, the frame handed on,
// and what hand-built note frames make the engines play.
#include "MODTestSupport.h"
#include "SynthTestSupport.h"

#include "framework/ModuleHostProcessor.h"
#include "instruments/synths/DX10SynthModule.h"
#include "instruments/synths/EPianoSynth.h"
#include "instruments/synths/JX10SynthModule.h"
#include "instruments/synths/PianoSynth.h"
#include "core/Texture.h"
#include "support/AllocationCounter.h"
#include "support/SpriteRect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using effecttest::ParsedState;

// A module on its own proxy API at 48 kHz, prepared as the rack prepares it.
template <typename Module>
struct SynthRig
{
    // Without an argument the module gets empty load data and starts as a new one; tests of saved
    // state pass their own.
    explicit SynthRig(const LoadData& data = {}) : apis(48000, 128), module(apis.proxy, data)
    {
        module.Prepare(true, 48000, 128);
        apis.parent.Publish();
    }
    // One block: the output areas copied out; returns the module's frame.
    OndrelFrame* Block(OndrelFrame* frame)
    {
        // Published before each block, so a test can change a record and call Block straight away.
        apis.parent.Publish();
        block.frames = 128;
        auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
        // The areas start at different non-zero levels, so an engine that added to its input or
        // left it alone could not pass as silent, nor as equal on both sides.
        std::fill(std::begin(area->left), std::end(area->left), 0.25f);
        std::fill(std::begin(area->right), std::end(area->right), -0.25f);
        OndrelFrame* out = module.ProcessAudioFrame(block, frame);
        const SignalBlock::StereoArea* o = block.AsStereo();
        // Appended, so that successive blocks form one signal: sample i comes from block i / 128.
        left.insert(left.end(), o->left, o->left + 128);
        right.insert(right.end(), o->right, o->right + 128);
        return out;
    }

    // Must stay above module, which is built on its proxy: members are constructed in the order of
    // declaration and destroyed in reverse.
    effecttest::Apis apis;
    Module module;
    SignalBlock block{128};
    std::vector<float> left, right;
};

// A raw program block: index, parameters, name.
std::vector<uint8_t> ProgramBlock(int index, int parameters, float value, const char* name, int size = -1)
{
    // Four bytes of index, four for each parameter and 24 for the name: 4 + 96 + 24 = 124 for the
    // JX10's 24 parameters, 4 + 64 + 24 = 92 for the DX10's 16.
    std::vector<uint8_t> bytes(size_t(4 + 4 * parameters + 24), 0);
    std::memcpy(bytes.data(), &index, 4);
    for (int i = 0; i < parameters; ++i)
    {
        // Each parameter gets a value of its own, so a block read at the wrong offset or in the
        // wrong order shows up.
        const float v = value + 0.01f * float(i);
        std::memcpy(bytes.data() + 4 + 4 * i, &v, 4);
    }
    // At most 23 characters are copied into the zeroed 24-byte field, so the name keeps its
    // terminator.
    std::strncpy(reinterpret_cast<char*>(bytes.data()) + 4 + 4 * parameters, name, 23);
    // A given size cuts the end of the name or adds zero bytes; -1 keeps the natural length.
    if (size >= 0)
        bytes.resize(size_t(size));
    return bytes;
}

// Returns a copy, so a name taken before ReceiveData can still be compared after the program has
// been overwritten.
template <typename Module>
std::string ProgramName(Module& module, int i)
{
    return module.engine.programs[i].name;
}
} // namespace

TEST(SynthModules, ReceiveDataTakesOneWholeProgramBlockOfAProgramInTheTable)
{
    struct Case
    {
        bool jx10;
        int index;
        int size;
        bool taken;
    };
    // The sizes lie one byte either side of the whole block and the indices either side of the
    // table's end: the JX10 has programs 0 to 44, the DX10 0 to 21. The size has to match exactly,
    // and a longer block is refused as well.
    const Case cases[] = {
        {true, 3, 124, true},   {true, 3, 123, false}, {true, 3, 125, false}, {true, 45, 124, false},
        {true, -1, 124, false}, {false, 3, 92, true},  {false, 3, 91, false}, {false, 22, 92, false},
        {false, 21, 92, true},  {true, 44, 124, true},
    };
    for (const Case& c : cases)
    {
        // Both modules are made anew for each case, so every case starts at program 0 with the
        // original names.
        SynthRig<JX10SynthModule> jx;
        SynthRig<DX10SynthModule> dx;
        OndrelModule& module = c.jx10 ? static_cast<OndrelModule&>(jx.module) : dx.module;
        const int parameters = c.jx10 ? JX10::kNumParameters : DX10::kNumParameters;
        const std::vector<uint8_t> bytes = ProgramBlock(c.index, parameters, 0.2f, "Received", c.size);
        const std::string before = c.jx10 ? ProgramName(jx.module, 3) : ProgramName(dx.module, 3);
        const bool taken = module.ReceiveData(bytes.data(), int32_t(bytes.size()));
        const std::string what = (c.jx10 ? "JX10 " : "DX10 ") + std::to_string(c.index) + "/" + std::to_string(c.size);
        EXPECT_EQ(taken, c.taken) << what;
        const int current = c.jx10 ? jx.module.engine.currentProgram : dx.module.engine.currentProgram;
        if (!c.taken)
        {
            // A refused block must change neither the selection nor the name of program 3, the one
            // most of the refused blocks are addressed to.
            EXPECT_EQ(current, 0) << what;
            EXPECT_EQ(c.jx10 ? ProgramName(jx.module, 3) : ProgramName(dx.module, 3), before) << what;
            continue;
        }
        // Taking a block also selects the program it was stored in.
        EXPECT_EQ(current, c.index) << what;
        EXPECT_EQ(c.jx10 ? ProgramName(jx.module, c.index) : ProgramName(dx.module, c.index), "Received") << what;
        for (int i = 0; i < parameters; ++i)
        {
            const float stored =
                c.jx10 ? jx.module.engine.programs[c.index].params[i] : dx.module.engine.programs[c.index].params[i];
            EXPECT_FLOAT_EQ(stored, 0.2f + 0.01f * float(i)) << what << " parameter " << i;
            // The values have to reach the records too: blocks carry record values into the
            // current program, so records left at their old values would overwrite what was
            // received.
            EXPECT_NEAR(module.modulations[i].Value(), 0.2 + 0.01 * i, 1e-6) << what << " record " << i;
        }
    }
}

TEST(SynthModules, AModuleMadeWithoutStateTakesProgramZeroAndARefusedBlockLeavesItSo)
{
    const std::vector<uint8_t> refused = ProgramBlock(3, JX10::kNumParameters, 0.2f, "Refused", 123);
    // The load data only points into refused, which therefore has to outlive the modules made from
    // it.
    LoadData data;
    data.begin = refused.data();
    data.end = refused.data() + refused.size();
    for (const LoadData& d : {LoadData{}, data})
    {
        SynthRig<JX10SynthModule> rig(d);
        EXPECT_EQ(rig.module.engine.currentProgram, 0);
        EXPECT_EQ(ProgramName(rig.module, 0), "Solid Backing");
        for (int i = 0; i < JX10::kNumParameters; ++i)
        {
            // Compared with a newly made engine, whose programs nothing has touched.
            EXPECT_FLOAT_EQ(rig.module.engine.programs[0].params[i], JX10().programs[0].params[i]) << i;
            EXPECT_NEAR(rig.module.modulations[i].Value(), JX10().programs[0].params[i], 1e-6) << i;
        }
    }
}

TEST(SynthModules, SavedAndLoadedAgainGiveTheSameProgramAndValues)
{
    SynthRig<JX10SynthModule> first;
    // The program comes first because selecting one sets every knob and would undo the two values
    // below.
    first.module.GetProgramSelector().DoAction(0);
    first.module.modulations[6].SetValue(0.30);
    first.module.modulations[21].SetValue(0.777);
    const std::string text = effecttest::SavedText(first.module);
    EXPECT_NE(text.find("program : Solid Backing\n"), std::string::npos) << text;
    EXPECT_NE(text.find("vcf freq : 0.30\n"), std::string::npos) << text;
    // Values are saved with two decimals, so 0.777 becomes 0.78.
    EXPECT_NE(text.find("noise : 0.78\n"), std::string::npos) << text;

    ParsedState state(text);
    SynthRig<JX10SynthModule> second(state.data);
    EXPECT_EQ(second.module.engine.currentProgram, 0);
    for (int i = 0; i < JX10::kNumParameters; ++i)
    {
        // Half of the last saved decimal: 0.777 comes back as 0.78, which is 0.003 away.
        EXPECT_NEAR(second.module.modulations[i].Value(), first.module.modulations[i].Value(), 0.005) << i;
        EXPECT_NEAR(second.module.engine.programs[0].params[i], first.module.modulations[i].Value(), 0.005) << i;
    }
    // Rounding happens once: the loaded values already have two decimals, so saving them again
    // gives the same text.
    EXPECT_EQ(effecttest::SavedText(second.module), text);

    SynthRig<DX10SynthModule> dx;
    // A new module starts at program 0, so getting 7 back shows that the program line was really
    // read.
    dx.module.GetProgramSelector().DoAction(7);
    dx.module.modulations[2].SetValue(0.12);
    const std::string dxText = effecttest::SavedText(dx.module);
    EXPECT_NE(dxText.find("program : " + ProgramName(dx.module, 7) + "\n"), std::string::npos) << dxText;
    ParsedState dxState(dxText);
    SynthRig<DX10SynthModule> dxAgain(dxState.data);
    EXPECT_EQ(dxAgain.module.engine.currentProgram, 7);
    EXPECT_NEAR(dxAgain.module.modulations[2].Value(), 0.12, 0.005);
    EXPECT_EQ(effecttest::SavedText(dxAgain.module), dxText);
}

TEST(SynthModules, StateKeysAreComparedLowerCasedAndValuesThatAreNoNumberLoadAsZero)
{
    // One line for each rule: an unknown program name leaves program 0, an upper-case key still
    // finds its record, text that is no number gives 0, an unknown key is passed over, and 7 is
    // held at the top of the range, 1.
    ParsedState state("program : \"No Such Program\"\nVCF FREQ : 0.5\nvcf reso : abc\nnot a knob : 0.9\n"
                      "noise : 7\n");
    SynthRig<JX10SynthModule> rig(state.data);
    EXPECT_EQ(rig.module.engine.currentProgram, 0);
    EXPECT_NEAR(rig.module.modulations[6].Value(), 0.5, 1e-6);
    // Loading fills the engine's program as well as the record, before any block has run.
    EXPECT_NEAR(rig.module.engine.programs[0].params[6], 0.5, 1e-6);
    EXPECT_EQ(rig.module.modulations[7].Value(), 0.0);
    EXPECT_EQ(rig.module.modulations[21].Value(), 1.0);
}

TEST(SynthModules, TheProgramReelSetsEveryKnobWhileAModulatedKnobKeepsOverridingItsParameter)
{
    SynthRig<JX10SynthModule> rig;
    auto& reel = rig.module.GetProgramSelector();
    EXPECT_EQ(reel.GetNumItems(), 45);
    EXPECT_EQ(reel.GetItemName(0), "Solid Backing");
    EXPECT_EQ(reel.GetItemName(45), "");
    SynthRig<DX10SynthModule> dx;
    EXPECT_EQ(dx.module.GetProgramSelector().GetNumItems(), 22);
    EXPECT_EQ(dx.module.GetProgramSelector().GetItemName(22), "?");

    // Parameter 6 follows a cable from another record.
    Modulator source;
    // The level the cable delivers. The record keeps a pointer to this local, so the blocks have
    // to run while it exists.
    source.x1 = 0.8f;
    ParameterRecord& cutoff = rig.module.modulations[6];
    cutoff.kind = kCableKind;
    cutoff.link = &source;

    // Set by hand so that the reel's clearing of it can be seen.
    reel.initialised = true;
    reel.DoAction(5);
    EXPECT_FALSE(reel.initialised);
    EXPECT_EQ(reel.SelectedIndex(), 5);
    // The reference for the original programs, since blocks write record values into the rig's own
    // copy.
    const JX10 fresh;
    for (int i = 0; i < JX10::kNumParameters; ++i)
    {
        // The cabled record is checked through the engine below.
        if (i == 6)
            continue;
        EXPECT_NEAR(rig.module.modulations[i].Value(), fresh.programs[5].params[i], 1e-6) << i;
    }
    for (int b = 0; b < 3; ++b)
    {
        rig.Block(nullptr);
        // Repeated over several blocks: the cable's 0.8 has to win over the program's value each
        // time, while parameter 7, which has no cable, keeps what the program gave it.
        EXPECT_FLOAT_EQ(rig.module.engine.programs[5].params[6], 0.8f) << b;
        EXPECT_FLOAT_EQ(rig.module.engine.programs[5].params[7], fresh.programs[5].params[7]) << b;
    }
    reel.DoAction(45); // past the programs: nothing changes
    EXPECT_EQ(rig.module.engine.currentProgram, 5);
}

TEST(SynthModules, GlideOptionSixIsMonoLegato)
{
    SynthRig<JX10SynthModule> rig;
    auto& glide = rig.module.GetGlideSelector();
    EXPECT_EQ(glide.GetNumItems(), 8);
    glide.DoAction(6);
    // The eight options lie evenly from 0 to 1, so option i is i / 7. The division is done in
    // float and then widened, because 6.0 / 7.0 in double would differ by more than this
    // comparison allows.
    EXPECT_DOUBLE_EQ(rig.module.modulations[JX10SynthModule::kGlide].Value(), double(6.0f / 7.0f));
    EXPECT_EQ(glide.SelectedIndex(), 6);
    EXPECT_EQ(glide.GetItemName(glide.SelectedIndex()), "MONO LEGATO");
    rig.Block(nullptr);
    EXPECT_EQ(rig.module.engine.mode, 6);
    // Every option has to survive the way through the record and back. Cutting off 7 times the
    // value instead of rounding it could land one option too low.
    for (int i = 0; i < 8; ++i)
    {
        glide.DoAction(i);
        rig.Block(nullptr);
        EXPECT_EQ(rig.module.engine.mode, i);
        EXPECT_EQ(glide.SelectedIndex(), i);
    }
}

TEST(SynthModules, AnEmptyFrameWithSilentEnginesLeavesBothChannelsAtZeroAndNoFrameIsHandedOn)
{
    SynthRig<JX10SynthModule> jx;
    SynthRig<DX10SynthModule> dx;
    OndrelFrame empty;
    // The module returns no frame, so what follows it in the chain gets no notes from it.
    EXPECT_EQ(jx.Block(&empty), nullptr);
    EXPECT_EQ(dx.Block(&empty), nullptr);
    EXPECT_EQ(empty.flags & 1u, 1u);
    // Exactly zero, although the block came in at 0.25 and -0.25: a silent engine still overwrites
    // its input.
    for (float x : jx.left)
        ASSERT_EQ(x, 0.0f);
    for (float x : jx.right)
        ASSERT_EQ(x, 0.0f);
    for (float x : dx.left)
        ASSERT_EQ(x, 0.0f);
    for (float x : dx.right)
        ASSERT_EQ(x, 0.0f);
}

TEST(SynthModules, ThroughItsHostTheModuleHandsOnNoFrame)
{
    effecttest::RateAPI parent(48000, 128);
    ModuleHostProcessor host(parent, "JX10 AM Synth", "JX10 AM Synth", 5);
    host.SetModule(new JX10SynthModule(*host.GetModuleAPI(), LoadData{}));
    host.Prepare(48000, 128);
    modtest::NotePlayer player;
    // A sounding note, so that the null result cannot be put down to an empty frame.
    player.Play(1, 60.0f);
    SignalBlock block(128);
    block.MakeCleared(SignalBlock::kStereo);
    EXPECT_EQ(host.ProcessAudioFrame(block, player.Frame()), nullptr);
}

// A voice gliding from 69.0 to 69.5 moves its own channel's bend every block;
// the voice beside it keeps its channel's wheel in the middle.
TEST(SynthModules, AJX10VoiceBendsItsOwnChannelContinuouslyWhileAnotherStays)
{
    SynthRig<JX10SynthModule> rig;
    modtest::NotePlayer player;
    player.Play(1, 69.0f, 90.0f);
    player.Play(2, 64.0f, 90.0f);
    rig.Block(player.Frame());
    // Zero stands for not found: the checks below want channel 2 or higher, so a note without a
    // voice stops the test before the bends are read.
    int bending = 0, steady = 0;
    for (const JX10::Voice& v : rig.module.engine.voices)
    {
        if (v.note == 69)
            bending = v.channel;
        if (v.note == 64)
            steady = v.channel;
    }
    ASSERT_GE(bending, 2);
    ASSERT_GE(steady, 2);
    // On a shared channel one wheel would move both voices.
    ASSERT_NE(bending, steady);
    EXPECT_FLOAT_EQ(rig.module.engine.channelBend[bending], 1.0f);

    float last = 1.0f;
    for (int b = 1; b <= 10; ++b)
    {
        player.Next();
        // The id stays 1, so this is the same note moving on: 69.05 in the first round, 69.5 in
        // the tenth.
        player.Play(1, 69.0f + 0.05f * float(b), 90.0f);
        player.Play(2, 64.0f, 90.0f);
        rig.Block(player.Frame());
        const float bend = rig.module.engine.channelBend[bending];
        // The period factor of +0.05 b semitones, within a wheel step.
        EXPECT_NEAR(bend, std::pow(2.0f, -0.05f * float(b) / 12.0f), 2e-4f) << b;
        // Strictly smaller each time, so a bend that held still for one block and caught up in the
        // next would fail.
        EXPECT_LT(bend, last) << b;
        last = bend;
        EXPECT_NEAR(rig.module.engine.channelBend[steady], 1.0f, 1e-6f) << b;
    }
}

// Program 0 of the DX10 at A4: its lowest strong partial is 440 Hz.
TEST(SynthModules, ADX10VoiceAt69SoundsAt440Hz)
{
    SynthRig<DX10SynthModule> rig;
    ASSERT_EQ(rig.module.engine.currentProgram, 0);
    modtest::NotePlayer player;
    // 200 blocks make 25,600 samples, more than the 4,096 + 16,384 = 20,480 asked for below.
    for (int b = 0; b < 200; ++b)
    {
        player.Next();
        player.Play(1, 69.0f, 100.0f);
        rig.Block(player.Frame());
    }
    const double hz = synthtest::LowestPartialHz(rig.left, 4096, 16384, 48000.0);
    EXPECT_NEAR(hz, 440.0, 1.0);
    // Two neighbouring samples, since a single one could fall on a zero crossing.
    EXPECT_GT(std::fabs(rig.left[8000]) + std::fabs(rig.left[8001]), 0.0f);
    // Equal to the bit. The two inputs had opposite signs, so this also shows that none of the
    // input is left in the output.
    EXPECT_EQ(rig.left, rig.right);
}

// Once every note has started, blocks of the modules and the piano hosts
// with eight held, bending notes allocate nothing.
TEST(SynthModules, HeldNotesAllocateNothing)
{
    // Each module on an API of its own: their parameter records are apart.
    effecttest::Apis jxApis(48000, 128);
    effecttest::Apis dxApis(48000, 128);
    JX10SynthModule jx10(jxApis.proxy, LoadData{});
    DX10SynthModule dx10(dxApis.proxy, LoadData{});
    jxApis.parent.Publish();
    dxApis.parent.Publish();
    PianoSynth piano{LoadData{}};
    EPianoSynth epiano{LoadData{}};
    jx10.Prepare(true, 48000, 128);
    dx10.Prepare(true, 48000, 128);
    piano.Prepare(48000, 128);
    epiano.Prepare(48000, 128);
    modtest::NotePlayer player;
    SignalBlock block(128);
    // Done before the counting starts, as are the Prepare calls.
    block.Reserve();
    auto run = [&](int b) {
        player.Next();
        // Notes 45, 49 and so on up to 73, each swinging by 0.2 semitones around its own pitch. At
        // four semitones apart they never meet, and the fixed ids keep them held instead of
        // started again.
        for (int i = 0; i < 8; ++i)
            player.Play(1 + i, 45.0f + 4.0f * float(i) + 0.2f * std::sin(0.1f * float(b + i)), 90.0f);
        OndrelFrame* frame = player.Frame();
        // All four instruments read the same frame, each into a cleared block.
        for (int k = 0; k < 4; ++k)
        {
            block.MakeCleared(SignalBlock::kStereo);
            if (k == 0)
                jx10.ProcessAudioFrame(block, frame);
            else if (k == 1)
                dx10.ProcessAudioFrame(block, frame);
            else if (k == 2)
                piano.ProcessAudioFrame(block, frame);
            else
                epiano.ProcessAudioFrame(block, frame);
        }
    };
    // The first run starts the notes and may allocate; the second lets them settle before the
    // count begins.
    run(0);
    run(1);
    tonvik::test::ScopedAllocationCount count;
    for (int b = 2; b < 40; ++b)
        run(b);
    EXPECT_EQ(count.Allocations(), 0);
    // Without held voices a count of zero would prove nothing, so the engines have to be still
    // playing all eight notes.
    EXPECT_EQ(piano.engine.GetActiveVoices(), 8);
    EXPECT_EQ(jx10.engine.activeVoices, 8);
}

// The panels: JX10 paints 15 knobs, 8 envelope sliders and two reels (the
// glide reel in parameter 3's texture), DX10 16 knobs and its program reel;
// each knob face is drawn, parameter 3's face is left to the reel.
TEST(SynthModules, ThePanelsPaintTheirKnobsSlidersAndReels)
{
    struct Case
    {
        bool jx10;
        // Records that get a sprite: for the JX10 15 knobs, 8 sliders and the glide reel make 24.
        // The program reel is no parameter and is not counted.
        int drawnParameters;
        float width;
    };
    for (const Case& c : {Case{true, 24, 6.0f}, Case{false, 16, 5.0f}})
    {
        SynthRig<JX10SynthModule> jx;
        SynthRig<DX10SynthModule> dx;
        OndrelModule& module = c.jx10 ? static_cast<OndrelModule&>(jx.module) : dx.module;
        SecretModuleAPI& api = c.jx10 ? jx.apis.proxy : dx.apis.proxy;
        EXPECT_FLOAT_EQ(module.GetPanelStyle().width, c.width);
        module.BuildPanel(c.jx10 ? "JX10 AM Synth" : "DX10 FM Synth");
        // Drops what building the panel may have queued, so that the counts come from PaintBody
        // alone.
        api.ClearSprites();
        MouseState mouse;
        module.PaintBody(testsupport::Rect(0, 0, 600, 200), mouse, nullptr);
        int drawn = 0;
        // Runs over every record slot of the base class, so slots beyond the module's own
        // parameters are checked to stay unpainted.
        for (int i = 0; i < OndrelModule::kParameters; ++i)
        {
            int sprites = 0;
            for (const Sprite& s : api.GetSprites())
                sprites += s.texture == module.parameterTextures[i] ? 1 : 0;
            // Exactly one: a missing control and one painted twice both fail.
            EXPECT_EQ(sprites, i < c.drawnParameters ? 1 : 0) << i;
            drawn += sprites;

            // Emptied first, so that what the texture holds afterwards can only come from this
            // DrawParameter call.
            module.parameterTextures[i]->Clear();
            module.DrawParameter(i, module.parameterTextures[i], false);
            // The JX10's glide slot is painted as a sprite above but draws no knob face, so it
            // counts there and not here.
            const bool face = i < c.drawnParameters && !(c.jx10 && i == JX10SynthModule::kGlide);
            EXPECT_EQ(!module.parameterTextures[i]->IsEmpty(), face) << i;
        }
        EXPECT_EQ(drawn, c.drawnParameters);
    }
}
