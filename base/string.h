// Narrow (KQStringA, UTF-8 bytes) and wide (KQStringW, UTF-32) strings, and the non-owning
// views KQStringSpanA, KQStringSpanW and KQStringRefW used to pass text without copying.
//
// A string is three pointers (begin, end, capacity end) over a buffer of capacity + 1
// elements; a NUL always stands at end. Empty strings that own nothing point at a shared
// read-only one-element buffer (KQStringSpanA::sNull / KQStringSpanW::sNull), so default
// construction and moves never allocate. Growth follows fixed capacity rules:
//   - construct/assign n elements: exactly n when the capacity is short;
//   - append n: max(length + n, 2 * length) when the spare room is short;
//   - insert n: n + 2 * length when the spare room is short;
//   - push_back into a full buffer: 2 * length + 1;
//   - resize up: exactly n when the capacity is short;
//   - the capacity never shrinks.
// Only the growth workers are out of line, so the common path is a bounds check and a copy.
#pragma once

#include <base/types.h>

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <type_traits>
#include <utility>

class KQStringA;
class KQStringW;

namespace kqstring_detail {

inline size_t Length(const char* s) noexcept { return std::strlen(s); }
inline size_t Length(const wchar_t* s) noexcept { return std::wcslen(s); }

inline int Compare(const char* a, const char* b, size_t n) noexcept { return n ? std::memcmp(a, b, n) : 0; }
inline int Compare(const wchar_t* a, const wchar_t* b, size_t n) noexcept { return n ? std::wmemcmp(a, b, n) : 0; }

template<class T>
inline uint32 FoldAscii(T c) noexcept {
    uint32 v = std::is_same_v<T, char> ? (uint32)(unsigned char)c : (uint32)c;
    return v - 'A' < 26 ? v + 32 : v;
}

// Arguments of the type-safe formatting templates: scalars only; characters and other small
// integers go on as int, enumerations as their underlying integer.
template<class V>
inline auto FormatArg(V v) noexcept {
    static_assert(std::is_arithmetic_v<V> || std::is_pointer_v<V> || std::is_enum_v<V> || std::is_null_pointer_v<V>,
                  "sprintf arguments must be numbers, characters or pointers (pass strings by c_str())");
    if constexpr (std::is_enum_v<V>)
        return FormatArg((std::underlying_type_t<V>)v);
    else if constexpr (std::is_null_pointer_v<V>)
        return (const void*)nullptr;
    else if constexpr (std::is_integral_v<V> && sizeof(V) < sizeof(int))
        return (int)v;
    else if constexpr (std::is_same_v<V, wchar_t> || std::is_same_v<V, char32_t>)
        return (int)v;
    else if constexpr (std::is_same_v<V, float>)
        return (double)v;
    else
        return v;
}

}  // namespace kqstring_detail

// ---------------------------------------------------------------------------------------------
// Views

template<class T, class Self>
class KQStringSpanBase {
public:
    using value_type = T;
    using size_type = uint32;
    using difference_type = sintptr;
    using const_iterator = const T*;
    using iterator = const T*;
    static constexpr size_type npos = (size_type)-1;

    constexpr KQStringSpanBase() noexcept : mpBegin(Self::sNull), mpEnd(Self::sNull) {}
    KQStringSpanBase(const T* s) noexcept : mpBegin(s), mpEnd(s + kqstring_detail::Length(s)) {}
    constexpr KQStringSpanBase(const T* s, size_t n) noexcept : mpBegin(s), mpEnd(s + n) {}
    template<class P1, class P2>
        requires(std::is_pointer_v<P1> && std::is_pointer_v<P2> && std::is_convertible_v<P1, const T*> &&
                 std::is_convertible_v<P2, const T*>)
    constexpr KQStringSpanBase(P1 b, P2 e) noexcept : mpBegin(b), mpEnd(e) {}

