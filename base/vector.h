// Growable arrays and array views.
//
// kqfastvector holds trivially copyable elements: storage moves with memcpy and its growth
// code is one out-of-line body per allocator, shared by every element type. kqvector holds
// elements with constructors and destructors and relocates them by move construction.
// kqvector_view is a non-owning pointer and count; kqblock a heap block with a size.
//
// Growth (observable through capacity()):
//   kqfastvector: one append into a full vector -> 2c + 1; appending n that do not fit ->
//                 n + 2c; resize to n past the capacity -> max(n, 2c); reserve(n) -> exactly n.
//   kqvector:     append into a full vector -> c + c/2, plus 1 while c/2 is 0 (0, 1, 2, 3, 4,
//                 6, 9, 13, ...); resize to n past the capacity -> at least n; reserve(n) -> n.
// Empty vectors hold three null pointers and never allocate. Allocation failure throws
// KQAllocationFailedException and leaves the vector as it was.
#pragma once

#include <base/allocator.h>
#include <base/types.h>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

// Untyped core of kqfastvector: the three pointers and the growth workers. Each worker
// reallocates to the capacity in its name (in elements of elemSize bytes), copies the used
// part and frees the old storage. They are instantiated once per allocator in vector.cpp.
class kqfastvector_base {
protected:
    kqfastvector_base() noexcept = default;

    template<class A>
    void _reserve_always(size_t n, size_t elemSize);  // exactly n
    template<class A>
    void _reserve_always_add_one(size_t elemSize);  // 2c + 1
    template<class A>
    void _reserve_always_add(size_t n, size_t elemSize);  // n + 2c
    template<class A>
    void _reserve_always_amortized(size_t n, size_t elemSize);  // max(n, 2c)

    // Common step of the four workers above. newCapacity must have room for the used part, which
    // is copied whole.
    template<class A>
    void _reallocate(size_t newCapacity, size_t elemSize);

    // Exchanges ownership of the storage only. Elements stay at their addresses, so pointers to
    // them remain valid but now belong to the other vector.
    void _swap(kqfastvector_base& other) noexcept {
        std::swap(mpBegin, other.mpBegin);
        std::swap(mpEnd, other.mpEnd);
        std::swap(mpEOS, other.mpEOS);
    }

    // Byte pointers, so offsets must be scaled by the element size by hand. The used part runs
    // from mpBegin up to mpEnd and the spare part from mpEnd up to mpEOS. All three are null
    // together until the first allocation.
    char* mpBegin = nullptr;
    char* mpEnd = nullptr;
    char* mpEOS = nullptr;
};

// Keeps including files from instantiating the workers, whose bodies are visible only in
// vector.cpp. Using kqfastvector with a further allocator needs a matching pair of lines, one here
// and one there, or the link fails.
extern template void kqfastvector_base::_reserve_always<kqmalloc_alloc>(size_t, size_t);
extern template void kqfastvector_base::_reserve_always_add_one<kqmalloc_alloc>(size_t);
extern template void kqfastvector_base::_reserve_always_add<kqmalloc_alloc>(size_t, size_t);
extern template void kqfastvector_base::_reserve_always_amortized<kqmalloc_alloc>(size_t, size_t);
extern template void kqfastvector_base::_reserve_always<kqaligned_alloc>(size_t, size_t);
extern template void kqfastvector_base::_reserve_always_add_one<kqaligned_alloc>(size_t);
extern template void kqfastvector_base::_reserve_always_add<kqaligned_alloc>(size_t, size_t);
extern template void kqfastvector_base::_reserve_always_amortized<kqaligned_alloc>(size_t, size_t);

// Typed layer over the byte core: it casts the pointers to T, constructs elements in place and
// decides when to call a growth worker. Private inheritance keeps the untyped workers out of reach
// of users.
template<class T, class A = kqmalloc_alloc>
class kqfastvector : private kqfastvector_base {
    // Growth, insert and erase move elements as raw bytes, and no destructor is run on removal.
    // Both are valid only for trivially copyable types.
    static_assert(std::is_trivially_copyable_v<T>, "kqfastvector needs trivially copyable elements");

public:
    using value_type = T;
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;

    kqfastvector() noexcept = default;

    // Default-initialised elements: trivial types are left unset.
    explicit kqfastvector(size_t n) { resize(n); }

