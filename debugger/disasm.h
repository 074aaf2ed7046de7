// The instruction formatters: one executed or about-to-execute instruction, given as a history
// record, becomes one line of text, for the 6502, 65C02 and 65C816 and, by dispatch, the Z80,
// 8048, 8051 and 6809 of peripherals. Around them stand the companions the listings need:
// capturing a register and instruction context into a record, instruction lengths, finding
// where a listing above an address may start and predicting the 65C816 widths across an
// instruction.
//
// The formatters never execute anything and never read memory with side effects: reads go
// through the given target's DebugReadByte, or through the main simulator's debug reads for the
// functions that take no target. Lines are appended to the caller's string; nothing is cleared
// and no line end is added.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <cpu/cpu.h>
#include <cpu/cpuexecstate.h>
#include <cpu/cpuhistory.h>
#include <cpu/opcodelength.h>

class IQVDebugTarget;

struct QVDisasmResult {
    uint16 mNextPC;         // the address after the instruction, wrapping at 64 KB
    uint32 mOperandStart;   // columns of the string, text held before the call included;
    uint32 mOperandEnd;     // both 0 when the instruction has no operand
};

// The full formatter. target serves the reads of the indirect modes and of the computed
// annotation; it may be null when annotateComputed is off. The co-processor modes take
// showCodeBytes and lowercase (the 6809 also annotateRecorded, as its annotation switch).
QVDisasmResult QVDisassembleInsn(KQStringA& line, IQVDebugTarget* target, QVDebugDisasmMode mode,
                                 const QVCPUHistoryEntry& entry, bool annotateComputed, bool annotateRecorded,
                                 bool showPC, bool showCodeBytes, bool showLabels, bool lowercase, bool wideMnemonic,
                                 bool showLabelNamespaces, bool symbolicOperands, bool showGlobalPC);

// The main CPU's instruction at address in its current program bank with its current
// registers, with the address, code bytes, labels and symbolic operands shown. Answers the
// next PC. The console form, which ends the line, is cpu/cpuconsole.h's QVDisassembleInsn,
// which the main CPU's debug target installs.
uint16 QVDisassembleInsn(KQStringA& line, uint16 address, bool annotate);
uint16 QVDisassembleInsnToConsole(uint16 address, uint8 bank);

// Register context of a record: from the main CPU, from a target, or from an execution state.
void QVDisassembleCaptureRegisterContext(QVCPUHistoryEntry& entry);
void QVDisassembleCaptureRegisterContext(IQVDebugTarget* target, QVCPUHistoryEntry& entry);
void QVDisassembleCaptureRegisterContext(QVCPUHistoryEntry& entry, const QVCPUExecState& state, QVDebugDisasmMode mode);

// Instruction context: PC, bank and the four instruction bytes. The target forms read within
// the 64 KB bank or block; the forms without a target read the main machine and wrap the
// following bytes at 24 bits (bank form) or within the block (global form, which sets K to the
// address's bits 16-23 as well as the global PC base).
void QVDisassembleCaptureInsnContext(IQVDebugTarget* target, uint16 address, uint8 bank, QVCPUHistoryEntry& entry);
void QVDisassembleCaptureInsnContext(IQVDebugTarget* target, uint32 address, QVCPUHistoryEntry& entry);
void QVDisassembleCaptureInsnContext(uint16 address, uint8 bank, QVCPUHistoryEntry& entry);
void QVDisassembleCaptureInsnContext(uint32 address, QVCPUHistoryEntry& entry);

// Lengths with the main CPU's table index, or with its mode and the given P and E (the form
// with an explicit mode is in cpu/opcodelength.h).
uint32 QVGetOpcodeLength(uint8 opcode);
uint32 QVGetOpcodeLength(uint8 opcode, uint8 p, bool emulation);

// The first of start .. start + 3 from which decoding instruction after instruction through
// base + position lands exactly on goal; start + 4 when none does.
uint16 QVDisassembleGetFirstAnchor(IQVDebugTarget* target, uint16 start, uint16 goal, uint32 base);

// 65C816 only: updates P and E of the record as if its instruction had executed (CLC, SEC, REP,
// SEP, XCE), so that a listing continues with the right widths.
void QVDisassemblePredictContext(QVCPUHistoryEntry& entry, QVDebugDisasmMode mode);

// "6502", "65C02", "65C816", "Z80", "8048", "8051", "6809"; "?" for anything else.
const wchar_t* QVDebugGetDisasmModeDisplayName(QVDebugDisasmMode mode);

// ---- co-processors ---------------------------------------------------------------------------
// Their records hold PC and the instruction bytes; the 6809's also its registers (A in the A
// slot, B in AH, X in X/XH, Y in Y/YH, S in S/SH, U in D, DP in K, CC in P, the fifth instruction
// byte in B).
struct QVMCSInsnTable;
const QVMCSInsnTable& QVGetMCSInsnTable8048();
const QVMCSInsnTable& QVGetMCSInsnTable8051();

QVDisasmResult QVDisassembleInsnZ80(KQStringA& line, const QVCPUHistoryEntry& entry, bool showCodeBytes,
                                    bool lowercase);
QVDisasmResult QVDisassembleInsn6809(KQStringA& line, const QVCPUHistoryEntry& entry, bool annotate,
                                     bool showCodeBytes, bool lowercase);
QVDisasmResult QVDisassembleInsnMCS(KQStringA& line, const QVCPUHistoryEntry& entry, bool showCodeBytes,
                                    bool lowercase, const QVMCSInsnTable& table);

// Z80 lengths in bytes after any prefix; 0 when undefined (and for the prefix opcodes).
uint32 QVGetOpcodeLengthZ80(uint8 opcode);
uint32 QVGetOpcodeLengthZ80ED(uint8 opcode);
uint32 QVGetOpcodeLengthZ80CB(uint8 opcode);
uint32 QVGetOpcodeLengthZ80DDFD(uint8 opcode);
uint32 QVGetOpcodeLengthZ80DDFDCB(uint8 opcode);