    const T* begin() const noexcept { return mpBegin; }
    const T* end() const noexcept { return mpEnd; }
    const T* data() const noexcept { return mpBegin; }
    size_type size() const noexcept { return (size_type)(mpEnd - mpBegin); }
    size_type length() const noexcept { return (size_type)(mpEnd - mpBegin); }
    bool empty() const noexcept { return mpBegin == mpEnd; }
    const T& operator[](size_type i) const noexcept { return mpBegin[i]; }
    const T& front() const noexcept { return *mpBegin; }
    const T& back() const noexcept { return mpEnd[-1]; }

    // The text from pos, at most n elements, both clamped to the view.
    Self subspan(size_type pos, size_type n = npos) const noexcept {
        const size_type len = size();
        if (pos > len)
            pos = len;
        if (n > len - pos)
            n = len - pos;
        return Self(mpBegin + pos, (size_t)n);
    }

    size_type find(T c, size_type pos = 0) const noexcept {
        for (const T* p = mpBegin + pos; p < mpEnd; ++p)
            if (*p == c)
                return (size_type)(p - mpBegin);
        return npos;
    }

    size_type find(const KQStringSpanBase& s, size_type pos = 0) const noexcept {
        const size_type len = size(), n = s.size();
        if (pos > len || n > len - pos)
            return npos;
        for (size_type i = pos; i + n <= len; ++i)
            if (kqstring_detail::Compare(mpBegin + i, s.mpBegin, n) == 0)
                return i;
        return npos;
    }

    size_type rfind(T c) const noexcept {
        for (const T* p = mpEnd; p != mpBegin;)
            if (*--p == c)
                return (size_type)(p - mpBegin);
        return npos;
    }

    bool starts_with(const KQStringSpanBase& s) const noexcept {
        return s.size() <= size() && kqstring_detail::Compare(mpBegin, s.mpBegin, s.size()) == 0;
    }

    bool ends_with(const KQStringSpanBase& s) const noexcept {
        return s.size() <= size() && kqstring_detail::Compare(mpEnd - s.size(), s.mpBegin, s.size()) == 0;
    }

    // Lexicographic order of the elements; a proper prefix sorts first.
    int compare(const KQStringSpanBase& s) const noexcept {
        const size_type a = size(), b = s.size();
        const int r = kqstring_detail::Compare(mpBegin, s.mpBegin, a < b ? a : b);
        return r ? r : a < b ? -1 : a > b ? 1 : 0;
    }

    bool equals(const KQStringSpanBase& s) const noexcept {
        return size() == s.size() && kqstring_detail::Compare(mpBegin, s.mpBegin, size()) == 0;
    }

protected:
    const T* mpBegin;
    const T* mpEnd;
};

class KQStringSpanA : public KQStringSpanBase<char, KQStringSpanA> {
public:
    using KQStringSpanBase::KQStringSpanBase;

    // The buffer of every empty narrow string that owns none; never written.
    static constexpr char sNull[1] = {0};

    // Case-insensitive (ASCII letters) order against a C string: the difference of the first
    // differing folded bytes, or the difference of the lengths when one is a prefix.
    int comparei(const char* s) const noexcept {
        const size_t slen = std::strlen(s);
        const size_type len = size();
        const size_t n = len < slen ? len : slen;
        for (size_t i = 0; i < n; ++i) {
            const uint32 a = kqstring_detail::FoldAscii(mpBegin[i]);
            const uint32 b = kqstring_detail::FoldAscii(s[i]);
            if (a != b)
                return (int)a - (int)b;
        }
        return (int)((sint64)len - (sint64)slen);
    }

    // The view without its leading and trailing bytes that occur in set.
    KQStringSpanA trim(const char* set) const noexcept;
};

class KQStringSpanW : public KQStringSpanBase<wchar_t, KQStringSpanW> {
public:
    using KQStringSpanBase::KQStringSpanBase;

    // The buffer of every empty wide string that owns none; never written.
    static constexpr wchar_t sNull[1] = {0};