    kqfastvector(const T* p, size_t n) { _assign(p, n); }
    kqfastvector(std::initializer_list<T> init) { _assign(init.begin(), init.size()); }
    kqfastvector(const kqfastvector& src) { _assign(src.data(), src.size()); }
    // The new vector starts with null pointers, so the swap leaves src empty with no storage.
    kqfastvector(kqfastvector&& src) noexcept { _swap(src); }

    ~kqfastvector() {
        if (mpBegin)
            A::deallocate(mpBegin);
    }

    // The self test matters because _assign empties the vector and then copies with memcpy, which
    // must not be given overlapping ranges. Existing storage is reused when src fits in it.
    kqfastvector& operator=(const kqfastvector& src) {
        if (this != &src)
            _assign(src.data(), src.size());
        return *this;
    }

    // The old storage passes to tmp and is freed on return, while src is left empty.
    // Self-assignment also works: tmp takes the storage out and the swap puts it back.
    kqfastvector& operator=(kqfastvector&& src) noexcept {
        kqfastvector tmp(std::move(src));
        _swap(tmp);
        return *this;
    }

    kqfastvector& operator=(std::initializer_list<T> init) {
        _assign(init.begin(), init.size());
        return *this;
    }

    void assign(const T* p, size_t n) { _assign(p, n); }

    size_t size() const noexcept { return (size_t)(end() - begin()); }
    // The storage is sized in whole elements, so mpEOS lies on an element boundary and the
    // difference is exact.
    size_t capacity() const noexcept { return (size_t)((const T*)mpEOS - begin()); }
    bool empty() const noexcept { return mpEnd == mpBegin; }

    T* data() noexcept { return begin(); }
    const T* data() const noexcept { return begin(); }
    T* begin() noexcept { return reinterpret_cast<T*>(mpBegin); }
    const T* begin() const noexcept { return reinterpret_cast<const T*>(mpBegin); }
    T* end() noexcept { return reinterpret_cast<T*>(mpEnd); }
    const T* end() const noexcept { return reinterpret_cast<const T*>(mpEnd); }
    const T* cbegin() const noexcept { return begin(); }
    const T* cend() const noexcept { return end(); }

    T& front() noexcept { return *begin(); }
    const T& front() const noexcept { return *begin(); }
    // The vector must not be empty: front() and back() do no check.
    T& back() noexcept { return end()[-1]; }
    const T& back() const noexcept { return end()[-1]; }
    T& operator[](size_t i) noexcept { return begin()[i]; }
    const T& operator[](size_t i) const noexcept { return begin()[i]; }

    void push_back(const T& v) {
        if (mpEnd == mpEOS) [[unlikely]] {
            const T tmp(v);  // v may be an element of this vector
            _reserve_always_add_one<A>(sizeof(T));
            ::new ((void*)end()) T(tmp);
        } else {
            ::new ((void*)end()) T(v);
        }
        mpEnd += sizeof(T);
    }

    template<class... Args>
    T& emplace_back(Args&&... args) {
        T* p;
        if (mpEnd == mpEOS) [[unlikely]] {
            // The arguments may refer to an element in the storage that growth is about to free,
            // so the value is built before reallocating.
            const T tmp(std::forward<Args>(args)...);
            _reserve_always_add_one<A>(sizeof(T));
            p = ::new ((void*)end()) T(tmp);
        } else {
            p = ::new ((void*)end()) T(std::forward<Args>(args)...);
        }
        mpEnd += sizeof(T);
        return *p;
    }

    void pop_back() noexcept { mpEnd -= sizeof(T); }

    T* insert(const T* pos, const T& v) {
        // pos is turned into an index because growth may move the storage and leave pos dangling.
        const size_t off = (size_t)(pos - begin());
        // Copied even when there is room: v may be an element of this vector, which the shift
        // below would overwrite.
        const T tmp(v);
        if (mpEnd == mpEOS) [[unlikely]]
            _reserve_always_add_one<A>(sizeof(T));
        T* p = begin() + off;
        // Opens a one-element gap. The ranges overlap, hence memmove; at end() the length is 0.
        memmove((void*)(p + 1), (const void*)p, (size_t)(mpEnd - (char*)p));
        ::new ((void*)p) T(tmp);
        mpEnd += sizeof(T);
        return p;
    }

