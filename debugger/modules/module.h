// A debugger module: one symbol store bound to an address range of one debug target. The
// debugger keeps its modules in lookup order (the hardware registers first, then in the order
// they came); ids are never reused while the program runs.
//
// Reserved ids: 1 the kernel's variables, 2 the kernel ROM's entry points, 3 the math pack,
// 4 the hardware registers, 5 the user's own symbols; 6 is never handed out.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <debugger/symbols.h>

enum : uint32 {
    kQVDebuggerModule_KernelDB = 1,
    kQVDebuggerModule_Kernel = 2,
    kQVDebuggerModule_MathPack = 3,
    kQVDebuggerModule_Hardware = 4,
    kQVDebuggerModule_Manual = 5,
    kQVDebuggerModule_Reserved = 6,
    kQVDebuggerModule_FirstFree = 7,
};

// Storage with unsaved changes, as GetDirtyStorage reports it.
enum class QVDebuggerStorageId : uint32 {
    CustomSymbols = 0x100,  // the user's own symbols (module 5)
};

struct QVDebuggerModule {
    uint32 mId = 0;
    uint32 mTargetId = 0;
    uint32 mBase = 0;
    uint32 mSize = 0;  // an address a is covered when a - mBase (unsigned) is below it
    bool mbDirty = false;
    bool mbDeferred = false;  // the file is known, its symbols are not loaded yet
    bool mbDirectivesProcessed = false;
    kqrefptr<IQVSymbolStore> mpStore;
    // The same store when the module takes symbols one by one (custom modules); else null.
    IQVCustomSymbolStore* mpCustomStore = nullptr;
    KQStringA mShortName;  // the prefix before "!" of qualified names; may be empty
    KQStringA mName;
    KQStringW mPath;  // empty for built-in and custom modules
    kqfastvector<uint16> mUnopenableFiles;  // sorted ids of source files that failed to open

    bool Covers(uint32 address) const { return address - mBase < mSize; }
};
