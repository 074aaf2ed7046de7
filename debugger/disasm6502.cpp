#include <debugger/disasm.h>

#include <core/addressspace.h>
#include <cpu/cpuconsole.h>
#include <cpu/debugtarget.h>
#include <debugger/defaulttarget.h>
#include <debugger/disasmtext.h>
#include <debugger/symbollookup.h>
#include <machine/simulator.h>

#include <cstring>
#include <vector>

namespace disasm6502 {

using namespace disasmtext;

enum AccessKind : uint8 { kAccessNone, kAccessByte, kAccessWord, kAccessA, kAccessIndex };

struct MnemonicTraits {
    uint8 mAccess[kQVMnemonicCount];
    bool mWrite[kQVMnemonicCount];
    bool mProgramBank[kQVMnemonicCount];  // operands in the program bank (branches, calls, jumps)
};

constexpr MnemonicTraits MakeTraits() {
    MnemonicTraits t{};
    for (uint8 m : {kQVMn_PHP, kQVMn_PLP, kQVMn_PHB, kQVMn_PHK, kQVMn_PLB})
        t.mAccess[m] = kAccessByte;
    for (uint8 m : {kQVMn_PEI, kQVMn_PHD, kQVMn_PLD})
        t.mAccess[m] = kAccessWord;
    for (uint8 m : {kQVMn_ADC, kQVMn_ANC, kQVMn_AND, kQVMn_ANE, kQVMn_ARR, kQVMn_ASL, kQVMn_ASR, kQVMn_BIT,
                    kQVMn_CMP, kQVMn_DCP, kQVMn_DEC, kQVMn_EOR, kQVMn_INC, kQVMn_ISB, kQVMn_LAS, kQVMn_LAX,
                    kQVMn_LDA, kQVMn_LSR, kQVMn_LXA, kQVMn_NOP, kQVMn_ORA, kQVMn_PHA, kQVMn_PLA, kQVMn_RLA,
                    kQVMn_ROL, kQVMn_ROR, kQVMn_RRA, kQVMn_SAX, kQVMn_SBC, kQVMn_SBX, kQVMn_SHA, kQVMn_SHS,
                    kQVMn_SLO, kQVMn_SRE, kQVMn_STA, kQVMn_TSB, kQVMn_RMB, kQVMn_TRB, kQVMn_STZ, kQVMn_SMB})
        t.mAccess[m] = kAccessA;
    for (uint8 m : {kQVMn_CPX, kQVMn_CPY, kQVMn_DEX, kQVMn_DEY, kQVMn_INX, kQVMn_INY, kQVMn_LDX, kQVMn_LDY,
                    kQVMn_SHX, kQVMn_SHY, kQVMn_STX, kQVMn_STY})
        t.mAccess[m] = kAccessIndex;
    for (uint8 m : {kQVMn_ASL, kQVMn_DCP, kQVMn_DEC, kQVMn_INC, kQVMn_ISB, kQVMn_LSR, kQVMn_ROL, kQVMn_ROR,
                    kQVMn_SAX, kQVMn_STA, kQVMn_STX, kQVMn_STY, kQVMn_TSB, kQVMn_TRB, kQVMn_STZ})
        t.mWrite[m] = true;
    for (uint8 m : {kQVMn_BCC, kQVMn_BCS, kQVMn_BEQ, kQVMn_BMI, kQVMn_BNE, kQVMn_BPL, kQVMn_BVC, kQVMn_BVS,
                    kQVMn_BRA, kQVMn_BRL, kQVMn_JSR, kQVMn_JSL})
        t.mProgramBank[m] = true;
    return t;
}

constexpr MnemonicTraits kTraits = MakeTraits();

// Operand syntax by addressing mode: opening bracket, digits of the value, suffix.
struct ModeSyntax {
    char mOpen;
    uint8 mDigits;
    const char* mSuffix;
};

constexpr ModeSyntax kSyntax[kQVDisasmModeCount] = {
    {0, 0, ""},      {0, 0, ""},       {0, 4, ""},      {0, 4, ""},      {0, 0, ""},    {0, 0, ""},
    {0, 0, ""},      {0, 0, ""},       {0, 0, ""},      {0, 2, ""},      {0, 2, ",X"},  {0, 2, ",Y"},
    {0, 4, ""},      {0, 4, ",X"},     {0, 4, ",Y"},    {'(', 4, ")"},   {'[', 4, "]"}, {'(', 2, ",X)"},
    {'(', 2, "),Y"}, {'(', 2, ")"},    {'(', 4, ",X)"}, {0, 2, ""},      {0, 2, ","},   {0, 6, ""},
    {0, 6, ",X"},    {0, 2, ",S"},     {'(', 2, ",S),Y"}, {'[', 2, "]"}, {'[', 2, "],Y"}, {0, 0, ""},
};

bool IsDirectPageMode(uint8 mode) {
    switch (mode) {
        case kQVDisasmMode_Dp: case kQVDisasmMode_DpX: case kQVDisasmMode_DpY: case kQVDisasmMode_DpIndX:
        case kQVDisasmMode_DpIndY: case kQVDisasmMode_DpInd: case kQVDisasmMode_DpIndLong:
        case kQVDisasmMode_DpIndLongY:
            return true;
        default:
            return false;
    }
}

bool IsIndirectMode(uint8 mode) {
    return (mode >= kQVDisasmMode_AbsInd && mode <= kQVDisasmMode_AbsIndX) ||
           (mode >= kQVDisasmMode_StackRelIndY && mode <= kQVDisasmMode_DpIndLongY);
}

// Modes whose recorded effective address is shown.
bool ShowsRecordedAddress(uint8 mode) {
    return mode == kQVDisasmMode_DpX || mode == kQVDisasmMode_DpY ||
           (mode >= kQVDisasmMode_AbsX && mode <= kQVDisasmMode_AbsIndX) ||
           (mode >= kQVDisasmMode_StackRel && mode <= kQVDisasmMode_DpIndLongY);
}

void AppendSymbol(KQStringA& line, const char* name, sint32 offset) {
    line.append(name);
    if (!offset)
        return;
    const uint32 magnitude = offset < 0 ? 0u - (uint32)offset : (uint32)offset;
    line.push_back(offset < 0 ? '-' : '+');
    if (magnitude <= 9) {
        line.push_back((char)('0' + magnitude));
    } else {
        line.push_back('$');
        AppendHexMin(line, magnitude, 2);
    }
}

struct Reader {
    IQVDebugTarget* mpTarget;
    uint8 operator()(uint32 address) const { return mpTarget->DebugReadByte(address); }
    uint32 Word(uint32 lo, uint32 hi) const { return (*this)(lo) | (uint32)(*this)(hi) << 8; }
    uint32 Long(uint32 a0, uint32 a1, uint32 a2) const { return Word(a0, a1) | (uint32)(*this)(a2) << 16; }
};

}  // namespace disasm6502

