// The SAVE action's program text: main, one function per block in calling
// order, numbers and unknown words as they are, words naming an entry of an
// enclosing block as stack slots, and the slot count itself.
#include "core/StateTextNode.h"
#include "modules/audio/ProgramTextEmitter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
const char* const kEmitterSkin = "skin : Vevuzor\n"
                                 "{\n"
                                 "   size : 12\n"
                                 "   colour : red\n"
                                 "   panel :\n"
                                 "   {\n"
                                 "      width : size\n"
                                 "      height : 4\n"
                                 "      depth : colour\n"
                                 "   }\n"
                                 "   knob\n"
                                 "}\n";

TEST(ProgramTextEmitter, MainCallsTheRootAndEveryBlockBecomesAFunction)
{
    const std::unique_ptr<StateTextNode> root = StateTextParser::Parse(kEmitterSkin);
    ASSERT_NE(root, nullptr);
    const std::vector<std::string> program = EmitProgramText(root.get());
    const std::vector<std::string> expected = {
        "\nint main()\n{\n   O stack[1900];\n   skin(stack);\n}\n",
        "O* skin(O* stack) {"
        "\n    stack = Vevuzor(stack);"
        "\n    *stack++ = 12;"
        "\n    *stack++ = red;"
        "\n    stack = panel(stack);"
        "\n    stack[-1] = knob"
        "\n    return stack;\n}",
        // size is slot 1 and colour slot 2 of the tree, panel slot 3.
        "O* panel(O* stack) {"
        "\n    *stack++ = stack[-2];"
        "\n    *stack++ = 4;"
        "\n    *stack++ = stack[-1];"
        "\n    return stack;\n}",
    };
    EXPECT_EQ(program, expected);
    EXPECT_TRUE(EmitProgramText(nullptr).empty());
}

TEST(ProgramTextEmitter, AFunctionComesAfterItsCallerAndBeforeItsCallersNextBlock)
{
    const std::unique_ptr<StateTextNode> root =
        StateTextParser::Parse("top :\n{\n   a :\n   {\n      b : T\n      {\n         x : 1\n      }\n"
                               "      y : 2\n   }\n   c :\n   {\n      p : 1\n      q : 2\n   }\n}\n");
    ASSERT_NE(root, nullptr);
    const std::vector<std::string> program = EmitProgramText(root.get());
    ASSERT_EQ(program.size(), 5u);
    const char* names[] = {"O* top(", "O* a(", "O* b(", "O* c("};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(program[size_t(i) + 1].rfind(names[i], 0), 0u) << program[size_t(i) + 1];
    // A block with a type word but one entry is still a function of its own.
    EXPECT_EQ(program[3], "O* b(O* stack) {\n    stack = T(stack);\n    *stack++ = 1;\n    return stack;\n}");
}

TEST(ProgramTextEmitter, StackSlotsCountEachNameOfABlockOnceDepthFirst)
{
    const std::unique_ptr<StateTextNode> root =
        StateTextParser::Parse("r :\n{\n   a : 1\n   a : 2\n   b :\n   {\n      c : 1\n      d : 2\n   }\n"
                               "   e : 5\n}\n");
    ASSERT_NE(root, nullptr);
    struct Case
    {
        std::vector<int> path;
        int slot;
    };
    const Case cases[] = {
        {{0}, 1}, {{1}, 1}, {{2}, 2}, {{2, 0}, 3}, {{2, 1}, 4}, {{3}, 5},
    };
    for (const Case& c : cases)
    {
        const StateTextNode* target = root.get();
        for (int i : c.path)
            target = target->Child(i);
        int counter = 0;
        ASSERT_TRUE(FindStackSlot(*root, target, counter)) << c.slot;
        EXPECT_EQ(counter, c.slot);
    }
    // Not in the tree, the root itself, or below a pair: not found.
    int counter = 0;
    EXPECT_FALSE(FindStackSlot(*root, root.get(), counter));
    counter = 0;
    EXPECT_FALSE(FindStackSlot(*root, root->Child(0)->Child(0), counter));
}
} // namespace
