// Types shared by the device-script compiler, its bytecode and the VM: the type descriptors of
// script values, the class descriptors by which host objects become visible to scripts, and the
// records that bind a script method name to a host member function.
#pragma once

#include <base/types.h>
#include <cstddef>

class QVVMDomain;
struct QVVMObjectClass;

enum class QVVMTypeKind : uint8 {
    Void = 0,             // no value
    Int = 1,              // integer on the stack
    IntConst = 2,         // integer constant, no code yet
    IntGlobal = 3,        // global, special or thread integer slot
    IntLocal = 4,         // local integer slot
    Object = 5,           // object-table index on the stack
    ObjectGlobal = 6,     // variable whose slot holds an object-table index
    String = 7,           // string reference (object-table index) on the stack
    StringConst = 8,      // string literal, no code yet
    FunctionPointer = 9,  // function-table index on the stack; the value is the signature index
    Class = 10,           // a class name, for static calls only
};

struct QVVMTypeInfo {
    QVVMTypeKind mKind;
    sint32 mValue;  // constant value, slot or index, depending on the kind
    const QVVMObjectClass* mpClass;

    constexpr bool operator==(const QVVMTypeInfo& other) const {
        return mKind == other.mKind && mValue == other.mValue && mpClass == other.mpClass;
    }
};

inline constexpr QVVMTypeInfo kQVVMTypeVoid{QVVMTypeKind::Void, 0, nullptr};
inline constexpr QVVMTypeInfo kQVVMTypeInt{QVVMTypeKind::Int, 0, nullptr};
inline constexpr QVVMTypeInfo kQVVMTypeString{QVVMTypeKind::String, 0, nullptr};
inline constexpr QVVMTypeInfo kQVVMTypeFunctionPtr{QVVMTypeKind::FunctionPointer, 0, nullptr};

// Object parameter of class T (T::kVMObjectClass is its descriptor).
template<class T>
inline constexpr QVVMTypeInfo kQVVMTypeClass{QVVMTypeKind::Object, 0, &T::kVMObjectClass};

// Empty base of every object a script can hold.
class QVVMObject {};

// Entry point of a bound method: the domain and the call's first argument word (for an instance
// method, word 0 is the receiver's object-table index). Void methods return 0.
using QVVMMethodThunk = sint32 (*)(QVVMDomain& domain, const sint32* args);

// Suspension mask (bits 0-7): the asynchronous contexts in which the method may suspend its caller.
inline constexpr uint32 kQVVMMethodSuspendMask = 0xFF;
inline constexpr uint32 kQVVMMethodSuspendAny = 0xFF;
inline constexpr uint32 kQVVMMethodSuspendSIOCommand = 0x02;
inline constexpr uint32 kQVVMMethodSuspendSIORaw = 0x04;
// Called on the class name, with no receiver word.
inline constexpr uint32 kQVVMMethodStatic = 0x100;
// Compiles only when the host allows unsafe calls.
inline constexpr uint32 kQVVMMethodUnsafe = 0x200;

struct QVVMExternalMethod {
    const char* mpName;
    QVVMMethodThunk mpThunk;
    const QVVMTypeInfo* const* mpTypes;  // [0] result, [1..argc] parameters
    uint32 mArgCount;                    // script-visible parameters
    uint32 mFlags;

    constexpr bool IsStatic() const { return (mFlags & kQVVMMethodStatic) != 0; }
    constexpr const QVVMTypeInfo& GetResultType() const { return *mpTypes[0]; }
};

struct QVVMObjectClass {
    const char* mpClassName;
    const QVVMExternalMethod* mpMethods;
    size_t mMethodCount;
};
