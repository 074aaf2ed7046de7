#include <debugger/commands/cmdheatmap.h>

#include <base/exception.h>
#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <cpu/cpuheatmap.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/commands/cmdexpr.h>
#include <debugger/debuggercore.h>
#include <machine/simulator.h>

#include <cstring>

namespace cmdheatmap {

QVCPUHeatMap& HeatMap() {
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    QVCPUHeatMap* heatMap = sim ? sim->GetHeatMap() : nullptr;
    if (!heatMap)
        throw KQException("Heat map is not enabled.\n");
    return *heatMap;
}

// The address and the optional length of the range commands.
void TakeRange(QVDebuggerCmdParser& parser, bool addressRequired, sint32 defaultLength, uint32& start,
               uint32& length, bool& hasAddress, bool& hasLength) {
    QVDebuggerCmdExprAddr address(addressRequired);
    QVDebuggerCmdLength len(defaultLength, false, &address);
    parser >> address >> len >> 0;
    start = address.mValue & 0xFFFF;
    length = (uint32)len.mLength;
    hasAddress = address.mbValid;
    hasLength = len.mbValid;
}

struct Trap {
    const char* mpName;
    uint32 mBit;
    const char* mpText;
};

// In the order of the listing.
const Trap kTraps[] = {
    {"load", kQVCPUHeatMapTrapFlags_Load, "Load from uninited data"},
    {"branch", kQVCPUHeatMapTrapFlags_Branch, "Branch on result calculated from uninit-derived data"},
    {"compute", kQVCPUHeatMapTrapFlags_Compute, "Computation with uninit-derived data"},
    {"ea", kQVCPUHeatMapTrapFlags_EA, "Indexing with uninit-derived index"},
    {"hwstore", kQVCPUHeatMapTrapFlags_HwStore, "Store to hardware register with uninit-derived data"},
};

}  // namespace cmdheatmap

void QVDebuggerPrintHeatMapState(KQStringA& out, uint32 state) {
    const uint32 address = state & 0xFFFF;
    switch (state >> 16) {
        case QVCPUHeatMap::kTypeHardware >> 16: out.append_sprintf("Hardware register at $%04X", address); break;
        case QVCPUHeatMap::kTypePreset >> 16: out.append_sprintf("Preset from $%04X", address); break;
        case QVCPUHeatMap::kTypeImm >> 16: out.append_sprintf("Immediate from insn at $%04X", address); break;
        case QVCPUHeatMap::kTypeComputed >> 16: out.append_sprintf("Computed by insn at $%04X", address); break;
        default: out += "Unknown"; break;
    }
}

void QVConsoleCmdHeatMapEnable(QVDebuggerCmdParser& parser) {
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    const bool current = sim && sim->IsHeatMapEnabled();
    // A word other than on/off/true/false keeps the state.
    QVDebuggerCmdBool value(true, current);
    parser >> value >> 0;
    if (!sim || value.mbValue == current)
        return;
    sim->SetHeatMapEnabled(value.mbValue);
    QVConsolePrintfImpl("Heat map is now %s.\n", value.mbValue ? "enabled" : "disabled");
}

void QVConsoleCmdHeatMapClear(QVDebuggerCmdParser& parser) {
    parser >> 0;
    cmdheatmap::HeatMap().Reset();
    QVConsolePrintfImpl("Heat map reset.\n");
}

void QVConsoleCmdHeatMapDumpAccesses(QVDebuggerCmdParser& parser) {
    uint32 start, length;
    bool hasAddress, hasLength;
    cmdheatmap::TakeRange(parser, false, 0, start, length, hasAddress, hasLength);
    const QVCPUHeatMap& heatMap = cmdheatmap::HeatMap();
    if (!hasAddress)
        start = 0;
    const uint32 count = hasLength ? length : 0x10000 - start;
    if (!count)
        return;

    uint8 runFlags = 0;
    uint32 runStart = 0, runLength = 0;
    // One step past the end with no access closes the last run.
    for (uint32 i = 0; i <= count; ++i) {
        const uint32 a = (start + i) & 0xFFFF;
        const uint8 flags = i < count ? heatMap.mMemAccess[a] & 3 : 0;
        if (flags != runFlags) {
            if (runFlags)
                QVConsolePrintfImpl("$%04X-%04X (%4.0fK) %s %s\n", runStart, (runStart + runLength - 1) & 0xFFFF,
                                    runLength / 1024.0, (runFlags & QVCPUHeatMap::kAccessRead) ? "read" : "    ",
                                    (runFlags & QVCPUHeatMap::kAccessWrite) ? " write" : "     ");
            runFlags = flags;
            runStart = a;
            runLength = 0;
        }
        ++runLength;
    }
}

