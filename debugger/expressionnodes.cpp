/*
 * Implements the nodes of a parsed debugger expression: computing values, simplifying trees,
 * pulling constant tests out of conditions and printing text. Most node kinds are driven by
 * constant tables that pair a type code with its text and a small function, and the nodes keep
 * references to those table entries. Evaluation runs from the root down, with false passed up as
 * soon as a needed operand has no value, and all nodes of one evaluation share a register cache.
 * Rewriting works by ownership transfer: a node moves its reusable children into the replacement,
 * leaving null pointers behind, and whoever held the node then deletes the emptied shell. The
 * factory functions near the end choose the table entry for a type code.
 */
#include <debugger/expressionnodes.h>

#include <chips/video/antic.h>
#include <core/addressspace.h>
#include <cpu/debugtarget.h>
#include <machine/mmu.h>

#include <climits>
#include <utility>

namespace {

// Null for any other node. The cast relies on the Const type code being used by
// QVDebugExpNodeConst alone.
const QVDebugExpNodeConst* AsConst(const QVDebugExpNode* node) {
    return node->mType == QVDebugExpNodeType::Const ? static_cast<const QVDebugExpNodeConst*>(node) : nullptr;
}

bool IsConstValue(const QVDebugExpNode* node, sint32 v) {
    const QVDebugExpNodeConst* c = AsConst(node);
    return c && c->mVal == v;
}

// Replaces *slot by its optimised form.
void OptimizeChild(QVDebugExpNode*& slot) {
    // One pass only: the replacement is not optimised again here, so a rewrite has to build it
    // from children that are already optimised.
    QVDebugExpNode* replacement = nullptr;
    // Optimize has moved whatever it reuses out of the old node, so deleting that node afterwards
    // frees only the leftovers. Deleting it first would destroy parts of the replacement.
    if (slot->Optimize(&replacement)) {
        delete slot;
        slot = replacement;
    }
}

// Moves a child out of its owner. Nulling the slot is what keeps the owner's destructor from
// deleting the node a second time.
QVDebugExpNode* Take(QVDebugExpNode*& slot) {
    QVDebugExpNode* node = slot;
    slot = nullptr;
    return node;
}

// The widths are minimums, so 5 gives $05 and $123 gives $0123. A negative value fails both signed
// comparisons and takes the last branch, where its unsigned form still prints in full: -1 gives
// $FFFFFFFF.
void AppendHex(KQStringA& s, sint32 v) {
    if (v >= 0x10000)
        s.append_sprintf("$%08X", (uint32)v);
    else if (v >= 0x100)
        s.append_sprintf("$%04X", (uint32)v);
    else
        s.append_sprintf("$%02X", (uint32)v);
}

// Debug reads of the target: values from $FF800000 up read the low 8 MB.
uint8 ReadByteAt(const IQVDebugTarget& target, sint32 v) {
    uint32 a = (uint32)v;
    // The addition wraps at 32 bits: -1 is $FFFFFFFF and becomes $7FFFFF, while $FF800000 becomes
    // 0. Small negative results of address arithmetic thus land at the top of the low 8 MB.
    if (a >= 0xFF800000)
        a += 0x800000;
    return target.DebugReadByte(a);
}

// ---- leaves ---------------------------------------------------------------------------------

using LeafEval = bool (*)(sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache& cache);

// Meaningful only after GetExecState has returned a state, because that call fills mExecMode;
// before it the mode is the default 0.
bool IsZ80(const QVDebugExpEvalCache& cache) { return cache.mExecMode == (uint8)QVDebugDisasmMode::kZ80; }

// Wraps a register read in the shared fetch and null check. The body must return by itself, and it
// may hold no comma outside parentheses, since the preprocessor would take that as a second
// argument.
#define QV_REGISTER_EVAL(body)                                                          \
    [](sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache& cache) { \
        const QVCPUExecState* st = cache.GetExecState(ctx);                             \
        if (!st)                                                                        \
            return false;                                                               \
        body                                                                            \
    }

// Reads the return address from the top of the stack without changing anything, on the assumption
// that a subroutine call was the last thing pushed. The stack layout depends on the processor mode
// the target reports.
bool EvalReturnAddress(sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache& cache) {
    const QVCPUExecState* st = cache.GetExecState(ctx);
    if (!st)
        return false;
    const IQVDebugTarget& t = *ctx.mpTarget;
    // Native 65C816 mode has a 16-bit stack pointer, so the two bytes may lie in any page of bank
    // 0 and their addresses wrap at $FFFF.
    if (cache.mExecMode == (uint8)QVDebugDisasmMode::k65C816 && !st->mbEmulationFlag) {
        uint32 sp = st->mSH * 256 + st->mS;
        uint8 lo = t.DebugReadByte((sp + 1) & 0xFFFF);
        uint8 hi = t.DebugReadByte((sp + 2) & 0xFFFF);
        // JSR pushes the address of its own last byte, hence the 1 added: a stacked $2002 means
        // execution resumes at $2003.
        result = (hi * 256 + lo + 1) & 0xFFFF;
    } else if (IsZ80(cache)) {
        // The Z80 stack pointer addresses the last byte pushed, and CALL pushes the exact return
        // address, so neither the pointer nor the result is adjusted.
        uint8 lo = t.DebugReadByte(st->mZ80_SP);
        uint8 hi = t.DebugReadByte((st->mZ80_SP + 1) & 0xFFFF);
        result = hi * 256 + lo;
    } else {
        // The 6502 stack stays in page 1 and its pointer wraps within 8 bits. With S at $FD the
        // bytes come from $01FE and $01FF; with S at $FF they come from $0100 and $0101.
        uint8 lo = t.DebugReadByte(0x100 | ((st->mS + 1) & 0xFF));
        uint8 hi = t.DebugReadByte(0x100 | ((st->mS + 2) & 0xFF));
        result = (hi * 256 + lo + 1) & 0xFFFF;
    }
    return true;
}

// The unsigned counter is reinterpreted as signed, so values from $80000000 up appear negative in
// comparisons.
bool EvalCallback(uint32 (*fn)(void*), void* data, sint32& result) {
    if (!fn)
        return false;
    result = (sint32)fn(data);
    return true;
}

// Describes a node without operands: its type code, its printed form, its evaluator and whether
// its value counts as an address.
struct LeafInfo {
    QVDebugExpNodeType mType;
    const char* mpText;
    LeafEval mpEval;
    bool mbAddress;
};

// QVDebugExpCreateLeaf searches this table by type code, so a new operand-free value needs only an
// entry here and a code in the enum. X, Y and P have no value in Z80 mode and fail there. For the
// other processors A, X and Y include their high bytes, while S is the low stack byte alone.
const LeafInfo kLeaves[] = {
    {QVDebugExpNodeType::PC, "@pc", QV_REGISTER_EVAL(result = st->mPC; return true;), false},
    {QVDebugExpNodeType::A, "@a", QV_REGISTER_EVAL(result = IsZ80(cache) ? st->mA : st->mAH * 256 + st->mA; return true;),
     false},
    {QVDebugExpNodeType::X, "@x", QV_REGISTER_EVAL(if (IsZ80(cache)) return false; result = st->mXH * 256 + st->mX;
                                                   return true;),
     false},
    {QVDebugExpNodeType::Y, "@y", QV_REGISTER_EVAL(if (IsZ80(cache)) return false; result = st->mYH * 256 + st->mY;
                                                   return true;),
     false},
    {QVDebugExpNodeType::S, "@s", QV_REGISTER_EVAL(result = IsZ80(cache) ? st->mZ80_SP : st->mS; return true;), false},
    {QVDebugExpNodeType::P, "@p", QV_REGISTER_EVAL(if (IsZ80(cache)) return false; result = st->mP; return true;), false},
    {QVDebugExpNodeType::XPC, "@xpc",
     [](sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache& cache) {
         // A supplied callback takes precedence over the register, and then no target is needed.
         // Without one the plain PC stands in.
         if (ctx.mpXPCFn)
             return EvalCallback(ctx.mpXPCFn, ctx.mpXPCFnData, result);
         const QVCPUExecState* st = cache.GetExecState(ctx);
         if (!st)
             return false;
         result = st->mPC;
         return true;
     },
     true},
    {QVDebugExpNodeType::Read, "@read",
     [](sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         // The result is stored even when the access is not a read. That is allowed because a
         // result is unspecified once false is returned. The write and address entries work the
         // same way.
         result = ctx.mAccessAddress;
         return ctx.mbAccessReadValid;
     },
     false},
    {QVDebugExpNodeType::Write, "@write",
     [](sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         result = ctx.mAccessAddress;
         return ctx.mbAccessWriteValid;
     },
     false},
    {QVDebugExpNodeType::Address, "@address",
     [](sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         result = ctx.mAccessAddress;
         return ctx.mbAccessValid;
     },
     false},
    {QVDebugExpNodeType::Value, "@value",
     [](sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         // The callback decides alone whether there is a value; mbAccessValid is consulted only
         // when no callback is set.
         if (ctx.mpValueFn)
             return (*ctx.mpValueFn)(ctx, result);
         result = ctx.mAccessValue;
         return ctx.mbAccessValid;
     },
     false},
    {QVDebugExpNodeType::HPOS, "@hpos",
     [](sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         if (!ctx.mpAntic)
             return false;
         result = (sint32)ctx.mpAntic->GetBeamX();
         return true;
     },
     false},
    {QVDebugExpNodeType::VPOS, "@vpos",
     [](sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         if (!ctx.mpAntic)
             return false;
         result = (sint32)ctx.mpAntic->GetBeamY();
         return true;
     },
     false},
    {QVDebugExpNodeType::Frame, "@frame",
     [](sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         if (!ctx.mpAntic)
             return false;
         result = (sint32)ctx.mpAntic->mFrame;
         return true;
     },
     false},
    {QVDebugExpNodeType::XBankReg, "@xbankreg",
     [](sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         if (!ctx.mpMMU)
             return false;
         result = ctx.mpMMU->GetBankRegister();
         return true;
     },
     false},
    {QVDebugExpNodeType::XBankCPU, "@xbankcpu",
     [](sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         if (!ctx.mpMMU)
             return false;
         // The stored offset is reported relative to $10000: an offset of $14000 reads as $4000,
         // and $10000 itself reads as 0.
         result = (sint32)ctx.mpMMU->mCPUBankOffset - 0x10000;
         return true;
     },
     false},
    {QVDebugExpNodeType::XBankANTIC, "@xbankantic",
     [](sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         if (!ctx.mpMMU)
             return false;
         result = (sint32)ctx.mpMMU->mAnticBankOffset - 0x10000;
         return true;
     },
     false},
    {QVDebugExpNodeType::ReturnAddress, "@ra", EvalReturnAddress, false},
    {QVDebugExpNodeType::Clock, "@clk",
     [](sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         return EvalCallback(ctx.mpClockFn, ctx.mpClockFnData, result);
     },
     false},
    {QVDebugExpNodeType::CpuClock, "@cclk",
     [](sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         return EvalCallback(ctx.mpCpuClockFn, ctx.mpCpuClockFnData, result);
     },
     false},
    {QVDebugExpNodeType::TapePos, "@tapepos",
     [](sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         return EvalCallback(ctx.mpTapePosFn, ctx.mpTapePosFnData, result);
     },
     true},
};

#undef QV_REGISTER_EVAL

// One class serves every entry of kLeaves. It keeps a reference to its entry, so clones share it
// and the entry must outlive all nodes, which the table's static lifetime ensures.
class QVDebugExpNodeLeaf final : public QVDebugExpNode {
public:
    explicit QVDebugExpNodeLeaf(const LeafInfo& info) : QVDebugExpNode(info.mType), mInfo(info) {}

