// Assertion reports and debug printing to standard error.
#pragma once

// Print "file(line): Assert failed: expr" and return 1; execution continues.
int KQAssert(const char* expr, const char* file, int line);
int KQAssertPtr(const char* expr, const char* file, int line);

void KQDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Checks compiled only into debug builds; the expression is not evaluated under NDEBUG.
#ifdef NDEBUG
#define KQASSERT(exp) ((void)0)
#define KQASSERTPTR(exp) ((void)0)
#else
#define KQASSERT(exp) ((void)((exp) || KQAssert(#exp, __FILE__, __LINE__)))
#define KQASSERTPTR(exp) ((void)((exp) || KQAssertPtr(#exp, __FILE__, __LINE__)))
#endif
