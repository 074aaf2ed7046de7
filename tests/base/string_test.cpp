/*
 * Pins down how the narrow and wide strings hold their text: when a buffer is shared, kept, handed
 * over or reallocated, and to what exact capacity. The typed tests run the same body for both
 * character types through a few small helpers, and the later ones cover comparison, searching,
 * splitting and formatting. Growth differs by operation, so the expected capacities are worked out
 * from each operation's own rule. Comparing buffer addresses is how the tests tell reuse from a
 * new allocation. Strings that are changed from their own text appear throughout, because the old
 * buffer has to stay readable until the copy is done.
 */
#include <base/string.h>

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <vector>

namespace string_test {

// Maps a string type to its character type and to the static buffer its empty strings point at, so
// that one test body serves both types.
template<class S> struct Traits;
template<> struct Traits<KQStringA> {
    using Char = char;
    static const char* Null() { return KQStringSpanA::sNull; }
};
template<> struct Traits<KQStringW> {
    using Char = wchar_t;
    static const wchar_t* Null() { return KQStringSpanW::sNull; }
};

// A string of exactly the given ASCII text (capacity == length).
template<class S>
S Make(const char* ascii) {
    std::basic_string<typename Traits<S>::Char> t(ascii, ascii + std::strlen(ascii));
    return S(t.c_str(), t.size());
}

// Narrows each character by a cast, which is exact only for ASCII text. It lets both string types
// be compared with plain literals.
template<class S>
std::string Ascii(const S& s) {
    std::string r;
    for (auto c : s)
        r.push_back((char)c);
    return r;
}

template<class S>
class StringCapacityTest : public ::testing::Test {};
using StringTypes = ::testing::Types<KQStringA, KQStringW>;
TYPED_TEST_SUITE(StringCapacityTest, StringTypes);

// A string that has not held text points at the static buffer, so it costs no allocation and
// c_str() is still terminated. A moved-from string returns to that state and stays usable.
TYPED_TEST(StringCapacityTest, EmptyStringsShareTheStaticBuffer) {
    using S = TypeParam;
    const auto* null = Traits<S>::Null();
    S a;
    EXPECT_EQ(a.begin(), null);
    EXPECT_EQ(a.c_str()[0], 0);
    EXPECT_EQ(a.capacity(), 0u);

    S copy(a);
    EXPECT_EQ(copy.begin(), null);
    a = Make<S>("");
    EXPECT_EQ(a.begin(), null);
    a.clear();
    a.resize(0);
    // The source here is the string's own empty text, and even that must not allocate.
    a.append(a.c_str());
    EXPECT_EQ(a.begin(), null);

    S full = Make<S>("abc");
    S moved(std::move(full));
    EXPECT_EQ(full.begin(), null);
    EXPECT_EQ(full.c_str()[0], 0);
    EXPECT_EQ(Ascii(moved), "abc");

    // Emptying keeps the buffer and its capacity.
    const auto* buf = moved.begin();
    moved.clear();
    EXPECT_EQ(moved.begin(), buf);
    EXPECT_EQ(moved.capacity(), 3u);
    EXPECT_EQ(moved.c_str()[0], 0);
}

TYPED_TEST(StringCapacityTest, PushBackDoublesPlusOne) {
    using S = TypeParam;
    S s;
    std::vector<uint32> caps;
    for (int i = 0; i < 16; ++i) {
        s.push_back((typename Traits<S>::Char)('a' + i));
        if (caps.empty() || caps.back() != s.capacity())
            caps.push_back(s.capacity());
    }
    // A full buffer grows to 2 * capacity + 1, so 0, 1, 3, 7, 15, 31. The sixteenth character
    // causes the last step. The terminator is not part of the capacity.
    EXPECT_EQ(caps, (std::vector<uint32>{1, 3, 7, 15, 31}));
    EXPECT_EQ(Ascii(s), "abcdefghijklmnop");
    EXPECT_EQ(s.c_str()[16], 0);
}

TYPED_TEST(StringCapacityTest, AppendGrowsToMaxOfNeedAndDouble) {
    using S = TypeParam;
    S s = Make<S>("abc");
    ASSERT_EQ(s.capacity(), 3u);
    // 3 + 10 = 13 characters are needed and doubling gives only 6, so the need decides.
    s += Make<S>("0123456789");
    EXPECT_EQ(s.capacity(), 13u);
    EXPECT_EQ(Ascii(s), "abc0123456789");

    S t = Make<S>("0123456789");
    t.push_back('x');
    EXPECT_EQ(t.capacity(), 21u);  // push_back: 2 * 10 + 1
    S u = Make<S>("0123456789");
    u.append(1, 'x');
    EXPECT_EQ(u.capacity(), 20u);  // append: max(11, 20)

    // Spare room is used without reallocating.
    const auto* buf = u.begin();
    // 11 + 9 = 20 fills the buffer exactly. The next character needs 21, and doubling to 40 wins.
    u.append(9, 'y');
    EXPECT_EQ(u.begin(), buf);
    EXPECT_EQ(u.size(), 20u);
    EXPECT_EQ(u.capacity(), 20u);
    u.append(1, 'z');
    EXPECT_EQ(u.capacity(), 40u);
    EXPECT_EQ(Ascii(u), "0123456789xyyyyyyyyyz");
}

TYPED_TEST(StringCapacityTest, AppendForms) {
    using S = TypeParam;
    const S other = Make<S>("hello");
    S s;
    // The arguments are a start and a count within the other string, so 1 and 3 pick "ell" out of
    // "hello".
    s.append(other, 1, 3);
    EXPECT_EQ(Ascii(s), "ell");
    s.append(other, 3, 100);  // clamped to the rest
    EXPECT_EQ(Ascii(s), "elllo");
    s.append(other, 9, 2);  // past the end: nothing
    EXPECT_EQ(Ascii(s), "elllo");
    s.append(other.begin(), other.begin() + 2);
    EXPECT_EQ(Ascii(s), "elllohe");
    s.append(0, (typename Traits<S>::Char)'q');
    EXPECT_EQ(Ascii(s), "elllohe");

    // Appending the string's own text across a reallocation.
    S self = Make<S>("abcd");
    // Each of the three self-appends outgrows its buffer: 4 to 8, 8 to 14, then 14 to 28
    // characters. The source lies in the buffer being replaced, which must live until it has been
    // copied.
    self.append(self.c_str());
    EXPECT_EQ(Ascii(self), "abcdabcd");
    self.append(self.begin() + 2, self.begin() + 8);
    EXPECT_EQ(Ascii(self), "abcdabcdcdabcd");
    self += self;
    EXPECT_EQ(Ascii(self), "abcdabcdcdabcdabcdabcdcdabcd");
}

// Assignment reuses a buffer that is large enough. Otherwise it allocates exactly the new length,
// 12 here and not the 16 that doubling would give.
TYPED_TEST(StringCapacityTest, AssignReallocatesExactlyWhenShort) {
    using S = TypeParam;
    S s = Make<S>("abcdefgh");
    const auto* buf = s.begin();
    const S xy = Make<S>("xy");
    s = xy;
    EXPECT_EQ(s.begin(), buf);
    EXPECT_EQ(s.capacity(), 8u);
    EXPECT_EQ(Ascii(s), "xy");
    const S longer = Make<S>("0123456789ab");
    s = longer;
    EXPECT_EQ(s.capacity(), 12u);
    EXPECT_EQ(Ascii(s), "0123456789ab");

    // Moving hands the buffer over.
    S taken;
    S source = Make<S>("moved");
    const auto* sourceBuf = source.begin();
    taken = std::move(source);
    EXPECT_EQ(taken.begin(), sourceBuf);
    EXPECT_EQ(source.begin(), Traits<S>::Null());

    // Copies get a buffer of their own, exactly as long as the text.
    S big = Make<S>("abc");
    big.append(50, 'z');
    S copy(big);
    EXPECT_NE(copy.begin(), big.begin());
    EXPECT_EQ(copy.capacity(), copy.size());
    EXPECT_TRUE(copy == big);

    // Assigning a part of the own text.
    s.assign(s.begin() + 2, s.begin() + 5);
    EXPECT_EQ(Ascii(s), "234");
    EXPECT_EQ(s.capacity(), 12u);
}

TYPED_TEST(StringCapacityTest, InsertShiftsAndGrows) {
    using S = TypeParam;
    S s = Make<S>("abc");
    const S ins = Make<S>("XY");
    // Growth on insert is the inserted length plus twice the old capacity, unlike both push_back
    // and append.
    s.insert(1, ins.c_str(), 2);
    EXPECT_EQ(Ascii(s), "aXYbc");
    EXPECT_EQ(s.capacity(), 8u);  // 2 + 2 * 3
    s.insert(5, ins.c_str(), 1);
    EXPECT_EQ(Ascii(s), "aXYbcX");
    s.insert(0, ins.c_str(), 0);
    EXPECT_EQ(Ascii(s), "aXYbcX");
    EXPECT_EQ(s.c_str()[6], 0);

    // The own second half inserted at the front.
    S w = Make<S>("abcdef");
    // The buffer is full, so the text moves to a new one. Shifting it first and then reading from
    // offset 3 would insert "abc" instead of "def".
    w.insert(0, w.begin() + 3, 3);
    EXPECT_EQ(Ascii(w), "defabcdef");
}

// Growing by resize allocates just what is asked for and does not double. This test looks only at
// sizes, capacity and the terminator, not at the added characters.
TYPED_TEST(StringCapacityTest, ResizeDownKeepsCapacityUpIsExact) {
    using S = TypeParam;
    S s = Make<S>("abcdef");
    s.resize(2);
    EXPECT_EQ(Ascii(s), "ab");
    EXPECT_EQ(s.c_str()[2], 0);
    EXPECT_EQ(s.capacity(), 6u);
    s.resize(4);
    EXPECT_EQ(s.size(), 4u);
    EXPECT_EQ(s.capacity(), 6u);
    s.resize(11);
    EXPECT_EQ(s.size(), 11u);
    EXPECT_EQ(s.capacity(), 11u);
    EXPECT_EQ(s.c_str()[11], 0);
}

// Lengths are checked before they are narrowed to 32 bits. 3 + 0xFFFFFFFF would wrap to 2, and 1
// << 33 would become 0. The check also has to come before the source is read, since it holds only
// three characters.
TYPED_TEST(StringCapacityTest, OverlongGrowthThrowsAndKeepsText) {
    using S = TypeParam;
    S s = Make<S>("abc");
    const S other = Make<S>("xyz");
    EXPECT_THROW(s.append(0xFFFFFFFFu, 'x'), std::bad_alloc);
    EXPECT_THROW(s.append(other.c_str(), (size_t)1 << 33), std::bad_alloc);
    EXPECT_THROW(s.insert(1, other.c_str(), 0xFFFFFFFEu), std::bad_alloc);
    EXPECT_EQ(Ascii(s), "abc");
    EXPECT_EQ(s.capacity(), 3u);
}

TEST(StringA, ResizeFillsWithNulOrChar) {
    KQStringA s("ab");
    s.resize(5);
    ASSERT_EQ(s.size(), 5u);
    // Comparing 6 bytes takes in the terminator behind the three added NULs.
    EXPECT_EQ(std::memcmp(s.c_str(), "ab\0\0\0", 6), 0);
    const uint32 cap = s.capacity();
    s.resize(1);
    EXPECT_STREQ(s.c_str(), "a");
    EXPECT_EQ(s.capacity(), cap);
    // The added characters replace whatever the longer text left in the buffer, so the earlier 'b'
    // does not come back.
    s.resize(4, '-');
    EXPECT_STREQ(s.c_str(), "a---");
}

TEST(StringA, MovesAndContainers) {
    // std::vector moves its elements when it grows only if the move cannot throw, and copies them
    // otherwise.
    static_assert(std::is_nothrow_move_constructible_v<KQStringA>);
    static_assert(std::is_nothrow_move_assignable_v<KQStringW>);

    KQStringA a("first");
    KQStringA b("second");
    const char* bbuf = b.c_str();
    a = std::move(b);
    EXPECT_EQ(a.c_str(), bbuf);
    EXPECT_EQ(b.c_str(), KQStringSpanA::sNull);

    std::vector<KQStringA> v;
    for (int i = 0; i < 100; ++i)
        v.emplace_back(KQStringA().sprintf("item %d", i));
    EXPECT_STREQ(v[57].c_str(), "item 57");

    // Use as a map key needs an ordering by text, in which "a" comes before "ab" and "ab" before
    // "b".
    std::map<KQStringW, int> m;
    m[KQStringW(L"b")] = 2;
    m[KQStringW(L"a")] = 1;
    m[KQStringW(L"ab")] = 3;
    std::vector<int> order;
    for (auto& kv : m)
        order.push_back(kv.second);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
}

TEST(StringA, EqualityAndConcatenation) {
    KQStringA a("abc");
    KQStringSpanA span(a);
    EXPECT_TRUE(a == "abc");
    EXPECT_TRUE("abc" == a);
    EXPECT_TRUE(span == KQStringA("abc"));
    EXPECT_FALSE(a == "abcd");
    EXPECT_TRUE(a != KQStringA("abd"));
    // Embedded NUL counts as text.
    EXPECT_FALSE(KQStringSpanA("a\0b", 3) == KQStringSpanA("a\0c", 3));

    KQStringW w(L"path");
    const KQStringW joined = w + KQStringSpanW(L"/file");
    EXPECT_TRUE(joined == L"path/file");
    EXPECT_TRUE(w == L"path");
    EXPECT_TRUE(KQStringW(L"a") + L"b" + L"c" == L"abc");
}

TEST(StringA, SearchHelpers) {
    KQStringA s("key=value=x");
    EXPECT_EQ(s.find('='), 3u);
    // The result counts from the start of the string, not from the start of the search.
    EXPECT_EQ(s.find('=', 4), 9u);
    EXPECT_EQ(s.rfind('='), 9u);
    EXPECT_EQ(s.find('#'), KQStringA::npos);
    EXPECT_EQ(s.find("value"), 4u);
    // 11 is the length of the text, so the search starts at the end and finds nothing.
    EXPECT_EQ(s.find("x", 11), KQStringA::npos);
    EXPECT_TRUE(s.substr(4, 5) == "value");
    EXPECT_TRUE(s.subspan(9) == "=x");
    EXPECT_TRUE(s.subspan(40).empty());
    EXPECT_TRUE(s.starts_with("key"));
    EXPECT_TRUE(s.ends_with("=x"));
    // Removes the 6 characters from index 3 to 8, "=value".
    s.erase(3, 6);
    EXPECT_STREQ(s.c_str(), "key=x");
}

// The narrow version returns the difference of the first unequal bytes, or -1 or 1 when one text
// is a prefix of the other. The wide version returns only -1, 0 or 1. Callers should therefore
// rely on the sign alone.
TEST(StringSpan, CompareIgnoringCase) {
    EXPECT_GT(KQStringSpanA("abd").comparei("ABC"), 0);
    EXPECT_EQ(KQStringSpanA("ab").comparei("ABC"), -1);
    EXPECT_EQ(KQStringSpanA("abcd").comparei("ABC"), 1);
    EXPECT_EQ(KQStringSpanA("HeLLo").comparei("hello"), 0);
    // 97 - 91 = 6 is positive only because letters fold to lower case. Folded to upper case, 'A'
    // would sort below '['.
    EXPECT_EQ(KQStringSpanA("a").comparei("["), 'a' - '[');  // folded bytes compared
    EXPECT_NE(KQStringSpanA("\xC9").comparei("\xE9"), 0);   // only ASCII letters fold

    EXPECT_EQ(KQStringSpanW(L"abd").comparei(L"ABC"), 1);
    EXPECT_EQ(KQStringSpanW(L"abc").comparei(L"ABD"), -1);
    EXPECT_EQ(KQStringSpanW(L"ab").comparei(L"ABC"), -1);
    EXPECT_EQ(KQStringSpanW(L"abcd").comparei(L"ABC"), 1);
    EXPECT_EQ(KQStringSpanW(L"Path").comparei(L"pATH"), 0);
    EXPECT_NE(KQStringSpanW(L"\xC9").comparei(L"\xE9"), 0);
}

TEST(StringSpan, Trim) {
    EXPECT_TRUE(KQStringSpanA("  x y\t").trim(" \t") == "x y");
    EXPECT_TRUE(KQStringSpanA("   ").trim(" \t").empty());
    EXPECT_TRUE(KQStringSpanA("abc").trim(" ") == "abc");
    EXPECT_TRUE(KQStringSpanA("").trim(" ").empty());
    // 0xFF is negative where char is signed, so bytes above 0x7F have to be matched with care.
    EXPECT_TRUE(KQStringSpanA("\xFFx\xFF").trim("\xFF") == "x");
}

// split cuts at the first separator, giving the part before it to the token and keeping the part
// after it. Without a separator it returns false and changes neither, so the last field is still
// in the view and the caller must pick it up after the loop.
TEST(StringRef, SplitYieldsFieldsAndKeepsTheLast) {
    KQStringRefW view(L"a,b");
    KQStringRefW token;
    ASSERT_TRUE(view.split(L',', token));
    EXPECT_TRUE(token == L"a");
    EXPECT_TRUE(view == L"b");
    EXPECT_FALSE(view.split(L',', token));
    EXPECT_TRUE(view == L"b");
    EXPECT_TRUE(token == L"a");

    const KQStringW text(L"x,,yz,");
    KQStringRefW rest(text);
    std::vector<std::wstring> fields;
    while (rest.split(L',', token))
        fields.emplace_back(token.begin(), token.end());
    EXPECT_EQ(fields, (std::vector<std::wstring>{L"x", L"", L"yz"}));
    EXPECT_TRUE(rest.empty());
}

// --- formatted appends

enum class Color { Red = 3 };

TEST(StringFormat, TypeSafeArguments) {
    KQStringA s;
    // The arguments differ from what the conversions literally ask for, such as a scoped enum for
    // %d and a wide character for a narrow %c.
    s.sprintf("%c%c|%d|%.1f|%s|%u", 'a', L'b', Color::Red, 2.5f, "str", (unsigned char)200);
    EXPECT_STREQ(s.c_str(), "ab|3|2.5|str|200");
    s.append_sprintf("+%lld", -12345678901LL);
    EXPECT_STREQ(s.c_str(), "ab|3|2.5|str|200+-12345678901");

    // sprintf replaces the text; its arguments may be the string itself.
    const uint32 cap = s.capacity();
    // The old text is an argument, so it must not be overwritten or released before the formatting
    // is finished.
    s.sprintf("<%s>", s.c_str());
    EXPECT_STREQ(s.c_str(), "<ab|3|2.5|str|200+-12345678901>");
    s.sprintf("%d", 7);
    EXPECT_STREQ(s.c_str(), "7");
    EXPECT_GE(s.capacity(), cap);

    KQStringW w(L"=");
    w.append_sprintf(L"%d %ls %s %lc", 42, L"wide", "narrow", (wint_t)L'!');
    EXPECT_TRUE(w == L"=42 wide narrow !");
    w.sprintf(L"%5.1f", 3.14159);
    EXPECT_TRUE(w == L"  3.1");
}

TEST(StringFormat, EmptyResultDoesNotAllocate) {
    KQStringA s;
    s.append_sprintf("%s", "");
    EXPECT_EQ(s.c_str(), KQStringSpanA::sNull);
    KQStringW w;
    w.sprintf(L"%ls", L"");
    EXPECT_EQ(w.c_str(), KQStringSpanW::sNull);
}

// Each case appends text of the given length and a trailing number after "pre"; beyond
// 65,535 elements nothing is appended.
TEST(StringFormat, NarrowLadder) {
    for (size_t len : {2046u, 2047u, 2048u, 3000u, 8192u, 65535u, 65536u, 70000u}) {
        const std::string body(len - 2, 'x');
        KQStringA s("pre");
        s.append_sprintf("%s%02d", body.c_str(), 42);
        if (len <= 65535) {
            ASSERT_EQ(s.size(), 3 + len) << len;
            EXPECT_EQ(std::string(s.c_str() + s.size() - 3), "x42") << len;
            EXPECT_EQ(s.capacity(), s.size()) << len;  // max(3 + len, 6)
        } else {
            EXPECT_STREQ(s.c_str(), "pre") << len;
            EXPECT_EQ(s.capacity(), 3u);
        }
    }
    KQStringA s("pre");
    // sprintf replaces the text, so an overlong result leaves the string empty, whereas
    // append_sprintf keeps what was there.
    s.sprintf("%s", std::string(65536, 'y').c_str());
    EXPECT_TRUE(s.empty());
}

// The limit counts characters and not bytes, so 65,535 wide characters still fit.
TEST(StringFormat, WideLadder) {
    for (size_t len : {1023u, 1024u, 3000u, 4096u, 65535u, 65536u, 70000u}) {
        const std::wstring body(len - 2, L'x');
        KQStringW s(L"pre");
        s.append_sprintf(L"%ls%02d", body.c_str(), 42);
        if (len <= 65535) {
            ASSERT_EQ(s.size(), 3 + len) << len;
            EXPECT_EQ(std::wstring(s.c_str() + s.size() - 3), L"x42") << len;
        } else {
            EXPECT_TRUE(s == L"pre") << len;
        }
    }
}

}  // namespace string_test
