/*
 * Checks the conversions between wide text and UTF-8, host bytes and 7-bit text, along with
 * case-blind search and wide formatting. Valid UTF-8 is compared with a table made by Python's
 * codec, and host text with the live output of a Python script that is fed the same byte strings.
 * Broken input is covered case by case, because the converters differ on it: some substitute a
 * replacement character, one stops, and the host pair carries bad bytes through unchanged. Small
 * helpers turn strings into vectors or hex, so that embedded NULs and unprintable bytes survive
 * the comparison.
 */
#include <base/text.h>

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace text_test {

// The table built from this sits on the edges where the encoded length changes: 0x7F and 0x80,
// 0x7FF and 0x800, 0xFFFF and 0x10000. Lone surrogates are included and take three bytes like
// their neighbours.
struct CodecCase {
    std::vector<uint32> codePoints;
    std::vector<uint8> bytes;
};

// Generated with python3: "".join(map(chr, codePoints)).encode("utf-8", "surrogatepass").
const CodecCase kPythonCodec[] = {
    {{0x0}, {0x00}},
    {{0x1}, {0x01}},
    {{0x41}, {0x41}},
    {{0x7F}, {0x7F}},
    {{0x80}, {0xC2, 0x80}},
    {{0xE9}, {0xC3, 0xA9}},
    {{0xFC}, {0xC3, 0xBC}},
    {{0x7FF}, {0xDF, 0xBF}},
    {{0x800}, {0xE0, 0xA0, 0x80}},
    {{0x20AC}, {0xE2, 0x82, 0xAC}},
    {{0xD7FF}, {0xED, 0x9F, 0xBF}},
    {{0xD800}, {0xED, 0xA0, 0x80}},
    {{0xDFFF}, {0xED, 0xBF, 0xBF}},
    {{0xE000}, {0xEE, 0x80, 0x80}},
    {{0xFFFD}, {0xEF, 0xBF, 0xBD}},
    {{0xFFFF}, {0xEF, 0xBF, 0xBF}},
    {{0x10000}, {0xF0, 0x90, 0x80, 0x80}},
    {{0x1F600}, {0xF0, 0x9F, 0x98, 0x80}},
    {{0x10FFFF}, {0xF4, 0x8F, 0xBF, 0xBF}},
    // "Zürich"
    {{0x5A, 0xFC, 0x72, 0x69, 0x63, 0x68}, {0x5A, 0xC3, 0xBC, 0x72, 0x69, 0x63, 0x68}},
    // "日本語 😀 ok"
    {{0x65E5, 0x672C, 0x8A9E, 0x20, 0x1F600, 0x20, 0x6F, 0x6B},
     {0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC, 0xE8, 0xAA, 0x9E, 0x20, 0xF0, 0x9F, 0x98, 0x80, 0x20, 0x6F, 0x6B}},
    // "Ελληνικά"
    {{0x395, 0x3BB, 0x3BB, 0x3B7, 0x3BD, 0x3B9, 0x3BA, 0x3AC},
     {0xCE, 0x95, 0xCE, 0xBB, 0xCE, 0xBB, 0xCE, 0xB7, 0xCE, 0xBD, 0xCE, 0xB9, 0xCE, 0xBA, 0xCE, 0xAC}},
    // NBSP, LINE SEPARATOR, TEST TUBE
    {{0xA0, 0x2028, 0x1F9EA}, {0xC2, 0xA0, 0xE2, 0x80, 0xA8, 0xF0, 0x9F, 0xA7, 0xAA}},
};

// One wchar_t holds one code point, so the tests rely on a wchar_t wide enough for 0x10FFFF. A
// zero is appended like any other value.
KQStringW Wide(const std::vector<uint32>& cps) {
    KQStringW w;
    for (uint32 c : cps)
        w.push_back((wchar_t)c);
    return w;
}

// Copies by range and not up to a terminator, so an encoded NUL is kept.
std::vector<uint8> Bytes(const KQStringA& s) { return std::vector<uint8>(s.begin(), s.end()); }

// Two digits per byte keep the text unambiguous, and no byte can break the one-line-per-string
// format of the model's input.
std::string Hex(const std::vector<uint8>& b) {
    std::string r;
    for (uint8 c : b) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", c);
        r += hex;
    }
    return r;
}

std::vector<uint32> CodePoints(const KQStringW& s) {
    std::vector<uint32> r;
    for (wchar_t c : s)
        r.push_back((uint32)c);
    return r;
}

