// The console's memory dumps, changes and file copies.
#include <debugger/commands/cmdmemory.h>

#include <base/exception.h>
#include <base/filereplace.h>
#include <base/stream.h>
#include <base/vfs.h>
#include <core/addressspace.h>
#include <cpu/cpuconsole.h>
#include <cpu/debugtarget.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/commands/cmdexpr.h>
#include <debugger/debuggercore.h>
#include <sio/fpaccel.h>

#include <algorithm>
#include <climits>

namespace cmdmemory {

// The text column's rule: $20-$7E as themselves, anything else as ".".
char Printable(uint8 c) { return c >= 0x20 && c < 0x7F ? (char)c : '.'; }

// What "db -c" shows: the 20-column modes keep colour in bits 6-7 over a 64-character set.
uint8 FromColourText(uint8 c) {
    static constexpr uint8 kTable[8] = {0x20, 0x00, 0x00, 0x20, 0xA0, 0x80, 0x80, 0xA0};
    return c ^ kTable[c >> 5];
}

// The end of the address's space (its first address past the last); the space's base when it
// has no fixed size.
uint32 SpaceEnd(uint32 address) { return (address & 0xF0000000) + QVAddressGetSpaceSize(address); }

// A copy between a file and memory: the path, the start and the bytes to copy, which end at the
// end of the start's space.
struct FileRange {
    KQStringW mPath;
    uint32 mStart = 0;
    uint32 mCount = 0;
};

// Takes the path, the start and the length (required when saving, else up to the end of the
// space); null without a target. The start is checked before any file is touched.
IQVDebugTarget* TakeFileRange(QVDebuggerCmdParser& parser, bool save, FileRange& range) {
    QVDebuggerCmdPath path(true, save);
    QVDebuggerCmdExprAddr address(true);
    QVDebuggerCmdLength length(0, save, &address);
    parser >> path >> address >> length >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return nullptr;
    range.mPath = path.mPath;
    range.mStart = address.mValue;
    const uint32 end = SpaceEnd(range.mStart);
    if (range.mStart >= end)
        throw KQException("Invalid start address: %s\n", dbg.GetAddressText(range.mStart, false, false).c_str());
    range.mCount = end - range.mStart;
    if (length.mbValid)
        range.mCount = std::min(range.mCount, (uint32)length.mLength);
    return target;
}

// The report of a copy: the first and the last address copied, and the path.
void PrintFileRange(const char* format, uint32 start, uint32 count, const KQStringW& path) {
    QVDebugger& dbg = QVGetDebuggerObject();
    QVConsolePrintfImpl(format, dbg.GetAddressText(start, false, false).c_str(),
                        dbg.GetAddressText(QVDebuggerCmdAdvance(start, count - 1), false, false).c_str(), path.c_str());
}

// The words left, each a hexadecimal value or an expression.
kqfastvector<sint32> TakeValues(QVDebuggerCmdParser& parser) {
    kqfastvector<sint32> values;
    for (;;) {
        QVDebuggerCmdExprNum value(false, true, INT_MIN, INT_MAX);
        parser >> value;
        if (!value.mbValid)
            return values;
        values.push_back(value.mValue);
    }
}

// "e" and "ew": every value is checked before anything is written.
void Enter(QVDebuggerCmdParser& parser, bool words) {
    QVDebuggerCmdExprAddr address(true);
    parser >> address;
    const kqfastvector<sint32> values = TakeValues(parser);
    if (values.empty())
        return;
    const sint32 max = words ? 0xFFFF : 0xFF;
    kqfastvector<uint8> bytes;
    for (sint32 v : values) {
        if (v < 0 || v > max)
            throw KQException("Value out of range: %d", v);
        bytes.push_back((uint8)v);
        if (words)
            bytes.push_back((uint8)(v >> 8));
    }
    QVGetDebuggerObject().WriteGlobalMemory(address.mValue, bytes.data(), (uint32)bytes.size());
}

// "da" and "di": exactly n bytes with a length, else up to the first unprintable byte.
void DumpString(QVDebuggerCmdParser& parser, bool internal) {
    QVDebuggerCmdExprAddr address(true);
    QVDebuggerCmdLength length(128, false, &address);
    parser >> address >> length >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return;
    const uint32 n = std::min<uint32>((uint32)length.mLength, 128);
    KQStringA text;
    for (uint32 i = 0; i < n; ++i) {
        uint8 c = target->DebugReadByte(QVDebuggerCmdAdvance(address.mValue, i));
        if (internal)
            c = QVInternalToATASCII(c);
        const bool printable = c >= 0x20 && c < 0x7F;
        if (!printable && !length.mbValid)
            break;
        text += printable ? (char)c : '.';
    }
    QVConsolePrintfImpl("%s: \"%s\"\n", dbg.GetAddressText(address.mValue, false, false).c_str(), text.c_str());
}

// The lines of a dump of count elements at perLine to a line, stopping at a break request taken
// whenever the lines left (this one included) leave pollRemainder over a multiple of 16.
// Answers the lines printed.
uint32 DumpLines(uint64 count, uint32 perLine, uint32 pollRemainder, const kqfunction<void(uint32 line)>& printLine) {
    const uint64 lines = (count + perLine - 1) / perLine;
    uint32 printed = 0;
    for (uint64 left = lines; left; --left) {
        if (left % 16 == pollRemainder && QVDebuggerCmdCheckBreak())
            break;
        printLine(printed++);
    }
    return printed;
}

// The start of a dump: the address given or the continuation address.
uint32 DumpStart(const QVDebuggerCmdExprAddr& address) {
    return address.mbValid ? address.mValue : QVGetDebuggerObject().GetContinuationAddress();
}

// "dw" and "dd": 16 bytes a line as little-endian elements of the size.
void DumpElements(uint32 start, uint32 count, uint32 size) {
    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return;
    KQStringA line;
    const uint32 printed = DumpLines(count, 16 / size, 0, [&](uint32 index) {
        const uint32 at = QVDebuggerCmdAdvance(start, index * 16);
        uint32 v[8] = {};
        for (uint32 i = 0; i < 16; ++i)
            v[i / size] |= (uint32)target->DebugReadByte(QVDebuggerCmdAdvance(at, i)) << (8 * (i % size));
        const KQStringA text = dbg.GetAddressText(at, false, false);
        if (size == 2)
            line.sprintf("%s: %04X %04X %04X %04X-%04X %04X %04X %04X\n", text.c_str(), v[0], v[1], v[2], v[3], v[4],
                         v[5], v[6], v[7]);
        else
            line.sprintf("%s: %08X %08X %08X %08X\n", text.c_str(), v[0], v[1], v[2], v[3]);
        QVConsoleWrite(line.c_str());
    });
    dbg.SetContinuationAddress(QVDebuggerCmdAdvance(start, printed * 16));
}

}  // namespace cmdmemory

