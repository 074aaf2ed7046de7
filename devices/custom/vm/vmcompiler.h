// The device-script compiler: a single pass over a description's text that defines variables and
// classes, compiles each function body into validated bytecode as it reads it, hands event
// bindings and options to the host, and compiles inline script bodies later on request. Every
// artefact it makes lives in the domain's arena.
#pragma once

#include <base/allocator.h>
#include <base/exception.h>
#include <base/function.h>
#include <base/hashtable.h>
#include <base/string.h>
#include <base/stringhash.h>
#include <base/vector.h>
#include <devices/custom/vm/vmbytecode.h>
#include <devices/custom/vm/vmdomain.h>

#include <vector>

struct QVVMScriptFragment {
    const char* mpText;
    sint32 mOffset;  // added to the text start
    uint32 mLength;
    uint32 mLine;
};

struct QVVMDataMember;

enum class QVVMDataType : uint8 {
    None = 0,
    Integer = 1,
    String = 2,
    Array = 3,
    Script = 4,
    DataObject = 5,
    RuntimeObject = 6,
};

struct QVVMDataValue {
    uint32 mType : 8;        // QVVMDataType
    uint32 mSrcOffset : 24;  // just after the value's first token
    sint32 mLength;          // array elements, members, or the object-table index
    union {
        sint32 mIntValue;
        const char* mpStrValue;
        const QVVMDataValue* mpArrayElements;
        const QVVMScriptFragment* mpScript;
        const QVVMDataMember* mpObjectMembers;
        const QVVMObjectClass* mpRuntimeObjectClass;
    };

    QVVMDataType GetType() const { return (QVVMDataType)mType; }
};

struct QVVMDataMember {
    uint32 mNameHash;  // KQHashString32 of the name
    const char* mpName;
    QVVMDataValue mValue;
};

// Thrown by definition handlers to report a problem at a data value's position.
class QVVMCompileError : public KQException {
public:
    QVVMCompileError(const QVVMDataValue& value, const char* message)
        : KQException(message), mSrcOffset((sint32)value.mSrcOffset) {}
    explicit QVVMCompileError(const char* message) : KQException(message) {}

    template<class... Args>
    static QVVMCompileError Format(const QVVMDataValue& value, const char* format, Args... args) {
        KQStringA s;
        s.sprintf(format, args...);
        return QVVMCompileError(value, s.c_str());
    }

    sint32 mSrcOffset = -1;
};

// Host bits of a compile's conditional mask; the compiler adds the debug bits itself.
enum QVVMConditionalMask : uint32 {
    kQVVMConditionalMaskNone = 0,
    kQVVMConditionalMaskDebugRead = 0x01,  // "debug_read" attributes are allowed
    kQVVMConditionalMaskRead = 0x02,       // [debug_read] statements compile
    kQVVMConditionalMaskNoRead = 0x04,     // [!debug_read] statements compile
    kQVVMConditionalMaskDebug = 0x08,
    kQVVMConditionalMaskNoDebug = 0x10,
};

// Suspension modes a function may use (bits 0-7, as the methods' suspension masks).
using QVVMFunctionFlags = uint32;
inline constexpr QVVMFunctionFlags kQVVMFunctionFlagsAllModes = 0xFF;

class QVVMCompiler {
public:
    struct FunctionInfo {
        uint32 mFunctionIndex;
        uint32 mModesSeen;
        uint32 mModesAllowed;
        QVVMFunction* mpFunction;
        bool mbAnonymous;
    };

    using ClassHandler = kqfunction<bool(QVVMCompiler&, const char* name, const QVVMDataValue* initializer)>;
    using EventHandler = kqfunction<bool(QVVMCompiler&, const char* name, const QVVMScriptFragment&)>;
    using OptionHandler = kqfunction<bool(QVVMCompiler&, const char* name, const QVVMDataValue&)>;

    struct ClassInfo {
        QVVMTypeInfo mType;
        ClassHandler mHandler;
    };

    static constexpr uint32 kMaxSlots = 256;  // global, special, thread and local slots each
    static constexpr uint32 kMaxNamedFunctions = 256;
    static constexpr uint32 kMaxMethodCalls = 256;
    static constexpr uint32 kMaxNesting = 255;
    static constexpr uint32 kMaxStatementDepth = 1000;
    static constexpr uint32 kMaxExpressionDepth = 1000;
    static constexpr uint32 kMaxDataDepth = 255;
    static constexpr uint32 kNoLoopLabel = 0xFFFFFFFF;

