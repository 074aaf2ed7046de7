// Debugger expressions: parsing in the three number-base modes, the messages, evaluation of
// every node class, simplification, inversion, extraction of cheap breakpoint tests and the
// text form; an independent python model checks random texts.
#include "debuggertestsupport.h"

#include <core/addressspace.h>
#include <debugger/expressionnodes.h>

#include <gtest/gtest.h>
#include <support/testpaths.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

using namespace debuggertest;

namespace {

// The modes differ in how bare digits read: "10" is ten in decimal mode and the address $10 in hex
// mode. Mixed mode reads a whole text such as "D000" as a hex address, but falls back to decimal
// digits inside a longer expression.
constexpr QVDebuggerExprParseOpts kDecimal{false, false};
constexpr QVDebuggerExprParseOpts kHex{true, true};
constexpr QVDebuggerExprParseOpts kMixed{false, true};

// The expected values in these tests are computed from this state, and the Python model assumes
// the same registers, memory and symbols. A change here has to be made in expr_model.py too.
struct Fixture {
    Fixture() {
        target.mState.mPC = 0x1234;
        target.mState.mA = 0x11;
        target.mState.mX = 0x22;
        target.mState.mY = 0x33;
        target.mState.mS = 0xFD;
        target.mState.mP = 0x30;
        // Read from $80, these bytes give $FE as a byte, $FFFE or -2 as a little-endian word, and
        // $807FFFFE as a double word.
        target.Poke(0x80, {0xFE, 0xFF, 0x7F, 0x80});
        // With S at $FD the return address is pulled from $1FE and $1FF. It reads $1234 and @ra
        // adds one, giving $1235.
        target.Poke(0x1FE, {0x34, 0x12});
        symbols.Add(0x600, "start");
        // Some names collide on purpose: "abc" is also a hex number, and "PC" differs from the
        // register name "pc" only in case.
        symbols.Add(0xD000, "abc");
        symbols.Add(0x2000, "mod!label");
        symbols.Add(0x9999, "PC");
        // The context points into this same object, so a copied or moved Fixture would still refer
        // to the first one.
        ctx.mpTarget = &target;
        ctx.mpTemporaries = temps;
    }

    FakeTarget target;
    FakeSymbols symbols;
    // Elements 7 and 9 are nonzero so that @t7 + @t9 gives 7 - 3 = 4.
    sint32 temps[10] = {0, 0, 0, 0, 0, 0, 0, 7, 0, -3};
    QVDebugExpEvalContext ctx;
};

// The caller owns the tree. The fixture's context is passed for @(...) parts, which are evaluated
// during the parse; a parse error leaves as an exception.
std::unique_ptr<QVDebugExpNode> Parse(const char* text, const QVDebuggerExprParseOpts& opts, Fixture& f,
                                      bool withLookup = true) {
    return std::unique_ptr<QVDebugExpNode>(
        QVDebuggerParseExpression(text, withLookup ? &f.symbols : nullptr, opts, &f.ctx));
}

std::string ParseError(const char* text, const QVDebuggerExprParseOpts& opts, Fixture& f, bool withLookup = true,
                       bool withContext = true) {
    try {
        // A tree that parses after all is deleted at once, and the "(parsed)" result then fails
        // the comparison with the expected message.
        delete QVDebuggerParseExpression(text, withLookup ? &f.symbols : nullptr, opts, withContext ? &f.ctx : nullptr);
    } catch (const QVDebuggerExprParseException& e) {
        // The message is copied into the returned string before the exception object goes away.
        return e.c_str();
    }
    return "(parsed)";
}

// An address constant prints as its space's prefix and its low 24 bits: bits 24-27, and the tag
// of a space without a prefix, are not in its text.
bool HasLossyAddress(const QVDebugExpNode& node) {
    // The value is masked as unsigned because tags in the top bits make it negative as a sint32. A
    // constant $01000000 marked as an address is lossy by the first mask alone.
    if (auto* k = dynamic_cast<const QVDebugExpNodeConst*>(&node))
        return k->mbAddress && (((uint32)k->mVal & 0x0F000000) ||
                                (!*QVAddressGetSpacePrefix((uint32)k->mVal) && ((uint32)k->mVal & 0xF0000000)));
    // One lossy constant anywhere below makes the whole tree unfit for printing and parsing again,
    // so the search goes through every operand.
    if (auto* b = dynamic_cast<const QVDebugExpNodeBinary*>(&node))
        return HasLossyAddress(*b->mpLeft) || HasLossyAddress(*b->mpRight);
    if (auto* u = dynamic_cast<const QVDebugExpNodeUnary*>(&node))
        return HasLossyAddress(*u->mpArg);
    if (auto* t = dynamic_cast<const QVDebugExpNodeTernary*>(&node))
        return HasLossyAddress(*t->mpCond) || HasLossyAddress(*t->mpTrue) || HasLossyAddress(*t->mpFalse);
    return false;
}

std::string Text(QVDebugExpNode& node) {
    KQStringA s;
    node.ToString(s);
    return s.c_str();
}

}  // namespace