QVDisasmResult QVDisassembleInsn(KQStringA& line, IQVDebugTarget* target, QVDebugDisasmMode mode,
                                 const QVCPUHistoryEntry& entry, bool annotateComputed, bool annotateRecorded,
                                 bool showPC, bool showCodeBytes, bool showLabels, bool lowercase, bool wideMnemonic,
                                 bool showLabelNamespaces, bool symbolicOperands, bool showGlobalPC) {
    using namespace disasm6502;
    switch (mode) {
        case QVDebugDisasmMode::kZ80: return QVDisassembleInsnZ80(line, entry, showCodeBytes, lowercase);
        case QVDebugDisasmMode::k8048:
            return QVDisassembleInsnMCS(line, entry, showCodeBytes, lowercase, QVGetMCSInsnTable8048());
        case QVDebugDisasmMode::k8051:
            return QVDisassembleInsnMCS(line, entry, showCodeBytes, lowercase, QVGetMCSInsnTable8051());
        case QVDebugDisasmMode::k6809:
            return QVDisassembleInsn6809(line, entry, annotateRecorded, showCodeBytes, lowercase);
        case QVDebugDisasmMode::k65C02:
        case QVDebugDisasmMode::k65C816:
            break;
        default:
            mode = QVDebugDisasmMode::k6502;
            break;
    }

    const bool is816 = mode == QVDebugDisasmMode::k65C816;
    const bool emulation = (entry.mFlags & QVCPUHistoryEntry::kFlagEmulation) != 0;
    const uint32 tableIndex = QVGetOpcodeTableIndex(mode, entry.mP, emulation);
    const uint8 opcode = entry.mOpcode[0];
    const QVOpcodeInfo info = QVGetOpcodeTable(tableIndex)[opcode];
    const uint8 am = info.mMode;
    const uint8 mn = info.mMnemonic;
    const uint32 length = QVGetOpcodeModeLengths(tableIndex)[am];
    const uint8 b1 = entry.mOpcode[1], b2 = entry.mOpcode[2], b3 = entry.mOpcode[3];
    const uint16 pc = entry.mPC;
    const bool globalPC = showGlobalPC && mode == QVDebugDisasmMode::k6502;
    const uint32 globalAddress = entry.mGlobalPCBase + pc;

    line.reserve(line.size() + 64);

    // 1. Address.
    if (showPC) {
        if (is816) {
            AppendHex(line, entry.mK, 2);
            line.push_back(':');
        } else if (globalPC) {
            const uint32 space = globalAddress >> 28;
            if (space == 8 || space == 7) {
                line.append(space == 8 ? "t:" : " ");
                AppendHex(line, globalAddress >> 16, 2);
                line.push_back('\'');
            } else {
                const size_t start = line.size();
                line.append(QVAddressGetSpacePrefix(globalAddress));
                PadTo(line, start + 4);
                if (globalAddress > 0xFFFF && QVAddressGetSpaceSize(globalAddress) > 0x10000) {
                    line[line.size() - 2] = kHexDigits[(globalAddress >> 20) & 15];
                    line[line.size() - 1] = kHexDigits[(globalAddress >> 16) & 15];
                }
            }
        }
        AppendHex(line, globalPC ? globalAddress : pc, 4);
        line.append(": ");
    }

    // 2. Code bytes.
    if (showCodeBytes) {
        const size_t start = line.size();
        for (uint32 i = 0; i < length; ++i) {
            if (i && length < 4)
                line.push_back(' ');
            AppendHex(line, entry.mOpcode[i], 2);
        }
        PadTo(line, start + 10);
        line.append("  ");
    }

    // 3-4. Label.
    const size_t labelColumn = line.size();
    if (showLabels) {
        const uint32 labelAddress = is816 ? (uint32)entry.mK << 16 | pc : globalPC ? globalAddress : pc;
        const char* label = QVGetSymbolName(labelAddress, false);
        char pathLabel[6];
        if (label) {
            if (!showLabelNamespaces) {
                const char* dot = strchr(label, '.');
                if (dot && dot[1])
                    label = dot;
            }
        } else if (QVSimulator* sim = QVDebuggerGetMainSimulator();
                   sim && sim->GetCPU().IsPathfindingEnabled() && sim->GetCPU().IsPathStart(pc)) {
            pathLabel[0] = 'L';
            for (uint32 i = 0; i < 4; ++i)
                pathLabel[1 + i] = kHexDigits[(pc >> (12 - 4 * i)) & 15];
            pathLabel[5] = 0;
            label = pathLabel;
        }
        const size_t n = label ? strlen(label) : 0;
        if (n)
            line.append(label, n);
        if (n <= 6)
            PadTo(line, labelColumn + 8);
        else
            line.push_back(' ');
    }

    // 5. Mnemonic.
    const size_t mnemonicColumn = line.size();
    AppendLowered(line, QVGetMnemonicName(mn), 3, lowercase);
    if (am == kQVDisasmMode_DpBit || am == kQVDisasmMode_DpBitRelative)
        line.push_back((char)('0' + ((opcode >> 4) & 7)));
    PadTo(line, mnemonicColumn + (wideMnemonic ? 7 : 3));

    // 6. Operand. The bank of the operand's address on the 65C816: the program bank for
    // branches, calls and direct jumps, 0 for indirect jumps, the data bank for the rest.
    uint32 bank = 0;
    if (is816) {
        if (mn == kQVMn_JMP || mn == kQVMn_JML)
            bank = am == kQVDisasmMode_AbsInd || am == kQVDisasmMode_AbsIndLong ? 0 : (uint32)entry.mK << 16;
        else
            bank = (uint32)(kTraits.mProgramBank[mn] ? entry.mK : entry.mB) << 16;
    }
    const bool isWrite = kTraits.mWrite[mn];

    QVDisasmResult result{(uint16)(pc + length), 0, 0};
    if (am > kQVDisasmMode_Implied) {
        result.mOperandStart = (uint32)line.size() + 1;
        line.push_back(' ');
        switch (am) {
            case kQVDisasmMode_Imm8:
                line.append("#$");
                AppendHex(line, b1, 2);
                break;
            case kQVDisasmMode_ImmA:
            case kQVDisasmMode_ImmX:
            case kQVDisasmMode_Imm16:
                line.append("#$");
                if (length == 3)
                    AppendHex(line, b2, 2);
                AppendHex(line, b1, 2);
                break;
            case kQVDisasmMode_Signature:
                AppendDollarHex(line, b1, 2);
                break;
            case kQVDisasmMode_BlockMove:
                AppendDollarHex(line, b2, 2);
                line.push_back(',');
                AppendDollarHex(line, b1, 2);
                break;
            default: {
                const ModeSyntax& syntax = kSyntax[am];
                if (syntax.mOpen)
                    line.push_back(syntax.mOpen);
                uint32 value;
                if (am == kQVDisasmMode_Relative)
                    value = (uint16)(pc + 2 + (sint8)b1);
                else if (am == kQVDisasmMode_RelativeLong)
                    value = (uint16)(pc + 3 + (sint16)(b1 | b2 << 8));
                else
                    value = syntax.mDigits == 2 ? b1 : syntax.mDigits == 4 ? (uint32)(b1 | b2 << 8)
                                                                           : (uint32)(b1 | b2 << 8 | b3 << 16);
                const char* name = nullptr;
                sint32 offset = 0;
                if (symbolicOperands && am != kQVDisasmMode_StackRel && am != kQVDisasmMode_StackRelIndY &&
                    !(IsDirectPageMode(am) && entry.mD)) {
                    const uint32 address = is816 && syntax.mDigits != 6 ? value + bank : value;
                    name = QVGetSymbolNameOffset(address, isWrite, offset);
                }
                if (name)
                    AppendSymbol(line, name, offset);
                else
                    AppendDollarHex(line, value, syntax.mDigits);
                line.append(syntax.mSuffix);
                if (am == kQVDisasmMode_DpBitRelative) {
                    const uint16 target = (uint16)(pc + 3 + (sint8)b2);
                    if (const char* targetName = QVGetSymbolName(target, false))
                        line.append(targetName);
                    else
                        AppendDollarHex(line, target, 4);
                }
                break;
            }
        }
        result.mOperandEnd = (uint32)line.size();
    }

    // 7. Annotation.
    const size_t annotationColumn = labelColumn + 20;
    const bool dpPageWrap = emulation && !(entry.mD & 0xFF);
    const bool byteSized = am == kQVDisasmMode_Dp || am == kQVDisasmMode_DpBit || am == kQVDisasmMode_DpBitRelative ||
                           am == kQVDisasmMode_StackRelIndY || am == kQVDisasmMode_DpIndLong ||
                           am == kQVDisasmMode_DpIndLongY ||
                           ((am == kQVDisasmMode_DpX || am == kQVDisasmMode_DpY) && dpPageWrap);
    if (annotateRecorded && entry.mEA != QVCPUHistoryEntry::kNoEffectiveAddress) {
        if (ShowsRecordedAddress(am)) {
            PadTo(line, annotationColumn);
            line.append(" ;$");
            if (is816 && am != kQVDisasmMode_DpX && am != kQVDisasmMode_DpY && am != kQVDisasmMode_StackRel) {
                AppendHex(line, entry.mEA >> 16, 2);
                line.push_back(':');
                AppendHex(line, entry.mEA, 4);
            } else {
                AppendHex(line, entry.mEA, byteSized ? 2 : 4);
            }
        }
    } else if (annotateComputed && target && am >= kQVDisasmMode_Dp && am <= kQVDisasmMode_DpIndLongY &&
               !(annotateRecorded && IsIndirectMode(am))) {
        // With the recorded annotation also asked for, the indirect modes would need the
        // recorded address, which this record lacks: they show nothing.
        const Reader read{target};
        const uint32 D = entry.mD;
        const uint32 x16 = is816 ? (uint32)entry.mExt[1] << 8 | entry.mX : entry.mX;
        const uint32 y16 = is816 ? (uint32)entry.mExt[2] << 8 | entry.mY : entry.mY;
        const uint32 s16 = is816 ? (uint32)entry.mExt[3] << 8 | entry.mS : entry.mS;
        const uint32 addressMask = is816 ? 0xFFFFFF : 0xFFFF;
        const uint32 pageWrap = dpPageWrap ? 0xFF : 0xFFFF;
        const uint32 w = b1 | (uint32)b2 << 8;
        const auto dpPointer = [&] { return read.Word((D + b1) & 0xFFFF, (((b1 + 1) & pageWrap) + D) & 0xFFFF); };
        uint32 ea = 0;
        uint32 pushed = 0;
        switch (am) {
            case kQVDisasmMode_Dp:
            case kQVDisasmMode_DpBit: ea = (D + b1) & 0xFFFF; break;
            case kQVDisasmMode_DpBitRelative: ea = b1; break;
            case kQVDisasmMode_DpX: ea = ((((x16 + b1) & pageWrap) + D) & 0xFFFF); break;
            case kQVDisasmMode_DpY: ea = ((((y16 + b1) & pageWrap) + D) & 0xFFFF); break;
            case kQVDisasmMode_Abs: ea = bank | w; break;
            case kQVDisasmMode_AbsX: ea = (x16 + bank + w) & addressMask; break;
            case kQVDisasmMode_AbsY: ea = (y16 + bank + w) & addressMask; break;
            case kQVDisasmMode_AbsInd: ea = read.Word(w, w + 1) | bank; break;
            case kQVDisasmMode_AbsIndLong: ea = read.Long(w, (w + 1) & 0xFFFF, (w + 2) & 0xFFFF); break;
            case kQVDisasmMode_DpIndX: {
                const uint32 p = ((x16 + b1) & pageWrap) + D;
                const uint32 hi = emulation ? ((p & 0xFF00) | ((p + 1) & 0xFF)) & 0xFFFF : (p + 1) & 0xFFFF;
                ea = bank | read.Word(p & 0xFFFF, hi);
                break;
            }
            case kQVDisasmMode_DpIndY: ea = ((y16 | bank) + dpPointer()) & addressMask; break;
            case kQVDisasmMode_DpInd:
                if (mn == kQVMn_PEI) {
                    ea = (D + b1) & 0xFFFF;
                    pushed = dpPointer();
                } else {
                    ea = bank | dpPointer();
                }
                break;
            case kQVDisasmMode_AbsIndX:
                ea = bank | read.Word(((x16 + w) & 0xFFFF) | bank, ((x16 + w + 1) & 0xFFFF) | bank);
                break;
            case kQVDisasmMode_Long: ea = b1 | (uint32)b2 << 8 | (uint32)b3 << 16; break;
            case kQVDisasmMode_LongX: ea = (x16 + (b1 | (uint32)b2 << 8 | (uint32)b3 << 16)) & 0xFFFFFF; break;
            case kQVDisasmMode_StackRel: ea = (s16 + b1) & 0xFFFF; break;
            case kQVDisasmMode_StackRelIndY:
                ea = ((y16 | bank) + read.Word((s16 + b1) & 0xFFFF, (s16 + b1 + 1) & 0xFFFF)) & addressMask;
                break;
            case kQVDisasmMode_DpIndLong:
            case kQVDisasmMode_DpIndLongY: {
                const uint32 p = read.Long((D + b1) & 0xFFFF, (D + b1 + 1) & 0xFFFF, (D + b1 + 2) & 0xFFFF);
                ea = am == kQVDisasmMode_DpIndLong ? p : (y16 + p) & 0xFFFFFF;
                break;
            }
            default: break;
        }

        PadTo(line, annotationColumn);
        line.append(" [$");
        if (is816 && mn != kQVMn_PEI) {
            AppendHex(line, ea >> 16, 2);
            line.push_back(':');
            AppendHex(line, ea, 4);
        } else {
            AppendHex(line, ea, byteSized ? 2 : 4);
        }
        line.push_back(']');

        if (mn == kQVMn_PEI) {
            line.append(" = $");
            AppendHex(line, pushed, 4);
        } else if (!isWrite) {
            const uint8 access = kTraits.mAccess[mn];
            const bool word = access == kAccessWord ||
                              (access == kAccessA && (tableIndex == 3 || tableIndex == 4)) ||
                              (access == kAccessIndex && (tableIndex == 3 || tableIndex == 5));
            line.append(" = $");
            if (!word) {
                AppendHex(line, read(ea), 2);
            } else if (am == kQVDisasmMode_Dp || am == kQVDisasmMode_DpX || am == kQVDisasmMode_DpY ||
                       am == kQVDisasmMode_AbsInd || am == kQVDisasmMode_StackRel) {
                AppendHex(line, read.Word(ea, (ea + 1) & 0xFFFF), 4);
            } else {
                AppendHex(line, read.Word(ea & 0xFFFFFF, (ea + 1) & 0xFFFFFF), 4);
            }
        }
    }

    return result;
}

