// The script VM on hand-assembled functions: arithmetic on 32-bit wrap-around values, calls and
// results, the two runaway budgets and the frame limit, suspension through methods, nested runs,
// and the wait queues.
#include "vmassembler.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <base/string.h>

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>

namespace {

using Op = QVVMOpcode;

// A domain with global slots and an infinite-loop handler that records the names it gets.
struct VMRuntime : ::testing::Test {
    QVVMDomain mDomain;
    std::vector<std::unique_ptr<VMTestFunction>> mFunctions;
    std::vector<std::string> mRunaways;
    QVVMThread mThread;

    VMRuntime() {
        mDomain.mGlobalVariables.resize(4, 0);
        mDomain.mInfiniteLoopHandler = [this](const char* name) { mRunaways.push_back(name); };
        mThread.Init(mDomain);
    }

    // Adds a function to the domain's table (its index is the order of adding) without code;
    // Define fills it in and validates it.
    QVVMFunction& Declare(const char* name, bool returnsInt = false) {
        mFunctions.push_back(std::make_unique<VMTestFunction>(name, std::vector<uint8>{}, 0, returnsInt));
        mDomain.mFunctions.push_back(&mFunctions.back()->mFunction);
        return mFunctions.back()->mFunction;
    }
    QVVMFunction& Define(QVVMFunction& fn, const VMAsm& a, uint32 locals = 0,
                         std::vector<const QVVMExternalMethod*> methods = {}) {
        for (auto& f : mFunctions) {
            if (&f->mFunction != &fn)
                continue;
            f->mCode = a.finish();
            f->mMethods = std::move(methods);
            fn.mpBytecode = f->mCode.data();
            fn.mBytecodeLength = (uint32)f->mCode.size();
            fn.mLocalSlots = locals;
            fn.mpExternalMethods = f->mMethods.data();
            fn.mExternalMethodCount = (uint32)f->mMethods.size();
        }
        KQStringA error;
        EXPECT_TRUE(QVVMValidateFunction(fn, mDomain, error)) << error.c_str();
        return fn;
    }
    QVVMFunction& Add(const char* name, const VMAsm& a, bool returnsInt = false, uint32 locals = 0,
                      std::vector<const QVVMExternalMethod*> methods = {}) {
        return Define(Declare(name, returnsInt), a, locals, std::move(methods));
    }
};

// Binary operators on (a, b), as a function that pushes both and returns the result.
TEST_F(VMRuntime, BinaryArithmetic) {
    struct Case {
        Op mOp;
        sint32 mA, mB, mResult;
    };
    const Case cases[] = {
        {Op::Add, INT_MAX, 1, INT_MIN},
        {Op::Sub, INT_MIN, 1, INT_MAX},
        {Op::Mul, 0x10000, 0x10000, 0},
        {Op::Mul, INT_MIN, -1, INT_MIN},
        {Op::Mul, -7, 6, -42},
        {Op::Div, 7, 2, 3},
        {Op::Div, -7, 2, -3},
        {Op::Div, 7, 0, 0},
        {Op::Div, 7, -1, -7},
        {Op::Div, INT_MIN, -1, INT_MIN},
        {Op::Mod, 7, 3, 1},
        {Op::Mod, -7, 3, -1},
        {Op::Mod, 7, -3, 1},
        {Op::Mod, INT_MIN, -1, 0},
        {Op::Mod, 7, 0, 0},
        {Op::Mod, 7, 1, 0},
        {Op::And, 0x0FF0, 0x00FF, 0x00F0},
        {Op::Or, 0x0F00, 0x00F0, 0x0FF0},
        {Op::Xor, 0x0FF0, 0x00FF, 0x0F0F},
        {Op::Sar, -256, 4, -16},
        {Op::Sar, -256, 36, -16},  // by b & 31
        {Op::Sar, INT_MIN, -1, -1},
        {Op::Shl, 1, 31, INT_MIN},
        {Op::Shl, 3, 33, 6},
        {Op::Shl, -1, 32, -1},
        {Op::LogicalAnd, 3, 7, 1},
        {Op::LogicalAnd, 3, 0, 0},
        {Op::LogicalOr, 0, 0, 0},
        {Op::LogicalOr, 0, -5, 1},
        {Op::Lt, -1, 0, 1},
        {Op::Lt, 0, 0, 0},
        {Op::Le, 0, 0, 1},
        {Op::Gt, INT_MAX, INT_MIN, 1},
        {Op::Ge, -1, 0, 0},
        {Op::Eq, 5, 5, 1},
        {Op::Ne, 5, 5, 0},
    };
    for (const Case& c : cases) {
        VMAsm a;
        a.push(c.mA).push(c.mB).op(c.mOp).op(Op::ReturnInt);
        const QVVMFunction& fn = Add("binary", a, true);
        EXPECT_EQ(c.mResult, mThread.RunInt(fn)) << (int)c.mOp << " " << c.mA << " " << c.mB;
        EXPECT_EQ(c.mResult, mThread.mValueStack[0]);
    }
}

// Random stack programs from an independent model of the operators, run in the VM.
TEST_F(VMRuntime, RandomProgramsMatchTheModel) {
    const std::map<std::string, Op> ops = {
        {"Add", Op::Add}, {"Sub", Op::Sub}, {"Mul", Op::Mul}, {"Div", Op::Div}, {"Mod", Op::Mod},
        {"And", Op::And}, {"Or", Op::Or}, {"Xor", Op::Xor}, {"Sar", Op::Sar}, {"Shl", Op::Shl},
        {"LogicalAnd", Op::LogicalAnd}, {"LogicalOr", Op::LogicalOr}, {"Lt", Op::Lt}, {"Le", Op::Le},
        {"Gt", Op::Gt}, {"Ge", Op::Ge}, {"Eq", Op::Eq}, {"Ne", Op::Ne}, {"Neg", Op::Neg}, {"Com", Op::Com},
        {"Not", Op::Not}, {"Dup", Op::Dup},
    };
    std::string output;
    ASSERT_EQ(0, QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/vm_model.py 140 3000", &output));
    std::istringstream lines(output);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        long long expected = 0;
        fields >> expected;
        VMAsm a;
        std::string token;
        while (fields >> token) {
            if (token[0] == 'p')
                a.push((sint32)std::stoll(token.substr(1)));
            else
                a.op(ops.at(token));
        }
        a.op(Op::ReturnInt);
        ASSERT_EQ((sint32)expected, mThread.RunInt(Add("model", a, true))) << line;
        ++count;
    }
    EXPECT_EQ(3000, count);
}

TEST_F(VMRuntime, UnaryArithmeticAndStackOps) {
    struct Case {
        Op mOp;
        sint32 mA, mResult;
    };
    const Case cases[] = {
        {Op::Neg, 5, -5}, {Op::Neg, INT_MIN, INT_MIN}, {Op::Com, 0, -1},
        {Op::Not, 0, 1},  {Op::Not, -3, 0},          {Op::NoOp, 9, 9},
    };
    for (const Case& c : cases) {
        VMAsm a;
        a.push(c.mA).op(c.mOp).op(Op::ReturnInt);
        EXPECT_EQ(c.mResult, mThread.RunInt(Add("unary", a, true))) << (int)c.mOp;
    }

    // Dup, Pop and the stores and loads of every variable kind.
    mDomain.mSpecialVariables.push_back(40);
    mDomain.mThreadVariableCount = 1;
    VMAsm a;
    a.push(100000).op(Op::Dup).op(Op::StoreGlobal, 2).op(Op::StoreLocal, 1);
    a.op(Op::LoadLocal, 1).op(Op::LoadGlobal, 2).op(Op::Add);
    a.op(Op::LoadSpecial, 0).op(Op::Add).op(Op::LoadThread, 0).op(Op::Add);
    a.push(-1).op(Op::Pop).op(Op::ReturnInt);
    const QVVMFunction& fn = Add("vars", a, true, 2);
    EXPECT_EQ(200040, mThread.RunInt(fn));
    EXPECT_EQ(100000, mDomain.mGlobalVariables[2]);
    // The thread variable the thread gained after its Init reads 0; a set one is read back.
    mThread.mThreadVariables[0] = 3;
    EXPECT_EQ(200043, mThread.RunInt(fn));
}

TEST_F(VMRuntime, BranchesTakeTheirDisplacements) {
    // sum of 1..10 with a counted loop over both short and long branches.
    VMAsm a;
    a.push(10).op(Op::StoreLocal, 0);
    a.label(0).op(Op::LoadLocal, 0).branch(Op::JzShort, 1);
    a.op(Op::LoadLocal, 1).op(Op::LoadLocal, 0).op(Op::Add).op(Op::StoreLocal, 1);
    a.op(Op::LoadLocal, 0).push(1).op(Op::Sub).op(Op::StoreLocal, 0);
    a.push(1).branch(Op::Jnz, 0);
    a.label(1).op(Op::LoadLocal, 1).op(Op::Dup).branch(Op::JnzShort, 2).op(Op::ReturnInt);
    a.label(2).push(0).branch(Op::Jz, 3).push(-1).op(Op::ReturnInt);
    a.label(3).branch(Op::JmpShort, 4).label(5).op(Op::ReturnInt).label(4).branch(Op::Jmp, 5);
    EXPECT_EQ(55, mThread.RunInt(Add("sum", a, true, 2)));
}

TEST_F(VMRuntime, ScriptCallsReturnIntoTheirResultSlot) {
    QVVMFunction& five = Declare("five", true);
    QVVMFunction& setter = Declare("setter");
    // The callee's locals start at 0 and sit above the caller's values; leftovers are dropped.
    Define(five, VMAsm().op(Op::LoadLocal, 0).push(5).op(Op::Add).push(9).op(Op::ReturnInt), 1);
    Define(setter, VMAsm().push(3).push(4).op(Op::StoreGlobal, 0).op(Op::ReturnVoid));
    VMAsm a;
    a.push(77).op(Op::StoreLocal, 0).push(1000);
    a.op(Op::CallFunctionInt, 0, 0).op(Op::Add).op(Op::CallFunction, 0, 1);
    a.op(Op::LoadLocal, 0).op(Op::Add).op(Op::ReturnInt);
    EXPECT_EQ(1009 + 77, mThread.RunInt(Add("main", a, true, 1)));
    EXPECT_EQ(4, mDomain.mGlobalVariables[0]);
    EXPECT_TRUE(mThread.mFrames.empty());
    EXPECT_TRUE(mRunaways.empty());

    // RunInt of a function that returns 5: the value is slot 0 of the value stack.
    EXPECT_EQ(5, mThread.RunInt(Add("plain5", VMAsm().push(5).op(Op::ReturnInt), true)));
    EXPECT_EQ(5, mThread.mValueStack[0]);
}

TEST_F(VMRuntime, LoopBudgetStopsTheTenThousandthLoopCheck) {
    // loop { g0++; } as the compiler emits it.
    VMAsm a;
    a.label(0).op(Op::LoadGlobal, 0).push(1).op(Op::Add).op(Op::StoreGlobal, 0).op(Op::LoopCheck).branch(Op::Jmp, 0);
    const QVVMFunction& fn = Add("spinner", a);
    EXPECT_TRUE(mThread.RunVoid(fn));
    EXPECT_EQ(10000, mDomain.mGlobalVariables[0]);
    EXPECT_EQ(std::vector<std::string>{"spinner"}, mRunaways);
    EXPECT_TRUE(mThread.mFrames.empty());
    EXPECT_FALSE(mThread.mbSuspended);

    // 9,999 checks in one run are fine.
    VMAsm b;
    b.push(9999).op(Op::StoreLocal, 0);
    b.label(0).op(Op::LoopCheck).op(Op::LoadLocal, 0).push(1).op(Op::Sub).op(Op::Dup).op(Op::StoreLocal, 0).branch(Op::Jnz, 0);
    b.op(Op::ReturnVoid);
    EXPECT_TRUE(mThread.RunVoid(Add("bounded", b, false, 1)));
    EXPECT_EQ(1u, mRunaways.size());
}

sint32 g_SuspendCalls = 0;
sint32 SuspendCaller(QVVMDomain& domain, const sint32*) {
    ++g_SuspendCalls;
    domain.mpCurrentThread->mbSuspended = true;
    return 11;
}
const QVVMTypeInfo* const kIntNoArgs[] = {&kQVVMTypeInt};
const QVVMExternalMethod kSuspend{"pause", SuspendCaller, kIntNoArgs, 0, kQVVMMethodStatic | kQVVMMethodSuspendAny};

TEST_F(VMRuntime, ALoopThatSuspendsEveryIterationNeverRunsAway) {
    VMAsm a;
    a.label(0).op(Op::CallStaticInt, 0, 0).op(Op::StoreGlobal, 0).op(Op::LoopCheck).branch(Op::Jmp, 0);
    const QVVMFunction& fn = Add("sleeper", a, false, 0, {&kSuspend});
    g_SuspendCalls = 0;
    EXPECT_FALSE(mThread.RunVoid(fn));
    for (int i = 0; i < 25000; ++i)
        ASSERT_FALSE(mThread.Resume());
    EXPECT_EQ(25001, g_SuspendCalls);
    EXPECT_TRUE(mRunaways.empty());
    EXPECT_EQ(11, mDomain.mGlobalVariables[0]);

    // A resume value replaces the method's result.
    mThread.SetResumeInt(-4);
    EXPECT_FALSE(mThread.Resume());
    EXPECT_EQ(-4, mDomain.mGlobalVariables[0]);
}

TEST_F(VMRuntime, LoopsWithoutALoopCheckRunAwayOnTheBranchBudget) {
    // while (1) { g0++; }: each pass takes one backward branch.
    VMAsm a;
    a.label(0).op(Op::LoadGlobal, 0).push(1).op(Op::Add).op(Op::StoreGlobal, 0).branch(Op::JmpShort, 0);
    EXPECT_TRUE(mThread.RunVoid(Add("whileone", a)));
    EXPECT_EQ((sint32)QVVMThread::kBranchBudget, mDomain.mGlobalVariables[0]);
    EXPECT_EQ(std::vector<std::string>{"whileone"}, mRunaways);
    EXPECT_TRUE(mThread.mFrames.empty());

    // Forward branches do not count: a long straight run of them passes.
    VMAsm fwd;
    for (int i = 0; i < 20; ++i)
        fwd.branch(Op::Jmp, i).label(i);
    fwd.op(Op::ReturnVoid);
    EXPECT_TRUE(mThread.RunVoid(Add("forward", fwd)));
    EXPECT_EQ(1u, mRunaways.size());
}

TEST_F(VMRuntime, DoubleRecursionRunsAwayOnTheCallBudget) {
    // f: g1++; if (g0) { g0--; f(); f(); g0++; }  with g0 = 60: 2^60 calls, 60 frames deep.
    QVVMFunction& f = Declare("twice");
    VMAsm a;
    a.op(Op::LoadGlobal, 1).push(1).op(Op::Add).op(Op::StoreGlobal, 1);
    a.op(Op::LoadGlobal, 0).branch(Op::Jz, 0);
    a.op(Op::LoadGlobal, 0).push(1).op(Op::Sub).op(Op::StoreGlobal, 0);
    a.op(Op::CallFunction, 0, 0).op(Op::CallFunction, 0, 0);
    a.op(Op::LoadGlobal, 0).push(1).op(Op::Add).op(Op::StoreGlobal, 0);
    a.label(0).op(Op::ReturnVoid);
    Define(f, a);
    mDomain.mGlobalVariables[0] = 60;
    EXPECT_TRUE(mThread.RunVoid(f));
    // The first frame is not a call; the budget's last call is refused.
    EXPECT_EQ((sint32)QVVMThread::kBranchBudget, mDomain.mGlobalVariables[1]);
    EXPECT_EQ(std::vector<std::string>{"twice"}, mRunaways);
    EXPECT_TRUE(mThread.mFrames.empty());
}

TEST_F(VMRuntime, RecursionDeeperThanTheFrameLimitRunsAway) {
    QVVMFunction& outer = Declare("outer");
    QVVMFunction& deep = Declare("deep");
    VMAsm a;
    a.op(Op::LoadGlobal, 0).push(1).op(Op::Add).op(Op::StoreGlobal, 0).op(Op::CallFunction, 0, 1).op(Op::ReturnVoid);
    Define(deep, a);
    Define(outer, VMAsm().op(Op::CallFunction, 0, 1).op(Op::ReturnVoid));
    EXPECT_TRUE(mThread.RunVoid(outer));
    // outer plus 99 frames of deep; the call that would make frame 101 is refused.
    EXPECT_EQ(99, mDomain.mGlobalVariables[0]);
    EXPECT_EQ(std::vector<std::string>{"deep"}, mRunaways);
    EXPECT_TRUE(mThread.mFrames.empty());

    // 99 nested calls (100 frames) are allowed: g1 counts down the depth.
    QVVMFunction& counted = Declare("counted");
    VMAsm b;
    b.op(Op::LoadGlobal, 1).branch(Op::Jz, 0).op(Op::LoadGlobal, 1).push(1).op(Op::Sub).op(Op::StoreGlobal, 1);
    b.op(Op::CallFunction, 0, 2).label(0).op(Op::ReturnVoid);
    Define(counted, b);
    mDomain.mGlobalVariables[1] = 99;
    EXPECT_TRUE(mThread.RunVoid(counted));
    EXPECT_EQ(1u, mRunaways.size());
}

TEST_F(VMRuntime, FunctionsThatFailedValidationNeverRun) {
    QVVMFunction& bad = Declare("bad");
    VMTestFunction& holder = *mFunctions.back();
    holder.mCode = VMAsm().op(Op::StoreGlobal, 0).op(Op::ReturnVoid).finish();
    bad.mpBytecode = holder.mCode.data();
    bad.mBytecodeLength = (uint32)holder.mCode.size();
    KQStringA error;
    EXPECT_FALSE(QVVMValidateFunction(bad, mDomain, error));
    mDomain.mGlobalVariables[0] = 5;
    EXPECT_TRUE(mThread.RunVoid(bad));
    EXPECT_EQ(5, mDomain.mGlobalVariables[0]);
    EXPECT_TRUE(mThread.mFrames.empty());

    // A caller validated against a callee that is not yet runnable stops at the call.
    const QVVMFunction& caller = Add("caller", VMAsm().op(Op::CallFunction, 0, 0).push(9).op(Op::StoreGlobal, 0).op(Op::ReturnVoid));
    EXPECT_TRUE(mThread.RunVoid(caller));
    EXPECT_EQ(5, mDomain.mGlobalVariables[0]);
}

// Methods that look at which thread is current and run another one to completion.
QVVMThread* g_Other = nullptr;
const QVVMFunction* g_OtherFn = nullptr;
std::vector<QVVMThread*> g_Seen;
sint32 RunOther(QVVMDomain& domain, const sint32*) {
    g_Seen.push_back(domain.mpCurrentThread);
    g_Other->RunVoid(*g_OtherFn);
    g_Seen.push_back(domain.mpCurrentThread);
    return 0;
}
sint32 NoteCurrent(QVVMDomain& domain, const sint32*) {
    g_Seen.push_back(domain.mpCurrentThread);
    return 0;
}
const QVVMTypeInfo* const kVoidNoArgs[] = {&kQVVMTypeVoid};
const QVVMExternalMethod kRunOther{"run_other", RunOther, kVoidNoArgs, 0, kQVVMMethodStatic};
const QVVMExternalMethod kNoteCurrent{"note", NoteCurrent, kVoidNoArgs, 0, kQVVMMethodStatic};

TEST_F(VMRuntime, NestedRunRestoresTheCurrentThread) {
    QVVMThread other;
    other.Init(mDomain);
    EXPECT_EQ(1u, other.mIndex);
    g_Other = &other;
    g_OtherFn = &Add("inner", VMAsm().op(Op::CallStatic, 0, 0).op(Op::ReturnVoid), false, 0, {&kNoteCurrent});
    g_Seen.clear();
    const QVVMFunction& outer = Add("outer", VMAsm().op(Op::CallStatic, 0, 0).op(Op::ReturnVoid), false, 0, {&kRunOther});
    QVVMThread* const before = mDomain.mpCurrentThread;
    EXPECT_TRUE(mThread.RunVoid(outer));
    EXPECT_EQ((std::vector<QVVMThread*>{&mThread, &other, &mThread}), g_Seen);
    EXPECT_EQ(before, mDomain.mpCurrentThread);
}

// A method that parks its caller in a queue; the value of a later ResumeInt becomes its result.
QVVMThreadWaitQueue* g_Queue = nullptr;
sint32 WaitInQueue(QVVMDomain& domain, const sint32*) {
    g_Queue->Suspend(*domain.mpCurrentThread);
    return -1;
}
const QVVMExternalMethod kWait{"wait", WaitInQueue, kIntNoArgs, 0, kQVVMMethodStatic | kQVVMMethodSuspendAny};

struct CountingAbort : QVVMThreadAbortCallback {
    int mCalls = 0;
    QVVMThread* mpThread = nullptr;
    CountingAbort() {
        mpFn = [](QVVMThreadAbortCallback* self, QVVMThread& thread) {
            auto* me = static_cast<CountingAbort*>(self);
            ++me->mCalls;
            me->mpThread = &thread;
        };
    }
};

TEST_F(VMRuntime, WaitQueues) {
    QVVMThreadWaitQueue queue, other;
    g_Queue = &queue;
    // g{slot} = wait(), as threads A, B and C with slots 0, 1 and 2.
    QVVMThread threads[3];
    const QVVMFunction* fns[3];
    for (int i = 0; i < 3; ++i) {
        threads[i].Init(mDomain);
        VMAsm a;
        a.op(Op::CallStaticInt, 0, 0).op(Op::StoreGlobal, (uint8)i).op(Op::ReturnVoid);
        fns[i] = &Add("waiter", a, false, 0, {&kWait});
        EXPECT_FALSE(threads[i].RunVoid(*fns[i]));
        EXPECT_EQ(&queue, threads[i].mpWaitQueue);
        EXPECT_TRUE(threads[i].mbSuspended);
    }
    EXPECT_EQ(&threads[0], queue.GetNext());

    // TransferNext moves the most recently queued thread (C).
    queue.TransferNext(other);
    EXPECT_EQ(&threads[2], other.GetNext());
    EXPECT_EQ(&other, threads[2].mpWaitQueue);

    // ResumeInt wakes the oldest (A) with the value as the method's result.
    queue.ResumeInt(42);
    EXPECT_EQ(42, mDomain.mGlobalVariables[0]);
    EXPECT_TRUE(threads[0].mFrames.empty());
    EXPECT_EQ(nullptr, threads[0].mpWaitQueue);

    // ResumeInt on a thread not marked suspended runs it without writing the value.
    threads[1].mbSuspended = false;
    queue.ResumeInt(43);
    EXPECT_EQ(-1, mDomain.mGlobalVariables[1]);
    EXPECT_TRUE(queue.IsEmpty());

    // TransferAll keeps the order; Pop leaves the flag; ResumeVoid keeps the method's result.
    EXPECT_FALSE(threads[0].RunVoid(*fns[0]));
    EXPECT_FALSE(threads[1].RunVoid(*fns[1]));
    queue.TransferAll(other);
    EXPECT_TRUE(queue.IsEmpty());
    QVVMThread* popped = other.Pop();
    EXPECT_EQ(&threads[2], popped);
    EXPECT_TRUE(popped->mbSuspended);
    EXPECT_EQ(nullptr, popped->mpWaitQueue);
    other.ResumeVoid();
    EXPECT_EQ(-1, mDomain.mGlobalVariables[0]);
    EXPECT_EQ(&threads[1], other.GetNext());

    // Reset takes a queued thread out of its queue.
    threads[1].Reset();
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_FALSE(threads[1].mbSuspended);
    EXPECT_TRUE(threads[1].mFrames.empty());

    // A sleeping thread (abort callback, no queue) fires its callback exactly once on Reset.
    EXPECT_FALSE(threads[2].RunVoid(*fns[2]));
    queue.Pop();  // a sleeper waits in no queue
    CountingAbort abort;
    threads[2].mpAbortCallback = &abort;
    threads[2].Reset();
    threads[2].Abort();
    EXPECT_EQ(1, abort.mCalls);
    EXPECT_EQ(&threads[2], abort.mpThread);
    EXPECT_EQ(nullptr, threads[2].mpAbortCallback);

    // Starting a suspended thread resets it first (its callback fires).
    CountingAbort second;
    EXPECT_FALSE(threads[2].RunVoid(*fns[2]));
    queue.Pop();
    threads[2].mpAbortCallback = &second;
    EXPECT_FALSE(threads[2].RunVoid(*fns[2]));
    EXPECT_EQ(1, second.mCalls);
    EXPECT_EQ(1u, threads[2].mFrames.size());
    queue.Reset();
    EXPECT_EQ(nullptr, threads[2].mpWaitQueue);
}

// Clearing the domain (a description reloaded) resets its threads: a suspended thread leaves its
// queue and keeps no frame pointing at the functions that went.
TEST_F(VMRuntime, ClearResetsTheDomainsThreads) {
    QVVMThreadWaitQueue queue;
    g_Queue = &queue;
    VMAsm a;
    a.op(Op::CallStaticInt, 0, 0).op(Op::StoreGlobal, 0).op(Op::ReturnVoid);
    const QVVMFunction& fn = Add("waiter", a, false, 0, {&kWait});
    ASSERT_FALSE(mThread.RunVoid(fn));
    CountingAbort abort;
    mThread.mpAbortCallback = &abort;
    mDomain.Clear();
    EXPECT_TRUE(mThread.mFrames.empty());
    EXPECT_FALSE(mThread.mbSuspended);
    EXPECT_EQ(nullptr, mThread.mpWaitQueue);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(1, abort.mCalls);
    EXPECT_TRUE(mThread.Run());
}

}  // namespace

