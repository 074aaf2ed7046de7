// The device-script instruction set: one-byte opcodes with inline operands (slots and counts
// unsigned 8-bit, short values and displacements signed 8-bit, long ones signed 32-bit in host
// order, unaligned; displacements count from the end of the instruction), and the validator
// every function passes before the interpreter may run it.
#pragma once

#include <base/types.h>

class KQStringA;
class QVVMDomain;
struct QVVMFunction;

enum class QVVMOpcode : uint8 {
    NoOp,
    Pop,
    Dup,
    LoadGlobal,
    StoreGlobal,
    LoadLocal,
    StoreLocal,
    LoadSpecial,
    LoadThread,
    PushInt32,
    PushInt8,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    And,
    Or,
    Xor,
    Sar,
    Shl,
    Not,
    LogicalAnd,
    LogicalOr,
    Lt,
    Le,
    Gt,
    Ge,
    Eq,
    Ne,
    Neg,
    Com,
    JzShort,
    JnzShort,
    JmpShort,
    Jz,
    Jnz,
    Jmp,
    LoopCheck,
    CallMethod,
    CallMethodInt,
    CallStatic,
    CallStaticInt,
    CallFunction,
    CallFunctionInt,
    ReturnVoid,
    ReturnInt,
};

inline constexpr uint32 kQVVMOpcodeCount = 47;

// Instruction length in bytes, operands included; every code outside 3..44 is one byte long.
uint32 QVVMGetOpcodeLength(uint8 opcode);

// Values an instruction takes from and leaves on the value stack. For the calls the argument
// count is the instruction's first operand (instance calls also take the receiver).
struct QVVMStackEffect {
    uint32 mPops;
    uint32 mPushes;
};
QVVMStackEffect QVVMGetStackEffect(const uint8* instruction);

// Checks the function's code by following every path from its start: branch targets inside the
// code, one stack depth per offset whatever the path, no underflow, whole instructions, locals
// below the function's local slot count, global, special and thread slots, method and function
// indices inside the domain's tables and the function's method table, and each call's argument
// count and form (static or instance, with or without result) matching its target. Bytes no path
// reaches are never looked at. On success stores the frame size (local slots plus the deepest
// value stack) and marks the function runnable; on failure leaves the message in error.
bool QVVMValidateFunction(QVVMFunction& function, const QVVMDomain& domain, KQStringA& error);
