// Extraction of command arguments from the words of a console line.
#include <debugger/commands/cmdargs.h>
#include <debugger/commands/cmdexpr.h>

#include <base/exception.h>
#include <base/text.h>
#include <debugger/debuggercore.h>
#include <debugger/expression.h>
#include <debugger/symbollookup.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cmdargs {

int FindFirst(const QVDebuggerCmdParser& parser) { return parser.GetArgumentCount() ? 0 : -1; }

int FindNotSwitch(const QVDebuggerCmdParser& parser) {
    const char* const* args = parser.GetArguments();
    for (int i = 0; i < parser.GetArgumentCount(); ++i) {
        if (args[i][0] != '-')
            return i;
    }
    return -1;
}

int FindQuoted(const QVDebuggerCmdParser& parser) {
    const char* const* args = parser.GetArguments();
    for (int i = 0; i < parser.GetArgumentCount(); ++i) {
        if (args[i][0] == '"' || !strcmp(args[i], "@ts"))
            return i;
    }
    return -1;
}

int FindLength(const QVDebuggerCmdParser& parser) {
    const char* const* args = parser.GetArguments();
    for (int i = 0; i < parser.GetArgumentCount(); ++i) {
        const char* s = args[i];
        if (*s == '"')
            ++s;
        if (*s == 'L' || *s == 'l')
            return i;
    }
    return -1;
}

// The word "-name" (exact), or for a switch with a value also "-name:value": the index and
// where the value starts (null when it is the next word).
int FindSwitch(const QVDebuggerCmdParser& parser, const char* name, bool takesValue, const char** inlineValue) {
    const char* const* args = parser.GetArguments();
    const size_t len = strlen(name);
    for (int i = 0; i < parser.GetArgumentCount(); ++i) {
        const char* s = args[i];
        if (s[0] != '-' || strncmp(s + 1, name, len))
            continue;
        const char next = s[1 + len];
        if (!next) {
            *inlineValue = nullptr;
            return i;
        }
        if (takesValue && next == ':') {
            *inlineValue = s + 2 + len;
            return i;
        }
    }
    return -1;
}

// The switch's value word, removing the switch (and a separate value word); null when absent.
const char* TakeSwitchValue(QVDebuggerCmdParser& parser, const char* name, const char* missingMessage) {
    const char* inlineValue = nullptr;
    const int index = FindSwitch(parser, name, true, &inlineValue);
    if (index < 0)
        return nullptr;
    parser.RemoveArgument(index);
    if (inlineValue)
        return inlineValue;
    if (index >= parser.GetArgumentCount())
        throw KQException(missingMessage, name);
    const char* value = parser.GetArguments()[index];
    parser.RemoveArgument(index);
    return value;
}

// The index found, or -1 for an optional record whose word is absent; a required one throws.
int Required(int index, bool required, const char* missing) {
    if (index < 0 && required)
        throw KQException(missing);
    return index;
}

// A number of a positional record, compared with its range as a 64-bit number.
sint32 InRange(long v, sint32 minVal, sint32 maxVal) {
    if (v < minVal || v > maxVal)
        throw KQException("Numeric argument out of range: %ld", v);
    return (sint32)v;
}

const char* Take(QVDebuggerCmdParser& parser, int index) {
    const char* word = parser.GetArguments()[index];
    parser.RemoveArgument(index);
    return word;
}

// A string word: "@ts" stands for the temporary string; a leading quote goes, and a closing one
// when text follows the opening one.
KQStringA StringValue(const char* word) {
    if (!strcmp(word, "@ts"))
        return KQStringA(QVGetDebugger()->GetTempString());
    return QVDebuggerStripQuotes(word);
}

}  // namespace cmdargs

using namespace cmdargs;

KQStringA QVDebuggerStripQuotes(const char* word) {
    if (word[0] != '"')
        return KQStringA(word);
    const char* s = word + 1;
    size_t n = strlen(s);
    if (n && s[n - 1] == '"')
        --n;
    return KQStringA(s, n);
}

std::unique_ptr<QVDebugExpNode> QVDebuggerCmdParseExpr(const char* text, const QVDebuggerExprParseOpts& opts,
                                                       bool immediateContext) {
    QVDebugExpEvalContext ctx = QVGetDebuggerObject().GetEvalContext();
    try {
        return std::unique_ptr<QVDebugExpNode>(
            QVDebuggerParseExpression(text, QVGetDebuggerSymbolLookup(), opts, immediateContext ? &ctx : nullptr));
    } catch (const QVDebuggerExprParseException& e) {
        throw KQException("Unable to parse expression '%s': %s\n", text, e.c_str());
    }
}

