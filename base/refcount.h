// Intrusive reference counting: the counting interfaces, the implementations of the count,
// the shared-ownership pointer kqrefptr and the single-owner pointer kqautoptr.
#pragma once

#include <base/types.h>
#include <utility>

// AddRef and Release return the new count. Interfaces have no virtual destructor: an object
// is destroyed by its own last Release, never by deleting an interface pointer.
class IKQRefCount {
public:
    virtual int AddRef() = 0;
    virtual int Release() = 0;

protected:
    ~IKQRefCount() = default;
};

// Capability lookup: returns the object's interface with the given id, or null.
class IKQUnknown {
public:
    virtual void* AsInterface(uint32 id) = 0;

protected:
    ~IKQUnknown() = default;
};

class IKQRefUnknown : public IKQUnknown {
public:
    virtual int AddRef() = 0;
    virtual int Release() = 0;

protected:
    ~IKQRefUnknown() = default;
};

// Implements T's AddRef and Release with an atomic count that starts at 0; the last Release
// deletes the object through the virtual destructor added here. A copy starts with its own
// count of 0: the count belongs to the object, not to its value.
template<class T = IKQRefCount>
class kqrefcounted : public T {
public:
    kqrefcounted() = default;
    kqrefcounted(const kqrefcounted& src) : T(src) {}
    kqrefcounted& operator=(const kqrefcounted& src) {
        T::operator=(src);
        return *this;
    }
    virtual ~kqrefcounted() = default;

    virtual int AddRef() { return __atomic_add_fetch(&mRefCount, 1, __ATOMIC_RELAXED); }

    virtual int Release() {
        const int rc = __atomic_sub_fetch(&mRefCount, 1, __ATOMIC_ACQ_REL);
        if (!rc)
            delete this;
        return rc;
    }

protected:
    sint32 mRefCount = 0;  // atomic through the compiler's builtins (no <atomic> here)
};

// The same count for classes that implement no interface: AddRef and Release are not virtual,
// the destructor is.
class kqrefcount {
public:
    kqrefcount() = default;
    kqrefcount(const kqrefcount&) {}
    kqrefcount& operator=(const kqrefcount&) { return *this; }
    virtual ~kqrefcount() = default;

    int AddRef() { return __atomic_add_fetch(&mRefCount, 1, __ATOMIC_RELAXED); }

    int Release() {
        const int rc = __atomic_sub_fetch(&mRefCount, 1, __ATOMIC_ACQ_REL);
        if (!rc)
            delete this;
        return rc;
    }

protected:
    sint32 mRefCount = 0;  // atomic through the compiler's builtins (no <atomic> here)
};

// Holds one reference. Taking a raw pointer or copying adds a reference; reset, reassignment
// and destruction release the old object; moving transfers the reference untouched.
template<class T>
class kqrefptr {
public:
    kqrefptr() noexcept = default;
    kqrefptr(std::nullptr_t) noexcept {}

    kqrefptr(T* p) : mpObj(p) {
        if (p)
            p->AddRef();
    }

    kqrefptr(const kqrefptr& src) : mpObj(src.mpObj) {
        if (mpObj)
            mpObj->AddRef();
    }

    template<class U>
    kqrefptr(const kqrefptr<U>& src) : mpObj(src.get()) {
        if (mpObj)
            mpObj->AddRef();
    }

    kqrefptr(kqrefptr&& src) noexcept : mpObj(src.mpObj) { src.mpObj = nullptr; }

    template<class U>
    kqrefptr(kqrefptr<U>&& src) noexcept : mpObj(src.release()) {}

    ~kqrefptr() {
        if (mpObj)
            mpObj->Release();
    }

    kqrefptr& operator=(T* p) {
        // Add the new reference first so that assigning the held object keeps it alive.
        if (p)
            p->AddRef();
        T* old = mpObj;
        mpObj = p;
        if (old)
            old->Release();
        return *this;
    }

    kqrefptr& operator=(const kqrefptr& src) { return operator=(src.mpObj); }

    template<class U>
    kqrefptr& operator=(const kqrefptr<U>& src) {
        return operator=(src.get());
    }

    kqrefptr& operator=(kqrefptr&& src) noexcept {
        if (this != &src) {
            T* old = mpObj;
            mpObj = src.mpObj;
            src.mpObj = nullptr;
            if (old)
                old->Release();
        }
        return *this;
    }

    template<class U>
    kqrefptr& operator=(kqrefptr<U>&& src) noexcept {
        T* old = mpObj;
        mpObj = src.release();
        if (old)
            old->Release();
        return *this;
    }

    void reset() {
        if (T* old = mpObj) {
            mpObj = nullptr;
            old->Release();
        }
    }

    // Gives up the reference without releasing it; the caller now owns it.
    T* release() noexcept {
        T* p = mpObj;
        mpObj = nullptr;
        return p;
    }

    void swap(kqrefptr& other) noexcept { std::swap(mpObj, other.mpObj); }

    T* get() const noexcept { return mpObj; }
    T* operator->() const noexcept { return mpObj; }
    T& operator*() const noexcept { return *mpObj; }
    operator T*() const noexcept { return mpObj; }

private:
    T* mpObj = nullptr;
};

// Sole owner of one object: destruction and reset delete it. Movable, not copyable.
template<class T>
class kqautoptr {
public:
    kqautoptr() noexcept = default;
    kqautoptr(std::nullptr_t) noexcept {}
    explicit kqautoptr(T* p) noexcept : mpObj(p) {}
    kqautoptr(kqautoptr&& src) noexcept : mpObj(src.mpObj) { src.mpObj = nullptr; }
    kqautoptr(const kqautoptr&) = delete;
    kqautoptr& operator=(const kqautoptr&) = delete;

    ~kqautoptr() { delete mpObj; }

    kqautoptr& operator=(kqautoptr&& src) noexcept {
        if (this != &src)
            reset(src.release());
        return *this;
    }

    kqautoptr& operator=(T* p) {
        reset(p);
        return *this;
    }

    void reset(T* p = nullptr) {
        T* old = mpObj;
        mpObj = p;
        if (old != p)
            delete old;
    }

    T* release() noexcept {
        T* p = mpObj;
        mpObj = nullptr;
        return p;
    }

    void swap(kqautoptr& other) noexcept { std::swap(mpObj, other.mpObj); }

    T* get() const noexcept { return mpObj; }
    T* operator->() const noexcept { return mpObj; }
    T& operator*() const noexcept { return *mpObj; }
    operator T*() const noexcept { return mpObj; }

private:
    T* mpObj = nullptr;
};
