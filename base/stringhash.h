// Hash and equality functors for hash tables keyed by text: kqhash for KQStringA, KQStringW and
// their spans (FNV-1 through KQHashString32), kqstringhashi (ASCII case-insensitive hash),
// kqstringpred (exact equality) and kqstringpredi (ASCII case-insensitive equality). Every
// functor also takes spans and C strings, so tables can be searched with find_as without
// building a string.
#pragma once

#include <base/hash.h>
#include <base/hashtable.h>
#include <base/string.h>

struct kqstringhash_a {
    size_t operator()(const KQStringSpanA& s) const noexcept { return KQHashString32(s.data(), s.size()); }
    size_t operator()(const char* s) const noexcept { return KQHashString32(s); }
};

struct kqstringhash_w {
    size_t operator()(const KQStringSpanW& s) const noexcept { return KQHashString32(s.data(), s.size()); }
    size_t operator()(const wchar_t* s) const noexcept { return KQHashString32(s); }
};

template<>
struct kqhash<KQStringA> : kqstringhash_a {};
template<>
struct kqhash<KQStringSpanA> : kqstringhash_a {};
template<>
struct kqhash<KQStringW> : kqstringhash_w {};
template<>
struct kqhash<KQStringSpanW> : kqstringhash_w {};

struct kqstringhashi {
    size_t operator()(const KQStringSpanA& s) const noexcept { return KQHashString32I(s.data(), s.size()); }
    size_t operator()(const char* s) const noexcept { return KQHashString32I(s); }
    size_t operator()(const KQStringSpanW& s) const noexcept { return KQHashString32I(s.data(), s.size()); }
    size_t operator()(const wchar_t* s) const noexcept { return KQHashString32I(s); }
};

struct kqstringpred {
    bool operator()(const KQStringSpanA& a, const KQStringSpanA& b) const noexcept { return a == b; }
    bool operator()(const KQStringSpanW& a, const KQStringSpanW& b) const noexcept { return a == b; }
};

// Equal lengths and equal elements after folding A-Z to a-z; nothing else folds, as in the C
// locale the process keeps.
struct kqstringpredi {
    bool operator()(const KQStringSpanA& a, const KQStringSpanA& b) const noexcept { return Equal(a, b); }
    bool operator()(const KQStringSpanW& a, const KQStringSpanW& b) const noexcept { return Equal(a, b); }

private:
    static uint32 Fold(uint32 c) noexcept { return c - 'A' < 26 ? c + 0x20 : c; }
    static uint32 Unit(char c) noexcept { return (uint8)c; }
    static uint32 Unit(wchar_t c) noexcept { return (uint32)c; }

    template<class Span>
    static bool Equal(const Span& a, const Span& b) noexcept {
        const size_t n = a.size();
        if (n != b.size())
            return false;
        for (size_t i = 0; i < n; ++i) {
            if (Fold(Unit(a.data()[i])) != Fold(Unit(b.data()[i])))
                return false;
        }
        return true;
    }
};