    T* insert(const T* pos, const T* first, const T* last) {
        const size_t off = (size_t)(pos - begin());
        const size_t n = (size_t)(last - first);
        if (!n)
            return begin() + off;

        // Compared as integers because relational operators on pointers into unrelated arrays give
        // no specified result. A source that merely touches either end of the used part does not
        // count as inside.
        if ((uintptr)first < (uintptr)mpEnd && (uintptr)last > (uintptr)mpBegin) {
            // The source lies inside this vector, which is about to shift or move.
            const kqfastvector copy(first, n);
            // The copy has its own storage, so this second call takes the direct path below. pos
            // is rebuilt from off.
            return insert(begin() + off, copy.begin(), copy.end());
        }

        // Compares with the spare room, not the capacity. With size 3 and capacity 4, inserting 5
        // elements exceeds the 1 free slot and grows to 5 + 2 * 4 = 13.
        if (n > (size_t)((const T*)mpEOS - end()))
            _reserve_always_add<A>(n, sizeof(T));

        T* p = begin() + off;
        memmove((void*)(p + n), (const void*)p, (size_t)(mpEnd - (char*)p));
        // memcpy is enough here, since a source overlapping the used part was diverted above.
        memcpy((void*)p, (const void*)first, n * sizeof(T));
        mpEnd += n * sizeof(T);
        return p;
    }

    // pos must refer to an element, not end(). The tail slides down by one and the returned
    // pointer addresses the element that followed, or end() if the last one was erased.
    T* erase(const T* pos) noexcept {
        T* p = const_cast<T*>(pos);
        memmove((void*)p, (const void*)(p + 1), (size_t)(mpEnd - (char*)(p + 1)));
        mpEnd -= sizeof(T);
        return p;
    }

    T* erase(const T* first, const T* last) noexcept {
        T* p = const_cast<T*>(first);
        // An empty range skips the move, so erasing nothing from a vector without storage passes
        // no null pointers to memmove.
        if (first != last) {
            memmove((void*)p, (const void*)last, (size_t)(mpEnd - (const char*)last));
            mpEnd -= (size_t)((const char*)last - (const char*)first);
        }
        return p;
    }

    // New elements are default-initialised (left unset for trivial types).
    void resize(size_t n) {
        // Growing by resize doubles at least: from capacity 8, resize(9) gives 16 and resize(20)
        // gives 20. Repeated small resizes therefore do not reallocate each time.
        const size_t cur = size();
        if (n > cur) {
            if (n > capacity())
                _reserve_always_amortized<A>(n, sizeof(T));
            // Does nothing for types with a trivial default constructor, but runs the constructor
            // of a trivially copyable type that has its own.
            for (T *p = end(), *e = begin() + n; p != e; ++p)
                ::new ((void*)p) T;
        }
        // Serves shrinking too: lowering the end is all that is needed, because the elements have
        // no destructor work. The storage is kept.
        mpEnd = mpBegin + n * sizeof(T);
    }

    void resize(size_t n, const T& v) {
        const size_t cur = size();
        if (n > cur) {
            // v may be an element of this vector, and reallocating would free it before the fill
            // reads it.
            const T tmp(v);
            if (n > capacity())
                _reserve_always_amortized<A>(n, sizeof(T));
            for (T *p = end(), *e = begin() + n; p != e; ++p)
                ::new ((void*)p) T(tmp);
        }
        mpEnd = mpBegin + n * sizeof(T);
    }

    // Never shrinks; a request at or below the current capacity does nothing.
    void reserve(size_t n) {
        if (n > capacity())
            _reserve_always<A>(n, sizeof(T));
    }

    // Keeps the storage.
    void clear() noexcept { mpEnd = mpBegin; }

    void swap(kqfastvector& other) noexcept { _swap(other); }

private:
    // Replaces the contents, reusing the storage when n fits and otherwise allocating exactly n
    // elements.
    void _assign(const T* p, size_t n) {
        // Emptying first means a reallocation has no used bytes to carry over, since the old
        // contents are about to be replaced.
        mpEnd = mpBegin;
        if (n > capacity())
            _reserve_always<A>(n, sizeof(T));
        // Skipped for n = 0, where both pointers may be null.
        if (n)
            memcpy((void*)mpBegin, (const void*)p, n * sizeof(T));
        mpEnd = mpBegin + n * sizeof(T);
    }
};

///////////////////////////////////////////////////////////////////////////////

template<class T>
class kqvector {
    // malloc aligns only for fundamental types, so an over-aligned T would end up misaligned.
    static_assert(alignof(T) <= alignof(std::max_align_t), "kqvector storage comes from malloc");

public:
    using value_type = T;
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;

