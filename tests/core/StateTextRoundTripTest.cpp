// Trees written with the state-text writers, printed and parsed back must be
// the trees that were written: every patch, preference and mapping file takes
// this path.
#include "core/StateText.h"
#include "core/StateTextNode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace
{
using Node = std::unique_ptr<StateTextNode>;

// Picks the kind the parser would give: a leading digit makes '#', anything else 'i'. Negative
// numbers and quoted texts therefore count as words, so "-12" is 'i' and "120" is '#'.
Node Term(const std::string& token)
{
    const bool digit = !token.empty() && token[0] >= '0' && token[0] <= '9';
    return std::make_unique<StateTextNode>(digit ? '#' : 'i', token);
}

// Takes the parts by value and moves them into the new node, which then owns them in the given
// order.
Node Compound(char kind, const std::string& name, std::vector<Node> parts)
{
    auto n = std::make_unique<StateTextNode>(kind, name);
    for (auto& p : parts)
        n->AddChild(std::move(p));
    return n;
}

// The template below needs at least one node, so an empty block or list needs this overload.
std::vector<Node> Nodes()
{
    return {};
}
template <typename... More>
std::vector<Node> Nodes(Node first, More... more)
{
    std::vector<Node> v;
    // A unique_ptr cannot be copied out of an initializer list, so the nodes are moved in one at a
    // time. The comma fold keeps them in argument order.
    v.push_back(std::move(first));
    (v.push_back(std::move(more)), ...);
    return v;
}

Node List(std::vector<Node> elements)
{
    // The name matters although the kind already says list: ExpectSame compares names, and the
    // parser names a list after its opening bracket and a sum after its plus sign.
    return Compound('a', "[", std::move(elements));
}
Node Sum(Node a, Node b)
{
    return Compound('+', "+", Nodes(std::move(a), std::move(b)));
}
Node Call(const std::string& f, Node a, Node b)
{
    return Compound('c', f, Nodes(std::move(a), std::move(b)));
}

// key : value
Node Entry(const std::string& key, Node value)
{
    auto n = std::make_unique<StateTextNode>('s', key);
    n->AddChild(std::move(value));
    return n;
}
// A flag entry: the name alone.
Node Flag(const std::string& key)
{
    return std::make_unique<StateTextNode>('s', key);
}
// name : Type, then a block of entries.
Node Section(const std::string& key, const std::string& type, std::vector<Node> entries)
{
    // The type must not be empty, because Write recognises a section by its value, even one
    // without entries.
    auto n = Compound('s', key, std::move(entries));
    n->value = type;
    return n;
}

// Turns a value back into source text, recursing through lists, sums and calls. Sums and calls
// read exactly two children, which is what Sum and Call build. Other terms are returned as stored,
// quotes included.
std::string TermText(const StateTextNode& t)
{
    switch (t.kind)
    {
        case 'a':
        {
            std::string s = "[";
            for (int i = 0; i < t.childCount; ++i)
                s += (i ? ", " : "") + TermText(*t.Child(i));
            return s + "]";
        }
        case '+': return TermText(*t.Child(0)) + " + " + TermText(*t.Child(1));
        case 'c': return t.name + "(" + TermText(*t.Child(0)) + ", " + TermText(*t.Child(1)) + ")";
        default: return t.name;
    }
}

// Writes an entry the way the program's writers do.
void Write(ByteBuffer& b, const StateTextNode& e)
{
    // This test has to come before the one on childCount: a section with a single entry, such as
    // slot : Module with only a gain, also has one child and would otherwise be written as a plain
    // key and value.
    if (!e.value.empty())
    {
        ASSERT_TRUE(b.WriteKeyText((e.name + " : " + e.value).c_str(), "", true));
        b.WriteKeyText("{", "", true);
        for (const auto& child : e.children)
            Write(b, *child);
        b.WriteKeyText("}", "", true);
    }
    else if (e.childCount == 1)
    {
        const std::string value = TermText(*e.Child(0));
        // Single terms go through the key writer even when quoted, and so do compound values
        // without quotes. Only a compound value with a quote inside, such as [[1, a], ["b c",
        // -2]], takes the other branch.
        if (e.Child(0)->kind == 'i' || e.Child(0)->kind == '#' || value.find('"') == std::string::npos)
        {
            ASSERT_TRUE(b.WriteKeyText((e.name + " : ").c_str(), value.c_str(), true));
        }
        else
        {
            // Skin expressions with quoted texts inside are written as whole
            // lines (the key writers accept one quoted text per value).
            b.WriteString((e.name + " : " + value).c_str());
            b.WriteString("\n");
        }
    }
    else
    {
        // What is left must be a flag. Several children without a type have no written form, so
        // they fail here instead of being dropped silently.
        ASSERT_EQ(e.childCount, 0);
        ASSERT_TRUE(b.WriteKeyText(e.name.c_str(), "", true));
    }
}

void ExpectSame(const StateTextNode& a, const StateTextNode& b, const std::string& where)
{
    // Collects the names from the root down, so a failure message shows where in the tree the
    // difference is.
    const std::string here = where + "/" + a.name;
    EXPECT_EQ(a.kind, b.kind) << here;
    EXPECT_EQ(a.name, b.name) << here;
    EXPECT_EQ(a.value, b.value) << here;
    EXPECT_EQ(a.argA, b.argA) << here;
    EXPECT_EQ(a.argB, b.argB) << here;
    // The loop indexes both trees with a's count, so a difference has to stop this call first.
    ASSERT_EQ(a.childCount, b.childCount) << here;
    for (int i = 0; i < a.childCount; ++i)
        ExpectSame(*a.Child(i), *b.Child(i), here);
}

// Builds from the inside out: each round wraps the tree so far in a new block, so the outermost
// has the highest depth value. The flag after the inner block shows whether the parser returns to
// the right level when that block closes.
Node Deep(int levels)
{
    Node inner = Section("level", "Leaf", Nodes(Entry("value", Term("1"))));
    for (int i = 0; i < levels; ++i)
        inner =
            Section("level", "Block", Nodes(Entry("depth", Term(std::to_string(i))), std::move(inner), Flag("tail")));
    return inner;
}

struct Case
{
    const char* name;
    // A function instead of a finished tree: the nodes are move-only, and a lambda without
    // captures converts to this pointer. The tree is built when its case runs.
    Node (*make)();
};

const Case cases[] = {
    {"module state",
     [] {
         // Values are compared as text, so "-0.00" has to keep its sign and both decimals.
         return Section("midicontrol", "MIDI Control",
                        Nodes(Entry("prev patch", Term("3")), Entry("gate", Term("0.13")),
                              Entry("offset", Term("-0.00")), Entry("transpose", Term("-12")),
                              Entry("mode", Term("Poly Mono"))));
     }},
    {"quoted paths with blanks and braces",
     [] {
         // The braces inside the quotes are deliberately unbalanced; they must neither end a block
         // nor change its contents.
         return Section("patch", "Patch",
                        Nodes(Entry("path", Term("\"/home/me/My Songs/{live}/set}.txt\"")),
                              Entry("device", Term("\"Focusrite USB {2} }}} \"")), Entry("close", Term("\"}\"")),
                              Entry("open", Term("\"{\"")), Entry("after", Term("1"))));
     }},
    {"empty values and empty blocks",
     [] {
         // The flag forcehex stands right before another entry, so a line break has to end a name
         // although a blank does not. The entry empty still has a value, the two quotes, and so is
         // not a flag.
         return Section("prefs", "Preferences",
                        Nodes(Flag("forcehex"), Entry("empty", Term("\"\"")), Section("nothing", "Empty", Nodes()),
                              Flag("last flag")));
     }},
    {"nested blocks",
     [] {
         // Two slots share one name; the comparison goes by position, so their order has to
         // survive.
         return Section(
             "rack", "Rack",
             Nodes(Section("chain 1", "Chain",
                           Nodes(Section("slot", "Module", Nodes(Entry("gain", Term("0.50")))),
                                 Section("slot", "Module", Nodes(Section("inner", "Deeper", Nodes(Flag("x"))))))),
                   Entry("tempo", Term("120"))));
     }},
    {"lists, sums and calls",
     [] {
         // A list with one element has to come back as a list and not as the bare number.
         return Section("skin", "Skin",
                        Nodes(Entry("size", List(Nodes(Term("10"), Term("20")))),
                              Entry("grid", List(Nodes(List(Nodes(Term("1"), Term("a"))),
                                                       List(Nodes(Term("\"b c\""), Term("-2")))))),
                              Entry("x", Sum(Term("left"), Term("4"))),
                              Entry("colour", Call("rgb", Term("255"), Sum(Term("base"), Term("1")))),
                              Entry("one", List(Nodes(Term("1"))))));
     }},
    {"deep nesting", [] { return Deep(60); }},
};
} // namespace

