/*
 * Checks an exception class that keeps its message as narrow and wide text in one block, and the
 * functions that report errors on stderr. Setting either form, plain or formatted, also provides
 * the other. Copies share the block, and clearing one leaves the text of the others intact. When
 * formatting fails, the format itself in angle brackets becomes the message. Empty and hidden
 * messages are not visible, and posting such an exception writes nothing.
 */
#include <base/exception.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace exception_test {

// Returning a std::wstring makes EXPECT_EQ compare contents; on two raw pointers it would compare
// addresses, which the sharing tests do on purpose.
std::wstring Wide(const KQException& e) {
    return e.wc_str();
}
TEST(ExceptionTest, EmptyOrNullTextHasNoMessage) {
    // The casts choose between the narrow and the wide constructor, since a bare nullptr fits
    // both.
    const KQException cases[] = {
        KQException(),
        KQException(""),
        KQException(L""),
        KQException(static_cast<const char*>(nullptr)),
        KQException(static_cast<const wchar_t*>(nullptr)),
    };
    for (const KQException& e : cases) {
        EXPECT_STREQ(e.c_str(), "");
        EXPECT_STREQ(e.what(), "");
        EXPECT_EQ(Wide(e), L"");
        EXPECT_FALSE(e.visible());
    }

    KQException e("message");
    e.set_hidden();
    EXPECT_FALSE(e.visible());
    e.clear();
    EXPECT_STREQ(e.c_str(), "");
    e.set_hidden(); // no block: nothing to mark
    EXPECT_FALSE(e.visible());
}

TEST(ExceptionTest, NarrowAndWideFormsConvert) {
    // Bytes widen to the code point of equal value; code points from 128 up narrow to '?'.
    KQException a("\xC3\xA9 ok");
    // The two bytes are the UTF-8 form of one letter, yet they widen to two characters because
    // nothing is decoded.
    EXPECT_EQ(Wide(a), std::wstring(L"\u00C3\u00A9 ok"));
    EXPECT_STREQ(a.c_str(), "\xC3\xA9 ok");
    EXPECT_TRUE(a.visible());

    // 0x7F is the last value that survives narrowing and 0x80 the first that does not. The value
    // made from -5 checks that a negative wchar_t is not mistaken for a small code point. Six
    // characters go in and six come out.
    const wchar_t wideText[] = {0xE9, L'x', 0x7F, 0x80, 0x1F600, (wchar_t)-5, 0};
    KQException b(wideText);
    EXPECT_STREQ(b.c_str(), "?x\x7F???");
    EXPECT_EQ(Wide(b), std::wstring(wideText));

    b.assign("plain");
    EXPECT_EQ(Wide(b), L"plain");
    b.assign(L"\u00E9");
    EXPECT_STREQ(b.what(), "?");
}

TEST(ExceptionTest, PlainTextIsNotAFormat) {
    // With a single argument the text is stored as it is. Treating it as a format would make "%s"
    // read an argument that was never passed.
    KQException a("100% sure %s");
    EXPECT_STREQ(a.c_str(), "100% sure %s");
    KQException b(L"100% sure %ls");
    EXPECT_STREQ(b.c_str(), "100% sure %ls");
}

TEST(ExceptionTest, FormattingConstructorsAndSetf) {
    KQException a("value %d of %s", 5, "x");
    EXPECT_STREQ(a.c_str(), "value 5 of x");
    EXPECT_EQ(Wide(a), L"value 5 of x");
    EXPECT_TRUE(a.visible());

    KQException b(L"value %d of %ls", -7, L"\u00E9t\u00E9");
    EXPECT_EQ(Wide(b), L"value -7 of \u00E9t\u00E9");
    // The narrow form is derived from the finished wide result, so each accented letter becomes
    // one '?'.
    EXPECT_STREQ(b.c_str(), "value -7 of ?t?");

    KQParseException p("A required array element was not found: %s", "items");
    EXPECT_STREQ(p.c_str(), "A required array element was not found: items");

    // An empty result leaves no message but still reads as empty texts.
    b.setf("%s", "");
    EXPECT_STREQ(b.c_str(), "");
    EXPECT_EQ(Wide(b), L"");
    EXPECT_FALSE(b.visible());
    b.wsetf(L"%ls", L"");
    EXPECT_STREQ(b.c_str(), "");
    EXPECT_FALSE(b.visible());
}

