/*
 * Checks what OndrelModule provides to the modules built on it, against a test API that records
 * textures, sprites, connections and failed asserts. Parameter state makes a round trip:
 * SaveParameterCable writes a live record as text, the state text parser turns text into nodes,
 * and LoadParameterState sets a plain value or a cable from them. Other tests cover audio cut into
 * chunks, the comparison of live records with their drawn copies, and panel painting. Where a
 * module is needed, its API is declared first so that it outlives the module.
 */
#include "ModuleTestSupport.h"

#include "core/ByteBuffer.h"
#include "core/OndrelFrame.h"
#include "core/StateTextNode.h"
#include "framework/ModuleKinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using moduletest::PlainModule;
using moduletest::TestModuleAPI;

namespace
{
// Adds 1 to every sample of a mono block and counts the calls.
class OffsetModule : public OndrelModule
{
public:
    explicit OffsetModule(ModuleAPI& api) : OndrelModule(api, kModuleKindAudio) {}
    // Works in place on the mono samples, so the change shows in the caller's buffer, and hands
    // back the frame it was given.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override
    {
        ++calls;
        for (float& s : block.AsMono()->samples)
            s += 1.0f;
        return frame;
    }
    int calls = 0;
};

// The caller owns the root node and must keep it until LoadParameterState has read it through the
// raw pointer.
std::unique_ptr<StateTextNode> ParseEntry(const std::string& text)
{
    return StateTextParser::Parse(text);
}
} // namespace

TEST(OndrelModule, ConstructionBindsTheHostsRecordsAndTakesTexturesInOrder)
{
    TestModuleAPI api(5);
    PlainModule module(api);
    EXPECT_EQ(module.modulations, api.GetParameterBlock(5));
    EXPECT_EQ(module.renderModulations, api.GetDrawnParameterBlock(5));
    // One header, one body and 24 parameter textures make 26, so parameter texture 23 is number 25
    // in the order of creation.
    ASSERT_EQ(api.textures.size(), 26u);
    EXPECT_EQ(module.headerTexture, api.textures[0].get());
    EXPECT_EQ(module.bodyTexture, api.textures[1].get());
    EXPECT_EQ(module.parameterTextures[23], api.textures[25].get());
    EXPECT_FLOAT_EQ(module.drawnModulations[99].x1, 1.0f);
    EXPECT_FLOAT_EQ(module.drawnModulations[99].x4, 0.15f);
    // The exchange returns the old state and leaves the flag set: first false, then true.
    EXPECT_FALSE(module.ExchangeDirty());
    EXPECT_TRUE(module.ExchangeDirty());
    EXPECT_TRUE(PlainModule(api, kModuleKindMidi).IsMidiEffect());
    EXPECT_FALSE(module.IsMidiEffect());
    EXPECT_EQ(module.LoadResource("x.wav"), "Module dont take resources");
    EXPECT_EQ(api.failedAsserts, 1);
}

TEST(OndrelModule, ProcessAudioRunsWholeChunksAndLeavesTheRemainder)
{
    TestModuleAPI api;
    OffsetModule module(api);
    // A chunk is 256 samples, so 600 hold two, 512 samples, and 88 are left over. The rising
    // values reveal a sample that was moved or changed twice.
    std::vector<float> samples(600);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i);
    EXPECT_NE(module.ProcessAudio(samples.data(), 600), nullptr);
    EXPECT_EQ(module.calls, 2);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_EQ(samples[i], float(i) + 1.0f) << i;
    for (size_t i = 512; i < 600; ++i)
        ASSERT_EQ(samples[i], float(i)) << i;

    // One sample short of a chunk: nothing is processed and the result is null.
    std::vector<float> few(255, 3.0f);
    EXPECT_EQ(module.ProcessAudio(few.data(), 255), nullptr);
    EXPECT_EQ(module.calls, 2);
    EXPECT_EQ(few[0], 3.0f);
}

TEST(OndrelModule, PlainParameterSavesWithTwoDecimals)
{
    TestModuleAPI api;
    PlainModule module(api);
    module.modulations[3].x1 = 0.456f;
    ByteBuffer writer;
    module.SaveParameterCable(writer, "gain", 3);
    EXPECT_EQ(writer.ToIndentedText(), "gain : 0.46\n");
}