    QVDebugExpNode* Clone() const override { return new QVDebugExpNodeLeaf(mInfo); }
    bool Evaluate(sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache& cache) const override {
        return mInfo.mpEval(result, ctx, cache);
    }
    bool IsAddress() const override { return mInfo.mbAddress; }
    void ToString(KQStringA& s, int) override { s += mInfo.mpText; }

private:
    const LeafInfo& mInfo;
};

// ---- two-operand nodes --------------------------------------------------------------------

struct BinaryInfo {
    // Not unique: division and modulo both carry Div, so code that must tell them apart has to go
    // by the table entry and not by this code.
    QVDebugExpNodeType mType;
    // Larger numbers bind tighter. The operators use 1 to 8, leaving 0 for a context that needs no
    // parentheses and 9 for the operand of a prefix operator.
    int mPrecedence;
    // Negative when the right operand needs parentheses at equal precedence, as in a-(b-c); 0 when
    // regrouping gives the same value, as in a+(b+c).
    int mAssociativity;
    const char* mpText;
    bool mbAddressRule;  // the address mark follows the operands
    // Combines two operand values that are already known; false means that this pair has no
    // result, as with a zero divisor.
    bool (*mpApply)(sint32 l, sint32 r, sint32& result);
};

// Arithmetic is done in uint32 and converted back here, because signed overflow is undefined in
// C++. The sum $7FFFFFFF+1 thus comes out as the most negative value.
constexpr sint32 Wrap(uint32 v) { return (sint32)v; }

// Yields 0 or 1, not one of the operands. The C++ shortcut inside saves nothing, since both
// operands have been evaluated before this runs.
const BinaryInfo kOr{QVDebugExpNodeType::Or, 1, 0, " or ", false, [](sint32 l, sint32 r, sint32& v) {
                         v = l || r;
                         return true;
                     }};
const BinaryInfo kAnd{QVDebugExpNodeType::And, 2, 0, " and ", false, [](sint32 l, sint32 r, sint32& v) {
                          v = l && r;
                          return true;
                      }};
const BinaryInfo kBitOr{QVDebugExpNodeType::BitwiseOr, 3, 0, " | ", true, [](sint32 l, sint32 r, sint32& v) {
                            v = l | r;
                            return true;
                        }};
const BinaryInfo kBitXor{QVDebugExpNodeType::BitwiseXor, 4, 0, " ^ ", true, [](sint32 l, sint32 r, sint32& v) {
                             v = l ^ r;
                             return true;
                         }};
const BinaryInfo kBitAnd{QVDebugExpNodeType::BitwiseAnd, 5, 0, " & ", true, [](sint32 l, sint32 r, sint32& v) {
                             v = l & r;
                             return true;
                         }};
// The six comparisons share one precedence and give 0 or 1. They compare as signed numbers, so
// $FFFFFFFF is less than 0.
const BinaryInfo kLT{QVDebugExpNodeType::LT, 6, -1, "<", false, [](sint32 l, sint32 r, sint32& v) {
                         v = l < r;
                         return true;
                     }};
const BinaryInfo kLE{QVDebugExpNodeType::LE, 6, -1, "<=", false, [](sint32 l, sint32 r, sint32& v) {
                         v = l <= r;
                         return true;
                     }};
const BinaryInfo kGT{QVDebugExpNodeType::GT, 6, -1, ">", false, [](sint32 l, sint32 r, sint32& v) {
                         v = l > r;
                         return true;
                     }};
const BinaryInfo kGE{QVDebugExpNodeType::GE, 6, -1, ">=", false, [](sint32 l, sint32 r, sint32& v) {
                         v = l >= r;
                         return true;
                     }};
const BinaryInfo kEQ{QVDebugExpNodeType::EQ, 6, -1, "=", false, [](sint32 l, sint32 r, sint32& v) {
                         v = l == r;
                         return true;
                     }};
const BinaryInfo kNE{QVDebugExpNodeType::NE, 6, -1, "!=", false, [](sint32 l, sint32 r, sint32& v) {
                         v = l != r;
                         return true;
                     }};
const BinaryInfo kAdd{QVDebugExpNodeType::Add, 7, 0, "+", true, [](sint32 l, sint32 r, sint32& v) {
                          v = Wrap((uint32)l + (uint32)r);
                          return true;
                      }};
const BinaryInfo kSub{QVDebugExpNodeType::Sub, 7, -1, "-", true, [](sint32 l, sint32 r, sint32& v) {
                          v = Wrap((uint32)l - (uint32)r);
                          return true;
                      }};
const BinaryInfo kMul{QVDebugExpNodeType::Mul, 8, 0, "*", true, [](sint32 l, sint32 r, sint32& v) {
                          v = Wrap((uint32)l * (uint32)r);
                          return true;
                      }};
const BinaryInfo kDiv{QVDebugExpNodeType::Div, 8, -1, "/", false, [](sint32 l, sint32 r, sint32& v) {
                          if (!r)
                              return false;
                          // The most negative value divided by -1 does not fit in 32 bits and
                          // would be undefined behaviour, so the wrapped result is given directly.
                          // Other quotients round toward zero: -7/2 is -3.
                          v = l == INT32_MIN && r == -1 ? INT32_MIN : l / r;
                          return true;
                      }};
// Shares the Div type code and differs only in text and function. FindBinary cannot return it,
// which is why it has a factory of its own.
const BinaryInfo kMod{QVDebugExpNodeType::Div, 8, -1, "%", false, [](sint32 l, sint32 r, sint32& v) {
                          if (!r)
                              return false;
                          // Anything modulo -1 is 0, and answering so directly avoids the
                          // overflowing division of the most negative value. Otherwise the sign
                          // follows the left operand: -7%2 is -1.
                          v = r == -1 ? 0 : l % r;
                          return true;
                      }};

QVDebugExpNode* MakeBinary(const BinaryInfo& info, QVDebugExpNode* l, QVDebugExpNode* r);

// The single class for all two-operand operators. What differs by operator comes from the table
// entry, while the rewriting rules below switch on the type code.
class QVDebugExpNodeBinaryOp final : public QVDebugExpNodeBinary {
public:
    QVDebugExpNodeBinaryOp(const BinaryInfo& info, QVDebugExpNode* l, QVDebugExpNode* r, bool address)
        : QVDebugExpNodeBinary(info.mType, l, r, address), mInfo(info) {}

