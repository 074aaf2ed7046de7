// The device-script runtime: a domain owns one compiled program (functions, variables, objects,
// strings) and its threads; a thread is one cooperative strand of execution with its own call
// frames, value stack and thread variables; wait queues hold suspended threads until the host
// wakes them. Everything runs on the emulation thread and nothing is locked.
#pragma once

#include <base/allocator.h>
#include <base/function.h>
#include <base/vector.h>
#include <devices/custom/vm/vmtypes.h>

class QVVMThread;

struct QVVMDebugSourceRange {
    uint32 mOffset;  // bytecode offset
    uint16 mLine;    // source line, low 16 bits
};

// A compiled script function (zero-initialised record in the domain's arena).
struct QVVMFunction {
    const char* mpName;
    QVVMTypeInfo mReturnType;
    const uint8* mpBytecode;  // null until compiled
    const QVVMExternalMethod* const* mpExternalMethods;  // one entry per call site
    uint32 mBytecodeLength;
    uint32 mFrameSlots;  // local slots plus the deepest value stack
    uint32 mLocalSlots;
    const QVVMDebugSourceRange* mpDebugSourceRangesBegin;
    const QVVMDebugSourceRange* mpDebugSourceRangesEnd;
    uint32 mExternalMethodCount;
    bool mbValidated;  // set only by QVVMValidateFunction; the interpreter runs nothing else

    // The entry with the greatest bytecode offset not above the address's offset in the code.
    const QVVMDebugSourceRange* TryGetDebugSourceRefFromCodePos(const uint8* address) const;
};

// Links of the intrusive, circular wait lists; a queue is the sentinel of its list.
struct QVVMThreadLink {
    QVVMThreadLink* mpNext;
    QVVMThreadLink* mpPrev;
};

class QVVMThreadWaitQueue : private QVVMThreadLink {
public:
    QVVMThreadWaitQueue() { mpNext = mpPrev = this; }
    ~QVVMThreadWaitQueue();
    QVVMThreadWaitQueue(const QVVMThreadWaitQueue&) = delete;
    QVVMThreadWaitQueue& operator=(const QVVMThreadWaitQueue&) = delete;

    bool IsEmpty() const { return mpNext == this; }

    // Forgets every thread in the queue (their links and queue pointers are cleared).
    void Reset();

    // Appends the thread at the tail and marks it suspended; its abort callback is cleared.
    void Suspend(QVVMThread& thread);

    QVVMThread* GetNext() const;
    QVVMThread* Pop();
    void ResumeVoid();
    void ResumeInt(sint32 value);
    void TransferNext(QVVMThreadWaitQueue& other);
    void TransferAll(QVVMThreadWaitQueue& other);

private:
    friend class QVVMThread;
    void Append(QVVMThread& thread);
    static void Unlink(QVVMThread& thread);
    static void Wake(QVVMThread& thread);
    QVVMThread* Thread(QVVMThreadLink* link) const;
};

// Set by a method that suspends its caller without a wait queue (a sleep, a raw transfer); it
// is called once if the thread is reset before it resumes.
struct QVVMThreadAbortCallback {
    void (*mpFn)(QVVMThreadAbortCallback* self, QVVMThread& thread);
};

class QVVMThread : private QVVMThreadLink {
public:
    struct StackFrame {
        const QVVMFunction* mpFunction;
        const uint8* mpResume;  // null until the frame has started
        uint32 mBase;           // first slot of the frame in the value stack
        uint32 mSP;             // slot of the frame's stack top
    };

    // The two ways a thread runs away: iterations of a loop in one run, and the frame limit.
    static constexpr uint32 kLoopBudget = 10000;
    static constexpr uint32 kMaxFrames = 100;
    // Backward branches and script calls in one run; a thread that reaches it runs away like one
    // that exhausts the loop budget. High enough that no loop with a loop check meets it first.
    static constexpr uint32 kBranchBudget = 10000000;

    QVVMThread() { mpNext = mpPrev = this; }
    ~QVVMThread();
    QVVMThread(const QVVMThread&) = delete;
    QVVMThread& operator=(const QVVMThread&) = delete;

    void Init(QVVMDomain& domain);
    void Reset();
    void Abort() { Reset(); }

    void StartVoid(const QVVMFunction& function);
    bool RunVoid(const QVVMFunction& function);
    sint32 RunInt(const QVVMFunction& function);

    // True when the thread has no frames left, false when it suspended.
    bool Run();
    bool Resume();
    void SetResumeInt(sint32 value);

    QVVMDomain* mpDomain = nullptr;
    uint32 mIndex = 0;
    kqfastvector<StackFrame> mFrames;
    kqfastvector<sint32> mValueStack;
    kqfastvector<sint32> mThreadVariables;
    QVVMThreadWaitQueue mJoinQueue;
    QVVMThreadWaitQueue* mpWaitQueue = nullptr;
    bool mbSuspended = false;
    QVVMThreadAbortCallback* mpAbortCallback = nullptr;

private:
    friend class QVVMThreadWaitQueue;
    bool Execute();
    void RunAway(const char* functionName);
    void DropFrames();

    uint32 mFrameGeneration = 0;  // advances whenever the frames are dropped
};

class QVVMDomain {
public:
    explicit QVVMDomain(uint32 arenaBlockSize = 16384) : mArena(arenaBlockSize) {}
    QVVMDomain(const QVVMDomain&) = delete;
    QVVMDomain& operator=(const QVVMDomain&) = delete;

    void Clear();

    // A copy of the NUL-terminated text in the arena.
    char* StoreString(const char* text);

    // Appends a host object of the class to the object table; returns its index.
    uint32 AddObject(QVVMObject* object, const QVVMObjectClass& objectClass);
    // Stores the text with one spare byte before it and appends it to the object table as a
    // string (no class); returns its index.
    uint32 AddString(const char* text);

    KQLinearAllocator mArena;
    kqfastvector<sint32> mGlobalVariables;
    kqfastvector<sint32> mSpecialVariables;
    // Host objects, and strings as the address of one spare byte before their text.
    kqfastvector<void*> mObjects;
    // The class of each object-table entry, null for strings: method calls check it, so no
    // bytecode can hand a method an object of another class or a string for an object.
    kqfastvector<const QVVMObjectClass*> mObjectClasses;
    kqfastvector<const QVVMFunction*> mFunctions;
    uint32 mThreadVariableCount = 0;
    kqfastvector<QVVMThread*> mThreads;
    QVVMThread* mpCurrentThread = nullptr;
    kqfunction<void(const char* functionName)> mInfiniteLoopHandler;
    kqfastvector<const char*> mGlobalVariableNames;
    void* mpHost = nullptr;
};