    // Case-insensitive (ASCII letters) order against a C string: -1, 0 or 1.
    int comparei(const wchar_t* s) const noexcept {
        const size_t slen = std::wcslen(s);
        const size_type len = size();
        const size_t n = len < slen ? len : slen;
        for (size_t i = 0; i < n; ++i) {
            const uint32 a = kqstring_detail::FoldAscii(mpBegin[i]);
            const uint32 b = kqstring_detail::FoldAscii(s[i]);
            if (a != b)
                return a < b ? -1 : 1;
        }
        return len < slen ? -1 : len > slen ? 1 : 0;
    }
};

inline KQStringSpanA KQStringSpanA::trim(const char* set) const noexcept {
    bool member[256] = {};
    for (const unsigned char* p = (const unsigned char*)set; *p; ++p)
        member[*p] = true;
    const char* b = mpBegin;
    const char* e = mpEnd;
    while (b != e && member[(unsigned char)*b])
        ++b;
    while (e != b && member[(unsigned char)e[-1]])
        --e;
    return KQStringSpanA(b, e);
}

inline bool operator==(const KQStringSpanA& a, const KQStringSpanA& b) noexcept { return a.equals(b); }
inline bool operator==(const KQStringSpanA& a, const char* s) noexcept { return a.equals(KQStringSpanA(s)); }
inline bool operator<(const KQStringSpanA& a, const KQStringSpanA& b) noexcept { return a.compare(b) < 0; }
inline bool operator==(const KQStringSpanW& a, const KQStringSpanW& b) noexcept { return a.equals(b); }
inline bool operator==(const KQStringSpanW& a, const wchar_t* s) noexcept { return a.equals(KQStringSpanW(s)); }
inline bool operator<(const KQStringSpanW& a, const KQStringSpanW& b) noexcept { return a.compare(b) < 0; }

// ---------------------------------------------------------------------------------------------
// Strings

template<class T, class Span, class Self>
class KQStringBase {
public:
    using value_type = T;
    using size_type = uint32;
    using difference_type = sintptr;
    using iterator = T*;
    using const_iterator = const T*;
    using pointer = T*;
    using const_pointer = const T*;
    using reference = T&;
    using const_reference = const T&;
    static constexpr size_type npos = (size_type)-1;

    constexpr KQStringBase() noexcept : mpBegin(Null()), mpEnd(Null()), mpEos(Null()) {}
    KQStringBase(const T* s) : KQStringBase() { assign(s, kqstring_detail::Length(s)); }
    KQStringBase(const T* s, size_t n) : KQStringBase() { assign(s, n); }
    template<class P1, class P2>
        requires(std::is_pointer_v<P1> && std::is_pointer_v<P2> && std::is_convertible_v<P1, const T*> &&
                 std::is_convertible_v<P2, const T*>)
    KQStringBase(P1 b, P2 e) : KQStringBase() {
        assign((const T*)b, (size_t)((const T*)e - (const T*)b));
    }
    explicit KQStringBase(const Span& s) : KQStringBase() { assign(s.data(), s.size()); }
    KQStringBase(const KQStringBase& s) : KQStringBase() { assign(s.mpBegin, s.size()); }
    KQStringBase(KQStringBase&& s) noexcept : mpBegin(s.mpBegin), mpEnd(s.mpEnd), mpEos(s.mpEos) { s.reset(); }
    ~KQStringBase() {
        if (mpBegin != Null() && mpBegin)
            delete[] mpBegin;
    }

    Self& operator=(const KQStringBase& s) { return assign(s.mpBegin, s.size()); }
    Self& operator=(KQStringBase&& s) noexcept {
        if (this != &s) {
            if (mpBegin != Null() && mpBegin)
                delete[] mpBegin;
            mpBegin = s.mpBegin;
            mpEnd = s.mpEnd;
            mpEos = s.mpEos;
            s.reset();
        }
        return self();
    }
    Self& operator=(const T* s) { return assign(s, kqstring_detail::Length(s)); }
    Self& operator=(const Span& s) { return assign(s.data(), s.size()); }