TEST(ExceptionTest, LongFormattedMessagesKeepEveryCharacter) {
    // Lengths around the first 256-character attempt and well beyond it.
    for (size_t n : {255u, 256u, 300u, 1000u, 5000u}) {
        // In a buffer of 256 characters, 255 leave room for the terminator and 256 do not, so
        // these two lengths sit on either side of the limit.
        std::string text;
        for (size_t i = 0; i < n; ++i)
            text += (char)('a' + i % 26);
        // The text is plain a to z, so copying it character by character gives the exact wide
        // equivalent and no '?' can appear when it is narrowed.
        const std::wstring wtext(text.begin(), text.end());

        KQException a;
        a.setf("%s", text.c_str());
        EXPECT_EQ(a.c_str(), text) << n;
        EXPECT_EQ(Wide(a), wtext) << n;

        KQException b;
        b.wsetf(L"%ls", wtext.c_str());
        EXPECT_EQ(Wide(b), wtext) << n;
        EXPECT_EQ(b.c_str(), text) << n;

        // Formatted text that sits after the first 256 characters.
        KQException c("%s|%d", text.c_str(), 12345);
        EXPECT_EQ(c.c_str(), text + "|12345") << n;
        KQException d(L"%ls|%d", wtext.c_str(), 12345);
        EXPECT_EQ(Wide(d), wtext + L"|12345") << n;
    }
}

TEST(ExceptionTest, FormatErrorFallsBackToBracketedFormat) {
    // A trailing lone '%' is a format error; kept in variables so the compiler does not check it.
    const char* narrowFormat = "bad %d %";
    const wchar_t* wideFormat = L"bad %d %";

    KQException a("old");
    // Neither the earlier message nor a partly formatted "bad 1 " may remain; both forms must hold
    // the bracketed format.
    a.setf(narrowFormat, 1);
    EXPECT_STREQ(a.c_str(), "<bad %d %>");
    EXPECT_EQ(Wide(a), L"<bad %d %>");
    EXPECT_TRUE(a.visible());

    KQException b(L"old");
    b.wsetf(wideFormat, 1);
    EXPECT_EQ(Wide(b), L"<bad %d %>");
    EXPECT_STREQ(b.c_str(), "<bad %d %>");
}

TEST(ExceptionTest, WideFormatThatNeverFitsFallsBackToBracketedFormat) {
    // Longer than any message the wide formatter will size a buffer for.
    const std::wstring huge((size_t(1) << 20) + 10, L'w');
    KQException e;
    // The argument has 1048586 characters. Unlike the narrow formatter, the standard wide one does
    // not tell how much room it needed, so a caller has to try growing sizes and give up at some
    // point.
    e.wsetf(L"%ls", huge.c_str());
    EXPECT_EQ(Wide(e), L"<%ls>");
    EXPECT_STREQ(e.c_str(), "<%ls>");
    EXPECT_TRUE(e.visible());
}

TEST(ExceptionTest, MessageMayBeBuiltFromItsOwnText) {
    KQException e("first");
    // The argument points into the block that this call replaces, so the new text must be complete
    // before the old block is released. The same holds for the three calls below.
    e.assign(e.c_str());
    EXPECT_STREQ(e.c_str(), "first");
    e.assign(e.wc_str());
    EXPECT_STREQ(e.c_str(), "first");
    e.setf("%s, second", e.c_str());
    EXPECT_STREQ(e.c_str(), "first, second");
    e.wsetf(L"%ls, third", e.wc_str());
    EXPECT_EQ(Wide(e), L"first, second, third");
}