using namespace cmdmemory;

void QVConsoleCmdCompare(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch sorted("s");
    QVDebuggerCmdExprAddr first(true);
    QVDebuggerCmdLength length(0, true, &first);
    QVDebuggerCmdExprAddr second(true);
    parser >> sorted >> first >> length >> second >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return;
    for (uint32 i = 0; i < (uint32)length.mLength; ++i) {
        const uint32 a = QVDebuggerCmdAdvance(first.mValue, i);
        const uint32 b = QVDebuggerCmdAdvance(second.mValue, i);
        const uint8 x = target->DebugReadByte(a);
        const uint8 y = target->DebugReadByte(b);
        if (x != y)
            QVConsolePrintfImpl("%s  %02X - %s  %02X\n", dbg.GetAddressText(a, false, false).c_str(), x,
                                dbg.GetAddressText(b, false, false).c_str(), y);
    }
}

void QVConsoleCmdDumpATASCII(QVDebuggerCmdParser& parser) { DumpString(parser, false); }
void QVConsoleCmdDumpINTERNAL(QVDebuggerCmdParser& parser) { DumpString(parser, true); }

void QVConsoleCmdDumpBytes(QVDebuggerCmdParser& parser, bool internal) {
    QVDebuggerCmdSwitch colour("c");
    QVDebuggerCmdSwitchNumArg width("w", 1, 128, 16);
    QVDebuggerCmdExprAddr address(false);
    QVDebuggerCmdLength length(128, false, &address);
    parser >> colour >> width >> address >> length >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return;
    const uint32 start = DumpStart(address);
    const uint32 w = (uint32)width.mValue;
    KQStringA line;
    KQStringA text;
    const uint32 printed = DumpLines((uint32)length.mLength, w, 0, [&](uint32 index) {
        const uint32 at = QVDebuggerCmdAdvance(start, index * w);
        line = dbg.GetAddressText(at, false, false);
        line += ':';
        text.clear();
        for (uint32 i = 0; i < w; ++i) {
            uint8 c = target->DebugReadByte(QVDebuggerCmdAdvance(at, i));
            line.append_sprintf(" %02X", c);
            if (internal)
                c = QVInternalToATASCII(colour.mbPresent ? (uint8)(c & 0x3F) : c);
            else if (colour.mbPresent)
                c = FromColourText(c);
            text += Printable(c);
        }
        line += " |";
        line += text;
        line += "|\n";
        QVConsoleWrite(line.c_str());
    });
    dbg.SetContinuationAddress(QVDebuggerCmdAdvance(start, printed * w));
}

