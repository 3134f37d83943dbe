// The per-module proxy: sprites and lines of a paint pass, textures, widgets,
// host replacement, forwarding and the sine-voice bank.
#include "framework/InstrumentKind.h"
#include "framework/SecretModuleAPI.h"

#include "ModuleHostTestSupport.h"
#include "engine/OndrelEngine.h"
#include "engine/OndrelPlayer.h"
#include "framework/MotherModuleAPI.h"
#include "tests/engine/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace
{
// Set during static initialisation, so the temporary home is in place before main runs a test.
// SetUp checks the result and stops the test if the switch failed.
const bool homeSet = hosttest::UseTemporaryHome();

// Reads one character at a time until ReadLog reports none left. This empties the log, so a later
// call returns only what was written in between.
std::string DrainLog(ModuleAPI& api)
{
    std::string out;
    char c = 0;
    while (api.ReadLog(&c))
        out.push_back(c);
    return out;
}

// The proxy under test is bound to host 2 of the mother API, which talks to a recording controller
// with an 800 x 400 window. Tests act on the proxy and look for the effect in the controller, the
// player or the mother.
class SecretModuleAPITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(homeSet);
        ASSERT_TRUE(hosttest::DataFolderIsTemporary());
        controller.engine = &rig.engine;
        controller.width = 800;
        controller.height = 400;
        mother = std::make_unique<MotherModuleAPI>(&controller, "Tonvik", kInstrumentGuitar,
                                                   juce::AudioProcessor::wrapperType_Standalone);
        player = std::make_shared<OndrelPlayer>(mother.get(), &rig.engine);
        rig.engine.players.push_back(player);
        proxy = std::make_unique<SecretModuleAPI>(mother.get(), 2);
        // Drops whatever the setup logged, because the voice test compares the whole log text.
        DrainLog(*mother);
    }
    // The engine shares ownership of the player, and rig, declared first, is destroyed last.
    // Without this the player would outlive the mother API whose pointer it was given. With the
    // list cleared, the fixture's own reference is the last one and goes before mother does.
    void TearDown() override { rig.engine.players.clear(); }

    enginetest::EngineRig rig;
    hosttest::RecordingController controller;
    std::unique_ptr<MotherModuleAPI> mother;
    std::shared_ptr<OndrelPlayer> player;
    std::unique_ptr<SecretModuleAPI> proxy;
};

void ExpectRect(const Sprite& s, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(s.xx, x);
    EXPECT_FLOAT_EQ(s.yy, y);
    EXPECT_FLOAT_EQ(s.ww, w);
    EXPECT_FLOAT_EQ(s.hh, h);
}
} // namespace

TEST_F(SecretModuleAPITest, DrawSpriteFitsTheAspectAndSizesTheTexture)
{
    proxy->SetColourARGB(0x80102030u);
    Texture* texture = proxy->CreateTexture(1);
    ASSERT_NE(texture, nullptr);
    const Sprite rect(200, 100);

    proxy->DrawSprite(rect, texture, 1.0f, 0.3f);
    ASSERT_EQ(proxy->GetSprites().size(), 1u);
    const Sprite& s = proxy->GetSprites()[0];
    // Aspect 1 in a 200 x 100 rectangle leaves a 100 x 100 square, centred with 50 free on either
    // side.
    ExpectRect(s, 50.0f, 0.0f, 100.0f, 100.0f);
    EXPECT_EQ(s.texture, texture);
    EXPECT_FLOAT_EQ(s.meter, 0.3f);
    // The colour was given as ARGB, so the leading 0x80 ends up as alpha, the last member here.
    EXPECT_EQ(s.color, (CanvasColor{0x10, 0x20, 0x30, 0x80}));
    auto* secret = static_cast<SecretTexture*>(texture);
    EXPECT_EQ(secret->width, 100);
    EXPECT_EQ(secret->height, 100);

    // Aspect 0 keeps the rectangle; the form without a meter shows 0.
    proxy->DrawSprite(rect, texture, 0.25f, 0.5f, 0.5f, 0.5f, 0.0f);
    ASSERT_EQ(proxy->GetSprites().size(), 2u);
    // The four fractions are x, y, width and height of the rectangle: 0.25 x 200 = 50, 0.5 x 100 =
    // 50, then 100 by 50. The texture takes the size of this latest draw.
    ExpectRect(proxy->GetSprites()[1], 50.0f, 50.0f, 100.0f, 50.0f);
    EXPECT_FLOAT_EQ(proxy->GetSprites()[1].meter, 0.0f);
    EXPECT_EQ(secret->width, 100);
    EXPECT_EQ(secret->height, 50);

    proxy->ClearSprites();
    EXPECT_TRUE(proxy->GetSprites().empty());
}

