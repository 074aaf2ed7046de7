// .crc, .sum and .pagesums.
#include <debugger/commands/cmdchecksum.h>

#include <base/crc.h>
#include <base/exception.h>
#include <core/checksum.h>
#include <cpu/cpuconsole.h>
#include <cpu/debugtarget.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/commands/cmdexpr.h>
#include <debugger/debuggercore.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

namespace cmdchecksum {


// Calls fn over the range's bytes in blocks of at most 4 KB.
template<class Fn>
void ForEachBlock(const IQVDebugTarget& target, uint32 start, uint32 n, Fn&& fn) {
    // The block is reused for each call, so fn has to finish with the data before it returns and
    // keep its running state outside.
    uint8 block[4096];
    // A range of $2801 bytes reaches fn as blocks of 4096, 4096 and 2049 bytes; a length of zero
    // makes no call.
    for (uint32 done = 0; done < n;) {
        const uint32 k = std::min<uint32>(n - done, sizeof block);
        for (uint32 i = 0; i < k; ++i)
            block[i] = target.DebugReadByte(QVDebuggerCmdAdvance(start, done + i));
        fn(block, k);
        done += k;
    }
}

// The fold that .pagesums shows a CRC-16 as.
uint8 FoldCRC16(uint16 crc) { return (uint8)(crc ^ (crc >> 8)); }

}  // namespace cmdchecksum

using namespace cmdchecksum;

// Computes both CRCs in one pass. Without "-i" the -1 starts them at $FFFF and $FFFFFFFF. A given
// value is cut to its low 16 bits for the CRC-16, so $12345 starts it at $2345.
void QVConsoleCmdCRC(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitchExprNumArg initial("i", INT_MIN, INT_MAX, -1);
    QVDebuggerCmdExprAddr address(true);
    QVDebuggerCmdLength length(0, true, &address);
    parser >> initial >> address >> length >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return;
    const uint32 n = (uint32)length.mLength;
    uint16 crc16 = (uint16)initial.mValue;
    uint32 crc32 = (uint32)initial.mValue;
    ForEachBlock(*target, address.mValue, n, [&](const uint8* data, uint32 k) {
        crc16 = QVComputeCRC16(crc16, data, k);
        crc32 = KQCRCTable::CRC32.Process(crc32, data, k);
    });
    QVConsolePrintfImpl("%s + L%X:\n", dbg.GetAddressText(address.mValue, true, false).c_str(), n);
    QVConsolePrintfImpl("CRC-16-CCITT   $%04X\n", crc16);
    // The CRC-32 is inverted for display and the CRC-16 is not. To continue an earlier run, "-i"
    // therefore takes the complement of the printed CRC-32.
    QVConsolePrintfImpl("CRC-32         $%08X\n", ~crc32);
}

void QVConsoleCmdSum(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch words("w");
    QVDebuggerCmdExprAddr address(true);
    QVDebuggerCmdLength length(0, true, &address);
    parser >> words >> address >> length >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return;
    const uint32 n = (uint32)length.mLength;
    const KQStringA text = dbg.GetAddressText(address.mValue, true, false);
    uint32 sum = 0;
    uint32 c = 0;
    if (!words.mbPresent) {
        ForEachBlock(*target, address.mValue, n, [&](const uint8* data, uint32 k) {
            for (uint32 i = 0; i < k; ++i) {
                sum += data[i];
                c += data[i];
                // End-around carry: $FF + $02 = $101 becomes $02, while sum keeps $101. The
                // largest value here is $FF + $FF = $1FE, so one fold per byte is enough.
                c = (c + (c >> 8)) & 0xFF;
            }
        });
        QVConsolePrintfImpl("Sum[%s + L%x] = $%02X (checksum = $%02X)\n", text.c_str(), n, sum, c);
        return;
    }

    // With "-w" the length counts words, so 2 * n bytes are read, low byte first.
    for (uint32 i = 0; i < n; ++i) {
        const uint32 at = QVDebuggerCmdAdvance(address.mValue, 2 * i);
        const uint32 w = target->DebugReadByte(at) + ((uint32)target->DebugReadByte(QVDebuggerCmdAdvance(at, 1)) << 8);
        sum += w;
        c += w;
        c = (c + (c >> 16)) & 0xFFFF;
    }
    const uint32 inverted = ~c;
    // For c = $1234 the complement ends in $EDCB and the swap gives $CBED. A one's-complement sum
    // only swaps its bytes when the words are read high byte first, so this is the Internet-style
    // checksum of the range.
    const uint32 invSwap = ((inverted & 0xFF) << 8) | ((inverted >> 8) & 0xFF);
    QVConsolePrintfImpl("Sum[%s + L%x] = $%04X (checksum = $%04X, inv swap = $%04X)\n", text.c_str(), n, sum, c,
                        invSwap);
}

void QVConsoleCmdPageSums(QVDebuggerCmdParser& parser) {
    parser >> 0;

    IQVDebugTarget* target = QVGetDebuggerObject().GetTarget();
    if (!target)
        return;
    std::unique_ptr<uint8[]> memory(new (std::nothrow) uint8[0x10000]);
    if (!memory)
        throw KQAllocationFailedException(0x10000);
    target->DebugReadMemory(0, memory.get(), 0x10000);

    QVConsoleWrite("    x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF\n");
    for (uint32 row = 0; row < 16; ++row) {
        uint8 sums[16];
        // Row $D, column 4 is page $D4, the 256 bytes from $D400.
        for (uint32 j = 0; j < 16; ++j)
            sums[j] = FoldCRC16(QVComputeCRC16(0, memory.get() + (row * 16 + j) * 256, 256));
        // The last column is a checksum of the sixteen bytes shown in the row, not of the 4 KB
        // behind them.
        const uint8 rowSum = FoldCRC16(QVComputeCRC16(0, sums, 16));
        QVConsolePrintfImpl("%Xx: %02X %02X %02X %02X %02X %02X %02X %02X-"
                            "%02X %02X %02X %02X %02X %02X %02X %02X | %02X\n",
                            row, sums[0], sums[1], sums[2], sums[3], sums[4], sums[5], sums[6], sums[7], sums[8],
                            sums[9], sums[10], sums[11], sums[12], sums[13], sums[14], sums[15], rowSum);
    }
}