// ---- contexts ----------------------------------------------------------------------------------

namespace disasm6502 {

void CaptureFromCPU(QVCPUHistoryEntry& entry, const QVCPUEmulator& cpu) {
    entry.mP = cpu.GetP();
    entry.mX = cpu.GetX();
    entry.mExt[1] = cpu.GetXH();
    entry.mY = cpu.GetY();
    entry.mExt[2] = cpu.GetYH();
    entry.mS = cpu.GetS();
    entry.mExt[3] = cpu.GetSH();
    entry.mD = cpu.GetD();
    entry.mB = cpu.GetB();
    entry.mK = cpu.GetK();
    if (cpu.GetEmulationFlag())
        entry.mFlags |= QVCPUHistoryEntry::kFlagEmulation;
    else
        entry.mFlags &= ~QVCPUHistoryEntry::kFlagEmulation;
}

QVCPUHistoryEntry BlankEntry() {
    QVCPUHistoryEntry entry{};
    entry.mEA = QVCPUHistoryEntry::kNoEffectiveAddress;
    return entry;
}

uint8 MainRead(uint32 address) {
    const QVSimulator* sim = QVDebuggerGetMainSimulator();
    return sim ? sim->DebugGlobalReadByte(address) : 0;
}

}  // namespace disasm6502