    operator Span() const noexcept { return Span(mpBegin, mpEnd); }
    Span span() const noexcept { return Span(mpBegin, mpEnd); }

    // --- access
    const T* c_str() const noexcept { return mpBegin; }
    T* data() noexcept { return mpBegin; }
    const T* data() const noexcept { return mpBegin; }
    T* begin() noexcept { return mpBegin; }
    T* end() noexcept { return mpEnd; }
    const T* begin() const noexcept { return mpBegin; }
    const T* end() const noexcept { return mpEnd; }
    size_type size() const noexcept { return (size_type)(mpEnd - mpBegin); }
    size_type length() const noexcept { return (size_type)(mpEnd - mpBegin); }
    size_type capacity() const noexcept { return (size_type)(mpEos - mpBegin); }
    bool empty() const noexcept { return mpBegin == mpEnd; }
    T& operator[](size_type i) noexcept { return mpBegin[i]; }
    const T& operator[](size_type i) const noexcept { return mpBegin[i]; }
    T& front() noexcept { return *mpBegin; }
    const T& front() const noexcept { return *mpBegin; }
    T& back() noexcept { return mpEnd[-1]; }
    const T& back() const noexcept { return mpEnd[-1]; }

    // Empties the text; the buffer and its capacity stay.
    void clear() noexcept {
        if (mpEnd != mpBegin) {
            mpEnd = mpBegin;
            *mpEnd = 0;
        }
    }

    void reserve(size_type n) {
        if (capacity() < n)
            reserve_slow(n, capacity());
    }

    void swap(KQStringBase& s) noexcept {
        std::swap(mpBegin, s.mpBegin);
        std::swap(mpEnd, s.mpEnd);
        std::swap(mpEos, s.mpEos);
    }

    // --- replacing the text
    Self& assign(const T* s, size_t count) {
        if (count > kMaxSize)
            throw_too_long();
        const size_type n = (size_type)count;
        if (capacity() < n)
            reserve_slow(n, capacity());
        if (n) {
            std::memmove(mpBegin, s, n * sizeof(T));
            mpEnd = mpBegin + n;
            *mpEnd = 0;
        } else {
            clear();
        }
        return self();
    }
    template<class P1, class P2>
        requires(std::is_pointer_v<P1> && std::is_pointer_v<P2> && std::is_convertible_v<P1, const T*> &&
                 std::is_convertible_v<P2, const T*>)
    Self& assign(P1 b, P2 e) {
        return assign((const T*)b, (size_t)((const T*)e - (const T*)b));
    }

    // --- appending
    Self& append(const T* s) { return append(s, kqstring_detail::Length(s)); }
    Self& append(const Span& s) { return append(s.data(), s.size()); }
    Self& append(const T* s, size_t count) {
        if (count > kMaxSize)
            throw_too_long();
        const size_type n = (size_type)count;
        if (!n)
            return self();
        const size_type len = size();
        if (capacity() - len < n) {
            // The source may be this string's own text, which the reallocation frees.
            const uintptr off = (uintptr)s - (uintptr)mpBegin;
            const bool inside = off <= (uintptr)len * sizeof(T);
            reserve_amortized_slow(n, len, capacity());
            if (inside)
                s = (const T*)((uintptr)mpBegin + off);
        }
        std::memcpy(mpEnd, s, n * sizeof(T));
        mpEnd += n;
        *mpEnd = 0;
        return self();
    }
    template<class P1, class P2>
        requires(std::is_pointer_v<P1> && std::is_pointer_v<P2> && std::is_convertible_v<P1, const T*> &&
                 std::is_convertible_v<P2, const T*>)
    Self& append(P1 b, P2 e) {
        return append((const T*)b, (size_t)((const T*)e - (const T*)b));
    }
    // At most n elements of s starting at pos, clamped to the text of s.
    Self& append(const KQStringBase& s, size_type pos, size_type n) {
        const size_type len = s.size();
        if (pos >= len)
            return self();
        if (n > len - pos)
            n = len - pos;
        return append(s.mpBegin + pos, n);
    }
    // n copies of c.
    Self& append(size_type n, T c) {
        if (!n)
            return self();
        const size_type len = size();
        if (capacity() - len < n)
            reserve_amortized_slow(n, len, capacity());
        for (T* p = mpEnd, *e = mpEnd + n; p != e; ++p)
            *p = c;
        mpEnd += n;
        *mpEnd = 0;
        return self();
    }

