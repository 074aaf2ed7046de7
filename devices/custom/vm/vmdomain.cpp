/*
 * Runs bytecode for device scripts on cooperative threads that can stop in the middle of a script
 * and continue later. A domain holds the shared tables of functions, objects and variables, plus
 * the arena for string copies. StartVoid pushes a frame and Run enters Execute, which interprets
 * until the frames run out, a budget is spent or an external method suspends the thread. A
 * suspended thread keeps its frames and value stack, and can sit in a wait queue until a resume
 * call writes an optional result and enters Execute again. Threads must go through Init before
 * running, since that binds them to the domain.
 */
#include <devices/custom/vm/vmdomain.h>
#include <devices/custom/vm/vmbytecode.h>

#include <cstring>

///////////////////////////////////////////////////////////////////////////////

void QVVMDomain::Clear() {
    // Threads outlive a reload, but their frames point at functions that go with it.
    for (QVVMThread* thread : mThreads)
        thread->Reset();
    // Strings made by StoreString and AddString live in the arena, so pointers to them end here;
    // the tables that refer to them are emptied in the same pass.
    mArena.Clear();
    mGlobalVariables.clear();
    mSpecialVariables.clear();
    mObjects.clear();
    mObjectClasses.clear();
    mFunctions.clear();
    mThreadVariableCount = 0;
    // The thread objects are not destroyed, only dropped from the list. Init registers a thread
    // again and gives it a new index.
    mThreads.clear();
    mGlobalVariableNames.clear();
}

// Rounds length plus terminator up to a multiple of 8: 7 characters take 8 bytes, 8 characters
// take 16.
char* QVVMDomain::StoreString(const char* text) {
    const size_t length = strlen(text);
    char* copy = (char*)mArena.Allocate((length + 8) & ~(size_t)7);
    memcpy(copy, text, length + 1);
    return copy;
}

// The two vectors grow in step, so one index finds both the object and its class.
uint32 QVVMDomain::AddObject(QVVMObject* object, const QVVMObjectClass& objectClass) {
    mObjects.push_back(object);
    mObjectClasses.push_back(&objectClass);
    return (uint32)mObjects.size() - 1;
}

// Stores a zero byte, then the text from byte 1, then its terminator, hence length + 2 bytes
// rounded up to 8: 6 characters take 8 bytes, 7 take 16. The null class entry keeps both vectors
// the same length and tells strings from objects added with a class.
uint32 QVVMDomain::AddString(const char* text) {
    const size_t length = strlen(text);
    char* copy = (char*)mArena.Allocate((length + 9) & ~(size_t)7);
    copy[0] = 0;
    memcpy(copy + 1, text, length + 1);
    mObjects.push_back(copy);
    mObjectClasses.push_back(nullptr);
    return (uint32)mObjects.size() - 1;
}

// Picks the range with the greatest start offset not above the address, so the ranges need not be
// sorted; among equal offsets the later one wins. With ranges at 0, 10 and 20, offset 14 gives the
// one at 10. Returns null for a null address, an empty list, or when no range starts early enough.
const QVVMDebugSourceRange* QVVMFunction::TryGetDebugSourceRefFromCodePos(const uint8* address) const {
    if (!address || mpDebugSourceRangesBegin == mpDebugSourceRangesEnd)
        return nullptr;
    const uintptr offset = (uintptr)address - (uintptr)mpBytecode;
    const QVVMDebugSourceRange* best = nullptr;
    for (const QVVMDebugSourceRange* p = mpDebugSourceRangesBegin; p != mpDebugSourceRangesEnd; ++p) {
        if (p->mOffset <= offset && (!best || p->mOffset >= best->mOffset))
            best = p;
    }
    return best;
}

///////////////////////////////////////////////////////////////////////////////

QVVMThreadWaitQueue::~QVVMThreadWaitQueue() {
    // Waiting threads are unlinked but not woken: they stay suspended with their frames, and no
    // longer point at this queue.
    Reset();
}

// The list is circular and the queue itself is its end marker, so reaching the queue's own link
// means there is no thread.
QVVMThread* QVVMThreadWaitQueue::Thread(QVVMThreadLink* link) const {
    return link == this ? nullptr : static_cast<QVVMThread*>(link);
}

void QVVMThreadWaitQueue::Reset() {
    while (Pop()) {
    }
}

// Adds at the tail. The thread must not be in a queue already, because its old links are
// overwritten without mending its former neighbours.
void QVVMThreadWaitQueue::Append(QVVMThread& thread) {
    thread.mpPrev = mpPrev;
    thread.mpNext = this;
    mpPrev->mpNext = &thread;
    mpPrev = &thread;
    thread.mpWaitQueue = this;
}

