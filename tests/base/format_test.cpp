/*
 * Checks the narrow and wide formatters, KQFormatV and KQFormatWideV. Where standard behaviour is
 * wanted, output and return value are compared with the C library's own; text that crosses between
 * narrow and wide is compared with literals, because it must be UTF-8 whatever the locale. The
 * last tests cover buffer limits, where the two differ: the narrow form returns the length it
 * needed, the wide form fails.
 */
#include <base/format.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace format_test {

// The formatters take a va_list, so this wrapper turns a normal argument list into one. The return
// value is passed on untouched.
int Narrow(char* dst, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = KQFormatV(dst, size, fmt, ap);
    va_end(ap);
    return r;
}

// The size counts wchar_t elements, not bytes.
int Wide(wchar_t* dst, size_t size, const wchar_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = KQFormatWideV(dst, size, fmt, ap);
    va_end(ap);
    return r;
}

// Turns a negative result into "<error>". Text over 511 bytes would come back cut, since the
// narrow formatter does not treat that as an error.
std::string N(const char* fmt, auto... args) {
    char buf[512];
    const int r = Narrow(buf, sizeof buf, fmt, args...);
    return r < 0 ? "<error>" : std::string(buf);
}

std::wstring W(const wchar_t* fmt, auto... args) {
    wchar_t buf[512];
    const int r = Wide(buf, 512, fmt, args...);
    return r < 0 ? L"<error>" : std::wstring(buf);
}

// The same narrow format through the C library and through KQFormatV, and the wide form of
// it through swprintf and KQFormatWideV (ASCII text only, which the C locale handles).
template<class... A>
void ExpectLikeLibc(const char* fmt, A... args) {
    char want[512], got[512];
    const int rw = std::snprintf(want, sizeof want, fmt, args...);
    const int rg = Narrow(got, sizeof got, fmt, args...);
    EXPECT_EQ(rg, rw) << fmt;
    EXPECT_STREQ(got, want) << fmt;

    // Arguments are taken by value, so string literals arrive as const char*. One such argument
    // limits the check to the narrow pass.
    if constexpr (((!std::is_same_v<A, const char*>)&&...)) {
        const std::wstring wfmt(fmt, fmt + std::strlen(fmt));
        wchar_t wwant[512], wgot[512];
        const int wrw = std::swprintf(wwant, 512, wfmt.c_str(), args...);
        const int wrg = Wide(wgot, 512, wfmt.c_str(), args...);
        EXPECT_EQ(wrg, wrw) << fmt;
        EXPECT_EQ(std::wstring(wgot), std::wstring(wwant)) << fmt;
    }
}

TEST(Format, NumbersAgreeWithTheCLibrary) {
    ExpectLikeLibc("%d|%5d|%-5d|%05d|%+d|% d|%i", 42, -42, 42, -42, 42, 42, INT_MIN);
    ExpectLikeLibc("%u %x %X %#x %#o %o %.0d|%.5u", 4000000000u, 0xBEEFu, 0xBEEFu, 255u, 8u, 0u, 0, 17u);
    // Length modifiers must cut the promoted int down: 300 becomes 44 as a char, and 70000 becomes
    // 4464 as a short.
    ExpectLikeLibc("%hhd %hhu %hd %hu", 300, 300, 70000, 70000);
    ExpectLikeLibc("%ld %lu %lld %llu %llx", LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX, 0x123456789ABCDEFull);
    ExpectLikeLibc("%zu %zd %jd %ju %td", (size_t)123456789012ull, (ptrdiff_t)-5, INTMAX_MIN, UINTMAX_MAX,
                   (ptrdiff_t)-77);
    ExpectLikeLibc("%qd %Ld", -8LL, 9LL);
    ExpectLikeLibc("%f %.3f %10.2e %-12.4E| %g %G %#g %a %A %F", 3.14159, -2.5, 12345.678, 1e-300, 1e20,
                   0.0001, 1.0, 1.0, -0.5, 1e300);
    ExpectLikeLibc("%Lf %.10Lg", 1.5L, 2.0L / 3);
    ExpectLikeLibc("%f %f %e %F", 1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0, 1.0 / 0.0);
    // A negative width from an argument means left-aligned, so -6 pads 3 on the right. A negative
    // precision counts as absent, so 2.5 prints with six decimals.
    ExpectLikeLibc("%*d|%-*d|%*d|%.*f|%.*f|%*.*f", 6, 1, 4, 2, -6, 3, 2, 3.14159, -1, 2.5, 9, 3, 1.0);
    ExpectLikeLibc("%p %p %10p", (void*)nullptr, (void*)0x1234, (void*)0xabc);
    ExpectLikeLibc("100%% |%c%c|%3c|%-3c|", 'a', 'B', 'x', 'y');
    EXPECT_EQ(N("[%5%]"), "[%]");
    ExpectLikeLibc("%'d %'.2f", 1234567, 1234567.891);
    ExpectLikeLibc("%300d", 5);  // longer than the per-conversion scratch buffer
    ExpectLikeLibc("unknown %y stays", 1);
}