void QVConsoleCmdHeatMapDumpMemory(QVDebuggerCmdParser& parser) {
    uint32 start, length;
    bool hasAddress, hasLength;
    cmdheatmap::TakeRange(parser, true, 8, start, length, hasAddress, hasLength);
    const QVCPUHeatMap& heatMap = cmdheatmap::HeatMap();
    KQStringA state;
    for (uint32 i = 0; i < length; ++i) {
        const uint32 a = (start + i) & 0xFFFF;
        state.clear();
        QVDebuggerPrintHeatMapState(state, heatMap.mMemTags[a]);
        const uint8 access = heatMap.mMemAccess[a];
        QVConsolePrintfImpl("$%04X: %c%c | ~%02X | %s\n", a, (access & QVCPUHeatMap::kAccessRead) ? 'R' : ' ',
                            (access & QVCPUHeatMap::kAccessWrite) ? 'W' : ' ', heatMap.mMemValid[a], state.c_str());
        if (QVDebuggerCmdCheckBreak())
            break;
    }
}

void QVConsoleCmdHeatMapRegisters(QVDebuggerCmdParser& parser) {
    parser >> 0;
    const QVCPUHeatMap& heatMap = cmdheatmap::HeatMap();
    const QVCPUEmulator& cpu = QVGetDebuggerObject().GetSimulator()->GetCPU();
    const auto reg = [](char name, uint8 value, uint8 valid, uint32 tag) {
        KQStringA state;
        QVDebuggerPrintHeatMapState(state, tag);
        QVConsolePrintfImpl("%c = $%02X ~%02X (%s)\n", name, value, valid, state.c_str());
    };
    reg('A', cpu.GetA(), heatMap.mAValid, heatMap.mATag);
    reg('X', cpu.GetX(), heatMap.mXValid, heatMap.mXTag);
    reg('Y', cpu.GetY(), heatMap.mYValid, heatMap.mYTag);
    QVConsolePrintfImpl("P = $%02X ~%02X\n", cpu.GetP(), heatMap.mPValid);
}

void QVConsoleCmdHeatMapUninit(QVDebuggerCmdParser& parser) {
    uint32 start, length;
    bool hasAddress, hasLength;
    cmdheatmap::TakeRange(parser, true, 1, start, length, hasAddress, hasLength);
    cmdheatmap::HeatMap().ResetMemoryRange(start, length);
}

void QVConsoleCmdHeatMapPreset(QVDebuggerCmdParser& parser) {
    uint32 start, length;
    bool hasAddress, hasLength;
    cmdheatmap::TakeRange(parser, true, 1, start, length, hasAddress, hasLength);
    cmdheatmap::HeatMap().PresetMemoryRange(start, length);
}

void QVConsoleCmdHeatMapTrap(QVDebuggerCmdParser& parser) {
    QVCPUHeatMap& heatMap = cmdheatmap::HeatMap();
    QVDebuggerCmdName type(false);
    parser >> type;
    if (!type.mbValid) {
        parser >> 0;
        QVConsolePrintfImpl("Type    Early  Normal  Desc\n------------------------------------------\n");
        for (const cmdheatmap::Trap& t : cmdheatmap::kTraps)
            QVConsolePrintfImpl("%-7s   %3s    %3s  %s\n", t.mpName, (heatMap.mEarlyTrapFlags & t.mBit) ? "on" : "off",
                                (heatMap.mNormalTrapFlags & t.mBit) ? "on" : "off", t.mpText);
        return;
    }
    QVDebuggerCmdName mode(true);
    parser >> mode >> 0;

    const bool all = type.mName == "*";
    uint32 bits = 0;
    const char* name = nullptr;
    if (all) {
        for (const cmdheatmap::Trap& t : cmdheatmap::kTraps)
            bits |= t.mBit;
    } else {
        for (const cmdheatmap::Trap& t : cmdheatmap::kTraps)
            if (type.mName == t.mpName) {
                bits = t.mBit;
                name = t.mpName;
            }
        if (!bits)
            throw KQException("Unknown trap type '%s'.", type.mName.c_str());
    }

    uint32 early = heatMap.mEarlyTrapFlags, normal = heatMap.mNormalTrapFlags;
    const char* word;
    if (mode.mName == "on") {
        early &= ~bits;
        normal |= bits;
        word = "enabled";
    } else if (mode.mName == "off") {
        early &= ~bits;
        normal &= ~bits;
        word = "disabled";
    } else if (mode.mName == "early") {
        early |= bits;
        normal |= bits;
        word = "enabled early";
    } else {
        throw KQException("Unknown trap mode '%s'.", mode.mName.c_str());
    }
    heatMap.SetEarlyTrapFlags((QVCPUHeatMapTrapFlags)early);
    heatMap.SetNormalTrapFlags((QVCPUHeatMapTrapFlags)normal);
    if (all)
        QVConsolePrintfImpl("All traps are now %s.\n", word);
    else
        QVConsolePrintfImpl("Trap '%s' is now %s.\n", name, word);
}
