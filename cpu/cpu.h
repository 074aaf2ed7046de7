// The main CPU of the emulated machine: an NMOS 6502 (with or without its undocumented opcodes)
// or a 65C02, run one bus cycle per Advance call against the machine's memory bus. Every opcode
// and interrupt entry is compiled into a short program of one-byte micro-operations
// (cpustates.h) for the mode and options in force; options that change what instructions do
// recompile the programs instead of being tested while running.
//
// The state is embedded in its owner (the decode heap and the per-address flags make it large);
// nothing is allocated after construction.
#pragma once

#include <base/types.h>
#include <core/enumtable.h>
#include <cpu/cpudebug.h>
#include <cpu/cpuhistory.h>
#include <cpu/cpumemory.h>

class QVCPUHookManager;
class QVCPUHeatMap;
class IQVObjectState;
class QVSaveStateCPU;
class QVSaveStateReader;

enum class QVCPUMode : uint8 {
    k6502 = 0,
    k65C02 = 1,
    k65C816 = 2,
};

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVCPUMode>();

// The instruction set a disassembler or a trace decodes history records with.
enum class QVDebugDisasmMode : uint8 {
    k6502 = 0,
    k65C02 = 1,
    k65C816 = 2,
    kZ80 = 3,
    k8048 = 4,
    k8051 = 5,
    k6809 = 6,
};

// Simulator events returned by Advance.
enum : uint8 {
    kQVCPUStopNone = 0,
    kQVCPUStopStepCondition = 3,
    kQVCPUStopHalt = 7,      // an opcode the selected CPU does not execute
    kQVCPUStopNewPath = 8,   // first execution of an instruction while breaking on new paths
};

// The held cycles of a CPU stretch (QVCPUEmulator::RunStretch6502): bit k for the cycle with k
// cycles of the stretch left.
using QVCPUStretchMask = unsigned __int128;

class QVCPUEmulator {
public:
    // Extended opcodes: the decode-table entries after the 256 opcodes.
    static constexpr uint32 kExtOpcodeIRQ = 256;
    static constexpr uint32 kExtOpcodeNMI = 257;
    static constexpr uint32 kExtOpcodeReset = 258;
    static constexpr uint32 kExtOpcodeABORT = 259;
    static constexpr uint32 kDecodeTableSize = 260;
    // Sized for the ten 65C816 tables with every option compiled in; the compilers check it.
    static constexpr uint32 kDecodeHeapSize = 24576;
    static constexpr uint32 kMaxAnchors = 2600;

    // Bits of the per-address flag bytes.
    static constexpr uint8 kAddrFlagBreakpoint = 0x01;
    static constexpr uint8 kAddrFlagHook = 0x08;
    static constexpr uint8 kAddrFlagPathStart = 0x10;
    static constexpr uint8 kAddrFlagInPath = 0x20;

    // Bits of the debug-flags byte; any set bit runs the debugging checks at every boundary.
    static constexpr uint8 kDebugFlagStepConditions = 0x01;
    static constexpr uint8 kDebugFlagConsoleTrace = 0x04;
    static constexpr uint8 kDebugFlagPCBreakpoints = 0x08;
    static constexpr uint8 kDebugFlagNMIStepConditions = 0x10;
    // History on or PC hooks set: opcode fetches take the path that asks the hook manager and
    // writes history records, so that neither costs a test while both are off.
    static constexpr uint8 kDebugFlagSlowFetch = 0x40;

    // The instruction history ring and its users (history is on while any user is set).
    static constexpr uint32 kHistoryLength = 131072;
    static constexpr uint8 kHistoryUserRequested = 0x01;
    static constexpr uint8 kHistoryUserProfiler = 0x02;
    static constexpr uint8 kHistoryUserTracer = 0x04;

    // Bits of the interrupt-flags byte.
    static constexpr uint8 kIntFlagIJustCleared = 0x01;
    static constexpr uint8 kIntFlagIJustSet = 0x02;
    static constexpr uint8 kIntFlagIRQAsserted = 0x04;
    static constexpr uint8 kIntFlagIRQActive = 0x08;  // recognised
    static constexpr uint8 kIntFlagNMIPending = 0x10;

    // Where a program lies in the decode heap and which decode-table entry (0..259) it
    // implements; kept sorted by offset so that a position inside a program maps back to it.
    struct ExtOpcodeAnchor {
        uint16 mOffset;
        uint16 mExtOpcode;
    };

    struct ExtOpcodeAnchorPred {
        bool operator()(const ExtOpcodeAnchor& a, const ExtOpcodeAnchor& b) const { return a.mOffset < b.mOffset; }
    };

    // Allocates the history ring (4 MB); throws KQAllocationFailedException when that fails.
    QVCPUEmulator();
    ~QVCPUEmulator();

    QVCPUEmulator(const QVCPUEmulator&) = delete;
    QVCPUEmulator& operator=(const QVCPUEmulator&) = delete;