TEST(DebuggerExpression, ValuesInTheThreeModes) {
    Fixture f;
    // mbHex tells whether the constant prints in hex and mbAddress whether it counts as an
    // address. In hex mode "a" has both marks, while "a+1" keeps the hex mark and loses the
    // address mark.
    struct Case {
        const char* mpText;
        const QVDebuggerExprParseOpts* mpOpts;
        sint32 mValue;
        bool mbHex;
        bool mbAddress;
    };
    // The trailing space in "12:3456 " turns off the whole-text hex reading, leaving 12 * 65536 +
    // 3456. After a $ bank the offset is hex and cut to 16 bits, so $12:12345 gives $122345,
    // whereas 1:70000 adds the full 70000. Arithmetic wraps at 32 bits: 4294967297 becomes 1, and
    // INT32_MIN / -1 stays INT32_MIN instead of trapping. Division truncates toward zero, so -7 /
    // 2 is -3 with remainder -1.
    const Case cases[] = {
        {"D000", &kMixed, 0xD000, true, true},
        {"12:3456", &kMixed, 0x123456, true, true},
        {"12'3456", &kMixed, 0x70123456, true, true},
        {"12:3456 ", &kMixed, 12 * 0x10000 + 3456, false, false},
        {"10", &kDecimal, 10, false, false},
        {"$10", &kDecimal, 16, true, false},
        {"10", &kHex, 16, true, true},
        {"a", &kHex, 10, true, true},
        {"a+1", &kHex, 11, true, false},
        {"@(@a)", &kHex, 0x11, false, false},
        {"$12:12345", &kDecimal, 0x122345, true, false},
        {"$12'1", &kDecimal, 0x70120001, true, false},
        {"1:70000", &kDecimal, 0x10000 + 70000, false, false},
        {"%101", &kDecimal, 5, true, false},
        {"10 - 4 - 3", &kDecimal, 3, false, false},
        {"1 ? 5 : 0 ? 6 : 7", &kDecimal, 5, false, false},
        {"0 ? 5 : 0 ? 6 : 7", &kDecimal, 7, false, false},
        {"2+3*4", &kDecimal, 14, false, false},
        {"-7 % 2", &kDecimal, -1, false, false},
        {"-7 / 2", &kDecimal, -3, false, false},
        {"-2147483648 / -1", &kDecimal, INT32_MIN, false, false},
        {"-2147483648 % -1", &kDecimal, 0, false, false},
        {"4294967297", &kDecimal, 1, false, false},
        {"start+1", &kDecimal, 0x601, false, false},
        {"start", &kHex, 0x600, true, false},
        {"#abc", &kHex, 0xD000, true, false},
        {"mod!label", &kDecimal, 0x2000, false, false},
        {"PC", &kDecimal, 0x9999, false, false},
        {"n:$1234", &kDecimal, 0x10001234, true, false},
        {"1 and 0", &kDecimal, 0, false, false},
        {"+ +3", &kDecimal, 3, false, false},
        {"<$1234 + >$1234", &kDecimal, 0x34 + 0x12, true, false},
        {"!0 = 1", &kDecimal, 1, false, false},
        {"@(@pc)", &kDecimal, 0x1234, false, false},
        {"@(n:@pc)", &kDecimal, 0x10001234, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpText);
        std::unique_ptr<QVDebugExpNode> node = Parse(c.mpText, *c.mpOpts, f);
        // Every text here must fold to a single constant while parsing; the check also has to come
        // before the static cast, which would be undefined on another node type.
        ASSERT_EQ(node->mType, QVDebugExpNodeType::Const);
        const auto& k = static_cast<const QVDebugExpNodeConst&>(*node);
        EXPECT_EQ(k.mVal, c.mValue);
        EXPECT_EQ(k.mbHex, c.mbHex);
        EXPECT_EQ(k.mbAddress, c.mbAddress);
    }
}