// Each case goes through the encoder, the decoder and the buffer-based encoder. Lengths are passed
// explicitly, since the case that consists of a single NUL would otherwise look empty.
TEST(TextUtf8, MatchesPythonCodec) {
    for (const CodecCase& c : kPythonCodec) {
        const KQStringW wide = Wide(c.codePoints);
        const KQStringA narrow = KQTextWToU8(wide);
        EXPECT_EQ(Bytes(narrow), c.bytes) << std::hex << c.codePoints[0];
        EXPECT_EQ(narrow.capacity(), narrow.size());  // sized exactly, once
        EXPECT_EQ(narrow.c_str()[narrow.size()], 0);

        const KQStringW back = KQTextU8ToW((const char*)c.bytes.data(), (int)c.bytes.size());
        EXPECT_EQ(CodePoints(back), c.codePoints) << std::hex << c.codePoints[0];

        uint8 buf[64];
        size_t consumed = 0;
        const size_t n = KQCodePointToU8(buf, sizeof buf, wide.c_str(), wide.size(), consumed);
        EXPECT_EQ(std::vector<uint8>(buf, buf + n), c.bytes);
        EXPECT_EQ(consumed, wide.size());
    }
}

TEST(TextUtf8, EncoderReplacesValuesAboveTheRange) {
    const wchar_t big[] = {(wchar_t)0x110000, L'a', (wchar_t)-1, 0};
    EXPECT_EQ(Bytes(KQTextWToU8(big, -1)), (std::vector<uint8>{0xEF, 0xBF, 0xBD, 'a', 0xEF, 0xBF, 0xBD}));
    // The count of 1 stops the conversion before the second character.
    EXPECT_EQ(Bytes(KQTextWToU8(L"\xE9\x1F600", 1)), (std::vector<uint8>{0xC3, 0xA9}));
    EXPECT_TRUE(KQTextWToU8(nullptr, 5).empty());
    EXPECT_EQ(KQTextWToU8(L"", -1).c_str(), KQStringSpanA::sNull);
}

// A broken sequence gives one U+FFFD for the bytes accepted so far, and the byte that broke it is
// decoded afresh. E2 82 41 thus becomes U+FFFD and 'A', so no valid character is swallowed.
// Overlong forms and four-byte values beyond Unicode are decoded by plain arithmetic and not
// rejected.
TEST(TextUtf8, DecoderBadSequences) {
    struct Case {
        std::vector<uint8> in;
        std::vector<uint32> out;
    };
    const Case cases[] = {
        {{0xC3, 0x28}, {0xFFFD, 0x28}},                 // bad second byte: lead alone
        {{0xE2, 0x82}, {0xFFFD}},                       // truncated: both bytes taken
        {{0xE2, 0x82, 0x41}, {0xFFFD, 0x41}},           // bad third byte: the two before it
        {{0xE2, 0x41, 0x82}, {0xFFFD, 0x41, 0xFFFD}},   // bad second byte, stray continuation
        {{0xF0, 0x9F, 0x98}, {0xFFFD}},                 // truncated four-byte form
        {{0xF0, 0x9F, 0x98, 0x41}, {0xFFFD, 0x41}},     // bad fourth byte
        {{0xF0, 0x9F, 0x41}, {0xFFFD, 0x41}},           // bad third byte
        {{0xC0, 0x80}, {0x0000}},                       // overlong NUL kept
        {{0xE0, 0x80, 0xAF}, {0x2F}},                   // overlong slash kept
        {{0xF7, 0xBF, 0xBF, 0xBF}, {0x1FFFFF}},         // beyond Unicode kept
        {{0x80}, {0xFFFD}},                             // stray continuation
        {{0xBF, 0x41}, {0xFFFD, 0x41}},
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {{0xFF, 0xFE, 0x41}, {0xFFFD, 0xFFFD, 0x41}},
        {{0x41, 0xC3}, {0x41, 0xFFFD}},                 // lead byte at the end
    };
    for (const Case& c : cases) {
        const KQStringW w = KQTextU8ToW(KQStringSpanA((const char*)c.in.data(), c.in.size()));
        EXPECT_EQ(CodePoints(w), c.out) << std::hex << (int)c.in[0];
    }
    // NUL-terminated input stops at the NUL, which also ends a sequence.
    EXPECT_EQ(CodePoints(KQTextU8ToW("\xE2\x82", -1)), (std::vector<uint32>{0xFFFD}));
    EXPECT_EQ(CodePoints(KQTextU8ToW("a\xC3\xA9z", -1)), (std::vector<uint32>{'a', 0xE9, 'z'}));
    EXPECT_TRUE(KQTextU8ToW(nullptr, -1).empty());
}

