/*
 * Holds the slower half of the string template: the workers that reallocate, and printf-style
 * formatting. The inline methods in the header call the workers when a buffer is too small or a
 * string is resized upward, and each worker restores the three pointers and the closing NUL.
 * Formatting builds its text in a separate buffer and then goes through the ordinary append, so it
 * follows the same growth rules.
 */
#include <base/string.h>

#include <base/format.h>

#include <memory>
#include <new>

namespace {

// One below npos, so a valid length can never be mistaken for "not found".
constexpr uint64 kMaxLength = 0xFFFFFFFEu;

// Takes 64 bits so that sums and doublings are checked before they are narrowed.
uint32 CheckedCapacity(uint64 n) {
    if (n > kMaxLength)
        throw std::bad_alloc();
    return (uint32)n;
}

int FormatInto(char* dst, size_t size, const char* fmt, va_list ap) { return KQFormatV(dst, size, fmt, ap); }
int FormatInto(wchar_t* dst, size_t size, const wchar_t* fmt, va_list ap) { return KQFormatWideV(dst, size, fmt, ap); }

// Narrow text is tried in a 2,048-byte local buffer, wide text in 1,024 characters; both retry
// on the heap up to 65,536 elements.
template<class T> struct FormatLadder;
template<> struct FormatLadder<char> {
    static constexpr size_t kLocal = 2048;
    static constexpr size_t kFirstHeap = 8192;
};
template<> struct FormatLadder<wchar_t> {
    static constexpr size_t kLocal = 1024;
    static constexpr size_t kFirstHeap = 4096;
};
// This size is still tried: narrow text gets four heap attempts from 8,192, wide text five from
// 4,096. One element goes to the NUL.
constexpr size_t kLastHeap = 65536;

}  // namespace

template<class T, class Span, class Self>
void KQStringBase<T, Span, Self>::throw_too_long() {
    throw std::bad_alloc();
}

// n must be at least the current length, since the whole text and its NUL are copied. The
// allocation comes first, so a failure leaves the string untouched. Pointers into the old text are
// invalid afterwards.
template<class T, class Span, class Self>
void KQStringBase<T, Span, Self>::reserve_slow(size_type n, [[maybe_unused]] size_type capacity) {
    const size_type len = size();
    T* p = new T[(size_t)n + 1];
    std::memcpy(p, mpBegin, ((size_t)len + 1) * sizeof(T));
    if (mpBegin != Null() && mpBegin)
        delete[] mpBegin;
    mpBegin = p;
    mpEnd = p + len;
    mpEos = p + n;
}

template<class T, class Span, class Self>
void KQStringBase<T, Span, Self>::reserve_amortized_slow(size_type n, size_type length,
                                                         [[maybe_unused]] size_type capacity) {
    const uint64 need = (uint64)length + n;
    const uint64 doubled = 2 * (uint64)length;
    CheckedCapacity(need);
    // Length 10 plus 3 reserves 20, while 10 plus 15 reserves 25. Clamping the doubled size is
    // enough because need has already passed the limit check.
    reserve_slow((size_type)(need > doubled ? need : doubled > kMaxLength ? kMaxLength : doubled), capacity);
}

template<class T, class Span, class Self>
T* KQStringBase<T, Span, Self>::push_back_extend() {
    reserve_slow(CheckedCapacity(2 * (uint64)size() + 1), capacity());
    // push_back holds an end pointer into the freed buffer, so it needs the new one.
    return mpEnd;
}

template<class T, class Span, class Self>
void KQStringBase<T, Span, Self>::resize_slow(size_type n, size_type length) {
    if constexpr (std::is_same_v<T, char>) {
        resize_slow(n, length, 0);
    } else {
        CheckedCapacity(n);
        if (capacity() < n)
            reserve_slow(n, capacity());
        mpEnd = mpBegin + n;
        *mpEnd = 0;
    }
}

// Expects n to be no less than length, because the fill loop stops only on reaching n exactly.
template<class T, class Span, class Self>
void KQStringBase<T, Span, Self>::resize_slow(size_type n, size_type length, T c) {
    CheckedCapacity(n);
    if (capacity() < n)
        reserve_slow(n, capacity());
    for (T* p = mpBegin + length, *e = mpBegin + n; p != e; ++p)
        *p = c;
    mpEnd = mpBegin + n;
    *mpEnd = 0;
}

// Formats into a local buffer, then into growing heap buffers, each attempt from its own copy of
// the argument list. replace empties the string before the text is appended; the arguments are
// read first, so they may point into this string.
template<class T, class Span, class Self>
void KQStringBase<T, Span, Self>::format_v(bool replace, const T* fmt, va_list ap) {
    using Ladder = FormatLadder<T>;
    T local[Ladder::kLocal];
    va_list copy;
    va_copy(copy, ap);
    int r = FormatInto(local, Ladder::kLocal, fmt, copy);
    va_end(copy);
    // A result equal to the buffer size has no room for the NUL and counts as too long. A negative
    // result is retried in the same way.
    if (r >= 0 && (size_t)r < Ladder::kLocal) {
        if (replace)
            clear();
        append(local, (size_t)r);
        return;
    }
    for (size_t n = Ladder::kFirstHeap; n <= kLastHeap; n *= 2) {
        std::unique_ptr<T[]> heap(new T[n]);
        va_copy(copy, ap);
        r = FormatInto(heap.get(), n, fmt, copy);
        va_end(copy);
        if (r >= 0 && (size_t)r < n) {
            if (replace)
                clear();
            append(heap.get(), (size_t)r);
            return;
        }
    }
    // Text that fits no attempt is dropped without an exception: replacing leaves an empty string,
    // appending leaves the old text.
    if (replace)
        clear();
}

template<class T, class Span, class Self>
Self& KQStringBase<T, Span, Self>::append_vsprintf(const T* fmt, va_list ap) {
    // Only copies of ap are consumed, and ending it remains the caller's job.
    format_v(false, fmt, ap);
    return self();
}

template<class T, class Span, class Self>
Self& KQStringBase<T, Span, Self>::append_sprintf_unchecked(const T* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // Allocation inside format_v can throw, and va_end has to run on that path too.
    try {
        format_v(false, fmt, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
    return self();
}

template<class T, class Span, class Self>
Self& KQStringBase<T, Span, Self>::sprintf_unchecked(const T* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    try {
        format_v(true, fmt, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
    return self();
}

// The header declares these two instantiations extern, so the out-of-line bodies must be generated
// here.
template class KQStringBase<char, KQStringSpanA, KQStringA>;
template class KQStringBase<wchar_t, KQStringSpanW, KQStringW>;