TEST_F(SecretModuleAPITest, DrawLineAppendsTheParentThenACopiedLine)
{
    float points[4] = {0.1f, 0.2f, 0.9f, 0.8f};
    Sprite parent(200, 300);
    parent.xx = 10.0f;

    // A count of 0 appends nothing at all, so the parent is left out along with the line.
    proxy->DrawLine(parent, points, 0, 1.0f, 0.1f, 0.2f);
    EXPECT_TRUE(proxy->GetSprites().empty());

    // thickness x parent height / window height: 1 x 300 / 400 = 0.75 -> 0.5.
    proxy->DrawLine(parent, points, 2, 1.0f, 0.1f, 0.2f);
    ASSERT_EQ(proxy->GetSprites().size(), 2u);
    ExpectRect(proxy->GetSprites()[0], 10.0f, 0.0f, 200.0f, 300.0f);
    const Sprite& line = proxy->GetSprites()[1];
    EXPECT_EQ(line.kind, 1);
    EXPECT_FLOAT_EQ(line.hh, 0.5f);
    EXPECT_FLOAT_EQ(line.meter, 0.2f);
    EXPECT_FLOAT_EQ(line.extra, 0.1f);
    EXPECT_FLOAT_EQ(line.shape, 1.0f);
    ASSERT_EQ(SecretModuleAPI::LinePointCount(line), 2);
    const float* stored = SecretModuleAPI::LinePoints(line);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, points);
    points[0] = 7.0f; // the caller's array may change at once
    // A plain line holds count samples.
    EXPECT_FLOAT_EQ(stored[0], 0.1f);
    EXPECT_FLOAT_EQ(stored[1], 0.2f);

    // Under the cap: 0.2 x 300 / 400; the second form swaps the values.
    proxy->DrawLine(parent, points, 2, 0.2f, 0.1f, 0.2f, 0.3f);
    // Each DrawLine call adds two sprites, parent then line, so the lines sit at the odd indices
    // 1, 3 and 5.
    const Sprite& second = proxy->GetSprites()[3];
    EXPECT_FLOAT_EQ(second.hh, 0.15f);
    EXPECT_FLOAT_EQ(second.meter, 0.3f);
    EXPECT_FLOAT_EQ(second.extra, 0.2f);
    EXPECT_FLOAT_EQ(second.shape, 0.1f);
    EXPECT_FLOAT_EQ(SecretModuleAPI::LinePoints(second)[0], 7.0f);
    // The first line keeps its own copy.
    EXPECT_FLOAT_EQ(SecretModuleAPI::LinePoints(proxy->GetSprites()[1])[0], 0.1f);

    // A styled line holds count (x, y) points.
    proxy->DrawLine(parent, points, 2, 0.2f, 0.1f, 0.2f, uint8_t(1));
    EXPECT_EQ(proxy->GetSprites()[5].kind, 3);
    // Index 3 is the y of the second pair. A styled line must therefore copy 2 x count floats,
    // where a plain one copies count.
    EXPECT_FLOAT_EQ(SecretModuleAPI::LinePoints(proxy->GetSprites()[5])[3], 0.8f);
}

TEST_F(SecretModuleAPITest, WidgetsFocusAndPortTypesActOnTheOwnHost)
{
    // The two types differ, so the connections below show which host each widget was resolved to.
    player->SetPortType(2, 4, 3);
    player->SetPortType(5, 4, 9);
    const Sprite rect(10, 10);
    // Host id 0 stands for the proxy's own host, here 2; another id such as 5 is kept as it is.
    proxy->RegisterWidget(PluginHostID(0), 4, rect);
    proxy->RegisterWidget(PluginHostID(5), 4, rect);
    ASSERT_EQ(proxy->GetConnections().size(), 2u);
    EXPECT_EQ(proxy->GetConnections()[0].host, 2);
    EXPECT_EQ(proxy->GetConnections()[0].portType, 3);
    EXPECT_EQ(proxy->GetConnections()[1].host, 5);
    EXPECT_EQ(proxy->GetConnections()[1].portType, 9);

    // Focus differs from widgets and port types: the id 7 is not used, and the focus still goes to
    // host 2.
    proxy->SetFocusParameter(PluginHostID(7), 3);
    EXPECT_EQ(controller.focusHost, 2);
    EXPECT_EQ(controller.focusParameter, 3);
    proxy->SetFocusParameter(6);
    EXPECT_EQ(controller.focusHost, 2);
    EXPECT_EQ(controller.focusParameter, 6);

    proxy->SetPortType(0, 1, 5);
    EXPECT_EQ(player->GetPortType(2, 1), 5);
    proxy->SetPortType(8, 1, 6);
    EXPECT_EQ(player->GetPortType(8, 1), 6);

    // Connections belong to the paint pass, so clearing the sprites drops them as well.
    proxy->ClearSprites();
    EXPECT_TRUE(proxy->GetConnections().empty());
}

