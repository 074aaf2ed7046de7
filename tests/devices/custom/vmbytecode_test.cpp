// The script bytecode validator on hand-assembled code: instruction lengths, every opcode's
// stack effect, the merge, branch and unreachable-code rules, and the operand checks against
// the tables each operand indexes.
#include "vmassembler.h"

#include <base/string.h>

#include <gtest/gtest.h>

namespace {

using Op = QVVMOpcode;

sint32 NoThunk(QVVMDomain&, const sint32*) {
    return 0;
}

const QVVMTypeInfo* const kVoidTwoInts[] = {&kQVVMTypeVoid, &kQVVMTypeInt, &kQVVMTypeInt};
const QVVMTypeInfo* const kIntTwoInts[] = {&kQVVMTypeInt, &kQVVMTypeInt, &kQVVMTypeInt};
const QVVMExternalMethod kInstanceVoid{"iv", NoThunk, kVoidTwoInts, 2, 0};
const QVVMExternalMethod kInstanceInt{"ii", NoThunk, kIntTwoInts, 2, 0};
const QVVMExternalMethod kStaticVoid{"sv", NoThunk, kVoidTwoInts, 2, kQVVMMethodStatic};
const QVVMExternalMethod kStaticInt{"si", NoThunk, kIntTwoInts, 2, kQVVMMethodStatic};

// A domain with two of each variable kind, a void function (index 0) and an int one (index 1).
struct VMValidator : ::testing::Test {
    QVVMDomain mDomain;
    QVVMFunction mVoidFn{};
    QVVMFunction mIntFn{};
    std::vector<const QVVMExternalMethod*> mMethods{&kInstanceVoid, &kInstanceInt, &kStaticVoid, &kStaticInt};

    VMValidator() {
        mDomain.mGlobalVariables.resize(2, 0);
        mDomain.mSpecialVariables.resize(2, 0);
        mDomain.mThreadVariableCount = 2;
        mVoidFn.mReturnType = kQVVMTypeVoid;
        mIntFn.mReturnType = kQVVMTypeInt;
        mDomain.mFunctions.push_back(&mVoidFn);
        mDomain.mFunctions.push_back(&mIntFn);
    }