TEST(OndrelModule, CableSavesAsBlockAndLoadsBackAsTheSameCable)
{
    TestModuleAPI api(5);
    PlainModule module(api);
    // Host 5 is the module's own, so its record 4 becomes the cable and (7,2) the source.
    ASSERT_TRUE(api.ConnectParameters(7, 2, 5, 4));
    ASSERT_EQ(module.modulations[4].kind, kCableKind);
    ByteBuffer writer;
    module.SaveParameterCable(writer, "depth", 4);
    const std::string text = writer.ToIndentedText();
    std::string trimmed; // the pretty printer leaves indentation before line ends
    for (char c : text)
    {
        // Spaces are removed when the line end arrives, before it is appended.
        if (c == '\n')
            while (!trimmed.empty() && trimmed.back() == ' ')
                trimmed.pop_back();
        trimmed += c;
    }
    EXPECT_EQ(trimmed, "depth : Cable\n{\n   host : 7\n   parameter : 2\n}\n");

    // A second API and module start without the cable, so what is found below can come only from
    // the text.
    TestModuleAPI fresh(5);
    PlainModule restored(fresh);
    const auto entry = ParseEntry(text);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(OndrelModule::LoadParameterState(restored, entry.get(), 4, Modulator(0)));
    ASSERT_EQ(restored.modulations[4].kind, kCableKind);
    EXPECT_EQ(fresh.FindParameter(restored.modulations[4]), std::make_pair(7, 2));

    // The older form with a "source" child.
    TestModuleAPI older(5);
    PlainModule oldModule(older);
    const auto oldEntry = ParseEntry("depth : Link\n{\nsource : Source\n{\nhost : 9\nparameter : 1\n}\n}\n");
    ASSERT_NE(oldEntry, nullptr);
    EXPECT_TRUE(OndrelModule::LoadParameterState(oldModule, oldEntry.get(), 4, Modulator(0)));
    EXPECT_EQ(older.FindParameter(oldModule.modulations[4]), std::make_pair(9, 1));
}

TEST(OndrelModule, LoadingPlainValuesAndRefusingBadEntries)
{
    TestModuleAPI api(5);
    PlainModule module(api);
    struct Case
    {
        const char* text;
        bool loads;
        float value;
    } cases[] = {
        {"gain : 0.46", true, 0.46f},
        {"gain : loud", true, 0.0f}, // a word loads as 0
        {"gain : 7", true, 1.0f},    // clamped
        {"gain : Other\n{\nhost : 3\nparameter : 1\n}\n", false, -1.0f},
        {"gain : Cable\n{\nhost : 3\n}\n", false, -1.0f},
        // Cable sources outside the rack or the block are refused.
        {"gain : Cable\n{\nhost : 0\nparameter : 1\n}\n", false, -1.0f},
        {"gain : Cable\n{\nhost : 100\nparameter : 1\n}\n", false, -1.0f},
        {"gain : Cable\n{\nhost : 3\nparameter : 100\n}\n", false, -1.0f},
        {"gain : Cable\n{\nhost : 99999999999999999999\nparameter : 1\n}\n", false, -1.0f},
    };
    for (const Case& c : cases)
    {
        module.modulations[6] = Modulator(0);
        // -1 lies outside the 0 to 1 that a load gives, so it shows that a refused entry left the
        // record untouched.
        module.modulations[6].x1 = -1.0f;
        const auto entry = ParseEntry(c.text);
        ASSERT_NE(entry, nullptr) << c.text;
        EXPECT_EQ(OndrelModule::LoadParameterState(module, entry.get(), 6, Modulator(0)), c.loads) << c.text;
        EXPECT_FLOAT_EQ(module.modulations[6].x1, c.value) << c.text;
    }
    EXPECT_TRUE(api.connections.empty());
    // A kind-26 default keeps the loaded value in its second field.
    const auto entry = ParseEntry("gain : 0.25");
    // The default record passed in decides the resulting kind: 26 puts the 0.25 into t1, where the
    // kind 0 default above puts the value into x1.
    EXPECT_TRUE(OndrelModule::LoadParameterState(module, entry.get(), 6, Modulator(26)));
    EXPECT_EQ(module.modulations[6].kind, 26);
    EXPECT_FLOAT_EQ(module.modulations[6].t1, 0.25f);
}