TEST(Format, NarrowStringsAgreeWithTheCLibrary) {
    ExpectLikeLibc("%s|%8s|%-8s|%.2s|%8.3s|%.0s|%05s", "hello", "hi", "hi", "hello", "hello", "x", "ab");
    ExpectLikeLibc("%d items at %.2f each: %s (%c) %ld", 3, 9.95, "total", 'T', 123456789L);
    const std::string big(1000, 'z');
    ExpectLikeLibc("%.300s", big.c_str());
}

TEST(Format, MixedWideNumbersAndStrings) {
    EXPECT_EQ(W(L"%ls|%5ls|%-5ls|%.2ls", L"abc", L"ab", L"ab", L"abc"), L"abc|   ab|ab   |ab");
    // In a wide format %s still takes narrow text and %ls wide text. 0.25 lies exactly between two
    // results and rounds to the even digit, 0.2.
    EXPECT_EQ(W(L"%d-%s-%.1f-%lc-%c", 7, "n", 0.25, (wint_t)L'w', 'c'), L"7-n-0.2-w-c");
    EXPECT_EQ(W(L"%S %C", L"cap", (wint_t)L'Q'), L"cap Q");
}

TEST(Format, WideTextInNarrowFormatsIsUtf8) {
    EXPECT_EQ(N("[%ls]", L"Z\xFCrich"), "[Z\xC3\xBCrich]");
    EXPECT_EQ(N("%ls", L"\x65E5\x1F600"), "\xE6\x97\xA5\xF0\x9F\x98\x80");
    // Precision counts bytes and never splits a sequence.
    EXPECT_EQ(N("[%.1ls]", L"Z\xFC"), "[Z]");
    // Z takes one byte and the next letter two, three in all, so a limit of two stops after Z.
    EXPECT_EQ(N("[%.2ls]", L"Z\xFC"), "[Z]");
    EXPECT_EQ(N("[%.3ls]", L"Z\xFC"), "[Z\xC3\xBC]");
    // Each euro sign takes three bytes; six bytes hold exactly two of them.
    EXPECT_EQ(N("[%.6ls]", L"\x20AC\x20AC\x20AC"), "[\xE2\x82\xAC\xE2\x82\xAC]");
    // Width counts bytes too.
    EXPECT_EQ(N("[%5ls]", L"Z\xFC"), "[  Z\xC3\xBC]");
    EXPECT_EQ(N("[%-5ls]", L"Z\xFC"), "[Z\xC3\xBC  ]");
    // A precision can stop before the terminator of an unterminated array.
    const wchar_t unterminated[2] = {L'a', L'b'};
    // The array has no terminator, so looking at a third element would read past its end.
    EXPECT_EQ(N("[%.2ls]", unterminated), "[ab]");
    EXPECT_EQ(N("%lc%C", (wint_t)0xE9, (wint_t)0x1F600), "\xC3\xA9\xF0\x9F\x98\x80");
    // 0x110000 lies just above the last Unicode code point and comes out as the replacement
    // character U+FFFD.
    EXPECT_EQ(N("%ls", L"\x110000"), "\xEF\xBF\xBD");
    EXPECT_EQ(N("%S", L"\xE9"), "\xC3\xA9");
}