    // Message of the validator ("" on success); frame slots in *frameSlots when it passed.
    std::string Check(const VMAsm& a, uint32 locals = 2, uint32* frameSlots = nullptr) {
        VMTestFunction f("f", a.finish(), locals, false, mMethods);
        const std::string message = f.Validate(mDomain);
        if (frameSlots)
            *frameSlots = f.mFunction.mFrameSlots;
        EXPECT_EQ(message.empty(), f.mFunction.mbValidated);
        return message;
    }
};

constexpr const char kUnderflow[] = "Bytecode validation failed (stack underflow)";
constexpr const char kMismatch[] = "Internal compiler error: Bytecode validation failed (stack mismatch)";
constexpr const char kBadTarget[] = "Internal compiler error: Bytecode validation failed (invalid branch target)";

TEST(VMBytecode, OpcodeLengths) {
    // Code, length: the instruction set's encoding. Everything else is one byte.
    const std::map<uint8, uint32> lengths = {
        {3, 2},  {4, 2},  {5, 2},  {6, 2},  {7, 2},  {8, 2},  {9, 5},  {10, 2}, {32, 2}, {33, 2},
        {34, 2}, {35, 5}, {36, 5}, {37, 5}, {39, 3}, {40, 3}, {41, 3}, {42, 3}, {43, 3}, {44, 3},
    };
    for (int code = 0; code < 256; ++code) {
        const auto it = lengths.find((uint8)code);
        EXPECT_EQ(it == lengths.end() ? 1u : it->second, QVVMGetOpcodeLength((uint8)code)) << code;
    }
}

// Each opcode with operands that pass, the values it takes and the values it leaves.
struct EffectCase {
    Op mOp;
    std::vector<uint8> mOperands;
    uint32 mPops;     // values it needs below it
    uint32 mPushes;   // values it leaves in their place
    bool mEndsPath;   // a return: nothing after it is reached
};

TEST_F(VMValidator, EveryOpcodeStackEffect) {
    const std::vector<uint8> none;
    const std::vector<uint8> slot1{1};
    const std::vector<uint8> zero4{0, 0, 0, 0};
    const EffectCase cases[] = {
        {Op::NoOp, none, 0, 0, false},
        {Op::Pop, none, 1, 0, false},
        {Op::Dup, none, 1, 2, false},
        {Op::LoadGlobal, slot1, 0, 1, false},
        {Op::StoreGlobal, slot1, 1, 0, false},
        {Op::LoadLocal, slot1, 0, 1, false},
        {Op::StoreLocal, slot1, 1, 0, false},
        {Op::LoadSpecial, slot1, 0, 1, false},
        {Op::LoadThread, slot1, 0, 1, false},
        {Op::PushInt32, {1, 2, 3, 4}, 0, 1, false},
        {Op::PushInt8, {0x80}, 0, 1, false},
        {Op::Add, none, 2, 1, false},
        {Op::Sub, none, 2, 1, false},
        {Op::Mul, none, 2, 1, false},
        {Op::Div, none, 2, 1, false},
        {Op::Mod, none, 2, 1, false},
        {Op::And, none, 2, 1, false},
        {Op::Or, none, 2, 1, false},
        {Op::Xor, none, 2, 1, false},
        {Op::Sar, none, 2, 1, false},
        {Op::Shl, none, 2, 1, false},
        {Op::Not, none, 1, 1, false},
        {Op::LogicalAnd, none, 2, 1, false},
        {Op::LogicalOr, none, 2, 1, false},
        {Op::Lt, none, 2, 1, false},
        {Op::Le, none, 2, 1, false},
        {Op::Gt, none, 2, 1, false},
        {Op::Ge, none, 2, 1, false},
        {Op::Eq, none, 2, 1, false},
        {Op::Ne, none, 2, 1, false},
        {Op::Neg, none, 1, 1, false},
        {Op::Com, none, 1, 1, false},
        {Op::JzShort, {0}, 1, 0, false},
        {Op::JnzShort, {0}, 1, 0, false},
        {Op::JmpShort, {0}, 0, 0, false},
        {Op::Jz, zero4, 1, 0, false},
        {Op::Jnz, zero4, 1, 0, false},
        {Op::Jmp, zero4, 0, 0, false},
        {Op::LoopCheck, none, 0, 0, false},
        {Op::CallMethod, {2, 0}, 3, 0, false},
        {Op::CallMethodInt, {2, 1}, 3, 1, false},
        {Op::CallStatic, {2, 2}, 2, 0, false},
        {Op::CallStaticInt, {2, 3}, 2, 1, false},
        {Op::CallFunction, {0, 0}, 0, 0, false},
        {Op::CallFunctionInt, {0, 1}, 0, 1, false},
        {Op::ReturnVoid, none, 0, 0, true},
        {Op::ReturnInt, none, 1, 0, true},
    };
    ASSERT_EQ(kQVVMOpcodeCount, std::size(cases));

    for (const EffectCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << (int)c.mOp);
        // With `below` values under its inputs, then popping `after` values and returning.
        const auto build = [&](uint32 inputs, uint32 after) {
            VMAsm a;
            a.push(7);  // one value below, so an instruction that leaves too few shows
            for (uint32 i = 0; i < inputs; ++i)
                a.push((sint32)i);
            a.op(c.mOp);
            for (uint8 b : c.mOperands)
                a.byte(b);
            for (uint32 i = 0; i < after; ++i)
                a.op(Op::Pop);
            a.op(Op::ReturnVoid);
            return a;
        };
        uint32 frameSlots = 0;
        EXPECT_EQ("", Check(build(c.mPops, c.mEndsPath ? 0 : c.mPushes + 1), 2, &frameSlots));
        EXPECT_EQ(2 + 1 + std::max(c.mPops, c.mPushes), frameSlots);
        if (!c.mEndsPath) {
            // Exactly mPushes values replace the inputs: one more pop reaches below them.
            EXPECT_EQ(kUnderflow, Check(build(c.mPops, c.mPushes + 2)));
        }
        if (c.mPops > 0) {
            // One input fewer (and nothing below) underflows at the instruction itself.
            VMAsm a;
            for (uint32 i = 0; i + 1 < c.mPops; ++i)
                a.push(0);
            a.op(c.mOp);
            for (uint8 b : c.mOperands)
                a.byte(b);
            a.op(Op::ReturnVoid);
            EXPECT_EQ(kUnderflow, Check(a));
        }
    }
}

