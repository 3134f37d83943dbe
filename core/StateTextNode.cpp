/*
 * Reads state text into a tree of StateTextNode objects and looks values up in that tree by key.
 * The parser is recursive descent over one shared position: ParseNode reads a name and what
 * follows it, going through ParseBlock for braces and ParseExpression for a plain value, and those
 * call back into ParseNode and ParseTerm. Every token lands in the same buffer, so its text must
 * be copied into a node before the next token is read. Passing the nesting limit sets a flag that
 * stops NextToken, which unwinds the whole recursion and makes Parse return null.
 */
#include "core/StateTextNode.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace
{
bool IsBlank(int c)
{
    return c == 9 || c == 10 || c == 13 || c == 32;
}

bool IsWordChar(int c)
{
    // The space counts as a word character, so "low cut" is one token; a tab or line break ends
    // the word.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == ' ';
}

bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool IsSingleCharToken(int c)
{
    // strchr also finds the terminating NUL of its string, so without the first test a NUL byte
    // would pass as a token.
    return c != 0 && std::strchr("()+,:=?[]{}", c) != nullptr;
}

// A token that the tokenizer read as a word (rather than a quoted text or a
// one-character token).
bool IsWordToken(const char* t)
{
    // The first character decides: a quoted token keeps its opening quote, and NextToken starts a
    // token with '-' only when a digit follows. Null, the end of the text, is no word.
    return t != nullptr && (IsWordChar(static_cast<unsigned char>(t[0])) || t[0] == '-');
}

locale_t CLocale()
{
    // Created once on first use and kept for the life of the process.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}
} // namespace

// ---------------------------------------------------------------------------
// Nodes
// ---------------------------------------------------------------------------

void StateTextNode::AddChild(std::unique_ptr<StateTextNode> child)
{
    children.push_back(std::move(child));
    // The lookups test childCount before they touch children[0], so it has to follow every change
    // of the vector.
    childCount = static_cast<int32_t>(children.size());
}

// The first child that has this name and exactly one child of its own wins; namesakes with none or
// several are passed over. An empty result can mean a missing key as well as an empty text.
std::string StateTextNode::GetValue(const std::string& key, bool unquote) const
{
    if (key.empty())
        return {};
    for (const auto& child : children)
        if (child->childCount == 1 && child->name == key)
            return child->children[0]->GetText(unquote);
    return {};
}

std::string StateTextNode::GetText(bool unquote) const
{
    std::string text = name;
    if (unquote)
        StripQuotes(text);
    return text;
}

double StateTextNode::GetNumber(const std::string& key, double fallback) const
{
    for (const auto& child : children)
    {
        if (child->childCount != 1 || child->name != key || child->children[0]->kind != '#')
            continue;
        // strtod sets errno on failure but never clears it, so an old ERANGE would otherwise be
        // taken for this number's.
        errno = 0;
        const double number = ParseStateNumber(child->children[0]->name.c_str(), nullptr);
        // ERANGE is also reported for values too small for a double; those are kept, and only an
        // overflow such as 1e999 gives the fallback.
        if (errno == ERANGE && std::isinf(number))
            return fallback;
        return number;
    }
    return fallback;
}

int32_t StateTextNode::GetIntValue() const
{
    if (childCount != 1)
        return 0;
    return ParseStateInt(children[0]->name.c_str());
}

// Reads leading digits with an optional sign and ignores what follows them, so "12.7" gives 12. No
// digits or a value outside int32 gives 0, whereas GetInt clamps to INT32_MAX.
int32_t ParseStateInt(const char* p)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!IsDigit(static_cast<unsigned char>(*p)))
        return 0;
    int64_t number = 0;
    for (; IsDigit(static_cast<unsigned char>(*p)); ++p)
    {
        number = number * 10 + (*p - '0');
        // One more than INT32_MAX is let through because "-2147483648" needs it before the sign is
        // applied; the same digits without a minus fail the range test below. Leaving here also
        // keeps long digit runs from overflowing the int64.
        if (number > int64_t{INT32_MAX} + 1)
            return 0;
    }
    if (negative)
        number = -number;
    if (number > INT32_MAX || number < INT32_MIN)
        return 0;
    return static_cast<int32_t>(number);
}