namespace {

TEST(VMFunction, DebugSourceEntryForACodeAddress) {
    const uint8 code[16] = {};
    const QVVMDebugSourceRange entries[] = {{2, 10}, {5, 11}, {9, 12}};
    QVVMFunction fn{};
    fn.mpBytecode = code;
    fn.mBytecodeLength = 16;
    EXPECT_EQ(nullptr, fn.TryGetDebugSourceRefFromCodePos(code + 3));  // no entries
    fn.mpDebugSourceRangesBegin = entries;
    fn.mpDebugSourceRangesEnd = entries + 3;
    EXPECT_EQ(nullptr, fn.TryGetDebugSourceRefFromCodePos(nullptr));
    EXPECT_EQ(nullptr, fn.TryGetDebugSourceRefFromCodePos(code + 1));  // before every entry
    const std::pair<int, uint16> lines[] = {{2, 10}, {4, 10}, {5, 11}, {8, 11}, {9, 12}, {15, 12}};
    for (const auto& [offset, line] : lines) {
        const QVVMDebugSourceRange* e = fn.TryGetDebugSourceRefFromCodePos(code + offset);
        ASSERT_NE(nullptr, e) << offset;
        EXPECT_EQ(line, e->mLine) << offset;
    }
}

TEST(VMDomain, ClearEmptiesEveryTable) {
    QVVMDomain domain;
    QVVMObject object;
    static const QVVMObjectClass kClass{"C", nullptr, 0};
    domain.AddObject(&object, kClass);
    domain.AddString("s");
    domain.mGlobalVariables.push_back(1);
    domain.mSpecialVariables.push_back(1);
    domain.mGlobalVariableNames.push_back("g");
    domain.mThreadVariableCount = 3;
    QVVMFunction fn{};
    domain.mFunctions.push_back(&fn);
    QVVMThread thread;
    thread.Init(domain);
    EXPECT_EQ(3u, thread.mThreadVariables.size());
    EXPECT_NE(0u, domain.mArena.GetTotalAllocatedSize());
    domain.Clear();
    EXPECT_TRUE(domain.mObjects.empty() && domain.mObjectClasses.empty() && domain.mGlobalVariables.empty() &&
                domain.mSpecialVariables.empty() && domain.mGlobalVariableNames.empty() &&
                domain.mFunctions.empty() && domain.mThreads.empty());
    EXPECT_EQ(0u, domain.mThreadVariableCount);
    EXPECT_EQ(0u, domain.mArena.GetTotalAllocatedSize());
}

}  // namespace
