// Binding of host member functions to script methods. A class lists its methods with
// QVVMBindMethod<&Class::VMCallName>("name", flags); the record carries a thunk generated from
// the member's signature, which turns the call's argument words into parameters:
//   int                    the word itself
//   T* (T a QVVMObject)    the object-table entry at that index
//   const char*            the text of the string stored at that index of the object table
//   const QVVMFunction*    the function-table entry at that index
//   QVVMDomain& (last)     the domain itself; takes no word and is not script-visible
// Instance methods receive the receiver's object index in word 0. Static member functions make
// static methods. Types and counts are checked by the compiler and the bytecode validator; a
// thunk still refuses an index outside its table and an object-table entry of another kind
// (another class, or a string for an object and back): the call then does nothing and yields 0.
#pragma once

#include <devices/custom/vm/vmdomain.h>
#include <tuple>
#include <type_traits>
#include <utility>

namespace qvvm_detail {

template<class T>
struct TypeOf;
template<>
struct TypeOf<void> {
    static constexpr const QVVMTypeInfo* kType = &kQVVMTypeVoid;
};
template<>
struct TypeOf<sint32> {
    static constexpr const QVVMTypeInfo* kType = &kQVVMTypeInt;
};
template<>
struct TypeOf<const char*> {
    static constexpr const QVVMTypeInfo* kType = &kQVVMTypeString;
};
template<>
struct TypeOf<const QVVMFunction*> {
    static constexpr const QVVMTypeInfo* kType = &kQVVMTypeFunctionPtr;
};
template<class T>
    requires std::is_base_of_v<QVVMObject, std::remove_const_t<T>>
struct TypeOf<T*> {
    static constexpr const QVVMTypeInfo* kType = &kQVVMTypeClass<std::remove_const_t<T>>;
};

// The script-visible parameters: all but a trailing QVVMDomain&.
template<class... A>
struct ScriptParams {
    using type = std::tuple<A...>;
    static constexpr bool kTakesDomain = false;
};
template<class... A>
    requires(sizeof...(A) > 0 && std::is_same_v<std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>, QVVMDomain&>)
struct ScriptParams<A...> {
    template<size_t... I>
    static auto Drop(std::index_sequence<I...>) -> std::tuple<std::tuple_element_t<I, std::tuple<A...>>...>;
    using type = decltype(Drop(std::make_index_sequence<sizeof...(A) - 1>()));
    static constexpr bool kTakesDomain = true;
};

// Converts one argument word; false when its index lies outside the table it names.
template<class T>
struct Arg;
template<>
struct Arg<sint32> {
    static bool Get(QVVMDomain&, sint32 word, sint32& out) {
        out = word;
        return true;
    }
};
template<>
struct Arg<const char*> {
    static bool Get(QVVMDomain& domain, sint32 word, const char*& out) {
        if ((uint32)word >= domain.mObjects.size() || (uint32)word >= domain.mObjectClasses.size() ||
            domain.mObjectClasses[word] || !domain.mObjects[word])
            return false;
        out = (const char*)domain.mObjects[word] + 1;
        return true;
    }
};
template<>
struct Arg<const QVVMFunction*> {
    static bool Get(QVVMDomain& domain, sint32 word, const QVVMFunction*& out) {
        if ((uint32)word >= domain.mFunctions.size())
            return false;
        out = domain.mFunctions[word];
        return true;
    }
};
template<class T>
    requires std::is_base_of_v<QVVMObject, std::remove_const_t<T>>
struct Arg<T*> {
    static bool Get(QVVMDomain& domain, sint32 word, T*& out) {
        if ((uint32)word >= domain.mObjects.size() || (uint32)word >= domain.mObjectClasses.size() ||
            domain.mObjectClasses[word] != &std::remove_const_t<T>::kVMObjectClass || !domain.mObjects[word])
            return false;
        out = static_cast<T*>(static_cast<QVVMObject*>(domain.mObjects[word]));
        return true;
    }
};

template<class R, class Tuple>
struct TypeList;
template<class R, class... A>
struct TypeList<R, std::tuple<A...>> {
    static constexpr const QVVMTypeInfo* const kTypes[] = {TypeOf<R>::kType, TypeOf<A>::kType...};
};

template<class R>
sint32 ToWord(R value) {
    if constexpr (std::is_same_v<R, bool>)
        return value ? 1 : 0;
    else
        return (sint32)value;
}

}  // namespace qvvm_detail

