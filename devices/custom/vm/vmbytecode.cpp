#include <devices/custom/vm/vmbytecode.h>

#include <base/hashtable.h>
#include <cstring>
#include <base/string.h>
#include <devices/custom/vm/vmdomain.h>

namespace {

// Length and fixed stack effect of each opcode; the calls' effects depend on their operands.
struct OpcodeInfo {
    uint8 mLength;
    uint8 mPops;
    uint8 mPushes;
};

constexpr OpcodeInfo kOpcodeInfo[kQVVMOpcodeCount] = {
    {1, 0, 0},  // NoOp
    {1, 1, 0},  // Pop
    {1, 1, 2},  // Dup
    {2, 0, 1},  // LoadGlobal
    {2, 1, 0},  // StoreGlobal
    {2, 0, 1},  // LoadLocal
    {2, 1, 0},  // StoreLocal
    {2, 0, 1},  // LoadSpecial
    {2, 0, 1},  // LoadThread
    {5, 0, 1},  // PushInt32
    {2, 0, 1},  // PushInt8
    {1, 2, 1},  // Add
    {1, 2, 1},  // Sub
    {1, 2, 1},  // Mul
    {1, 2, 1},  // Div
    {1, 2, 1},  // Mod
    {1, 2, 1},  // And
    {1, 2, 1},  // Or
    {1, 2, 1},  // Xor
    {1, 2, 1},  // Sar
    {1, 2, 1},  // Shl
    {1, 1, 1},  // Not
    {1, 2, 1},  // LogicalAnd
    {1, 2, 1},  // LogicalOr
    {1, 2, 1},  // Lt
    {1, 2, 1},  // Le
    {1, 2, 1},  // Gt
    {1, 2, 1},  // Ge
    {1, 2, 1},  // Eq
    {1, 2, 1},  // Ne
    {1, 1, 1},  // Neg
    {1, 1, 1},  // Com
    {2, 1, 0},  // JzShort
    {2, 1, 0},  // JnzShort
    {2, 0, 0},  // JmpShort
    {5, 1, 0},  // Jz
    {5, 1, 0},  // Jnz
    {5, 0, 0},  // Jmp
    {1, 0, 0},  // LoopCheck
    {3, 1, 0},  // CallMethod: argc + 1
    {3, 1, 1},  // CallMethodInt: argc + 1
    {3, 0, 0},  // CallStatic: argc
    {3, 0, 1},  // CallStaticInt: argc
    {3, 0, 0},  // CallFunction: argc
    {3, 0, 1},  // CallFunctionInt: argc
    {1, 0, 0},  // ReturnVoid
    {1, 1, 0},  // ReturnInt
};

constexpr const char kErrBranchTarget[] = "Internal compiler error: Bytecode validation failed (invalid branch target)";
constexpr const char kErrStackMismatch[] = "Internal compiler error: Bytecode validation failed (stack mismatch)";
constexpr const char kErrOpcode[] = "Bytecode validation failed (unhandled opcode)";
constexpr const char kErrUnderflow[] = "Bytecode validation failed (stack underflow)";
constexpr const char kErrLocal[] = "Bytecode validation failed (invalid local index)";
constexpr const char kErrTruncated[] = "Bytecode validation failed (instruction runs past the end of the code)";
constexpr const char kErrGlobal[] = "Bytecode validation failed (invalid global index)";
constexpr const char kErrSpecial[] = "Bytecode validation failed (invalid special variable index)";
constexpr const char kErrThreadVar[] = "Bytecode validation failed (invalid thread variable index)";
constexpr const char kErrMethod[] = "Bytecode validation failed (invalid method index)";
constexpr const char kErrFunction[] = "Bytecode validation failed (invalid function index)";
constexpr const char kErrArgCount[] = "Bytecode validation failed (argument count mismatch)";
constexpr const char kErrCallForm[] = "Bytecode validation failed (call form does not match its target)";

sint32 ReadDisp32(const uint8* p) {
    uint32 v;
    memcpy(&v, p, 4);
    return (sint32)v;
}

// Interned stack states: a state is (parent, type of the top value, depth), and two paths that
// build equal stacks share one state number, so a merge point compares numbers.
class StackStates {
public:
    StackStates() { mNodes.push_back({-1, 0, 0}); }

    // The state after pushing a value of the type onto the state.
    sint32 Push(sint32 parent, uint8 type) {
        const uint64 key = ((uint64)(uint32)parent << 8) | type;
        const auto [it, inserted] = mChildren.insert(key);
        if (inserted) {
            it->second = (sint32)mNodes.size();
            const uint32 depth = mNodes[parent].mDepth + 1;
            mNodes.push_back({parent, type, depth});
            if (depth > mMaxDepth)
                mMaxDepth = depth;
        }
        return it->second;
    }

    // The state below the top value, or -1 when the stack is empty.
    sint32 Pop(sint32 state) const { return mNodes[state].mParent; }