TEST_F(SecretModuleAPITest, ForwardsToTheParentAndAnswersItsOwnParts)
{
    EXPECT_EQ(proxy->GetHost().host, 2);
    EXPECT_TRUE(proxy->HasVoices());
    EXPECT_FALSE(mother->HasVoices());
    EXPECT_EQ(&proxy->GetStyle(), &mother->GetStyle());
    EXPECT_EQ(proxy->GetProductName(), "Tonvik");
    EXPECT_EQ(proxy->GetColour(), (CanvasColor{0, 0, 0, 255}));
    EXPECT_FLOAT_EQ(proxy->GetCounterShare(0), 0.0f);
    ExpectRect(proxy->GetDisplayRect(), 0.0f, 0.0f, 800.0f, 400.0f);

    // A negative height extends the cell upwards.
    const Sprite cell = proxy->LayoutRect(Sprite(100, 100), 0.1f, 0.5f, 0.2f, -0.3f, 0.0f);
    // The y of 0.5 x 100 = 50 becomes the lower edge; the height is 0.3 x 100 = 30, so the cell
    // starts at 20.
    ExpectRect(cell, 10.0f, 20.0f, 20.0f, 30.0f);

    proxy->PostMessage("hello");
    EXPECT_EQ(mother->TakeMessage(), "hello");

    // The program-wide API makes free-standing proxies bound to host 0.
    std::unique_ptr<ModuleAPI> made(mother->CreateModuleAPI());
    auto* secret = dynamic_cast<SecretModuleAPI*>(made.get());
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->GetHost().host, 0);
    EXPECT_EQ(secret->GetParent(), mother.get());
}

TEST_F(SecretModuleAPITest, HandsOutTexturesSevenTo199ThenNull)
{
    std::set<int32_t> ids;
    for (int i = 0; i < SecretModuleAPI::kTextures; ++i)
        ids.insert(proxy->GetTexture(i)->GetId());
    EXPECT_EQ(ids.size(), 200u);

    Texture* first = proxy->CreateTexture(2);
    // Creation starts at index 7, so the textures 0 to 6 can be reached by GetTexture but are
    // never handed out.
    EXPECT_EQ(first, proxy->GetTexture(7));
    EXPECT_EQ(static_cast<SecretTexture*>(first)->kind, 2);
    // With the one created above this makes 193 textures, which is 200 - 7 and uses up the pool.
    for (int i = 1; i < 193; ++i)
        ASSERT_NE(proxy->CreateTexture(1), nullptr) << i;
    EXPECT_EQ(proxy->GetTextureCount(), 200);
    EXPECT_EQ(proxy->CreateTexture(1), nullptr);
    // Buttons draw from the same pool, so they fail too, and a failed request does not push the
    // count past 200.
    EXPECT_EQ(proxy->CreateButton("x"), nullptr);
    EXPECT_EQ(proxy->GetTextureCount(), 200);
}

TEST_F(SecretModuleAPITest, InvalidateFlagsOnlyDrawnTextures)
{
    Texture* drawn = proxy->CreateButtonTexture("OK");
    Texture* empty = proxy->CreateTexture(1);
    ASSERT_NE(drawn, nullptr);
    ASSERT_NE(empty, nullptr);
    // Both flags are cleared by hand so that a 1 afterwards can only come from InvalidateTextures.
    // The texture with no draw commands has to stay at 0.
    static_cast<SecretTexture*>(drawn)->layer0.changed = 0;
    static_cast<SecretTexture*>(empty)->layer0.changed = 0;
    proxy->InvalidateTextures();
    EXPECT_EQ(static_cast<SecretTexture*>(drawn)->layer0.changed, 1);
    EXPECT_EQ(static_cast<SecretTexture*>(empty)->layer0.changed, 0);
    EXPECT_TRUE(drawn->HasLabel("OK"));
}

