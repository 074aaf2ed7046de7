#include <debugger/search/memorysearch.h>

#include <base/exception.h>
#include <cpu/cpuconsole.h>
#include <cpu/debugtarget.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace memorysearch {

// A word that is wholly a hexadecimal number; the value saturates rather than wrapping.
bool ParseHex(const char* s, sint64& value) {
    if (!*s)
        return false;
    uint64 v = 0;
    for (; *s; ++s) {
        if (!isxdigit((unsigned char)*s))
            return false;
        const uint64 d = (uint64)(isdigit((unsigned char)*s) ? *s - '0' : (toupper((unsigned char)*s) - 'A' + 10));
        v = v > (uint64)INT64_MAX >> 4 ? (uint64)INT64_MAX : (v << 4) | d;
    }
    value = (sint64)v;
    return true;
}

// A quoted word without its quotes, for the expression evaluator.
KQStringA Unquote(const char* w) {
    if (*w != '"')
        return KQStringA(w);
    size_t n = strlen(w + 1);
    if (n && w[n] == '"')
        --n;
    KQStringA s;
    s.assign(w + 1, n);
    return s;
}

void AppendText(QVCmdWords& words, const QVSearchEnv& env, QVSearchPattern& pattern, bool internal) {
    const KQStringA text = QVSearchTakeQuotedString(words, env);
    for (char c : text)
        pattern.push_back(internal ? QVSearchATASCIIToInternal((uint8)c) : (uint8)c);
}

}  // namespace memorysearch

using namespace memorysearch;

bool QVSearchTakeNumber(QVCmdWords& words, const QVSearchEnv& env, bool required, sint64 min, sint64 max,
                        sint64& value) {
    const char* w = words.TakeFront();
    if (!w) {
        if (required)
            throw KQException("Missing numeric argument.");
        return false;
    }
    sint64 v;
    if (!ParseHex(w, v))
        v = env.mEvaluate(Unquote(w).c_str());
    if (v < min || v > max)
        throw KQException("Numeric argument out of range: %ld", (long)v);
    value = v;
    return true;
}

KQStringA QVSearchTakeQuotedString(QVCmdWords& words, const QVSearchEnv& env) {
    const char* w = words.TakeFirst([](const char* s) { return *s == '"' || !strcmp(s, "@ts"); });
    if (!w)
        throw KQException("Quoted string parameter required.");
    if (*w != '"')
        return KQStringA(env.mTempString ? env.mTempString() : "");
    return Unquote(w);
}

void QVSearchBuildBytes(QVCmdWords& words, const QVSearchEnv& env, QVSearchPattern& pattern) {
    sint64 v;
    QVSearchTakeNumber(words, env, true, 0, 255, v);
    do
        pattern.push_back((uint8)v);
    while (QVSearchTakeNumber(words, env, false, 0, 255, v));
}

void QVSearchBuildWords(QVCmdWords& words, const QVSearchEnv& env, QVSearchPattern& pattern) {
    sint64 v;
    QVSearchTakeNumber(words, env, true, 0, 65535, v);
    do {
        pattern.push_back((uint8)v);
        pattern.push_back((uint8)(v >> 8));
    } while (QVSearchTakeNumber(words, env, false, 0, 65535, v));
}

void QVSearchBuildATASCII(QVCmdWords& words, const QVSearchEnv& env, QVSearchPattern& pattern) {
    AppendText(words, env, pattern, false);
}

void QVSearchBuildINTERNAL(QVCmdWords& words, const QVSearchEnv& env, QVSearchPattern& pattern) {
    AppendText(words, env, pattern, true);
}

void QVSearchScan(const IQVDebugTarget& target, uint32 start, uint32 length, const QVSearchPattern& pattern,
                  const kqfunction<bool()>& checkBreak, const kqfunction<void(uint32 address)>& found) {
    const uint32 n = (uint32)pattern.size();
    if (!n || length < n)
        return;
    const uint32 tag = start & 0xF0000000;
    const uint8* pat = pattern.data();
    // The pattern index that failed at the previous offset is tried first: scanning for a
    // pattern whose first byte is common, the rare byte that failed usually fails again.
    uint32 last = 0;
    for (uint32 i = 0; i < length; ++i) {
        if (checkBreak && checkBreak())
            return;
        const uint32 offset = (start + i) & 0xFFFFFF;
        bool match = true;
        for (uint32 k = last; k < n; ++k) {
            if (target.DebugReadByte(((offset + k) & 0xFFFFFF) | tag) != pat[k]) {
                last = k;
                match = false;
                break;
            }
        }
        if (match) {
            for (uint32 k = 0; k < last; ++k) {
                if (target.DebugReadByte(((offset + k) & 0xFFFFFF) | tag) != pat[k]) {
                    last = k;
                    match = false;
                    break;
                }
            }
        }
        if (match)
            found(offset | tag);
    }
}

void QVSearchMemory(QVCmdWords& words, const QVSearchEnv& env, const QVSearchPatternBuilder& builder) {
    const char* startWord = words.TakeFront();
    if (!startWord)
        throw KQException("Address parameter required.");
    const uint32 start = env.mEvaluateAddress(startWord);
    const char* lengthWord = words.TakeFirst([](const char* s) { return *s == 'L' || *s == 'l'; });
    if (!lengthWord)
        throw KQException("Length parameter required.");
    sint64 length;
    if (lengthWord[1] == '>') {
        const uint32 end = env.mEvaluateAddress(lengthWord + 2);
        length = (sint64)(end & 0xFFFFFF) - (sint64)(start & 0xFFFFFF) + 1;
    } else if (!ParseHex(lengthWord + 1, length)) {
        length = env.mEvaluate(Unquote(lengthWord + 1).c_str());
    }

    QVSearchPattern pattern;
    builder(words, env, pattern);
    words.CheckEnd();
    if (pattern.empty())
        throw KQException("Search pattern is empty.");
    if (length <= 0 || !env.mpTarget)
        return;
    QVSearchScan(*env.mpTarget, start, (uint32)std::min<sint64>(length, 0xFFFFFFFF), pattern, env.mCheckBreak,
                 [&](uint32 address) {
                     const KQStringA text = env.mAddressText(address);
                     QVConsolePrintfImpl("Match found at: %s\n", text.c_str());
                 });
}
