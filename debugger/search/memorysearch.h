// The memory search behind the console's "s", "sw", "sa" and "si": a pattern builder per
// command turns the pattern words into bytes, and one search routine takes the start and the
// length, runs the builder and prints every address where the pattern lies in the current
// target's memory.
#pragma once

#include <base/function.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <debugger/search/cmdwords.h>

class IQVDebugTarget;

// What the search takes from the debugger.
struct QVSearchEnv {
    // An expression in the current target's context; throws KQException "Unable to parse
    // expression '%s': %s\n" or "Cannot evaluate '%s' in this context.".
    kqfunction<sint32(const char* text)> mEvaluate;
    // An address expression: a 32-bit debugger address (space tag in the top four bits).
    kqfunction<uint32(const char* text)> mEvaluateAddress;
    // The debugger's temporary string, which "@ts" stands for.
    kqfunction<const char*()> mTempString;
    IQVDebugTarget* mpTarget = nullptr;
    // True when the user asked to break; polled before each start offset.
    kqfunction<bool()> mCheckBreak;
    kqfunction<KQStringA(uint32 address)> mAddressText;
};

using QVSearchPattern = kqfastvector<uint8>;
using QVSearchPatternBuilder = kqfunction<void(QVCmdWords&, const QVSearchEnv&, QVSearchPattern&)>;

// Takes the front word as a number: wholly hexadecimal is that number, anything else (without
// its double quotes) an expression. False when no word is left and the number is optional;
// throws "Missing numeric argument." when it is required, "Numeric argument out of range: %ld"
// outside min..max.
bool QVSearchTakeNumber(QVCmdWords& words, const QVSearchEnv& env, bool required, sint64 min, sint64 max,
                        sint64& value);

// Takes the first word that is "@ts" or begins with a double quote and returns its text (the
// temporary string, or the characters between the quotes); throws "Quoted string parameter
// required." when there is none.
KQStringA QVSearchTakeQuotedString(QVCmdWords& words, const QVSearchEnv& env);

// "s": one or more bytes. "sw": one or more words, low byte first. "sa": a quoted text as it is.
// "si": a quoted text in screen codes.
void QVSearchBuildBytes(QVCmdWords& words, const QVSearchEnv& env, QVSearchPattern& pattern);
void QVSearchBuildWords(QVCmdWords& words, const QVSearchEnv& env, QVSearchPattern& pattern);
void QVSearchBuildATASCII(QVCmdWords& words, const QVSearchEnv& env, QVSearchPattern& pattern);
void QVSearchBuildINTERNAL(QVCmdWords& words, const QVSearchEnv& env, QVSearchPattern& pattern);

// ATASCII to screen code: bits 5-6 pick what bit 5-6 get XORed with; bit 7 passes.
inline uint8 QVSearchATASCIIToInternal(uint8 c) {
    static constexpr uint8 kTranslationTable[4] = {0x40, 0x20, 0x60, 0x00};
    return c ^ kTranslationTable[(c >> 5) & 3];
}

// The shared search: the start address (front word), the length (the first word beginning with
// L or l; "L>end" counts to the end address inclusive), then the builder; any word left throws
// "Extraneous argument: %s" and an empty pattern "Search pattern is empty.". Prints "Match
// found at: %s\n" for every start offset where the pattern matches, ascending.
void QVSearchMemory(QVCmdWords& words, const QVSearchEnv& env, const QVSearchPatternBuilder& builder);

// The start offsets (from start's low 24 bits, within start's space) where the pattern
// matches, in order, stopping when checkBreak answers true. A match may run up to
// pattern size - 1 bytes past the range.
void QVSearchScan(const IQVDebugTarget& target, uint32 start, uint32 length, const QVSearchPattern& pattern,
                  const kqfunction<bool()>& checkBreak, const kqfunction<void(uint32 address)>& found);
