// The device-script compiler: scanner, file grammar and the host's definitions, function bodies
// and deferred inline scripts, and the propagation of suspension modes over script calls.
#include <devices/custom/vm/vmcompiler.h>
#include <devices/custom/vm/vmcompilertokens.h>

#include <devices/custom/vm/vmbytecode.h>

#include <base/hash.h>

#include <cstring>

using namespace qvvm_compiler;

namespace {

struct Keyword {
    const char* mpText;
    int mToken;
};

constexpr Keyword kKeywords[] = {
    {"if", kTokIf},         {"else", kTokElse},       {"return", kTokReturn},     {"int", kTokIntType},
    {"void", kTokVoid},     {"function", kTokFunction}, {"true", kTokTrue},       {"false", kTokFalse},
    {"loop", kTokLoop},     {"break", kTokBreak},     {"continue", kTokContinue}, {"do", kTokDo},
    {"while", kTokWhile},   {"event", kTokEvent},     {"option", kTokOption},     {"const", kTokConst},
};

struct MultiCharOperator {
    const char* mpText;
    uint32 mLength;
    int mToken;
};

// Three-character operators first, so that "<<=" is not read as "<<" and "=".
constexpr MultiCharOperator kOperators[] = {
    {"<<=", 3, kTokShlEq}, {">>=", 3, kTokShrEq}, {"<=", 2, kTokLe},    {">=", 2, kTokGe},    {"!=", 2, kTokNe},
    {"==", 2, kTokEq},     {"<<", 2, kTokShl},    {">>", 2, kTokShr},   {"&&", 2, kTokLAnd},  {"||", 2, kTokLOr},
    {"++", 2, kTokInc},    {"--", 2, kTokDec},    {"+=", 2, kTokAddEq}, {"-=", 2, kTokSubEq}, {"*=", 2, kTokMulEq},
    {"/=", 2, kTokDivEq},  {"%=", 2, kTokModEq},  {"&=", 2, kTokAndEq}, {"|=", 2, kTokOrEq},  {"^=", 2, kTokXorEq},
};

bool IsIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

QVVMCompiler::QVVMCompiler(QVVMDomain& domain) : mDomain(domain) {
    GetFunctionPointerTypeIndex(&kQVVMTypeVoid, 1);
    mBreakTargets.push_back(kNoLoopLabel);
    mBreakUsed.push_back(false);
}

QVVMCompiler::~QVVMCompiler() = default;

size_t QVVMCompiler::SignatureHash::operator()(const std::vector<QVVMTypeInfo>& types) const {
    uint64 acc = 0;
    for (const QVVMTypeInfo& t : types) {
        acc += (uint64)(uintptr_t)t.mpClass + (uint64)t.mKind + ((uint64)(uint32)t.mValue << 16);
        acc = (acc << 7) | (acc >> 57);
    }
    return (size_t)acc;
}

bool QVVMCompiler::IsValidVariableName(const char* name) {
    const char c = name[0];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'))
        return false;
    for (const char* p = name + 1; *p; ++p) {
        if (!IsIdentChar(*p))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Errors

bool QVVMCompiler::ReportError(const char* message) {
    return ReportError(mpSrcBase ? Offset() : 0, message);
}

bool QVVMCompiler::ReportError(sint32 offset, const char* message) {
    if (!mError.empty())
        return false;
    mError = *message ? message : "Error";
    mErrorOffset = offset;
    return false;
}

std::pair<uint32, uint32> QVVMCompiler::GetErrorLinePos() const {
    if (mErrorOffset < 0 || !mpSrcBase)
        return {0, 0};
    const size_t offset = std::min((size_t)mErrorOffset, mSrcLength);
    uint32 line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (mpSrcBase[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return {line, (uint32)(offset - lineStart + 1)};
}

// ---------------------------------------------------------------------------------------------
// Scanner

int QVVMCompiler::Token() {
    if (mPushBack) {
        const int t = mPushBack;
        mPushBack = 0;
        return t;
    }

    for (;;) {
        if (mpSrc >= mpSrcEnd)
            return kTokEnd;
        const char c = *mpSrc;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++mpSrc;
            continue;
        }
        if (c == '\n') {
            ++mpSrc;
            ++mLineNo;
            continue;
        }
        if (c == 0)
            return kTokEnd;
        if (c == '/' && mpSrcEnd - mpSrc >= 2 && mpSrc[1] == '/') {
            mpSrc += 2;
            while (mpSrc < mpSrcEnd && *mpSrc != '\r' && *mpSrc != '\n' && *mpSrc != 0)
                ++mpSrc;
            continue;
        }
        break;
    }

    const size_t left = (size_t)(mpSrcEnd - mpSrc);
    for (const MultiCharOperator& op : kOperators) {
        if (left >= op.mLength && !memcmp(mpSrc, op.mpText, op.mLength)) {
            mpSrc += op.mLength;
            return op.mToken;
        }
    }

    const char c = *mpSrc;
    if (strchr("()<>[]=+-*/;{}.,&^|~%!:", c)) {
        ++mpSrc;
        return (uint8)c;
    }

    if (c == '"' || c == '\'') {
        const char* p = ++mpSrc;
        while (p < mpSrcEnd && *p && *p != c) {
            if (*p == '\n')
                ++mLineNo;
            ++p;
        }
        if (p >= mpSrcEnd || !*p) {
            mpSrc = p;
            ReportError("Unterminated string literal");
            return kTokError;
        }
        mpTokenBegin = mpSrc;
        mpTokenEnd = p;
        mpSrc = p + 1;
        return kTokString;
    }

    if (c == '$') {
        const char* begin = ++mpSrc;
        bool allHex = true;
        uint32 value = 0;
        while (mpSrc < mpSrcEnd && IsIdentChar(*mpSrc)) {
            const int d = HexDigit(*mpSrc);
            if (d < 0)
                allHex = false;
            else
                value = (value << 4) + (uint32)d;
            ++mpSrc;
        }
        if (mpSrc == begin) {
            ReportError("Expected hex constant or special variable name after '$'");
            return kTokError;
        }
        if (allHex) {
            mTokenValue = (sint32)value;
            return kTokInt;
        }
        mpTokenBegin = begin;
        mpTokenEnd = mpSrc;
        return kTokSpecial;
    }

    if (c >= '0' && c <= '9') {
        uint32 value = 0;
        if (c == '0' && left >= 2 && (mpSrc[1] == 'x' || mpSrc[1] == 'X')) {
            mpSrc += 2;
            const char* begin = mpSrc;
            while (mpSrc < mpSrcEnd && HexDigit(*mpSrc) >= 0)
                value = (value << 4) + (uint32)HexDigit(*mpSrc++);
            if (mpSrc == begin) {
                ReportError("Expected hex constant after '0x'");
                return kTokError;
            }
        } else {
            while (mpSrc < mpSrcEnd && *mpSrc >= '0' && *mpSrc <= '9')
                value = value * 10 + (uint32)(*mpSrc++ - '0');
        }
        mTokenValue = (sint32)value;
        return kTokInt;
    }

    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
        mpTokenBegin = mpSrc;
        while (mpSrc < mpSrcEnd && IsIdentChar(*mpSrc))
            ++mpSrc;
        mpTokenEnd = mpSrc;
        const size_t n = (size_t)(mpTokenEnd - mpTokenBegin);
        for (const Keyword& k : kKeywords) {
            if (strlen(k.mpText) == n && !memcmp(k.mpText, mpTokenBegin, n))
                return k.mToken;
        }
        return kTokIdent;
    }

    ++mpSrc;
    if ((uint8)c >= 0x20 && (uint8)c <= 0x7E)
        ReportErrorF("Unexpected character '%c'", c);
    else
        ReportErrorF("Unexpected character 0x%02X", (uint32)(uint8)c);
    return kTokError;
}

void QVVMCompiler::InitSource(const char* text, size_t length, uint32 line) {
    mpSrcBase = text;
    mSrcLength = length;
    mpSrc = text;
    mpSrcEnd = text + length;
    mLineNo = line;
    mPushBack = 0;
    mBytecode.clear();
    mDebugSourceEntries.clear();
    mError.clear();
    mErrorOffset = -1;
}

// ---------------------------------------------------------------------------------------------
// Host definitions

void QVVMCompiler::DefineClass(const QVVMObjectClass& objectClass, ClassHandler handler) {
    ClassInfo& info = mClasses[KQStringA(objectClass.mpClassName)];
    info.mType = QVVMTypeInfo{QVVMTypeKind::Class, 0, &objectClass};
    if (handler)
        info.mHandler = std::move(handler);
}

bool QVVMCompiler::CheckNewGlobalName(const char* name) {
    if (!IsValidVariableName(name))
        return ReportErrorF("Invalid variable name '%s'", name);
    if (mClasses.find_as(KQStringSpanA(name)) != mClasses.end())
        return ReportErrorF("'%s' cannot be declared as a variable because it is a class name", name);
    if (mGlobalVariables.find_as(KQStringSpanA(name)) != mGlobalVariables.end())
        return ReportErrorF("Variable '%s' has already been defined", name);
    return true;
}

bool QVVMCompiler::DefineIntegerVariable(const char* name, bool isConst, sint32 value) {
    if (!CheckNewGlobalName(name))
        return false;
    if (isConst) {
        mGlobalVariables[KQStringA(name)] = QVVMTypeInfo{QVVMTypeKind::IntConst, value, nullptr};
        return true;
    }
    if (mGlobalSlotCount >= kMaxSlots)
        return ReportError("Too many global variables (256 max)");
    mDomain.mGlobalVariables.push_back(value);
    mDomain.mGlobalVariableNames.push_back(mDomain.StoreString(name));
    mGlobalVariables[KQStringA(name)] = QVVMTypeInfo{QVVMTypeKind::IntGlobal, (sint32)mGlobalSlotCount++, nullptr};
    return true;
}

bool QVVMCompiler::DefineObjectVariable(const char* name, QVVMObject* object, const QVVMObjectClass& objectClass) {
    if (!CheckNewGlobalName(name))
        return false;
    if (mGlobalSlotCount >= kMaxSlots)
        return ReportError("Too many global variables (256 max)");
    const uint32 index = mDomain.AddObject(object, objectClass);
    mDomain.mGlobalVariables.push_back((sint32)index);
    mDomain.mGlobalVariableNames.push_back(mDomain.StoreString(name));
    mGlobalVariables[KQStringA(name)] = QVVMTypeInfo{QVVMTypeKind::ObjectGlobal, (sint32)mGlobalSlotCount++, &objectClass};
    if (mClasses.find_as(KQStringSpanA(objectClass.mpClassName)) == mClasses.end())
        DefineClass(objectClass);
    return true;
}

sint32 QVVMCompiler::DefineSpecialVariable(const char* name) {
    if (mDomain.mSpecialVariables.size() >= kMaxSlots) {
        ReportError("Too many special variables (256 max)");
        return -1;
    }
    const sint32 slot = (sint32)mDomain.mSpecialVariables.size();
    mDomain.mSpecialVariables.push_back(0);
    mSpecialReadFlags.push_back(0);
    mSpecialVariables[KQStringA(name)] = QVVMTypeInfo{QVVMTypeKind::IntGlobal, slot, nullptr};
    return slot;
}

sint32 QVVMCompiler::DefineSpecialObjectVariable(const char* name, QVVMObject* object, const QVVMObjectClass& objectClass) {
    if (mDomain.mSpecialVariables.size() >= kMaxSlots) {
        ReportError("Too many special variables (256 max)");
        return -1;
    }
    const sint32 slot = (sint32)mDomain.mSpecialVariables.size();
    mDomain.mSpecialVariables.push_back((sint32)mDomain.AddObject(object, objectClass));
    mSpecialReadFlags.push_back(0);
    mSpecialVariables[KQStringA(name)] = QVVMTypeInfo{QVVMTypeKind::ObjectGlobal, slot, &objectClass};
    if (mClasses.find_as(KQStringSpanA(objectClass.mpClassName)) == mClasses.end())
        DefineClass(objectClass);
    return slot;
}

sint32 QVVMCompiler::DefineThreadVariable(const char* name) {
    if (mDomain.mThreadVariableCount >= kMaxSlots) {
        ReportError("Too many thread variables (256 max)");
        return -1;
    }
    const sint32 slot = (sint32)mDomain.mThreadVariableCount++;
    mThreadVariables[KQStringA(name)] = QVVMTypeInfo{QVVMTypeKind::IntGlobal, slot, nullptr};
    return slot;
}

const QVVMTypeInfo* QVVMCompiler::GetVariable(const char* name) const {
    const auto it = mGlobalVariables.find_as(KQStringSpanA(name));
    return it != mGlobalVariables.end() ? &it->second : nullptr;
}

bool QVVMCompiler::IsSpecialVariableReferenced(const char* name) const {
    const auto it = mSpecialVariables.find_as(KQStringSpanA(name));
    return it != mSpecialVariables.end() && mSpecialReadFlags[(uint32)it->second.mValue] != 0;
}

uint32 QVVMCompiler::GetFunctionPointerTypeIndex(const QVVMTypeInfo* types, size_t count) {
    std::vector<QVVMTypeInfo> key(types, types + count);
    const auto it = mSignatures.find(key);
    if (it != mSignatures.end())
        return it->second;
    const uint32 index = (uint32)mSignatures.size();
    mSignatures[key] = index;
    return index;
}

// ---------------------------------------------------------------------------------------------
// File grammar

bool QVVMCompiler::CompileFile(const char* text, size_t length) {
    InitSource(text, length, 1);
    return ParseFile() && mError.empty();
}

bool QVVMCompiler::ParseConstantExpression(QVVMTypeInfo& type) {
    Operand op;
    if (!ParseExpression(op, true))
        return false;
    type = op.mType;
    return true;
}

bool QVVMCompiler::ParseFile() {
    for (;;) {
        const int t = Token();
        switch (t) {
            case kTokEnd:
                return true;
            case kTokError:
                return false;
            case kTokIntType:
            case kTokVoid:
            case kTokConst:
            case kTokIdent:
                if (!ParseVariableDefinition(t))
                    return false;
                break;
            case kTokFunction:
                if (!ParseFunction())
                    return false;
                break;
            case kTokEvent:
                if (!ParseEvent())
                    return false;
                break;
            case kTokOption:
                if (!ParseOption())
                    return false;
                break;
            default:
                return ReportError("Function or variable definition expected");
        }
    }
}

bool QVVMCompiler::ParseVariableDefinition(int t) {
    bool isConst = false;
    if (t == kTokConst) {
        t = Token();
        if (t == kTokIntType)
            isConst = true;
        else if (t == kTokIdent)
            return ReportError("'const' can only be used on integer variables");
        else if (t != kTokVoid)
            return ReportError("Expected type after 'const'");
    }
    if (t == kTokVoid)
        return ReportError("Variables cannot be of type void");

    ClassInfo* classInfo = nullptr;
    if (t == kTokIdent) {
        const auto it = mClasses.find_as(TokenText());
        if (it == mClasses.end())
            return ReportErrorF("Unknown type '%.*s'", (int)TokenText().size(), TokenText().data());
        if (!it->second.mHandler)
            return ReportErrorF("Cannot instantiate instances of class type '%.*s'", (int)TokenText().size(),
                                TokenText().data());
        classInfo = &it->second;
    }

    for (;;) {
        KQStringA name;
        if (!ParseDeclaratorName(name))
            return false;
        if (mGlobalVariables.find(name) != mGlobalVariables.end())
            return ReportErrorF("Variable '%s' has already been defined", name.c_str());

        if (!classInfo) {
            sint32 value = 0;
            t = Token();
            if (t == '=') {
                Operand op;
                if (!ParseExpression(op, true))
                    return false;
                if (op.mType.mKind != QVVMTypeKind::IntConst)
                    return ReportError("Initializer for integer variable is not integer type");
                value = op.mType.mValue;
            } else {
                Push(t);
            }
            if (!DefineIntegerVariable(name.c_str(), isConst, value))
                return false;
        } else {
            QVVMDataValue value{};
            bool hasValue = false;
            t = Token();
            if (t == ':') {
                if (!ParseDataValue(value, 0))
                    return false;
                hasValue = true;
            } else {
                Push(t);
            }
            bool ok;
            try {
                ok = classInfo->mHandler(*this, name.c_str(), hasValue ? &value : nullptr);
            } catch (const QVVMCompileError& e) {
                return e.mSrcOffset >= 0 ? ReportError(e.mSrcOffset, e.c_str()) : ReportError(e.c_str());
            } catch (const KQException& e) {
                return ReportError(e.c_str());
            }
            if (!ok)
                return false;
        }

        t = Token();
        if (t == ';')
            return true;
        if (t != ',')
            return ReportError("Expected ';' or ',' after variable name");
    }
}

bool QVVMCompiler::ParseDeclaratorName(KQStringA& name) {
    if (Token() != kTokIdent)
        return ReportError("Expected variable name");
    name = KQStringA(TokenText());
    if (mClasses.find(name) != mClasses.end())
        return ReportErrorF("'%s' cannot be declared as a variable because it is a class name", name.c_str());
    return true;
}

bool QVVMCompiler::ParseFunction() {
    QVVMTypeInfo returnType;
    const int typeToken = Token();
    if (typeToken == kTokIntType)
        returnType = kQVVMTypeInt;
    else if (typeToken == kTokVoid)
        returnType = kQVVMTypeVoid;
    else
        return ReportError("Return type expected (int or void)");

    if (Token() != kTokIdent)
        return ReportError("Function name expected");
    const KQStringA name(TokenText());
    if (Token() != '(')
        return ReportError("Expected '('");
    if (Token() != ')')
        return ReportError("Expected ')'");
    const int t = Token();
    if (t != ';' && t != '{')
        return ReportError("Expected '{'");

    if (mGlobalVariables.find(name) != mGlobalVariables.end())
        return ReportError("Variable with same name has already been declared");

    FunctionInfo* info;
    const auto it = mFunctions.find(name);
    if (it == mFunctions.end()) {
        if (mDomain.mFunctions.size() >= kMaxNamedFunctions)
            return ReportError("Named function count limit exceeded (256 max)");
        QVVMFunction* function = new (mDomain.mArena.Allocate(sizeof(QVVMFunction))) QVVMFunction{};
        function->mpName = mDomain.StoreString(name.c_str());
        function->mReturnType = returnType;
        info = new (mArena.Allocate(sizeof(FunctionInfo)))
            FunctionInfo{(uint32)mDomain.mFunctions.size(), 0, kQVVMFunctionFlagsAllModes, function, false};
        mDomain.mFunctions.push_back(function);
        mFunctions[name] = info;
        mFunctionInfos.push_back(info);
    } else {
        info = it->second;
        if (!(info->mpFunction->mReturnType == returnType))
            return ReportErrorF("Function '%s' previously declared with different return type", name.c_str());
        if (t == '{' && (info->mpFunction->mpBytecode || info == mpCurrentInfo))
            return ReportErrorF("Function '%s' has already been declared", name.c_str());
    }

    if (t == ';')
        return true;
    return CompileBody(returnType, *info, kQVVMFunctionFlagsAllModes, 0, true);
}

bool QVVMCompiler::ParseEvent() {
    if (Token() != kTokString)
        return ReportError("Event name expected");
    const KQStringA name(TokenText());
    if (Token() != ':')
        return ReportError("Expected ':' after event name");
    QVVMDataValue value{};
    if (!ParseDataValue(value, 0))
        return false;
    if (value.GetType() != QVVMDataType::Script)
        return ReportError("Expected inline script");
    if (Token() != ';')
        return ReportError("Expected ';' at end of event binding");
    return !mEventHandler || mEventHandler(*this, name.c_str(), *value.mpScript);
}

bool QVVMCompiler::ParseOption() {
    if (Token() != kTokString)
        return ReportError("Option name expected");
    const KQStringA name(TokenText());
    if (Token() != ':')
        return ReportError("Expected ':' after option name");
    QVVMDataValue value{};
    if (!ParseDataValue(value, 0))
        return false;
    if (Token() != ';')
        return ReportError("Expected ';' at end of option directive");
    if (name == "debug") {
        if (!mDeferredCompiles.empty() || !mDomain.mFunctions.empty())
            return ReportError("Option 'debug' must be set before any functions are declared");
        if (value.GetType() != QVVMDataType::Integer)
            return ReportError("Option 'debug' value must be an integer");
        mbDebugEnabled = value.mIntValue != 0;
        return true;
    }
    return !mOptionHandler || mOptionHandler(*this, name.c_str(), value);
}

bool QVVMCompiler::ParseDataValue(QVVMDataValue& value, uint32 depth) {
    if (depth > kMaxDataDepth)
        return ReportError("Data nesting limit exceeded (255 max)");

    value = QVVMDataValue{};
    const int t = Token();
    value.mSrcOffset = (uint32)Offset() & 0xFFFFFF;

    if (t == kTokFunction) {
        QVVMScriptFragment* fragment;
        if (!ParseInlineScript(fragment))
            return false;
        value.mType = (uint32)QVVMDataType::Script;
        value.mpScript = fragment;
        return true;
    }

    if (t == '{') {
        std::vector<QVVMDataMember> members;
        kqhashmap<KQStringA, bool, kqhash<KQStringA>, kqstringpred> seen;
        for (;;) {
            int m = Token();
            if (m == '}')
                break;
            if (m != kTokIdent)
                return ReportError("Expected data member name");
            const KQStringA name(TokenText());
            if (Token() != ':')
                return ReportError("Expected ':' after data member name");
            if (!seen.insert(name).second)
                return ReportErrorF("Member '%s' has already been defined in this object", name.c_str());
            QVVMDataMember member{};
            member.mNameHash = KQHashString32(name.c_str());
            member.mpName = mDomain.StoreString(name.c_str());
            if (!ParseDataValue(member.mValue, depth + 1))
                return false;
            members.push_back(member);
            m = Token();
            if (m == '}')
                break;
            if (m != ',')
                return ReportErrorF("Expected ',' or '}' after data object member '%s'", name.c_str());
        }
        QVVMDataMember* copy = nullptr;
        if (!members.empty()) {
            copy = (QVVMDataMember*)mDomain.mArena.Allocate(sizeof(QVVMDataMember) * members.size());
            memcpy((void*)copy, members.data(), sizeof(QVVMDataMember) * members.size());
        }
        value.mType = (uint32)QVVMDataType::DataObject;
        value.mLength = (sint32)members.size();
        value.mpObjectMembers = copy;
        return true;
    }

    if (t == '[') {
        std::vector<QVVMDataValue> elements;
        for (;;) {
            int e = Token();
            if (e == ']')
                break;
            Push(e);
            QVVMDataValue element;
            if (!ParseDataValue(element, depth + 1))
                return false;
            elements.push_back(element);
            e = Token();
            if (e == ']')
                break;
            if (e != ',')
                return ReportError("Expected ',' or ']' after data array element");
        }
        QVVMDataValue* copy = nullptr;
        if (!elements.empty()) {
            copy = (QVVMDataValue*)mDomain.mArena.Allocate(sizeof(QVVMDataValue) * elements.size());
            memcpy((void*)copy, elements.data(), sizeof(QVVMDataValue) * elements.size());
        }
        value.mType = (uint32)QVVMDataType::Array;
        value.mLength = (sint32)elements.size();
        value.mpArrayElements = copy;
        return true;
    }

    Push(t);
    Operand op;
    if (!ParseExpression(op, true))
        return false;
    switch (op.mType.mKind) {
        case QVVMTypeKind::IntConst:
            value.mType = (uint32)QVVMDataType::Integer;
            value.mIntValue = op.mType.mValue;
            return true;
        case QVVMTypeKind::StringConst:
            value.mType = (uint32)QVVMDataType::String;
            value.mpStrValue = (const char*)mDomain.mObjects[(uint32)op.mType.mValue] + 1;
            return true;
        case QVVMTypeKind::ObjectGlobal:
            value.mType = (uint32)QVVMDataType::RuntimeObject;
            value.mLength = mDomain.mGlobalVariables[(uint32)op.mType.mValue];
            value.mpRuntimeObjectClass = op.mType.mpClass;
            return true;
        default:
            return ReportError("Cannot use this type in a data object");
    }
}

bool QVVMCompiler::ParseInlineScript(QVVMScriptFragment*& fragment) {
    if (Token() != '{')
        return ReportError("Expected '{' after 'function' for inline script expression");
    const char* begin = mpSrc;
    const char* end = begin;
    uint32 depth = 1;
    for (;;) {
        const int t = Token();
        if (t == kTokError)
            return false;
        if (t == kTokEnd)
            return ReportError("End of file encountered while parsing inline function");
        if (t == '{') {
            ++depth;
        } else if (t == '}' && !--depth) {
            break;
        }
        end = mpSrc;
    }
    fragment = new (mDomain.mArena.Allocate(sizeof(QVVMScriptFragment)))
        QVVMScriptFragment{begin, 0, (uint32)(end - begin), 0};
    return true;
}

// ---------------------------------------------------------------------------------------------
// Function bodies and deferred compiles

const QVVMFunction* QVVMCompiler::DeferCompile(const QVVMTypeInfo& returnType, const QVVMScriptFragment& fragment,
                                               QVVMFunctionFlags flags, uint32 conditionalMask) {
    QVVMFunction* function = new (mDomain.mArena.Allocate(sizeof(QVVMFunction))) QVVMFunction{};
    KQStringA name;
    name.sprintf("<anonymous function %u>", (uint32)mDomain.mFunctions.size() + 1);
    function->mpName = mDomain.StoreString(name.c_str());
    function->mReturnType = returnType;
    FunctionInfo* info = new (mArena.Allocate(sizeof(FunctionInfo)))
        FunctionInfo{(uint32)mDomain.mFunctions.size(), 0, flags & kQVVMFunctionFlagsAllModes, function, true};
    mDomain.mFunctions.push_back(function);
    mFunctionInfos.push_back(info);
    mDeferredCompiles.push_back(DeferredCompile{returnType, fragment, flags, conditionalMask, function, info});
    return function;
}

bool QVVMCompiler::CompileDeferred() {
    for (size_t i = 0; i < mDeferredCompiles.size(); ++i) {
        const DeferredCompile entry = mDeferredCompiles[i];
        const char* savedSrc = mpSrc;
        const char* savedEnd = mpSrcEnd;
        const uint32 savedLine = mLineNo;

        mpSrc = entry.mFragment.mpText + entry.mFragment.mOffset;
        mpSrcEnd = mpSrc + entry.mFragment.mLength;
        mLineNo = entry.mFragment.mLine;
        mPushBack = 0;
        mError.clear();
        mErrorOffset = -1;
        const bool ok = CompileBody(entry.mReturnType, *entry.mpInfo, entry.mFlags & kQVVMFunctionFlagsAllModes,
                                    entry.mMask, false);
        mpSrc = savedSrc;
        mpSrcEnd = savedEnd;
        mLineNo = savedLine;
        mPushBack = 0;
        if (!ok) {
            mDeferredCompiles.clear();
            return false;
        }
    }
    mDeferredCompiles.clear();

    for (const FunctionInfo* info : mFunctionInfos) {
        if (info->mpFunction->mpBytecode)
            continue;
        if (info->mbAnonymous)
            return ReportError("Internal compiler error: anonymous function was not defined");
        return ReportErrorF("Function '%s' declared but not defined", info->mpFunction->mpName);
    }

    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [callerIndex, calleeIndex] : mCallDependencyList) {
            FunctionInfo& caller = *mFunctionInfos[callerIndex];
            const FunctionInfo& callee = *mFunctionInfos[calleeIndex];
            const uint32 added = callee.mModesSeen & ~caller.mModesSeen;
            if (!added)
                continue;
            if (added & ~caller.mModesAllowed)
                return ReportErrorF("Function %s() can suspend in a mode not allowed by calling function %s()",
                                    callee.mpFunction->mpName, caller.mpFunction->mpName);
            caller.mModesSeen |= added;
            changed = true;
        }
    }
    return true;
}

bool QVVMCompiler::CompileBody(const QVVMTypeInfo& returnType, FunctionInfo& info, QVVMFunctionFlags allowed,
                               uint32 mask, bool named) {
    mExternalMethods.clear();
    mBytecode.clear();
    mDebugSourceEntries.clear();
    mLocalVariables.clear();
    mScopeNames.clear();
    mLabelOffsets.clear();
    mPendingFixups.clear();
    mContinueTargets.clear();
    mBreakTargets.resize(1);
    mBreakUsed.resize(1);
    mpCurrentFunction = info.mpFunction;
    mpCurrentInfo = &info;
    mReturnType = returnType;
    mAllowedModes = allowed;
    mConditionalMask = mask | (mbDebugEnabled ? kQVVMConditionalMaskDebug : kQVVMConditionalMaskNoDebug);
    mLocalSlots = 0;
    mNestingLevel = 0;
    mStatementDepth = 0;
    mExpressionDepth = 0;

    bool returned = false;
    bool ok = ParseBlock(returned);
    if (ok) {
        const int t = Token();
        if (named && t != '}')
            ok = ReportError("Expected '}' at end of function");
        else if (!named && t != kTokEnd)
            ok = ReportError("Expected end of script");
    }
    if (ok)
        ok = FinishFunction(*info.mpFunction, returned);
    mpCurrentFunction = nullptr;
    mpCurrentInfo = nullptr;
    return ok && mError.empty();
}

bool QVVMCompiler::FinishFunction(QVVMFunction& function, bool returned) {
    AddDebugEntry();
    if (!returned) {
        if (mReturnType.mKind != QVVMTypeKind::Void)
            return ReportErrorF("No return at end of function '%s'", function.mpName);
        EmitOp(QVVMOpcode::ReturnVoid);
    }
    if (!mPendingFixups.empty())
        return ReportError("Internal compiler error: Unresolved branch targets");
    if (mBreakTargets.size() != 1)
        return ReportError("Internal compiler error: Break stack invalid after function");

    uint8* code = (uint8*)mDomain.mArena.Allocate(mBytecode.size());
    memcpy(code, mBytecode.data(), mBytecode.size());
    const QVVMExternalMethod** methods = nullptr;
    if (!mExternalMethods.empty()) {
        methods = (const QVVMExternalMethod**)mDomain.mArena.Allocate(sizeof(void*) * mExternalMethods.size());
        memcpy((void*)methods, mExternalMethods.data(), sizeof(void*) * mExternalMethods.size());
    }
    function.mReturnType = mReturnType;
    function.mpBytecode = code;
    function.mpExternalMethods = methods;
    function.mExternalMethodCount = (uint32)mExternalMethods.size();
    function.mBytecodeLength = (uint32)mBytecode.size();
    function.mFrameSlots = 0;
    function.mLocalSlots = mLocalSlots;

    KQStringA error;
    if (!QVVMValidateFunction(function, mDomain, error))
        return ReportError(error.c_str());

    // Keep one entry per line run: the first offset of each line, and every entry that shares an
    // offset with it.
    std::vector<QVVMDebugSourceRange>& entries = mDebugSourceEntries;
    while (!entries.empty() && entries.back().mOffset >= function.mBytecodeLength)
        entries.pop_back();
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (kept && entries[i].mLine == entries[kept - 1].mLine && entries[i].mOffset != entries[kept - 1].mOffset)
            continue;
        entries[kept++] = entries[i];
    }
    entries.resize(kept);
    if (!entries.empty()) {
        QVVMDebugSourceRange* ranges =
            (QVVMDebugSourceRange*)mDomain.mArena.Allocate(sizeof(QVVMDebugSourceRange) * entries.size());
        memcpy((void*)ranges, entries.data(), sizeof(QVVMDebugSourceRange) * entries.size());
        function.mpDebugSourceRangesBegin = ranges;
        function.mpDebugSourceRangesEnd = ranges + entries.size();
    } else {
        function.mpDebugSourceRangesBegin = nullptr;
        function.mpDebugSourceRangesEnd = nullptr;
    }
    return true;
}