    // Goes through mInfo and not through the type code, so a cloned modulo stays a modulo. The
    // address mark is worked out again from the cloned operands.
    QVDebugExpNode* Clone() const override { return MakeBinary(mInfo, mpLeft->Clone(), mpRight->Clone()); }
    int GetAssociativity() const override { return mInfo.mAssociativity; }
    int GetPrecedence() const override { return mInfo.mPrecedence; }
    void EmitBinaryOp(KQStringA& s) override { s += mInfo.mpText; }
    bool Apply(sint32 l, sint32 r, sint32& v) const override { return mInfo.mpApply(l, r, v); }

    bool OptimizeInvert(QVDebugExpNode** out) override;
    bool CanOptimizeInvert() const override;
    bool ExtractEqConst(QVDebugExpNodeType type, QVDebugExpNode** constOut, QVDebugExpNode** restOut) override;
    bool ExtractRelConst(QVDebugExpNodeType type, QVDebugExpNode** constOut, QVDebugExpNode** restOut,
                         QVDebugExpNodeType* relOut) override;

protected:
    bool Simplify(QVDebugExpNode** out) override;

private:
    // Depends on the enum keeping LT, LE, GT, GE, NE and EQ next to each other.
    bool IsComparison() const { return mType >= QVDebugExpNodeType::LT && mType <= QVDebugExpNodeType::EQ; }
    bool ExtractFromAnd(QVDebugExpNode** constOut, QVDebugExpNode** restOut,
                        const kqfunction<bool(QVDebugExpNode*, QVDebugExpNode**, QVDebugExpNode**)>& extract);

