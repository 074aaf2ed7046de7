// Device-script compiler: arbitrary text through CompileFile and CompileDeferred with a host
// that defines a class with methods, an object, special and thread variables, and binds every
// event as a deferred script; every compiled function then runs under the VM's budgets.
#include <devices/custom/vm/vmbinding.h>
#include <devices/custom/vm/vmbytecode.h>
#include <devices/custom/vm/vmcompiler.h>

#include <cstddef>
#include <cstdint>

namespace {

// Compiles the input as a script against a small host object, then runs the resulting functions
// one after another on a single thread. The object's state lasts for one input, so a value set by
// one function is seen by the next. Host definitions come before compilation, and functions run
// only if both compile steps succeed.
class FuzzDevice : public QVVMObject {
public:
    static const QVVMObjectClass kVMObjectClass;
    sint32 mValue = 0;

    sint32 VMCallGet() { return mValue; }
    void VMCallSet(sint32 v) { mValue = v; }
    void VMCallLog(const char* text) { mValue += text ? text[0] : 0; }
    void VMCallRun(const QVVMFunction* fn) { mValue += fn ? 1 : 0; }
    void VMCallWait(QVVMDomain& domain) { domain.mpCurrentThread->mbSuspended = true; }
    // Adds as unsigned because script operands can be any value: 0x7FFFFFFF + 1 wraps, where
    // signed addition would be undefined.
    static sint32 VMCallSum(sint32 a, sint32 b) { return (sint32)((uint32)a + (uint32)b); }
};

const QVVMExternalMethod kMethods[] = {
    QVVMBindMethod<&FuzzDevice::VMCallGet>("get"),
    QVVMBindMethod<&FuzzDevice::VMCallSet>("set"),
    QVVMBindMethod<&FuzzDevice::VMCallLog>("log"),
    QVVMBindMethod<&FuzzDevice::VMCallRun>("run"),
    QVVMBindMethod<&FuzzDevice::VMCallWait>("wait", kQVVMMethodSuspendSIOCommand),
    QVVMBindMethod<&FuzzDevice::VMCallSum>("sum"),
};

}  // namespace

// The count must match the entries in kMethods.
const QVVMObjectClass FuzzDevice::kVMObjectClass{"Device", kMethods, 6};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVVMDomain domain(1024);
    QVVMCompiler compiler(domain);
    FuzzDevice device;
    compiler.DefineSpecialVariable("value");
    compiler.DefineThreadVariable("tid");
    compiler.DefineObjectVariable("dev", &device, FuzzDevice::kVMObjectClass);
    // The value may be null, so it is tested before its type is read; a string takes the exception
    // path out of the compiler.
    compiler.DefineClass(FuzzDevice::kVMObjectClass, [](QVVMCompiler&, const char*, const QVVMDataValue* v) {
        if (v && v->GetType() == QVVMDataType::String)
            throw QVVMCompileError(*v, "no strings");
        return true;
    });
    compiler.SetBindEventHandler([](QVVMCompiler& c, const char* name, const QVVMScriptFragment& fragment) {
        // The event name's first letter picks the variant: "init" compiles as int without the
        // suspend flag, "sio" as void with it.
        return c.DeferCompile(name[0] == 'i' ? kQVVMTypeInt : kQVVMTypeVoid, fragment,
                              name[0] == 's' ? kQVVMMethodSuspendSIOCommand : 0, kQVVMConditionalMaskDebugRead) != nullptr;
    });
    compiler.SetOptionHandler([](QVVMCompiler&, const char*, const QVVMDataValue&) { return true; });

    // Deferred event scripts are queued during CompileFile, so CompileDeferred has to follow it.
    const bool ok = compiler.CompileFile((const char*)data, size) && compiler.CompileDeferred();
    (void)compiler.GetErrorLinePos();
    if (!ok)
        return 0;

    domain.mInfiniteLoopHandler = [](const char*) {};
    QVVMThread thread;
    thread.Init(domain);
    for (const QVVMFunction* fn : domain.mFunctions) {
        if (!fn->mbValidated)
            continue;
        bool finished = thread.RunVoid(*fn);
        // A function that keeps calling wait gets its first run plus three resumes, then is
        // abandoned.
        for (int resumes = 0; !finished && resumes < 3; ++resumes)
            finished = thread.Resume();
        // The thread is shared, so a function left suspended must be cleared before the next
        // starts.
        thread.Reset();
    }
    return 0;
}