// Needs no queue argument, since the neighbours' links are enough. The thread is left linked to
// itself with a null mpWaitQueue, which is what other code tests before unlinking.
void QVVMThreadWaitQueue::Unlink(QVVMThread& thread) {
    thread.mpPrev->mpNext = thread.mpNext;
    thread.mpNext->mpPrev = thread.mpPrev;
    thread.mpNext = thread.mpPrev = &thread;
    thread.mpWaitQueue = nullptr;
}

// Moves the thread here from whatever queue it was in. The abort callback is cleared, so one meant
// for this wait has to be set after this call.
void QVVMThreadWaitQueue::Suspend(QVVMThread& thread) {
    if (thread.mpWaitQueue)
        Unlink(thread);
    Append(thread);
    thread.mbSuspended = true;
    thread.mpAbortCallback = nullptr;
}

QVVMThread* QVVMThreadWaitQueue::GetNext() const {
    return Thread(mpNext);
}

QVVMThread* QVVMThreadWaitQueue::Pop() {
    QVVMThread* thread = GetNext();
    if (thread)
        Unlink(*thread);
    return thread;
}

// Expects the thread to be out of the queue already. Run executes script code before returning,
// and that code may suspend the thread again or change the queue.
void QVVMThreadWaitQueue::Wake(QVVMThread& thread) {
    thread.mbSuspended = false;
    thread.mpAbortCallback = nullptr;
    if (!thread.mFrames.empty())
        thread.Run();
}

void QVVMThreadWaitQueue::ResumeVoid() {
    if (QVVMThread* thread = Pop())
        Wake(*thread);
}

void QVVMThreadWaitQueue::ResumeInt(sint32 value) {
    if (QVVMThread* thread = Pop()) {
        // Must come before Wake: SetResumeInt ignores a thread that is not suspended, and the
        // script reads the value as soon as it runs.
        thread->SetResumeInt(value);
        Wake(*thread);
    }
}

void QVVMThreadWaitQueue::TransferNext(QVVMThreadWaitQueue& other) {
    if (QVVMThread* thread = Thread(mpPrev)) {
        Unlink(*thread);
        other.Append(*thread);
    }
}

// Popping from the head and appending at the tail keeps the waiting order, and the threads remain
// suspended. The other queue must be a different one, or the loop would never run dry.
void QVVMThreadWaitQueue::TransferAll(QVVMThreadWaitQueue& other) {
    while (QVVMThread* thread = Pop())
        other.Append(*thread);
}

///////////////////////////////////////////////////////////////////////////////

QVVMThread::~QVVMThread() {
    if (mpWaitQueue)
        QVVMThreadWaitQueue::Unlink(*this);
}

// Registers the thread and zeroes its variables. Unlike Reset, this discards a pending abort
// callback without calling it.
void QVVMThread::Init(QVVMDomain& domain) {
    mpDomain = &domain;
    mIndex = (uint32)domain.mThreads.size();
    domain.mThreads.push_back(this);
    mThreadVariables.clear();
    mThreadVariables.resize(domain.mThreadVariableCount, 0);
    mbSuspended = false;
    if (mpWaitQueue)
        QVVMThreadWaitQueue::Unlink(*this);
    mpAbortCallback = nullptr;
    DropFrames();
}

// The generation lets an Execute call still on the C++ stack notice that its frames were dropped,
// even if new ones have since been pushed.
void QVVMThread::DropFrames() {
    mFrames.clear();
    ++mFrameGeneration;
}

void QVVMThread::Reset() {
    mbSuspended = false;
    DropFrames();
    if (mpWaitQueue)
        QVVMThreadWaitQueue::Unlink(*this);
    // Called last and cleared first, so the callback sees a thread that is already stopped and
    // unlinked, and cannot be called a second time for the same wait.
    if (QVVMThreadAbortCallback* callback = mpAbortCallback) {
        mpAbortCallback = nullptr;
        callback->mpFn(callback, *this);
    }
}

// A suspended thread is reset first, losing its old work. Otherwise the new frame goes on top of
// existing ones, starting at the top frame's saved stack position, and runs before they continue.
void QVVMThread::StartVoid(const QVVMFunction& function) {
    if (mbSuspended)
        Reset();
    uint32 base = 0;
    if (!mFrames.empty())
        base = mFrames.back().mSP;
    mFrames.push_back({&function, nullptr, base, base});
}

bool QVVMThread::RunVoid(const QVVMFunction& function) {
    StartVoid(function);
    return Run();
}

