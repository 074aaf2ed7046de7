#include <base/exception.h>
#include <base/format.h>
#include <base/text.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

// Message block: one malloc holding the count, the silent flag, the wide text of m + 1 code
// units and the narrow text of n + 1 bytes (5n + 13 bytes when m == n).
struct KQExceptionBlock {
    std::atomic<uint32> mRefCount;
    uint32 mSilent;
};

static_assert(sizeof(KQExceptionBlock) == 8);
static_assert(sizeof(wchar_t) == 4);

namespace {

// First formatting attempt, in characters including the terminator.
constexpr size_t kFirstFormatSize = 256;

// Wide texts longer than this are not messages; give up and use the fallback instead of
// doubling the trial buffer further.
constexpr size_t kMaxWideFormatSize = size_t(1) << 20;

wchar_t* WideArea(KQExceptionBlock* block) {
    return reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(block) + sizeof(KQExceptionBlock));
}

KQExceptionBlock* NewBlock(size_t n, size_t m) {
    // Sizes whose byte count would wrap get no block, like any other failed allocation.
    if (n > (size_t)SIZE_MAX / 8 || m > (size_t)SIZE_MAX / 8)
        return nullptr;

    const size_t bytes = sizeof(KQExceptionBlock) + (m + 1) * sizeof(wchar_t) + n + 1;
    void* mem = malloc(bytes);
    if (!mem)
        return nullptr;

    memset(mem, 0, bytes);
    KQExceptionBlock* block = static_cast<KQExceptionBlock*>(mem);
    block->mRefCount.store(1, std::memory_order_relaxed);
    return block;
}

void Widen(wchar_t* dst, const char* src, size_t n) {
    for (size_t i = 0; i < n; ++i)
        dst[i] = (wchar_t)(uint8)src[i];
    dst[n] = 0;
}

void Narrow(char* dst, const wchar_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i)
        dst[i] = (uint32)src[i] < 0x80 ? (char)src[i] : '?';
    dst[n] = 0;
}

} // namespace

void KQException::AddRefBlock(KQExceptionBlock* block) noexcept {
    block->mRefCount.fetch_add(1, std::memory_order_relaxed);
}

void KQException::ReleaseBlock(KQExceptionBlock* block) noexcept {
    if (block->mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        free(block);
}

KQException& KQException::operator=(const KQException& src) noexcept {
    if (mpBlock != src.mpBlock) {
        if (mpBlock)
            ReleaseBlock(mpBlock);
        mpBlock = src.mpBlock;
        if (mpBlock)
            AddRefBlock(mpBlock);
    }
    mpNarrow = src.mpNarrow;
    mpWide = src.mpWide;
    return *this;
}

KQException& KQException::operator=(KQException&& src) noexcept {
    if (this != &src) {
        if (mpBlock)
            ReleaseBlock(mpBlock);
        mpBlock = src.mpBlock;
        mpNarrow = src.mpNarrow;
        mpWide = src.mpWide;
        src.mpBlock = nullptr;
        src.mpNarrow = nullptr;
        src.mpWide = nullptr;
    }
    return *this;
}

char* KQException::Alloc(size_t n, size_t m) {
    KQExceptionBlock* block = NewBlock(n, m);
    if (mpBlock)
        ReleaseBlock(mpBlock);

    mpBlock = block;
    if (!block) {
        mpNarrow = nullptr;
        mpWide = nullptr;
        return nullptr;
    }

    mpWide = WideArea(block);
    mpNarrow = reinterpret_cast<char*>(mpWide + m + 1);
    return mpNarrow;
}

char* KQException::Alloc(size_t n) {
    return Alloc(n, n);
}

wchar_t* KQException::AllocWide(size_t n) {
    return Alloc(n, n) ? mpWide : nullptr;
}

void KQException::MakeWide() noexcept {
    if (mpBlock)
        Widen(mpWide, mpNarrow, strlen(mpNarrow));
}

void KQException::MakeNarrow() noexcept {
    if (mpBlock)
        Narrow(mpNarrow, mpWide, wcslen(mpWide));
}

void KQException::assign(const char* s) {
    // The new block is built before the old one goes, so s may be this exception's own text.
    const size_t n = s ? strlen(s) : 0;
    KQExceptionBlock* old = mpBlock;
    mpBlock = nullptr;
    mpNarrow = nullptr;
    mpWide = nullptr;

    if (n && Alloc(n)) {
        memcpy(mpNarrow, s, n);
        Widen(mpWide, s, n);
    }

    if (old)
        ReleaseBlock(old);
}

void KQException::assign(const wchar_t* s) {
    const size_t n = s ? wcslen(s) : 0;
    KQExceptionBlock* old = mpBlock;
    mpBlock = nullptr;
    mpNarrow = nullptr;
    mpWide = nullptr;

    if (n && Alloc(n)) {
        memcpy(mpWide, s, n * sizeof(wchar_t));
        Narrow(mpNarrow, s, n);
    }

    if (old)
        ReleaseBlock(old);
}

void KQException::clear() noexcept {
    if (mpBlock)
        ReleaseBlock(mpBlock);
    mpBlock = nullptr;
    mpNarrow = nullptr;
    mpWide = nullptr;
}

bool KQException::visible() const noexcept {
    return mpBlock && !mpBlock->mSilent;
}

void KQException::set_hidden() noexcept {
    if (mpBlock)
        mpBlock->mSilent = 1;
}

void KQException::SetEmptyFormatted() noexcept {
    static char sEmpty[1] = {0};
    static wchar_t sEmptyW[1] = {0};

    clear();
    mpNarrow = sEmpty;
    mpWide = sEmptyW;
}

// The fallback message is the format itself in angle brackets, built directly so that it
// cannot fail into another round of formatting.
void KQException::SetBracketed(const char* fmt) {
    const size_t n = strlen(fmt);
    if (Alloc(n + 2)) {
        mpNarrow[0] = '<';
        memcpy(mpNarrow + 1, fmt, n);
        mpNarrow[n + 1] = '>';
        Widen(mpWide, mpNarrow, n + 2);
    }
}

void KQException::SetBracketed(const wchar_t* fmt) {
    const size_t n = wcslen(fmt);
    if (Alloc(n + 2)) {
        mpWide[0] = L'<';
        memcpy(mpWide + 1, fmt, n * sizeof(wchar_t));
        mpWide[n + 1] = L'>';
        Narrow(mpNarrow, mpWide, n + 2);
    }
}

void KQException::setf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsetf(fmt, ap);
    va_end(ap);
}