TEST(ExceptionTest, CopiesShareOneBlockThatOutlivesTheOriginal) {
    // Allocated on the heap so that the original can be destroyed while its copies are still in
    // use.
    KQException* original = new KQException("shared %s", "message");
    KQException copy(*original);
    // These compare addresses, not text: equal pointers show that the copy took no block of its
    // own.
    EXPECT_EQ(copy.c_str(), original->c_str());
    EXPECT_EQ(copy.wc_str(), original->wc_str());

    KQException assigned("other");
    assigned = *original;
    EXPECT_EQ(assigned.c_str(), original->c_str());

    delete original;
    EXPECT_STREQ(copy.c_str(), "shared message");
    EXPECT_EQ(Wide(copy), L"shared message");

    copy = copy; // self-assignment keeps the block
    assigned = copy; // already sharing
    copy.clear();
    EXPECT_STREQ(copy.c_str(), "");
    EXPECT_STREQ(assigned.c_str(), "shared message");

    KQException moved(std::move(assigned));
    EXPECT_STREQ(moved.c_str(), "shared message");
    // The source of a move gives up its block and reads as empty, so it can still be queried.
    EXPECT_STREQ(assigned.c_str(), "");
    EXPECT_FALSE(assigned.visible());

    KQException target("replaced");
    target = std::move(moved);
    EXPECT_STREQ(target.c_str(), "shared message");
    EXPECT_STREQ(moved.c_str(), "");
}