    uint32 GetMaxDepth() const { return mMaxDepth; }

private:
    struct Node {
        sint32 mParent;
        uint8 mType;
        uint32 mDepth;
    };
    kqfastvector<Node> mNodes;
    kqhashmap<uint64, sint32> mChildren;
    uint32 mMaxDepth = 0;
};

// Whether the call instruction's operands name a target that exists and takes that call.
const char* CheckCall(const QVVMFunction& function, const QVVMDomain& domain, QVVMOpcode op, uint8 argc, uint8 index) {
    switch (op) {
        case QVVMOpcode::CallFunction:
        case QVVMOpcode::CallFunctionInt: {
            if (index >= domain.mFunctions.size() || !domain.mFunctions[index])
                return kErrFunction;
            if (argc != 0)
                return kErrArgCount;
            const bool returnsInt = domain.mFunctions[index]->mReturnType.mKind == QVVMTypeKind::Int;
            if (returnsInt != (op == QVVMOpcode::CallFunctionInt))
                return kErrCallForm;
            return nullptr;
        }
        default: {
            if (index >= function.mExternalMethodCount || !function.mpExternalMethods[index] ||
                !function.mpExternalMethods[index]->mpThunk)
                return kErrMethod;
            const QVVMExternalMethod& method = *function.mpExternalMethods[index];
            if (argc != method.mArgCount)
                return kErrArgCount;
            const bool isStatic = op == QVVMOpcode::CallStatic || op == QVVMOpcode::CallStaticInt;
            if (isStatic != method.IsStatic())
                return kErrCallForm;
            return nullptr;
        }
    }
}

}  // namespace

uint32 QVVMGetOpcodeLength(uint8 opcode) {
    if (opcode < 3 || opcode > 44)
        return 1;
    return kOpcodeInfo[opcode].mLength;
}

QVVMStackEffect QVVMGetStackEffect(const uint8* instruction) {
    const uint8 op = instruction[0];
    if (op >= kQVVMOpcodeCount)
        return {0, 0};
    const OpcodeInfo& info = kOpcodeInfo[op];
    if (op >= (uint8)QVVMOpcode::CallMethod && op <= (uint8)QVVMOpcode::CallFunctionInt)
        return {(uint32)info.mPops + instruction[1], info.mPushes};
    return {info.mPops, info.mPushes};
}

bool QVVMValidateFunction(QVVMFunction& function, const QVVMDomain& domain, KQStringA& error) {
    function.mbValidated = false;

    const uint8* const code = function.mpBytecode;
    const uint32 length = code ? function.mBytecodeLength : 0;
    constexpr uint8 kTypeInt = (uint8)QVVMTypeKind::Int;

    const auto fail = [&](const char* message) {
        error = message;
        return false;
    };

    StackStates states;
    kqfastvector<sint32> reached;
    reached.resize(length, -1);
    struct Pending {
        sint64 mOffset;
        sint32 mState;
    };
    kqfastvector<Pending> work;
    work.push_back({0, 0});

    while (!work.empty()) {
        sint64 offset = work.back().mOffset;
        sint32 state = work.back().mState;
        work.pop_back();

        for (;;) {
            if (offset < 0 || offset >= (sint64)length)
                return fail(kErrBranchTarget);
            if (reached[offset] == state)
                break;
            if (reached[offset] >= 0)
                return fail(kErrStackMismatch);
            reached[offset] = state;

            const uint8* insn = code + offset;
            const uint8 opByte = insn[0];
            if (opByte >= kQVVMOpcodeCount)
                return fail(kErrOpcode);
            const QVVMOpcode op = (QVVMOpcode)opByte;
            const uint32 insnLength = QVVMGetOpcodeLength(opByte);
            if ((uint64)offset + insnLength > length)
                return fail(kErrTruncated);

            switch (op) {
                case QVVMOpcode::LoadLocal:
                case QVVMOpcode::StoreLocal:
                    if (insn[1] >= function.mLocalSlots)
                        return fail(kErrLocal);
                    break;
                case QVVMOpcode::LoadGlobal:
                case QVVMOpcode::StoreGlobal:
                    if (insn[1] >= domain.mGlobalVariables.size())
                        return fail(kErrGlobal);
                    break;
                case QVVMOpcode::LoadSpecial:
                    if (insn[1] >= domain.mSpecialVariables.size())
                        return fail(kErrSpecial);
                    break;
                case QVVMOpcode::LoadThread:
                    if (insn[1] >= domain.mThreadVariableCount)
                        return fail(kErrThreadVar);
                    break;
                case QVVMOpcode::CallMethod:
                case QVVMOpcode::CallMethodInt:
                case QVVMOpcode::CallStatic:
                case QVVMOpcode::CallStaticInt:
                case QVVMOpcode::CallFunction:
                case QVVMOpcode::CallFunctionInt:
                    if (const char* message = CheckCall(function, domain, op, insn[1], insn[2]))
                        return fail(message);
                    break;
                default:
                    break;
            }

            const QVVMStackEffect effect = QVVMGetStackEffect(insn);
            for (uint32 i = 0; i < effect.mPops; ++i) {
                if (state == 0)
                    return fail(kErrUnderflow);
                state = states.Pop(state);
            }
            for (uint32 i = 0; i < effect.mPushes; ++i)
                state = states.Push(state, kTypeInt);

            const sint64 next = offset + insnLength;
            if (op == QVVMOpcode::ReturnVoid || op == QVVMOpcode::ReturnInt)
                break;
            switch (op) {
                case QVVMOpcode::JzShort:
                case QVVMOpcode::JnzShort:
                    work.push_back({next + (sint8)insn[1], state});
                    offset = next;
                    break;
                case QVVMOpcode::Jz:
                case QVVMOpcode::Jnz:
                    work.push_back({next + ReadDisp32(insn + 1), state});
                    offset = next;
                    break;
                case QVVMOpcode::JmpShort:
                    offset = next + (sint8)insn[1];
                    break;
                case QVVMOpcode::Jmp:
                    offset = next + ReadDisp32(insn + 1);
                    break;
                default:
                    offset = next;
                    break;
            }
        }
    }

    function.mFrameSlots = function.mLocalSlots + states.GetMaxDepth();
    function.mbValidated = true;
    return true;
}