// The result stays owned by this node; null when no child has the name.
StateTextNode* StateTextNode::FindChild(const std::string& key) const
{
    for (const auto& child : children)
        if (child->name == key)
            return child.get();
    return nullptr;
}

int32_t StateTextNode::GetInt(const std::string& key, int32_t fallback) const
{
    for (const auto& child : children)
    {
        if (child->childCount != 1 || child->name != key || child->children[0]->kind != '#')
            continue;
        const char* p = child->children[0]->name.c_str();
        int64_t number = 0;
        // Accumulation stops once the number has passed INT32_MAX, so it stays far below the int64
        // limit however many digits follow. "3.7" ends at the dot and gives 3.
        for (; IsDigit(static_cast<unsigned char>(*p)); ++p)
            if (number <= INT32_MAX)
                number = number * 10 + (*p - '0');
        return number > INT32_MAX ? INT32_MAX : static_cast<int32_t>(number);
    }
    return fallback;
}

bool StripQuotes(std::string& text)
{
    // A lone quote is both front and back, hence the length test. A text that lacks its closing
    // quote is left unchanged.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return false;
    text = text.substr(1, text.size() - 2);
    return true;
}

double ParseStateNumber(const char* text, size_t* end)
{
    char* stop = nullptr;
    const double number = strtod_l(text, &stop, CLocale());
    // The count of characters consumed, 0 when the text does not start with a number.
    if (end != nullptr)
        *end = static_cast<size_t>(stop - text);
    return number;
}

// ---------------------------------------------------------------------------
// Parser
// ---------------------------------------------------------------------------

StateTextParser::StateTextParser(const char* textToRead, int32_t textLength)
    : text(textToRead), length(textToRead != nullptr && textLength > 0 ? textLength : 0),
      token(new char[tokenBufferSize]())
{
}

// Reads one top-level node and ignores text after it. Null means that no node could be read or
// that the nesting limit was passed; in the latter case the partial tree is dropped.
std::unique_ptr<StateTextNode> StateTextParser::Parse(const char* textToRead, int32_t textLength)
{
    StateTextParser parser(textToRead, textLength);
    std::unique_ptr<StateTextNode> root = parser.ParseNode();
    if (parser.NestingExceeded())
        return nullptr;
    return root;
}

std::unique_ptr<StateTextNode> StateTextParser::Parse(const std::string& textToRead)
{
    if (textToRead.size() > static_cast<size_t>(INT32_MAX))
        return nullptr;
    return Parse(textToRead.data(), static_cast<int32_t>(textToRead.size()));
}

// Looks ahead without moving the position. Bytes are returned as 0 to 255, so -1 for the end
// cannot be confused with one.
int StateTextParser::NextNonBlank() const
{
    int32_t p = position;
    while (p < length && IsBlank(static_cast<unsigned char>(text[p])))
        ++p;
    return p < length ? static_cast<unsigned char>(text[p]) : -1;
}

// Each successful call must be matched by Leave. A refused call does not raise nesting, so its
// caller returns without Leave.
bool StateTextParser::Enter()
{
    if (nestingExceeded)
        return false;
    if (nesting >= maxNesting)
    {
        nestingExceeded = true;
        return false;
    }
    ++nesting;
    return true;
}

