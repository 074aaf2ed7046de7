// Method binding records: what QVVMBindMethod derives from a member's signature (argument count,
// flags, the shared type lists) and how the generated thunks turn argument words into
// parameters, also when called from bytecode.
#include "vmassembler.h"

#include <devices/custom/vm/vmbinding.h>

#include <base/string.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using Op = QVVMOpcode;

// A second class without methods, so that an object parameter can have a class other than the
// receiver's and a wrong object index can be told from a right one.
class TestPoint : public QVVMObject {
public:
    static const QVVMObjectClass kVMObjectClass;
    sint32 mX = 0;
};

// A class whose methods cover every parameter kind.
class TestCounter : public QVVMObject {
public:
    static const QVVMObjectClass kVMObjectClass;

    sint32 mValue = 0;
    std::string mLog;

    sint32 VMCallGet() { return mValue; }
    // Subtracting the second argument makes the order of the words visible: 7 and 2 add 5, swapped
    // they would take 5 away.
    void VMCallAdd(sint32 a, sint32 b) { mValue += a - b; }
    sint32 VMCallAddPoint(TestPoint* p, sint32 scale) { return mValue + p->mX * scale; }
    void VMCallLog(const char* text, sint32 v) { mLog += std::string(text) + "=" + std::to_string(v) + ";"; }
    // A null function gives -1, which keeps a call with null apart from the 0 that a thunk returns
    // when it does not call the method.
    sint32 VMCallFunctionName(const QVVMFunction* fn) { return fn ? (sint32)strlen(fn->mpName) : -1; }
    // Sets the flag on the domain's current thread, so it needs a running thread; the tests reach
    // it through bytecode and not through Call(). The counter goes up before the stop and records
    // that the method ran.
    void VMCallSuspend(QVVMDomain& domain) {
        ++mValue;
        domain.mpCurrentThread->mbSuspended = true;
    }
    sint32 VMCallSame(sint32 a, sint32 b) { return a * 10 + b; }
    sint32 VMCallPeek(sint32 shift) const { return mValue >> shift; }

    static sint32 VMCallTwice(sint32 v) { return v * 2; }
    // A static method has no receiver, so the domain parameter is its way to leave a visible
    // result.
    static void VMCallRecord(sint32 v, QVVMDomain& domain) { domain.mGlobalVariables[0] = v; }
};

// The order must match the enum below and the rows of `expected`, since both index this table by
// position.
const QVVMExternalMethod kCounterMethods[] = {
    QVVMBindMethod<&TestCounter::VMCallGet>("get"),
    QVVMBindMethod<&TestCounter::VMCallAdd>("add"),
    QVVMBindMethod<&TestCounter::VMCallAddPoint>("add_point"),
    QVVMBindMethod<&TestCounter::VMCallLog>("log"),
    QVVMBindMethod<&TestCounter::VMCallFunctionName>("name_length"),
    QVVMBindMethod<&TestCounter::VMCallSuspend>("suspend", kQVVMMethodSuspendAny),
    QVVMBindMethod<&TestCounter::VMCallSame>("same"),
    QVVMBindMethod<&TestCounter::VMCallTwice>("twice"),
    QVVMBindMethod<&TestCounter::VMCallRecord>("record", kQVVMMethodUnsafe),
    QVVMBindMethod<&TestCounter::VMCallPeek>("peek"),
};
enum { kCounterGet, kCounterAdd, kCounterAddPoint, kCounterLog, kCounterNameLength, kCounterSuspend, kCounterSame, kCounterTwice, kCounterRecord, kCounterPeek };

const QVVMObjectClass TestCounter::kVMObjectClass{"Counter", kCounterMethods, std::size(kCounterMethods)};
const QVVMObjectClass TestPoint::kVMObjectClass{"Point", nullptr, 0};