    // Stores the services (not owned; the hook manager may be null) and resets the registers.
    void Init(QVCPUEmulatorMemory* memory, QVCPUHookManager* hookManager, QVCPUEmulatorCallbacks* callbacks);

    void ColdReset();
    void WarmReset();

    // Sub-cycles apply to the 65C816 only and are clamped to 1..24 (0 counts as 1). A change of
    // mode resets the CPU.
    void SetCPUMode(QVCPUMode mode, uint32 subCycles);
    QVCPUMode GetCPUMode() const { return mCPUMode; }
    uint32 GetSubCycles() const { return mSubCycles; }
    QVDebugDisasmMode GetDisasmMode() const { return (QVDebugDisasmMode)mCPUMode; }
    QVCPUEmulatorMemory* GetMemory() const { return mpMemory; }
    QVCPUHookManager* GetHookManager() const { return mpHookManager; }
    // Which interpreter the cycle loop calls: 0 Advance6502, 1 Advance65816, 2
    // Advance65816HiSpeed (a 65C816 with two or more sub-cycles).
    uint32 GetInterpreterSelector() const { return mInterpreterSelector; }
    // 0 6502, 1 65C02, 2 65C816 emulation, 3..6 65C816 native with M X = 00, 01, 10, 11.
    uint8 GetDecodeMode() const { return mDecodeMode; }
    // Which of the ten 65C816 tables is active (0 outside 65C816 mode).
    uint8 GetDecodeTableIndex() const { return mDecodeTableIndex; }

    // Runs one machine cycle: 0 when the bus cycle completed, otherwise the simulator event that
    // stopped the run (the cycle was then not used, see IsStoppedMidInstruction).
    uint8 Advance();
    // The one-cycle interpreters, inline so that the cycle loop calls their fast instances
    // directly (interpreter6502.cpp, interpreter65816.cpp). The 6502's interpreter leaves a stop
    // in mStopCode, which is all but always clear: its cycles then end without a return value.
    uint8 Advance6502() {
        Run6502<true>();
        return mStopCode ? TakeStopCode() : (uint8)kQVCPUStopNone;
    }
    // Advance6502 for the cycle loop, which knows the clock: the cycle runs as a stretch of one
    // in the stretch instance, whose code the loop's stretches keep in the cache (the one-cycle
    // instance's would be code of its own for a few cycles a line), and a cycle that it hands
    // back (a tagged page, an interrupt or debug flag at an opcode fetch, an operation of the
    // full instance) goes to the full instance. unhaltedCycle is what
    // CPUGetUnhaltedAndRDYCycle() answers in the cycle.
    uint8 AdvanceAt6502(uint32 unhaltedCycle) {
        mStretchCyclesLeft = 1;
        mStretchStampBase = unhaltedCycle + 2 - 128;
        mStretchWord = MakeStretchWord(1, 0);
        mpStretchWriteMap = mpMemory->mCPUWritePageMap;
        Run6502<true, true>();
        if (!mStretchCyclesLeft) [[likely]]
            return kQVCPUStopNone;
        Run6502<false, false>();
        return mStopCode ? TakeStopCode() : (uint8)kQVCPUStopNone;
    }
    // Runs up to `cycles` bus cycles (at least 1) of the 6502/65C02 in one call, for a caller
    // with nothing to do between them (no DMA, no event, no halt). unhaltedCycle is what
    // CPUGetUnhaltedAndRDYCycle() answers in the first of them; the stretch asks the callbacks
    // nothing. Answers the cycles completed: fewer when a cycle needs the one-cycle path (a
    // tagged page, an interrupt or debug flag at an opcode fetch, an operation of the full
    // instance). That cycle has not run: the caller runs it with Advance6502 at its time.
    uint32 RunStretch6502(uint32 cycles, uint32 unhaltedCycle) {
        return RunStretch6502(cycles, unhaltedCycle, 0, mpMemory->mCPUWritePageMap);
    }
    // The same across cycles in which another master holds the bus: bit k of holds is set where
    // it does in the cycle with k cycles of the stretch left (cycles at most 127, bit `cycles`
    // clear). The CPU does nothing in those; they count as completed and leave the unhalted
    // cycle where it was. Writes go through writeMap (bank 0: the write page table, or a copy
    // that tags more pages, so that the caller can keep the CPU from writing memory it reads
    // for itself later).
    uint32 RunStretch6502(uint32 cycles, uint32 unhaltedCycle, QVCPUStretchMask holds, const QVCPUPageEntry* writeMap) {
        return RunStretchWord6502(cycles, unhaltedCycle, MakeStretchWord(cycles, holds), writeMap);
    }
    // The stretch's word (the held cycles and the end's bit, by cycles left, at the top of 128
    // bits: the interpreter shifts it left by one a cycle), which a caller that runs stretches of
    // the same length and holds may keep and hand to RunStretchWord6502 (cycles at least 1).
    static QVCPUStretchMask MakeStretchWord(uint32 cycles, QVCPUStretchMask holds) {
        return (holds | 1) << (128 - (cycles < 128 ? cycles : 128));
    }
    // RunStretch6502 with the word MakeStretchWord(cycles, holds) made.
    uint32 RunStretchWord6502(uint32 cycles, uint32 unhaltedCycle, QVCPUStretchMask word,
                              const QVCPUPageEntry* writeMap) {
        mStretchCyclesLeft = cycles;
        mStretchStampBase = unhaltedCycle + cycles + 1 - 128;
        mStretchWord = word;
        mpStretchWriteMap = writeMap;
        Run6502<true, true>();
        mStretchHeldCycles = unhaltedCycle + cycles + 1 - 128 - mStretchStampBase;
        return cycles - mStretchCyclesLeft;
    }
    // The held cycles among those the last stretch completed.
    uint32 GetStretchHeldCycles() const { return mStretchHeldCycles; }
    uint8 Advance65816() { return Run65816<false, true>(); }
    // Runs the sub-cycles of one machine cycle; busy: DMA owns the bus in this machine cycle.
    uint8 Advance65816HiSpeed(bool busy);