    Self& operator+=(const T* s) { return append(s, kqstring_detail::Length(s)); }
    Self& operator+=(const KQStringBase& s) { return append(s.mpBegin, s.size()); }
    Self& operator+=(const Span& s) { return append(s.data(), s.size()); }
    Self& operator+=(T c) {
        push_back(c);
        return self();
    }

    void push_back(T c) {
        T* e = mpEnd;
        if (e == mpEos)
            e = push_back_extend();
        *e++ = c;
        *e = 0;
        mpEnd = e;
    }

    void pop_back() noexcept {
        if (mpEnd != mpBegin)
            *--mpEnd = 0;
    }

    // Inserts n elements before position pos (clamped to the length).
    Self& insert(size_type pos, const T* s, size_type n) {
        if (!n)
            return self();
        const size_type len = size();
        if ((uintptr)s - (uintptr)mpBegin <= (uintptr)len * sizeof(T)) {
            const Self tmp(s, (size_t)n);
            return insert(pos, tmp.mpBegin, n);
        }
        if (pos > len)
            pos = len;
        if (capacity() - len < n) {
            const uint64 want = (uint64)n + 2 * (uint64)len;
            if ((uint64)n + len > kMaxSize)
                throw_too_long();
            reserve_slow((size_type)(want < kMaxSize ? want : kMaxSize), capacity());
        }
        std::memmove(mpBegin + pos + n, mpBegin + pos, (size_t)(len - pos + 1) * sizeof(T));
        std::memcpy(mpBegin + pos, s, (size_t)n * sizeof(T));
        mpEnd += n;
        return self();
    }

    // Removes at most n elements from pos; the capacity stays.
    Self& erase(size_type pos, size_type n = npos) noexcept {
        const size_type len = size();
        if (pos >= len || !n)
            return self();
        if (n > len - pos)
            n = len - pos;
        std::memmove(mpBegin + pos, mpBegin + pos + n, (size_t)(len - pos - n + 1) * sizeof(T));
        mpEnd -= n;
        return self();
    }

    // Growing a narrow string fills with NUL; growing a wide one leaves the new elements unset.
    void resize(size_type n) {
        const size_type len = size();
        if (n < len) {
            mpEnd = mpBegin + n;
            *mpEnd = 0;
        } else if (n > len) {
            resize_slow(n, len);
        }
    }

    // --- searching (see the span for more)
    size_type find(T c, size_type pos = 0) const noexcept { return span().find(c, pos); }
    size_type find(const Span& s, size_type pos = 0) const noexcept { return span().find(s, pos); }
    size_type rfind(T c) const noexcept { return span().rfind(c); }
    bool starts_with(const Span& s) const noexcept { return span().starts_with(s); }
    bool ends_with(const Span& s) const noexcept { return span().ends_with(s); }
    Span subspan(size_type pos, size_type n = npos) const noexcept { return span().subspan(pos, n); }
    Self substr(size_type pos, size_type n = npos) const { return Self(span().subspan(pos, n)); }