void QVDisassembleCaptureRegisterContext(QVCPUHistoryEntry& entry) {
    if (QVSimulator* sim = QVDebuggerGetMainSimulator())
        disasm6502::CaptureFromCPU(entry, sim->GetCPU());
}

void QVDisassembleCaptureRegisterContext(IQVDebugTarget* target, QVCPUHistoryEntry& entry) {
    QVCPUExecState state{};
    target->GetExecState(state);
    QVDisassembleCaptureRegisterContext(entry, state, target->GetDisasmMode());
}

void QVDisassembleCaptureRegisterContext(QVCPUHistoryEntry& entry, const QVCPUExecState& state,
                                         QVDebugDisasmMode mode) {
    switch (mode) {
        case QVDebugDisasmMode::k6502:
        case QVDebugDisasmMode::k65C02:
        case QVDebugDisasmMode::k65C816:
            entry.mP = state.mP;
            entry.mX = state.mX;
            entry.mExt[1] = state.mXH;
            entry.mY = state.mY;
            entry.mExt[2] = state.mYH;
            entry.mS = state.mS;
            entry.mExt[3] = state.mSH;
            entry.mD = state.mD;
            entry.mB = state.mB;
            entry.mK = state.mK;
            if (state.mbEmulationFlag)
                entry.mFlags |= QVCPUHistoryEntry::kFlagEmulation;
            else
                entry.mFlags &= ~QVCPUHistoryEntry::kFlagEmulation;
            break;
        case QVDebugDisasmMode::k6809:
            entry.mA = state.m6809_A;
            entry.mExt[0] = state.m6809_B;
            entry.mX = (uint8)state.m6809_X;
            entry.mExt[1] = (uint8)(state.m6809_X >> 8);
            entry.mY = (uint8)state.m6809_Y;
            entry.mExt[2] = (uint8)(state.m6809_Y >> 8);
            entry.mS = (uint8)state.m6809_S;
            entry.mExt[3] = (uint8)(state.m6809_S >> 8);
            entry.mD = state.m6809_U;
            entry.mP = state.m6809_CC;
            entry.mK = state.m6809_DP;
            entry.mFlags |= QVCPUHistoryEntry::kFlagEmulation;
            break;
        default:
            break;
    }
}