    const BinaryInfo& mInfo;
};

// Takes ownership of both operands. The result counts as an address when the operator allows it
// and at least one operand is an address, so an address plus an offset keeps the mark while a
// comparison loses it.
QVDebugExpNode* MakeBinary(const BinaryInfo& info, QVDebugExpNode* l, QVDebugExpNode* r) {
    return new QVDebugExpNodeBinaryOp(info, l, r, info.mbAddressRule && (l->IsAddress() || r->IsAddress()));
}

// Answers null for a type that is not a two-operand operator. For Div it gives the division entry.
const BinaryInfo* FindBinary(QVDebugExpNodeType type) {
    static const BinaryInfo* const kTable[] = {&kOr, &kAnd, &kBitOr, &kBitXor, &kBitAnd, &kLT, &kLE, &kGT,
                                               &kGE, &kNE, &kEQ, &kAdd, &kSub, &kMul, &kDiv};
    for (const BinaryInfo* info : kTable)
        if (info->mType == type)
            return info;
    return nullptr;
}

// The comparison that is true exactly when the given one is false.
QVDebugExpNodeType InverseComparison(QVDebugExpNodeType type) {
    // Valid for comparison codes only; the default branch is there for NE.
    switch (type) {
        case QVDebugExpNodeType::LT: return QVDebugExpNodeType::GE;
        case QVDebugExpNodeType::LE: return QVDebugExpNodeType::GT;
        case QVDebugExpNodeType::GT: return QVDebugExpNodeType::LE;
        case QVDebugExpNodeType::GE: return QVDebugExpNodeType::LT;
        case QVDebugExpNodeType::EQ: return QVDebugExpNodeType::NE;
        default: return QVDebugExpNodeType::EQ;
    }
}

// The comparison with its operands swapped.
QVDebugExpNodeType MirroredComparison(QVDebugExpNodeType type) {
    // Lets a test with the constant on the left be read the other way round: 5<@pc is the same as
    // @pc>5. The default branch is for GE, so callers must pass one of the four ordering codes.
    switch (type) {
        case QVDebugExpNodeType::LT: return QVDebugExpNodeType::GT;
        case QVDebugExpNodeType::LE: return QVDebugExpNodeType::GE;
        case QVDebugExpNodeType::GT: return QVDebugExpNodeType::LT;
        default: return QVDebugExpNodeType::LE;
    }
}

// Called by Optimize once both operands are optimised and at least one is not constant. It looks
// for a constant that decides the result or changes nothing. A surviving operand is moved out with
// Take, since the caller deletes this node next.
bool QVDebugExpNodeBinaryOp::Simplify(QVDebugExpNode** out) {
    switch (mType) {
        case QVDebugExpNodeType::And:
            if (IsConstValue(mpLeft, 0) || IsConstValue(mpRight, 0)) {
                *out = new QVDebugExpNodeConst(0, false, false);
                return true;
            }
            return false;
        case QVDebugExpNodeType::Or:
            // Any nonzero constant makes the whole condition true, and the result is normalised to
            // 1: "7 or @a" becomes 1.
            if ((AsConst(mpLeft) && !IsConstValue(mpLeft, 0)) || (AsConst(mpRight) && !IsConstValue(mpRight, 0))) {
                *out = new QVDebugExpNodeConst(1, false, false);
                return true;
            }
            return false;
        case QVDebugExpNodeType::Add:
            if (IsConstValue(mpLeft, 0)) {
                *out = Take(mpRight);
                return true;
            }
            if (IsConstValue(mpRight, 0)) {
                *out = Take(mpLeft);
                return true;
            }
            return false;
        case QVDebugExpNodeType::Sub:
            if (IsConstValue(mpRight, 0)) {
                *out = Take(mpLeft);
                return true;
            }
            // 0-x turns into a negation node that takes over x.
            if (IsConstValue(mpLeft, 0)) {
                *out = QVDebugExpCreateUnary(QVDebugExpNodeType::Negate, Take(mpRight));
                return true;
            }
            return false;
        case QVDebugExpNodeType::Mul:
            // In both cases the left operand is already the product: 0*x leaves the constant 0 and
            // x*1 leaves x. The test below is the mirror image, keeping the right operand.
            if (IsConstValue(mpLeft, 0) || IsConstValue(mpRight, 1)) {
                *out = Take(mpLeft);
                return true;
            }
            if (IsConstValue(mpRight, 0) || IsConstValue(mpLeft, 1)) {
                *out = Take(mpRight);
                return true;
            }
            return false;
        default: return false;
    }
}

// Must agree with OptimizeInvert, because parents check this first and then ignore what
// OptimizeInvert returns. Both sides of an and/or have to be invertible, so the rewrite happens
// completely or not at all.
bool QVDebugExpNodeBinaryOp::CanOptimizeInvert() const {
    if (IsComparison())
        return true;
    if (mType == QVDebugExpNodeType::And || mType == QVDebugExpNodeType::Or)
        return mpLeft->CanOptimizeInvert() && mpRight->CanOptimizeInvert();
    return false;
}

bool QVDebugExpNodeBinaryOp::OptimizeInvert(QVDebugExpNode** out) {
    // Inverting a comparison needs no extra node: !(a<b) becomes a>=b with the same operands.
    if (IsComparison()) {
        *out = MakeBinary(*FindBinary(InverseComparison(mType)), Take(mpLeft), Take(mpRight));
        return true;
    }
    // De Morgan's rule: !(a<1 and b=2) becomes a>=1 or b!=2. The check comes before any change, so
    // a refusal leaves the tree intact.
    if ((mType != QVDebugExpNodeType::And && mType != QVDebugExpNodeType::Or) || !CanOptimizeInvert())
        return false;
    QVDebugExpNode* l = nullptr;
    QVDebugExpNode* r = nullptr;
    mpLeft->OptimizeInvert(&l);
    mpRight->OptimizeInvert(&r);
    // The operands have handed their contents to l and r, and only their shells are deleted here.
    delete Take(mpLeft);
    delete Take(mpRight);
    *out = MakeBinary(mType == QVDebugExpNodeType::And ? kOr : kAnd, l, r);
    return true;
}

// Searches both sides of an "and", left first, and rebuilds the condition without the test it
// found. For "@pc=$600 and @a=1 and @x=2", grouped from the left, the inner node yields $600 with
// rest @a=1, and this level returns "@a=1 and @x=2" as the rest.
bool QVDebugExpNodeBinaryOp::ExtractFromAnd(
    QVDebugExpNode** constOut, QVDebugExpNode** restOut,
    const kqfunction<bool(QVDebugExpNode*, QVDebugExpNode**, QVDebugExpNode**)>& extract) {
    QVDebugExpNode* rest = nullptr;
    for (QVDebugExpNode** side : {&mpLeft, &mpRight}) {
        // A failed attempt leaves its side unchanged, so trying the other side afterwards is
        // sound.
        if (!extract(*side, constOut, &rest))
            continue;
        // The side that was not used is still part of the condition and moves to the rest. A null
        // inner rest means the used side was nothing but the extracted test.
        QVDebugExpNode* other = Take(side == &mpLeft ? mpRight : mpLeft);
        delete Take(*side);
        *restOut = rest ? MakeBinary(kAnd, rest, other) : other;
        return true;
    }
    return false;
}

bool QVDebugExpNodeBinaryOp::ExtractEqConst(QVDebugExpNodeType type, QVDebugExpNode** constOut,
                                            QVDebugExpNode** restOut) {
    // Only "and" may be searched: each of its sides must hold for the whole to hold, so one can be
    // tested separately. A side of an "or" could not be split off this way.
    if (mType == QVDebugExpNodeType::And)
        return ExtractFromAnd(constOut, restOut, [type](QVDebugExpNode* n, QVDebugExpNode** c, QVDebugExpNode** r) {
            return n->ExtractEqConst(type, c, r);
        });
    if (mType != QVDebugExpNodeType::EQ)
        return false;
    // Accepts the constant on either side. The typed operand stays in this node and is freed with
    // it; only the constant is handed out.
    if (mpLeft->mType == type && AsConst(mpRight)) {
        *constOut = Take(mpRight);
    } else if (mpRight->mType == type && AsConst(mpLeft)) {
        *constOut = Take(mpLeft);
    } else {
        return false;
    }
    *restOut = nullptr;
    return true;
}

bool QVDebugExpNodeBinaryOp::ExtractRelConst(QVDebugExpNodeType type, QVDebugExpNode** constOut,
                                             QVDebugExpNode** restOut, QVDebugExpNodeType* relOut) {
    if (mType == QVDebugExpNodeType::And)
        return ExtractFromAnd(constOut, restOut,
                              [type, relOut](QVDebugExpNode* n, QVDebugExpNode** c, QVDebugExpNode** r) {
                                  return n->ExtractRelConst(type, c, r, relOut);
                              });
    // Relies on the four ordering codes preceding NE and EQ in the enum, so equality tests are
    // refused here.
    if (mType < QVDebugExpNodeType::LT || mType > QVDebugExpNodeType::GE)
        return false;
    if (mpLeft->mType == type && AsConst(mpRight)) {
        *constOut = Take(mpRight);
        *relOut = mType;
    } else if (mpRight->mType == type && AsConst(mpLeft)) {
        *constOut = Take(mpLeft);
        *relOut = MirroredComparison(mType);
    } else {
        return false;
    }
    *restOut = nullptr;
    return true;
}

// ---- one-operand nodes ----------------------------------------------------------------------

struct UnaryInfo {
    // Also the key for FindUnary; each code occurs once in the table.
    QVDebugExpNodeType mType;
    // Printed directly before the operand, so the word-like operators carry their own trailing
    // space.
    const char* mpText;
    // The value of the operand's value; false when it has none here.
    bool (*mpApply)(sint32 v, sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache& cache);
};

// v's bytes read little-endian, n of them.
bool ReadValue(sint32 v, int n, sint32& result, const QVDebugExpEvalContext& ctx) {
    if (!ctx.mpTarget)
        return false;
    uint32 value = 0;
    // Each byte address wraps at 32 bits before it is mapped, so a word read at -1 takes its low
    // byte from $7FFFFF and its high byte from 0.
    for (int i = 0; i < n; ++i)
        value |= (uint32)ReadByteAt(*ctx.mpTarget, Wrap((uint32)v + i)) << (8 * i);
    // One- and two-byte reads come out zero-extended, and the signed variants narrow them
    // afterwards. A four-byte read fills the whole value, so its top bit becomes the sign.
    result = (sint32)value;
    return true;
}

// The dereferencing entries need a target and fail without one; the others depend on the operand
// alone. Constant folding relies on this difference.
const UnaryInfo kUnaries[] = {
    {QVDebugExpNodeType::Invert, "!",
     [](sint32 v, sint32& result, const QVDebugExpEvalContext&, QVDebugExpEvalCache&) {
         result = !v;
         return true;
     }},
    {QVDebugExpNodeType::Negate, "-",
     [](sint32 v, sint32& result, const QVDebugExpEvalContext&, QVDebugExpEvalCache&) {
         result = Wrap(0u - (uint32)v);
         return true;
     }},
    {QVDebugExpNodeType::LoByte, "<",
     [](sint32 v, sint32& result, const QVDebugExpEvalContext&, QVDebugExpEvalCache&) {
         result = v & 0xFF;
         return true;
     }},
    {QVDebugExpNodeType::HiByte, ">",
     [](sint32 v, sint32& result, const QVDebugExpEvalContext&, QVDebugExpEvalCache&) {
         result = (v >> 8) & 0xFF;
         return true;
     }},
    {QVDebugExpNodeType::DerefByte, "db ",
     [](sint32 v, sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         return ReadValue(v, 1, result, ctx);
     }},
    {QVDebugExpNodeType::DerefSignedByte, "dsb ",
     [](sint32 v, sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         if (!ReadValue(v, 1, result, ctx))
             return false;
         // Sign-extends the byte: $FF reads as 255 and becomes -1.
         result = (sint8)result;
         return true;
     }},
    {QVDebugExpNodeType::DerefWord, "dw ",
     [](sint32 v, sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         return ReadValue(v, 2, result, ctx);
     }},
    {QVDebugExpNodeType::DerefSignedWord, "dsw ",
     [](sint32 v, sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         if (!ReadValue(v, 2, result, ctx))
             return false;
         result = (sint16)result;
         return true;
     }},
    {QVDebugExpNodeType::DerefSignedDoubleWord, "dsd ",
     [](sint32 v, sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache&) {
         return ReadValue(v, 4, result, ctx);
     }},
};

// HwWriteReg is absent from the table and gives null here; QVDebugExpCreateUnary handles it before
// searching.
const UnaryInfo* FindUnary(QVDebugExpNodeType type) {
    for (const UnaryInfo& info : kUnaries)
        if (info.mType == type)
            return &info;
    return nullptr;
}

// Covers the prefix operators of kUnaries, with the extra rewriting that only Invert needs.
class QVDebugExpNodeUnaryOp final : public QVDebugExpNodeUnary {
public:
    QVDebugExpNodeUnaryOp(const UnaryInfo& info, QVDebugExpNode* arg)
        : QVDebugExpNodeUnary(info.mType, arg), mInfo(info) {}