    // Set when the last Advance stopped before completing its bus cycle; the caller clears it
    // when it resumes.
    bool IsStoppedMidInstruction() const { return mbStoppedMidInsn; }
    void ClearStoppedMidInstruction() { mbStoppedMidInsn = false; }

    // ---- registers --------------------------------------------------------------------------
    uint8 GetA() const { return mA; }
    uint8 GetX() const { return mX; }
    uint8 GetY() const { return mY; }
    uint8 GetS() const { return mS; }
    uint8 GetP() const { return mP; }
    uint16 GetPC() const { return mPC; }
    uint16 GetInsnPC() const { return mInsnPC; }
    uint8 GetOpcode() const { return mOpcode; }
    bool GetEmulationFlag() const { return mbEmulationFlag; }
    uint8 GetAH() const { return mAH; }
    uint8 GetXH() const { return mXH; }
    uint8 GetYH() const { return mYH; }
    uint8 GetSH() const { return mSH; }
    uint16 GetD() const { return mD; }
    uint8 GetB() const { return mB; }
    uint8 GetK() const { return mK; }

    void SetA(uint8 v) { mA = v; }
    void SetX(uint8 v) { mX = v; }
    void SetY(uint8 v) { mY = v; }
    void SetS(uint8 v) { mS = v; }
    // Bits 4 and 5 read as 1 outside 65C816 native mode. On the 65C816 the decode table follows.
    void SetP(uint8 v);
    // 65C816 high bytes. AH (the B accumulator) always holds its value; XH and YH are ignored
    // while P.X is set, SH in emulation mode.
    void SetAH(uint8 v) { mAH = v; }
    void SetXH(uint8 v);
    void SetYH(uint8 v);
    void SetSH(uint8 v);
    // 65C816 only (ignored in the other modes); the decode table follows D and E.
    void SetD(uint16 v);
    void SetK(uint8 v);
    void SetB(uint8 v);
    void SetEmulationFlag(bool emulation);
    // Resumes with an opcode fetch at the address without a breakpoint check there.
    void SetPC(uint16 pc);
    // Resumes with an opcode fetch at the address; breakpoints and step conditions there apply.
    void Jump(uint16 pc);

    // For acceleration hooks: load Y with N and Z, and fake subroutine returns on the stack.
    void Ldy(uint8 v);
    void Push(uint8 v);
    void PushWord(uint16 v);  // high byte first
    uint8 Pop();

    // Runs the program of the opcode next, as if it had just been fetched.
    void InjectOpcode(uint8 opcode);

    // True at an instruction boundary left by a stop, SetPC or a step (opcode fetch without a
    // breakpoint check pending).
    bool IsAtInsnStep() const;
    bool IsInstructionInProgress() const;

    // PC plus the extended-address offset of its page.
    uint32 GetXPC() const;

    // ---- options; each change recompiles the programs ------------------------------------
    void SetIllegalInsnsEnabled(bool enable);
    bool AreIllegalInsnsEnabled() const { return mbIllegalInsnsEnabled; }
    void SetStopOnBRK(bool enable);
    bool GetStopOnBRK() const { return mbStopOnBRK; }
    void SetNMIBlockingEnabled(bool enable);
    bool IsNMIBlockingEnabled() const { return mbNMIBlockingEnabled; }
    void SetPathfindingEnabled(bool enable);
    bool IsPathfindingEnabled() const { return mbPathfindingEnabled; }
    // Stop with kQVCPUStopNewPath at the first execution of an instruction (path recording only).
    void SetPathBreakEnabled(bool enable) { mbPathBreakEnabled = enable; }
    bool IsPathBreakEnabled() const { return mbPathBreakEnabled; }
    void SetVerifier(IQVCPUVerifier* verifier);
    IQVCPUVerifier* GetVerifier() const { return mpVerifier; }
    void SetBreakpointManager(IQVBreakpointManager* bpm) { mpBreakpointManager = bpm; }
    // Whether the memory may have read traps (QVCPUEmulatorMemory::mCPUReadTrapPageMap), which
    // the whole-instruction stretch then reads through instead of handing their pages' reads
    // back. Off, it never looks at them.
    void SetMemoryReadTraps(bool enable);
    // While attached, every 6502/65C02 program ends with the heat-map step.
    void SetHeatMap(QVCPUHeatMap* heatMap);
    QVCPUHeatMap* GetHeatMap() const { return mpHeatMap; }

