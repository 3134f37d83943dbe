/*
 * Tests the state-text parser in three ways: whole texts parsed into a tree, the tokenizer and
 * block reader called by hand, and the skipping of a block. Most tests build their text with
 * Block, which wraps a body in one root entry, and then read the tree through Child, GetNumber,
 * GetValue and GetIntValue. A parse that finds no entry, or that nests too deeply, gives a null
 * root, while a parse that stops early keeps the entries read so far. Malformed input therefore
 * has an exact expected result here, often a shortened tree.
 */
#include "core/StateTextNode.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <string>

namespace
{
// The caller owns the tree. Null is a regular result, so a test has to check it before it reads
// the root.
std::unique_ptr<StateTextNode> P(const std::string& text)
{
    return StateTextParser::Parse(text);
}

// The root entry of a block text "r : T { ... }" with the given body.
std::unique_ptr<StateTextNode> Block(const std::string& body)
{
    // The newline before the closing brace lets a body end without one. A body that stops in the
    // middle of a value makes the parser run into this brace, which the "a :" edge case relies on.
    return P("r : T\n{\n" + body + "\n}\n");
}
} // namespace

TEST(StateTextParser, EntriesValuesAndNumbers)
{
    // Blanks after a value are dropped but blanks between words are kept: a gives "5", while "prev
    // patch" and "Some Word" stay one token.
    auto root = Block("   a : 5   \n   b : -3\n   prev patch : 3   \n   gain : 0.50\n   name : Some Word\n");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, "r");
    // An entry with a block keeps its type word in value and has the block's entries as children.
    // A plain entry such as a has its value as child 0 instead.
    EXPECT_EQ(root->value, "T");
    ASSERT_EQ(root->childCount, 5);
    const StateTextNode& a = *root->Child(0);
    EXPECT_EQ(a.kind, 's');
    EXPECT_EQ(a.name, "a");
    ASSERT_EQ(a.childCount, 1);
    EXPECT_EQ(a.Child(0)->kind, '#');
    EXPECT_EQ(a.Child(0)->name, "5");
    // GetNumber is called on the block, not on the entry: it finds the entry by name. The second
    // argument is the fallback, so a failed lookup would show as -1.
    EXPECT_EQ(root->GetNumber("a", -1), 5);

    // A negative number is a word: GetNumber skips it, GetIntValue reads it.
    EXPECT_EQ(root->Child(1)->Child(0)->kind, 'i');
    EXPECT_EQ(root->GetNumber("b", 42), 42);
    EXPECT_EQ(root->Child(1)->GetIntValue(), -3);

    EXPECT_EQ(root->Child(2)->name, "prev patch");
    EXPECT_EQ(root->GetNumber("prev patch", 0), 3);
    // 0.5 is exact in binary, so plain equality is enough.
    EXPECT_EQ(root->GetNumber("gain", 0), 0.5);
    EXPECT_EQ(root->GetValue("name", false), "Some Word");
    EXPECT_EQ(root->GetValue("", false), "");
    EXPECT_EQ(root->GetValue("missing", false), "");
    EXPECT_EQ(root->GetNumber("name", 7), 7); // a word is not a number
}

