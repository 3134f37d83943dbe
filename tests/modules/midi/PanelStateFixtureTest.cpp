// The knob modules and note filters against fixtures: for each module a table
// of non-default settings (knob values, reel picks, a cable) is applied, a few
// frames are played, and then
// - the saved state text must equal its fixture byte for byte, and a fresh
//   module loaded from it must hold the same saved records and save the same
//   text again;
// - the panel as the host builds and paints it (BuildPanel, every
//   parameter's DrawParameter into its cleared texture, PaintDisplay and
//   PaintWithEvents) must write the same bytes into every texture layer, the
//   same sprites and the same cable ends as its fixture.
// The fixtures under tests/modules/midi/fixtures/ were captured from the
// modules as they were before their parameters moved into tables; run with
// TONVIK_CAPTURE_FIXTURES=1 to write them again (only ever on purpose).
#include "MidiModuleTestSupport.h"

#include "core/ByteBuffer.h"
#include "core/Texture.h"
#include "framework/ParameterCables.h"
#include "framework/SecretModuleAPI.h"
#include "modules/midi/BassFilterModule.h"
#include "modules/midi/DynamicsModule.h"
#include "modules/midi/LegatoModule.h"
#include "modules/midi/PitchFilterModule.h"
#include "modules/midi/ScaleFilterModule.h"
#include "modules/midi/StrikeFilterModule.h"
#include "modules/midi/StringFilterModule.h"
#include "modules/midi/SustainModule.h"
#include "modules/midi/TransposeModule.h"
#include "modules/midi/VibratoModule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using miditest::InputStream;
using miditest::ParsedState;
using miditest::SavedText;