    // ---- instruction history -------------------------------------------------------------
    // A record per executed instruction (cpuhistory.h) while the debugger asks for history,
    // a profiler is attached or the tracer runs. Changing whether history is on recompiles the
    // programs and clears the pending interrupt marks.
    void SetHistoryEnabled(bool enable);
    bool IsHistoryEnabled() const { return mbHistoryRequested; }
    void SetTracingEnabled(bool enable);
    bool IsTracingEnabled() const { return (mHistoryUsers & kHistoryUserTracer) != 0; }
    void SetProfiler(QVCPUProfiler* profiler);
    QVCPUProfiler* GetProfiler() const { return mpProfiler; }
    bool IsHistoryOn() const { return mbHistoryOn; }
    // The ring of kHistoryLength records; the newest lies just before the write position.
    const QVCPUHistoryEntry* GetHistory() const { return mpHistoryBase; }
    uint32 GetHistoryLength() const { return kHistoryLength; }
    const QVCPUHistoryEntry* GetHistoryWritePosition() const { return mpHistoryPos; }
    // Records written since Init, modulo 2^32: readers find new records by its difference.
    uint32 GetHistoryCounter() const { return mHistoryWrapCount + (uint32)(mpHistoryPos - mpHistoryBase); }

    // The console trace prints a message at every interrupt entry. Init switches it off.
    void SetConsoleTraceEnabled(bool enable);
    bool IsConsoleTraceEnabled() const { return mbTraceToConsole; }

    // ---- interrupts and bus control -----------------------------------------------------
    // The line is asserted at now + offset, "now" being CPUGetUnhaltedAndRDYCycle().
    void AssertIRQ(sint32 cycleOffset);
    void NegateIRQ();
    void AssertNMI();  // edge-triggered: no negate
    void AssertRDY();
    void NegateRDY();
    void AssertABORT();
    // The byte the CPU holds on the bus while halted (the byte at PC).
    uint8 GetHeldCycleValue() const;
    // Whether the CPU's next bus cycle writes (WSYNC halts the CPU only on a read cycle).
    bool IsNextCycleWrite() const;
    // An accelerated 65C816 takes its next cycle at the machine clock (ANTIC needs the bus).
    void ForceNextCycleSlow() {
        mSubCycleCountdown = 1;
        mbResynchronise = true;
    }
    // Called at every end of frame: keeps the 32-bit interrupt stamps comparable forever.
    void PeriodicCleanup();

    // ---- breakpoints, step conditions, paths ---------------------------------------------
    void SetBreakpoint(uint16 addr);
    void ClearBreakpoint(uint16 addr);
    bool IsBreakpointSet(uint16 addr) const { return (mAddrFlags[addr] & kAddrFlagBreakpoint) != 0; }
    void SetAllBreakpoints();
    void ClearAllBreakpoints();
    bool GetBreakpointCount() const { return (mDebugFlags & kDebugFlagPCBreakpoints) && mPCBreakpointCount; }
    // The lowest address above addr with a breakpoint (from 0 when addr is outside 0..65535), or -1.
    sint32 GetNextBreakpoint(sint32 addr) const;

    void AddStepCondition(QVCPUStepCondition& cond);
    void RemoveStepCondition(QVCPUStepCondition& cond);
    bool IsStepConditionSatisfied(const QVCPUStepCondition& cond) const;

    // Points the CPU at a fresh fetch of the instruction at PC without a breakpoint check.
    void RedecodeInsnWithoutBreak();

    void ResetAllPaths();
    sint32 GetNextPathInstruction(sint32 addr) const;
    bool IsPathStart(uint16 addr) const { return (mAddrFlags[addr] & kAddrFlagPathStart) != 0; }
    bool IsInPath(uint16 addr) const { return (mAddrFlags[addr] & (kAddrFlagPathStart | kAddrFlagInPath)) != 0; }

    // The hook manager keeps these bits: the CPU asks it at opcode fetches on set addresses.
    void SetHook(uint16 addr, bool enable);
    bool IsHookSet(uint16 addr) const { return (mAddrFlags[addr] & kAddrFlagHook) != 0; }