TEST(StateTextParser, NumbersAreReadWithADotInAnyLocale)
{
    // x is read up to the end of its numeric part, 1.5e3 = 1500, and the letters are ignored. The
    // largest double is about 1.8e308, so 1e999 and a number of 400 nines are both out of range
    // and give the fallback instead of infinity.
    auto root = Block("x : 1.5e3abc\ny : 0.25\nhuge : 1e999\nlong : " + std::string(400, '9') + "\nexp : 1e-3\n");
    ASSERT_NE(root, nullptr);
    // German uses a decimal comma, so a conversion that follows the locale would stop at the dot
    // and read 0.25 as 0. Systems spell the locale's name differently, and one that is not
    // installed is skipped.
    const char* locales[] = {"C", "de_DE.UTF-8", "de_DE.utf8"};
    // The tree is parsed once, before the locale changes, so the loop exercises the lookups and
    // not the parse.
    for (const char* name : locales)
    {
        if (std::setlocale(LC_NUMERIC, name) == nullptr)
            continue;
        EXPECT_EQ(root->Child(0)->Child(0)->kind, '#');
        EXPECT_EQ(root->GetNumber("x", 0), 1500) << name;
        EXPECT_EQ(root->GetNumber("y", 0), 0.25) << name;
        EXPECT_EQ(root->GetNumber("huge", -1), -1) << name;
        EXPECT_EQ(root->GetNumber("long", -1), -1) << name;
        // "-" inside a word ends it: the value is the word "1e".
        EXPECT_EQ(root->GetNumber("exp", -1), 1) << name;
    }
    // The locale belongs to the whole process and would otherwise leak into tests that run later.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(StateTextParser, IntValues)
{
    struct Case
    {
        const char* value;
        int32_t expected;
    };
    // Out-of-range values give 0 and are neither clamped nor wrapped: 2147483647 is read,
    // 2147483648 gives 0. Reading stops at the first character that is not a digit, so 12abc gives
    // 12 and 0.75 gives 0. A result of 0 therefore does not tell a real zero from a failure.
    const Case cases[] = {{"12", 12},
                          {"-3", -3},
                          {"12abc", 12},
                          {"2147483647", INT_MAX},
                          {"-2147483648", INT_MIN},
                          {"2147483648", 0},
                          {"-2147483649", 0},
                          {"99999999999999999999", 0},
                          {"abc", 0},
                          {"\"5\"", 0},
                          {"0.75", 0}};
    for (const Case& c : cases)
    {
        // Without a block the single entry is the root itself, so GetIntValue is called on it
        // directly.
        auto root = P(std::string("v : ") + c.value);
        ASSERT_NE(root, nullptr) << c.value;
        EXPECT_EQ(root->GetIntValue(), c.expected) << c.value;
    }
    // A name alone has no value child, and GetIntValue has to answer 0 without one.
    auto none = P("v");
    EXPECT_EQ(none->GetIntValue(), 0);
}

TEST(StateTextParser, QuotedTexts)
{
    // Colon, slashes, blank and braces inside the quotes belong to the token; otherwise {a} would
    // open a block.
    auto root = Block("path : \"C:/My Songs/{a}.txt\"\nq : \"\"\"\"\nsolo : \"\nafter : 1\n");
    ASSERT_NE(root, nullptr);
    // The node stores the token with its quotes; the flag decides whether the returned text has
    // them removed.
    EXPECT_EQ(root->GetValue("path", false), "\"C:/My Songs/{a}.txt\"");
    EXPECT_EQ(root->GetValue("path", true), "C:/My Songs/{a}.txt");
    // "" followed by "" are two tokens; the first is the value, the second ends the entry list.
    EXPECT_EQ(root->GetValue("q", true), "");

    // Only one pair of quotes comes off per call.
    std::string s = "\"\"a\"\"";
    EXPECT_TRUE(StripQuotes(s));
    EXPECT_EQ(s, "\"a\"");
    std::string single = "\"";
    // A single quote character cannot be both the opening and the closing one, so the text stays
    // as it is and the result is false. GetText follows the same rule below.
    EXPECT_FALSE(StripQuotes(single));
    EXPECT_EQ(single, "\"");
    StateTextNode node('i', "\"");
    EXPECT_EQ(node.GetText(true), "\"");

    // An unterminated quote takes the rest of the text, trailing blanks removed.
    auto open = P("a : \"abc\n def   ");
    ASSERT_EQ(open->childCount, 1);
    // Only blanks at the very end are removed: the newline and the blank before def stay, and no
    // closing quote is added.
    EXPECT_EQ(open->Child(0)->name, "\"abc\n def");
}

TEST(StateTextParser, VeryLongQuotedTextIsCutAndTheParseGoesOn)
{
    const std::string body(1000000, 'x');
    auto root = Block("big : \"" + body + "\"\nnext : 7\n");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount, 2);
    const std::string value = root->GetValue("big", true);
    // Of the 1000000 characters 999997 are kept. The 3 left over and the closing quote must be
    // consumed with the token, or they would be read as an entry and next would not be the second
    // child.
    EXPECT_EQ(value.size(), 999997u);
    EXPECT_EQ(value, body.substr(0, 999997));
    EXPECT_EQ(root->GetNumber("next", 0), 7);

    // A word longer than the token buffer cannot overrun it.
    auto word = P("w : " + std::string(1500000, 'a'));
    ASSERT_NE(word, nullptr);
    // One place in the buffer is left for the terminating NUL, because NextToken hands out a C
    // string.
    EXPECT_EQ(word->Child(0)->name.size(), size_t{StateTextParser::tokenBufferSize - 1});
}

TEST(StateTextParser, ArgumentsCommasAndQuestionMarks)
{
    // Six entries: name, x, y, z, w and end. A comma may follow an entry without a value, even at
    // the end of a line.
    auto root = Block("name(abc, def) : 1\nx, y,\nz ?\nw ? { inner : 2 }\nend : 3");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount, 6);
    // Only the first letter of an argument is kept: abc gives 'a' and def gives 'd'.
    EXPECT_EQ(root->Child(0)->argA, 'a');
    EXPECT_EQ(root->Child(0)->argB, 'd');
    EXPECT_EQ(root->Child(0)->GetIntValue(), 1);
    EXPECT_EQ(root->Child(1)->name, "x");
    EXPECT_EQ(root->Child(2)->name, "y");
    EXPECT_EQ(root->Child(3)->kind, '?');
    // No brace follows the question mark of z, so it has no children and the next line starts a
    // new entry.
    EXPECT_EQ(root->Child(3)->childCount, 0);
    EXPECT_EQ(root->Child(4)->kind, '?');
    EXPECT_EQ(root->Child(4)->GetNumber("inner", 0), 2);
    EXPECT_EQ(root->GetNumber("end", 0), 3);
}