    QVDebugExpNode* Clone() const override { return new QVDebugExpNodeUnaryOp(mInfo, mpArg->Clone()); }
    bool Evaluate(sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache& cache) const override {
        sint32 v;
        return mpArg->Evaluate(v, ctx, cache) && mInfo.mpApply(v, result, ctx, cache);
    }
    bool Optimize(QVDebugExpNode** out) override {
        // The operand goes first, because its simplified form may be one that can be inverted or
        // folded.
        OptimizeChild(mpArg);
        // Pushes the inversion into the operand where possible, so !(@a=1) becomes @a!=1 and this
        // node disappears. If the operand refuses, it is unchanged and folding is tried.
        if (mType == QVDebugExpNodeType::Invert && mpArg->OptimizeInvert(out)) {
            delete Take(mpArg);
            return true;
        }
        return FoldConstant(out);
    }
    // The inverse of !x is x itself, handed over unwrapped; any nonzero value of it counts as
    // true.
    bool OptimizeInvert(QVDebugExpNode** out) override {
        if (mType != QVDebugExpNodeType::Invert)
            return false;
        *out = Take(mpArg);
        return true;
    }
    bool CanOptimizeInvert() const override { return mType == QVDebugExpNodeType::Invert; }
    void EmitUnaryOp(KQStringA& s) override { s += mInfo.mpText; }

private:
    const UnaryInfo& mInfo;
};

// Kept apart from the table because its text encloses the operand in parentheses, and because a
// negative answer from its callback means that there is no value.
class QVDebugExpNodeHwWriteReg final : public QVDebugExpNodeUnary {
public:
    explicit QVDebugExpNodeHwWriteReg(QVDebugExpNode* arg) : QVDebugExpNodeUnary(QVDebugExpNodeType::HwWriteReg, arg) {}

