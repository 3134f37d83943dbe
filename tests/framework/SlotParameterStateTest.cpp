// A module host writes the parameter records of its module only when the
// module writes no state text of its own, whatever the module answers.
#include "ModuleTestSupport.h"

#include "core/ByteBuffer.h"
#include "framework/ModuleAPIFactory.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/ModuleKinds.h"

#include <gtest/gtest.h>

using moduletest::TestModuleAPI;

namespace
{
std::unique_ptr<ModuleAPI> MakeTestAPI(ModuleAPI&, int hostIndex)
{
    return std::make_unique<TestModuleAPI>(hostIndex);
}

// Saves the text and answers as it is told.
class AnsweringModule : public OndrelModule
{
public:
    AnsweringModule(ModuleAPI& api, std::string savedText, bool savedAnswer)
        : OndrelModule(api, kModuleKindAudio), text(std::move(savedText)), answer(savedAnswer)
    {
        modulations[4].SetValue(0.5);
    }
    bool SaveState(ByteBuffer& writer, FileTree*) override
    {
        if (!text.empty())
            writer.WriteString(text.c_str());
        return answer;
    }
    std::string text;
    bool answer;
};

std::string Lines(const ByteBuffer& state)
{
    int32_t depth = 0;
    return state.ToIndentedTextAtDepth(depth);
}
} // namespace

TEST(SlotParameterState, OnlyAModuleWithoutTextOfItsOwnGetsItsRecordsWritten)
{
    SetModuleAPIMaker(MakeTestAPI);
    struct Case
    {
        const char* text;
        bool answer;
        bool turned; // record 4 moved away from what the module made it
        bool saved;
        const char* lines;
    };
    const Case cases[] = {
        {"", false, false, false, ""},
        {"", true, false, true, ""},
        {"", false, true, true, "parameters :\n{\n   p4 : 0.70   \n}\n"},
        {"", true, true, true, "parameters :\n{\n   p4 : 0.70   \n}\n"},
        {"mode : 2\n", true, true, true, "mode : 2\n"},
        {"mode : 2\n", false, true, false, "mode : 2\n"},
    };
    TestModuleAPI parent{0};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + (c.answer ? " true" : " false") + (c.turned ? " turned" : ""));
        ModuleHostProcessor host(parent, "Answering", 6);
        host.SetModule(new AnsweringModule(*host.GetModuleAPI(), c.text, c.answer));
        if (c.turned)
            host.GetModule()->modulations[4].SetValue(0.7);
        ByteBuffer state;
        EXPECT_EQ(host.SaveState(state, nullptr), c.saved);
        EXPECT_EQ(Lines(state), c.lines);
    }
    SetModuleAPIMaker(nullptr);
}