// Host text against Python's codec: "surrogateescape" carries the same bytes in the same
// reserved code points, "backslashreplace" shows them as the same text. Crafted cases (Latin-1,
// overlong forms, surrogates, beyond U+10FFFF, cut sequences) and random strings made mostly of
// lead and continuation bytes.
TEST(TextHost, RoundTripsEveryByteStringAsPythonsCodecDoes) {
    // The last entry is the literal text a\xe9. It looks the same when shown as 'a' followed by
    // the raw byte E9, but the two must stay different as wide text.
    std::vector<std::vector<uint8>> inputs = {
        {},
        {'c', 'a', 'f', 0xE9, '.', 'x', 'e', 'x'},          // Latin-1 "café.xex"
        {'c', 'a', 'f', 0xC3, 0xA9, '.', 'x', 'e', 'x'},    // the same in UTF-8
        {0xC0, 0xAF}, {0xE0, 0x80, 0xAF}, {0xC0, 0x80},    // overlong '/' and NUL
        {0xED, 0xA0, 0x80}, {0xED, 0xB3, 0xA9},             // surrogates written as UTF-8
        {0xF4, 0x90, 0x80, 0x80}, {0xF8, 0x88, 0x80, 0x80, 0x80},
        {0xE2, 0x82}, {0xE2, 0x82, 0x41}, {0xF0, 0x9F, 0x98}, {0x41, 0xC3},
        {0x80}, {0xFF, 0xFE}, {0xF0, 0x9F, 0x98, 0x80}, {0xEF, 0xBF, 0xBF}, {0xF4, 0x8F, 0xBF, 0xBF},
        {'a', '\\', 'x', 'e', '9'},
    };
    uint32 seed = 12345;
    const uint8 pool[] = {0x41, 0x80, 0x8F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8> b;
        // Unsigned overflow wraps by definition, so the strings are the same in each run. The bits
        // are taken from higher positions because the low bits of such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        for (uint32 n = (seed >> 16) % 9; n; --n) {
            seed = seed * 1103515245u + 12345u;
            // Three times out of four the byte comes from the pool, which makes cut and malformed
            // sequences common. Otherwise it can have any value.
            b.push_back((seed >> 16) % 4 ? pool[(seed >> 20) % sizeof pool] : (uint8)(seed >> 8));
        }
        inputs.push_back(b);
    }

    QVTestTempDir dir;
    const std::string list = dir / "bytes.txt";
    {
        // The inner scope closes the file, so its content is complete before the script reads it.
        std::ofstream out(list);
        for (const std::vector<uint8>& b : inputs)
            out << Hex(b) << "\n";
    }
    std::string model;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/host_text_model.py " + list,
                               &model),
              0);
    std::istringstream lines(model);
    for (const std::vector<uint8>& b : inputs) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << "the model stopped early";
        const KQStringSpanA text((const char*)b.data(), b.size());
        const KQStringW wide = KQTextHostToW(text);
        std::string points;
        for (wchar_t c : wide) {
            char hex[12];
            // The separator goes in front of every code point but the first, to match the model's
            // spacing.
            snprintf(hex, sizeof hex, points.empty() ? "%x" : " %x", (unsigned)c);
            points += hex;
        }
        EXPECT_EQ(points + "|" + Hex(Bytes(KQTextWToU8Escaped(wide))), line) << Hex(b);
        // The property that matters for file names: whatever bytes came from the system go back to
        // it unchanged, valid UTF-8 or not.
        EXPECT_EQ(Bytes(KQTextWToHost(wide)), b) << Hex(b);
    }
}