    QVDebugExpNode* Clone() const override { return new QVDebugExpNodeHwWriteReg(mpArg->Clone()); }
    bool Evaluate(sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache& cache) const override {
        sint32 reg;
        if (!mpArg->Evaluate(reg, ctx, cache) || !ctx.mpHwWriteRegFn)
            return false;
        result = ctx.mpHwWriteRegFn(ctx.mpHwWriteRegFnData, reg);
        // This makes negative numbers unusable as register values: the callback signals an unknown
        // register with one.
        return result >= 0;
    }
    void EmitUnaryOp(KQStringA& s) override { s += "@hwwritereg("; }
    void ToString(KQStringA& s, int) override {
        EmitUnaryOp(s);
        // The surrounding parentheses already delimit the operand, so it is printed at strength 0
        // and adds none of its own.
        mpArg->ToString(s, 0);
        s += ')';
    }
};

}  // namespace

// ---- shared parts ---------------------------------------------------------------------------

const QVCPUExecState* QVDebugExpEvalCache::GetExecState(const QVDebugExpEvalContext& ctx) {
    if (!ctx.mpTarget)
        return nullptr;
    // Mode and registers are captured together, so every node of one evaluation sees the same
    // state. The cache does not remember which target it came from, so it must not be reused for
    // another context or after the machine has run.
    if (!mbExecStateValid) {
        mbExecStateValid = true;
        mExecMode = (uint8)ctx.mpTarget->GetDisasmMode();
        ctx.mpTarget->GetExecState(mExecState);
    }
    return &mExecState;
}