    kqvector() noexcept = default;

    explicit kqvector(size_t n) { resize(n); }

    kqvector(std::initializer_list<T> init) { _copy_from(init.begin(), init.size()); }
    kqvector(const kqvector& src) { _copy_from(src.begin(), src.size()); }

    // Taking the pointers leaves the elements where they are, so no element is moved. src must be
    // nulled, or both destructors would free the same storage.
    kqvector(kqvector&& src) noexcept : mpBegin(src.mpBegin), mpEnd(src.mpEnd), mpEOS(src.mpEOS) {
        src.mpBegin = src.mpEnd = src.mpEOS = nullptr;
    }

    ~kqvector() {
        // Elements first, then their storage. An empty vector passes null to free, which ignores
        // it.
        _destroy(mpBegin, mpEnd);
        free(mpBegin);
    }

    // The copy is completed before this vector is touched, so a throwing element copy leaves it
    // unchanged. The old elements are destroyed with tmp, and the capacity becomes exactly
    // src.size().
    kqvector& operator=(const kqvector& src) {
        if (this != &src) {
            kqvector tmp(src);
            swap(tmp);
        }
        return *this;
    }

    // tmp ends up with the old elements and destroys them on return, so src does not keep them.
    // Self-assignment hands the contents out and back again.
    kqvector& operator=(kqvector&& src) noexcept {
        kqvector tmp(std::move(src));
        swap(tmp);
        return *this;
    }

    size_t size() const noexcept { return (size_t)(mpEnd - mpBegin); }
    size_t capacity() const noexcept { return (size_t)(mpEOS - mpBegin); }
    bool empty() const noexcept { return mpEnd == mpBegin; }

    T* data() noexcept { return mpBegin; }
    const T* data() const noexcept { return mpBegin; }
    T* begin() noexcept { return mpBegin; }
    const T* begin() const noexcept { return mpBegin; }
    T* end() noexcept { return mpEnd; }
    const T* end() const noexcept { return mpEnd; }
    const T* cbegin() const noexcept { return mpBegin; }
    const T* cend() const noexcept { return mpEnd; }

    T& front() noexcept { return *mpBegin; }
    const T& front() const noexcept { return *mpBegin; }
    T& back() noexcept { return mpEnd[-1]; }
    const T& back() const noexcept { return mpEnd[-1]; }
    T& operator[](size_t i) noexcept { return mpBegin[i]; }
    const T& operator[](size_t i) const noexcept { return mpBegin[i]; }

    // v may be an element of this vector: on growth, _emplace_grow constructs the new element
    // before it relocates the others.
    void push_back(const T& v) { emplace_back(v); }
    void push_back(T&& v) { emplace_back(std::move(v)); }

    template<class... Args>
    T& emplace_back(Args&&... args) {
        if (mpEnd == mpEOS) [[unlikely]]
            return *_emplace_grow(size(), std::forward<Args>(args)...);
        T* p = ::new ((void*)mpEnd) T(std::forward<Args>(args)...);
        // Advanced only after construction succeeded, so a throwing constructor leaves the vector
        // as it was.
        ++mpEnd;
        return *p;
    }

    void pop_back() noexcept {
        // mpEnd is lowered first and then addresses the element to destroy. The vector must not be
        // empty.
        --mpEnd;
        mpEnd->~T();
    }

    T* insert(const T* pos, const T& v) { return emplace(pos, v); }
    T* insert(const T* pos, T&& v) { return emplace(pos, std::move(v)); }

    template<class... Args>
    T* emplace(const T* pos, Args&&... args) {
        // Taken before growth, which frees the storage pos points into.
        const size_t off = (size_t)(pos - mpBegin);
        if (mpEnd == mpEOS)
            return _emplace_grow(off, std::forward<Args>(args)...);

        // Appending has nothing to shift. It also covers an empty vector with reserved storage,
        // where the shift below would have no last element to read.
        if (off == size()) {
            ::new ((void*)mpEnd) T(std::forward<Args>(args)...);
            ++mpEnd;
            return mpBegin + off;
        }

        // Build the value first: the arguments may refer to elements about to shift.
        T tmp(std::forward<Args>(args)...);
        ::new ((void*)mpEnd) T(std::move(mpEnd[-1]));
        ++mpEnd;
        // The slot past the old end was raw memory and needed construction; the remaining slots
        // hold live objects and are assigned, from the back so that none is overwritten before it
        // has moved. Inserting X at 1 in A B C: C is constructed in slot 3, B is assigned to slot
        // 2, X to slot 1, giving A X B C.
        T* p = mpBegin + off;
        for (T* q = mpEnd - 2; q != p; --q)
            *q = std::move(q[-1]);
        *p = std::move(tmp);
        return p;
    }