void QVConsoleCmdDumpBytes(QVDebuggerCmdParser& parser) { QVConsoleCmdDumpBytes(parser, false); }
void QVConsoleCmdDumpBytesInternal(QVDebuggerCmdParser& parser) { QVConsoleCmdDumpBytes(parser, true); }

void QVConsoleCmdDumpByteExpressions(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitchNumArg width("w", 1, 128, 16);
    QVDebuggerCmdExpr expr(true);
    QVDebuggerCmdLength length(128, false);
    parser >> width >> expr >> length >> 0;

    const QVDebugger& dbg = QVGetDebuggerObject();
    QVDebugExpEvalContext ctx = dbg.GetEvalContext();
    ctx.mbAccessValid = true;
    const uint32 w = (uint32)width.mValue;
    KQStringA line;
    KQStringA text;
    DumpLines((uint32)length.mLength, w, 0, [&](uint32 index) {
        const uint32 first = index * w;
        line.sprintf("%04X:", first);
        text.clear();
        for (uint32 i = 0; i < w; ++i) {
            ctx.mAccessAddress = (sint32)(first + i);
            sint32 v = 0;
            if (expr.mpExpr->Evaluate(v, ctx)) {
                line.append_sprintf(" %02X", (uint8)v);
                text += Printable((uint8)v);
            } else {
                line += " ??";
                text += '?';
            }
        }
        line += " |";
        line += text;
        line += "|\n";
        QVConsoleWrite(line.c_str());
    });
}

void QVConsoleCmdDumpWords(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprAddr address(false);
    QVDebuggerCmdLength length(64, false, &address);
    parser >> address >> length >> 0;
    DumpElements(DumpStart(address), (uint32)length.mLength, 2);
}

void QVConsoleCmdDumpDwords(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprAddr address(true);
    QVDebuggerCmdLength length(64, false, &address);
    parser >> address >> length >> 0;
    DumpElements(address.mValue, (uint32)length.mLength, 4);
}

