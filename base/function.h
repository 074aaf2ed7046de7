// Type-erased, copyable function objects: the callback type of the program. A callable that is
// trivially copyable and fits in 16 bytes (typically a lambda capturing an object pointer) is
// kept inside the object and copied as plain bytes; any other callable lives on the heap.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// Operations on the 16 storage bytes of a function object that holds a callable needing
// management. An object whose manager is null holds its callable as plain bytes: copying and
// moving it copy the bytes, destroying it does nothing.
struct kqfuncmanager {
    void (*destroy)(void* storage);
    void (*copy)(void* dst, const void* src);
    void (*move)(void* dst, void* src);  // null: the storage bytes are simply taken over
};

inline constexpr size_t kKQFuncStorageSize = 16;

// True when a callable of type T is stored inline (no allocation, byte copies).
template<class T>
inline constexpr bool kqfunc_is_inline = std::is_trivially_copyable_v<T> &&
                                         sizeof(T) <= kKQFuncStorageSize &&
                                         alignof(T) <= alignof(void*);

// Manager of a heap-stored callable: the storage holds a T*.
template<class T>
struct kqfunc_heap_manager {
    static T* get(const void* storage) {
        T* p;
        memcpy(&p, storage, sizeof p);
        return p;
    }

    static void destroy(void* storage) { delete get(storage); }

    static void copy(void* dst, const void* src) {
        T* p = new T(*get(src));
        memcpy(dst, &p, sizeof p);
    }

    static constexpr kqfuncmanager kManager = {&destroy, &copy, nullptr};
};

// Signature-independent core: invoker, storage and manager, with copy, move, swap and clear.
class kqfuncbase {
public:
    explicit operator bool() const { return mpInvoker != nullptr; }

    void clear() {
        if (mpManager)
            mpManager->destroy(mStorage);
        mpInvoker = nullptr;
        mpManager = nullptr;
    }

protected:
    using invoker_type = void (*)();

    kqfuncbase() = default;

    kqfuncbase(const kqfuncbase& src) : mpInvoker(src.mpInvoker) {
        memcpy(mStorage, src.mStorage, sizeof mStorage);
        if (src.mpManager)
            src.mpManager->copy(mStorage, src.mStorage);
        mpManager = src.mpManager;
    }

    kqfuncbase(kqfuncbase&& src) noexcept : mpInvoker(src.mpInvoker) {
        memcpy(mStorage, src.mStorage, sizeof mStorage);
        if (src.mpManager && src.mpManager->move)
            src.mpManager->move(mStorage, src.mStorage);
        mpManager = src.mpManager;
        src.mpInvoker = nullptr;
        src.mpManager = nullptr;
    }

    // The source is copied before the current callable is destroyed, so a failed copy leaves
    // this object unchanged and a source owned by the current callable stays valid.
    kqfuncbase& operator=(const kqfuncbase& src) {
        if (this != &src) {
            unsigned char tmp[kKQFuncStorageSize];
            memcpy(tmp, src.mStorage, sizeof tmp);
            if (src.mpManager)
                src.mpManager->copy(tmp, src.mStorage);
            clear();
            take(tmp, src.mpInvoker, src.mpManager);
        }
        return *this;
    }

    kqfuncbase& operator=(kqfuncbase&& src) noexcept {
        if (this != &src) {
            unsigned char tmp[kKQFuncStorageSize];
            const kqfuncmanager* manager = src.mpManager;
            const invoker_type invoker = src.mpInvoker;
            relocate(tmp, src.mStorage, manager);
            src.mpInvoker = nullptr;
            src.mpManager = nullptr;
            clear();
            take(tmp, invoker, manager);
        }
        return *this;
    }

    ~kqfuncbase() { clear(); }

    void swap(kqfuncbase& other) noexcept {
        unsigned char tmp[kKQFuncStorageSize];
        relocate(tmp, mStorage, mpManager);
        relocate(mStorage, other.mStorage, other.mpManager);
        relocate(other.mStorage, tmp, mpManager);
        std::swap(mpInvoker, other.mpInvoker);
        std::swap(mpManager, other.mpManager);
    }

    // Moves a callable's storage bytes from src to dst using the manager's move entry if any.
    static void relocate(void* dst, void* src, const kqfuncmanager* manager) noexcept {
        memcpy(dst, src, kKQFuncStorageSize);
        if (manager && manager->move)
            manager->move(dst, src);
    }

    // Installs a callable that was relocated or copied into tmp; the object must be empty.
    void take(void* tmp, invoker_type invoker, const kqfuncmanager* manager) noexcept {
        relocate(mStorage, tmp, manager);
        mpInvoker = invoker;
        mpManager = manager;
    }

    invoker_type mpInvoker = nullptr;
    alignas(void*) unsigned char mStorage[kKQFuncStorageSize] = {};
    const kqfuncmanager* mpManager = nullptr;
};

template<class Signature>
class kqfunction;

template<class R, class... Args>
class kqfunction<R(Args...)> : public kqfuncbase {
    // Scalars travel to the invoker by value, everything else by reference.
    template<class A>
    using param_t = std::conditional_t<std::is_scalar_v<A>, A, A&&>;
    using invoker_fn = R (*)(const kqfunction&, param_t<Args>...);

public:
    kqfunction() = default;
    kqfunction(const kqfunction&) = default;
    kqfunction(kqfunction&&) noexcept = default;
    kqfunction& operator=(const kqfunction&) = default;
    kqfunction& operator=(kqfunction&&) noexcept = default;
    kqfunction(std::nullptr_t) noexcept {}
    kqfunction& operator=(std::nullptr_t) noexcept {
        clear();
        return *this;
    }

    template<class F, class T = std::decay_t<F>>
        requires(!std::is_same_v<T, kqfunction> && !std::is_member_pointer_v<T> &&
                 std::is_invocable_r_v<R, T&, Args...>)
    kqfunction(F&& f) {
        if constexpr (std::is_pointer_v<T> && std::is_pointer_v<std::remove_reference_t<F>>) {
            if (!f)
                return;  // a null function pointer gives an empty object
        }

        if constexpr (kqfunc_is_inline<T>) {
            ::new (static_cast<void*>(mStorage)) T(std::forward<F>(f));
            mpInvoker = reinterpret_cast<invoker_type>(&invoke_inline<T>);
        } else {
            T* p = new T(std::forward<F>(f));
            memcpy(mStorage, &p, sizeof p);
            mpInvoker = reinterpret_cast<invoker_type>(&invoke_heap<T>);
            mpManager = &kqfunc_heap_manager<T>::kManager;
        }
    }

    // The object must not be empty.
    R operator()(Args... args) const {
        return reinterpret_cast<invoker_fn>(mpInvoker)(*this, std::forward<Args>(args)...);
    }

    void swap(kqfunction& other) noexcept { kqfuncbase::swap(other); }

private:
    template<class T>
    static R call(T& obj, param_t<Args>... args) {
        if constexpr (std::is_void_v<R>)
            obj(std::forward<Args>(args)...);
        else
            return obj(std::forward<Args>(args)...);
    }

    // Like any function object, the callable may change its own state even when called
    // through a const reference.
    template<class T>
    static R invoke_inline(const kqfunction& f, param_t<Args>... args) {
        T& obj = *std::launder(reinterpret_cast<T*>(const_cast<unsigned char*>(f.mStorage)));
        return call<T>(obj, std::forward<Args>(args)...);
    }

    template<class T>
    static R invoke_heap(const kqfunction& f, param_t<Args>... args) {
        return call<T>(*kqfunc_heap_manager<T>::get(f.mStorage), std::forward<Args>(args)...);
    }
};