    explicit QVVMCompiler(QVVMDomain& domain);
    ~QVVMCompiler();
    QVVMCompiler(const QVVMCompiler&) = delete;
    QVVMCompiler& operator=(const QVVMCompiler&) = delete;

    void SetBindEventHandler(EventHandler handler) { mEventHandler = std::move(handler); }
    void SetOptionHandler(OptionHandler handler) { mOptionHandler = std::move(handler); }
    void SetUnsafeCallsAllowed(bool allowed) { mbUnsafeCallsAllowed = allowed; }

    static bool IsValidVariableName(const char* name);

    void DefineClass(const QVVMObjectClass& objectClass, ClassHandler handler = {});
    bool DefineIntegerVariable(const char* name, bool isConst, sint32 value);
    bool DefineObjectVariable(const char* name, QVVMObject* object, const QVVMObjectClass& objectClass);
    // The slot, or -1 when all 256 are taken (the error is recorded).
    sint32 DefineSpecialVariable(const char* name);
    sint32 DefineSpecialObjectVariable(const char* name, QVVMObject* object, const QVVMObjectClass& objectClass);
    sint32 DefineThreadVariable(const char* name);

    const QVVMTypeInfo* GetVariable(const char* name) const;
    bool IsSpecialVariableReferenced(const char* name) const;

    bool CompileFile(const char* text, size_t length);
    bool ParseConstantExpression(QVVMTypeInfo& type);
    void InitSource(const char* text, size_t length, uint32 line);

    const QVVMFunction* DeferCompile(const QVVMTypeInfo& returnType, const QVVMScriptFragment& fragment,
                                     QVVMFunctionFlags flags, uint32 conditionalMask);
    bool CompileDeferred();
    uint32 GetFunctionPointerTypeIndex(const QVVMTypeInfo* types, size_t count);

    const char* GetError() const { return mError.empty() ? nullptr : mError.c_str(); }
    // 1-based line and column (in bytes) of the error.
    std::pair<uint32, uint32> GetErrorLinePos() const;

    bool ReportError(const char* message);
    bool ReportError(sint32 offset, const char* message);
    template<class... Args>
    bool ReportErrorF(const char* format, Args... args) {
        if (!mError.empty())
            return false;
        KQStringA s;
        s.sprintf(format, args...);
        return ReportError(s.c_str());
    }

private:
    struct Operand {
        QVVMTypeInfo mType;
        std::vector<uint8> mCode;  // empty: needs no code
    };
    struct DeferredCompile {
        QVVMTypeInfo mReturnType;
        QVVMScriptFragment mFragment;
        QVVMFunctionFlags mFlags;
        uint32 mMask;
        QVVMFunction* mpFunction;
        FunctionInfo* mpInfo;
    };
    struct Fixup {
        uint32 mOffset;  // just after the displacement
        uint32 mLabel;
    };
    struct SignatureHash {
        size_t operator()(const std::vector<QVVMTypeInfo>& types) const;
    };
    struct SignaturePred {
        bool operator()(const std::vector<QVVMTypeInfo>& a, const std::vector<QVVMTypeInfo>& b) const { return a == b; }
    };
    struct PairHash {
        size_t operator()(uint64 v) const { return (size_t)(v ^ (v >> 29)); }
    };

    template<class V>
    using NameMap = kqhashmap<KQStringA, V, kqhash<KQStringA>, kqstringpred>;

    // Scanner
    int Token();
    void Push(int token) { mPushBack = token; }
    KQStringSpanA TokenText() const { return KQStringSpanA(mpTokenBegin, mpTokenEnd); }
    sint32 Offset() const { return (sint32)(mpSrc - mpSrcBase); }

    // File grammar
    bool ParseFile();
    bool ParseVariableDefinition(int token);
    bool ParseFunction();
    bool ParseEvent();
    bool ParseOption();
    bool ParseDataValue(QVVMDataValue& value, uint32 depth);
    bool ParseInlineScript(QVVMScriptFragment*& fragment);
    bool CheckNewGlobalName(const char* name);
    bool ParseDeclaratorName(KQStringA& name);

