// The parameter tables of the knob modules and note filters, taken as the one
// description of each module's parameters: every row's default is the fresh
// module's value, its port type the port the API holds, its caption on the
// face DrawParameter draws, its key in the saved text (in its form) and read
// back from a state, and its knob cell painted with the parameter's texture
// and cable end.
#include "MidiModuleTestSupport.h"

#include "core/Texture.h"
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

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using miditest::ParsedState;
using miditest::SavedText;

namespace
{
using Maker = std::function<std::unique_ptr<OndrelModule>(ModuleAPI&, const LoadData&)>;

// One case of the suite. The concrete module type is hidden behind `make`, so modules of different
// classes run through the same three tests.
struct Entry
{
    const char* name;
    Maker make;
    ParameterTable table;
    // What the module needs before it saves every keyed row.
    std::function<void(OndrelModule&)> beforeSave;
};

// The lambda captures nothing; only the template argument ties it to a module class. An omitted
// `beforeSave` becomes a no-op, because calling an empty std::function throws and the save test
// calls it unconditionally.
template <typename Module>
Entry Of(const char* name, ParameterTable table, std::function<void(OndrelModule&)> beforeSave = {})
{
    return {name, [](ModuleAPI& api, const LoadData& data) { return std::make_unique<Module>(api, data); }, table,
            beforeSave ? beforeSave : [](OndrelModule&) {}};
}

// Rebuilt on each call, so a case is known only by its index and the order must not depend on
// anything that changes during a run. The last four filters share the table of SwitchedNoteModule.
// Sustain is set to its piano kind first, since it does not save every keyed row otherwise.
std::vector<Entry> Entries()
{
    return {
        Of<DynamicsModule>("Dynamics", DynamicsModule::kTable),
        Of<TransposeModule>("Transpose", TransposeModule::kTable),
        Of<VibratoModule>("Vibrato", VibratoModule::kTable),
        Of<LegatoModule>("Legato", LegatoModule::kTable),
        Of<SustainModule>("Sustain", SustainModule::kTable,
                          [](OndrelModule& m) { static_cast<SustainModule&>(m).kind.store(SustainModule::kPiano); }),
        Of<StrikeFilterModule>("StrikeFilter", StrikeFilterModule::kTable),
        Of<PitchFilterModule>("PitchFilter", SwitchedNoteModule::kTable),
        Of<ScaleFilterModule>("ScaleFilter", SwitchedNoteModule::kTable),
        Of<StringFilterModule>("StringFilter", SwitchedNoteModule::kTable),
        Of<BassFilterModule>("BassFilter", SwitchedNoteModule::kTable),
    };
}

// A keyed row's line in the saved text for the value 0.25.
std::string SavedLine(const ParameterSpec& row)
{
    // A velocity row is written as a whole number: 0.25 * 128 = 32. The load test below needs 32
    // to read back as 0.25 to float precision, which 32 / 127 (about 0.252) would miss.
    const std::string value = row.state == ParameterState::kVelocity ? "32" : "0.25";
    // The newlines on both sides make a search match a whole line, so a key that is merely the end
    // of a longer key is not taken for it.
    return std::string("\n") + row.key + " : " + value + "\n";
}

class ParameterTables : public ::testing::TestWithParam<size_t>
{
};

TEST_P(ParameterTables, DefaultsPortsAndFacesFollowTheTable)
{
    const Entry e = Entries()[GetParam()];
    miditest::Apis apis;
    // The module is declared after `apis`, so it is destroyed before the API it was built on. The
    // same order is kept in the tests below.
    std::unique_ptr<OndrelModule> m = e.make(apis.proxy, LoadData{});
    ASSERT_GT(e.table.size(), 0);
    for (const ParameterSpec& row : e.table)
    {
        SCOPED_TRACE(row.index);
        if (row.hasDefault)
        {
            EXPECT_FLOAT_EQ(float(m->modulations[row.index].Value()), float(row.defaultValue));
        }
        if (row.portType != 0)
        {
            // The proxy stands for host 5, so the ports this module declared are found under that
            // number in the parent.
            EXPECT_EQ(apis.parent.ports[5][row.index], row.portType);
        }
        Texture* texture = m->parameterTextures[row.index];
        // Cleared first, so that the caption and the pixels checked below come from this
        // DrawParameter call and not from an earlier drawing.
        texture->Clear();
        m->DrawParameter(row.index, texture, true);
        if (row.face == ParameterFace::kKnob && row.caption[0] != 0)
        {
            EXPECT_TRUE(texture->HasLabel(row.caption)) << row.caption;
        }
        if (row.face != ParameterFace::kNone)
        {
            EXPECT_FALSE(texture->IsEmpty());
        }
    }
}

TEST_P(ParameterTables, KeyedRowsAreSavedAndLoadedUnderTheirKeys)
{
    const Entry e = Entries()[GetParam()];
    miditest::Apis apis;
    std::unique_ptr<OndrelModule> m = e.make(apis.proxy, LoadData{});
    e.beforeSave(*m);
    // All keyed rows are set before the one save, so a row written under another row's key or in
    // the wrong form leaves its own line missing.
    for (const ParameterSpec& row : e.table)
        if (row.key != nullptr)
            m->modulations[row.index].SetValue(0.25);
    // The added newline lets the very first saved line match too, as SavedLine begins with one.
    const std::string saved = "\n" + SavedText(*m);
    for (const ParameterSpec& row : e.table)
    {
        if (row.key == nullptr)
            continue;
        SCOPED_TRACE(row.key);
        EXPECT_NE(saved.find(SavedLine(row)), std::string::npos) << saved;
        // Each row is loaded alone into a new module on a new API. The value can then come only
        // from this one line, and no row may rely on another being present.
        miditest::Apis fresh;
        ParsedState state(SavedLine(row).substr(1));
        std::unique_ptr<OndrelModule> loaded = e.make(fresh.proxy, state.data);
        EXPECT_FLOAT_EQ(float(loaded->modulations[row.index].Value()), 0.25f);
    }
}

TEST_P(ParameterTables, KnobCellsArePaintedWithTheirTexturesAndCableEnds)
{
    const Entry e = Entries()[GetParam()];
    miditest::Apis apis;
    std::unique_ptr<OndrelModule> m = e.make(apis.proxy, LoadData{});
    apis.proxy.ClearSprites();
    MouseState mouse;
    // The pointer is far outside the 200 by 400 panel, so no cell is painted as hovered or
    // pressed.
    mouse.mx = mouse.my = -1000;
    m->PaintBody(Sprite(200, 400), mouse, nullptr);
    const std::vector<Sprite>& sprites = apis.proxy.GetSprites();
    const auto& ends = apis.proxy.GetConnections();
    for (const ParameterSpec& row : e.table)
    {
        if (!row.hasKnob)
            continue;
        SCOPED_TRACE(row.index);
        const Texture* texture = m->parameterTextures[row.index];
        // The match is by texture address: a cell painted with another parameter's texture fails
        // even if the two look alike.
        EXPECT_NE(std::find_if(sprites.begin(), sprites.end(), [&](const Sprite& s) { return s.texture == texture; }),
                  sprites.end());
        EXPECT_NE(
            std::find_if(ends.begin(), ends.end(), [&](const ConnectionRecord& c) { return c.parameter == row.index; }),
            ends.end());
    }
}

// The test framework accepts only unique names of letters, digits and underscores here, so the
// names in Entries must keep to that.
std::string EntryName(const ::testing::TestParamInfo<size_t>& info)
{
    return Entries()[info.param].name;
}

// The range is half-open and sized from Entries, so a row added there becomes a case with no
// change here.
INSTANTIATE_TEST_SUITE_P(KnobModulesAndNoteFilters, ParameterTables, ::testing::Range<size_t>(0, Entries().size()),
                         EntryName);
} // namespace