void QVDisassembleCaptureInsnContext(IQVDebugTarget* target, uint16 address, uint8 bank, QVCPUHistoryEntry& entry) {
    const uint32 base = (uint32)bank << 16;
    entry.mPC = address;
    entry.mK = bank;
    for (uint32 i = 0; i < 4; ++i)
        entry.mOpcode[i] = target->DebugReadByte(base | (uint16)(address + i));
}

void QVDisassembleCaptureInsnContext(IQVDebugTarget* target, uint32 address, QVCPUHistoryEntry& entry) {
    const uint32 base = address & 0xFFFF0000;
    entry.mPC = (uint16)address;
    entry.mK = 0;
    entry.mGlobalPCBase = base;
    for (uint32 i = 0; i < 4; ++i)
        entry.mOpcode[i] = target->DebugReadByte(base | (uint16)(address + i));
}

void QVDisassembleCaptureInsnContext(uint16 address, uint8 bank, QVCPUHistoryEntry& entry) {
    const uint32 start = (uint32)bank << 16 | address;
    entry.mPC = address;
    entry.mK = bank;
    for (uint32 i = 0; i < 4; ++i)
        entry.mOpcode[i] = disasm6502::MainRead((start + i) & 0xFFFFFF);
}

void QVDisassembleCaptureInsnContext(uint32 address, QVCPUHistoryEntry& entry) {
    const uint32 base = address & 0xFFFF0000;
    entry.mPC = (uint16)address;
    entry.mK = (uint8)(address >> 16);
    entry.mGlobalPCBase = base;
    for (uint32 i = 0; i < 4; ++i)
        entry.mOpcode[i] = disasm6502::MainRead(base | (uint16)(address + i));
}