void KQException::wsetf(const wchar_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vwsetf(fmt, ap);
    va_end(ap);
}

void KQException::vsetf(const char* fmt, va_list ap) {
    // The old message stays alive until formatting is done: the arguments may point into it.
    KQExceptionBlock* old = mpBlock;
    mpBlock = nullptr;

    int len = -1;
    if (Alloc(kFirstFormatSize)) {
        va_list ap2;
        va_copy(ap2, ap);
        len = KQFormatV(mpNarrow, kFirstFormatSize, fmt, ap2);
        va_end(ap2);

        if (len >= (int)kFirstFormatSize) {
            if (Alloc((size_t)len)) {
                va_copy(ap2, ap);
                const int len2 = KQFormatV(mpNarrow, (size_t)len + 1, fmt, ap2);
                va_end(ap2);
                if (len2 != len)
                    len = -1;
            } else {
                len = -1;
            }
        }
    }

    if (len > 0)
        MakeWide();
    else if (len == 0)
        SetEmptyFormatted();
    else
        SetBracketed(fmt);

    if (old)
        ReleaseBlock(old);
}

void KQException::vwsetf(const wchar_t* fmt, va_list ap) {
    KQExceptionBlock* old = mpBlock;
    mpBlock = nullptr;

    int len = -1;
    if (AllocWide(kFirstFormatSize)) {
        va_list ap2;
        va_copy(ap2, ap);
        len = KQFormatWideV(mpWide, kFirstFormatSize, fmt, ap2);
        va_end(ap2);

        if (len < 0) {
            // Wide formatting reports only "did not fit", not the length it needs. Find the
            // length by formatting into trial buffers of doubling size, then keep exactly that
            // many characters. A format that fails at every size ends at the size limit.
            clear();
            for (size_t size = kFirstFormatSize * 2; size <= kMaxWideFormatSize; size *= 2) {
                wchar_t* trial = static_cast<wchar_t*>(malloc(size * sizeof(wchar_t)));
                if (!trial)
                    break;

                va_copy(ap2, ap);
                len = KQFormatWideV(trial, size, fmt, ap2);
                va_end(ap2);

                if (len >= 0) {
                    if (AllocWide((size_t)len))
                        memcpy(mpWide, trial, (size_t)len * sizeof(wchar_t));
                    else
                        len = -1;
                    free(trial);
                    break;
                }

                free(trial);
            }
        }
    }

    if (len > 0)
        MakeNarrow();
    else if (len == 0)
        SetEmptyFormatted();
    else
        SetBracketed(fmt);

    if (old)
        ReleaseBlock(old);
}

void KQException::post(void* window, const char* title) const {
    if (!visible())
        return;

    KQPostException(window, KQTextAToW(title, -1).c_str(), wc_str());
}

KQAllocationFailedException::KQAllocationFailedException() : KQException("Out of memory") {}

KQAllocationFailedException::KQAllocationFailedException(size_t bytes) {
    setf("Out of memory (unable to allocate %llu bytes)", (unsigned long long)bytes);
}

KQUserCancelException::KQUserCancelException() : KQException("Operation cancelled by user") {
    set_hidden();
}

KQIOReadPastEOFException::KQIOReadPastEOFException()
    : KQException("Attempt to read beyond end of stream.") {}

void KQPostException(void*, const char* title, const char* message) {
    fprintf(stderr, "Error [%s]: %s\n", title ? title : "", message ? message : "");
    fflush(stderr);
}

void KQPostException(void* window, const wchar_t* title, const wchar_t* message) {
    const KQStringA title8 = KQTextWToU8(title, -1);
    const KQStringA message8 = KQTextWToU8(message, -1);
    KQPostException(window, title8.c_str(), message8.c_str());
}

void KQPostCurrentException(void* window, const char* title) {
    try {
        throw;
    } catch (const KQException& e) {
        // The title widens byte by byte, as the exception's own wide text does.
        KQPostException(window, KQTextAToW(title, -1).c_str(), e.wc_str());
    } catch (const std::exception& e) {
        KQPostException(window, title, e.what());
    } catch (...) {
        KQPostException(window, title, "An unknown exception occurred.");
    }
}

void KQRaiseInternalFailure(const char* where) {
    // The one trace a broken invariant leaves: say where before stopping.
    fprintf(stderr, "Internal failure: %s\n", where ? where : "(unknown)");
    fflush(stderr);
    std::terminate();
}