TEST_F(SecretModuleAPITest, ImageTexturesTakeOneFrameOfTheStrip)
{
    const juce::File file = juce::File::createTempFile(".png");
    {
        // A strip of two 4 x 3 frames side by side. Red grows by 30 per column and green by 40 per
        // row, so a pixel's colour tells where it came from.
        juce::Image image(juce::Image::ARGB, 8, 3, true);
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 3; ++y)
                image.setPixelAt(x, y, juce::Colour::fromRGB(uint8_t(x * 30), uint8_t(y * 40), 7));
        // The stream is destroyed at the end of this block, which flushes the file before
        // CreateImageTexture opens it.
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE(png.writeImageToStream(image, out));
    }
    Texture* texture = proxy->CreateImageTexture(file, 1, 2);
    ASSERT_NE(texture, nullptr);
    auto* t = static_cast<SecretTexture*>(texture);
    EXPECT_EQ(t->kind, 2);
    EXPECT_EQ(t->width, 4);
    EXPECT_EQ(t->height, 3);
    // One PixelGrid command of 4 x 3 cells: 9 + 48 bytes.
    ASSERT_EQ(t->layer0.Size(), 9 + 4 * 4 * 3);
    const uint8_t* bytes = t->layer0.buffer.data;
    EXPECT_EQ(bytes[0], kDrawPixelGrid);
    // The first cell is pixel (4, 0): red 120, green 0, blue 7 in JUCE's byte order.
    const juce::PixelARGB expected(255, 120, 0, 7);
    EXPECT_EQ(std::memcmp(bytes + 9, &expected, 4), 0);
    file.deleteFile();

    // A file that cannot be decoded must not use up a texture, so the count is compared before and
    // after.
    const int before = proxy->GetTextureCount();
    const juce::File text = juce::File::createTempFile(".png");
    text.replaceWithText("not an image");
    EXPECT_EQ(proxy->CreateImageTexture(text, 0, 1), nullptr);
    EXPECT_EQ(proxy->GetTextureCount(), before);
    text.deleteFile();
}

TEST_F(SecretModuleAPITest, VoicesAboveTheBankAreRefusedAndLogged)
{
    proxy->PlayVoice(128, 0.01f, 0.5f, 0, 0, false);
    EXPECT_EQ(DrainLog(*mother), "RAW voice higher than 127\n");
    // A negative number is refused as well, but without a log line.
    proxy->PlayVoice(-1, 0.01f, 0.5f, 0, 0, false);
    EXPECT_EQ(DrainLog(*mother), "");
    // Below 40 Hz at 44.1 kHz and above 0.99 cycles per sample: untouched.
    proxy->PlayVoice(3, 0.0009f, 0.5f, 0, 0, false);
    proxy->PlayVoice(3, 0.995f, 0.5f, 0, 0, false);
    EXPECT_FALSE(proxy->GetVoice(3).active);
    EXPECT_EQ(proxy->GetVoice(3).target[0], 0.0f);
    // 0.001 cycles per sample is 44.1 Hz at 44.1 kHz, just over the limit, while 0.0009 is 39.7 Hz
    // and was ignored.
    proxy->PlayVoice(3, 0.001f, 0.5f, 0, 0, false);
    EXPECT_TRUE(proxy->GetVoice(3).active);
    EXPECT_GT(proxy->GetVoice(3).target[0], 0.0f);
}