TEST(StateTextParser, ListsSumsAndCalls)
{
    auto root = Block("l : [1, b, [2, \"c d\"]]\ns : x + 2\nc : rgb(1, y + 1)\nt : [1, 2,]\nafter : 5");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount, 5);
    // The first Child(0) is the entry l, the second is its value, the list node whose children are
    // the elements.
    const StateTextNode& list = *root->Child(0)->Child(0);
    EXPECT_EQ(list.kind, 'a');
    ASSERT_EQ(list.childCount, 3);
    EXPECT_EQ(list.Child(1)->name, "b");
    EXPECT_EQ(list.Child(2)->kind, 'a');
    EXPECT_EQ(list.Child(2)->Child(1)->name, "\"c d\"");

    const StateTextNode& sum = *root->Child(1)->Child(0);
    EXPECT_EQ(sum.kind, '+');
    // The operands are the children, left one first.
    ASSERT_EQ(sum.childCount, 2);
    EXPECT_EQ(sum.Child(0)->name, "x");
    EXPECT_EQ(sum.Child(1)->kind, '#');

    const StateTextNode& call = *root->Child(2)->Child(0);
    EXPECT_EQ(call.kind, 'c');
    EXPECT_EQ(call.name, "rgb");
    ASSERT_EQ(call.childCount, 2);
    // An argument can itself be a sum: y + 1 becomes one child, not two.
    EXPECT_EQ(call.Child(1)->kind, '+');

    // A trailing comma makes the closing bracket an element.
    const StateTextNode& trailing = *root->Child(3)->Child(0);
    ASSERT_EQ(trailing.childCount, 3);
    EXPECT_EQ(trailing.Child(2)->name, "]");
    // The list has to end with the bracket it took as an element, or this entry would be lost.
    EXPECT_EQ(root->GetNumber("after", 0), 5);
}

TEST(StateTextParser, EmptyListsHaveNoElements)
{
    // (text, elements of the first entry's list, first element's kind or 0)
    struct Case
    {
        const char* text;
        int elements;
        char firstKind;
    };
    // In the third case the inner bracket must close only the inner list, so that 1 is still read
    // as the second element.
    const Case cases[] = {{"l : []\nafter : 5", 0, 0},
                          {"l : [ \n ]\nafter : 5", 0, 0},
                          {"l : [[], 1]\nafter : 5", 2, 'a'},
                          {"l : [1]\nafter : 5", 1, '#'}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto root = Block(c.text);
        ASSERT_NE(root, nullptr);
        // Two entries mean that the list stopped at its own bracket and did not swallow after.
        ASSERT_EQ(root->childCount, 2);
        const StateTextNode& list = *root->Child(0)->Child(0);
        EXPECT_EQ(list.kind, 'a');
        ASSERT_EQ(list.childCount, c.elements);
        if (c.elements > 0)
        {
            EXPECT_EQ(list.Child(0)->kind, c.firstKind);
            if (c.firstKind == 'a')
            {
                EXPECT_EQ(list.Child(0)->childCount, 0);
            }
        }
        EXPECT_EQ(root->GetNumber("after", 0), 5);
    }
}

TEST(StateTextParser, EdgeCasesOfTheFormat)
{
    EXPECT_EQ(P("}"), nullptr);
    EXPECT_EQ(P(" \t\r\n "), nullptr);
    EXPECT_EQ(P(""), nullptr);

    // A name followed by a block without a colon: no value, block not read.
    auto bare = P("a { b : 1 }");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->childCount, 0);

    // A quoted text (not a word) followed by a block gives no term.
    auto heading = P("host 1 : \"Mod-X\" { a : 1 }");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->childCount, 0);

    // A colon with no value before "}" takes the brace as the value.
    auto brace = Block("a :\n");
    ASSERT_NE(brace, nullptr);
    // The brace that would close the root is used up as the value, so the text ends with the block
    // still open. The entry read so far is kept all the same.
    ASSERT_EQ(brace->childCount, 1);
    EXPECT_EQ(brace->Child(0)->Child(0)->name, "}");

    // An unexpected character ends the whole parse, earlier entries stay.
    auto semi = Block("a : 1\nb : 2\n; c : 3\n");
    ASSERT_NE(semi, nullptr);
    ASSERT_EQ(semi->childCount, 2);
    EXPECT_EQ(semi->GetNumber("b", 0), 2);
    EXPECT_EQ(semi->GetNumber("c", -1), -1);

    // A NUL byte ends a word, and at the start of a token ends the parse.
    auto nul = Block(std::string("a : xy\0z\n", 9));
    ASSERT_NE(nul, nullptr);
    ASSERT_EQ(nul->childCount, 1);
    EXPECT_EQ(nul->GetValue("a", false), "xy");
}