TEST(DebuggerExpression, Messages) {
    Fixture f;
    struct Case {
        const char* mpText;
        const QVDebuggerExprParseOpts* mpOpts;
        const char* mpMessage;
    };
    // A colon without spaces binds as bank:offset, so "x?1:2" holds the address 1:2 and its
    // ternary never finds its colon. "%102" reads as %10 followed by a stray 2, which is why an
    // operator is expected. A tab is not accepted as a blank, and of a UTF-8 character only the
    // first byte is reported. A bank must fit in eight bits, so 256 and $1FF are refused.
    const Case cases[] = {
        {"", &kDecimal, "Expected value"},
        {"   ", &kDecimal, "Expected value"},
        {"1 +", &kDecimal, "Expected value"},
        {"1 2", &kDecimal, "Expected operator"},
        {"x and y", &kHex, "Expected operator"},
        {"$1FF:0", &kDecimal, "Bank too large"},
        {"256:0", &kDecimal, "Bank too large"},
        {"$", &kDecimal, "Expected hex number after $"},
        {"$g", &kDecimal, "Expected hex number after $"},
        {"%2", &kDecimal, "Invalid binary number."},
        {"%102", &kDecimal, "Expected operator"},
        {"1\t+1", &kDecimal, "Unexpected character '\t'"},
        {"1 \xC3\xA9", &kDecimal, "Unexpected character '\xC3'"},
        {"foo:1", &kDecimal, "Unknown address space: 'foo'"},
        {"@t10", &kDecimal, "Unknown special variable '@t10'"},
        {"@", &kDecimal, "Unknown special variable '@'"},
        {"@Pc", &kDecimal, "Unknown special variable '@Pc'"},
        {"@hwwritereg 1", &kDecimal, "Expected '(' after function name"},
        {"@(1", &kDecimal, "Unterminated immediate subexpression"},
        {"@(1 / 0)", &kDecimal, "Could not evaluate immediate sub-expression: 1 / 0"},
        {"@()", &kDecimal, "Expected value"},
        {"nosuch", &kDecimal, "Unable to resolve symbol \"nosuch\""},
        {"And", &kDecimal, "Unable to resolve symbol \"And\""},
        {"(1", &kDecimal, "Unmatched ')'"},
        {"1)", &kDecimal, "Unmatched '('"},
        {"1+2)", &kDecimal, "Unmatched '('"},
        {"1 : 2", &kDecimal, "':' without '?' on ternary operator"},
        {"(1 : 2)", &kDecimal, "':' without '?' on ternary operator"},
        {"1 ? 2", &kDecimal, "'?' without ':' on ternary operator"},
        {"a ? x:y", &kDecimal, "'?' without ':' on ternary operator"},
        {"x?1:2", &kDecimal, "'?' without ':' on ternary operator"},
        {"1 == 1", &kDecimal, "Expected value"},
        // The inner text has no context of its own.
        {"@(@(2) * 3)", &kDecimal, "Cannot evaluate @(...) immediate subexpression in this context"},
    };
    // ParseError returns a std::string, so this compares the text and not the pointers.
    for (const Case& c : cases)
        EXPECT_EQ(ParseError(c.mpText, *c.mpOpts, f), c.mpMessage) << c.mpText;

    // "start" is a known symbol, but with no lookup passed even a defined name cannot be resolved.
    EXPECT_EQ(ParseError("start", kDecimal, f, false), "Unable to resolve symbol \"start\"");
    EXPECT_EQ(ParseError("@(@pc)", kDecimal, f, true, false),
              "Cannot evaluate @(...) immediate subexpression in this context");
    // Without a lookup the whole-text shortcut is off.
    EXPECT_EQ(ParseError("D000", kMixed, f, false), "Unable to resolve symbol \"D000\"");
}

