/*
 * Builds program text by walking the tree depth first, one string per function. Each block is
 * pushed on nodeStack while its children are handled, so a word value can be looked up from the
 * innermost block outwards. A word that names such an entry becomes a stack index relative to the
 * function's own entry, both slots being counted from the root by FindStackSlot.
 */
#include "modules/audio/ProgramTextEmitter.h"

namespace
{
const char* const kStatementStart = "\n    ";

// The first child of a block on the stack (innermost first) named name.
const StateTextNode* FindEnclosingEntry(const std::vector<const StateTextNode*>& nodeStack, const std::string& name)
{
    // Searching from the back lets an inner entry hide an outer one of the same name.
    for (auto block = nodeStack.rbegin(); block != nodeStack.rend(); ++block)
        if (const StateTextNode* entry = (*block)->FindChild(name))
            return entry;
    return nullptr;
}

// The value of a pair whose value is the word m.
std::string PairValue(const StateTextNode& root, const StateTextNode& node, const StateTextNode& m,
                      const std::vector<const StateTextNode*>& nodeStack)
{
    if (m.kind == '#')
        return m.name + ";";
    if (const StateTextNode* named = FindEnclosingEntry(nodeStack, m.name))
    {
        int a = 0;
        if (FindStackSlot(root, named, a) && a != 0)
        {
            int b = 0;
            const StateTextNode* own = FindEnclosingEntry(nodeStack, node.name);
            // A failed walk still leaves its running count in b, so it is set back to 0 and the
            // index is then just a.
            if (own == nullptr || !FindStackSlot(root, own, b))
                b = 0;
            // Take a root with a pair "x" and a block "B" holding "c" : 2 and "d" : "c". The walk
            // counts x 1, B 2, c 3, so d's value becomes "stack[1];".
            return "stack[" + std::to_string(a - b) + "];";
        }
    }
    return m.name + ";";
}
} // namespace

std::vector<std::string> EmitProgramText(const StateTextNode* root)
{
    std::vector<std::string> program;
    if (root == nullptr)
        return program;
    program.reserve(100);
    program.push_back("\nint main()\n{\n   O stack[1900];\n   " + root->name + "(stack);\n}\n");
    std::vector<const StateTextNode*> nodeStack;
    EmitNodeFunction(*root, *root, nodeStack, program);
    return program;
}

void EmitNodeFunction(const StateTextNode& root, const StateTextNode& node,
                      std::vector<const StateTextNode*>& nodeStack, std::vector<std::string>& program)
{
    // The place is reserved before the children append their functions, and it is filled by index
    // at the end because program may have reallocated.
    const size_t entry = program.size();
    program.emplace_back();
    std::string text = "O* " + node.name + "(O* stack) {";
    // Pushed before the children are visited so that their values can name entries of this same
    // block.
    nodeStack.push_back(&node);
    if (!node.value.empty())
        text += kStatementStart + ("stack = " + node.value + "(stack);");
    for (int32_t i = 0; i < node.childCount; ++i)
    {
        const StateTextNode& g = *node.Child(i);
        // A type word alone makes a block, so this test must come before the ones on the child
        // count.
        if (g.childCount >= 2 || !g.value.empty())
        {
            EmitNodeFunction(root, g, nodeStack, program);
            text += kStatementStart + ("stack = " + g.name + "(stack);");
        }
        else if (g.childCount == 0)
            text += kStatementStart + ("stack[-1] = " + g.name);
        else
            text += kStatementStart + ("*stack++ = " + PairValue(root, node, *g.Child(0), nodeStack));
    }
    text += kStatementStart;
    text += "return stack;\n}";
    nodeStack.pop_back();
    program[entry] = std::move(text);
}

bool FindStackSlot(const StateTextNode& r, const StateTextNode* target, int& counter)
{
    if (r.childCount == 1 && r.Child(0)->childCount == 0)
        return false;
    for (int32_t i = 0; i < r.childCount; ++i)
    {
        const StateTextNode& c = *r.Child(i);
        bool fresh = true;
        // A repeated name adds no slot: sibling pairs a, a, b reach the counts 1, 1 and 2.
        for (int32_t j = 0; j < i && fresh; ++j)
            fresh = r.Child(j)->name != c.name;
        if (fresh)
            ++counter;
        if (&c == target)
            return true;
        if (FindStackSlot(c, target, counter))
            return true;
    }
    return false;
}
