#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// State text as read: one recursive-descent parser turns a text into a tree
// of StateTextNode entries. The parser never fails loudly: an unexpected
// character stops the parse and the tree keeps every entry read before it.

struct StateTextNode
{
    // 's' entry; '?' entry marked with "?"; 'i' word or quoted text; '#' word
    // whose first character is a digit; 'c' call; 'a' list; '+' sum.
    char kind = 's';
    std::string name; // entry name, or the term's token (quoted texts keep their quotes)
    int32_t childCount = 0;
    std::vector<std::unique_ptr<StateTextNode>> children;
    std::string value; // type word of "name : Type" followed by a block
    char argA = 0;     // first characters of the parenthesised arguments
    char argB = 0;

    StateTextNode() = default;
    StateTextNode(char nodeKind, std::string nodeName) : kind(nodeKind), name(std::move(nodeName)) {}

    void AddChild(std::unique_ptr<StateTextNode> child);
    StateTextNode* Child(int32_t index) const
    {
        return index >= 0 && index < childCount ? children[static_cast<size_t>(index)].get() : nullptr;
    }

    // Text of the only child of the first child named key that has exactly
    // one child; empty when none qualifies. unquote removes one pair of quotes.
    std::string GetValue(const std::string& key, bool unquote) const;
    // name, without one surrounding pair of double quotes when unquote is set.
    std::string GetText(bool unquote) const;
    // The number of the first child named key whose only child is a '#'
    // node; fallback when there is none or it is out of the double range.
    double GetNumber(const std::string& key, double fallback) const;
    // The only child read as a decimal 32-bit integer; 0 on any failure.
    int32_t GetIntValue() const;
    // The first child whose name equals key exactly, or null.
    StateTextNode* FindChild(const std::string& key) const;
    // The decimal integer of the first child named key whose only child is a
    // '#' node; children named key of another shape are skipped. fallback
    // when none qualifies. Numbers beyond the 32-bit range saturate.
    int32_t GetInt(const std::string& key, int32_t fallback) const;
};

// The decimal integer text starts with (leading blanks and a sign allowed,
// reading stops at the first non-digit); 0 when it starts with no number or
// the number leaves the 32-bit range.
int32_t ParseStateInt(const char* text);

// When text has at least two characters and is enclosed in double quotes,
// replaces it with the text between them and returns true.
bool StripQuotes(std::string& text);

// Reads numbers of the state text with a dot as decimal separator whatever
// the process locale, as strtod does in the C locale; *end (when given)
// receives the number of bytes read.
double ParseStateNumber(const char* text, size_t* end);

class StateTextParser
{
public:
    static constexpr int32_t tokenBufferSize = 1000000;
    // Quoted texts keep at most this many bytes between their quotes.
    static constexpr int32_t maxQuotedLength = tokenBufferSize - 3;
    // Blocks, lists, sums and calls nested deeper than this end the parse:
    // no real file comes near it, and a hostile one cannot exhaust the stack.
    static constexpr int32_t maxNesting = 128;

    // Reads text[0 .. length); the text is not copied and must outlive the
    // parser. The token buffer is allocated (zero-filled) here.
    StateTextParser(const char* text, int32_t length);
    StateTextParser(const StateTextParser&) = delete;
    StateTextParser& operator=(const StateTextParser&) = delete;

    // A whole-text parse: the root entry, or null (text that starts with "}",
    // holds only blanks, or nests deeper than maxNesting).
    static std::unique_ptr<StateTextNode> Parse(const char* text, int32_t length);
    static std::unique_ptr<StateTextNode> Parse(const std::string& text);

    // The next entry, or null at a closing brace, at the end or at an
    // unexpected character.
    std::unique_ptr<StateTextNode> ParseNode();
    // The next token (valid until the next call), or null.
    const char* NextToken();
    // Consumes the next token when it equals text; otherwise restores the position.
    bool AcceptToken(const char* text);
    // "{" entries "}" into node's children; true when the closing brace was read.
    bool ParseBlock(StateTextNode& node);
    // Consumes a "{" ... "}" block with everything nested in it. False when no
    // "{" follows (position unchanged) or the text ends, or stops giving
    // tokens, before the block is closed.
    bool SkipBlock();

    void ParseArguments(StateTextNode& node);
    bool IsWordFollowedBy(char c);
    std::unique_ptr<StateTextNode> ParseExpression();
    std::unique_ptr<StateTextNode> ParseTerm();
    std::unique_ptr<StateTextNode> ParseList();

    // True once the nesting bound stopped the parse.
    bool NestingExceeded() const { return nestingExceeded; }

    const char* text;
    int32_t length;
    int32_t position = 0;
    std::unique_ptr<char[]> token;

private:
    // The next non-blank byte (position unchanged), or -1 at the end.
    int NextNonBlank() const;
    bool Enter();
    void Leave() { --nesting; }

    int32_t nesting = 0;
    bool nestingExceeded = false;
};