TEST(DebuggerExpression, DeepNestingFailsToParse) {
    Fixture f;
    // Each unit nests through a different construct: unary operators, parentheses, memory reads,
    // function calls and address-space prefixes. All of them have to hit the depth limit with an
    // exception before 5000 levels use up the stack.
    for (const char* unit : {"-", "!", "(", "db ", "@hwwritereg(", "n:"}) {
        SCOPED_TRACE(unit);
        std::string deep;
        for (int i = 0; i < 5000; ++i)
            deep += unit;
        deep += "1";
        // Units that open a parenthesis get matching closers, so that depth is the one thing wrong
        // with the text.
        deep += std::string(strchr(unit, '(') ? 5000 : 0, ')');
        EXPECT_EQ(ParseError(deep.c_str(), kDecimal, f), "Expression nested too deeply");
    }
    // The loop turns every second character into a parenthesis, giving "@(" 5000 times. The
    // expected message is the one for a missing context: the second level already lacks one, so
    // the depth limit is not reached.
    std::string immediate = std::string(5000 * 2, '@');
    for (size_t i = 1; i < immediate.size(); i += 2)
        immediate[i] = '(';
    immediate += "1" + std::string(5000, ')');
    EXPECT_EQ(ParseError(immediate.c_str(), kDecimal, f),
              "Cannot evaluate @(...) immediate subexpression in this context");

    // This text has no nesting, but subtraction groups to the left and builds a tree 3000 levels
    // deep. The limit has to cover the tree's height too, since walking the tree recurses.
    std::string chain = "@a";
    for (int i = 0; i < 3000; ++i)
        chain += "-@a";
    EXPECT_EQ(ParseError(chain.c_str(), kDecimal, f), "Expression nested too deeply");

    // Shallow enough nestings still parse.
    std::string ok;
    // Each round adds a sign and a parenthesis, so 300 rounds are 600 nested constructs that must
    // stay below the limit.
    for (int i = 0; i < 300; ++i)
        ok += "-(";
    ok += "@a";
    ok += std::string(300, ')');
    EXPECT_NO_THROW(Parse(ok.c_str(), kDecimal, f));
}

TEST(DebuggerExpression, EvaluationAgainstTheTarget) {
    Fixture f;
    // The access is set up as a read of $5A at $D20A, so @read, @address and @value have values
    // and @write has none.
    f.ctx.mbAccessValid = true;
    f.ctx.mbAccessReadValid = true;
    f.ctx.mAccessAddress = 0xD20A;
    f.ctx.mAccessValue = 0x5A;
    // Only the low 23 bits of an address choose the byte in these cases: -1 lands on $7FFFFF, and
    // $FF800000 lands on 0.
    f.target.Poke(0x7FFFFF, {0x99});
    f.target.Poke(0, {0x42});
    struct Case {
        const char* mpText;
        sint32 mValue;
    };
    // "db $80+1" and "db($80+1)" reach $FF by different routes. db binds tighter than +, so the
    // first is the byte $FE plus 1, while the second is the byte at $81. "@t7 + @t9" reads the
    // fixture's temporaries, and without a clock or XPC callback @xpc falls back to the program
    // counter.
    const Case cases[] = {
        {"@pc", 0x1234},
        {"pc + 1", 0x1235},
        {"a", 0x11},
        {"x*2", 0x44},
        {"@p", 0x30},
        {"db $80+1", 0xFF},
        {"db($80+1)", 0xFF},
        {"dsb $80", -2},
        {"dw $80", 0xFFFE},
        {"dsw $80", -2},
        {"dsd $80", (sint32)0x807FFFFE},
        {"db -1", 0x99},
        {"db $FF800000", 0x42},
        {"@ra", 0x1235},
        {"@t7 + @t9", 4},
        {"@read = $D20A and @value = $5A", 1},
        {"@write", 0},  // fails, checked below
        {"@address", 0xD20A},
        {"@(@a) + @a", 0x22},
        {"@xpc", 0x1234},
        {"a ? x : y", 0x22},
        {"x!=3", 1},
        {"n:@a", 0x10000011},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpText);
        std::unique_ptr<QVDebugExpNode> node = Parse(c.mpText, kDecimal, f);
        sint32 v = 0;
        const bool ok = node->Evaluate(v, f.ctx);
        if (!strcmp(c.mpText, "@write")) {
            EXPECT_FALSE(ok);
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(v, c.mValue);
    }

    // The registers are fetched once per evaluation; the 65C816 widens A, X and Y.
    f.target.mMode = QVDebugDisasmMode::k65C816;
    // With A at $11 and the high byte at 1, the wide accumulator reads $111.
    f.target.mState.mAH = 1;
    f.target.mState.mSH = 0x01;
    f.target.mState.mbEmulationFlag = false;
    // Together with mSH this makes the stack pointer $01F0, so the return address is pulled from
    // $1F1 and $1F2. The word is $3000 and @ra gives $3001.
    f.target.mState.mS = 0xF0;
    f.target.Poke(0x1F1, {0x00, 0x30});
    sint32 v;
    EXPECT_TRUE(Parse("a", kDecimal, f)->Evaluate(v, f.ctx));
    EXPECT_EQ(v, 0x111);
    EXPECT_TRUE(Parse("@ra", kDecimal, f)->Evaluate(v, f.ctx));
    EXPECT_EQ(v, 0x3001);

    // Z80: X, Y and P have no value, S is the 16-bit SP, the return address is the word at SP.
    f.target.mMode = QVDebugDisasmMode::kZ80;
    f.target.mState.mZ80_SP = 0x4000;
    // The word at SP is $ABCD and @ra returns it unchanged, unlike the 6502 family, where a call
    // pushes the address of its own last byte and one has to be added.
    f.target.Poke(0x4000, {0xCD, 0xAB});
    EXPECT_FALSE(Parse("@x", kDecimal, f)->Evaluate(v, f.ctx));
    EXPECT_FALSE(Parse("@y", kDecimal, f)->Evaluate(v, f.ctx));
    EXPECT_FALSE(Parse("@p", kDecimal, f)->Evaluate(v, f.ctx));
    EXPECT_TRUE(Parse("@s", kDecimal, f)->Evaluate(v, f.ctx));
    EXPECT_EQ(v, 0x4000);
    // mAH is still 1 from the 65C816 part, so a result of $11 shows that the high byte is ignored
    // for the Z80.
    EXPECT_TRUE(Parse("@a", kDecimal, f)->Evaluate(v, f.ctx));
    EXPECT_EQ(v, 0x11);
    EXPECT_TRUE(Parse("@ra", kDecimal, f)->Evaluate(v, f.ctx));
    EXPECT_EQ(v, 0xABCD);

    // An empty context has none of the machine's values.
    QVDebugExpEvalContext empty;
    for (const char* text : {"@pc", "@a", "db 0", "@hpos", "@frame", "@xbankreg", "@t0", "@clk", "@cclk",
                             "@tapepos", "@xpc", "@hwwritereg(1)", "@read", "@value", "@ra", "7 / (@t1 - @t1)"}) {
        // The text is parsed with the full fixture and evaluated with the empty context, so a
        // failure comes from evaluation and not from an unresolved name.
        std::unique_ptr<QVDebugExpNode> node = Parse(text, kDecimal, f);
        EXPECT_FALSE(node->Evaluate(v, empty)) << text;
    }
    EXPECT_FALSE(Parse("7 / 0", kDecimal, f)->Evaluate(v, f.ctx));
    // A division by zero is not folded: the tree keeps its Div node, the parse succeeds and
    // evaluation is what fails. Inside @(...) the same division is a parse error, because the
    // value is needed at once.
    EXPECT_EQ(Parse("7 / 0", kDecimal, f)->mType, QVDebugExpNodeType::Div);
}

