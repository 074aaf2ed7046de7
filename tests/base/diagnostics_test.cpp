/*
 * Captures stderr and compares it byte for byte with what the assert and debug-print helpers
 * write. Each test starts a capture, makes its calls and then reads the text once, which also ends
 * the capture. Expected results of the macro test depend on NDEBUG.
 */
#include <base/diagnostics.h>

#include <gtest/gtest.h>

#include <string>

namespace diagnostics_test {

TEST(KQDiagnostics, AssertLinesGoToStderr) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(KQAssert("x == 1", "src/foo.cpp", 42), 1);
    EXPECT_EQ(KQAssertPtr("mpDevice", "bar.cpp", 7), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "src/foo.cpp(42): Assert failed: x == 1\n"
              "bar.cpp(7): Assert failed: mpDevice is not a valid pointer\n");
}

TEST(KQDiagnostics, AssertMacros) {
    int evaluations = 0;
    testing::internal::CaptureStderr();
    // Pre-increment yields 1, so the check fails. __LINE__ must stay on the same source line as
    // the macro, or line1 would differ from the reported number.
    KQASSERT(++evaluations == 0); const int line1 = __LINE__;
    // The inner parentheses keep the comma expression a single macro argument, and they reappear
    // in the reported text.
    KQASSERTPTR((++evaluations, nullptr)); const int line2 = __LINE__;
    KQASSERT(evaluations >= 0);
    const std::string out = testing::internal::GetCapturedStderr();
#ifdef NDEBUG
    // Release builds drop the checks without evaluating them.
    (void)line1;
    (void)line2;
    EXPECT_EQ(evaluations, 0);
    EXPECT_EQ(out, "");
#else
    EXPECT_EQ(evaluations, 2);
    EXPECT_EQ(out, std::string(__FILE__) + "(" + std::to_string(line1) +
                       "): Assert failed: ++evaluations == 0\n" + __FILE__ + "(" +
                       std::to_string(line2) +
                       "): Assert failed: (++evaluations, nullptr) is not a valid pointer\n");
#endif
}

TEST(KQDiagnostics, DebugPrintFormatsWithoutANewline) {
    testing::internal::CaptureStderr();
    KQDebugPrint("%d-%s|", 5, "ab");
    const std::string longText(3000, 'q');
    KQDebugPrint("<%s>", longText.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "5-ab|<" + longText + ">");
}

TEST(KQDiagnostics, DebugPrintWritesWideArgumentsAsUTF8) {
    testing::internal::CaptureStderr();
    KQDebugPrint("%ls|", L"caf\u00e9");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "caf\xC3\xA9|");
}

}  // namespace diagnostics_test
