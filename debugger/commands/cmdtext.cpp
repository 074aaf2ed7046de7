// Console text: the line sink, the formatted-output engine, ".echo", ".error" and "?".
#include <debugger/commands/cmdtext.h>

#include <base/exception.h>
#include <core/addressspace.h>
#include <core/debuggerhost.h>
#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/commands/cmdexpr.h>
#include <debugger/debuggercore.h>
#include <debugger/expression.h>
#include <debugger/symbollookup.h>
#include <machine/errortexts.h>
#include <machine/simulator.h>
#include <sio/fpaccel.h>

#include <algorithm>
#include <cstring>

namespace cmdtext {

uint8 (*g_pGlobalReader)(uint32 address) = nullptr;

constexpr char kHexTableLo[] = "0123456789abcdef";
constexpr char kHexTableHi[] = "0123456789ABCDEF";

// One field's flags, width and precision.
struct Field {
    bool mbBlank = false;
    bool mbAlternate = false;
    bool mbPlus = false;
    bool mbLeft = false;
    bool mbZero = false;
    uint32 mWidth = 0;
    sint32 mPrecision = -1;
};

// Why the format stopped early, as the text written in its place.
struct FormatError {
    KQStringA mText;
};

// The next argument's value; throws FormatError when it is missing or has none.
sint32 NextValue(QVDebuggerCmdParser& parser, const char* missing) {
    const char* arg = parser.GetNextArgument();
    if (!arg)
        throw FormatError{KQStringA(missing)};

    QVDebugger& dbg = QVGetDebuggerObject();
    std::unique_ptr<QVDebugExpNode> node;
    try {
        node.reset(QVDebuggerParseExpression(arg, QVGetDebuggerSymbolLookup(), dbg.GetExprOpts(), nullptr));
    } catch (const QVDebuggerExprParseException& e) {
        KQStringA text;
        text.sprintf("<error: %s>", e.c_str());
        throw FormatError{text};
    }
    sint32 v = 0;
    if (!node || !node->Evaluate(v, dbg.GetEvalContext()))
        throw FormatError{KQStringA("<evaluation error>")};
    return v;
}

// A run of digits, each step capped at 100.
uint32 ReadCount(const char*& s) {
    uint32 n = 0;
    while (*s >= '0' && *s <= '9')
        n = std::min<uint32>(n * 10 + (uint32)(*s++ - '0'), 100);
    return n;
}

void Pad(KQStringA& out, uint32 count, char c) {
    for (uint32 i = 0; i < count; ++i)
        out += c;
}

// Text padded with blanks to the width, before it or (left-justified) after it.
void AppendPadded(KQStringA& out, const Field& f, const KQStringA& text) {
    const uint32 pad = f.mWidth > text.size() ? f.mWidth - (uint32)text.size() : 0;
    if (!f.mbLeft)
        Pad(out, pad, ' ');
    out += text;
    if (f.mbLeft)
        Pad(out, pad, ' ');
}

void AppendNumber(KQStringA& out, const Field& f, char conv, sint32 value) {
    uint32 magnitude = (uint32)value;
    const char* sign = "";
    char digits[33];
    int n = 0;

    switch (conv) {
        case 'd':
        case 'i':
            if (value < 0) {
                magnitude = 0u - (uint32)value;
                sign = "-";
            } else if (f.mbPlus) {
                sign = "+";
            } else if (f.mbBlank) {
                sign = " ";
            }
            [[fallthrough]];
        case 'u':
            do {
                digits[n++] = (char)('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude);
            break;
        case 'x':
        case 'X': {
            const char* table = conv == 'x' ? kHexTableLo : kHexTableHi;
            do {
                digits[n++] = table[magnitude & 15];
                magnitude >>= 4;
            } while (magnitude);
            if (f.mbAlternate)
                sign = conv == 'x' ? "0x" : "0X";
            break;
        }
        default:  // 'b'
            if (!magnitude) {
                digits[n++] = '0';
            } else {
                for (int i = 0; i < 32; ++i)
                    digits[n++] = (char)('0' + ((magnitude >> i) & 1));
            }
            break;
    }

    const uint32 body = (uint32)std::max<sint32>(n, f.mPrecision) + (uint32)strlen(sign);
    const char fill = f.mbZero && f.mPrecision < 0 ? '0' : ' ';
    const uint32 pad = f.mWidth > body ? f.mWidth - body : 0;
    if (!f.mbLeft)
        Pad(out, pad, fill);
    out += sign;
    if (f.mPrecision > n)
        Pad(out, (uint32)(f.mPrecision - n), '0');
    while (n)
        out += digits[--n];
    if (f.mbLeft)
        Pad(out, pad, fill);
}

// N bytes of the space in the top four bits, wrapping within its 16 MB; "S" stops after the
// first byte with bit 7 set and shows the bytes without it.
KQStringA MemoryText(uint32 address, sint32 precision, bool highBitEnds) {
    const uint32 count = precision < 0 ? 8 : (uint32)precision;
    KQStringA text;
    for (uint32 k = 0; k < count; ++k) {
        uint8 c = QVDebuggerCmdReadGlobalByte((address & 0xF0000000) | ((address + k) & 0xFFFFFF));
        const bool last = highBitEnds && (c & 0x80);
        if (highBitEnds)
            c &= 0x7F;
        text += c >= 0x20 && c < 0x80 ? (char)c : '.';
        if (last)
            break;
    }
    return text;
}

KQStringA SymbolText(uint32 address) {
    KQStringA text;
    QVSymbol sym{};
    IQVDebuggerSymbolLookup* lookup = QVGetDebuggerSymbolLookup();
    if (lookup && lookup->LookupSymbol(address, 7, sym) && sym.mpName) {
        const sint32 d = (sint32)(address - sym.mOffset);
        if (!d)
            text = sym.mpName;
        else if (d >= -10 && d <= 10)
            text.sprintf("%s%+d", sym.mpName, d);
        else
            text.sprintf("%s%c%X", sym.mpName, d < 0 ? '-' : '+', d < 0 ? 0u - (uint32)d : (uint32)d);
    } else {
        text.sprintf("$%04X", address);
    }
    return text;
}

double DecimalFloatAt(uint16 address) {
    uint8 bytes[6];
    for (int k = 0; k < 6; ++k)
        bytes[k] = QVDebuggerCmdReadGlobalByte((uint16)(address + k));
    return QVReadDecFloatAsBinary(bytes);
}

void Format(KQStringA& out, const char* s, QVDebuggerCmdParser& parser) {
    for (;;) {
        const char c = *s++;
        if (!c)
            return;
        if (c != '%') {
            out += c;
            continue;
        }
        if (*s == '%') {
            out += '%';
            ++s;
            continue;
        }

        Field f;
        for (;; ++s) {
            if (*s == ' ')
                f.mbBlank = true;
            else if (*s == '#')
                f.mbAlternate = true;
            else if (*s == '+')
                f.mbPlus = true;
            else if (*s == '-')
                f.mbLeft = true;
            else if (*s == '0')
                f.mbZero = true;
            else
                break;
        }

        if (*s == '*') {
            ++s;
            f.mWidth = (uint32)std::clamp<sint32>(NextValue(parser, "<error: width value missing>"), 0, 128);
        } else if (*s >= '1' && *s <= '9') {
            f.mWidth = ReadCount(s);
        }

        if (*s == '.') {
            ++s;
            if (*s == '*') {
                ++s;
                f.mPrecision = std::clamp<sint32>(NextValue(parser, "<error: precision value missing>"), 0, 128);
            } else {
                f.mPrecision = (sint32)ReadCount(s);
            }
        }

        sint32 value = NextValue(parser, "<error: value missing>");

        if (*s == 'l') {
            ++s;
        } else if (*s == 'h') {
            ++s;
            if (*s == 'h') {
                ++s;
                value = (uint8)value;
            } else {
                value = (uint16)value;
            }
        }

        const char conv = *s;
        if (!conv)
            return;
        ++s;

        switch (conv) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'b':
                AppendNumber(out, f, conv, value);
                break;
            case 'c': {
                const uint8 b = (uint8)value;
                const char ch = b >= 0x20 && b < 0x7F ? (char)b : '.';
                AppendPadded(out, f, KQStringA(&ch, 1));
                break;
            }
            case 's':
            case 'S':
                AppendPadded(out, f, MemoryText((uint32)value, f.mPrecision, conv == 'S'));
                break;
            case 'e':
            case 'f':
            case 'g': {
                const char format[] = {'%', '*', '.', '*', conv, 0};
                out.append_sprintf_unchecked(format, (int)f.mWidth, f.mPrecision < 0 ? 10 : (int)f.mPrecision,
                                             DecimalFloatAt((uint16)value));
                break;
            }
            case 'y': {
                KQStringA text = SymbolText((uint32)value);
                if (f.mPrecision >= 0 && text.size() > (size_t)f.mPrecision)
                    text.resize((size_t)f.mPrecision);
                AppendPadded(out, f, text);
                break;
            }
            default:
                out += "<invalid format mode>";
                break;
        }
    }
}

}  // namespace cmdtext

using namespace cmdtext;

uint8 QVDebuggerCmdReadGlobalByte(uint32 address) {
    if (g_pGlobalReader)
        return g_pGlobalReader(address);
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    return sim ? sim->DebugGlobalReadByte(address) : 0;
}

bool QVDebuggerCmdCheckBreak() {
    IQVDebuggerHost* host = QVGetDebuggerHost();
    return host && host->CheckBreak();
}

void QVDebuggerCmdSetGlobalReader(uint8 (*reader)(uint32 address)) { g_pGlobalReader = reader; }

QVSimulator& QVDebuggerCmdSimulator() {
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    if (!sim)
        throw KQException("No machine is running.");
    return *sim;
}

void QVDebuggerConsoleOutput::WriteLine(const char* line) {
    mBuffer = line;
    mBuffer += '\n';
    QVConsoleWrite(mBuffer.c_str());
}

KQStringA QVConsoleCmdPrintfCore(QVDebuggerCmdParser& parser) {
    KQStringA out;
    const char* formatArg = parser.GetNextArgument();
    if (!formatArg)
        return out;

    const KQStringA format = !strcmp(formatArg, "@ts") ? KQStringA(QVGetDebugger()->GetTempString())
                                                       : QVDebuggerStripQuotes(formatArg);
    try {
        Format(out, format.c_str(), parser);
    } catch (const FormatError& e) {
        out += e.mText;
    }
    return out;
}

void QVConsoleCmdPrintf(QVDebuggerCmdParser& parser) {
    KQStringA text = QVConsoleCmdPrintfCore(parser);
    text += '\n';
    QVConsoleWrite(text.c_str());
}

void QVConsoleCmdSprintf(QVDebuggerCmdParser& parser) {
    QVGetDebugger()->SetTempString(QVConsoleCmdPrintfCore(parser).c_str());
}

void QVConsoleCmdEcho(QVDebuggerCmdParser& parser) {
    KQStringA line;
    while (const char* arg = parser.GetNextArgument()) {
        if (!line.empty())
            line += ' ';
        if (arg[0] == '"') {
            size_t n = strlen(arg);
            line.append(arg + 1, n > 1 && arg[n - 1] == '"' ? n - 2 : n - 1);
        } else {
            line += arg;
        }
    }
    line += '\n';
    QVConsoleWrite(line.c_str());
}

void QVConsoleCmdError(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprNum code(true, true, 0, 255);
    parser >> code >> 0;

    QVConsolePrintfImpl("Error code %3d / $%02X:\n", code.mValue, code.mValue);
    const kqfastvector<QVErrorMeaning> meanings = QVDecodeError((uint8)code.mValue);
    for (const QVErrorMeaning& m : meanings)
        QVConsolePrintfImpl("%ls: %ls\n", m.mpSource, m.mpMessage);
    if (meanings.empty())
        QVConsoleWrite("No matches for error code.\n");
}

void QVConsoleCmdEval(const char* text) {
    if (!text) {
        QVConsoleWrite("Missing expression. (Use .help if you want command help.)\n");
        return;
    }

    QVDebugger& dbg = QVGetDebuggerObject();
    QVDebuggerExprParseOpts opts = dbg.GetExprOpts();
    opts.mbAllowUntaggedHex = false;

    std::unique_ptr<QVDebugExpNode> node;
    try {
        node.reset(QVDebuggerParseExpression(text, QVGetDebuggerSymbolLookup(), opts, nullptr));
    } catch (const QVDebuggerExprParseException& e) {
        QVConsolePrintfImpl("Unable to parse expression: %s\n", e.c_str());
        return;
    }

    KQStringA head(text);
    head += " = ";
    QVConsoleWrite(head.c_str());
    if (!node) {
        QVConsoleWrite("(parse error)\n");
        return;
    }
    sint32 v = 0;
    if (!node->Evaluate(v, dbg.GetEvalContext())) {
        QVConsoleWrite("(evaluation error)\n");
        return;
    }
    if ((uint32)v >= 0x10000000 && node->IsAddress())
        QVConsolePrintfImpl("%d (%s)\n", v, QVGetDebuggerObject().GetAddressText((uint32)v, true, true).c_str());
    else
        QVConsolePrintfImpl("%d ($%0*X)\n", v, (uint32)v < 0x10000 ? 4 : 8, (uint32)v);
}