// Every block follows the same order: ResetVoices, then PlayVoice for the voices that go on, then
// RenderVoices. A voice left out between the first and the last is the one that fades.
TEST_F(SecretModuleAPITest, AVoiceNotReplayedFadesLinearlyOverOneBlockThenStops)
{
    proxy->PrepareVoices(128, 48000.0);
    SignalBlock::StereoArea buffer{};
    buffer.count = 128;

    proxy->ResetVoices();
    proxy->PlayVoice(0, 0.01f, 0.5f, 0, 0, true);
    proxy->RenderVoices(buffer);
    float peak = 0.0f;
    for (float s : buffer.left)
        peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.005f); // the level smoother has taken one step towards 0.5

    // Next block without PlayVoice: from the reached amplitude down to 0.
    proxy->ResetVoices();
    // This is a copy, taken before rendering moves the phase and the amplitude on; the expected
    // samples are computed from these starting values.
    const SecretModuleAPI::RawVoice before = proxy->GetVoice(0);
    ASSERT_GT(before.current[0], 0.0f);
    proxy->RenderVoices(buffer);
    for (int j = 0; j < 128; ++j)
    {
        // The amplitude loses 1/128 of its start per sample: half is left at j = 64 and 1/128 at j
        // = 127, so 0 is reached exactly where the next block begins. The second channel has a
        // phase and increment of its own.
        const double amp = before.current[0] + j * (0.0 - before.current[0]) / 128.0;
        const double expected = amp * std::sin(6.283185307179586 * (before.phase[0] + j * double(before.increment[0])));
        ASSERT_NEAR(buffer.left[j], expected, 2e-5) << j;
        const double amp2 = before.current[1] + j * (0.0 - before.current[1]) / 128.0;
        const double expected2 =
            amp2 * std::sin(6.283185307179586 * (before.phase[1] + j * double(before.increment[1])));
        ASSERT_NEAR(buffer.right[j], expected2, 2e-5) << j;
    }
    // The area is longer than the block, and the samples beyond count have to be zero.
    for (int j = 128; j < 256; ++j)
        EXPECT_EQ(buffer.left[j], 0.0f);

    // Then the voice is silent and skipped: no output, phase unchanged.
    proxy->ResetVoices();
    const double phase = proxy->GetVoice(0).phase[0];
    proxy->RenderVoices(buffer);
    for (float s : buffer.left)
        ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(proxy->GetVoice(0).phase[0], phase);

    // N = 0 clears the buffer and moves no phase.
    proxy->ResetVoices();
    proxy->PlayVoice(0, 0.01f, 0.5f, 0, 0, false);
    buffer.count = 0;
    // A leftover sample that must be wiped although there is nothing to render. The voice has just
    // been played again, so its unchanged phase is due to the count of 0 and not to silence.
    buffer.left[3] = 1.0f;
    proxy->RenderVoices(buffer);
    EXPECT_EQ(buffer.left[3], 0.0f);
    EXPECT_EQ(proxy->GetVoice(0).phase[0], phase);
}

TEST_F(SecretModuleAPITest, ButtonFacesUseTheDerivedGreys)
{
    // Searches the raw command bytes at every offset, since a colour need not be aligned there.
    // The three equal bytes make the match independent of the order of red, green and blue. A
    // buffer shorter than four bytes gives false.
    const auto contains = [](const SecretTexture& t, uint8_t grey) {
        const uint8_t pattern[4] = {grey, grey, grey, 0xff};
        const uint8_t* data = t.layer0.buffer.data;
        const int size = t.layer0.buffer.size;
        for (int i = 0; i + 4 <= size; ++i)
            if (std::memcmp(data + i, pattern, 4) == 0)
                return true;
        return false;
    };
    auto* face = static_cast<SecretTexture*>(proxy->CreateButtonTexture("Go"));
    ASSERT_NE(face, nullptr);
    for (uint8_t grey : {uint8_t(0xaa), uint8_t(0x70), uint8_t(0x5d), uint8_t(0x56), uint8_t(0x38), uint8_t(0x33)})
        EXPECT_TRUE(contains(*face, grey)) << int(grey);
    EXPECT_TRUE(face->HasLabel("Go"));

    // The flat look draws a display panel instead of the shaded face.
    mother->EditStyle().flat = 1;
    auto* flat = static_cast<SecretTexture*>(proxy->CreateButton("Flat"));
    ASSERT_NE(flat, nullptr);
    EXPECT_FALSE(contains(*flat, 0x70));
    EXPECT_TRUE(flat->HasLabel("Flat"));
    EXPECT_FALSE(flat->layer2.buffer.size == 0); // the panel's level box
}

TEST_F(SecretModuleAPITest, CableLoopsAreRefusedThroughTheProxy)
{
    ASSERT_TRUE(proxy->ConnectParameters(5, 1, 6, 1));
    EXPECT_FALSE(proxy->ConnectParameters(6, 1, 5, 1)); // would close a loop
    // True means that no loop was found, so the refused cable has not been left in the graph.
    EXPECT_TRUE(proxy->CheckConnectionLoops());
    EXPECT_EQ(proxy->GetParameterBlock(5)[1].kind, mother->GetParameterBlock(5)[1].kind);
    // Parameter 1 of host 5 would have been an end of the refused cable; its kind shows that the
    // attempt did not turn it into one.
    EXPECT_NE(proxy->GetParameterBlock(5)[1].kind, kCableKind);
}