    // ---- status dump and save states ----------------------------------------------------
    // Prints the register line (tagged with the beam position) and the instruction at the
    // instruction PC in bank K; with bankRegisters, a 65C816 adds a line with B and D.
    void DumpStatus(bool bankRegisters);

    // A new QVSaveStateCPU (with its 65C816 extension in that mode), handed out with one
    // reference. Works at any bus cycle.
    void SaveState(IQVObjectState** out) const;
    // Null loads the defaults; a record of another type throws QVSerializationCastException, an
    // opcode entry the current mode lacks QVInvalidSaveStateException.
    void LoadState(const IQVObjectState* state);
    void LoadState(const QVSaveStateCPU& state);
    // Registers the handlers of the CPU's chunks in the older chunked format.
    void BeginLoadState(QVSaveStateReader& reader);

    // ---- decode tables -------------------------------------------------------------------
    void RebuildDecodeTables();
    // The program of a decode-table entry (0..259) and the bytes the current set occupies.
    const uint8* GetInsnProgram(uint32 extOpcode) const { return mpActivePrograms[extOpcode]; }
    uint16 GetInsnProgramOffset(uint32 extOpcode) const { return (uint16)(mpActivePrograms[extOpcode] - mDecodeHeap); }
    uint32 GetDecodeHeapUsed() const { return (uint32)(mpDecodePtr - mDecodeHeap); }
    uint32 GetAnchorCount() const { return mAnchorCount; }
    const ExtOpcodeAnchor* GetAnchors() const { return mAnchors; }

private:
    using StateProgram = const uint8*;

    // Memory access through the bank-0 page tables.
    uint8 ReadByte(uint16 addr);
    void WriteByte(uint16 addr, uint8 v);
    uint8 DebugReadByte(uint16 addr) const;

    void Reset();
    void UpdateIRQState(uint32 now);
    bool CheckInterrupt();
    bool CheckInterruptAccel();  // accelerated 65C816: NMIs at once, no branch delay
    void OnNMITaken();
    uint8 ProcessDebugging();
    void ProcessStepOver();
    void RecomputeStepConditions();
    void PointAtInFlight(uint8 state);
    bool IsHeapPointer(const uint8* p) const { return p >= mDecodeHeap && p < mDecodeHeap + kDecodeHeapSize; }
    // Which program the next micro-operation belongs to and how many bus cycles of it have run.
    void GetProgramPosition(const uint8* p, uint16& extOpcode, uint32& cyclesDone) const;

    // Handlers of the older chunked save states (cpusavestate.cpp).
    void LoadStateArch(QVSaveStateReader& reader);
    void LoadStateArch816(QVSaveStateReader& reader);
    void LoadStatePrivate(QVSaveStateReader& reader);
    void LoadStateResetPrivate(QVSaveStateReader& reader);
    void EndLoadState(QVSaveStateReader& reader);

    // History, hook and heat-map steps shared by the interpreters (cpudebugsteps.h).
    static constexpr uint8 kHistoryMarkIRQ = 0x01;
    static constexpr uint8 kHistoryMarkNMI = 0x02;
    void NoteInterruptTaken(uint8 mark);
    void NoteNMIHijack() { mHistoryMarks = kHistoryMarkNMI; }
    uint8 RunPCHook();
    QVCPUHistoryEntry& BeginHistoryEntry(uint8 flags);
    void RecordHistory6502();
    void RecordHistory65816(uint32 subCycleIndex);
    void AddEAToHistory(uint32 ea);
    void RunHeatMapStep();
    bool FetchOpcodeSlow6502();
    uint8 EndBranchCycle(const uint8* next);
    void EndCycleWithWrite6502(const uint8* next, uint16 addr, uint8 value);
    uint16 GetFetchFlags() const;
    bool IsOnlyInterruptGracePending() const;
    bool IsFetchLeftToFastPath(bool checkPC) const;
    // Whether PC or S lies in the step filter, the region where no linked step condition can be
    // met (RecomputeStepConditions); while none is linked, nowhere.
    bool IsInStepFilter(uint16 pc, uint8 s) const {
        return (uint16)(pc - mStepFilterPCStart) < mStepFilterPCLength || (uint8)(s - mStepFilterStackBase) < mStepFilterStackRange;
    }
    // Sets the stretch's whole-instruction switches (mbInsnStretch and the others) from the
    // programs, the PC breakpoints, the read traps and the step conditions.
    void UpdateInsnStretch();
    // Marks the page of addr in mPCBreakpointPages as holding a breakpoint or not.
    void UpdatePCBreakpointPage(uint16 addr);
    void UpdateSlowFetch();
    void SetHistoryUsers(uint8 users);