uint16 QVDisassembleInsn(KQStringA& line, uint16 address, bool annotate) {
    QVSimulator* sim = QVDebuggerGetMainSimulator();
    if (!sim)
        return (uint16)(address + 1);
    const QVCPUEmulator& cpu = sim->GetCPU();
    QVCPUHistoryEntry entry = disasm6502::BlankEntry();
    disasm6502::CaptureFromCPU(entry, cpu);
    QVDisassembleCaptureInsnContext(address, cpu.GetK(), entry);
    return QVDisassembleInsn(line, QVDebuggerGetMainTarget(), cpu.GetDisasmMode(), entry, annotate, false, true, true,
                             true, false, false, true, true, false)
        .mNextPC;
}

uint16 QVDisassembleInsnToConsole(uint16 address, uint8 bank) {
    QVSimulator* sim = QVDebuggerGetMainSimulator();
    if (!sim) {
        QVConsoleWrite("\n");
        return (uint16)(address + 1);
    }
    const QVCPUEmulator& cpu = sim->GetCPU();
    QVCPUHistoryEntry entry = disasm6502::BlankEntry();
    disasm6502::CaptureFromCPU(entry, cpu);
    QVDisassembleCaptureInsnContext(address, bank, entry);
    KQStringA line;
    const uint16 next = QVDisassembleInsn(line, QVDebuggerGetMainTarget(), cpu.GetDisasmMode(), entry, true, false,
                                          true, true, true, false, false, true, true, false)
                            .mNextPC;
    line.push_back('\n');
    QVConsoleWrite(line.c_str());
    return next;
}