TEST_F(VMValidator, LoopHeadReachedWithOneMoreValueIsAMismatch) {
    VMAsm a;
    a.label(0).push(1).branch(Op::Jmp, 0);
    EXPECT_EQ(kMismatch, Check(a));

    // The same loop balanced passes, and a merge of equal depths from two paths too.
    VMAsm balanced;
    balanced.label(0).push(1).op(Op::Pop).op(Op::LoopCheck).branch(Op::JmpShort, 0);
    EXPECT_EQ("", Check(balanced));
    VMAsm merge;
    merge.op(Op::LoadGlobal, 0).branch(Op::Jz, 1).push(5).branch(Op::Jmp, 2).label(1).push(6).label(2).op(Op::ReturnInt);
    uint32 frameSlots = 0;
    EXPECT_EQ("", Check(merge, 0, &frameSlots));
    EXPECT_EQ(1u, frameSlots);
    // A merge where one side carries an extra value fails.
    VMAsm uneven;
    uneven.op(Op::LoadGlobal, 0).branch(Op::Jz, 1).push(5).label(1).op(Op::ReturnVoid);
    EXPECT_EQ(kMismatch, Check(uneven));
}

TEST_F(VMValidator, BranchTargets) {
    // Exactly the code length: a function must end in a return.
    VMAsm toEnd;
    toEnd.push(0).branch(Op::Jz, 0).op(Op::ReturnVoid).label(0);
    EXPECT_EQ(kBadTarget, Check(toEnd));
    // Falling off the end is the same.
    VMAsm fallOff;
    fallOff.push(1).op(Op::Pop);
    EXPECT_EQ(kBadTarget, Check(fallOff));
    // Before the start.
    VMAsm before;
    before.op(Op::JmpShort, (uint8)(sint8)-3).op(Op::ReturnVoid);
    EXPECT_EQ(kBadTarget, Check(before));
    // Far away by a long displacement.
    VMAsm far;
    far.op(Op::Jmp).word(0x7FFFFFFF).op(Op::ReturnVoid);
    EXPECT_EQ(kBadTarget, Check(far));
    // An empty function.
    EXPECT_EQ(kBadTarget, Check(VMAsm()));
}

TEST_F(VMValidator, UnreachableBytesAreNeverExamined) {
    VMAsm a;
    a.branch(Op::JmpShort, 0);
    // Garbage: an unknown opcode, an underflowing pop, a bad local, a truncated long push.
    a.byte(200).op(Op::Pop).op(Op::LoadLocal, 99);
    a.label(0).op(Op::ReturnVoid);
    a.byte(0xFF).op(Op::Add).byte((uint8)Op::PushInt32);
    EXPECT_EQ("", Check(a));
}

TEST_F(VMValidator, ValuesLeftAtAReturnAreAllowed) {
    VMAsm a;
    a.push(1).push(2).push(3).op(Op::ReturnVoid);
    uint32 frameSlots = 0;
    EXPECT_EQ("", Check(a, 4, &frameSlots));
    EXPECT_EQ(7u, frameSlots);
}