TEST(StateTextRoundTrip, WrittenTreesParseBackEqual)
{
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Node tree = c.make();
        ByteBuffer b;
        Write(b, *tree);
        const std::string text = b.ToIndentedText();
        const Node parsed = StateTextParser::Parse(text);
        ASSERT_NE(parsed, nullptr) << text;
        ExpectSame(*tree, *parsed, "");

        // Writing the parsed tree again gives the same bytes.
        ByteBuffer again;
        Write(again, *parsed);
        EXPECT_EQ(again.ToIndentedText(), text);
    }
}

TEST(StateTextRoundTrip, NumbersWrittenAndReadUnderACommaLocale)
{
    for (const char* locale : {"C", "de_DE.UTF-8"})
    {
        // The locale may not be installed, in which case this pass is left out.
        if (std::setlocale(LC_ALL, locale) == nullptr)
            continue;
        SCOPED_TRACE(locale);
        // Writing and parsing both run under the locale, so a decimal comma on either side would
        // show.
        ByteBuffer b;
        b.WriteKeyText("state : Module", "", true);
        b.WriteKeyText("{", "", true);
        // Two decimals are written: 0.126 becomes 0.13, and the rounded value is what is read back
        // below.
        b.WriteKeyFloat("gain : ", 0.126, true);
        b.WriteKeyFloat("pan : ", -0.75, true);
        b.WriteKeyInt("cc : ", 74, true);
        b.WriteKeyInt("offset : ", -5, true);
        b.WriteKeyText("name : ", "\"Lead {2}\"", true);
        b.WriteKeyText("}", "", true);
        const std::string text = b.ToIndentedText();
        // Compared byte for byte, trailing blanks included. The text is the same in both locales,
        // and the braces in the quoted name leave the indentation alone.
        EXPECT_EQ(text, "state : Module\n{   \n   gain : 0.13   \n   pan : -0.75   \n   cc : 74   \n"
                        "   offset : -5   \n   name : \"Lead {2}\"   \n}\n");
        const Node root = StateTextParser::Parse(text);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->value, "Module");
        EXPECT_EQ(root->GetNumber("gain", 0), 0.13);
        EXPECT_EQ(root->Child(1)->Child(0)->kind, 'i'); // negative: a word
        EXPECT_EQ(root->GetNumber("cc", 0), 74);
        EXPECT_EQ(root->Child(3)->GetIntValue(), -5);
        EXPECT_EQ(root->GetValue("name", true), "Lead {2}");
    }
    // Later tests share the process and its locale.
    std::setlocale(LC_ALL, "C");
}