// These defaults suit nodes that take no part in rewriting: each refuses and leaves its output
// parameters untouched, as callers expect on failure.
bool QVDebugExpNode::ExtractEqConst(QVDebugExpNodeType, QVDebugExpNode**, QVDebugExpNode**) { return false; }
bool QVDebugExpNode::ExtractRelConst(QVDebugExpNodeType, QVDebugExpNode**, QVDebugExpNode**, QVDebugExpNodeType*) {
    return false;
}
bool QVDebugExpNode::Optimize(QVDebugExpNode**) { return false; }
bool QVDebugExpNode::OptimizeInvert(QVDebugExpNode**) { return false; }
bool QVDebugExpNode::IsAddress() const { return false; }
bool QVDebugExpNode::CanOptimizeInvert() const { return false; }

bool QVDebugExpNode::Evaluate(sint32& result, const QVDebugExpEvalContext& ctx) const {
    QVDebugExpEvalCache cache;
    return Evaluate(result, ctx, cache);
}

void QVDebugExpNodeConst::ToString(KQStringA& s, int) {
    sint32 v = mVal;
    // The space is printed as a prefix, so only the low 24 bits remain for the number.
    if (mbAddress) {
        s += QVAddressGetSpacePrefix((uint32)v);
        v &= 0xFFFFFF;
    }
    if (mbHex)
        AppendHex(s, v);
    else
        s.append_sprintf("%d", v);
}

// The operands are owned. Either may be null after a rewrite has taken it, and deleting null does
// nothing.
QVDebugExpNodeBinary::~QVDebugExpNodeBinary() {
    delete mpLeft;
    delete mpRight;
}

bool QVDebugExpNodeBinary::Evaluate(sint32& result, const QVDebugExpEvalContext& ctx,
                                    QVDebugExpEvalCache& cache) const {
    sint32 l, r;
    // Both operands are needed whatever the operator, so "and" and "or" do not stop early: in
    // "@a=1 or @read=5" the whole fails when no read is being checked, even if @a is 1.
    if (!mpLeft->Evaluate(l, ctx, cache) || !mpRight->Evaluate(r, ctx, cache))
        return false;
    return Apply(l, r, result);
}

bool QVDebugExpNodeBinary::Optimize(QVDebugExpNode** out) {
    OptimizeChild(mpLeft);
    OptimizeChild(mpRight);
    // Looked up only after the children are optimised, since that step may replace and delete the
    // nodes the slots held.
    const QVDebugExpNodeConst* l = AsConst(mpLeft);
    const QVDebugExpNodeConst* r = AsConst(mpRight);
    if (l && r) {
        sint32 v;
        // Folding yields hexadecimal output if either operand was hexadecimal: $10+1 becomes $11.
        // A pair without a result, such as 1/0, stays a node and fails at each evaluation.
        if (Apply(l->mVal, r->mVal, v)) {
            *out = new QVDebugExpNodeConst(v, l->mbHex || r->mbHex, mbAddress);
            return true;
        }
        return false;
    }
    return Simplify(out);
}

void QVDebugExpNodeBinary::ToString(KQStringA& s, int prec) {
    const int p = GetPrecedence();
    if (p < prec)
        s += '(';
    mpLeft->ToString(s, p);
    EmitBinaryOp(s);
    // Asking for one level more on the right forces parentheses at equal precedence. In a-(b-c)
    // the inner 7 is below the requested 8 and is wrapped, while (a-b)-c prints as a-b-c.
    mpRight->ToString(s, GetAssociativity() < 0 ? p + 1 : p);
    if (p < prec)
        s += ')';
}

QVDebugExpNodeUnary::~QVDebugExpNodeUnary() { delete mpArg; }

bool QVDebugExpNodeUnary::Optimize(QVDebugExpNode** out) {
    OptimizeChild(mpArg);
    return FoldConstant(out);
}

// Folds an operator on a constant by evaluating it against an empty context. Operators that need
// the machine fail there and stay in the tree, so no memory or hardware value is frozen at parse
// time.
bool QVDebugExpNodeUnary::FoldConstant(QVDebugExpNode** out) {
    const QVDebugExpNodeConst* c = AsConst(mpArg);
    if (!c)
        return false;
    sint32 v;
    QVDebugExpEvalContext empty;
    if (!Evaluate(v, empty))
        return false;
    *out = new QVDebugExpNodeConst(v, c->mbHex, false);
    return true;
}

void QVDebugExpNodeUnary::ToString(KQStringA& s, int) {
    EmitUnaryOp(s);
    // Strength 9 is above every two-operand operator, so compound operands keep their parentheses:
    // -(a+b) does not turn into -a+b.
    mpArg->ToString(s, 9);
}

bool QVDebugExpNodeAddrSpace::Evaluate(sint32& result, const QVDebugExpEvalContext& ctx,
                                       QVDebugExpEvalCache& cache) const {
    sint32 v;
    if (!mpArg->Evaluate(v, ctx, cache))
        return false;
    // Space bits already in the operand are masked off before mSpace is added, so the outermost
    // space prefix wins.
    result = Wrap(((uint32)v & 0xFFFFFF) + mSpace);
    return true;
}

void QVDebugExpNodeAddrSpace::EmitUnaryOp(KQStringA& s) { s += QVAddressGetSpacePrefix(mSpace); }

QVDebugExpNodeTernary::~QVDebugExpNodeTernary() {
    delete mpCond;
    delete mpTrue;
    delete mpFalse;
}

QVDebugExpNode* QVDebugExpNodeTernary::Clone() const {
    return new QVDebugExpNodeTernary(mpCond->Clone(), mpTrue->Clone(), mpFalse->Clone());
}

bool QVDebugExpNodeTernary::Evaluate(sint32& result, const QVDebugExpEvalContext& ctx,
                                     QVDebugExpEvalCache& cache) const {
    sint32 c;
    if (!mpCond->Evaluate(c, ctx, cache))
        return false;
    // Only the chosen branch is evaluated, so the other may be without a value in this context and
    // the whole still succeeds.
    return (c ? mpTrue : mpFalse)->Evaluate(result, ctx, cache);
}