    // Decode compilers (decode6502.cpp).
    void RebuildDecodeTables6502(bool is65C02);
    uint16 DecodeProgram6502(uint8 op, bool is65C02);
    void SelectStepOverPrograms6502();
    // The programs that hold the step-over state where it is compiled in: JSR, NMI, IRQ.
    static constexpr uint32 kStepOverExtOpcodes[3] = {0x20, kExtOpcodeNMI, kExtOpcodeIRQ};
    bool Decode6502(uint8 opcode);
    bool Decode6502Ill(uint8 opcode);
    bool Decode65C02(uint8 opcode);
    void Emit(uint8 state) {
        if (mpDecodePtr >= mDecodeHeap + kDecodeHeapSize) [[unlikely]]
            DecodeHeapOverflow();
        *mpDecodePtr++ = state;
    }
    [[noreturn]] static void DecodeHeapOverflow();
    template<class... T>
    void Emit(uint8 first, T... rest) {
        Emit(first);
        Emit((uint8)rest...);
    }
    void EmitV();
    void EmitH();
    void DecodeReadZp();
    void DecodeReadZpX();
    void DecodeReadZpY();
    void DecodeReadAbs();
    void DecodeReadAbsX();
    void DecodeWriteAddrAbsX();
    void DecodeReadAbsY();
    void DecodeWriteAddrAbsY();
    void DecodeReadIndX();
    void DecodeReadIndY();
    void DecodeWriteAddrIndY();
    void DecodeReadInd();
    void DecodeIRQSequence(bool is65C02);
    void DecodeNMISequence(bool is65C02);

    // The 65C816 compiler (decode65816.cpp): ten tables for E, M, X and D's low byte.
    void RebuildDecodeTables65816();
    bool Decode65C816(uint8 opcode, bool dpLowNonZero, bool emulation, bool a16, bool x16);
    void Decode65816AddrDp(bool dpLowNonZero);
    void Decode65816AddrDpX(bool dpLowNonZero, bool emulation);
    void Decode65816AddrDpY(bool dpLowNonZero, bool emulation);
    void Decode65816AddrDpIndX(bool dpLowNonZero, bool emulation);
    void Decode65816AddrDpInd(bool dpLowNonZero, bool emulation);
    void Decode65816AddrDpIndY(bool dpLowNonZero, bool emulation, bool forceFixup);
    void Decode65816AddrDpLongInd(bool dpLowNonZero);
    void Decode65816AddrDpLongIndY(bool dpLowNonZero);
    void Decode65816AddrStackRel();
    void Decode65816AddrStackRelInd();
    void Decode65816AddrAbs();
    void Decode65816AddrAbsX(bool forceFixup);
    void Decode65816AddrAbsY(bool forceFixup);
    void Decode65816AddrAbsLong();
    void Decode65816AddrAbsLongX();
    void Decode65816InterruptSequence(bool emulation, bool nmi);
    void Decode65816ABORTSequence(bool emulation);
    // Selects the active 65C816 table from E, P.M, P.X and D's low byte (copying it only when
    // it changes, unless forced).
    void Update65816DecodeTable(bool force = false);
    // The interpreters (interpreter6502.cpp, interpreter65816.cpp): a fast instance for untagged
    // pages without interrupts or debugging aids, which hands everything else to the full one.
    // Hot here as well as at their definitions: the instances this header's inline callers name
    // before those are seen would otherwise lie outside the hot text. The 6502's start a 64-byte
    // line (here, for the same reason), so that their handlers keep their place in the lines
    // whatever code comes before them: the host's speed and the predictors follow that place.
    // Run6502's start 128 bytes apart: at 64 a handler's dispatch of the stretch instance took
    // the slot of ANTIC's special-cycle call in the cycle loop in a 512-entry target table
    // indexed by address, as callgrind's is (each then mispredicted the other's target).
    template<bool kFast, bool kStretch = false>
    __attribute__((hot, aligned(128))) void Run6502();
    void BlockFastFetch() { mpFetchMemory = spFetchBlockedMemory; }
    void SetIntFlags(uint8 bits) {
        mIntFlags |= bits;
        BlockFastFetch();
    }
    void SetDebugFlags(uint8 bits) {
        mDebugFlags |= bits;
        BlockFastFetch();
    }
    uint8 TakeStopCode() {
        const uint8 code = mStopCode;
        mStopCode = kQVCPUStopNone;
        return code;
    }
    template<bool kPlainPages, bool kBreaks, bool kTraps = false, bool kSteps = false>
    __attribute__((hot, aligned(64))) uint8 RunWholeInsns6502();
    // RunWholeInsns6502 for the debugger's aids (PC breakpoints, read traps, the step filter):
    // the same handlers, kept out of the hot text.
    template<bool kPlainPages, bool kBreaks, bool kTraps = false, bool kSteps = false>
    uint8 RunWholeInsnsDebug6502();
    uint8 HandBackWholeInsns6502(uint8 opcode, uint32 left);
    uint8 HandBackWholeInsnsFar6502(uint32 done, uint32 left);
    template<bool kAccel, bool kFast>
    uint8 Run65816();
    uint8 FetchOpcodeSlow65816(bool accel);
    void FillInterpreterTables();