void QVVMCompiler::AddDebugEntry() {
    mDebugSourceEntries.push_back(QVVMDebugSourceRange{(uint32)mBytecode.size(), (uint16)mLineNo});
}

// ---------------------------------------------------------------------------------------------
// Labels

uint32 QVVMCompiler::AllocLabel() {
    mLabelOffsets.push_back(-1);
    return (uint32)mLabelOffsets.size() - 1;
}

bool QVVMCompiler::PatchLabel(uint32 label) {
    if (label >= mLabelOffsets.size())
        return ReportError("Internal compiler error: invalid label to patch");
    const uint32 here = (uint32)mBytecode.size();
    mLabelOffsets[label] = (sint32)here;
    bool resolved = false;
    size_t kept = 0;
    for (size_t i = 0; i < mPendingFixups.size(); ++i) {
        const Fixup f = mPendingFixups[i];
        if (f.mLabel != label) {
            mPendingFixups[kept++] = f;
            continue;
        }
        const sint32 disp = (sint32)(here - f.mOffset);
        memcpy(&mBytecode[f.mOffset - 4], &disp, 4);
        resolved = true;
    }
    mPendingFixups.resize(kept);
    return resolved;
}

bool QVVMCompiler::EmitPendingBranchTarget(uint32 label) {
    if (label >= mLabelOffsets.size())
        return ReportError("Internal compiler error: invalid label used as target");
    const uint32 end = (uint32)mBytecode.size() + 4;
    sint32 disp = 0;
    if (mLabelOffsets[label] >= 0)
        disp = (sint32)((uint32)mLabelOffsets[label] - end);
    else
        mPendingFixups.push_back(Fixup{end, label});
    uint8 bytes[4];
    memcpy(bytes, &disp, 4);
    mBytecode.insert(mBytecode.end(), bytes, bytes + 4);
    return true;
}

bool QVVMCompiler::EmitBranch(QVVMOpcode op, uint32 label) {
    EmitOp(op);
    return EmitPendingBranchTarget(label);
}

uint32 QVVMCompiler::BeginLoop() {
    const uint32 breakLabel = AllocLabel();
    const uint32 continueLabel = AllocLabel();
    mBreakTargets.push_back(breakLabel);
    mBreakUsed.push_back(false);
    mContinueTargets.push_back(continueLabel);
    PatchLabel(continueLabel);
    return breakLabel;
}

bool QVVMCompiler::EndLoop() {
    const uint32 breakLabel = mBreakTargets.back();
    mBreakTargets.pop_back();
    mBreakUsed.pop_back();
    mContinueTargets.pop_back();
    PatchLabel(breakLabel);
    return true;
}