    T* erase(const T* pos) { return erase(pos, pos + 1); }

    T* erase(const T* first, const T* last) {
        T* dst = const_cast<T*>(first);
        // Without this test an empty range would move-assign every following element to itself.
        if (first != last) {
            T* src = const_cast<T*>(last);
            T* out = dst;
            while (src != mpEnd)
                *out++ = std::move(*src++);
            // After the tail has moved down, the last (last - first) slots hold moved-from
            // objects, which still need destroying. Erasing B from A B C assigns C to slot 1 and
            // destroys slot 2.
            _destroy(out, mpEnd);
            mpEnd = out;
        }
        return dst;
    }

    // New elements are value-initialised.
    void resize(size_t n) { _resize(n, [](T* p) { ::new ((void*)p) T(); }); }

    void resize(size_t n, const T& v) {
        // Only growth past the capacity frees the storage v might lie in, so only then is a copy
        // of v taken. Otherwise existing elements stay in place during the fill, and shrinking
        // does not read v.
        if (n > capacity() && (uintptr)&v >= (uintptr)mpBegin && (uintptr)&v < (uintptr)mpEnd) {
            const T tmp(v);
            _resize(n, [&tmp](T* p) { ::new ((void*)p) T(tmp); });
        } else {
            _resize(n, [&v](T* p) { ::new ((void*)p) T(v); });
        }
    }

    void reserve(size_t n) {
        // The allocation happens before _relocate starts, so running out of memory leaves the
        // vector untouched.
        if (n > capacity())
            _relocate(_allocate(n), n);
    }

    // Destroys the elements from the back; keeps the storage.
    void clear() noexcept {
        _destroy(mpBegin, mpEnd);
        mpEnd = mpBegin;
    }

    void swap(kqvector& other) noexcept {
        std::swap(mpBegin, other.mpBegin);
        std::swap(mpEnd, other.mpEnd);
        std::swap(mpEOS, other.mpEOS);
    }

private:
    // Grows by half, with a minimum of one because c / 2 is 0 for capacities 0 and 1.
    static size_t _grown_capacity(size_t c) noexcept {
        const size_t half = c >> 1;
        return c + (half ? half : 1);
    }

