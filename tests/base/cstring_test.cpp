#include <base/cstring.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

namespace cstring_test {

TEST(KQCString, StrncpyzPadsAndTerminates) {
    struct Case {
        const char* src;
        size_t n;
        const char* expected;
    };
    for (const Case& c : { Case { "hello", 8, "hello" }, Case { "hello", 6, "hello" },
                           Case { "hello", 5, "hell" }, Case { "hello", 1, "" }, Case { "", 4, "" } }) {
        char buf[10];
        memset(buf, 'X', sizeof buf);
        EXPECT_EQ(strncpyz(buf, c.src, c.n), buf);
        EXPECT_STREQ(buf, c.expected);
        // The whole of dst past the text is NUL, and nothing beyond n is touched.
        for (size_t i = strlen(c.expected); i < c.n; ++i)
            EXPECT_EQ(buf[i], 0) << c.src << "/" << c.n << " at " << i;
        EXPECT_EQ(buf[c.n], 'X');
    }

    wchar_t w[6];
    wmemset(w, L'X', 6);
    wcsncpyz(w, L"wide text", 5);
    EXPECT_STREQ(w, L"wide");
    EXPECT_EQ(w[5], L'X');
    wcsncpyz(w, L"ab", 5);
    EXPECT_STREQ(w, L"ab");
    EXPECT_EQ(w[3], 0);
    EXPECT_EQ(w[4], 0);
}

TEST(KQCString, StrlcpyCutsAndReportsTheSourceLength) {
    char buf[4] = { 'X', 'X', 'X', 'X' };
    EXPECT_EQ(kqstrlcpy(buf, "hello", 4), 5u);
    EXPECT_STREQ(buf, "hel");

    memset(buf, 'X', 4);
    EXPECT_EQ(kqstrlcpy(buf, "hello", 0), 5u);
    EXPECT_EQ(buf[0], 'X');

    EXPECT_EQ(kqstrlcpy(buf, "ab", 4), 2u);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(kqstrlcpy(buf, "abc", 4), 3u);
    EXPECT_STREQ(buf, "abc");

    wchar_t w[4];
    EXPECT_EQ(kqwcslcpy(w, L"hello", 4), 5u);
    EXPECT_STREQ(w, L"hel");
    w[0] = L'X';
    EXPECT_EQ(kqwcslcpy(w, L"hello", 0), 5u);
    EXPECT_EQ(w[0], L'X');
    EXPECT_EQ(kqwcslcpy(w, L"", 4), 0u);
    EXPECT_STREQ(w, L"");
}

TEST(KQCString, StrlcatAppendsWithinTheBuffer) {
    char buf[8] = "ab";
    EXPECT_EQ(kqstrlcat(buf, "cd", 4), 4u);
    EXPECT_STREQ(buf, "abc");

    strcpy(buf, "ab");
    EXPECT_EQ(kqstrlcat(buf, "cd", 8), 4u);
    EXPECT_STREQ(buf, "abcd");

    // A destination that fills its whole buffer (no NUL inside it) gets nothing appended, and
    // the bytes past the buffer are never read.
    char full[4] = { 'w', 'x', 'y', 'z' };
    EXPECT_EQ(kqstrlcat(full, "cd", 4), 6u);
    EXPECT_EQ(memcmp(full, "wxyz", 4), 0);

    // Exactly full: d = size - 1 leaves room only for the NUL.
    strcpy(buf, "abc");
    EXPECT_EQ(kqstrlcat(buf, "d", 4), 4u);
    EXPECT_STREQ(buf, "abc");
}

TEST(KQCString, StrskipspaceSkipsCLocaleSpacesOnly) {
    EXPECT_STREQ(strskipspace(" \t\n\v\f\rx y"), "x y");
    EXPECT_STREQ(strskipspace(""), "");
    EXPECT_STREQ(strskipspace("   "), "");
    // Bytes above 0x7F (e.g. a Latin-1 no-break space) are not spaces in the C locale.
    EXPECT_STREQ(strskipspace("\xA0z"), "\xA0z");

    char mutableText[] = "  abc";
    char* p = strskipspace(mutableText);
    EXPECT_EQ(p, mutableText + 2);
}

}  // namespace cstring_test