TEST(StateTextParser, TokenizerAndBlockReaderForHandWrittenReaders)
{
    const std::string text = "host 3 : \"Mod-X\"\n{\n   a : 1\n}\nhost 4 : \"Y\" { }";
    StateTextParser parser(text.data(), static_cast<int32_t>(text.size()));
    ASSERT_STREQ(parser.NextToken(), "host 3");
    // A token that does not match is left unread, so the colon can still be accepted by the next
    // call.
    EXPECT_FALSE(parser.AcceptToken("{"));
    EXPECT_TRUE(parser.AcceptToken(":"));
    // StripQuotes changes its argument in place, so the token is put into a string first.
    std::string name = parser.NextToken();
    EXPECT_TRUE(StripQuotes(name));
    EXPECT_EQ(name, "Mod-X");
    StateTextNode slot;
    // ParseBlock reads from the opening brace through the matching one, so the next token is the
    // following heading.
    EXPECT_TRUE(parser.ParseBlock(slot));
    EXPECT_EQ(slot.GetNumber("a", 0), 1);
    EXPECT_STREQ(parser.NextToken(), "host 4");
    EXPECT_TRUE(parser.AcceptToken(":"));
    EXPECT_STREQ(parser.NextToken(), "\"Y\"");
    StateTextNode empty;
    // True means that a block was read, not that it had entries.
    EXPECT_TRUE(parser.ParseBlock(empty));
    EXPECT_EQ(empty.childCount, 0);
    EXPECT_EQ(parser.NextToken(), nullptr);

    // Symbols, "-" without a digit and bytes of 128 or more are no tokens.
    for (const char* bad : {";", "-a", "\xC3\xA9", "*"})
    {
        StateTextParser p(bad, static_cast<int32_t>(std::strlen(bad)));
        EXPECT_EQ(p.NextToken(), nullptr) << bad;
        // A refused character is not consumed: the position stays in front of it.
        EXPECT_EQ(p.position, 0) << bad;
    }
}

TEST(StateTextParser, HostileNestingFailsInsteadOfOverflowingTheStack)
{
    std::string blocks;
    for (int i = 0; i < 200000; ++i)
        blocks += "a : T\n{\n";
    // Nesting beyond the bound discards the whole tree, unlike an unexpected character, which
    // keeps the earlier entries.
    EXPECT_EQ(P(blocks), nullptr);
    // Lists and calls nest without any block, so the bound has to cover them too.
    EXPECT_EQ(P("a : " + std::string(200000, '[')), nullptr);
    std::string calls = "a : ";
    for (int i = 0; i < 100000; ++i)
        calls += "f(";
    EXPECT_EQ(P(calls), nullptr);

    // Nesting well within the bound still parses.
    std::string deep, close;
    for (int i = 0; i < 100; ++i)
    {
        deep += "a : T\n{\n";
        close += "}\n";
    }
    auto ok = P(deep + "leaf : 1\n" + close);
    ASSERT_NE(ok, nullptr);
    const StateTextNode* node = ok.get();
    // The root is the first of the 100 levels, so 99 steps reach the innermost entry, which holds
    // leaf.
    for (int i = 0; i < 99; ++i)
        node = node->Child(0);
    EXPECT_EQ(node->GetNumber("leaf", 0), 1);
}

TEST(StateTextParser, SkipBlockConsumesOneBalancedBlock)
{
    struct Case
    {
        const char* text;
        bool skipped;
        const char* next; // the token read after the skip; null for none
    };
    // Braces count only as tokens of their own: the quoted "}" in the second case does not close
    // anything. The skip ends at the matching brace, so the surplus one in the third case is still
    // there to be read.
    const Case cases[] = {
        {"{ } after", true, "after"},
        {"{ a : { b : { c : 1 } } d : \"}\" } after", true, "after"},
        {"{ a : 1 } } after", true, "}"},
        {"a : 1 }", false, "a"},             // no block: the position stays
        {"{ a : { b : 1 }", false, nullptr}, // the text ends first
        {"{ a : 1 ; }", false, nullptr},     // a character that gives no token
        {"", false, nullptr},
    };
    for (const Case& c : cases)
    {
        StateTextParser parser(c.text, static_cast<int32_t>(std::strlen(c.text)));
        EXPECT_EQ(parser.SkipBlock(), c.skipped) << c.text;
        const char* next = parser.NextToken();
        if (c.next == nullptr)
            EXPECT_EQ(next, nullptr) << c.text;
        else
            EXPECT_STREQ(next, c.next) << c.text;
    }
}