TEST(VMBinding, RecordsFollowTheMemberSignatures) {
    struct Expect {
        const char* mName;
        uint32 mArgCount;
        uint32 mFlags;
        // The return type comes first, then one entry per counted argument, so the list is one
        // longer than mArgCount.
        std::vector<const QVVMTypeInfo*> mTypes;
    };
    // Neither the receiver nor a domain parameter counts as an argument: VMCallRecord(v, domain)
    // has 1 and VMCallAddPoint(p, scale) has 2. The static flag comes from the member itself and
    // is combined with the flags passed to QVVMBindMethod.
    const Expect expected[] = {
        {"get", 0, 0, {&kQVVMTypeInt}},
        {"add", 2, 0, {&kQVVMTypeVoid, &kQVVMTypeInt, &kQVVMTypeInt}},
        {"add_point", 2, 0, {&kQVVMTypeInt, &kQVVMTypeClass<TestPoint>, &kQVVMTypeInt}},
        {"log", 2, 0, {&kQVVMTypeVoid, &kQVVMTypeString, &kQVVMTypeInt}},
        {"name_length", 1, 0, {&kQVVMTypeInt, &kQVVMTypeFunctionPtr}},
        {"suspend", 0, 0xFF, {&kQVVMTypeVoid}},
        {"same", 2, 0, {&kQVVMTypeInt, &kQVVMTypeInt, &kQVVMTypeInt}},
        {"twice", 1, kQVVMMethodStatic, {&kQVVMTypeInt, &kQVVMTypeInt}},
        {"record", 1, kQVVMMethodStatic | kQVVMMethodUnsafe, {&kQVVMTypeVoid, &kQVVMTypeInt}},
        {"peek", 1, 0, {&kQVVMTypeInt, &kQVVMTypeInt}},
    };
    // This must stop the test on a mismatch, because the loop uses the same index for both tables.
    ASSERT_EQ(std::size(expected), TestCounter::kVMObjectClass.mMethodCount);
    for (size_t i = 0; i < std::size(expected); ++i) {
        const QVVMExternalMethod& m = kCounterMethods[i];
        SCOPED_TRACE(m.mpName);
        EXPECT_STREQ(expected[i].mName, m.mpName);
        EXPECT_EQ(expected[i].mArgCount, m.mArgCount);
        EXPECT_EQ(expected[i].mFlags, m.mFlags);
        EXPECT_NE(nullptr, m.mpThunk);
        for (size_t t = 0; t < expected[i].mTypes.size(); ++t)
            EXPECT_EQ(*expected[i].mTypes[t], *m.mpTypes[t]) << t;
    }
    // An object parameter's type points at its class; one list per signature.
    EXPECT_EQ(&TestPoint::kVMObjectClass, kCounterMethods[kCounterAddPoint].mpTypes[1]->mpClass);
    EXPECT_EQ(QVVMTypeKind::Object, kCounterMethods[kCounterAddPoint].mpTypes[1]->mKind);
    // Addresses are compared here, not contents: "same" takes and returns only ints and so shares
    // the list of that signature, while "add" has the same parameters but returns void and needs
    // another one.
    EXPECT_EQ(kCounterMethods[kCounterSame].mpTypes, (g_QVVMExternalMethodArgs<sint32, sint32, sint32>));
    EXPECT_EQ(kCounterMethods[kCounterTwice].mpTypes, (g_QVVMExternalMethodArgs<sint32, sint32>));
    EXPECT_NE(kCounterMethods[kCounterSame].mpTypes, kCounterMethods[kCounterAdd].mpTypes);
    EXPECT_NE(kCounterMethods[kCounterSame].mpThunk, kCounterMethods[kCounterAdd].mpThunk);
}

struct VMBindingCalls : ::testing::Test {
    QVVMDomain mDomain;
    TestCounter mCounter;
    TestPoint mPoint;
    QVVMFunction mNamed{};

    // Objects and strings share one index space, so the counter is 0, the point 1 and the string
    // 2. The tests write these numbers as argument words, and a changed order of registration
    // would break them.
    VMBindingCalls() {
        mDomain.mGlobalVariables.resize(2, 0);
        EXPECT_EQ(0u, mDomain.AddObject(&mCounter, TestCounter::kVMObjectClass));
        EXPECT_EQ(1u, mDomain.AddObject(&mPoint, TestPoint::kVMObjectClass));
        EXPECT_EQ(2u, mDomain.AddString("tick"));
        // The entry is the spare byte; the text follows it.
        EXPECT_STREQ("tick", (const char*)mDomain.mObjects[2] + 1);
        mNamed.mpName = "seven";
        mDomain.mFunctions.push_back(&mNamed);
        mCounter.mValue = 100;
        mPoint.mX = 3;
    }

    // The thunk gets a pointer without a length, so the caller must supply enough words: the
    // object index first for an instance method, then one word per counted argument.
    sint32 Call(int method, std::vector<sint32> words) {
        return kCounterMethods[method].mpThunk(mDomain, words.data());
    }
};