// The type list of a signature: entry 0 the result type, then the parameter types in order.
// One list exists per signature, shared by every method that has it.
template<class R, class... A>
inline constexpr const QVVMTypeInfo* const* g_QVVMExternalMethodArgs = qvvm_detail::TypeList<R, std::tuple<A...>>::kTypes;

namespace qvvm_detail {

// Thunk of a member of C (C void: a static member or free function) returning R with the
// parameters A. Instance methods find their receiver in word 0, the arguments after it.
template<class C, class R, class... A>
struct ThunkOf {
    using Params = ScriptParams<A...>;
    static constexpr bool kStatic = std::is_void_v<C>;
    static constexpr size_t kArgCount = std::tuple_size_v<typename Params::type>;
    static constexpr const QVVMTypeInfo* const* kTypes = TypeList<R, typename Params::type>::kTypes;

    template<auto M, size_t... I>
    static sint32 Call(QVVMDomain& domain, const sint32* words) {
        constexpr size_t kFirst = kStatic ? 0 : 1;
        std::conditional_t<kStatic, std::nullptr_t, C*> self{};
        if constexpr (!kStatic) {
            if (!Arg<C*>::Get(domain, words[0], self))
                return 0;
        }
        typename Params::type args;
        if (!(Arg<std::tuple_element_t<I, typename Params::type>>::Get(domain, words[kFirst + I], std::get<I>(args)) && ...))
            return 0;
        (void)words;
        (void)args;
        const auto invoke = [&]() -> R {
            if constexpr (kStatic) {
                if constexpr (Params::kTakesDomain)
                    return M(std::get<I>(args)..., domain);
                else
                    return M(std::get<I>(args)...);
            } else {
                if constexpr (Params::kTakesDomain)
                    return (self->*M)(std::get<I>(args)..., domain);
                else
                    return (self->*M)(std::get<I>(args)...);
            }
        };
        if constexpr (std::is_void_v<R>) {
            invoke();
            return 0;
        } else {
            return ToWord(invoke());
        }
    }

    template<auto M, size_t... I>
    static constexpr QVVMMethodThunk GetThunkFunction(std::index_sequence<I...>) {
        return &Call<M, I...>;
    }
};

}  // namespace qvvm_detail

template<class Signature>
struct QVVMThunk;
template<class C, class R, class... A>
struct QVVMThunk<R (C::*)(A...)> : qvvm_detail::ThunkOf<C, R, A...> {};
template<class C, class R, class... A>
struct QVVMThunk<R (C::*)(A...) const> : qvvm_detail::ThunkOf<const C, R, A...> {};
template<class R, class... A>
struct QVVMThunk<R (*)(A...)> : qvvm_detail::ThunkOf<void, R, A...> {};

// The method record of a member function (instance) or a static member function (static; the
// static flag is added). flags: the suspension mask and kQVVMMethodUnsafe.
template<auto Member>
constexpr QVVMExternalMethod QVVMBindMethod(const char* name, uint32 flags = 0) {
    using Thunk = QVVMThunk<decltype(Member)>;
    return QVVMExternalMethod{
        name,
        Thunk::template GetThunkFunction<Member>(std::make_index_sequence<Thunk::kArgCount>()),
        Thunk::kTypes,
        (uint32)Thunk::kArgCount,
        flags | (Thunk::kStatic ? kQVVMMethodStatic : 0),
    };
}