TEST(Format, NarrowTextInWideFormatsIsDecoded) {
    EXPECT_EQ(W(L"[%s]", "Z\xC3\xBCrich"), L"[Z\xFCrich]");
    EXPECT_EQ(W(L"%s", "\xF0\x9F\x98\x80!"), L"\x1F600!");
    // Precision and width count characters.
    EXPECT_EQ(W(L"[%.2s]", "Z\xC3\xBCrich"), L"[Z\xFC]");
    // Two bytes decode to one character, so a width of four adds three spaces.
    EXPECT_EQ(W(L"[%4s]", "\xC3\xBC"), L"[   \xFC]");
    EXPECT_EQ(W(L"[%-3.1s]", "\xE2\x82\xAC\xE2\x82\xAC"), L"[\x20AC  ]");
    // Malformed bytes decode as the codec does.
    EXPECT_EQ(W(L"%s", "a\xC3(b"), L"a\xFFFD(b");
    // A single byte is widened as Latin-1.
    EXPECT_EQ(W(L"%c", (char)0xE9), L"\xE9");
}

TEST(Format, NullStrings) {
    // A precision below the six characters of "(null)" prints nothing rather than a fragment. The
    // width still applies, hence two spaces before the last one.
    EXPECT_EQ(N("%s|%ls|%.3s|%8s", (const char*)nullptr, (const wchar_t*)nullptr, (const char*)nullptr,
                (const char*)nullptr),
              "(null)|(null)||  (null)");
    EXPECT_EQ(W(L"%s|%ls|%.2ls", (const char*)nullptr, (const wchar_t*)nullptr, (const wchar_t*)nullptr),
              L"(null)|(null)|");
}

TEST(Format, NarrowReturnsTheNeededLength) {
    char buf[5] = {'#', '#', '#', '#', '#'};
    // "abcdef-12" needs nine characters; the five-byte buffer keeps four and the terminator.
    EXPECT_EQ(Narrow(buf, 5, "%s-%d", "abcdef", 12), 9);
    EXPECT_STREQ(buf, "abcd");
    // A null buffer with size 0 only measures: two letters of two bytes each.
    EXPECT_EQ(Narrow(nullptr, 0, "%ls", L"\xFC\xFC"), 4);
    EXPECT_EQ(Narrow(buf, 1, "abc"), 3);
    EXPECT_EQ(buf[0], 0);
}

TEST(Format, WideFailsWhenTheTextDoesNotFit) {
    wchar_t buf[6];
    std::wmemset(buf, L'#', 6);
    // Six characters need a seventh element for the terminator, so this fails while five
    // characters fit.
    EXPECT_EQ(Wide(buf, 6, L"%ls", L"abcdef"), -1);
    EXPECT_EQ(std::wstring(buf), L"abcde");  // terminated, holding what fit
    EXPECT_EQ(Wide(buf, 6, L"%ls", L"abcde"), 5);
    EXPECT_EQ(std::wstring(buf), L"abcde");
    // Ten input bytes fit because the limit applies to the five decoded characters.
    EXPECT_EQ(Wide(buf, 6, L"%s", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), 5);
    EXPECT_EQ(Wide(buf, 6, L""), 0);
    EXPECT_EQ(buf[0], 0);
}

TEST(Format, FormatErrors) {
    char buf[16] = "unchanged";
    int n = 0;
    EXPECT_EQ(Narrow(buf, sizeof buf, "abc%n", &n), -1);
    // %n is rejected without storing anything through its pointer.
    EXPECT_EQ(n, 0);
    // An error leaves an empty string: neither the old contents nor the "abc" before the bad
    // conversion remains.
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(Narrow(buf, sizeof buf, "abc%"), -1);
    EXPECT_EQ(Narrow(buf, sizeof buf, "abc%5"), -1);
    EXPECT_EQ(Narrow(buf, sizeof buf, "%1$d", 4), -1);
    // The width does not fit in an int and must be reported as an error, not wrapped to a smaller
    // number.
    EXPECT_EQ(Narrow(buf, sizeof buf, "%99999999999d", 4), -1);
    wchar_t wbuf[16];
    EXPECT_EQ(Wide(wbuf, 16, L"x%n", &n), -1);
    EXPECT_EQ(wbuf[0], 0);
    EXPECT_EQ(Wide(wbuf, 16, L"x%l"), -1);
}

}  // namespace format_test