sint32 QVVMThread::RunInt(const QVVMFunction& function) {
    StartVoid(function);
    Run();
    // ReturnInt stores its value in the frame's first slot, which is slot 0 for a frame based at
    // 0. If the script suspends instead, this is merely whatever slot 0 holds at that moment.
    return mValueStack.empty() ? 0 : mValueStack[0];
}

bool QVVMThread::Resume() {
    mbSuspended = false;
    mpAbortCallback = nullptr;
    if (mFrames.empty())
        return true;
    return Run();
}

void QVVMThread::SetResumeInt(sint32 value) {
    if (!mbSuspended || mFrames.empty())
        return;
    // For a method with a result, the saved position lies just past the slot reserved for that
    // result, so sp - 1 is where the script expects the value.
    const uint32 sp = mFrames.back().mSP;
    if (sp > 0 && sp <= mValueStack.size())
        mValueStack[sp - 1] = value;
}

// Stops the script for good. The handler comes last, when the thread has no frames left.
void QVVMThread::RunAway(const char* functionName) {
    DropFrames();
    mbSuspended = false;
    if (mpDomain->mInfiniteLoopHandler)
        mpDomain->mInfiniteLoopHandler(functionName);
}

bool QVVMThread::Run() {
    QVVMDomain& domain = *mpDomain;
    // Runs can nest when an external method starts another thread, so the outer thread is put back
    // afterwards. The result is true when the thread has ended and false when it is suspended.
    QVVMThread* const previous = domain.mpCurrentThread;
    domain.mpCurrentThread = this;
    const bool finished = Execute();
    domain.mpCurrentThread = previous;
    return finished;
}

namespace {

// Wrapping arithmetic on the bit patterns: scripts see two's complement 32-bit integers.
inline sint32 Wrap(uint32 v) {
    // Callers compute in uint32 because signed overflow is undefined in C++: 0x7FFFFFFF + 1 gives
    // 0x80000000, read back as -2147483648.
    return (sint32)v;
}

// Operands follow a one-byte opcode and may be unaligned, so the bytes are copied rather than read
// through an int pointer.
inline sint32 ReadS32(const uint8* p) {
    uint32 v;
    memcpy(&v, p, 4);
    return (sint32)v;
}

}  // namespace