void QVConsoleCmdDumpFloats(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprAddr address(false);
    QVDebuggerCmdLength length(1, false, &address);
    parser >> address >> length >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return;
    const uint32 start = DumpStart(address);
    const uint32 printed = DumpLines((uint32)length.mLength, 1, 0, [&](uint32 index) {
        const uint32 at = QVDebuggerCmdAdvance(start, index * 6);
        uint8 b[6];
        for (uint32 i = 0; i < 6; ++i)
            b[i] = target->DebugReadByte(QVDebuggerCmdAdvance(at, i));
        QVConsolePrintfImpl("%s: %02X %02X %02X %02X %02X %02X  %.10g\n", dbg.GetAddressText(at, false, false).c_str(),
                            b[0], b[1], b[2], b[3], b[4], b[5], QVReadDecFloatAsBinary(b));
    });
    dbg.SetContinuationAddress(QVDebuggerCmdAdvance(start, printed * 6));
}

void QVConsoleCmdDumpBinary(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitchStrArg digits("c");
    QVDebuggerCmdSwitchNumArg repeat("r", 1, 16, 1);
    QVDebuggerCmdSwitch downward("u");
    QVDebuggerCmdExprAddr address(false);
    QVDebuggerCmdLength length(16, false, &address);
    parser >> digits >> repeat >> downward >> address >> length >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return;
    char zero = '0';
    char one = '1';
    if (digits.mValue.size() == 1) {
        one = digits.mValue[0];
    } else if (digits.mValue.size() >= 2) {
        zero = digits.mValue[0];
        one = digits.mValue[1];
    }

    const uint32 start = DumpStart(address);
    const uint32 n = (uint32)length.mLength;
    // Downward the dump begins at the last byte and steps back one address a line.
    const uint32 step = downward.mbPresent ? 0xFFFFFFFF : 1;
    const uint32 first = downward.mbPresent ? QVDebuggerCmdAdvance(start, n - 1) : start;
    KQStringA line;
    const uint32 printed = DumpLines(n, 1, 1, [&](uint32 index) {
        const uint32 at = QVDebuggerCmdAdvance(first, index * step);
        const uint8 c = target->DebugReadByte(at);
        line = dbg.GetAddressText(at, false, false);
        line += ": ";
        for (int bit = 7; bit >= 0; --bit)
            line.append((size_t)repeat.mValue, (c >> bit) & 1 ? one : zero);
        line += '\n';
        QVConsoleWrite(line.c_str());
    });
    dbg.SetContinuationAddress(QVDebuggerCmdAdvance(first, printed * step));
}

void QVConsoleCmdEnter(QVDebuggerCmdParser& parser) { Enter(parser, false); }
void QVConsoleCmdEnterWords(QVDebuggerCmdParser& parser) { Enter(parser, true); }

void QVConsoleCmdFill(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprAddr address(true);
    QVDebuggerCmdLength length(0, true, &address);
    QVDebuggerCmdExprNum firstValue(true, true, 0, 0xFF);
    parser >> address >> length >> firstValue;
    kqfastvector<uint8> pattern{(uint8)firstValue.mValue};
    for (;;) {
        QVDebuggerCmdExprNum value(false, true, 0, 0xFF);
        parser >> value;
        if (!value.mbValid)
            break;
        pattern.push_back((uint8)value.mValue);
    }

    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return;
    const uint32 n = (uint32)length.mLength;
    for (uint32 i = 0; i < n; ++i)
        target->WriteByte(QVDebuggerCmdAdvance(address.mValue, i), pattern[i % pattern.size()]);
    if (n)
        QVConsolePrintfImpl("Filled %s-%s.\n", dbg.GetAddressText(address.mValue, false, false).c_str(),
                            dbg.GetAddressText(QVDebuggerCmdAdvance(address.mValue, n - 1), false, false).c_str());
}