TEST(OndrelModule, StateTextHelpers)
{
    const auto node = ParseEntry("m : T\n{\na : word\na : 12\nbig : 99999999999\nname : x\n}\n");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetInt("a", -1), 12); // the word child is skipped
    // A number too large for 32 bits stops at the int32 maximum, while a word or a missing child
    // gives the caller's default.
    EXPECT_EQ(node->GetInt("big", -1), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(node->GetInt("name", -7), -7);
    EXPECT_EQ(node->GetInt("missing", -3), -3);
    ASSERT_NE(node->FindChild("name"), nullptr);
    EXPECT_EQ(node->FindChild("Name"), nullptr);

    // 1e60 is beyond a float, whose largest value is about 3.4e38, and gives 0, as a word does.
    StateTextNode number('#', "0.5"), word('i', "abc"), huge('#', "1e60");
    EXPECT_FLOAT_EQ(OndrelModule::ParseFloatOrZero(number), 0.5f);
    EXPECT_EQ(OndrelModule::ParseFloatOrZero(word), 0.0f);
    EXPECT_EQ(OndrelModule::ParseFloatOrZero(huge), 0.0f);
}

TEST(OndrelModule, ParameterChangedComparesKindTargetsAndValues)
{
    TestModuleAPI api;
    PlainModule module(api);
    module.modulations[2] = module.drawnModulations[2];
    EXPECT_FALSE(module.ParameterChanged(2));
    module.modulations[2].t3 = 0.3f;
    EXPECT_TRUE(module.ParameterChanged(2));
    module.modulations[2] = module.drawnModulations[2];
    // NaN is not equal even to itself, so two NaN values count as a change.
    module.modulations[2].x1 = std::nanf("");
    module.drawnModulations[2].x1 = std::nanf("");
    EXPECT_TRUE(module.ParameterChanged(2));
    module.modulations[2] = Modulator(kExternalValueKind);
    module.drawnModulations[2] = Modulator(kExternalValueKind);
    module.modulations[2].x1 = 0.9f; // kind 110 keeps no value
    EXPECT_FALSE(module.ParameterChanged(2));
    // Even without a value to compare, a different target is a change.
    module.modulations[2].targetNumber = 4;
    EXPECT_TRUE(module.ParameterChanged(2));
}

TEST(OndrelModule, DrawParameterShowsTheValueInPercent)
{
    TestModuleAPI api;
    PlainModule module(api);
    module.modulations[5] = Modulator(0);
    module.modulations[5].SetValue(0.5);
    module.DrawParameter(5, module.parameterTextures[5], false);
    EXPECT_TRUE(module.parameterTextures[5]->HasLabel("50"));
    module.DrawParameter(9, module.parameterTextures[9], false);
    EXPECT_FALSE(module.parameterTextures[9]->IsEmpty());
}

TEST(OndrelModule, PaintBodySkipsTinyPanelsAndTheBodyWithoutAHeader)
{
    TestModuleAPI api;
    PlainModule module(api);
    MouseState mouse;
    module.PaintBody(Sprite(9, 100), mouse, nullptr);
    EXPECT_TRUE(api.sprites.empty());
    module.PaintBody(Sprite(100, 100), mouse, nullptr);
    EXPECT_EQ(api.sprites.size(), 1u); // header still empty: no body
    module.BuildPanel("Echo");
    EXPECT_EQ(api.invalidations, 1);
    EXPECT_FALSE(module.headerTexture->IsEmpty());
    EXPECT_TRUE(module.headerTexture->HasLabel("Echo"));
    api.sprites.clear();
    mouse.mx = 50;
    mouse.my = 5; // in the top tenth: the header is lit
    module.PaintBody(Sprite(100, 100), mouse, nullptr);
    ASSERT_EQ(api.sprites.size(), 2u);
    EXPECT_EQ(api.sprites[0].meter, 1.0f);
    // Of the height of 100 the header sprite takes 22 and the body starts at 21, so they overlap
    // by one.
    EXPECT_FLOAT_EQ(api.sprites[0].hh, 22.0f);
    EXPECT_FLOAT_EQ(api.sprites[1].yy, 21.0f);
}