bool QVDebugExpNodeTernary::Optimize(QVDebugExpNode** out) {
    OptimizeChild(mpCond);
    OptimizeChild(mpTrue);
    OptimizeChild(mpFalse);
    // The branch not chosen stays in this node and is deleted with it.
    if (const QVDebugExpNodeConst* c = AsConst(mpCond)) {
        *out = Take(c->mVal ? mpTrue : mpFalse);
        return true;
    }
    // Drops an inversion of the condition by exchanging the branches: !c ? a : b becomes c ? b :
    // a. The operand is taken out before its Invert node is deleted, otherwise it would be freed
    // too.
    if (mpCond->mType == QVDebugExpNodeType::Invert) {
        QVDebugExpNode* inner = Take(static_cast<QVDebugExpNodeUnary*>(mpCond)->mpArg);
        delete mpCond;
        mpCond = inner;
        std::swap(mpTrue, mpFalse);
    }
    // Moves an inversion common to both branches outside: c ? !a : !b becomes !(c ? a : b), one
    // node fewer.
    if (mpTrue->mType == QVDebugExpNodeType::Invert && mpFalse->mType == QVDebugExpNodeType::Invert) {
        QVDebugExpNode* a = Take(static_cast<QVDebugExpNodeUnary*>(mpTrue)->mpArg);
        QVDebugExpNode* b = Take(static_cast<QVDebugExpNodeUnary*>(mpFalse)->mpArg);
        delete Take(mpTrue);
        delete Take(mpFalse);
        *out = QVDebugExpCreateUnary(QVDebugExpNodeType::Invert, new QVDebugExpNodeTernary(Take(mpCond), a, b));
        return true;
    }
    return false;
}

// The condition does not matter here, because inverting a ternary changes only its branches.
bool QVDebugExpNodeTernary::CanOptimizeInvert() const {
    return mpTrue->CanOptimizeInvert() && mpFalse->CanOptimizeInvert();
}

bool QVDebugExpNodeTernary::OptimizeInvert(QVDebugExpNode** out) {
    if (!CanOptimizeInvert())
        return false;
    QVDebugExpNode* t = nullptr;
    QVDebugExpNode* f = nullptr;
    // The return values can be ignored, since CanOptimizeInvert has confirmed both branches.
    mpTrue->OptimizeInvert(&t);
    mpFalse->OptimizeInvert(&f);
    delete Take(mpTrue);
    delete Take(mpFalse);
    *out = new QVDebugExpNodeTernary(Take(mpCond), t, f);
    return true;
}

void QVDebugExpNodeTernary::ToString(KQStringA& s, int prec) {
    if (prec > 0)
        s += '(';
    // Strength 1 puts parentheses around a ternary used as the condition. The branches are printed
    // at 0, so ternaries nested there need none.
    mpCond->ToString(s, 1);
    s += " ? ";
    mpTrue->ToString(s, 0);
    s += " : ";
    mpFalse->ToString(s, 0);
    if (prec > 0)
        s += ')';
}

bool QVDebugExpNodeTemporary::Evaluate(sint32& result, const QVDebugExpEvalContext& ctx,
                                       QVDebugExpEvalCache&) const {
    if (!ctx.mpTemporaries)
        return false;
    // mIndex has to be 0 to 9, the extent of the array the context points to.
    result = ctx.mpTemporaries[mIndex];
    return true;
}

void QVDebugExpNodeTemporary::ToString(KQStringA& s, int) { s.append_sprintf("@t%d", mIndex); }

// On success the new node owns both operands. For an unknown type the answer is null and the
// operands still belong to the caller.
QVDebugExpNode* QVDebugExpCreateBinary(QVDebugExpNodeType type, QVDebugExpNode* left, QVDebugExpNode* right) {
    const BinaryInfo* info = FindBinary(type);
    return info ? MakeBinary(*info, left, right) : nullptr;
}

QVDebugExpNode* QVDebugExpCreateMod(QVDebugExpNode* left, QVDebugExpNode* right) {
    return MakeBinary(kMod, left, right);
}

// Ownership of arg passes to the new node only when one is made; an unknown type gives null and
// leaves arg with the caller.
QVDebugExpNode* QVDebugExpCreateUnary(QVDebugExpNodeType type, QVDebugExpNode* arg) {
    if (type == QVDebugExpNodeType::HwWriteReg)
        return new QVDebugExpNodeHwWriteReg(arg);
    const UnaryInfo* info = FindUnary(type);
    return info ? new QVDebugExpNodeUnaryOp(*info, arg) : nullptr;
}

// Answers null for types that need data of their own, such as constants and temporaries, which
// have no entry in kLeaves.
QVDebugExpNode* QVDebugExpCreateLeaf(QVDebugExpNodeType type) {
    for (const LeafInfo& info : kLeaves)
        if (info.mType == type)
            return new QVDebugExpNodeLeaf(info);
    return nullptr;
}

QVDebugExpNode* QVDebuggerInvertExpression(QVDebugExpNode* e) {
    QVDebugExpNode* out = nullptr;
    // Tried first because it adds no node. On success e is an emptied shell, and the caller's
    // pointer is no longer valid in any case.
    if (e->OptimizeInvert(&out)) {
        delete e;
        return out;
    }
    // Simplifying may reduce the tree to a constant, which can then be inverted on the spot: 1+1
    // folds to 2 and the result is 0. Even when it answers false, children of e may have been
    // replaced.
    if (e->Optimize(&out)) {
        delete e;
        e = out;
    }
    if (const QVDebugExpNodeConst* c = AsConst(e)) {
        QVDebugExpNode* inverted = new QVDebugExpNodeConst(!c->mVal, c->mbHex, false);
        delete e;
        return inverted;
    }
    // The general fallback: the new node owns e and computes the inverse at each evaluation.
    return QVDebugExpCreateUnary(QVDebugExpNodeType::Invert, e);
}