// ---- lengths, anchors, prediction -------------------------------------------------------------

uint32 QVGetOpcodeLength(uint8 opcode) {
    QVSimulator* sim = QVDebuggerGetMainSimulator();
    return QVGetOpcodeLengthForTable(opcode, sim ? sim->GetCPU().GetDecodeMode() : 0);
}

uint32 QVGetOpcodeLength(uint8 opcode, uint8 p, bool emulation) {
    QVSimulator* sim = QVDebuggerGetMainSimulator();
    return QVGetOpcodeLength(opcode, p, emulation, sim ? sim->GetCPU().GetDisasmMode() : QVDebugDisasmMode::k6502);
}

uint16 QVDisassembleGetFirstAnchor(IQVDebugTarget* target, uint16 start, uint16 goal, uint32 base) {
    const QVDebugDisasmMode mode = target->GetDisasmMode();
    uint32 tableIndex = QVGetOpcodeTableIndex(mode, 0x30, true);
    if (mode == QVDebugDisasmMode::k65C816) {
        QVCPUExecState state{};
        target->GetExecState(state);
        tableIndex = QVGetOpcodeTableIndex(mode, state.mP, state.mbEmulationFlag);
    }
    const QVOpcodeInfo* table = QVGetOpcodeTable(tableIndex);
    const uint8* lengths = QVGetOpcodeModeLengths(tableIndex);

    // Positions where an earlier trial stopped, as offsets from start (trials walk forward
    // from start, so goal - start bounds them).
    const uint16 span = (uint16)(goal - start);
    std::vector<bool> failed(span);
    for (uint16 trial = 0; trial < 4; ++trial) {
        uint16 pos = (uint16)(start + trial);
        if (pos == goal)
            return goal;
        for (;;) {
            const uint16 rel = (uint16)(pos - start);
            if (rel < span && failed[rel])
                break;
            const QVOpcodeInfo info = table[target->DebugReadByte(base + pos)];
            const uint32 length = lengths[info.mMode];
            if (info.mMode == kQVDisasmMode_Undefined || length > (uint16)(goal - pos)) {
                if (rel < span)
                    failed[rel] = true;
                break;
            }
            pos = (uint16)(pos + length);
            if (pos == goal)
                return (uint16)(start + trial);
        }
    }
    return (uint16)(start + 4);
}

