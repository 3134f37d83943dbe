/*
 * Checks what a processor inherits when it overrides little or nothing. A bare subclass shows the
 * plain OndrelActor answers, including a Process call that returns -1 and leaves the output
 * untouched. A second subclass supplies only names, values, programs and MIDI flags, so the
 * inherited methods that format, sum, list and lay out parameters can be read against known data.
 * The list-filling methods for names append to the caller's vector.
 */
#include "engine/OndrelActor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class Actor : public OndrelActor
{
};

// A processor with parameters, built on the Processor2 defaults alone.
class ParameterProcessor : public Processor2
{
public:
    explicit ParameterProcessor(std::vector<std::string> parameterNames, std::vector<double> parameterValues = {})
        : names(std::move(parameterNames)), values(std::move(parameterValues))
    {
        // Makes both vectors equally long, so an index valid for names is valid for values too:
        // two names without values give {0.0, 0.0}, and surplus values are cut off.
        values.resize(names.size(), 0.0);
    }
    std::string GetName() override { return "params"; }
    int GetNumPrograms() override { return 3; }
    std::string GetProgramName(int program) override { return "program " + std::to_string(program); }
    void SetCurrentProgram(int) override {}
    int GetNumParameters() override { return static_cast<int>(names.size()); }
    // The index is unchecked here and in the value accessors, so callers must stay within 0 to
    // GetNumParameters() - 1.
    std::string GetParameterName(int i) override { return names[static_cast<size_t>(i)]; }
    double GetParameterValue(int i) override { return values[static_cast<size_t>(i)]; }
    void SetParameterValue(int i, double v) override { values[static_cast<size_t>(i)] = v; }
    bool acceptsMidi() override { return true; }
    bool producesMidi() override { return true; }

    std::vector<std::string> names;
    std::vector<double> values;
};
} // namespace

TEST(OndrelActor, ReportsOneDefaultProgramAndNoParameters)
{
    Actor actor;
    EXPECT_EQ(actor.GetName(), "actor");
    EXPECT_EQ(actor.GetVendor(), "");
    EXPECT_EQ(actor.GetNumPrograms(), 1);
    EXPECT_EQ(actor.GetProgramName(0), "default");
    EXPECT_EQ(actor.GetCurrentProgramName(), "Default");
    std::vector<std::string> programs;
    actor.GetProgramNames(programs);
    EXPECT_EQ(programs, std::vector<std::string>{"default"});

    EXPECT_EQ(actor.GetNumParameters(), 0);
    // The sum starts from 1.0 and not from 0, which is why a processor without parameters reports
    // 1.0.
    EXPECT_EQ(actor.SumParameterValues(), 1.0);
    std::vector<std::string> names;
    actor.GetParameterNames(names);
    EXPECT_TRUE(names.empty());
    std::vector<int> groups;
    actor.GetParameterGroups(4, groups);
    // Without parameters the list still holds one -1 for each of the four columns asked for.
    EXPECT_EQ(groups, (std::vector<int>{-1, -1, -1, -1}));

    EXPECT_FALSE(actor.acceptsMidi());
    EXPECT_FALSE(actor.producesMidi());
    EXPECT_EQ(actor.LoadResource("/tmp/some.sfz"), "Invalid resource loaded");
    EXPECT_EQ(actor.QueryStatus(), 0);
}

TEST(Processor2, ProcessWithoutOverrideReturnsMinusOneAndLeavesOutputAlone)
{
    Actor actor;
    SignalBlock in(128);
    SignalBlock::StereoArea out{};
    out.count = 128;
    // Different non-zero levels per side reveal a cleared, overwritten or swapped channel.
    std::fill(std::begin(out.left), std::end(out.left), 0.25f);
    std::fill(std::begin(out.right), std::end(out.right), -0.5f);
    EXPECT_EQ(actor.Process(in, out, -1, {}, nullptr, 0, 44100, -1, -1, -1), -1);
    // Runs past the 128 frames in count to cover the whole 256-sample area.
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(out.left[i], 0.25f);
        ASSERT_EQ(out.right[i], -0.5f);
    }
}

TEST(Processor2, ParameterNamesFillEmptyNamesWithUnnamed)
{
    ParameterProcessor p({"gain", "", "mix"}, {0.5, 0.25, 1.0});
    std::vector<std::string> names{"kept"};
    p.GetParameterNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "gain", "Unnamed", "mix"}));
    EXPECT_DOUBLE_EQ(p.SumParameterValues(), 1.0 + 0.5 + 0.25 + 1.0);

    std::vector<std::string> programs;
    p.GetProgramNames(programs);
    EXPECT_EQ(programs, (std::vector<std::string>{"program 0", "program 1", "program 2"}));
}

TEST(Processor2, ParameterTextRangeLabelAndValueNames)
{
    ParameterProcessor p({"a", "b"}, {0.5, -1.0 / 3.0});
    EXPECT_EQ(p.GetParameterText(0), "0.500000");
    EXPECT_EQ(p.GetParameterText(1), "-0.333333");
    // Start values that differ from the expected ones prove that each output argument is really
    // written.
    double minimum = -9, maximum = -9, step = -9;
    bool isInteger = true;
    p.GetParameterRange(0, minimum, maximum, step, isInteger);
    EXPECT_EQ(minimum, 0.0);
    EXPECT_EQ(maximum, 1.0);
    EXPECT_EQ(step, 0.01);
    EXPECT_FALSE(isInteger);
    EXPECT_EQ(p.GetParameterLabel(0), "");
    std::vector<std::string> valueNames{"x"};
    EXPECT_FALSE(p.GetParameterValueNames(0, valueNames));
    EXPECT_EQ(valueNames, std::vector<std::string>{"x"});
}

TEST(Processor2, ParameterGroupsLayColumns)
{
    struct Case
    {
        int parameters;
        int columns;
        std::vector<int> expected;
    };
    // In these lists -1 separates parameters of one column, -2 starts the next column, and each
    // unused column adds a -1 at the end. Five parameters in two columns split into 0, 1, 2 and 3,
    // 4; two in five columns leave three unused, hence three trailing -1.
    const Case cases[] = {
        {5, 2, {0, -1, 1, -1, 2, -2, 3, -1, 4}},
        {1, 3, {0, -1, -1}},
        {4, 2, {0, -1, 1, -2, 2, -1, 3}},
        {3, 3, {0, -2, 1, -2, 2}},
        {3, 1, {0, -1, 1, -1, 2}},
        {2, 5, {0, -2, 1, -1, -1, -1}},
    };
    for (const auto& c : cases)
    {
        ParameterProcessor p(std::vector<std::string>(static_cast<size_t>(c.parameters), "p"));
        std::vector<int> groups;
        p.GetParameterGroups(c.columns, groups);
        EXPECT_EQ(groups, c.expected) << c.parameters << " parameters in " << c.columns << " columns";
    }
}