bool QVVMThread::Execute() {
    if (mFrames.empty())
        return true;

    QVVMDomain& domain = *mpDomain;
    // The domain may have gained thread variables since Init; existing values are kept and new
    // ones start at zero.
    if (mThreadVariables.size() < domain.mThreadVariableCount)
        mThreadVariables.resize(domain.mThreadVariableCount, 0);

    // Both budgets are local to this call, so a thread that suspends gets full ones when it
    // resumes.
    uint32 loopBudget = kLoopBudget;
    uint32 branchBudget = kBranchBudget;

    const QVVMFunction* fn;
    const uint8* pc;
    sint32* stack;
    sint32* locals;
    sint32* sp;

    // Enters the top frame: starts it when new, else picks up where it left off.
    const auto enter = [&]() -> bool {
        StackFrame& frame = mFrames.back();
        fn = frame.mpFunction;
        // The handlers below use operand bytes as indexes without checking them, so they depend on
        // this flag.
        if (!fn || !fn->mbValidated)
            return false;
        // A null mpResume marks a frame that has not started. The stack is grown to the function's
        // full frame size here, so pushes inside the function need no check. Growing can move the
        // storage, which is why the raw pointers are taken only afterwards.
        if (!frame.mpResume) {
            frame.mpResume = fn->mpBytecode;
            frame.mSP = frame.mBase + fn->mLocalSlots;
            const size_t needed = (size_t)frame.mBase + fn->mFrameSlots;
            if (mValueStack.size() < needed)
                mValueStack.resize(needed, 0);
            for (uint32 i = 0; i < fn->mLocalSlots; ++i)
                mValueStack[frame.mBase + i] = 0;
        }
        stack = mValueStack.data();
        locals = stack + frame.mBase;
        sp = stack + frame.mSP;
        pc = frame.mpResume;
        return true;
    };

    // A frame whose function never passed validation ends the thread.
    const auto abandon = [&]() {
        DropFrames();
        mbSuspended = false;
        return true;
    };

    if (!enter())
        return abandon();

    for (;;) {
        const QVVMOpcode op = (QVVMOpcode)*pc;
        switch (op) {
            case QVVMOpcode::Pop:
                --sp;
                ++pc;
                break;
            case QVVMOpcode::Dup:
                sp[0] = sp[-1];
                ++sp;
                ++pc;
                break;
            case QVVMOpcode::LoadGlobal:
                *sp++ = domain.mGlobalVariables[pc[1]];
                pc += 2;
                break;
            case QVVMOpcode::StoreGlobal:
                domain.mGlobalVariables[pc[1]] = *--sp;
                pc += 2;
                break;
            case QVVMOpcode::LoadLocal:
                *sp++ = locals[pc[1]];
                pc += 2;
                break;
            case QVVMOpcode::StoreLocal:
                locals[pc[1]] = *--sp;
                pc += 2;
                break;
            case QVVMOpcode::LoadSpecial:
                *sp++ = domain.mSpecialVariables[pc[1]];
                pc += 2;
                break;
            case QVVMOpcode::LoadThread:
                *sp++ = mThreadVariables[pc[1]];
                pc += 2;
                break;
            case QVVMOpcode::PushInt32:
                *sp++ = ReadS32(pc + 1);
                pc += 5;
                break;
            case QVVMOpcode::PushInt8:
                *sp++ = (sint8)pc[1];
                pc += 2;
                break;

// The left operand a lies below the right operand b; the result replaces a and the stack shrinks
// by one.
#define QV_VM_BINARY(name, expr)         \
    case QVVMOpcode::name: {             \
        const sint32 a = sp[-2];         \
        const sint32 b = sp[-1];         \
        sp[-2] = (expr);                 \
        --sp;                            \
        ++pc;                            \
        (void)a;                         \
        (void)b;                         \
        break;                           \
    }
                // Cases that C++ leaves undefined get fixed results. Division by zero gives 0, and
                // dividing by -1 negates with wrapping, so -2147483648 / -1 stays -2147483648. Mod
                // returns 0 for divisors -1, 0 and 1. Shift counts use their low five bits, so 33
                // shifts by 1.
                QV_VM_BINARY(Add, Wrap((uint32)a + (uint32)b))
                QV_VM_BINARY(Sub, Wrap((uint32)a - (uint32)b))
                QV_VM_BINARY(Mul, Wrap((uint32)a * (uint32)b))
                QV_VM_BINARY(Div, b == 0 ? 0 : b == -1 ? Wrap(0u - (uint32)a) : a / b)
                QV_VM_BINARY(Mod, (b >= -1 && b <= 1) ? 0 : a % b)
                QV_VM_BINARY(And, a & b)
                QV_VM_BINARY(Or, a | b)
                QV_VM_BINARY(Xor, a ^ b)
                QV_VM_BINARY(Sar, a >> (b & 31))
                QV_VM_BINARY(Shl, Wrap((uint32)a << (b & 31)))
                QV_VM_BINARY(LogicalAnd, (a != 0 && b != 0) ? 1 : 0)
                QV_VM_BINARY(LogicalOr, (a != 0 || b != 0) ? 1 : 0)
                QV_VM_BINARY(Lt, a < b ? 1 : 0)
                QV_VM_BINARY(Le, a <= b ? 1 : 0)
                QV_VM_BINARY(Gt, a > b ? 1 : 0)
                QV_VM_BINARY(Ge, a >= b ? 1 : 0)
                QV_VM_BINARY(Eq, a == b ? 1 : 0)
                QV_VM_BINARY(Ne, a != b ? 1 : 0)
#undef QV_VM_BINARY

            case QVVMOpcode::Not:
                sp[-1] = sp[-1] == 0 ? 1 : 0;
                ++pc;
                break;
            case QVVMOpcode::Neg:
                sp[-1] = Wrap(0u - (uint32)sp[-1]);
                ++pc;
                break;
            case QVVMOpcode::Com:
                sp[-1] = ~sp[-1];
                ++pc;
                break;

            // Branches: every taken backward one counts against the branch budget.
#define QV_VM_BRANCH(name, length, dispExpr, takenExpr)            \
    case QVVMOpcode::name: {                                       \
        const sint32 disp = (dispExpr);                            \
        const bool taken = (takenExpr);                            \
        pc += length;                                              \
        if (taken) {                                               \
            pc += disp;                                            \
            if (disp < 0 && --branchBudget == 0) {                 \
                RunAway(fn->mpName);                               \
                return true;                                       \
            }                                                      \
        }                                                          \
        break;                                                     \
    }
                // Displacements count from the end of the instruction: a JmpShort at offset 10
                // with -6 lands on 12 - 6 = 6. Conditional forms pop their value whether or not
                // they branch.
                QV_VM_BRANCH(JzShort, 2, (sint8)pc[1], *--sp == 0)
                QV_VM_BRANCH(JnzShort, 2, (sint8)pc[1], *--sp != 0)
                QV_VM_BRANCH(JmpShort, 2, (sint8)pc[1], true)
                QV_VM_BRANCH(Jz, 5, ReadS32(pc + 1), *--sp == 0)
                QV_VM_BRANCH(Jnz, 5, ReadS32(pc + 1), *--sp != 0)
                QV_VM_BRANCH(Jmp, 5, ReadS32(pc + 1), true)
#undef QV_VM_BRANCH

            case QVVMOpcode::LoopCheck:
                // Uses its own budget, apart from the one for branches and calls. The thread is
                // stopped on the check that brings it to zero.
                if (--loopBudget == 0) {
                    RunAway(fn->mpName);
                    return true;
                }
                ++pc;
                break;

            case QVVMOpcode::CallMethod:
            case QVVMOpcode::CallMethodInt:
            case QVVMOpcode::CallStatic:
            case QVVMOpcode::CallStaticInt: {
                const bool instance = op == QVVMOpcode::CallMethod || op == QVVMOpcode::CallMethodInt;
                const bool withResult = op == QVVMOpcode::CallMethodInt || op == QVVMOpcode::CallStaticInt;
                const QVVMExternalMethod& method = *fn->mpExternalMethods[pc[2]];
                // Index of the first slot passed to the method. With sp at slot 10, two arguments
                // and an instance, that is 7: the object in slot 7, the arguments in 8 and 9.
                const uint32 firstSlot = (uint32)(sp - stack) - pc[1] - (instance ? 1 : 0);
                // An index is kept instead of a reference because the method may push frames and
                // move the vector.
                const size_t frameIndex = mFrames.size() - 1;
                const uint32 generation = mFrameGeneration;

                // Saved before the call: the method may suspend this thread, or run threads
                // that grow their own stacks.
                pc += 3;
                mFrames[frameIndex].mpResume = pc;
                // The slot for the result counts as already filled, so a thread suspended by the
                // method resumes with it on the stack and SetResumeInt can overwrite it.
                mFrames[frameIndex].mSP = firstSlot + (withResult ? 1 : 0);

                const sint32 result = method.mpThunk(domain, stack + firstSlot);

                // A method that reset or restarted this thread leaves nothing to continue.
                if (generation != mFrameGeneration || mFrames.size() != frameIndex + 1)
                    return mFrames.empty();

                // The value stack may have been reallocated during the call, so all three pointers
                // are derived again.
                stack = mValueStack.data();
                locals = stack + mFrames[frameIndex].mBase;
                sp = stack + firstSlot;
                if (withResult)
                    *sp++ = result;
                // Tested after the result is stored; the frame was saved before the call, so
                // nothing more is needed to resume at the next instruction.
                if (mbSuspended)
                    return false;
                break;
            }

            case QVVMOpcode::CallFunction:
            case QVVMOpcode::CallFunctionInt: {
                const QVVMFunction* callee = domain.mFunctions[pc[2]];
                // Calls draw on the branch budget as well, so recursion without any backward
                // branch still ends, and kMaxFrames bounds its depth.
                if (--branchBudget == 0 || mFrames.size() >= kMaxFrames) {
                    RunAway(fn->mpName);
                    return true;
                }
                sp -= pc[1];
                const uint32 base = (uint32)(sp - stack);
                StackFrame& caller = mFrames.back();
                caller.mpResume = pc + 3;
                caller.mSP = base;
                // The result slot and the callee's first slot are the same. If base is 10, the
                // callee starts at slot 10, ReturnInt writes there, and the caller resumes with
                // its stack position at 11, the value on top.
                if (op == QVVMOpcode::CallFunctionInt) {
                    *sp = 0;
                    ++caller.mSP;
                }
                // The push may move the vector, so the caller reference must not be used from here
                // on.
                mFrames.push_back({callee, nullptr, base, base});
                if (!enter())
                    return abandon();
                break;
            }

            case QVVMOpcode::ReturnInt:
                // Slot 0 of this frame is where the caller, or RunInt for a frame based at 0,
                // picks up the value.
                locals[0] = sp[-1];
                [[fallthrough]];
            case QVVMOpcode::ReturnVoid: {
                mFrames.pop_back();
                if (mFrames.empty())
                    return true;
                // Reloads function, code position and stack pointers from the frame below, since
                // the callee may have caused the stack to move.
                enter();
                break;
            }

            default:
                // NoOp, and the codes above the instruction set, which validation keeps out.
                ++pc;
                break;
        }
    }
}
