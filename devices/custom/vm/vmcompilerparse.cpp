// Statements and expressions of device scripts: blocks, control statements, locals, attribute
// guarded statements, the operator-precedence expression parser with constant folding, values,
// calls and the compile-time suspension check.
#include <devices/custom/vm/vmcompiler.h>
#include <devices/custom/vm/vmcompilertokens.h>

#include <devices/custom/vm/vmbytecode.h>

#include <cstring>

using namespace qvvm_compiler;

namespace {

using Op = QVVMOpcode;

void Append(std::vector<uint8>& code, Op op) {
    code.push_back((uint8)op);
}

void Append(std::vector<uint8>& code, Op op, uint32 operand) {
    code.push_back((uint8)op);
    code.push_back((uint8)operand);
}

void AppendWord(std::vector<uint8>& code, sint32 v) {
    uint8 b[4];
    memcpy(b, &v, 4);
    code.insert(code.end(), b, b + 4);
}

void LoadConst(std::vector<uint8>& code, sint32 v) {
    if (v >= -128 && v <= 127) {
        Append(code, Op::PushInt8, (uint8)(sint8)v);
    } else {
        Append(code, Op::PushInt32);
        AppendWord(code, v);
    }
}

void AppendCode(std::vector<uint8>& code, const std::vector<uint8>& more) {
    code.insert(code.end(), more.begin(), more.end());
}

// Incoming and stack precedence of an operator; -1 for a token that is no operator.
struct OpInfo {
    int mIncoming;
    int mStack;
};

OpInfo GetOpInfo(int op) {
    switch (op) {
        case kOpNeg:
        case kOpPlus:
        case kOpCom:
        case kOpNot:
            return {26, 26};
        case '*':
        case '/':
        case '%':
            return {25, 24};
        case '+':
        case '-':
            return {23, 22};
        case kTokShl:
        case kTokShr:
            return {21, 20};
        case '&':
            return {19, 18};
        case '^':
            return {17, 16};
        case '|':
            return {15, 14};
        case '<':
        case kTokLe:
        case '>':
        case kTokGe:
            return {13, 12};
        case kTokEq:
        case kTokNe:
            return {11, 10};
        case kTokLAnd:
            return {9, 8};
        case kTokLOr:
            return {7, 6};
        case '=':
        case kTokAddEq:
        case kTokSubEq:
        case kTokMulEq:
        case kTokDivEq:
        case kTokModEq:
        case kTokAndEq:
        case kTokOrEq:
        case kTokXorEq:
        case kTokShlEq:
        case kTokShrEq:
            return {4, 4};
        case kOpOpen:
            return {3, 3};
        default:
            return {-1, -1};
    }
}

bool IsUnary(int op) {
    return op == kOpNeg || op == kOpPlus || op == kOpCom || op == kOpNot;
}

// The binary operator of a compound assignment, or 0 for another token.
int CompoundBase(int op) {
    switch (op) {
        case kTokAddEq:
            return '+';
        case kTokSubEq:
            return '-';
        case kTokMulEq:
            return '*';
        case kTokDivEq:
            return '/';
        case kTokModEq:
            return '%';
        case kTokAndEq:
            return '&';
        case kTokOrEq:
            return '|';
        case kTokXorEq:
            return '^';
        case kTokShlEq:
            return kTokShl;
        case kTokShrEq:
            return kTokShr;
        default:
            return 0;
    }
}

bool BinaryOpcode(int op, Op& opcode) {
    switch (op) {
        case '+': opcode = Op::Add; return true;
        case '-': opcode = Op::Sub; return true;
        case '*': opcode = Op::Mul; return true;
        case '/': opcode = Op::Div; return true;
        case '%': opcode = Op::Mod; return true;
        case '&': opcode = Op::And; return true;
        case '|': opcode = Op::Or; return true;
        case '^': opcode = Op::Xor; return true;
        case kTokShl: opcode = Op::Shl; return true;
        case kTokShr: opcode = Op::Sar; return true;
        case '<': opcode = Op::Lt; return true;
        case kTokLe: opcode = Op::Le; return true;
        case '>': opcode = Op::Gt; return true;
        case kTokGe: opcode = Op::Ge; return true;
        case kTokEq: opcode = Op::Eq; return true;
        case kTokNe: opcode = Op::Ne; return true;
        default: return false;
    }
}

constexpr const char* kWhileOpen = "Expected '(' after 'while'";
constexpr const char* kWhileClose = "Expected ')' after while condition";

bool LeavesValue(QVVMTypeKind kind) {
    return kind == QVVMTypeKind::Int || kind == QVVMTypeKind::Object || kind == QVVMTypeKind::String ||
           kind == QVVMTypeKind::FunctionPointer;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Statements

bool QVVMCompiler::ParseBlock(bool& returned) {
    if (++mNestingLevel > kMaxNesting)
        return ReportError("Nesting limit exceeded");
    for (;;) {
        const int t = Token();
        if (t == kTokError)
            return false;
        if (t == '}' || t == kTokEnd) {
            Push(t);
            break;
        }
        bool r = false;
        if (!ParseStatement(t, r))
            return false;
        returned |= r;
    }
    --mNestingLevel;
    return true;
}

bool QVVMCompiler::ParseStatement(int t, bool& returned) {
    returned = false;
    if (++mStatementDepth > kMaxStatementDepth)
        return ReportError("Nesting limit exceeded");
    const bool ok = ParseStatementBody(t, returned);
    --mStatementDepth;
    return ok;
}

bool QVVMCompiler::ParseAttribute(uint32& bit) {
    int t = Token();
    bool negated = false;
    if (t == '!') {
        negated = true;
        t = Token();
    }
    if (t != kTokIdent)
        return ReportError("Expected attribute name");
    const KQStringSpanA name = TokenText();
    if (name == KQStringSpanA("debug")) {
        bit = negated ? kQVVMConditionalMaskNoDebug : kQVVMConditionalMaskDebug;
    } else if (name == KQStringSpanA("debug_read")) {
        if (!(mConditionalMask & kQVVMConditionalMaskDebugRead))
            return ReportError("Conditional attributes not supported in this function");
        bit = negated ? kQVVMConditionalMaskNoRead : kQVVMConditionalMaskRead;
    } else {
        return ReportErrorF("Unrecognized attribute '%.*s'", (int)name.size(), name.data());
    }
    if (Token() != ']')
        return ReportError("Expected ']' after attribute name");
    return true;
}

bool QVVMCompiler::SkipStatement() {
    for (;;) {
        uint32 depth = 0;
        bool braced = false;
        for (;;) {
            const int t = Token();
            if (t == kTokError)
                return false;
            if (t == kTokEnd)
                return ReportError("Encountered end of file while looking for end of statement");
            if (t == ';' && !depth)
                break;
            if (t == '{') {
                ++depth;
            } else if (t == '}') {
                if (!depth) {
                    Push(t);
                    return true;
                }
                if (!--depth) {
                    braced = true;
                    break;
                }
            }
        }
        if (!braced)
            return true;
        const int t = Token();
        if (t != kTokElse) {
            Push(t);
            return true;
        }
    }
}

bool QVVMCompiler::ParseIntExpression() {
    Operand op;
    if (!ParseExpression(op, false))
        return false;
    ConvertToRvalue(op);
    if (op.mType.mKind != QVVMTypeKind::Int)
        return ReportError("Integer expression required");
    EmitCode(op.mCode);
    return true;
}

bool QVVMCompiler::ParseCondition(const char* openMessage, const char* closeMessage) {
    if (Token() != '(')
        return ReportError(openMessage);
    if (!ParseIntExpression())
        return false;
    if (Token() != ')')
        return ReportError(closeMessage);
    return true;
}

bool QVVMCompiler::ParseStatementBody(int t, bool& returned) {
    AddDebugEntry();

    switch (t) {
        case '[': {
            uint32 bit = 0;
            if (!ParseAttribute(bit))
                return false;
            if (mConditionalMask & bit)
                return ParseStatement(Token(), returned);
            return SkipStatement();
        }

        case '{': {
            const size_t scopeStart = mScopeNames.size();
            if (!ParseBlock(returned))
                return false;
            if (Token() != '}')
                return ReportError("Expected '}' at end of block");
            while (mScopeNames.size() > scopeStart) {
                mLocalVariables.erase(mScopeNames.back());
                mScopeNames.pop_back();
            }
            return true;
        }

        case kTokIf: {
            if (!ParseCondition("Expected '(' before if condition", "Expected ')' after if condition"))
                return false;
            const uint32 elseLabel = AllocLabel();
            EmitBranch(Op::Jz, elseLabel);
            bool r1 = false;
            if (!ParseStatement(Token(), r1))
                return false;
            const int next = Token();
            if (next != kTokElse) {
                Push(next);
                PatchLabel(elseLabel);
                return true;
            }
            const uint32 endLabel = AllocLabel();
            EmitBranch(Op::Jmp, endLabel);
            PatchLabel(elseLabel);
            bool r2 = false;
            if (!ParseStatement(Token(), r2))
                return false;
            PatchLabel(endLabel);
            returned = r1 && r2;
            return true;
        }

        case kTokWhile: {
            const uint32 breakLabel = BeginLoop();
            const uint32 continueLabel = mContinueTargets.back();
            if (!ParseCondition(kWhileOpen, kWhileClose))
                return false;
            EmitBranch(Op::Jz, breakLabel);
            bool r = false;
            if (!ParseStatement(Token(), r))
                return false;
            EmitBranch(Op::Jmp, continueLabel);
            return EndLoop();
        }

        case kTokDo: {
            BeginLoop();
            const uint32 continueLabel = mContinueTargets.back();
            bool r = false;
            if (!ParseStatement(Token(), r))
                return false;
            if (Token() != kTokWhile)
                return ReportError("Expected 'while' after 'do' and do-while loop body");
            if (!ParseCondition(kWhileOpen, kWhileClose))
                return false;
            EmitBranch(Op::Jnz, continueLabel);
            if (Token() != ';')
                return ReportError("Expected ';' at end of statement");
            return EndLoop();
        }

        case kTokLoop: {
            BeginLoop();
            const uint32 continueLabel = mContinueTargets.back();
            bool r = false;
            if (!ParseStatement(Token(), r))
                return false;
            EmitOp(Op::LoopCheck);
            EmitBranch(Op::Jmp, continueLabel);
            const bool broken = mBreakUsed.back();
            EndLoop();
            returned = !broken && mReturnType.mKind == QVVMTypeKind::Void;
            return true;
        }

        case kTokBreak:
            if (mBreakTargets.size() <= 1)
                return ReportError("No loop for break statement");
            if (Token() != ';')
                return ReportError("Expected ';' at end of statement");
            mBreakUsed.back() = true;
            EmitBranch(Op::Jmp, mBreakTargets.back());
            returned = true;
            return true;

        case kTokContinue:
            if (mContinueTargets.empty())
                return ReportError("No loop for continue statement");
            if (Token() != ';')
                return ReportError("Expected ';' at end of statement");
            EmitBranch(Op::Jmp, mContinueTargets.back());
            returned = true;
            return true;

        case kTokReturn:
            returned = true;
            return ParseReturnStatement();

        case kTokIntType:
            return ParseDeclStatement();

        default: {
            Push(t);
            Operand op;
            if (!ParseExpression(op, false))
                return false;
            EmitCode(op.mCode);
            if (LeavesValue(op.mType.mKind))
                EmitOp(Op::Pop);
            if (Token() != ';')
                return ReportError("Expected ';' at end of statement");
            return true;
        }
    }
}

bool QVVMCompiler::ParseReturnStatement() {
    const int t = Token();
    if (t == ';') {
        if (mReturnType.mKind != QVVMTypeKind::Void)
            return ReportError("Return value required");
        EmitOp(Op::ReturnVoid);
        return true;
    }
    Push(t);
    Operand op;
    if (!ParseExpression(op, false))
        return false;
    ConvertToRvalue(op);
    if (op.mType.mKind != mReturnType.mKind ||
        (op.mType.mKind == QVVMTypeKind::Object && op.mType.mpClass != mReturnType.mpClass))
        return ReportError("Return type mismatch");
    EmitCode(op.mCode);
    if (op.mType.mKind == QVVMTypeKind::Int)
        EmitOp(Op::ReturnInt);
    else if (op.mType.mKind == QVVMTypeKind::Void)
        EmitOp(Op::ReturnVoid);
    else
        return ReportError("Cannot return expression type");
    if (Token() != ';')
        return ReportError("Expected ';' at end of statement");
    return true;
}

bool QVVMCompiler::ParseDeclStatement() {
    for (;;) {
        KQStringA name;
        if (!ParseDeclaratorName(name))
            return false;
        if (mLocalVariables.find(name) != mLocalVariables.end())
            return ReportErrorF("Local variable '%.*s' already declared", (int)name.size(), name.c_str());
        if (mLocalSlots >= kMaxSlots)
            return ReportError("Local variable limit exceeded");
        const uint32 slot = mLocalSlots++;
        mLocalVariables[name] = QVVMTypeInfo{QVVMTypeKind::IntLocal, (sint32)slot, nullptr};
        mScopeNames.push_back(name);

        int t = Token();
        if (t == '=') {
            if (!ParseIntExpression())
                return false;
            EmitOp(Op::StoreLocal);
            Emit((uint8)slot);
            t = Token();
        }
        if (t == ';')
            return true;
        if (t != ',')
            return ReportError("Expected ';' or ',' after variable name");
    }
}

// ---------------------------------------------------------------------------------------------
// Expressions

void QVVMCompiler::ConvertToRvalue(Operand& operand) {
    QVVMTypeInfo& type = operand.mType;
    switch (type.mKind) {
        case QVVMTypeKind::IntConst:
            LoadConst(operand.mCode, type.mValue);
            type = kQVVMTypeInt;
            break;
        case QVVMTypeKind::IntGlobal:
            Append(operand.mCode, Op::LoadGlobal, (uint32)type.mValue);
            type = kQVVMTypeInt;
            break;
        case QVVMTypeKind::IntLocal:
            Append(operand.mCode, Op::LoadLocal, (uint32)type.mValue);
            type = kQVVMTypeInt;
            break;
        case QVVMTypeKind::ObjectGlobal:
            Append(operand.mCode, Op::LoadGlobal, (uint32)type.mValue);
            type = QVVMTypeInfo{QVVMTypeKind::Object, 0, type.mpClass};
            break;
        case QVVMTypeKind::StringConst:
            LoadConst(operand.mCode, type.mValue);
            type = kQVVMTypeString;
            break;
        default:
            break;
    }
}

bool QVVMCompiler::ReduceUnaryIntConst(int op, sint32 a, sint32& result) {
    switch (op) {
        case kOpNeg:
            result = (sint32)(0u - (uint32)a);
            return true;
        case kOpCom:
            result = ~a;
            return true;
        case kOpNot:
            result = a ? 0 : 1;
            return true;
        case kOpPlus:
            result = a;
            return true;
        default:
            return ReportError("Internal compiler error: invalid unary op");
    }
}

bool QVVMCompiler::ReduceBinaryIntConst(int op, sint32 a, sint32 b, sint32& result) {
    const uint32 ua = (uint32)a;
    const uint32 ub = (uint32)b;
    switch (op) {
        case '+': result = (sint32)(ua + ub); return true;
        case '-': result = (sint32)(ua - ub); return true;
        case '*': result = (sint32)(ua * ub); return true;
        case '&': result = a & b; return true;
        case '|': result = a | b; return true;
        case '^': result = a ^ b; return true;
        case kTokShl: result = (sint32)(ua << (ub & 31)); return true;
        case kTokShr: result = a >> (ub & 31); return true;
        case '<': result = a < b; return true;
        case kTokLe: result = a <= b; return true;
        case '>': result = a > b; return true;
        case kTokGe: result = a >= b; return true;
        case kTokEq: result = a == b; return true;
        case kTokNe: result = a != b; return true;
        // The value the short-circuit code leaves at run time: the deciding operand.
        case kTokLAnd: result = a ? b : a; return true;
        case kTokLOr: result = a ? a : b; return true;
        case '/':
            if (!b)
                return ReportError("Division by zero");
            result = b == -1 ? (sint32)(0u - ua) : a / b;
            return true;
        case '%':
            if (!b)
                return ReportError("Division by zero");
            result = (b == -1 || b == 1) ? 0 : a % b;
            return true;
        default:
            return ReportError("Internal compiler error: invalid binary op");
    }
}

bool QVVMCompiler::Reduce(int op, std::vector<Operand>& operands) {
    if (IsUnary(op)) {
        if (operands.empty())
            return ReportError("Internal compile error: incorrect stack level during expression evaluation");
        Operand& v = operands.back();
        if (v.mType.mKind == QVVMTypeKind::IntConst) {
            sint32 r;
            if (!ReduceUnaryIntConst(op, v.mType.mValue, r))
                return false;
            v.mType.mValue = r;
            return true;
        }
        ConvertToRvalue(v);
        if (v.mType.mKind != QVVMTypeKind::Int)
            return ReportError("Unary operator requires integer type on right side");
        if (op == kOpNeg)
            Append(v.mCode, Op::Neg);
        else if (op == kOpCom)
            Append(v.mCode, Op::Com);
        else if (op == kOpNot)
            Append(v.mCode, Op::Not);
        return true;
    }

    if (operands.size() < 2)
        return ReportError("Internal compile error: incorrect stack level during expression evaluation");
    Operand right = std::move(operands.back());
    operands.pop_back();
    Operand& left = operands.back();

    const int compoundBase = CompoundBase(op);
    if (op == '=' || compoundBase) {
        if (left.mType.mKind != QVVMTypeKind::IntGlobal && left.mType.mKind != QVVMTypeKind::IntLocal)
            return ReportError("assignment operator requires modifiable variable on left side");
        ConvertToRvalue(right);
        if (right.mType.mKind != QVVMTypeKind::Int)
            return ReportError("binary operator requires integer type on right side");
        const Op store = left.mType.mKind == QVVMTypeKind::IntGlobal ? Op::StoreGlobal : Op::StoreLocal;
        const uint32 slot = (uint32)left.mType.mValue;
        std::vector<uint8> code;
        if (compoundBase) {
            Operand load = left;
            ConvertToRvalue(load);
            code = std::move(load.mCode);
            AppendCode(code, right.mCode);
            Op opcode;
            if (!BinaryOpcode(compoundBase, opcode))
                return ReportError("Internal compiler error: invalid binary assignment op");
            Append(code, opcode);
        } else {
            code = std::move(right.mCode);
        }
        Append(code, store, slot);
        left.mType = kQVVMTypeVoid;
        left.mCode = std::move(code);
        return true;
    }

    if (left.mType.mKind == QVVMTypeKind::IntConst && right.mType.mKind == QVVMTypeKind::IntConst) {
        sint32 r;
        if (!ReduceBinaryIntConst(op, left.mType.mValue, right.mType.mValue, r))
            return false;
        left.mType.mValue = r;
        return true;
    }

    ConvertToRvalue(left);
    ConvertToRvalue(right);
    if (op == kTokLAnd || op == kTokLOr) {
        // a, Dup, Jz/Jnz L, Pop, b, L: the deciding operand stays on the stack.
        Append(left.mCode, Op::Dup);
        Append(left.mCode, op == kTokLAnd ? Op::Jz : Op::Jnz);
        AppendWord(left.mCode, (sint32)(right.mCode.size() + 1));
        Append(left.mCode, Op::Pop);
        AppendCode(left.mCode, right.mCode);
        return true;
    }
    Op opcode;
    if (!BinaryOpcode(op, opcode))
        return ReportError("Internal compiler error: invalid binary op");
    AppendCode(left.mCode, right.mCode);
    Append(left.mCode, opcode);
    return true;
}

bool QVVMCompiler::ParseExpression(Operand& result, bool constantMode) {
    struct DepthGuard {
        uint32& mDepth;
        ~DepthGuard() { --mDepth; }
    } guard{++mExpressionDepth};
    if (mExpressionDepth > kMaxExpressionDepth)
        return ReportError("Expression nesting limit exceeded (1000 max)");

    std::vector<Operand> operands;
    std::vector<int> ops;
    uint32 prefixCount = 0;  // unary and open operators on the stack

    for (;;) {
        // An operand is expected.
        int t = Token();
        int prefix = 0;
        switch (t) {
            case '!': prefix = kOpNot; break;
            case '+': prefix = kOpPlus; break;
            case '-': prefix = kOpNeg; break;
            case '~': prefix = kOpCom; break;
            case '(': prefix = kOpOpen; break;
            default: break;
        }
        if (prefix) {
            if (mExpressionDepth + ++prefixCount > kMaxExpressionDepth)
                return ReportError("Expression nesting limit exceeded (1000 max)");
            ops.push_back(prefix);
            continue;
        }
        Push(t);
        operands.emplace_back();
        if (!ParsePostfixExpression(operands.back()))
            return false;

        // An operator is expected.
        bool ended = false;
        for (;;) {
            t = Token();
            if (t == ')') {
                size_t open = ops.size();
                while (open && ops[open - 1] != kOpOpen)
                    --open;
                if (!open) {
                    Push(t);
                    ended = true;
                    break;
                }
                while (ops.back() != kOpOpen) {
                    const int op = ops.back();
                    ops.pop_back();
                    if (IsUnary(op))
                        --prefixCount;
                    if (!Reduce(op, operands))
                        return false;
                }
                ops.pop_back();
                --prefixCount;
                continue;
            }
            const OpInfo info = GetOpInfo(t);
            if (t == kTokError)
                return false;
            if (info.mIncoming < 0 || t == '(' || IsUnary(t)) {
                Push(t);
                ended = true;
                break;
            }
            while (!ops.empty() && GetOpInfo(ops.back()).mStack >= info.mIncoming) {
                const int op = ops.back();
                ops.pop_back();
                if (IsUnary(op))
                    --prefixCount;
                if (!Reduce(op, operands))
                    return false;
            }
            ops.push_back(t);
            break;
        }
        if (ended)
            break;
    }

    while (!ops.empty()) {
        const int op = ops.back();
        ops.pop_back();
        if (op == kOpOpen)
            return ReportError("unmatched '(' in expression");
        if (!Reduce(op, operands))
            return false;
    }
    if (operands.size() != 1)
        return ReportError("Internal compile error: incorrect stack level during expression evaluation");
    result = std::move(operands.back());
    if (constantMode && !result.mCode.empty())
        return ReportError("Constant expression required");
    return true;
}

bool QVVMCompiler::CheckSuspension(uint32 modes, KQStringSpanA name) {
    if (!mpCurrentInfo)
        return true;
    modes &= kQVVMMethodSuspendMask;
    if (modes & ~mAllowedModes) {
        if (mAllowedModes)
            return ReportErrorF("Cannot call '%.*s' as it can suspend in a mode not supported by the current context",
                                (int)name.size(), name.data());
        return ReportErrorF("Cannot call '%.*s' as it can suspend, which is not supported by the current context",
                            (int)name.size(), name.data());
    }
    mpCurrentInfo->mModesSeen |= modes;
    return true;
}

bool QVVMCompiler::ParsePostfixExpression(Operand& result) {
    if (!ParseValue(result))
        return false;
    const int t = Token();
    if (t == kTokInc || t == kTokDec)
        return ReportError("Postincrement/decrement operators not supported");
    if (t == '.')
        return ParseMethodCall(result);
    Push(t);
    return true;
}

bool QVVMCompiler::ParseValue(Operand& result) {
    result = Operand{kQVVMTypeVoid, {}};
    const int t = Token();
    switch (t) {
        case kTokInt:
            result.mType = QVVMTypeInfo{QVVMTypeKind::IntConst, mTokenValue, nullptr};
            return true;
        case kTokTrue:
        case kTokFalse:
            result.mType = QVVMTypeInfo{QVVMTypeKind::IntConst, t == kTokTrue ? 1 : 0, nullptr};
            return true;

        case kTokString: {
            for (const char* p = mpTokenBegin; p != mpTokenEnd; ++p) {
                if ((uint8)*p < 0x20 || (uint8)*p > 0x7E)
                    return ReportError("String literals can only contain printable ASCII characters");
            }
            const KQStringA text(TokenText());
            const uint32 index = mDomain.AddString(text.c_str());
            result.mType = QVVMTypeInfo{QVVMTypeKind::StringConst, (sint32)index, nullptr};
            return true;
        }

        case kTokFunction: {
            QVVMScriptFragment* fragment;
            if (!ParseInlineScript(fragment))
                return false;
            DeferCompile(kQVVMTypeVoid, *fragment, kQVVMFunctionFlagsAllModes, 0);
            LoadConst(result.mCode, (sint32)mDomain.mFunctions.size() - 1);
            result.mType = kQVVMTypeFunctionPtr;
            return true;
        }

        case kTokSpecial: {
            const KQStringSpanA name = TokenText();
            const auto special = mSpecialVariables.find_as(name);
            if (special != mSpecialVariables.end()) {
                const QVVMTypeInfo& type = special->second;
                mSpecialReadFlags[(uint32)type.mValue] = 1;
                Append(result.mCode, Op::LoadSpecial, (uint32)type.mValue);
                result.mType = type.mKind == QVVMTypeKind::ObjectGlobal ? QVVMTypeInfo{QVVMTypeKind::Object, 0, type.mpClass}
                                                                         : kQVVMTypeInt;
                return true;
            }
            const auto thread = mThreadVariables.find_as(name);
            if (thread != mThreadVariables.end()) {
                Append(result.mCode, Op::LoadThread, (uint32)thread->second.mValue);
                result.mType = kQVVMTypeInt;
                return true;
            }
            return ReportErrorF("Unknown special variable '$%.*s'", (int)name.size(), name.data());
        }

        case kTokIdent: {
            const KQStringSpanA name = TokenText();
            if (const auto local = mLocalVariables.find_as(name); local != mLocalVariables.end()) {
                result.mType = local->second;
                return true;
            }
            if (const auto global = mGlobalVariables.find_as(name); global != mGlobalVariables.end()) {
                result.mType = global->second;
                return true;
            }
            if (const auto cls = mClasses.find_as(name); cls != mClasses.end()) {
                result.mType = cls->second.mType;
                return true;
            }
            if (const auto fn = mFunctions.find_as(name); fn != mFunctions.end()) {
                FunctionInfo& callee = *fn->second;
                const KQStringA calleeName(name);
                const int next = Token();
                if (next != '(') {
                    Push(next);
                    LoadConst(result.mCode, (sint32)callee.mFunctionIndex);
                    result.mType = QVVMTypeInfo{QVVMTypeKind::FunctionPointer,
                                                (sint32)GetFunctionPointerTypeIndex(&callee.mpFunction->mReturnType, 1),
                                                nullptr};
                    return true;
                }
                if (Token() != ')')
                    return ReportError("Expected ')' after function name");
                if (mpCurrentInfo) {
                    if (!CheckSuspension(callee.mModesSeen, calleeName))
                        return false;
                    const uint64 key = ((uint64)mpCurrentInfo->mFunctionIndex << 32) | callee.mFunctionIndex;
                    if (mCallDependencies.insert(key).second)
                        mCallDependencyList.emplace_back(mpCurrentInfo->mFunctionIndex, callee.mFunctionIndex);
                }
                const bool returnsInt = callee.mpFunction->mReturnType.mKind == QVVMTypeKind::Int;
                Append(result.mCode, returnsInt ? Op::CallFunctionInt : Op::CallFunction, 0);
                result.mCode.push_back((uint8)callee.mFunctionIndex);
                result.mType = callee.mpFunction->mReturnType;
                return true;
            }
            return ReportErrorF("Unknown variable or function '%.*s'", (int)name.size(), name.data());
        }

        case kTokError:
            return false;

        default:
            return ReportError("Expected expression value");
    }
}

bool QVVMCompiler::ParseMethodCall(Operand& result) {
    ConvertToRvalue(result);
    const QVVMTypeKind kind = result.mType.mKind;
    if ((kind != QVVMTypeKind::Object && kind != QVVMTypeKind::Class) || !result.mType.mpClass)
        return ReportError("'.' operator can only be used on object");
    if (Token() != kTokIdent)
        return ReportError("Expected method name after '.' operator");
    const KQStringSpanA name = TokenText();
    const QVVMObjectClass& objectClass = *result.mType.mpClass;
    const QVVMExternalMethod* method = nullptr;
    for (size_t i = 0; i < objectClass.mMethodCount; ++i) {
        if (name == KQStringSpanA(objectClass.mpMethods[i].mpName)) {
            method = &objectClass.mpMethods[i];
            break;
        }
    }
    if (!method)
        return ReportErrorF("Class '%s' does not have method called '%.*s'", objectClass.mpClassName, (int)name.size(),
                            name.data());
    if (method->IsStatic() && kind != QVVMTypeKind::Class)
        return ReportErrorF("Static method '%.*s' must be called on a class instance", (int)name.size(), name.data());
    if (!method->IsStatic() && kind != QVVMTypeKind::Object)
        return ReportErrorF("Instance method '%.*s' must be called on an object instance", (int)name.size(),
                            name.data());
    if ((method->mFlags & kQVVMMethodUnsafe) && !mbUnsafeCallsAllowed)
        return ReportErrorF("Method '%s' is potentially unsafe, but unsafe calls have not been allowed", method->mpName);
    if (!CheckSuspension(method->mFlags, name))
        return false;
    if (Token() != '(')
        return ReportError("Expected '(' after method name");

    std::vector<uint8> code;
    if (!method->IsStatic())
        code = std::move(result.mCode);
    uint32 argCount = 0;
    int t = Token();
    if (t != ')') {
        Push(t);
        for (;;) {
            Operand arg;
            if (!ParseExpression(arg, false))
                return false;
            ConvertToRvalue(arg);
            ++argCount;
            if (argCount <= method->mArgCount && !(arg.mType == *method->mpTypes[argCount]))
                return ReportErrorF("Argument type mismatch on argument %u", argCount);
            AppendCode(code, arg.mCode);
            t = Token();
            if (t == ')')
                break;
            if (t != ',')
                return ReportError("Expected ',' or ')' after method argument");
        }
    }
    if (argCount != method->mArgCount)
        return ReportErrorF("Method %s.%s() expects %u arguments, %u provided", objectClass.mpClassName, method->mpName,
                            method->mArgCount, argCount);
    if (mExternalMethods.size() >= kMaxMethodCalls)
        return ReportError("External method call limit exceeded");
    const uint32 index = (uint32)mExternalMethods.size();
    mExternalMethods.push_back(method);

    const QVVMTypeInfo& resultType = method->GetResultType();
    const bool hasResult = resultType.mKind != QVVMTypeKind::Void;
    Op op;
    if (method->IsStatic())
        op = hasResult ? Op::CallStaticInt : Op::CallStatic;
    else
        op = hasResult ? Op::CallMethodInt : Op::CallMethod;
    Append(code, op, argCount);
    code.push_back((uint8)index);
    result.mCode = std::move(code);
    result.mType = resultType;
    return true;
}
