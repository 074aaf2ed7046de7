// Debugger expressions: the numbers a person gives the debugger (command arguments, breakpoint
// conditions, watches, "?") are texts of a small language of 32-bit signed integers. The parser
// turns a text into a tree of nodes (expressionnodes.h) that the caller evaluates against an
// evaluation context as often as it likes and finally deletes. Symbol names are resolved once,
// while parsing; registers, the beam, memory and the access being checked are read at each
// evaluation.
#pragma once

#include <base/exception.h>
#include <base/function.h>
#include <base/string.h>
#include <base/types.h>
#include <cpu/cpuexecstate.h>

class IQVDebugTarget;
class IQVDebuggerSymbolLookup;
class QVAnticEmulator;
class QVMMUEmulator;
enum class QVDebugDisasmMode : uint8;

// Node type codes; the breakpoint code extracts tests on PC, Read and Write by these codes.
enum class QVDebugExpNodeType : uint8 {
    None = 0,
    PC = 1,
    A,
    X,
    Y,
    S,
    P,
    Or,  // 7
    And,
    BitwiseOr,
    BitwiseXor,
    BitwiseAnd,
    LT,  // 12
    LE,
    GT,
    GE,
    NE,
    EQ,
    Add,  // 18
    Sub,
    Mul,
    Div,  // 21, also Mod
    DerefByte,
    DerefSignedByte,
    DerefWord,
    DerefSignedWord,
    DerefSignedDoubleWord,
    Invert,  // 27
    Negate,
    HwWriteReg,
    Const,  // 30
    Read,
    Write,
    HPOS,
    VPOS,
    LoByte,  // 35
    HiByte,
    Address,
    Value,
    XBankReg,
    XBankCPU,  // 40
    XBankANTIC,
    AddrSpace,
    Ternary,
    Temporary,
    ReturnAddress,  // 45
    Frame,
    Clock,
    CpuClock,
    XPC,
    TapePos,  // 50
};

struct QVDebugExpEvalContext;

// What an evaluation reads from the context: a null pointer or callback means that the values
// it feeds are unavailable here, and the nodes that need them fail.
struct QVDebugExpEvalContext {
    IQVDebugTarget* mpTarget = nullptr;
    QVAnticEmulator* mpAntic = nullptr;
    QVMMUEmulator* mpMMU = nullptr;
    const sint32* mpTemporaries = nullptr;  // ten values, "@t0" to "@t9"

    uint32 (*mpClockFn)(void* data) = nullptr;
    void* mpClockFnData = nullptr;
    uint32 (*mpCpuClockFn)(void* data) = nullptr;
    void* mpCpuClockFnData = nullptr;
    uint32 (*mpXPCFn)(void* data) = nullptr;
    void* mpXPCFnData = nullptr;
    uint32 (*mpTapePosFn)(void* data) = nullptr;
    void* mpTapePosFnData = nullptr;
    sint32 (*mpHwWriteRegFn)(void* data, sint32 reg) = nullptr;
    void* mpHwWriteRegFnData = nullptr;

    // The memory access being checked by an access breakpoint.
    bool mbAccessValid = false;
    bool mbAccessReadValid = false;
    bool mbAccessWriteValid = false;
    sint32 mAccessAddress = 0;
    uint8 mAccessValue = 0;
    // Supplies "@value" when set.
    const kqfunction<bool(const QVDebugExpEvalContext&, sint32&)>* mpValueFn = nullptr;
};

// The target's registers, fetched at most once per evaluation of a tree.
struct QVDebugExpEvalCache {
    bool mbExecStateValid = false;
    uint8 mExecMode = 0;
    QVCPUExecState mExecState{};

    // Null without a target.
    const QVCPUExecState* GetExecState(const QVDebugExpEvalContext& ctx);
};

class QVDebugExpNode {
public:
    explicit QVDebugExpNode(QVDebugExpNodeType type) : mType(type) {}
    virtual ~QVDebugExpNode() = default;
    QVDebugExpNode(const QVDebugExpNode&) = delete;
    QVDebugExpNode& operator=(const QVDebugExpNode&) = delete;

    virtual QVDebugExpNode* Clone() const = 0;
    // False when the value cannot be computed in this context (result unspecified then).
    virtual bool Evaluate(sint32& result, const QVDebugExpEvalContext& ctx, QVDebugExpEvalCache& cache) const = 0;

    // An equality test of a node of the type against a constant: the constant goes to constOut,
    // what remains of the condition (null when nothing) to restOut; this node is left emptied
    // for the caller to delete. Unchanged on failure.
    virtual bool ExtractEqConst(QVDebugExpNodeType type, QVDebugExpNode** constOut, QVDebugExpNode** restOut);
    // The same for <, <=, > and >=; relOut receives the comparison as seen with the typed
    // operand on the left.
    virtual bool ExtractRelConst(QVDebugExpNodeType type, QVDebugExpNode** constOut, QVDebugExpNode** restOut,
                                 QVDebugExpNodeType* relOut);
    // A simpler replacement in *out (the caller deletes this node, emptied of what was reused),
    // or false when the node stays (its children may have been replaced).
    virtual bool Optimize(QVDebugExpNode** out);
    // A node computing the logical inverse in *out, leaving this one emptied; false when there
    // is none short of wrapping this node in an Invert.
    virtual bool OptimizeInvert(QVDebugExpNode** out);
    virtual bool IsAddress() const;
    virtual bool CanOptimizeInvert() const;

    void ToString(KQStringA& s) { ToString(s, 0); }
    // Appends the text form, parenthesised when its binding strength is below prec.
    virtual void ToString(KQStringA& s, int prec) = 0;

    // With a fresh cache.
    bool Evaluate(sint32& result, const QVDebugExpEvalContext& ctx) const;

    const QVDebugExpNodeType mType;
};

struct QVDebuggerExprParseOpts {
    bool mbDefaultHex = false;        // numbers starting with 0-9 or a-f are hexadecimal
    bool mbAllowUntaggedHex = false;  // a text of one hex number (or bank:offset) is an address
};

class QVDebuggerExprParseException : public KQException {
public:
    using KQException::KQException;
};

// Deepest nesting of a text (parentheses, prefix operators, immediate sub-expressions) and of
// the tree it makes; deeper texts fail to parse.
inline constexpr uint32 kQVDebugExpMaxDepth = 1000;

// The optimised tree of the text, owned by the caller. lookup (may be null) resolves symbol
// names; immediateCtx (may be null) is what "@(...)" is evaluated against. Throws
// QVDebuggerExprParseException.
QVDebugExpNode* QVDebuggerParseExpression(const char* text, IQVDebuggerSymbolLookup* lookup,
                                          const QVDebuggerExprParseOpts& opts, QVDebugExpEvalContext* immediateCtx);

// Takes e and answers a tree computing its logical inverse.
QVDebugExpNode* QVDebuggerInvertExpression(QVDebugExpNode* e);