TEST(ExceptionTest, CopiesMayBeReleasedOnOtherThreads) {
    const KQException source("threaded");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each round takes and drops references to the same block while the other threads do
        // likewise. A lost count would free the block too early, or never; source still holds its
        // own reference at the end.
        threads.emplace_back([&source] {
            for (int i = 0; i < 20000; ++i) {
                KQException a(source);
                KQException b;
                b = a;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_STREQ(source.c_str(), "threaded");
}

TEST(ExceptionTest, DerivedExceptions) {
    EXPECT_STREQ(KQAllocationFailedException().c_str(), "Out of memory");
    EXPECT_TRUE(KQAllocationFailedException().visible());
    // The size is 2 to the power 40, less 1, which is 1099511627775. It does not fit in 32 bits,
    // so a shortened argument would change the text.
    EXPECT_STREQ(KQAllocationFailedException(size_t(0xFFFFFFFFFFull)).c_str(),
                 "Out of memory (unable to allocate 1099511627775 bytes)");
    EXPECT_STREQ(KQIOReadPastEOFException().c_str(), "Attempt to read beyond end of stream.");

    try {
        throw KQUserCancelException();
    } catch (const KQException& e) {
        EXPECT_STREQ(e.c_str(), "Operation cancelled by user");
        EXPECT_EQ(Wide(e), L"Operation cancelled by user");
        // A cancellation carries a readable text but is hidden, so posting it stays silent.
        EXPECT_FALSE(e.visible());
    }

    try {
        throw KQParseException("A required object was not found.");
    } catch (const std::exception& e) {
        // Caught through the standard base class, the message must still arrive through the
        // virtual what().
        EXPECT_STREQ(e.what(), "A required object was not found.");
    }
}

TEST(ExceptionTest, AllocBuildingBlocks) {
    KQException e;
    char* narrow = e.Alloc(5);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(e.c_str(), narrow);
    EXPECT_STREQ(narrow, ""); // zeroed
    // Exactly five bytes are written, without a terminator; the zeroed block supplies it.
    memcpy(narrow, "h\xE9llo", 5);
    // The wide text is made from the narrow bytes present now, so the call has to come after they
    // are written.
    e.MakeWide();
    EXPECT_EQ(Wide(e), L"h\u00E9llo");
    EXPECT_TRUE(e.visible());
    // Narrow text directly after the wide text of n + 1 code units.
    EXPECT_EQ(e.c_str(), reinterpret_cast<const char*>(e.wc_str() + 6));

    wchar_t* wide = e.AllocWide(3);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(e.wc_str(), wide);
    wide[0] = L'a';
    // This code point lies above 127 and therefore turns into '?' when MakeNarrow fills in the
    // other form.
    wide[1] = 0x263A;
    wide[2] = L'c';
    e.MakeNarrow();
    EXPECT_STREQ(e.c_str(), "a?c");

    // Narrow area of 10 characters, wide area of 2.
    narrow = e.Alloc(10, 2);
    ASSERT_NE(narrow, nullptr);
    memcpy(narrow, "0123456789", 10);
    EXPECT_STREQ(e.c_str(), "0123456789");
    // Two wide characters and their terminator take 3 units, so the narrow text starts 3 units in.
    // The area follows the requested wide length, not the 10 narrow characters.
    EXPECT_EQ(e.c_str(), reinterpret_cast<const char*>(e.wc_str() + 3));

    // A size whose block would not fit the address space leaves no message.
    EXPECT_EQ(e.Alloc(SIZE_MAX / 2), nullptr);
    // The failed request also drops the digits stored before it.
    EXPECT_STREQ(e.c_str(), "");
    EXPECT_FALSE(e.visible());
}

TEST(ExceptionTest, PostWritesOneErrorLine) {
    struct Case {
        const char* title;
        const char* message;
        const char* expected;
    };
    // The last case contains format specifiers, which must come out unchanged in both title and
    // message.
    const Case cases[] = {
        {"Load", "Bad file", "Error [Load]: Bad file\n"},
        {nullptr, "no title", "Error []: no title\n"},
        {"t", nullptr, "Error [t]: \n"},
        {"100%s", "%d", "Error [100%s]: %d\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        KQPostException(nullptr, c.title, c.message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    }

    // The wide form writes UTF-8.
    testing::internal::CaptureStderr();
    // The two characters of the message need three and four bytes in UTF-8, so the longer
    // encodings are covered too.
    KQPostException(nullptr, L"T\u00E9", L"\u20AC \U0001F600");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error [T\xC3\xA9]: \xE2\x82\xAC \xF0\x9F\x98\x80\n");

    testing::internal::CaptureStderr();
    // Casting one argument is enough to select the wide overload; the other null then follows from
    // it.
    KQPostException(nullptr, static_cast<const wchar_t*>(nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error []: \n");
}

TEST(ExceptionTest, PostReportsOnlyVisibleExceptions) {
    testing::internal::CaptureStderr();
    // Only this first exception is visible. Its accent arrives as UTF-8, which shows that the wide
    // text is used, since the narrow form would hold '?'.
    KQException(L"caf\u00E9").post(nullptr, "Save");
    KQUserCancelException().post(nullptr, "Save");
    KQException().post(nullptr, "Save");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error [Save]: caf\xC3\xA9\n");
}

TEST(ExceptionTest, PostCurrentExceptionByKind) {
    testing::internal::CaptureStderr();
    try {
        throw KQException(L"\u00E9chec");
    } catch (...) {
        // The call has to be made inside the handler, because there is a current exception only
        // while one is being handled.
        KQPostCurrentException(nullptr, "Open");
    }
    try {
        throw std::runtime_error("runtime");
    } catch (...) {
        KQPostCurrentException(nullptr, "Open");
    }
    try {
        throw 42;
    } catch (...) {
        KQPostCurrentException(nullptr, "Open");
    }
    // The literal is split after \xA9 because a hex escape takes in every hex digit that follows,
    // and the 'c' of "chec" is one.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error [Open]: \xC3\xA9"
              "chec\n"
              "Error [Open]: runtime\n"
              "Error [Open]: An unknown exception occurred.\n");
}

TEST(ExceptionDeathTest, RaiseInternalFailureSaysWhereAndTerminates) {
    // This style runs the test binary anew for the child process instead of continuing from a
    // plain fork, which is unreliable once a process has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is a regular expression matched against the child's stderr, so the
    // parentheses of the signature are escaped.
    EXPECT_DEATH(KQRaiseInternalFailure("void Some::Place(int)"), "Internal failure: void Some::Place\\(int\\)\n");
}

}  // namespace exception_test
