// The expression parser: operator precedence over a value stack and an operator stack, reading
// one token at a time and alternating between expecting a value and expecting an operator.

#include <debugger/expressionnodes.h>
#include <debugger/symbollookup.h>

#include <base/vector.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A code is also the index into kOpPrecedence and kOpNodeType, so a new one needs an entry at the
// same place in both. Reduce gives one operand to each code from kOpInvert up, apart from
// kOpAddrSpace, so two-operand codes must stay below it.
enum Op : uint8 {
    kOpEnd = 0,
    kOpOpen = 1,
    kOpClose = 2,
    kOpQuestion = 3,
    kOpColon = 4,
    kOpOr = 5,
    kOpAnd = 6,
    kOpBitwiseOr = 7,
    kOpBitwiseXor = 8,
    kOpBitwiseAnd = 9,
    kOpLT = 10,
    kOpLE = 11,
    kOpGT = 12,
    kOpGE = 13,
    kOpEQ = 14,
    kOpNE = 15,
    kOpAdd = 16,
    kOpSub = 17,
    kOpMul = 18,
    kOpDiv = 19,
    kOpMod = 20,
    kOpInvert = 21,
    kOpNegate = 22,
    kOpDerefByte = 23,
    kOpDerefSignedByte = 24,
    kOpDerefSignedWord = 25,
    kOpDerefWord = 26,
    kOpDerefSignedDoubleWord = 27,
    kOpLoByte = 28,
    kOpHiByte = 29,
    kOpHwWriteReg = 30,
    kOpAddrSpace = 31,
};

// Binding strength by operator code; all odd but "(" and "?", so equal strengths group to the
// left and "?" to the right.
constexpr uint8 kOpPrecedence[32] = {0,  2,  0,  4,  5,  7,  9,  11, 13, 15, 17, 17, 17, 17, 17, 17,
                                     19, 19, 21, 21, 21, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 25};

// Node type of each two-operand and one-operand operator code (Mod is built apart).
constexpr QVDebugExpNodeType kOpNodeType[32] = {
    QVDebugExpNodeType::None,      QVDebugExpNodeType::None,
    QVDebugExpNodeType::None,      QVDebugExpNodeType::None,
    QVDebugExpNodeType::None,      QVDebugExpNodeType::Or,
    QVDebugExpNodeType::And,       QVDebugExpNodeType::BitwiseOr,
    QVDebugExpNodeType::BitwiseXor, QVDebugExpNodeType::BitwiseAnd,
    QVDebugExpNodeType::LT,        QVDebugExpNodeType::LE,
    QVDebugExpNodeType::GT,        QVDebugExpNodeType::GE,
    QVDebugExpNodeType::EQ,        QVDebugExpNodeType::NE,
    QVDebugExpNodeType::Add,       QVDebugExpNodeType::Sub,
    QVDebugExpNodeType::Mul,       QVDebugExpNodeType::Div,
    QVDebugExpNodeType::Div,       QVDebugExpNodeType::Invert,
    QVDebugExpNodeType::Negate,    QVDebugExpNodeType::DerefByte,
    QVDebugExpNodeType::DerefSignedByte, QVDebugExpNodeType::DerefSignedWord,
    QVDebugExpNodeType::DerefWord, QVDebugExpNodeType::DerefSignedDoubleWord,
    QVDebugExpNodeType::LoByte,    QVDebugExpNodeType::HiByte,
    QVDebugExpNodeType::HwWriteReg, QVDebugExpNodeType::AddrSpace,
};