// The returned pointer is valid until the next call, including those made inside AcceptToken and
// IsWordFollowedBy. Null means the end, a passed nesting limit or a character that starts no
// token; in that last case the position stays on it.
const char* StateTextParser::NextToken()
{
    if (nestingExceeded)
        return nullptr;
    while (position < length && IsBlank(static_cast<unsigned char>(text[position])))
        ++position;
    if (position >= length)
        return nullptr;

    char* out = token.get();
    const unsigned char first = static_cast<unsigned char>(text[position]);

    if (first == '"')
    {
        int32_t n = 0;
        // The quotes stay in the token, so that "{" as a quoted text differs from the brace itself
        // and StripQuotes can recognise it later.
        out[n++] = '"';
        int32_t p = position + 1;
        int32_t kept = 0;
        while (p < length && text[p] != '"')
        {
            // Characters past the limit are still consumed, so the position ends up behind the
            // closing quote and not inside the text.
            if (kept < maxQuotedLength)
            {
                out[n++] = text[p];
                ++kept;
            }
            ++p;
        }
        if (p < length)
        {
            out[n++] = '"';
            position = p + 1;
        }
        else
        {
            // Without a closing quote the text runs to the end of the input. Trailing spaces are
            // dropped, but n > 1 keeps the opening quote.
            while (n > 1 && out[n - 1] == ' ')
                --n;
            position = length;
        }
        out[n] = 0;
        return out;
    }

    // A minus starts a word only before a digit and is no word character inside one, so "a-5" is
    // read as "a" and "-5".
    const bool startsWord = IsWordChar(first) || (first == '-' && position + 1 < length &&
                                                  IsDigit(static_cast<unsigned char>(text[position + 1])));
    if (startsWord)
    {
        int32_t n = 0;
        out[n++] = text[position++];
        while (position < length && IsWordChar(static_cast<unsigned char>(text[position])))
        {
            // A word longer than the token buffer keeps its start.
            if (n < tokenBufferSize - 1)
                out[n++] = text[position];
            ++position;
        }
        // Since spaces belong to words, "gain :" is collected as "gain " and has to be trimmed to
        // match its key.
        while (n > 0 && out[n - 1] == ' ')
            --n;
        out[n] = 0;
        return out;
    }

    if (IsSingleCharToken(first))
    {
        out[0] = static_cast<char>(first);
        out[1] = 0;
        ++position;
        return out;
    }
    return nullptr;
}

// On a mismatch the position goes back to before the skipped blanks, but the token buffer is
// overwritten either way.
bool StateTextParser::AcceptToken(const char* expected)
{
    const int32_t saved = position;
    const char* t = NextToken();
    if (t != nullptr && std::strcmp(t, expected) == 0)
        return true;
    position = saved;
    return false;
}

bool StateTextParser::IsWordFollowedBy(char c)
{
    const int32_t saved = position;
    // The order matters: NextToken moves past the word, and only then does NextNonBlank see what
    // comes after it.
    const bool result = IsWordToken(NextToken()) && NextNonBlank() == static_cast<unsigned char>(c);
    position = saved;
    return result;
}

// Keeps just the first character of each argument: "(ab, c)" stores 'a' and 'c'. The comma and
// closing parenthesis may be absent.
void StateTextParser::ParseArguments(StateTextNode& node)
{
    if (!AcceptToken("("))
        return;
    if (const char* a = NextToken())
        node.argA = a[0];
    AcceptToken(",");
    if (const char* b = NextToken())
        node.argB = b[0];
    AcceptToken(")");
}

std::unique_ptr<StateTextNode> StateTextParser::ParseNode()
{
    const int next = NextNonBlank();
    // A closing brace is left unread for ParseBlock, which needs it to tell a closed block from a
    // broken one.
    if (next == '}' || next < 0)
        return nullptr;
    const char* nameToken = NextToken();
    if (nameToken == nullptr)
        return nullptr;
    auto node = std::make_unique<StateTextNode>('s', nameToken);

    if (NextNonBlank() == '(')
        ParseArguments(*node);
    // A name may stand alone, with the next token belonging to the following entry or the
    // enclosing block. Returning to this position hands that token back.
    const int32_t afterName = position;

    const char* t = NextToken();
    if (t == nullptr)
    {
        position = afterName;
        return node;
    }
    if (std::strcmp(t, ",") == 0)
        return node;
    if (std::strcmp(t, ":") == 0)
    {
        // Both brace forms are tested before the expression, because ParseTerm rejects a word
        // followed by '{'. "a: b { c }" stores "b" as the value and c as a child.
        if (IsWordFollowedBy('{'))
        {
            node->value = NextToken();
            ParseBlock(*node);
        }
        else if (NextNonBlank() == '{')
        {
            ParseBlock(*node);
        }
        else if (auto expression = ParseExpression())
        {
            node->AddChild(std::move(expression));
        }
        return node;
    }
    if (std::strcmp(t, "?") == 0)
    {
        node->kind = '?';
        if (NextNonBlank() == '{')
            ParseBlock(*node);
        return node;
    }
    position = afterName;
    return node;
}