void QVDisassemblePredictContext(QVCPUHistoryEntry& entry, QVDebugDisasmMode mode) {
    if (mode != QVDebugDisasmMode::k65C816)
        return;
    const bool emulation = (entry.mFlags & QVCPUHistoryEntry::kFlagEmulation) != 0;
    const uint8 widthBits = emulation ? 0x30 : 0x00;
    switch (entry.mOpcode[0]) {
        case 0x18: entry.mP &= ~0x01; break;
        case 0x38: entry.mP |= 0x01; break;
        case 0xC2: entry.mP &= ~(entry.mOpcode[1] & ~widthBits); break;
        case 0xE2: entry.mP |= entry.mOpcode[1] & ~widthBits; break;
        case 0xFB:
            if ((entry.mP & 0x01) != (emulation ? 1 : 0)) {
                if (emulation) {
                    entry.mFlags &= ~QVCPUHistoryEntry::kFlagEmulation;
                    entry.mP |= 0x01;
                } else {
                    entry.mFlags |= QVCPUHistoryEntry::kFlagEmulation;
                    entry.mP = (uint8)((entry.mP & ~0x01) | 0x30);
                }
            }
            break;
        default: break;
    }
}

const wchar_t* QVDebugGetDisasmModeDisplayName(QVDebugDisasmMode mode) {
    switch (mode) {
        case QVDebugDisasmMode::k6502: return L"6502";
        case QVDebugDisasmMode::k65C02: return L"65C02";
        case QVDebugDisasmMode::k65C816: return L"65C816";
        case QVDebugDisasmMode::kZ80: return L"Z80";
        case QVDebugDisasmMode::k8048: return L"8048";
        case QVDebugDisasmMode::k8051: return L"8051";
        case QVDebugDisasmMode::k6809: return L"6809";
        default: return L"?";
    }
}