// ASCII classes on bytes; every byte above 127 starts no token.
bool IsDigit(uint8 c) { return c >= '0' && c <= '9'; }
// Setting bit 0x20 folds upper case into lower and lets nothing else in: '@' becomes 0x60, just
// below 'a', and '[' becomes 0x7B, just above 'z'.
bool IsAlpha(uint8 c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsAlnum(uint8 c) { return IsDigit(c) || IsAlpha(c); }
bool IsHexDigit(uint8 c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
uint32 HexValue(uint8 c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

struct Keyword {
    const char* mpName;
    bool mbOperator;  // a prefix operator (code) rather than a special variable (node type)
    uint8 mCode;
};

// Names that mean something without "@"; matched exactly, lower case only.
constexpr Keyword kKeywords[] = {
    {"pc", false, (uint8)QVDebugExpNodeType::PC},
    {"a", false, (uint8)QVDebugExpNodeType::A},
    {"x", false, (uint8)QVDebugExpNodeType::X},
    {"y", false, (uint8)QVDebugExpNodeType::Y},
    {"s", false, (uint8)QVDebugExpNodeType::S},
    {"p", false, (uint8)QVDebugExpNodeType::P},
    {"read", false, (uint8)QVDebugExpNodeType::Read},
    {"write", false, (uint8)QVDebugExpNodeType::Write},
    {"hpos", false, (uint8)QVDebugExpNodeType::HPOS},
    {"vpos", false, (uint8)QVDebugExpNodeType::VPOS},
    {"address", false, (uint8)QVDebugExpNodeType::Address},
    {"value", false, (uint8)QVDebugExpNodeType::Value},
    {"xbankreg", false, (uint8)QVDebugExpNodeType::XBankReg},
    {"xbankcpu", false, (uint8)QVDebugExpNodeType::XBankCPU},
    {"xbankantic", false, (uint8)QVDebugExpNodeType::XBankANTIC},
    {"db", true, kOpDerefByte},
    {"dsb", true, kOpDerefSignedByte},
    {"dw", true, kOpDerefWord},
    {"dsw", true, kOpDerefSignedWord},
    {"dsd", true, kOpDerefSignedDoubleWord},
    {"and", true, kOpAnd},
    {"or", true, kOpOr},
};

// Special variables written with "@" (beside "@ra", "@t0"-"@t9" and "@hwwritereg(").
constexpr std::pair<const char*, QVDebugExpNodeType> kSpecialVariables[] = {
    {"pc", QVDebugExpNodeType::PC},
    {"xpc", QVDebugExpNodeType::XPC},
    {"a", QVDebugExpNodeType::A},
    {"x", QVDebugExpNodeType::X},
    {"y", QVDebugExpNodeType::Y},
    {"s", QVDebugExpNodeType::S},
    {"p", QVDebugExpNodeType::P},
    {"read", QVDebugExpNodeType::Read},
    {"write", QVDebugExpNodeType::Write},
    {"address", QVDebugExpNodeType::Address},
    {"value", QVDebugExpNodeType::Value},
    {"hpos", QVDebugExpNodeType::HPOS},
    {"vpos", QVDebugExpNodeType::VPOS},
    {"frame", QVDebugExpNodeType::Frame},
    {"clk", QVDebugExpNodeType::Clock},
    {"cclk", QVDebugExpNodeType::CpuClock},
    {"tapepos", QVDebugExpNodeType::TapePos},
    {"xbankreg", QVDebugExpNodeType::XBankReg},
    {"xbankcpu", QVDebugExpNodeType::XBankCPU},
    {"xbankantic", QVDebugExpNodeType::XBankANTIC},
};

constexpr std::pair<const char*, uint32> kAddressSpaces[] = {
    {"n", 0x10000000}, {"v", 0x20000000}, {"x", 0x30000000}, {"r", 0x40000000},
    {"rom", 0x50000000}, {"cart", 0x60000000}, {"t", 0x80000000},
};

bool NameIs(const char* name, size_t len, const char* word) { return strlen(word) == len && !memcmp(name, word, len); }

enum class TokenKind : uint8 {
    Op,         // an operator or punctuation code; "-", "<", ">", "+" and "!" also act as prefixes
    Value,      // a leaf
    Prefix,     // "db" and the other memory-read keywords
    AddrSpace,  // "n:" and the others
    HwWriteReg, // "@hwwritereg("
};

// It has no destructor, so the node in mpValue belongs to whoever receives the token: Parse must
// push it or delete it. The pointer is null for every kind but Value.
struct Token {
    TokenKind mKind = TokenKind::Op;
    uint8 mOp = kOpEnd;
    uint32 mSpace = 0;
    QVDebugExpNode* mpValue = nullptr;
};

// A leaf counts 1 and an operator one more than its deepest operand, so PushValue can refuse a
// deep tree without walking it. In "1+2*3" the product has depth 2 and the sum depth 3.
struct StackValue {
    QVDebugExpNode* mpNode;
    uint32 mDepth;  // of the subtree
};

// Owns the nodes on mValues until Parse hands over the root. Text, lookup, options and context are
// borrowed and must outlive the parser, and one object parses its text once, since mpPos only
// moves forward.
class Parser {
public:
    Parser(const char* text, IQVDebuggerSymbolLookup* lookup, const QVDebuggerExprParseOpts& opts,
           QVDebugExpEvalContext* immediateCtx, uint32 outerDepth)
        : mpText(text), mpPos(text), mpLookup(lookup), mOpts(opts), mpImmediateCtx(immediateCtx),
          mOuterDepth(outerDepth) {}

    // Runs after a throw too, and so frees the operands that were stacked when an error was found.
    ~Parser() {
        for (const StackValue& v : mValues)
            delete v.mpNode;
    }

    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    QVDebugExpNode* Parse();

private:
    [[noreturn]] static void Fail(const char* message) { throw QVDebuggerExprParseException(message); }

    // Pending operators and finished subtrees are both held to the same limit; mOuterDepth adds
    // the levels of the enclosing parser, so "@(...)" does not start the count afresh.
    void CheckDepth(uint32 depth) const {
        if (depth + mOuterDepth > kQVDebugExpMaxDepth)
            Fail("Expression nested too deeply");
    }

    void PushOp(uint8 op) {
        CheckDepth((uint32)mOps.size() + 1);
        mOps.push_back(op);
    }

    // Takes ownership at once: if the depth check or the growth of the vector throws, the node is
    // not on the stack and the destructor would miss it, so it is deleted here.
    void PushValue(QVDebugExpNode* node, uint32 depth) {
        StackValue v{node, depth};
        try {
            CheckDepth(depth);
            mValues.push_back(v);
        } catch (...) {
            delete node;
            throw;
        }
    }

    // Does not test for an empty stack. Reductions run only from Arrive, which Parse calls only
    // after a value, so the operands are there.
    StackValue PopValue() {
        StackValue v = mValues.back();
        mValues.pop_back();
        return v;
    }

    Token Next(bool expectValue);
    Token ReadNumber(uint32 base);
    Token ReadName();
    Token ReadSpecial();
    Token ReadImmediate();
    QVDebugExpNode* MakeConstant(uint32 v, bool hex, bool address) const {
        return new QVDebugExpNodeConst((sint32)v, hex, address);
    }
    void Reduce(uint8 op);
    // An arriving operator reduces what binds at least as tightly; false ends the parse.
    bool Arrive(uint8 op);

    const char* const mpText;
    const char* mpPos;
    IQVDebuggerSymbolLookup* const mpLookup;
    const QVDebuggerExprParseOpts& mOpts;
    QVDebugExpEvalContext* const mpImmediateCtx;
    const uint32 mOuterDepth;
    kqfastvector<StackValue> mValues;
    kqfastvector<uint8> mOps;
};

Token OpToken(uint8 op) {
    Token t;
    t.mOp = op;
    return t;
}

Token ValueToken(QVDebugExpNode* node) {
    Token t;
    t.mKind = TokenKind::Value;
    t.mpValue = node;
    return t;
}

// expectValue settles only '%', which starts a binary number where a value is due and means modulo
// elsewhere: "5%%101" is 5 modulo 5. '-', '<' and '>' come back as two-operand codes in either
// position, and Parse turns them into prefixes.
Token Parser::Next(bool expectValue) {
    while (*mpPos == ' ')
        ++mpPos;
    const uint8 c = (uint8)*mpPos;
    switch (c) {
        case 0: return OpToken(kOpEnd);
        case '+': ++mpPos; return OpToken(kOpAdd);
        case '-': ++mpPos; return OpToken(kOpSub);
        case '*': ++mpPos; return OpToken(kOpMul);
        case '/': ++mpPos; return OpToken(kOpDiv);
        case '(': ++mpPos; return OpToken(kOpOpen);
        case ')': ++mpPos; return OpToken(kOpClose);
        case '&': ++mpPos; return OpToken(kOpBitwiseAnd);
        case '|': ++mpPos; return OpToken(kOpBitwiseOr);
        case '^': ++mpPos; return OpToken(kOpBitwiseXor);
        case '?': ++mpPos; return OpToken(kOpQuestion);
        case ':': ++mpPos; return OpToken(kOpColon);
        case '=': ++mpPos; return OpToken(kOpEQ);
        case '!':
            ++mpPos;
            if (*mpPos == '=') {
                ++mpPos;
                return OpToken(kOpNE);
            }
            return OpToken(kOpInvert);
        case '<':
        case '>': {
            ++mpPos;
            const bool orEqual = *mpPos == '=';
            mpPos += orEqual;
            return OpToken(c == '<' ? (orEqual ? kOpLE : kOpLT) : (orEqual ? kOpGE : kOpGT));
        }
        case '%':
            ++mpPos;
            if (!expectValue)
                return OpToken(kOpMod);
            if (*mpPos != '0' && *mpPos != '1')
                Fail("Invalid binary number.");
            {
                uint32 v = 0;
                while (*mpPos == '0' || *mpPos == '1')
                    v = (v << 1) + (uint32)(*mpPos++ - '0');
                return ValueToken(MakeConstant(v, true, false));
            }
        case '$':
            ++mpPos;
            if (!IsHexDigit((uint8)*mpPos))
                Fail("Expected hex number after $");
            return ReadNumber(16);
        case '@': ++mpPos; return ReadSpecial();
        default: break;
    }
    // Tested before names, so with mbDefaultHex a word that starts with a to f is read as digits:
    // "a" gives 10, while "@a" still reaches the variable.
    if (mOpts.mbDefaultHex && IsHexDigit(c))
        return ReadNumber(16);
    if (IsDigit(c))
        return ReadNumber(10);
    if (IsAlpha(c) || c == '_' || c == '#')
        return ReadName();
    throw QVDebuggerExprParseException("Unexpected character '%c'", (char)c);
}

// A bank separator must touch the digits, and a ':' that does is always taken as one. So a ternary
// needs a space after a number, as in "x ? 1 : 2", while "1:2" is bank 1, offset 2, or 0x10002.
Token Parser::ReadNumber(uint32 base) {
    const bool hex = base == 16;
    auto digits = [&](uint32 v) {
        for (;;) {
            const uint8 c = (uint8)*mpPos;
            if (hex ? !IsHexDigit(c) : !IsDigit(c))
                return v;
            v = v * base + (hex ? HexValue(c) : (uint32)(c - '0'));
            ++mpPos;
        }
    };
    uint32 v = digits(0);
    const char sep = *mpPos;
    if (sep == ':' || (hex && sep == '\'')) {
        if (v >= 0x100)
            Fail("Bank too large");
        ++mpPos;
        // With no digits after the separator the offset is 0. A hex offset keeps its low 16 bits,
        // so "$12:34567" gives 0x120000 + 0x4567 = 0x124567.
        uint32 offset = digits(0);
        if (hex)
            offset &= 0xFFFF;
        v = v * 0x10000 + offset + (sep == '\'' ? 0x70000000 : 0);
    }
    return ValueToken(MakeConstant(v, hex, false));
}

// Takes the longest run of name characters, then tries it as an address space, as a keyword and
// last as a symbol. A leading '#' or a '!' inside skips the first two, so "#pc" looks up the
// symbol "pc" instead of giving the PC leaf.
Token Parser::ReadName() {
    const char* start = mpPos;
    const bool hashed = *mpPos == '#';
    bool bang = false;
    ++mpPos;
    for (;;) {
        const uint8 c = (uint8)*mpPos;
        if (IsAlnum(c) || c == '.' || c == '_' || (hashed && c == '@')) {
            ++mpPos;
        } else if (c == '!' && !bang && mpPos[1] != '=') {
            // One '!' may join two parts of a name, but not when '=' follows, so "total!=3" still
            // splits into a name, "!=" and 3.
            bang = true;
            ++mpPos;
        } else {
            break;
        }
    }
    const size_t len = (size_t)(mpPos - start);

    if (!hashed && !bang) {
        if (*mpPos == ':') {
            ++mpPos;
            for (const auto& [prefix, space] : kAddressSpaces) {
                if (NameIs(start, len, prefix)) {
                    Token t;
                    t.mKind = TokenKind::AddrSpace;
                    t.mSpace = space;
                    return t;
                }
            }
            throw QVDebuggerExprParseException("Unknown address space: '%.*s'", (int)len, start);
        }
        for (const Keyword& k : kKeywords) {
            if (!NameIs(start, len, k.mpName))
                continue;
            if (!k.mbOperator)
                return ValueToken(QVDebugExpCreateLeaf((QVDebugExpNodeType)k.mCode));
            if (k.mCode == kOpAnd || k.mCode == kOpOr)
                return OpToken(k.mCode);
            Token t;
            t.mKind = TokenKind::Prefix;
            t.mOp = k.mCode;
            return t;
        }
    }

    KQStringA name(start + hashed, len - hashed);
    // 0xFFFFFFFF means not found, so a null lookup fails just as an unknown symbol does, and a
    // symbol with that very value cannot be used.
    const uint32 v = mpLookup ? mpLookup->ResolveSymbol(name.c_str(), false, false, true) : 0xFFFFFFFF;
    if (v == 0xFFFFFFFF)
        throw QVDebuggerExprParseException("Unable to resolve symbol \"%s\"", name.c_str());
    return ValueToken(MakeConstant(v, mOpts.mbDefaultHex, false));
}

Token Parser::ReadSpecial() {
    if (*mpPos == '(')
        return ReadImmediate();
    const char* start = mpPos;
    if (IsAlpha((uint8)*mpPos)) {
        while (IsAlnum((uint8)*mpPos))
            ++mpPos;
    }
    const size_t len = (size_t)(mpPos - start);
    if (NameIs(start, len, "ra"))
        return ValueToken(QVDebugExpCreateLeaf(QVDebugExpNodeType::ReturnAddress));
    // Just one digit is taken: "@t3" makes temporary 3, while "@t10" has three characters and ends
    // as unknown.
    if (len == 2 && start[0] == 't' && IsDigit((uint8)start[1]))
        return ValueToken(new QVDebugExpNodeTemporary(start[1] - '0'));
    for (const auto& [name, type] : kSpecialVariables)
        if (NameIs(start, len, name))
            return ValueToken(QVDebugExpCreateLeaf(type));
    if (NameIs(start, len, "hwwritereg")) {
        if (*mpPos != '(')
            Fail("Expected '(' after function name");
        ++mpPos;
        Token t;
        t.mKind = TokenKind::HwWriteReg;
        return t;
    }
    throw QVDebuggerExprParseException("Unknown special variable '@%.*s'", (int)len, start);
}

// Cuts out the text up to the matching ')', parses it with a parser of its own, evaluates it at
// once and leaves only a constant. For "@((1+2)*3)" the inner text is "(1+2)*3" and the constant
// 9.
Token Parser::ReadImmediate() {
    const char* start = ++mpPos;
    uint32 level = 1;
    for (;; ++mpPos) {
        if (!*mpPos)
            Fail("Unterminated immediate subexpression");
        if (*mpPos == '(') {
            ++level;
        } else if (*mpPos == ')' && !--level) {
            break;
        }
    }
    KQStringA text(start, (size_t)(mpPos - start));
    ++mpPos;
    if (!mpImmediateCtx)
        Fail("Cannot evaluate @(...) immediate subexpression in this context");

    // The null context makes an "@(" inside an immediate fail instead of recursing. The depth
    // passed on covers the operators pending here plus one for the new level.
    Parser inner(text.c_str(), mpLookup, mOpts, nullptr, mOuterDepth + (uint32)mOps.size() + 1);
    QVDebugExpNode* node = inner.Parse();
    sint32 v = 0;
    QVDebugExpEvalCache cache;
    const bool ok = node->Evaluate(v, *mpImmediateCtx, cache);
    const bool address = node->IsAddress();
    delete node;
    if (!ok)
        throw QVDebuggerExprParseException("Could not evaluate immediate sub-expression: %s", text.c_str());
    return ValueToken(MakeConstant((uint32)v, false, address));
}

// Takes an operator already popped from mOps and replaces its operands on mValues with one node.
// Operands come off in reverse order, the rightmost first.
void Parser::Reduce(uint8 op) {
    if (op == kOpQuestion)
        Fail("'?' without ':' on ternary operator");
    if (op == kOpColon) {
        // Whatever stood between '?' and ':' was reduced when ':' arrived, so the two now lie next
        // to each other. Anything else below ':' means that it has no '?'.
        if (mOps.empty() || mOps.back() != kOpQuestion)
            Fail("':' without '?' on ternary operator");
        mOps.pop_back();
        StackValue f = PopValue();
        StackValue t = PopValue();
        StackValue c = PopValue();
        const uint32 depth = std::max({c.mDepth, t.mDepth, f.mDepth}) + 1;
        PushValue(new QVDebugExpNodeTernary(c.mpNode, t.mpNode, f.mpNode), depth);
        return;
    }
    if (op == kOpAddrSpace) {
        StackValue arg = PopValue();
        StackValue tag = PopValue();
        // The cast holds because Parse pushes this constant right before kOpAddrSpace and the
        // operand reduces to a single value above it. The tag only carries the number, so it is
        // freed here.
        const uint32 space = (uint32) static_cast<QVDebugExpNodeConst*>(tag.mpNode)->mVal;
        delete tag.mpNode;
        PushValue(new QVDebugExpNodeAddrSpace(space, arg.mpNode), arg.mDepth + 1);
        return;
    }
    if (op >= kOpInvert) {
        StackValue arg = PopValue();
        PushValue(QVDebugExpCreateUnary(kOpNodeType[op], arg.mpNode), arg.mDepth + 1);
        return;
    }
    StackValue right = PopValue();
    StackValue left = PopValue();
    // kOpNodeType has Div in the slot for modulo, so this code must not go through the table.
    QVDebugExpNode* node = op == kOpMod ? QVDebugExpCreateMod(left.mpNode, right.mpNode)
                                        : QVDebugExpCreateBinary(kOpNodeType[op], left.mpNode, right.mpNode);
    PushValue(node, std::max(left.mDepth, right.mDepth) + 1);
}

// In "8-3-2" the second '-' needs 19 and finds 19, so 8-3 is reduced first; in "1+2*3" the '*'
// needs 21, finds 19 and is stacked on top. The end and ')' have 0, raised to 1, and so reach down
// to a '(', whose 2 stops every other operator.
bool Parser::Arrive(uint8 op) {
    const uint8 required = kOpPrecedence[op] | 1;
    while (!mOps.empty() && kOpPrecedence[mOps.back()] >= required) {
        // '?' needs 5 and ':' has 5, so without this stop "a ? b : c ? d : e" would group as "(a ?
        // b : c) ? d : e". Leaving ':' in place makes the second ternary the else part.
        if (op == kOpQuestion && mOps.back() == kOpColon)
            break;
        const uint8 top = mOps.back();
        mOps.pop_back();
        // Brackets leave no node: ')' removes its '(' and the value between them stays on mValues
        // as it is.
        if (top == kOpOpen) {
            if (op == kOpClose)
                return true;
            Fail("Unmatched ')'");
        }
        Reduce(top);
    }
    if (op == kOpClose)
        Fail("Unmatched '('");
    if (op == kOpEnd)
        return false;
    PushOp(op);
    return true;
}

// Returns a tree the caller must delete, or throws. One flag drives the loop: prefixes and '('
// leave a value due, a value makes an operator due, and ')' leaves it so.
QVDebugExpNode* Parser::Parse() {
    // The hex shortcut below returns without pushing anything, so this check is what applies the
    // limit there.
    CheckDepth(1);
    // A text that is nothing but hex is taken as an address before a symbol or keyword is tried:
    // "d012" gives 0xD012 and "10" gives 16, but "10+0" goes to the loop. The digit test keeps
    // strtoul from accepting a sign, leading blanks or an empty text.
    if (mpLookup && mOpts.mbAllowUntaggedHex && IsHexDigit((uint8)*mpText)) {
        char* end = nullptr;
        const unsigned long first = strtoul(mpText, &end, 16);
        if (!*end)
            return MakeConstant((uint32)first, true, true);
        if (*end == ':' || *end == '\'') {
            char* end2 = nullptr;
            const unsigned long second = strtoul(end + 1, &end2, 16);
            if (!*end2 && first <= 0xFF && second <= 0xFFFF)
                return MakeConstant((uint32)(first * 0x10000 + second + (*end == '\'' ? 0x70000000 : 0)), true, true);
        }
    }

    bool expectValue = true;
    for (;;) {
        Token t = Next(expectValue);
        if (expectValue) {
            switch (t.mKind) {
                case TokenKind::Value:
                    PushValue(t.mpValue, 1);
                    expectValue = false;
                    break;
                case TokenKind::AddrSpace:
                    PushValue(MakeConstant(t.mSpace, true, false), 1);
                    PushOp(kOpAddrSpace);
                    break;
                case TokenKind::HwWriteReg:
                    // ReadSpecial has already consumed the '(', so it is pushed here. Once ')'
                    // removes it, the next operator or the end applies kOpHwWriteReg to the
                    // bracketed value.
                    PushOp(kOpHwWriteReg);
                    PushOp(kOpOpen);
                    break;
                case TokenKind::Prefix: PushOp(t.mOp); break;
                case TokenKind::Op:
                    switch (t.mOp) {
                        case kOpOpen: PushOp(kOpOpen); break;
                        case kOpSub: PushOp(kOpNegate); break;
                        case kOpLT: PushOp(kOpLoByte); break;
                        case kOpGT: PushOp(kOpHiByte); break;
                        case kOpInvert: PushOp(kOpInvert); break;
                        case kOpAdd: break;
                        default: Fail("Expected value");
                    }
                    break;
            }
            continue;
        }
        // A value here means two operands in a row, as in "1 2". Its node has not reached the
        // stack, so it must be freed before the throw.
        if (t.mKind != TokenKind::Op || t.mOp == kOpOpen || t.mOp == kOpInvert) {
            delete t.mpValue;
            Fail("Expected operator");
        }
        if (!Arrive(t.mOp))
            break;
        expectValue = t.mOp != kOpClose;
    }

    // The end token has reduced every operator, so one value is left; popping it takes it away
    // from the destructor.
    QVDebugExpNode* root = PopValue().mpNode;
    QVDebugExpNode* replacement = nullptr;
    // The old root is deleted once Optimize reports a replacement, so the replacement must no
    // longer be owned by it.
    if (root->Optimize(&replacement)) {
        delete root;
        root = replacement;
    }
    return root;
}

}  // namespace

QVDebugExpNode* QVDebuggerParseExpression(const char* text, IQVDebuggerSymbolLookup* lookup,
                                          const QVDebuggerExprParseOpts& opts, QVDebugExpEvalContext* immediateCtx) {
    Parser parser(text, lookup, opts, immediateCtx, 0);
    return parser.Parse();
}