void QVConsoleCmdFillExp(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprAddr address(true);
    QVDebuggerCmdLength length(0, true, &address);
    QVDebuggerCmdExpr expr(true);
    parser >> address >> length >> expr >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return;
    QVDebugExpEvalContext ctx = dbg.GetEvalContext();
    ctx.mbAccessValid = true;
    ctx.mbAccessReadValid = false;
    ctx.mbAccessWriteValid = true;
    ctx.mpValueFn = nullptr;
    const uint32 n = (uint32)length.mLength;
    for (uint32 i = 0; i < n; ++i) {
        const uint32 at = QVDebuggerCmdAdvance(address.mValue, i);
        ctx.mAccessAddress = (sint32)at;
        ctx.mAccessValue = (uint8)i;
        sint32 v = 0;
        if (!expr.mpExpr->Evaluate(v, ctx))
            throw KQException("Evaluation error at %s.", dbg.GetAddressText(at, true, false).c_str());
        target->WriteByte(at, (uint8)v);
    }
    if (n)
        QVConsolePrintfImpl("Filled %s-%s.\n", dbg.GetAddressText(address.mValue, false, false).c_str(),
                            dbg.GetAddressText(QVDebuggerCmdAdvance(address.mValue, n - 1), false, false).c_str());
}

void QVConsoleCmdMove(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprAddr source(true);
    QVDebuggerCmdLength length(0, true, &source);
    QVDebuggerCmdExprAddr dest(true);
    parser >> source >> length >> dest >> 0;

    IQVDebugTarget* target = QVGetDebuggerObject().GetTarget();
    if (!target)
        return;
    const uint32 src = source.mValue;
    const uint32 dst = dest.mValue;
    const uint32 n = (uint32)length.mLength;
    // A destination that starts inside the source (also across the end of the space) is copied
    // from the last byte, so that no source byte is overwritten before it is read.
    const bool backward = !((src ^ dst) & 0xF0000000) && ((dst - src) & 0xFFFFFF) < n;
    for (uint32 k = 0; k < n; ++k) {
        const uint32 i = backward ? n - 1 - k : k;
        target->WriteByte(QVDebuggerCmdAdvance(dst, i), target->DebugReadByte(QVDebuggerCmdAdvance(src, i)));
    }
}

void QVConsoleCmdInputByte(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprAddr address(true);
    parser >> address >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return;
    const uint8 v = target->ReadByte(address.mValue);
    QVConsolePrintfImpl("Read %s = $%02X\n", dbg.GetAddressText(address.mValue, true, false).c_str(), v);
}

void QVConsoleCmdReadMem(QVDebuggerCmdParser& parser) {
    FileRange range;
    IQVDebugTarget* target = TakeFileRange(parser, false, range);
    if (!target)
        return;

    QVVFSFileView* rawView = nullptr;
    QVVFSOpenFileView(range.mPath.c_str(), false, &rawView);
    kqrefptr<QVVFSFileView> view(rawView);
    rawView->Release();
    KQBufferedStream in(&view->GetStream(), 4096);

    uint8 chunk[256];
    uint32 done = 0;
    while (done < range.mCount) {
        const sint32 got = in.ReadData(chunk, (sint32)std::min<uint32>(range.mCount - done, sizeof chunk));
        if (got <= 0)
            break;
        target->WriteMemory(range.mStart + done, chunk, (uint32)got);
        done += (uint32)got;
    }
    PrintFileRange("Read %s-%s from %ls\n", range.mStart, done, range.mPath);
}

void QVConsoleCmdWriteMem(QVDebuggerCmdParser& parser) {
    FileRange range;
    IQVDebugTarget* target = TakeFileRange(parser, true, range);
    if (!target)
        return;

    const uint32 start = range.mStart;
    const uint32 n = range.mCount;
    KQSafeReplaceFile(range.mPath.c_str(), [&](KQFileStream& file) {
        // 256-byte reads gathered into 4 KB writes.
        kqfastvector<uint8> buffer(4096);
        uint32 level = 0;
        for (uint32 done = 0; done < n;) {
            const uint32 k = std::min<uint32>(n - done, 256);
            target->DebugReadMemory(start + done, buffer.data() + level, k);
            level += k;
            done += k;
            if (level == buffer.size() || done == n) {
                file.Write(buffer.data(), (sint32)level);
                level = 0;
            }
        }
    });
    PrintFileRange("Wrote %s-%s to %ls\n", start, n, range.mPath);
}