TEST(DebuggerExpression, CallbacksOfTheContext) {
    Fixture f;
    uint32 clock = 123456;
    // The data pointer refers to the local clock, which has to outlive the evaluations below.
    f.ctx.mpClockFn = [](void* d) { return *(uint32*)d; };
    f.ctx.mpClockFnData = &clock;
    f.ctx.mpXPCFn = [](void*) { return 0x70012345u; };
    // A negative result means that the register has no recorded value, so reading $D01B makes the
    // whole evaluation fail instead of yielding -1.
    f.ctx.mpHwWriteRegFn = [](void*, sint32 reg) { return reg == 0xD01A ? 0x44 : -1; };
    // The context stores a pointer to this function object, so it must stay alive while the
    // context is in use. It supplies @value although this test marks no access as valid.
    kqfunction<bool(const QVDebugExpEvalContext&, sint32&)> valueFn = [](const QVDebugExpEvalContext&, sint32& r) {
        r = 77;
        return true;
    };
    f.ctx.mpValueFn = &valueFn;
    sint32 v;
    EXPECT_TRUE(Parse("@clk", kDecimal, f)->Evaluate(v, f.ctx));
    EXPECT_EQ(v, 123456);
    EXPECT_TRUE(Parse("@xpc", kDecimal, f)->Evaluate(v, f.ctx));
    EXPECT_EQ(v, 0x70012345);
    EXPECT_TRUE(Parse("@hwwritereg($D01A) + 1", kDecimal, f)->Evaluate(v, f.ctx));
    EXPECT_EQ(v, 0x45);
    EXPECT_FALSE(Parse("@hwwritereg($D01B)", kDecimal, f)->Evaluate(v, f.ctx));
    EXPECT_TRUE(Parse("@value", kDecimal, f)->Evaluate(v, f.ctx));
    EXPECT_EQ(v, 77);
}