    // Returns raw storage with no objects in it. Rejecting n by division first keeps n * sizeof(T)
    // from wrapping to a small size.
    static T* _allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T))
            kqallocator_base::throw_oom();
        T* p = static_cast<T*>(malloc(n * sizeof(T)));
        if (!p)
            kqallocator_base::throw_oom();
        return p;
    }

    // Destroys in reverse order of position. For trivially destructible types the loop is compiled
    // out and the call does nothing.
    static void _destroy(T* first, T* last) noexcept {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            while (last != first)
                (--last)->~T();
        }
    }

    // Moves [src, src + n) into the uninitialised dst in order. Nothing is left constructed
    // in dst when an element throws.
    static void _move_construct(T* dst, T* src, size_t n) {
        // Moving is chosen when it cannot throw, or when T cannot be copied. Other types are
        // copied, so that an exception halfway leaves the source elements intact.
        if constexpr (std::is_nothrow_move_constructible_v<T> || !std::is_copy_constructible_v<T>) {
            for (size_t i = 0; i < n; ++i)
                ::new ((void*)(dst + i)) T(std::move(src[i]));
        } else {
            size_t i = 0;
            try {
                for (; i < n; ++i)
                    ::new ((void*)(dst + i)) T(src[i]);
            } catch (...) {
                // Exactly i copies were completed; the one that threw was never an object.
                _destroy(dst, dst + i);
                throw;
            }
        }
    }

    // Takes the elements over into new storage of capacity newCap, then destroys the old ones
    // and frees the old storage.
    void _relocate(T* p, size_t newCap) {
        // Owns p from here on: it is either freed on an exception or becomes the vector's storage.
        // newCap must be at least size().
        const size_t n = size();
        try {
            _move_construct(p, mpBegin, n);
        } catch (...) {
            free(p);
            throw;
        }
        // The old elements still exist after being moved from, so their destructors must run
        // before the storage is freed.
        _destroy(mpBegin, mpEnd);
        free(mpBegin);
        mpBegin = p;
        mpEnd = p + n;
        mpEOS = p + newCap;
    }

    // Grows a full vector and constructs a new element at index off. The new element is
    // constructed before anything moves, since the arguments may refer to current elements.
    template<class... Args>
    [[gnu::noinline]] T* _emplace_grow(size_t off, Args&&... args) {
        // Returns the address of the new element. Since the vector is full, size() equals the
        // capacity here. Growing 4 elements with off = 1 allocates 6 slots: the new element goes
        // to slot 1, old element 0 to slot 0, and old elements 1 to 3 to slots 2 to 4.
        const size_t n = size();
        const size_t newCap = _grown_capacity(capacity());
        T* p = _allocate(newCap);
        try {
            ::new ((void*)(p + off)) T(std::forward<Args>(args)...);
        } catch (...) {
            free(p);
            throw;
        }
        try {
            _move_construct(p, mpBegin, off);
            try {
                // Leaves slot off alone, which already holds the new element.
                _move_construct(p + off + 1, mpBegin + off, n - off);
            } catch (...) {
                // The leading elements were completed by the earlier call, so they have to be
                // undone here when the trailing part throws.
                _destroy(p, p + off);
                throw;
            }
        } catch (...) {
            // Reached from either transfer; the new element is the one object neither of them
            // accounts for.
            p[off].~T();
            free(p);
            throw;
        }
        // Nothing below throws, so the vector switches to the new storage in one step.
        _destroy(mpBegin, mpEnd);
        free(mpBegin);
        mpBegin = p;
        mpEnd = p + n + 1;
        mpEOS = p + newCap;
        return p + off;
    }

    // Common body of both resize overloads. init receives the address of a raw slot and must
    // construct one T there.
    template<class Init>
    void _resize(size_t n, Init init) {
        const size_t cur = size();
        if (n <= cur) {
            _destroy(mpBegin + n, mpEnd);
            mpEnd = mpBegin + n;
            return;
        }
        if (n > capacity()) {
            // Taking the larger of n and the usual growth keeps repeated small resizes cheap: from
            // capacity 6, resize(7) gives 9 and resize(20) gives 20.
            const size_t grown = _grown_capacity(capacity());
            const size_t newCap = n > grown ? n : grown;
            _relocate(_allocate(newCap), newCap);
        }
        // mpEnd advances with each element, so if init throws, those already built are counted and
        // will be destroyed normally.
        while (mpEnd != mpBegin + n) {
            init(mpEnd);
            ++mpEnd;
        }
    }

    // For use by constructors only: it overwrites the pointers without releasing earlier storage.
    // An empty source leaves them null.
    void _copy_from(const T* src, size_t n) {
        if (!n)
            return;
        T* p = _allocate(n);
        // Cleanup is done here because the destructor does not run for an object whose constructor
        // threw. The members are set only once every copy exists.
        size_t i = 0;
        try {
            for (; i < n; ++i)
                ::new ((void*)(p + i)) T(src[i]);
        } catch (...) {
            _destroy(p, p + i);
            free(p);
            throw;
        }
        mpBegin = p;
        mpEnd = p + n;
        mpEOS = p + n;
    }

    // Slots from mpBegin up to mpEnd hold live objects; those up to mpEOS are raw memory and must
    // be constructed, not assigned.
    T* mpBegin = nullptr;
    T* mpEnd = nullptr;
    T* mpEOS = nullptr;
};

///////////////////////////////////////////////////////////////////////////////

// Non-owning view of an array: pointer and count. Converts from any container with data()
// and size() whose element pointer converts to T*.
template<class T>
class kqvector_view {
public:
    using value_type = std::remove_cv_t<T>;
    using iterator = T*;
    using const_iterator = T*;

    constexpr kqvector_view() noexcept = default;
    constexpr kqvector_view(T* p, size_t n) noexcept : mpData(p), mSize(n) {}

    // Takes the whole array, so a string literal counts its terminating zero: "abc" gives size 4.
    template<size_t N>
    constexpr kqvector_view(T (&a)[N]) noexcept : mpData(a), mSize(N) {}