    // --- formatting (printf-style; narrow formats for narrow strings, wide for wide)
    template<class... Args>
    Self& sprintf(const T* fmt, Args... args) {
        return sprintf_unchecked(fmt, kqstring_detail::FormatArg(args)...);
    }
    template<class... Args>
    Self& append_sprintf(const T* fmt, Args... args) {
        return append_sprintf_unchecked(fmt, kqstring_detail::FormatArg(args)...);
    }
    Self& sprintf_unchecked(const T* fmt, ...);
    Self& append_sprintf_unchecked(const T* fmt, ...);
    Self& append_vsprintf(const T* fmt, va_list ap);

protected:
    // The longest text a string holds; lengths and capacities are 32-bit.
    static constexpr size_t kMaxSize = 0xFFFFFFFEu;
    [[noreturn]] static void throw_too_long();

    // Out-of-line growth workers.
    void reserve_slow(size_type n, size_type capacity);
    void reserve_amortized_slow(size_type n, size_type length, size_type capacity);
    T* push_back_extend();
    void resize_slow(size_type n, size_type length);
    void resize_slow(size_type n, size_type length, T c);
    void format_v(bool replace, const T* fmt, va_list ap);

    static T* Null() noexcept { return const_cast<T*>(Span::sNull); }
    void reset() noexcept { mpBegin = mpEnd = mpEos = Null(); }
    Self& self() noexcept { return static_cast<Self&>(*this); }

    T* mpBegin;
    T* mpEnd;
    T* mpEos;
};

class KQStringA : public KQStringBase<char, KQStringSpanA, KQStringA> {
public:
    using KQStringBase::KQStringBase;
    using KQStringBase::operator=;
    KQStringA() noexcept = default;

    using KQStringBase::resize;
    // Grows with copies of c instead of NUL.
    void resize(size_type n, char c) {
        const size_type len = size();
        if (n < len) {
            mpEnd = mpBegin + n;
            *mpEnd = 0;
        } else if (n > len) {
            resize_slow(n, len, c);
        }
    }

    int comparei(const char* s) const noexcept { return span().comparei(s); }
};

class KQStringW : public KQStringBase<wchar_t, KQStringSpanW, KQStringW> {
public:
    using KQStringBase::KQStringBase;
    using KQStringBase::operator=;
    KQStringW() noexcept = default;

    int comparei(const wchar_t* s) const noexcept { return span().comparei(s); }
};

extern template class KQStringBase<char, KQStringSpanA, KQStringA>;
extern template class KQStringBase<wchar_t, KQStringSpanW, KQStringW>;

inline KQStringA operator+(const KQStringA& a, const KQStringSpanA& b) {
    KQStringA r;
    r.reserve(a.size() + b.size());
    r.append(a.data(), a.size());
    r.append(b.data(), b.size());
    return r;
}
inline KQStringA operator+(KQStringA&& a, const KQStringSpanA& b) {
    a += b;
    return std::move(a);
}
inline KQStringW operator+(const KQStringW& a, const KQStringSpanW& b) {
    KQStringW r;
    r.reserve(a.size() + b.size());
    r.append(a.data(), a.size());
    r.append(b.data(), b.size());
    return r;
}
inline KQStringW operator+(KQStringW&& a, const KQStringSpanW& b) {
    a += b;
    return std::move(a);
}

// ---------------------------------------------------------------------------------------------
// Wide view with a tokeniser.

class KQStringRefW : public KQStringSpanW {
public:
    using KQStringSpanW::KQStringSpanW;
    KQStringRefW() noexcept = default;
    KQStringRefW(const KQStringSpanW& s) noexcept : KQStringSpanW(s) {}
    KQStringRefW(const KQStringW& s) noexcept : KQStringSpanW(s.begin(), s.end()) {}

    // When ch occurs, token receives the text before it, the view moves past it and the result
    // is true; otherwise nothing changes and the result is false.
    bool split(wchar_t ch, KQStringRefW& token) noexcept {
        for (const wchar_t* p = mpBegin; p != mpEnd; ++p) {
            if (*p == ch) {
                token = KQStringRefW(mpBegin, p);
                mpBegin = p + 1;
                return true;
            }
        }
        return false;
    }
};