TEST(DebuggerExpression, SimplificationAndText) {
    Fixture f;
    // Each pair covers two things at once: what the parser folds or rewrites, and how the
    // remaining tree prints.
    struct Case {
        const char* mpText;
        const char* mpPrinted;
    };
    // A sum is hex if either constant was: 255 + $FF prints as $01FE, but 255 + 255 as 510. Hex
    // constants pad to two, four or eight digits, hence $FF, $0100 and $00010000. Parentheses
    // appear where dropping them would change the result, as in @a-(@x-@y); a sum on the right
    // loses them, because addition regroups freely. A product with 0 folds without reading memory,
    // and a negated condition swaps the two branches.
    const Case cases[] = {
        {"0 * db $80", "0"},
        {"db $80 * 0", "0"},
        {"db $80 * 1", "db $80"},
        {"1 and 0", "0"},
        {"@a and 0", "0"},
        {"@a or 3", "1"},
        {"0 - @x", "-@x"},
        {"@x - 0", "@x"},
        {"0 + @x", "@x"},
        {"n:$1234", "$10001234"},
        {"n:@a", "n:@a"},
        {"a - (x - y)", "@a-(@x-@y)"},
        {"(a - x) - y", "@a-@x-@y"},
        {"a + (x + y)", "@a+@x+@y"},
        {"-(a + x)", "-(@a+@x)"},
        {"(a or x) and y", "(@a or @x) and @y"},
        {"x ? 1 : 2", "@x ? 1 : 2"},
        {"(x ? 1 : 2) + 1", "(@x ? 1 : 2)+1"},
        {"!x ? 1 : 2", "@x ? 2 : 1"},
        {"x ? !a : !y", "!(@x ? @a : @y)"},
        {"1 ? @a : @x", "@a"},
        {"!(@a = 1)", "@a!=1"},
        {"!!@a", "@a"},
        {"db $80 & $FF | 1 ^ 2", "db $80 & $FF | 3"},
        {"(db $80 | 1) & 2", "(db $80 | 1) & 2"},
        {"$FFFFFFFF + db 0", "$FFFFFFFF+db 0"},
        {"255 + $FF + db 0", "$01FE+db 0"},
        {"255 + 255 + db 0", "510+db 0"},
        {"$FF + db 0", "$FF+db 0"},
        {"$100 + db 0", "$0100+db 0"},
        {"$10000 + db 0", "$00010000+db 0"},
        {"@hwwritereg(1 + @a)", "@hwwritereg(1+@a)"},
        {"dsw @t3 / 2 % 3", "dsw @t3/2%3"},
        {"<@a + >@x", "<@a+>@x"},
        {"@ra + @xpc + @clk + @cclk + @tapepos", "@ra+@xpc+@clk+@cclk+@tapepos"},
        {"@hpos + @vpos + @frame + @xbankreg + @xbankcpu + @xbankantic",
         "@hpos+@vpos+@frame+@xbankreg+@xbankcpu+@xbankantic"},
        {"@read <= 1 or @write >= 2 and @address < 3", "@read<=1 or @write>=2 and @address<3"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QVDebugExpNode> node = Parse(c.mpText, kDecimal, f);
        EXPECT_EQ(Text(*node), c.mpPrinted) << c.mpText;
    }
    std::unique_ptr<QVDebugExpNode> address = Parse("D000", kMixed, f);
    EXPECT_EQ(Text(*address), "$D000");
    EXPECT_TRUE(address->IsAddress());

    // Copies keep codes, flags and children; the address mark of a sum follows its operands.
    std::unique_ptr<QVDebugExpNode> sum = Parse("n:@a + 1", kDecimal, f);
    EXPECT_TRUE(sum->IsAddress());
    // The clone is a separate tree with its own owner, so both can be destroyed independently.
    std::unique_ptr<QVDebugExpNode> copy(sum->Clone());
    EXPECT_TRUE(copy->IsAddress());
    EXPECT_EQ(Text(*copy), "n:@a+1");
    // A comparison yields a truth value, so the address mark of its operand must not carry over.
    EXPECT_FALSE(Parse("n:@a = 1", kDecimal, f)->IsAddress());
}

TEST(DebuggerExpression, InversionAndExtraction) {
    Fixture f;
    struct Inv {
        const char* mpText;
        const char* mpInverted;
    };
    // Inversion follows De Morgan's laws when both sides are comparisons: "and" becomes "or" and
    // each side flips. If a side is a plain value, as in "@a and db 0", the whole expression is
    // wrapped in a not. A ternary keeps its condition and inverts both branches. Constants turn
    // into 0 or 1, so 5 becomes 0.
    const Inv inversions[] = {
        {"@a = 1 and @x < 2", "@a!=1 or @x>=2"},
        {"@a <= 1 or @x > 2", "@a>1 and @x<=2"},
        {"x ? @a = 1 : @a = 2", "@x ? @a!=1 : @a!=2"},
        {"db $80", "!db $80"},
        {"@a and db 0", "!(@a and db 0)"},
        {"5", "0"},
        {"0", "1"},
    };
    for (const Inv& c : inversions) {
        // The parsed tree is handed over with release, and the returned tree is the one deleted
        // below.
        QVDebugExpNode* inverted = QVDebuggerInvertExpression(Parse(c.mpText, kDecimal, f).release());
        EXPECT_EQ(Text(*inverted), c.mpInverted) << c.mpText;
        delete inverted;
    }

    struct Ext {
        const char* mpText;
        QVDebugExpNodeType mType;
        bool mbRelational;
        sint32 mConst;
        QVDebugExpNodeType mRel;
        const char* mpRest;  // null: nothing remains; "-": no extraction
    };
    // With the constant on the left the relation is mirrored: $D000 < @write means @write > $D000,
    // hence GT. A test can be taken out of an "and" because it must hold for the whole to be true;
    // out of an "or" it cannot, since the other side may decide. The value compared with must be a
    // constant, so "@pc = @a" gives nothing.
    const Ext extractions[] = {
        {"@pc = $600 and @a > 3", QVDebugExpNodeType::PC, false, 0x600, QVDebugExpNodeType::None, "@a>3"},
        {"$600 = @pc", QVDebugExpNodeType::PC, false, 0x600, QVDebugExpNodeType::None, nullptr},
        {"@a > 3 and @pc = 5 and @x = 1", QVDebugExpNodeType::PC, false, 5, QVDebugExpNodeType::None,
         "@a>3 and @x=1"},
        {"@pc = @a", QVDebugExpNodeType::PC, false, 0, QVDebugExpNodeType::None, "-"},
        {"@pc = 5 or @a", QVDebugExpNodeType::PC, false, 0, QVDebugExpNodeType::None, "-"},
        {"@read >= $D000 and @read < $D100", QVDebugExpNodeType::Read, true, 0xD000, QVDebugExpNodeType::GE,
         "@read<$D100"},
        {"$D000 <= @read", QVDebugExpNodeType::Read, true, 0xD000, QVDebugExpNodeType::GE, nullptr},
        {"$D000 < @write", QVDebugExpNodeType::Write, true, 0xD000, QVDebugExpNodeType::GT, nullptr},
        {"$D000 >= @write", QVDebugExpNodeType::Write, true, 0xD000, QVDebugExpNodeType::LE, nullptr},
        {"$D000 > @write", QVDebugExpNodeType::Write, true, 0xD000, QVDebugExpNodeType::LT, nullptr},
        {"@write = 1", QVDebugExpNodeType::Write, true, 0, QVDebugExpNodeType::None, "-"},
    };
    for (const Ext& c : extractions) {
        SCOPED_TRACE(c.mpText);
        std::unique_ptr<QVDebugExpNode> node = Parse(c.mpText, kDecimal, f);
        // The text is kept because a failed extraction has to leave the tree as it was.
        const std::string before = Text(*node);
        QVDebugExpNode* k = nullptr;
        QVDebugExpNode* rest = nullptr;
        QVDebugExpNodeType rel = QVDebugExpNodeType::None;
        const bool ok = c.mbRelational ? node->ExtractRelConst(c.mType, &k, &rest, &rel)
                                       : node->ExtractEqConst(c.mType, &k, &rest);
        if (c.mpRest && !strcmp(c.mpRest, "-")) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(Text(*node), before);
            continue;
        }
        ASSERT_TRUE(ok);
        // The constant and the remainder now have their own owners while node is still destroyed
        // as well, so a child shared between them would be deleted twice.
        std::unique_ptr<QVDebugExpNode> kept(k), remainder(rest);
        ASSERT_EQ(k->mType, QVDebugExpNodeType::Const);
        EXPECT_EQ(static_cast<QVDebugExpNodeConst*>(k)->mVal, c.mConst);
        EXPECT_EQ(rel, c.mRel);
        if (c.mpRest)
            EXPECT_EQ(rest ? Text(*rest) : "(none)", c.mpRest);
        else
            EXPECT_EQ(rest, nullptr);
    }
    // The remainder of a range extracts again.
    std::unique_ptr<QVDebugExpNode> range = Parse("@read >= $D000 and @read < $D100", kDecimal, f);
    QVDebugExpNode *k1, *rest1, *k2, *rest2;
    QVDebugExpNodeType rel;
    ASSERT_TRUE(range->ExtractRelConst(QVDebugExpNodeType::Read, &k1, &rest1, &rel));
    // The first call removes the lower bound, so the remainder is the single test @read < $D100.
    // The second call takes that too and leaves no remainder.
    ASSERT_TRUE(rest1->ExtractRelConst(QVDebugExpNodeType::Read, &k2, &rest2, &rel));
    EXPECT_EQ(static_cast<QVDebugExpNodeConst*>(k2)->mVal, 0xD100);
    EXPECT_EQ(rel, QVDebugExpNodeType::LT);
    EXPECT_EQ(rest2, nullptr);
    // rest2 is null and needs no delete; rest1 was emptied by the second extraction but its node
    // still belongs to this test.
    delete k1;
    delete k2;
    delete rest1;
}