// The wide side: code points outside the reserved range are written as UTF-8 (values beyond
// U+10FFFF as U+FFFD), a lone surrogate outside it too on the way to the system, and as U+FFFD
// when shown.
TEST(TextHost, WideTextOutsideTheReservedRange) {
    // The values sit around the reserved range U+DC80 to U+DCFF: one just below, one just above,
    // one surrogate far from it and one inside. Only U+DCE9 turns back into a raw byte, E9.
    const wchar_t in[] = {L'a', (wchar_t)0xDC7F, (wchar_t)0xDD00, (wchar_t)0xD800, (wchar_t)0xDCE9, (wchar_t)0x110000, 0};
    EXPECT_EQ(Bytes(KQTextWToHost(in, -1)),
              (std::vector<uint8>{'a', 0xED, 0xB1, 0xBF, 0xED, 0xB4, 0x80, 0xED, 0xA0, 0x80, 0xE9, 0xEF, 0xBF, 0xBD}));
    // The same surrogates outside the range become U+FFFD here, so the text for display is valid
    // UTF-8. The raw byte appears as the four characters \xe9.
    EXPECT_EQ(std::string(KQTextWToU8Escaped(in, -1).c_str()), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\\xe9\xEF\xBF\xBD");
    EXPECT_TRUE(KQTextHostToW(nullptr, -1).empty());
    EXPECT_EQ(CodePoints(KQTextHostToW("caf\xE9", 3)), (std::vector<uint32>{'c', 'a', 'f'}));
}

TEST(TextUtf8, DecoderGrowsByPushBack) {
    // Eight code points: capacities 1, 3, 7, 15.
    const KQStringW w = KQTextU8ToW("abcdefgh", -1);
    EXPECT_EQ(w.size(), 8u);
    EXPECT_EQ(w.capacity(), 15u);
}

TEST(TextUtf8, CodePointToU8Stops) {
    const wchar_t text[] = {L'A', (wchar_t)0x20AC, L'B', 0, L'C'};
    uint8 buf[8] = {};
    // Starts at a value no call here returns, so a count that is not written would show.
    size_t consumed = 99;
    // The euro sign needs 3 bytes but only 2 are left.
    EXPECT_EQ(KQCodePointToU8(buf, 3, text, 3, consumed), 1u);
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(buf[0], 'A');

    // NUL-terminated mode stops before the NUL; an explicit count goes through it.
    EXPECT_EQ(KQCodePointToU8(nullptr, 100, text, SIZE_MAX, consumed), 5u);
    EXPECT_EQ(consumed, 3u);
    // With a count of 5 the NUL is encoded as one byte, which makes 1 + 3 + 1 + 1 + 1 = 7.
    EXPECT_EQ(KQCodePointToU8(buf, sizeof buf, text, 5, consumed), 7u);
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(buf[5], 0);
    EXPECT_EQ(buf[6], 'C');

    // A value above 0x10FFFF stops the conversion without a replacement.
    const wchar_t bad[] = {L'x', (wchar_t)0x110000, L'y'};
    // This differs from KQTextWToU8, which writes U+FFFD and goes on. The caller notices the stop
    // because fewer characters were consumed than given.
    EXPECT_EQ(KQCodePointToU8(buf, sizeof buf, bad, 3, consumed), 1u);
    EXPECT_EQ(consumed, 1u);
}

TEST(TextNarrow, SevenBit) {
    EXPECT_STREQ(KQTextWToA(KQStringW(L"Z\xFCrich")).c_str(), "Z?rich");
    // 0x7F is the last value kept. Larger ones, and negative ones where wchar_t is signed, become
    // one '?' each.
    const wchar_t odd[] = {L'a', (wchar_t)0x7F, (wchar_t)0x80, (wchar_t)-5, (wchar_t)0x1F600, L'b', 0};
    EXPECT_STREQ(KQTextWToA(odd, -1).c_str(), "a\x7F???b");
    EXPECT_STREQ(KQTextWToA(odd, 2).c_str(), "a\x7F");
    EXPECT_TRUE(KQTextWToA(nullptr, 3).empty());

    char buf[8];
    std::memset(buf, '#', sizeof buf);
    // A buffer of 4 takes 3 characters and the terminator, and the return value leaves the
    // terminator out. The '#' filling shows that nothing is written behind it.
    EXPECT_EQ(KQTextWToA(buf, 4, L"0123456789", 10), 3);
    EXPECT_EQ(std::memcmp(buf, "012\0####", 8), 0);
    EXPECT_EQ(KQTextWToA(buf, 8, L"ab\xE9", -1), 3);
    EXPECT_STREQ(buf, "ab?");
    buf[0] = '#';
    EXPECT_EQ(KQTextWToA(buf, 0, L"ab", -1), 0);
    // With a null source, not even a terminator is stored, as the '#' checked below proves.
    EXPECT_EQ(KQTextWToA(buf, 4, nullptr, -1), 0);
    EXPECT_EQ(KQTextWToA(nullptr, 4, L"ab", -1), 0);
    EXPECT_EQ(buf[0], '#');
    // Room for one element holds only the terminator, so the result is empty but valid.
    EXPECT_EQ(KQTextWToA(buf, 1, L"ab", -1), 0);
    EXPECT_EQ(buf[0], 0);
}

TEST(TextNarrow, ByteWidening) {
    // The byte must be widened as unsigned. Sign extension would turn E9 into 0xFFFFFFE9.
    EXPECT_EQ(CodePoints(KQTextAToW(KQStringA("\xE9"))), (std::vector<uint32>{0xE9}));
    // Every byte value widens to the code point of equal value and narrows back when ASCII.
    char all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = (char)i;
    const KQStringW w = KQTextAToW(all, 256);
    ASSERT_EQ(w.size(), 256u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ((uint32)w[i], (uint32)i);
    const KQStringA back = KQTextWToA(w);
    // The lower half returns unchanged and the upper half is lost to '?', so this pair of
    // conversions does not round-trip.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ((uint8)back[i], i < 128 ? i : '?');

    wchar_t buf[4];
    // The literal is split because the hex escape would otherwise take in the following letters b
    // to f.
    EXPECT_EQ(KQTextAToW(buf, 4, "\xFF" "bcdef", -1), 3);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(KQTextAToW(buf, 0, "x", -1), 0);
}

TEST(TextNarrow, Lengths) {
    EXPECT_EQ(KQTextWToALength(nullptr, 5), 0);
    EXPECT_EQ(KQTextWToALength(L"abc", -1), 3);
    EXPECT_EQ(KQTextWToALength(L"abc", 2), 2);
    EXPECT_EQ(KQTextAToWLength(nullptr, -1), 0);
    EXPECT_EQ(KQTextAToWLength("abcd", -1), 4);
    // An explicit count is returned as given without looking at the text, even when it exceeds the
    // literal. Only -1 searches for the terminator.
    EXPECT_EQ(KQTextAToWLength("abcd", 7), 7);
}

// Despite the name, only ASCII letters are folded. An empty needle is found in any text, and the
// match has to be contiguous.
TEST(TextSearch, ContainsIgnoringAsciiCase) {
    EXPECT_TRUE(KQTextContainsSubstringMatchByLocale(L"xxABCxx", L"abc"));
    EXPECT_TRUE(KQTextContainsSubstringMatchByLocale(L"", L""));
    EXPECT_TRUE(KQTextContainsSubstringMatchByLocale(L"abc", L""));
    EXPECT_TRUE(KQTextContainsSubstringMatchByLocale(L"xxabc", L"ABC"));
    EXPECT_TRUE(KQTextContainsSubstringMatchByLocale(L"Abc", L"aBC"));
    EXPECT_FALSE(KQTextContainsSubstringMatchByLocale(L"ab", L"abc"));
    EXPECT_FALSE(KQTextContainsSubstringMatchByLocale(L"xxABxCx", L"abc"));
    EXPECT_FALSE(KQTextContainsSubstringMatchByLocale(L"\xC9t\xE9", L"\xE9T\xE9"));
    // These two differ by 0x20, just as 'A' and 'a' do, so folding that ignores whether a
    // character is a letter would match them.
    EXPECT_FALSE(KQTextContainsSubstringMatchByLocale(L"[", L"{"));
}

TEST(TextFormat, WideFormattingFunctions) {
    // The second argument is the number of values that follow. Narrow text for %s is decoded as
    // UTF-8, so the two bytes C3 BC become one character.
    EXPECT_TRUE(KQswprintf(L"%ls-%s-%d", 3, L"Z\xFCrich", "Z\xC3\xBCrich", 5) == L"Z\xFCrich-Z\xFCrich-5");
    EXPECT_TRUE(KQswprintf(L"%5.2f|%-3c|", 2, 1.0 / 3, 'x') == L" 0.33|x  |");

    // Longer text is cut at 4,095 characters.
    const std::wstring longText(5000, L'q');
    const KQStringW cut = KQswprintf(L"<%ls>", 1, longText.c_str());
    // The full text would have 5,002 characters, so the cut drops the closing bracket and the
    // result ends in 'q'. Exactly 4,095 still fit.
    ASSERT_EQ(cut.size(), 4095u);
    EXPECT_EQ(cut[0], L'<');
    EXPECT_EQ(cut[4094], L'q');
    EXPECT_EQ(KQswprintf(L"%ls", 1, std::wstring(4095, L'r').c_str()).size(), 4095u);

    const void* argv[] = {"ignored"};
    // This variant returns the format text as it is and does not use the arguments.
    EXPECT_TRUE(KQaswprintf(L"%s stays %d", 1, argv) == L"%s stays %d");
    EXPECT_TRUE(KQaswprintf(nullptr, 0, nullptr).empty());
}

}  // namespace text_test
