// The argument records of console commands. A command declares one record per argument on its
// stack, sets its options, and pulls the records out of its QVDebuggerCmdParser with >> in a
// fixed order: switches first, then positional arguments, then the end marker (>> 0). Each
// extraction finds its word among those left, converts it, stores the result and removes the
// word; errors are thrown as KQException with the texts the console shows.
//
// Which word an extraction takes:
//   - Bool, Number, Path, Expr, ExprNum, ExprAddr: the first word left, even one starting with '-';
//   - Address, Name, String: the first word that does not start with '-';
//   - QuotedString: the first word that is "@ts" or starts with a double quote;
//   - Length: the first word starting with L or l, or with a double quote and then L or l;
//   - the switches: the first word "-name" (the value kinds also "-name:value").
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <debugger/debugger.h>

#include <memory>

class QVDebugExpNode;

struct QVDebuggerCmdSwitch {
    explicit QVDebuggerCmdSwitch(const char* name) : mpName(name) {}
    const char* mpName;
    bool mbPresent = false;
};

struct QVDebuggerCmdSwitchStrArg {
    explicit QVDebuggerCmdSwitchStrArg(const char* name, const char* defaultValue = "")
        : mpName(name), mValue(defaultValue) {}
    const char* mpName;
    bool mbPresent = false;
    KQStringA mValue;
};

struct QVDebuggerCmdSwitchNumArg {
    QVDebuggerCmdSwitchNumArg(const char* name, sint32 minVal, sint32 maxVal, sint32 defaultValue = 0)
        : mpName(name), mValue(defaultValue), mMinVal(minVal), mMaxVal(maxVal) {}
    const char* mpName;
    sint32 mValue;
    sint32 mMinVal;
    sint32 mMaxVal;
    bool mbPresent = false;
};

// As QVDebuggerCmdSwitchNumArg, with the value given as an expression.
struct QVDebuggerCmdSwitchExprNumArg : QVDebuggerCmdSwitchNumArg {
    using QVDebuggerCmdSwitchNumArg::QVDebuggerCmdSwitchNumArg;
};

// "on"/"true" and "off"/"false"; any other word is taken and leaves the value as it was.
struct QVDebuggerCmdBool {
    explicit QVDebuggerCmdBool(bool required, bool defaultValue = false) : mbRequired(required), mbValue(defaultValue) {}
    bool mbRequired;
    bool mbPresent = false;
    bool mbValue;
};

// A whole number: decimal, or hexadecimal after '$'.
struct QVDebuggerCmdNumber {
    QVDebuggerCmdNumber(bool required, sint32 minVal, sint32 maxVal, sint32 defaultValue = 0)
        : mbRequired(required), mValue(defaultValue), mMinVal(minVal), mMaxVal(maxVal) {}
    bool mbRequired;
    bool mbPresent = false;
    sint32 mValue;
    sint32 mMinVal;
    sint32 mMaxVal;
};

// An address as the symbol lookup resolves it.
struct QVDebuggerCmdAddress {
    QVDebuggerCmdAddress(bool extended, bool required, bool allowStar = false, uint32 defaultValue = 0)
        : mAddress(defaultValue), mbExtended(extended), mbRequired(required), mbAllowStar(allowStar) {}
    uint32 mAddress;
    bool mbExtended;
    bool mbRequired;
    bool mbAllowStar;
    bool mbStar = false;
    bool mbValid = false;
};

struct QVDebuggerCmdExprAddr {
    explicit QVDebuggerCmdExprAddr(bool required, bool allowStar = false, uint32 defaultValue = 0)
        : mbRequired(required), mbAllowStar(allowStar), mValue(defaultValue) {}
    bool mbRequired;
    bool mbAllowStar;
    bool mbValid = false;
    bool mbStar = false;
    uint32 mValue;
};

// "L<expression>", or "L><end address>" after a start address record.
struct QVDebuggerCmdLength {
    QVDebuggerCmdLength(sint32 defaultValue, bool required, const QVDebuggerCmdExprAddr* start = nullptr)
        : mLength(defaultValue), mbRequired(required), mpStart(start) {}
    sint32 mLength;
    bool mbRequired;
    bool mbValid = false;
    const QVDebuggerCmdExprAddr* mpStart;
};

struct QVDebuggerCmdName {
    explicit QVDebuggerCmdName(bool required) : mbRequired(required) {}
    KQStringA mName;
    bool mbRequired;
    bool mbValid = false;
};

// "?" asks the front end for a file; cancelling ends the command silently.
struct QVDebuggerCmdPath {
    QVDebuggerCmdPath(bool required, bool forSave) : mbRequired(required), mbForSave(forSave) {}
    KQStringW mPath;
    bool mbRequired;
    bool mbValid = false;
    bool mbForSave;
};

struct QVDebuggerCmdString {
    explicit QVDebuggerCmdString(bool required) : mbRequired(required) {}
    KQStringA mName;
    bool mbRequired;
    bool mbValid = false;
};

struct QVDebuggerCmdQuotedString {
    explicit QVDebuggerCmdQuotedString(bool required) : mbRequired(required) {}
    KQStringA mName;
    bool mbRequired;
    bool mbValid = false;
};

// A parsed expression kept for later evaluation.
struct QVDebuggerCmdExpr {
    explicit QVDebuggerCmdExpr(bool required) : mbRequired(required) {}
    bool mbRequired;
    std::unique_ptr<QVDebugExpNode> mpExpr;
};

// A number given as a word of the record's base or as an expression.
struct QVDebuggerCmdExprNum {
    QVDebuggerCmdExprNum(bool required, bool hex, sint32 minVal, sint32 maxVal, sint32 defaultValue = 0,
                         bool allowStar = false)
        : mbRequired(required), mbAllowStar(allowStar), mbHexDefault(hex), mValue(defaultValue), mMinVal(minVal),
          mMaxVal(maxVal) {}
    bool mbRequired;
    bool mbValid = false;
    bool mbStar = false;
    bool mbAllowStar;
    bool mbHexDefault;
    sint32 mValue;
    sint32 mMinVal;
    sint32 mMaxVal;
    KQStringA mOriginalText;
};

QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdSwitch& sw);
QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdSwitchStrArg& sw);
QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdSwitchNumArg& sw);
QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdSwitchExprNumArg& sw);
QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdBool& arg);
QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdNumber& arg);
QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdAddress& arg);
QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdLength& arg);
QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdName& arg);
QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdPath& arg);
QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdString& arg);
QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdQuotedString& arg);
QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdExpr& arg);
QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdExprNum& arg);
QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdExprAddr& arg);

// Appends the words left as one console line; the parser keeps them.
void QVDebuggerSerializeArgv(KQStringA& out, const QVDebuggerCmdParser& parser);

// The address a word names, through the debugger's symbol lookup (address-space prefixes when
// extended); the top bit set when it names none or no lookup is installed.
uint32 QVDebuggerResolveAddress(const char* word, bool extended);