    // Hot state first: the interpreter reaches everything through one pointer.
    const uint8* mpNextState;
    uint8 mA = 0;
    uint8 mX = 0;
    uint8 mY = 0;
    uint8 mS = 0xFF;
    bool mbHistoryOn = false;
    uint8 mP = 0x34;
    uint16 mInsnPC = 0;
    uint16 mPC = 0;
    uint16 mAddr = 0;
    uint16 mAddr2 = 0;
    uint8 mRelOffset = 0;
    uint8 mData = 0;
    uint8 mOpcode = 0;
    uint16 mData16 = 0;
    uint8 mAddrBank = 0;
    uint8 mB = 0;
    uint8 mK = 0;
    uint8 mSH = 1;
    uint8 mAH = 0;
    uint8 mXH = 0;
    uint8 mYH = 0;
    uint16 mD = 0;
    // Adjacent: the opcode fetch tests both at once (GetFetchFlags).
    uint8 mIntFlags = 0;
    uint8 mDebugFlags = 0;
    bool mbNMIHijack = false;
    bool mbStepFilterValid = false;
    bool mbStepOverStatesNeeded = false;
    uint16 mStepFilterPCStart = 0;
    uint16 mStepFilterPCLength = 0;
    uint8 mStepFilterStackBase = 0;
    uint8 mStepFilterStackRange = 0;
    uint32 mSubCycleCountdown = 1;
    bool mbResynchronise = false;
    bool mbStoppedMidInsn = false;
    // The simulator event that stopped the 6502's interpreter, until Advance6502 hands it on.
    uint8 mStopCode = kQVCPUStopNone;
    bool mbEmulationFlag = true;
    uint32 mBranchStamp = 0xFFFFFFFF;
    // RunStretch6502: the cycles left, and the branch stamp of a stretch's cycle is the stamp base
    // plus 128 less the cycles left in it.
    uint32 mStretchCyclesLeft = 0;
    uint32 mStretchStampBase = 0;
    // The stretch's word (MakeStretchWord) and its write page table.
    QVCPUStretchMask mStretchWord = 0;
    uint32 mStretchHeldCycles = 0;
    const QVCPUPageEntry* mpStretchWriteMap = nullptr;
    // Whether the programs are the NMOS 6502's plain ones, which the stretch may run a whole
    // instruction at a time (interpreter6502insns.inc): no debugging or verifier step compiled
    // in but perhaps the step-over states (set when the programs are compiled, mbInsnPrograms;
    // those states: mbStepOverStatesNeeded). mbInsnStretch while no PC
    // breakpoint is set, mbInsnStretchBreaks while one is: the whole instructions then keep off
    // the pages that hold one (mPCBreakpointPages), so that each of their opcode fetches is
    // checked (UpdateInsnStretch).
    bool mbInsnStretch = false;
    bool mbInsnStretchBreaks = false;
    bool mbInsnPrograms = false;
    // mbInsnStretchTraps: the same while the memory may have read traps (SetMemoryReadTraps) and
    // no PC breakpoint is set, through the instances that read through the traps.
    bool mbInsnStretchTraps = false;
    bool mbMemoryReadTraps = false;
    // mbInsnStretchSteps: the same while step conditions are linked (PC breakpoints may be set
    // as well, no read traps), through the instances that also keep every instruction whose next
    // opcode fetch lies outside the step filter to its program. The programs may then hold the
    // step-over states of JSR and the interrupt sequences, which the stretch runs from them.
    bool mbInsnStretchSteps = false;
    // While it runs: the stretch's word, stamp base and free cycles where it began, and the base
    // of a taken branch's stamp.
    uint32 mInsnStretchLeft = 0;
    uint32 mInsnStretchStampBase = 0;
    uint32 mInsnBranchStampBase = 0;
    // While it runs: the free cycles left after the last taken branch's, which its stamp comes
    // from on leaving.
    uint32 mInsnBranchLeft = 0;
    QVCPUStretchMask mInsnStretchBits = 0;
    // While they run with step conditions: the step filter as an interval of pcs
    // (interpreter6502insns.inc).
    uintptr mInsnStepLo = 0;
    uintptr mInsnStepSpan = 0;
    uintptr mInsnStepHi = 0;
    // While they run: the zero page's and the stack's page entry, where one untagged entry
    // serves the CPU's reads and writes, else 0.
    QVCPUPageEntry mInsnZeroPage = 0;
    QVCPUPageEntry mInsnStackPage = 0;
    uint32 mNMIAssertTime = 0;
    uint32 mIRQAssertTime = 0;
    uint32 mIRQAcknowledgeTime = 0;
    QVCPUMode mCPUMode = QVCPUMode::k6502;
    uint32 mSubCycles = 1;
    uint8 mDecodeMode = 0;
    uint8 mDecodeTableIndex = 0;
    uint32 mInterpreterSelector = 0;