// Returns true only if the closing brace was found. Entries read before a failure stay in the
// node.
bool StateTextParser::ParseBlock(StateTextNode& node)
{
    const int32_t saved = position;
    if (!AcceptToken("{"))
    {
        position = saved;
        return false;
    }
    if (!Enter())
        return false;
    bool closed = false;
    for (;;)
    {
        if (NextNonBlank() == '}')
        {
            NextToken();
            closed = true;
            break;
        }
        auto entry = ParseNode();
        // The closing brace was handled above, so null here means that nothing more can be read;
        // going on would loop forever.
        if (entry == nullptr)
            break;
        node.AddChild(std::move(entry));
    }
    Leave();
    return closed;
}

bool StateTextParser::SkipBlock()
{
    if (!AcceptToken("{"))
        return false;
    // Counts braces instead of recursing, so the nesting limit does not apply. A brace inside
    // quotes is part of a larger token and is not counted.
    int depth = 1;
    while (const char* t = NextToken())
    {
        if (std::strcmp(t, "{") == 0)
            ++depth;
        else if (std::strcmp(t, "}") == 0 && --depth == 0)
            return true;
    }
    return false;
}

// A single term is returned as it is, while "a + b" becomes a '+' node with a and b as children.
// Lists and calls come back here for their elements, so this is where their nesting is counted.
std::unique_ptr<StateTextNode> StateTextParser::ParseExpression()
{
    if (!Enter())
        return nullptr;
    auto term = ParseTerm();
    if (term != nullptr && AcceptToken("+"))
    {
        auto sum = std::make_unique<StateTextNode>('+', "+");
        sum->AddChild(std::move(term));
        if (auto second = ParseTerm())
            sum->AddChild(std::move(second));
        term = std::move(sum);
    }
    Leave();
    return term;
}

// "[1, 2]" gives an 'a' node with two '#' children. A missing "]" is tolerated and the elements
// read so far are kept.
std::unique_ptr<StateTextNode> StateTextParser::ParseList()
{
    if (!AcceptToken("["))
        return nullptr;
    auto list = std::make_unique<StateTextNode>('a', "[");
    // "[]" is a list without elements; only a trailing comma makes "]" one.
    if (AcceptToken("]"))
        return list;
    for (;;)
    {
        auto element = ParseExpression();
        if (element == nullptr)
            break;
        list->AddChild(std::move(element));
        if (!AcceptToken(","))
            break;
    }
    AcceptToken("]");
    return list;
}

std::unique_ptr<StateTextNode> StateTextParser::ParseTerm()
{
    if (NextNonBlank() == '[')
        return ParseList();
    const char* t = NextToken();
    if (t == nullptr)
        return nullptr;
    // A leading digit makes the term a number, which GetNumber and GetInt require; a quoted text
    // gets 'i' like a name. The node copies the token here, before AcceptToken reuses the buffer.
    auto term = std::make_unique<StateTextNode>(IsDigit(static_cast<unsigned char>(t[0])) ? '#' : 'i', t);
    const int next = NextNonBlank();
    if (next == '{')
        return nullptr;
    if (next == '(')
    {
        // A parenthesis turns the term into a call with up to two arguments as children: "f(x, 2)"
        // is a 'c' node named f with children x and 2.
        term->kind = 'c';
        AcceptToken("(");
        if (auto first = ParseExpression())
            term->AddChild(std::move(first));
        AcceptToken(",");
        if (auto second = ParseExpression())
            term->AddChild(std::move(second));
        AcceptToken(")");
    }
    return term;
}