TEST_F(VMValidator, OperandsAreCheckedAgainstTheirTables) {
    struct Case {
        VMAsm mCode;
        const char* mMessage;
    };
    const Case cases[] = {
        {VMAsm().op(Op::LoadLocal, 2).op(Op::ReturnInt), "Bytecode validation failed (invalid local index)"},
        {VMAsm().push(0).op(Op::StoreLocal, 2).op(Op::ReturnVoid), "Bytecode validation failed (invalid local index)"},
        {VMAsm().op(Op::LoadGlobal, 2).op(Op::ReturnInt), "Bytecode validation failed (invalid global index)"},
        {VMAsm().push(0).op(Op::StoreGlobal, 255).op(Op::ReturnVoid), "Bytecode validation failed (invalid global index)"},
        {VMAsm().op(Op::LoadSpecial, 2).op(Op::ReturnInt), "Bytecode validation failed (invalid special variable index)"},
        {VMAsm().op(Op::LoadThread, 2).op(Op::ReturnInt), "Bytecode validation failed (invalid thread variable index)"},
        {VMAsm().push(0).push(0).op(Op::CallStatic, 2, 4).op(Op::ReturnVoid), "Bytecode validation failed (invalid method index)"},
        {VMAsm().op(Op::CallFunction, 0, 2).op(Op::ReturnVoid), "Bytecode validation failed (invalid function index)"},
        // Argument counts that differ from the target's.
        {VMAsm().push(0).op(Op::CallStatic, 1, 2).op(Op::ReturnVoid), "Bytecode validation failed (argument count mismatch)"},
        {VMAsm().push(0).push(0).push(0).push(0).op(Op::CallMethod, 3, 0).op(Op::ReturnVoid),
         "Bytecode validation failed (argument count mismatch)"},
        {VMAsm().push(0).op(Op::CallFunction, 1, 0).op(Op::ReturnVoid), "Bytecode validation failed (argument count mismatch)"},
        // Static methods called as instance ones and back, void functions for a result and back.
        {VMAsm().push(0).push(0).push(0).op(Op::CallMethod, 2, 2).op(Op::ReturnVoid),
         "Bytecode validation failed (call form does not match its target)"},
        {VMAsm().push(0).push(0).op(Op::CallStaticInt, 2, 1).op(Op::ReturnInt),
         "Bytecode validation failed (call form does not match its target)"},
        {VMAsm().op(Op::CallFunctionInt, 0, 0).op(Op::ReturnInt), "Bytecode validation failed (call form does not match its target)"},
        {VMAsm().op(Op::CallFunction, 0, 1).op(Op::ReturnVoid), "Bytecode validation failed (call form does not match its target)"},
        // The encoding itself.
        {VMAsm().byte(47), "Bytecode validation failed (unhandled opcode)"},
        {VMAsm().push(1).byte(255), "Bytecode validation failed (unhandled opcode)"},
        {VMAsm().byte((uint8)Op::PushInt32).byte(0).byte(0), "Bytecode validation failed (instruction runs past the end of the code)"},
        {VMAsm().op(Op::Dup).op(Op::ReturnVoid), kUnderflow},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mMessage, Check(c.mCode)) << c.mMessage;

    // The same operands one below each limit pass.
    VMAsm ok;
    ok.op(Op::LoadLocal, 1).op(Op::LoadGlobal, 1).op(Op::LoadSpecial, 1).op(Op::LoadThread, 1);
    ok.op(Op::CallStaticInt, 2, 3).op(Op::CallMethodInt, 2, 1).op(Op::CallFunctionInt, 0, 1).op(Op::ReturnInt);
    EXPECT_EQ("", Check(ok));
}

TEST_F(VMValidator, FailureLeavesTheFunctionUnrunnable) {
    VMTestFunction f("f", VMAsm().push(1).op(Op::ReturnInt).finish());
    ASSERT_EQ("", f.Validate(mDomain));
    EXPECT_TRUE(f.mFunction.mbValidated);
    // Revalidating against tables that no longer hold what it needs clears the mark.
    VMTestFunction g("g", VMAsm().op(Op::LoadGlobal, 1).op(Op::ReturnInt).finish());
    ASSERT_EQ("", g.Validate(mDomain));
    mDomain.mGlobalVariables.resize(1);
    EXPECT_NE("", g.Validate(mDomain));
    EXPECT_FALSE(g.mFunction.mbValidated);
}

}  // namespace