sint32 QVDebuggerCmdEvalExpr(const char* text, const QVDebuggerExprParseOpts& opts, bool immediateContext) {
    const std::unique_ptr<QVDebugExpNode> node = QVDebuggerCmdParseExpr(text, opts, immediateContext);
    sint32 v = 0;
    if (!node || !node->Evaluate(v, QVGetDebuggerObject().GetEvalContext()))
        throw KQException("Cannot evaluate '%s' in this context.", text);
    return v;
}

uint32 QVDebuggerResolveAddress(const char* word, bool extended) {
    IQVDebuggerSymbolLookup* lookup = QVGetDebuggerSymbolLookup();
    return lookup ? lookup->ResolveSymbol(word, extended, true, true) : 0xFFFFFFFF;
}

void QVDebuggerSerializeArgv(KQStringA& out, const QVDebuggerCmdParser& parser) {
    QVDebuggerSerializeArgv(out, parser.GetArgumentCount(), parser.GetArguments());
}

QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdSwitch& sw) {
    const char* inlineValue = nullptr;
    const int index = FindSwitch(parser, sw.mpName, false, &inlineValue);
    if (index >= 0) {
        parser.RemoveArgument(index);
        sw.mbPresent = true;
    }
    return parser;
}

QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdSwitchStrArg& sw) {
    const char* value = TakeSwitchValue(parser, sw.mpName, "Switch -%s requires an argument.");
    if (!value)
        return parser;
    if (*value == '"')
        ++value;
    size_t n = strlen(value);
    if (n && value[n - 1] == '"')
        --n;
    sw.mValue.assign(value, n);
    sw.mbPresent = true;
    return parser;
}

QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdSwitchNumArg& sw) {
    const char* value = TakeSwitchValue(parser, sw.mpName, "Switch -%s requires a numeric argument.");
    if (!value)
        return parser;
    char* end = nullptr;
    const long v = strtol(value, &end, 10);
    if (*end || end == value)
        throw KQException("Invalid numeric switch argument: -%s:%s", sw.mpName, value);
    if (v < sw.mMinVal || v > sw.mMaxVal)
        throw KQException("Numeric switch argument out of range: -%s:%ld", sw.mpName, v);
    sw.mValue = (sint32)v;
    sw.mbPresent = true;
    return parser;
}

QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdSwitchExprNumArg& sw) {
    const char* value = TakeSwitchValue(parser, sw.mpName, "Switch -%s requires a numeric argument.");
    if (!value)
        return parser;
    const sint32 v = QVDebuggerCmdEvalExpr(value, QVGetDebuggerObject().GetExprOpts(), true);
    if (v < sw.mMinVal || v > sw.mMaxVal)
        throw KQException("Numeric switch argument out of range: -%s:%d", sw.mpName, v);
    sw.mValue = v;
    sw.mbPresent = true;
    return parser;
}

QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdBool& arg) {
    const int index = Required(FindFirst(parser), arg.mbRequired, "Missing boolean argument.");
    if (index < 0)
        return parser;
    const char* word = Take(parser, index);
    if (!strcmp(word, "on") || !strcmp(word, "true"))
        arg.mbValue = true;
    else if (!strcmp(word, "off") || !strcmp(word, "false"))
        arg.mbValue = false;
    arg.mbPresent = true;
    return parser;
}

QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdNumber& arg) {
    const int index = Required(FindFirst(parser), arg.mbRequired, "Missing numeric argument.");
    if (index < 0)
        return parser;
    const char* word = parser.GetArguments()[index];
    const bool hex = word[0] == '$';
    const char* digits = word + (hex ? 1 : 0);
    char* end = nullptr;
    const long v = strtol(digits, &end, hex ? 16 : 10);
    if (*end || end == digits)
        throw KQException("Invalid numeric argument: %s", word);
    arg.mValue = InRange(v, arg.mMinVal, arg.mMaxVal);
    parser.RemoveArgument(index);
    arg.mbPresent = true;
    return parser;
}

QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdAddress& arg) {
    const int index = Required(FindNotSwitch(parser), arg.mbRequired, "Address parameter required.");
    if (index < 0)
        return parser;
    const char* word = parser.GetArguments()[index];
    if (arg.mbAllowStar && !strcmp(word, "*")) {
        arg.mbStar = true;
    } else {
        const uint32 v = QVDebuggerResolveAddress(word, arg.mbExtended);
        if (v & 0x80000000)
            throw KQException("Unable to evaluate: %s", word);
        arg.mAddress = v;
    }
    parser.RemoveArgument(index);
    arg.mbValid = true;
    return parser;
}

QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdLength& arg) {
    const int index = Required(FindLength(parser), arg.mbRequired, "Length parameter required.");
    if (index < 0)
        return parser;
    const char* word = parser.GetArguments()[index];
    KQStringA text;
    if (word[0] == '"') {
        text = word + 2;
        if (!text.empty() && text.back() == '"')
            text.pop_back();
    } else {
        text = word + 1;
    }

    const QVDebuggerExprParseOpts& opts = QVGetDebuggerObject().GetExprOpts();
    if (text.size() && text[0] == '>') {
        if (!arg.mpStart || !arg.mpStart->mbValid || arg.mpStart->mbStar)
            throw KQException("Address end syntax cannot be used in this context.");
        const KQStringA endText = QVDebuggerStripQuotes(text.c_str() + 1);
        const sint32 end = QVDebuggerCmdEvalExpr(endText.c_str(), opts, false);
        if (end < 0 || (uint32)end < arg.mpStart->mValue)
            throw KQException("End address is prior to start address.");
        arg.mLength = (sint32)((uint32)end - arg.mpStart->mValue + 1);
    } else {
        const KQStringA lenText = QVDebuggerStripQuotes(text.c_str());
        const sint32 len = QVDebuggerCmdEvalExpr(lenText.c_str(), opts, false);
        if (len < 0)
            throw KQException("Invalid length: %s", text.c_str());
        arg.mLength = len;
    }
    parser.RemoveArgument(index);
    arg.mbValid = true;
    return parser;
}

QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdName& arg) {
    const int index = Required(FindNotSwitch(parser), arg.mbRequired, "Name parameter required.");
    if (index < 0)
        return parser;
    arg.mName = Take(parser, index);
    arg.mbValid = true;
    return parser;
}

QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdPath& arg) {
    const int index = Required(FindFirst(parser), arg.mbRequired, "Path parameter required.");
    if (index < 0)
        return parser;
    const KQStringA narrow = QVDebuggerStripQuotes(parser.GetArguments()[index]);
    arg.mPath = KQTextAToW(narrow);
    arg.mbValid = true;
    if (arg.mPath == L"?") {
        arg.mPath = QVGetDebuggerObject().RequestFile(arg.mbForSave);
        if (arg.mPath.empty())
            throw KQUserCancelException();
    }
    parser.RemoveArgument(index);
    return parser;
}

QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdString& arg) {
    const int index = Required(FindNotSwitch(parser), arg.mbRequired, "String parameter required.");
    if (index < 0)
        return parser;
    arg.mName = StringValue(Take(parser, index));
    arg.mbValid = true;
    return parser;
}

QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdQuotedString& arg) {
    const int index = Required(FindQuoted(parser), arg.mbRequired, "Quoted string parameter required.");
    if (index < 0)
        return parser;
    arg.mName = StringValue(Take(parser, index));
    arg.mbValid = true;
    return parser;
}

QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdExpr& arg) {
    const int index = Required(FindFirst(parser), arg.mbRequired, "Missing expression argument.");
    if (index < 0)
        return parser;
    const KQStringA text = QVDebuggerStripQuotes(parser.GetArguments()[index]);
    arg.mpExpr = QVDebuggerCmdParseExpr(text.c_str(), QVGetDebuggerObject().GetExprOpts(), true);
    parser.RemoveArgument(index);
    return parser;
}

QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdExprNum& arg) {
    const int index = Required(FindFirst(parser), arg.mbRequired, "Missing numeric argument.");
    if (index < 0)
        return parser;
    const char* word = parser.GetArguments()[index];
    arg.mOriginalText = word;

    if (arg.mbAllowStar && !strcmp(word, "*")) {
        arg.mbValid = true;
        arg.mbStar = true;
        arg.mValue = 0;
        parser.RemoveArgument(index);
        return parser;
    }

    long v = 0;
    char extra = 0;
    if (sscanf(word, arg.mbHexDefault ? "%lx%c" : "%ld%c", &v, &extra) != 1) {
        QVDebuggerExprParseOpts opts = QVGetDebuggerObject().GetExprOpts();
        if (!arg.mbHexDefault)
            opts.mbAllowUntaggedHex = false;
        v = QVDebuggerCmdEvalExpr(QVDebuggerStripQuotes(word).c_str(), opts, false);
    }
    arg.mValue = InRange(v, arg.mMinVal, arg.mMaxVal);
    parser.RemoveArgument(index);
    arg.mbValid = true;
    return parser;
}

QVDebuggerCmdParser& operator>>(QVDebuggerCmdParser& parser, QVDebuggerCmdExprAddr& arg) {
    const int index = Required(FindFirst(parser), arg.mbRequired, "Missing numeric argument.");
    if (index < 0)
        return parser;
    const char* word = parser.GetArguments()[index];
    if (arg.mbAllowStar && !strcmp(word, "*")) {
        arg.mbStar = true;
    } else {
        arg.mValue = (uint32)QVDebuggerCmdEvalExpr(QVDebuggerStripQuotes(word).c_str(),
                                                   QVGetDebuggerObject().GetExprOpts(), false);
    }
    parser.RemoveArgument(index);
    arg.mbValid = true;
    return parser;
}
