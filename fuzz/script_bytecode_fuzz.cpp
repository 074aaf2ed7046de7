// Device-script bytecode: random code and random table sizes through the validator; every
// function that passes is run (and resumed a few times when it suspends) under the run budgets.
//
// Input: six header bytes (global, special and thread-variable counts, local slots, a mask of the
// methods in each function's table, function count and int-result bits), then the code, cut into
// equal pieces, one per function.
#include <devices/custom/vm/vmbinding.h>
#include <devices/custom/vm/vmbytecode.h>
#include <devices/custom/vm/vmdomain.h>

#include <base/string.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

class FuzzOther : public QVVMObject {
public:
    static const QVVMObjectClass kVMObjectClass;
};

class FuzzObject : public QVVMObject {
public:
    static const QVVMObjectClass kVMObjectClass;
    sint32 mValue = 0;

    sint32 VMCallGet() { return mValue; }
    void VMCallSet(sint32 v) { mValue = v; }
    sint32 VMCallMix(sint32 a, const char* text, const QVVMFunction* fn) {
        return a + (text ? text[0] : 0) + (fn && fn->mpName ? 1 : 0);
    }
    void VMCallWait(QVVMDomain& domain) { domain.mpCurrentThread->mbSuspended = true; }

    static sint32 VMCallSum(sint32 a, sint32 b) { return (sint32)((uint32)a + (uint32)b); }
    static void VMCallStore(sint32 v, QVVMDomain& domain) {
        if (!domain.mGlobalVariables.empty())
            domain.mGlobalVariables[0] = v;
    }
    static sint32 VMCallPoint(FuzzObject* o) { return o->mValue; }
    static void VMCallSleep() {}
};

const QVVMExternalMethod kMethods[] = {
    QVVMBindMethod<&FuzzObject::VMCallGet>("get"),
    QVVMBindMethod<&FuzzObject::VMCallSet>("set"),
    QVVMBindMethod<&FuzzObject::VMCallMix>("mix"),
    QVVMBindMethod<&FuzzObject::VMCallWait>("wait", kQVVMMethodSuspendAny),
    QVVMBindMethod<&FuzzObject::VMCallSum>("sum"),
    QVVMBindMethod<&FuzzObject::VMCallStore>("store"),
    QVVMBindMethod<&FuzzObject::VMCallPoint>("point"),
    QVVMBindMethod<&FuzzObject::VMCallSleep>("sleep"),
};

}  // namespace

const QVVMObjectClass FuzzObject::kVMObjectClass{"FuzzObject", kMethods, 8};
const QVVMObjectClass FuzzOther::kVMObjectClass{"FuzzOther", nullptr, 0};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6)
        return 0;
    const uint8 globals = data[0];
    const uint8 specials = data[1];
    const uint8 threadVars = data[2];
    const uint8 locals = data[3];
    const uint8 methodMask = data[4];
    const uint32 functionCount = 1 + (data[5] & 3);
    data += 6;
    size -= 6;

    QVVMDomain domain(1024);
    domain.mGlobalVariables.resize(globals, 0);
    domain.mSpecialVariables.resize(specials, 0);
    domain.mThreadVariableCount = threadVars;
    // Two objects of the class, one of another and a string.
    FuzzObject objects[2];
    FuzzOther other;
    domain.AddObject(&objects[0], FuzzObject::kVMObjectClass);
    domain.AddObject(&other, FuzzOther::kVMObjectClass);
    domain.AddObject(&objects[1], FuzzObject::kVMObjectClass);
    domain.AddString("text");
    uint32 runaways = 0;
    domain.mInfiniteLoopHandler = [&](const char*) { ++runaways; };

    std::vector<const QVVMExternalMethod*> methods;
    for (int i = 0; i < 8; ++i) {
        if (methodMask & (1 << i))
            methods.push_back(&kMethods[i]);
    }

    const size_t piece = size / functionCount;
    std::vector<std::unique_ptr<QVVMFunction>> functions;
    for (uint32 i = 0; i < functionCount; ++i) {
        auto fn = std::make_unique<QVVMFunction>();
        fn->mpName = "fuzzed";
        fn->mReturnType = (data[-1] & (4 << i)) ? kQVVMTypeInt : kQVVMTypeVoid;
        fn->mpBytecode = data + piece * i;
        fn->mBytecodeLength = (uint32)piece;
        fn->mLocalSlots = locals;
        fn->mpExternalMethods = methods.data();
        fn->mExternalMethodCount = (uint32)methods.size();
        domain.mFunctions.push_back(fn.get());
        functions.push_back(std::move(fn));
    }

    KQStringA error;
    for (auto& fn : functions)
        QVVMValidateFunction(*fn, domain, error);

    QVVMThread thread;
    thread.Init(domain);
    for (auto& fn : functions) {
        if (!fn->mbValidated)
            continue;
        bool finished = thread.RunVoid(*fn);
        for (int resumes = 0; !finished && resumes < 3; ++resumes) {
            thread.SetResumeInt(resumes);
            finished = thread.Resume();
        }
        thread.Reset();
    }
    return 0;
}