TEST(DebuggerExpression, AgreesWithTheModel) {
    Fixture f;
    // The model prints one text per line, "mode hex(text) V ok value" or "mode hex(text) E
    // hex(message)", computed against the fixture's registers, memory and symbols.
    int status = -1;
    const std::string out = RunCapture(std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) +
                                           "/expr_model.py' 101 4000",
                                       &status);
    ASSERT_EQ(status, 0);
    std::istringstream lines(out);
    std::string line;
    int values = 0, errors = 0, printed = 0;
    // The first number on each line of the model's output indexes this array, so its order must
    // match the model's numbering: 0 decimal, 1 hex, 2 mixed.
    const QVDebuggerExprParseOpts* modes[] = {&kDecimal, &kHex, &kMixed};
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int mode;
        std::string hex, kind;
        fields >> mode >> hex >> kind;
        // The texts travel as hex because they may contain blanks, at which the stream extraction
        // would split them.
        const std::string text = Unhex(hex);
        SCOPED_TRACE(line + " text: " + text);
        const QVDebuggerExprParseOpts& opts = *modes[mode];
        if (kind == "E") {
            std::string message;
            fields >> message;
            EXPECT_EQ(ParseError(text.c_str(), opts, f), Unhex(message));
            ++errors;
            continue;
        }
        ASSERT_EQ(kind, "V");
        long long value;
        int evalOk;
        fields >> evalOk >> value;
        std::unique_ptr<QVDebugExpNode> node;
        ASSERT_NO_THROW(node = Parse(text.c_str(), opts, f));
        sint32 v = 0;
        // Success itself is compared first: where the model says that a text has no value,
        // evaluation must fail, and the number on the line is ignored.
        EXPECT_EQ(node->Evaluate(v, f.ctx), evalOk != 0);
        if (evalOk) {
            // The model's number is read as 64 bits and narrowed, so a result above INT32_MAX
            // written unsigned still matches its negative sint32 form.
            EXPECT_EQ(v, (sint32)value);
        }
        ++values;
        // Printed and parsed again in decimal mode, the tree has the same value.
        if (evalOk && !HasLossyAddress(*node)) {
            // Decimal mode suits texts from all three modes, because hex constants print with a $
            // and registers with an @, and symbols have already become constants.
            const std::string printedText = Text(*node);
            std::unique_ptr<QVDebugExpNode> again;
            ASSERT_NO_THROW(again = Parse(printedText.c_str(), kDecimal, f)) << printedText;
            sint32 v2 = 0;
            EXPECT_TRUE(again->Evaluate(v2, f.ctx)) << printedText;
            EXPECT_EQ(v2, v) << printedText;
            ++printed;
        }
    }
    // These floors keep the test from passing on little or no output, where the loop would have
    // compared almost nothing.
    EXPECT_GT(values, 1000);
    EXPECT_GT(errors, 300);
    EXPECT_GT(printed, 500);
}