namespace
{
using Maker = std::function<std::unique_ptr<OndrelModule>(ModuleAPI&, const LoadData&)>;

template <typename Module>
Maker MakerOf()
{
    return [](ModuleAPI& api, const LoadData& data) { return std::make_unique<Module>(api, data); };
}

template <typename Module>
Module& As(OndrelModule& m)
{
    return static_cast<Module&>(m);
}

// One module with its settings. Cables come from host 12, parameter 3.
struct Case
{
    const char* fixture;
    const char* displayName;
    Maker make;
    std::function<void(OndrelModule&, ModuleAPI&)> settle;
    std::vector<int> savedParameters; // the records the state carries
};

void Set(OndrelModule& m, std::initializer_list<std::pair<int, double>> values)
{
    for (const auto& [i, v] : values)
        m.modulations[i].SetValue(v);
}

void Cable(ModuleAPI& api, int parameter)
{
    ASSERT_TRUE(api.ConnectParameters(12, 3, 5, parameter));
}

std::vector<Case> Cases()
{
    return {
        {"dynamics_values",
         "Dynamics",
         MakerOf<DynamicsModule>(),
         [](OndrelModule& m, ModuleAPI&) {
             Set(m, {{0, 0.3}, {1, 0.7}, {2, 0.2}, {3, 0.6}, {4, 0.45}, {5, 0.85}});
         },
         {3, 4, 5}},
        {"dynamics_cable",
         "Dynamics",
         MakerOf<DynamicsModule>(),
         [](OndrelModule& m, ModuleAPI& api) {
             Set(m, {{3, 0.25}, {5, 0.1}});
             Cable(api, 4);
         },
         {3, 5}},
        {"transpose_values",
         "Transpose",
         MakerOf<TransposeModule>(),
         [](OndrelModule& m, ModuleAPI&) {
             Set(m, {{1, 0.75}, {2, 0.41}, {3, 1.0}, {7, 1.0}});
         },
         {1, 2, 3, 7}},
        {"transpose_cable",
         "Transposer",
         MakerOf<TransposeModule>(),
         [](OndrelModule& m, ModuleAPI& api) {
             Set(m, {{2, 0.93}, {3, 0.5}});
             Cable(api, 1);
         },
         {1, 2, 3, 7}},
        {"vibrato_values",
         "Vibrato",
         MakerOf<VibratoModule>(),
         [](OndrelModule& m, ModuleAPI&) {
             Set(m, {{0, 0.4}, {1, 0.0}, {2, 0.9}, {3, 0.3}});
         },
         {}},
        {"vibrato_cable",
         "Vibrato",
         MakerOf<VibratoModule>(),
         [](OndrelModule& m, ModuleAPI& api) {
             Set(m, {{3, 0.8}});
             Cable(api, 2);
         },
         {}},
        {"legato_values",
         "Legato",
         MakerOf<LegatoModule>(),
         [](OndrelModule& m, ModuleAPI&) {
             Set(m, {{0, 0.3}});
             As<LegatoModule>(m).rangeSelector.DoAction(4);
             As<LegatoModule>(m).extensionSelector.DoAction(35);
         },
         {0}},
        {"legato_cable",
         "Legato",
         MakerOf<LegatoModule>(),
         [](OndrelModule& m, ModuleAPI& api) {
             Cable(api, 0);
             As<LegatoModule>(m).rangeSelector.DoAction(12);
             As<LegatoModule>(m).extensionSelector.DoAction(100);
         },
         {0}},
        {"sustain_piano",
         "Sustainer",
         MakerOf<SustainModule>(),
         [](OndrelModule& m, ModuleAPI&) {
             As<SustainModule>(m).selector.DoAction(SustainModule::kPiano);
             Set(m, {{0, 1.0}, {3, 0.4}});
         },
         {0, 3}},
        {"freeze_cable",
         "Freeze",
         MakerOf<SustainModule>(),
         [](OndrelModule& m, ModuleAPI& api) {
             As<SustainModule>(m).selector.DoAction(SustainModule::kFreeze);
             Set(m, {{3, 0.9}});
             Cable(api, 0);
         },
         {0}},
        {"pitchfilter_values",
         "Pitch Filter",
         MakerOf<PitchFilterModule>(),
         [](OndrelModule& m, ModuleAPI&) {
             Set(m, {{0, 0.6}});
             As<PitchFilterModule>(m).lowSelector.DoAction(33);
             As<PitchFilterModule>(m).highSelector.DoAction(77);
         },
         {0}},
        {"pitchfilter_cable",
         "Note Filter",
         MakerOf<PitchFilterModule>(),
         [](OndrelModule& m, ModuleAPI& api) {
             Cable(api, 0);
             As<PitchFilterModule>(m).highSelector.DoAction(100);
         },
         {0}},
        {"scalefilter_values",
         "Scale Filter",
         MakerOf<ScaleFilterModule>(),
         [](OndrelModule& m, ModuleAPI&) {
             Set(m, {{0, 0.0}});
             As<ScaleFilterModule>(m).rootSelector.DoAction(7);
             As<ScaleFilterModule>(m).keySelector.DoAction(2);
         },
         {0}},
        {"strikefilter_values",
         "Strike Filter",
         MakerOf<StrikeFilterModule>(),
         [](OndrelModule& m, ModuleAPI&) {
             Set(m, {{0, 0.8}, {2, 0.375}});
         },
         {0, 2}},
        {"strikefilter_cable",
         "Strike Filter",
         MakerOf<StrikeFilterModule>(),
         [](OndrelModule&, ModuleAPI& api) { Cable(api, 2); },
         {0}},
        {"stringfilter_values",
         "String Filter",
         MakerOf<StringFilterModule>(),
         [](OndrelModule& m, ModuleAPI&) {
             Set(m, {{0, 0.2}, {2, 0.0}, {5, 0.0}});
         },
         {0, 1, 2, 3, 4, 5, 6}},
        {"bassfilter_cable",
         "Auto Bassist",
         MakerOf<BassFilterModule>(),
         [](OndrelModule& m, ModuleAPI& api) {
             Cable(api, 0);
             As<BassFilterModule>(m).selector.DoAction(17);
         },
         {0}},
    };
}

// A chord struck, bent and held for a few frames, so that display values
// (meters, counts, sounding strings) are not all zero.
void Play(OndrelModule& m)
{
    m.Prepare(false, 48000, 128);
    InputStream s;
    s.Strike(1, 45.0f, 90.0f, 0);
    s.Strike(2, 52.0f, 60.0f, 1);
    s.Strike(3, 57.3f, 110.0f, 3);
    for (int k = 0; k < 4; ++k)
    {
        m.ObserveFrame(&s.frame);
        m.ProcessNoteFrame(&s.frame);
        s.Next();
        s.Bend(3, 57.3f + 0.1f * float(k));
    }
}

void PutInt(std::string& out, int32_t v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void PutFloat(std::string& out, float v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

int TextureIndex(SecretModuleAPI& proxy, const Texture* texture)
{
    for (int k = 0; k < SecretModuleAPI::kTextures; ++k)
        if (proxy.GetTexture(k) == texture)
            return k;
    return -1;
}

// The panel as the host builds and paints it, as bytes: every texture of the
// module's pool that holds anything (its index, kind and three layers), then
// the sprites and the cable ends of the paint pass.
std::string PanelBytes(OndrelModule& m, SecretModuleAPI& proxy, const char* displayName)
{
    m.BuildPanel(displayName);
    for (int i = 0; i < OndrelModule::kParameters; ++i)
    {
        if (m.parameterTextures[i] != nullptr)
            m.parameterTextures[i]->Clear();
        m.DrawParameter(i, m.parameterTextures[i], false);
    }
    proxy.ClearSprites();
    MouseState mouse;
    mouse.mx = -1000;
    mouse.my = -1000;
    KeyState keys{};
    Sprite panel(150, 400);
    panel.xx = 20.0f;
    panel.yy = 30.0f;
    Sprite display(300, 100);
    display.xx = 200.0f;
    display.yy = 30.0f;
    m.PaintDisplay(display, mouse, nullptr);
    m.PaintWithEvents(panel, mouse, keys, nullptr);

    std::string out = "TVPANEL1";
    for (int k = 0; k < proxy.GetTextureCount() && k < SecretModuleAPI::kTextures; ++k)
    {
        SecretTexture* t = proxy.GetTexture(k);
        if (t == nullptr || (t->layer0.Size() == 0 && t->layer1.Size() == 0 && t->layer2.Size() == 0))
            continue;
        PutInt(out, k);
        PutInt(out, t->kind);
        for (const DrawList* layer : {&t->layer0, &t->layer1, &t->layer2})
        {
            PutInt(out, layer->Size());
            out.append(reinterpret_cast<const char*>(layer->buffer.data), static_cast<size_t>(layer->Size()));
        }
    }
    PutInt(out, -1);
    PutInt(out, static_cast<int32_t>(proxy.GetSprites().size()));
    for (const Sprite& s : proxy.GetSprites())
    {
        PutInt(out, s.kind);
        for (float v : {s.xx, s.yy, s.ww, s.hh, s.meter, s.extra})
            PutFloat(out, v);
        PutInt(out, s.kind == kSpriteTexture ? TextureIndex(proxy, s.texture) : -2);
        out.append(reinterpret_cast<const char*>(&s.color), sizeof s.color);
    }
    PutInt(out, static_cast<int32_t>(proxy.GetConnections().size()));
    for (const ConnectionRecord& c : proxy.GetConnections())
    {
        PutInt(out, c.host);
        PutInt(out, c.parameter);
        PutInt(out, c.portType);
        for (float v : {c.rect.xx, c.rect.yy, c.rect.ww, c.rect.hh})
            PutFloat(out, v);
    }
    return out;
}

std::string FixturePath(const std::string& name)
{
    return std::string(TONVIK_SOURCE_DIR) + "/tests/modules/midi/fixtures/" + name;
}

bool Capturing()
{
    const char* flag = std::getenv("TONVIK_CAPTURE_FIXTURES");
    return flag != nullptr && std::strcmp(flag, "1") == 0;
}

// The fixture's bytes; with capturing on, the given bytes are written first.
std::string Fixture(const std::string& name, const std::string& bytes)
{
    if (Capturing())
        std::ofstream(FixturePath(name), std::ios::binary) << bytes;
    std::ifstream in(FixturePath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where two byte strings first differ, for the failure message.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k])
        ++k;
    std::ostringstream text;
    text << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << k;
    return text.str();
}

class PanelStateFixture : public ::testing::TestWithParam<size_t>
{
};

TEST_P(PanelStateFixture, SavedStateAndPanelMatchTheFixturesAndTheStateLoadsBack)
{
    const Case c = Cases()[GetParam()];
    SCOPED_TRACE(c.fixture);
    miditest::Apis apis;
    ModuleAPI& api = apis.proxy;
    std::unique_ptr<OndrelModule> m = c.make(api, LoadData{});
    c.settle(*m, api);
    apis.parent.Publish();
    Play(*m);

    const std::string saved = SavedText(*m);
    const std::string savedFixture = Fixture(std::string(c.fixture) + ".state.txt", saved);
    EXPECT_EQ(saved, savedFixture);

    const std::string panel = PanelBytes(*m, apis.proxy, c.displayName);
    const std::string panelFixture = Fixture(std::string(c.fixture) + ".panel.bin", panel);
    EXPECT_TRUE(panel == panelFixture) << FirstDifference(panel, panelFixture);

    // Loaded into a fresh rack, the state gives the same records back.
    miditest::Apis fresh;
    ParsedState state(saved);
    std::unique_ptr<OndrelModule> loaded = c.make(fresh.proxy, state.data);
    EXPECT_EQ(SavedText(*loaded), saved);
    for (int i : c.savedParameters)
    {
        const ParameterRecord& was = m->modulations[i];
        const ParameterRecord& now = loaded->modulations[i];
        EXPECT_EQ(now.kind, was.kind) << "parameter " << i;
        if (was.kind != ParameterCables::kCableKind)
        {
            EXPECT_EQ(now.Value(), was.Value()) << "parameter " << i;
        }
    }
}

std::string CaseName(const ::testing::TestParamInfo<size_t>& info)
{
    return Cases()[info.param].fixture;
}

INSTANTIATE_TEST_SUITE_P(KnobModulesAndNoteFilters, PanelStateFixture, ::testing::Range<size_t>(0, Cases().size()),
                         CaseName);
} // namespace