    // The label tables of the fast instances behind Advance6502 and Advance65816, copied from
    // the interpreters at construction (FillInterpreterTables).
    const void* mFastDispatch6502[256];
    const void* mFastDispatch65816[256];
    // The stretch's whole-instruction handlers by opcode: [0] looks at mInsnZeroPage and
    // mInsnStackPage, [1] runs while both are set.
    const void* mInsnDispatch6502[2][256];
    // N and Z of each byte value (N bit 7, Z bit 1), which most operations set: a member, so that
    // the interpreters index it off `this` instead of loading a table address. Entry 256 is 0's,
    // for an increment's sum before its cut to a byte.
    uint8 mNZ[257];
    uint8 NZ(uint8 v) const { return mNZ[v]; }

    QVCPUEmulatorMemory* mpMemory = nullptr;
    // The memory the opcode fetch of Advance6502's fast instance reads through: mpMemory while
    // both fetch flags are clear, otherwise one whose every page is tagged, so that the fetch's
    // page test also stands for the flag test. Whatever sets a flag blocks it
    // (BlockFastFetch); the fetch that finds it blocked looks at the flags and unblocks it when
    // they allow.
    QVCPUEmulatorMemory* mpFetchMemory = spFetchBlockedMemory;
    static QVCPUEmulatorMemory* const spFetchBlockedMemory;
    QVCPUHookManager* mpHookManager = nullptr;
    QVCPUEmulatorCallbacks* mpCallbacks = nullptr;
    IQVBreakpointManager* mpBreakpointManager = nullptr;
    IQVCPUVerifier* mpVerifier = nullptr;
    QVCPUHeatMap* mpHeatMap = nullptr;

    uint8* mpDecodePtr = nullptr;
    bool mbDecoding65C02 = false;  // set while compiling
    bool mbDecodingStepOver = false;  // the step-over state goes in, while compiling
    // Set once a step condition has watched returns: the 6502's programs then hold the three of
    // kStepOverExtOpcodes both with and without the step-over state, by mbStepOverStatesNeeded
    // ([1] with) at these offsets.
    bool mbStepOverAlternates = false;
    uint16 mStepOverPrograms[2][3] = {};
    uint8 mInFlight[32];
    uint16 mInFlightOrigin = 0;
    // The program the in-flight copy came from and the bus cycles of it run before the copy,
    // for save states: the heap holds other programs after the rebuild.
    uint16 mInFlightExtOpcode = 0;
    uint32 mInFlightCyclesDone = 0;

    bool mbPathfindingEnabled = false;
    bool mbPathBreakEnabled = false;
    bool mbIllegalInsnsEnabled = true;
    bool mbStopOnBRK = false;
    bool mbNMIBlockingEnabled = false;
    uint32 mPCBreakpointCount = 0;
    QVCPUStepCondition* mpStepConditions = nullptr;
    QVCPUStepCondition* mpStepConditionCursor = nullptr;

    bool mbTraceToConsole = false;
    uint8 mHistoryUsers = 0;
    bool mbHistoryRequested = false;
    uint8 mHistoryMarks = 0;  // IRQ and NMI taken since the last history record
    uint32 mHookCount = 0;    // addresses with the hook bit
    QVCPUProfiler* mpProfiler = nullptr;
    QVCPUHistoryEntry* mpHistoryPos = nullptr;
    QVCPUHistoryEntry* mpHistoryBase = nullptr;
    uint32 mHistoryWrapCount = 0;

    // The 6502's table, which its opcode fetch indexes in place.
    uint16 mDecodeTable[kDecodeTableSize];
    // The ten 65C816 tables.
    uint16 mDecodeTables[10][kDecodeTableSize];
    // The same tables as program addresses (for the 6502 only the first, rebuilt with its
    // programs) and the active one: the opcode fetch loads its program from them, which saves an
    // addition per instruction, and a change of width or mode only moves the pointer.
    const uint8* mDecodePrograms[10][kDecodeTableSize];
    const uint8* const* mpActivePrograms = mDecodePrograms[0];
    uint8 mDecodeHeap[kDecodeHeapSize];
    uint8 mAddrFlags[65536];
    // Per page of 256 addresses: non-zero where one of them has a PC breakpoint.
    uint8 mPCBreakpointPages[256];
    // The whole-instruction handlers of the stretch's two instances that check the pages of
    // their opcode fetches for PC breakpoints, as mInsnDispatch6502.
    const void* mInsnDispatchBreaks6502[2][256];
    // And of the two that read through the memory's read traps, and the two that check the step
    // filter as well as the breakpoints' pages.
    const void* mInsnDispatchTraps6502[2][256];
    const void* mInsnDispatchSteps6502[2][256];
    uint32 mAnchorCount = 0;
    ExtOpcodeAnchor mAnchors[kMaxAnchors];
};