TEST_F(VMBindingCalls, ThunksUnpackTheWords) {
    EXPECT_EQ(100, Call(kCounterGet, {0}));
    // A void method's thunk returns 0; the effect shows in the counter, 100 + 7 - 2 = 105.
    EXPECT_EQ(0, Call(kCounterAdd, {0, 7, 2}));
    EXPECT_EQ(105, mCounter.mValue);
    EXPECT_EQ(105 + 3 * 4, Call(kCounterAddPoint, {0, 1, 4}));
    Call(kCounterLog, {0, 2, -9});
    EXPECT_EQ("tick=-9;", mCounter.mLog);
    EXPECT_EQ(5, Call(kCounterNameLength, {0, 0}));
    EXPECT_EQ(12, Call(kCounterSame, {0, 1, 2}));
    EXPECT_EQ(105 >> 2, Call(kCounterPeek, {0, 2}));
    // Static methods start at word 0; a trailing domain parameter takes no word.
    EXPECT_EQ(-18, Call(kCounterTwice, {-9}));
    Call(kCounterRecord, {77});
    EXPECT_EQ(77, mDomain.mGlobalVariables[0]);
}

TEST_F(VMBindingCalls, IndicesOutsideTheirTablesOrOfAnotherKindCallNothing) {
    // A point as the counter, a string as the receiver, the counter as a point, an object as
    // a string.
    EXPECT_EQ(0, Call(kCounterGet, {1}));
    // The counter holds 100, so a result of 0 can only mean that the method was not called.
    EXPECT_EQ(0, Call(kCounterGet, {2}));
    EXPECT_EQ(0, Call(kCounterAddPoint, {0, 0, 4}));
    Call(kCounterLog, {0, 1, 1});
    EXPECT_EQ("", mCounter.mLog);

    // The object table has three entries, which makes 3 the first index past its end; -1 checks
    // that a negative word is refused too.
    EXPECT_EQ(0, Call(kCounterGet, {3}));
    EXPECT_EQ(0, Call(kCounterGet, {-1}));
    Call(kCounterAdd, {5, 1, 0});
    EXPECT_EQ(100, mCounter.mValue);
    EXPECT_EQ(0, Call(kCounterAddPoint, {0, 7, 1}));
    Call(kCounterLog, {0, 9, 1});
    EXPECT_EQ("", mCounter.mLog);
    // One function is registered, so index 1 is outside the table. The result is 0 and not the -1
    // of a call with null.
    EXPECT_EQ(0, Call(kCounterNameLength, {0, 1}));
}

TEST_F(VMBindingCalls, BytecodeCallsThroughTheRecords) {
    QVVMThread thread;
    thread.Init(mDomain);
    // The method operand of a call instruction indexes this list, not kCounterMethods: 0 is add, 1
    // add_point, 2 twice, 3 suspend and 4 record.
    std::vector<const QVVMExternalMethod*> methods{&kCounterMethods[kCounterAdd], &kCounterMethods[kCounterAddPoint],
                                                   &kCounterMethods[kCounterTwice], &kCounterMethods[kCounterSuspend],
                                                   &kCounterMethods[kCounterRecord]};
    // counter.add(20, 5); g1 = counter.add_point(point, twice(5)); counter.suspend(); record(g1 + 1);
    VMAsm a;
    // The receiver is pushed below the arguments and left out of the count operand, so three
    // values go with a count of 2. The counter becomes 100 + 20 - 5 = 115.
    a.push(0).push(20).push(5).op(Op::CallMethod, 2, 0);
    // The static call takes the 5 from the top and leaves 10 there, which then serves as the
    // second argument of add_point above the receiver 0 and the point 1.
    a.push(0).push(1).push(5).op(Op::CallStaticInt, 1, 2).op(Op::CallMethodInt, 2, 1).op(Op::StoreGlobal, 1);
    a.push(0).op(Op::CallMethod, 0, 3);
    a.op(Op::LoadGlobal, 1).push(1).op(Op::Add).op(Op::CallStatic, 1, 4).op(Op::ReturnVoid);
    VMTestFunction fn("calls", a.finish(), 0, false, methods);
    ASSERT_EQ("", fn.Validate(mDomain));
    // Without the receiver below the arguments the call's count does not match the record.
    VMTestFunction wrong("wrong", VMAsm().push(20).push(5).op(Op::CallMethod, 1, 0).op(Op::ReturnVoid).finish(), 0, false, methods);
    EXPECT_EQ("Bytecode validation failed (argument count mismatch)", wrong.Validate(mDomain));

    // False means that the thread stopped before the function's end; the call to record has not
    // happened yet.
    EXPECT_FALSE(thread.RunVoid(fn.mFunction));
    // 115 from add plus 1 from suspend. The next check uses 115 because add_point ran before the
    // suspension.
    EXPECT_EQ(116, mCounter.mValue);
    EXPECT_EQ(115 + 3 * 10, mDomain.mGlobalVariables[1]);
    // Resuming continues behind the suspending call, so record stores 145 + 1 and the function
    // then reaches its return.
    EXPECT_TRUE(thread.Resume());
    EXPECT_EQ(146, mDomain.mGlobalVariables[0]);
}

}  // namespace