    // Statements
    bool CompileBody(const QVVMTypeInfo& returnType, FunctionInfo& info, QVVMFunctionFlags allowed, uint32 mask,
                     bool named);
    bool ParseBlock(bool& returned);
    bool ParseStatement(int token, bool& returned);
    bool ParseStatementBody(int token, bool& returned);
    bool SkipStatement();
    bool ParseAttribute(uint32& bit);
    bool ParseIntExpression();
    bool ParseCondition(const char* openMessage, const char* closeMessage);
    bool ParseDeclStatement();
    bool ParseReturnStatement();

    // Expressions
    bool ParseExpression(Operand& result, bool constantMode);
    bool ParsePostfixExpression(Operand& result);
    bool ParseValue(Operand& result);
    bool ParseMethodCall(Operand& result);
    bool CheckSuspension(uint32 modes, KQStringSpanA name);
    bool Reduce(int op, std::vector<Operand>& operands);
    bool ReduceBinaryIntConst(int op, sint32 a, sint32 b, sint32& result);
    bool ReduceUnaryIntConst(int op, sint32 a, sint32& result);
    void ConvertToRvalue(Operand& operand);

    // Code
    void Emit(uint8 byte) { mBytecode.push_back(byte); }
    void EmitOp(QVVMOpcode op) { mBytecode.push_back((uint8)op); }
    void EmitCode(const std::vector<uint8>& code) { mBytecode.insert(mBytecode.end(), code.begin(), code.end()); }
    uint32 AllocLabel();
    bool PatchLabel(uint32 label);
    bool EmitPendingBranchTarget(uint32 label);
    bool EmitBranch(QVVMOpcode op, uint32 label);
    uint32 BeginLoop();
    bool EndLoop();
    void AddDebugEntry();
    bool FinishFunction(QVVMFunction& function, bool returned);

    const char* mpSrcBase = nullptr;
    size_t mSrcLength = 0;
    const char* mpSrc = nullptr;
    const char* mpSrcEnd = nullptr;
    uint32 mLineNo = 1;
    int mPushBack = 0;
    sint32 mTokenValue = 0;
    const char* mpTokenBegin = nullptr;
    const char* mpTokenEnd = nullptr;
    KQStringA mError;
    sint32 mErrorOffset = -1;
    uint32 mNestingLevel = 0;
    uint32 mStatementDepth = 0;
    uint32 mExpressionDepth = 0;
    bool mbDebugEnabled = false;
    bool mbUnsafeCallsAllowed = false;
    QVVMDomain& mDomain;

    std::vector<QVVMDebugSourceRange> mDebugSourceEntries;
    std::vector<uint8> mBytecode;
    std::vector<Fixup> mPendingFixups;
    std::vector<sint32> mLabelOffsets;
    std::vector<uint32> mContinueTargets;
    std::vector<uint32> mBreakTargets;
    std::vector<bool> mBreakUsed;  // per break target: a break was aimed at it
    std::vector<const QVVMExternalMethod*> mExternalMethods;
    QVVMTypeInfo mReturnType = kQVVMTypeVoid;
    QVVMFunction* mpCurrentFunction = nullptr;
    QVVMFunctionFlags mAllowedModes = 0;
    uint32 mConditionalMask = 0;
    FunctionInfo* mpCurrentInfo = nullptr;
    uint32 mLocalSlots = 0;

    uint32 mGlobalSlotCount = 0;
    NameMap<QVVMTypeInfo> mGlobalVariables;
    NameMap<QVVMTypeInfo> mSpecialVariables;
    std::vector<uint8> mSpecialReadFlags;
    NameMap<QVVMTypeInfo> mThreadVariables;
    NameMap<QVVMTypeInfo> mLocalVariables;
    std::vector<KQStringA> mScopeNames;  // locals in declaration order, for scope ends
    NameMap<ClassInfo> mClasses;
    NameMap<FunctionInfo*> mFunctions;
    std::vector<FunctionInfo*> mFunctionInfos;
    kqhashmap<std::vector<QVVMTypeInfo>, uint32, SignatureHash, SignaturePred> mSignatures;
    kqhashmap<uint64, bool, PairHash> mCallDependencies;
    std::vector<std::pair<uint32, uint32>> mCallDependencyList;
    std::vector<DeferredCompile> mDeferredCompiles;
    EventHandler mEventHandler;
    OptionHandler mOptionHandler;
    KQLinearAllocator mArena{4096};
};