    // The first condition leaves copies of the same view type to the copy constructor. A view of
    // const T can still be made from a view of T. Temporaries are accepted too, so the view must
    // not be used after its container is gone or has reallocated.
    template<class C>
        requires(!std::is_same_v<std::remove_cvref_t<C>, kqvector_view> &&
                 std::is_convertible_v<decltype(std::declval<C&>().data()), T*>)
    constexpr kqvector_view(C&& c) noexcept : mpData(c.data()), mSize(c.size()) {}

    // Constness is shallow: a const view still gives write access when T is not const. Whether
    // elements can be changed depends on T alone.
    constexpr T* data() const noexcept { return mpData; }
    constexpr size_t size() const noexcept { return mSize; }
    constexpr bool empty() const noexcept { return mSize == 0; }
    constexpr T* begin() const noexcept { return mpData; }
    constexpr T* end() const noexcept { return mpData + mSize; }
    constexpr T& front() const noexcept { return mpData[0]; }
    constexpr T& back() const noexcept { return mpData[mSize - 1]; }
    constexpr T& operator[](size_t i) const noexcept { return mpData[i]; }

private:
    T* mpData = nullptr;
    size_t mSize = 0;
};

///////////////////////////////////////////////////////////////////////////////

// Heap block of trivially copyable elements with its size. Resizing to a different size
// reallocates, keeping the common leading elements; new elements are left unset.
template<class T>
class kqblock {
    // Contents are carried over with memcpy and freed without destructor calls.
    static_assert(std::is_trivially_copyable_v<T>, "kqblock needs trivially copyable elements");

public:
    kqblock() noexcept = default;
    explicit kqblock(size_t n) { resize(n); }

    kqblock(const kqblock& src) {
        // Starts from an empty block, so an empty src allocates nothing and the copy is skipped.
        resize(src.mSize);
        if (mSize)
            memcpy((void*)mpData, (const void*)src.mpData, mSize * sizeof(T));
    }

    // src must give up the pointer, or the block would be freed twice.
    kqblock(kqblock&& src) noexcept : mpData(src.mpData), mSize(src.mSize) {
        src.mpData = nullptr;
        src.mSize = 0;
    }

    ~kqblock() { free(mpData); }

    kqblock& operator=(const kqblock& src) {
        if (this != &src) {
            // Copied aside first, so a failed allocation leaves this block unchanged.
            kqblock tmp(src);
            swap(tmp);
        }
        return *this;
    }

    kqblock& operator=(kqblock&& src) noexcept {
        // The old block is freed when tmp goes out of scope, not left with src.
        kqblock tmp(std::move(src));
        swap(tmp);
        return *this;
    }

    T* data() noexcept { return mpData; }
    const T* data() const noexcept { return mpData; }
    size_t size() const noexcept { return mSize; }
    bool empty() const noexcept { return mSize == 0; }
    T* begin() noexcept { return mpData; }
    const T* begin() const noexcept { return mpData; }
    T* end() noexcept { return mpData + mSize; }
    const T* end() const noexcept { return mpData + mSize; }
    T& operator[](size_t i) noexcept { return mpData[i]; }
    const T& operator[](size_t i) const noexcept { return mpData[i]; }

    // There is no spare capacity, so each change of size, shrinking included, moves the block and
    // invalidates pointers into it. Going from 8 to 5 elements allocates 5 and copies 5; going
    // from 5 to 8 copies 5 and leaves 3 unset.
    void resize(size_t n) {
        if (n == mSize)
            return;

        // Stays null for n = 0, which makes resize(0) a plain free. That path cannot throw, as
        // clear() being noexcept requires.
        T* p = nullptr;
        if (n) {
            if (n > SIZE_MAX / sizeof(T))
                kqallocator_base::throw_oom();
            p = static_cast<T*>(malloc(n * sizeof(T)));
            if (!p)
                kqallocator_base::throw_oom();
            const size_t keep = n < mSize ? n : mSize;
            if (keep)
                memcpy((void*)p, (const void*)mpData, keep * sizeof(T));
        }
        // The old block is released only after the new one is filled, so an allocation failure
        // above keeps the contents.
        free(mpData);
        mpData = p;
        mSize = n;
    }

    // Frees the block.
    void clear() noexcept { resize(0); }

    void swap(kqblock& other) noexcept {
        std::swap(mpData, other.mpData);
        std::swap(mSize, other.mSize);
    }

private:
    // Owned by this object and null exactly when mSize is 0.
    T* mpData = nullptr;
    size_t mSize = 0;
};
