// ANTIC, the display-list processor. It steals bus cycles from the CPU on a fixed per-line
// pattern to fetch its display list, screen and font data and the player/missile bytes, raises
// the display-list, vertical-blank and reset NMIs, halts the CPU for WSYNC and hands GTIA the
// decoded playfield of every line.
//
// ANTIC does not run by itself. The simulator's cycle loop drives it, one machine cycle at a
// time, in this order:
//
//     if (++scheduler.mCountdown == 0) scheduler.ProcessNextEvent();   // ANTIC's events first
//     uint8 action = antic.mDMAPattern[++antic.mX];
//     if (action >= 0x40) action = antic.AdvanceSpecial();
//     if (!((action | antic.mWSyncActive) & 1)) cpu.Advance();
//     antic.ExecuteAction(action, readAnticView);                      // screen and font fetches
//     antic.mHaltedCycles += action & 1;
//
// A line is the 114 ticks x = 1..114; tick 114 ends the line and runs the next line's cycle 0.
// A CPU write in cycle n therefore reaches ANTIC's special work from cycle n + 1.
#pragma once

#include <base/types.h>
#include <base/vector.h>
#include <core/scheduler.h>

#include <cstring>

class QVGTIAEmulator;
class QVAnticEmulatorConnections;
class IQVSimulatorEventManager;
class IQVObjectState;
class QVSaveStateAntic;
class QVSaveStateAnticInternal;
class QVSaveStateReader;

namespace nsAnticSaveState {
struct OldLoad;
}

// Where ANTIC records its frames and display-list mode lines while a trace runs; the trace
// recorder implements it over its channels. Times are fast scheduler ticks.
class IQVAnticTraceOutput {
public:
    virtual void OnFrame(uint64 start, uint64 end) = 0;
    // A run of lines showing one display-list mode (2..15).
    virtual void OnModeLines(uint64 start, uint64 end, uint8 mode) = 0;

protected:
    ~IQVAnticTraceOutput() = default;
};

// The registers as the debugger and automation show them.
struct QVAnticRegisterState {
    uint8 mDMACTL;
    uint8 mCHACTL;
    uint16 mDLIST;
    uint8 mHSCROL;
    uint8 mVSCROL;
    uint8 mPMBASE;
    uint8 mCHBASE;
    uint8 mNMIEN;
};

// ORs code into every pattern entry j with start <= j < end whose bit (j mod 8) is set in
// phaseMask. The SSE2 form processes the whole 128-byte pattern in 16-byte groups.
void QVAnticSetDMACycles(uint8 pattern[128], uint32 start, uint32 end, uint8 phaseMask, uint8 code);
void QVAnticSetDMACycles_SSE2(uint8 pattern[128], uint32 start, uint32 end, uint8 phaseMask, uint8 code);

// Normal mode 2 decode of the bytes of fetch cycles first..end - 1 (even offsets from the
// window start): two hires nibbles per data byte. Returns the next cycle (first plus the
// even-rounded length). The SSE2 form reads data and chars in groups of 16 and writes whole
// 16-byte groups, zeroing the bytes of the last group beyond the end, so dst needs 16 bytes of
// slack and the sources 15.
uint32 QVAnticDecodeMode2(uint8* dst, const uint8* data, const uint8* chars, uint32 first, uint32 end,
                          uint8 inverseMask, uint8 blankMask);
uint32 QVAnticDecodeMode2_SSE2(uint8* dst, const uint8* data, const uint8* chars, uint32 first, uint32 end,
                               uint8 inverseMask, uint8 blankMask);
// The same with AVX2 (32 characters a step), for hosts with AVX and AVX2: it writes the SSE2
// form's 16-byte groups and reads the sources in groups of 32 (31 bytes of slack).
uint32 QVAnticDecodeMode2_AVX2(uint8* dst, const uint8* data, const uint8* chars, uint32 first, uint32 end,
                               uint8 inverseMask, uint8 blankMask);

// A set of the line's cycles 0..127, one bit each.
using QVAnticCycleMask = unsigned __int128;

// The stretch stops of the cycles whose special flag comes and goes, by those flags: bit 0 of the
// index for cycle 6, then 9, 10, 105 and 112 (QVAnticEmulator::UpdateStretchStops).
struct QVAnticTransientStops {
    QVAnticCycleMask mStops[32];
};
inline constexpr QVAnticTransientStops kQVAnticTransientStops = [] {
    QVAnticTransientStops t{};
    constexpr uint32 kCycles[5] = {6, 9, 10, 105, 112};
    for (uint32 i = 0; i < 32; ++i) {
        for (uint32 b = 0; b < 5; ++b) {
            if ((i >> b) & 1)
                t.mStops[i] |= (QVAnticCycleMask)1 << kCycles[b];
        }
    }
    return t;
}();

class QVAnticEmulator final : public IQVSchedulerCallback {
public:
    // Bits of a DMA pattern entry (an action byte).
    static constexpr uint8 kActionHalt = 0x01;        // ANTIC holds the bus; the CPU waits
    static constexpr uint8 kActionPlayfield = 0x02;   // screen data fetch
    static constexpr uint8 kActionCharacter = 0x04;   // font data fetch
    static constexpr uint8 kActionAbnormal = 0x08;    // DMA that ran on outside its window
    static constexpr uint8 kActionVirtual = 0x10;     // takes effect inside ANTIC, no bus cycle
    static constexpr uint8 kActionConflict = 0x20;    // collides with ANTIC's own fetch
    static constexpr uint8 kActionSpecial = 0x80;     // the loop must call AdvanceSpecial

    static constexpr uint32 kCyclesPerLine = 114;
    static constexpr uint32 kMaxScanlines = 312;
    static constexpr uint32 kFirstVBlankLine = 248;

    // Simulator event sent at the end of a line that carried abnormal playfield DMA.
    static constexpr uint32 kEventAbnormalDMA = 22;

    // One line of the display-list history, read by the debugger.
    struct DLHistoryEntry {
        uint16 mDLAddress;   // where the instruction fetch read
        uint16 mPFAddress;   // screen address when the instruction started
        uint8 mScroll;       // VSCROL * 16 + HSCROL
        uint8 mDMACTL;
        uint8 mControl;      // the instruction
        uint8 mFlags;        // bit 7: an instruction started here; bits 0-6: CHBASE / 2
    };

    struct QueuedRegisterUpdate {
        uint32 mTime;   // fast scheduler tick at which it applies
        uint8 mReg;
        uint8 mValue;
    };

    QVAnticEmulator();
    ~QVAnticEmulator();

    QVAnticEmulator(const QVAnticEmulator&) = delete;
    QVAnticEmulator& operator=(const QVAnticEmulator&) = delete;

    // Stores the collaborators (not owned), points both bus byte sources at dataBus and clears
    // the DMA activity map.
    void Init(QVAnticEmulatorConnections* connections, QVGTIAEmulator* gtia, QVScheduler* scheduler,
              IQVSimulatorEventManager* eventManager, uint8* dataBus);

    // The page table of ANTIC's view of memory (CPU page entries: plain pages point at their
    // bytes, tagged ones go through the connections). ANTIC's own fetches read plain pages
    // through it; null sends every fetch through the connections.
    void SetOwnReadPageTable(const uintptr* table) {
        mpOwnReadPageTable = table;
        UpdatePlainOwnFetches();
    }

    void SetPALMode(bool pal);
    bool IsPALMode() const { return mScanlinesPerFrame == 312; }

    void ColdReset();
    void WarmReset();

    // Schedules the reset NMI for line 248, cycle 7 of this frame or the next.
    void RequestNMI();

    // The work of a special cycle; returns the action code the loop must execute for it. The
    // loop calls the cycle's handler from a table, without a dispatch of its own.
    uint8 AdvanceSpecial() { return kSpecialCycles.mHandlers[mX](*this); }
    // The same for the line end (mX == kCyclesPerLine): the table's handler of that cycle, for a
    // caller that calls it directly.
    __attribute__((hot)) static uint8 AdvanceLineEnd(QVAnticEmulator& antic);

    // The special cycles (by cycle) whose work may run late, after a CPU stretch of the
    // simulator across them, where GetLateSpecialCycles allows: the loop then has
    // RunLateSpecialCycles do their work after the stretch, before the fetches of its held
    // cycles.
    static constexpr uint32 kLateSpecialCandidates = 0x3Cu | 1u << 7 | 1u << 8 | 1u << 10 | 1u << 16;
    // Runs the work of the special cycles in late (bit c for cycle c, each one of
    // GetLateSpecialCycles) in order, each at its own position and with the scheduler's
    // countdown at its cycle's (work that calls nothing and reads neither may run at another's),
    // from the current position and countdown; both are left as they were.
    void RunLateSpecialCycles(uint32 late) {
        // Most lines: a stretch from cycle 2 over the players' cycles, 7, 8 and 16, by the form
        // of the line's DMA (with or without the players' fetches).
        if (late == kLateOrdinaryLine && mX == 1) [[likely]]
            mpRunLateOrdinaryLine(*this);
        else
            RunLateSpecialCyclesGeneral(late);
    }
    // Those of the candidates whose work, from here to the end of the line, may run late as long
    // as the CPU touches no chip register, no page with handlers and no interrupt line meanwhile
    // and nothing else runs: it reaches neither the CPU (no NMI, no halt, no fetch of its own, no
    // event scheduled), nor reads anything the CPU could change then (memory, the data bus, the
    // count of held cycles), and its action is its pattern entry's, or, for the players'
    // fetches of cycles 2-5 (GetLateHeldCycles), a halt. Those fetch on their short path from
    // plain pages that the CPU must not write meanwhile (GetPlayerFetchPages); without player
    // DMA cycles 2-5 are late where they latch nothing off the bus. Cycle 7 fetches no
    // display-list address byte and latches no player byte off the bus, cycle 8 raises or
    // defers no NMI (as cycle 7 will latch them) and line 248 keeps all but the players' cycles
    // (the vertical blank's start at cycle 8, the frame's delivery at cycle 16; no player DMA
    // or phantom byte there).
    // From the position on (from cycle 1 of a line: cycle 0 and the line end run none late),
    // made from the word ANTIC keeps (GetLateSpecialWord).
    uint32 GetLateSpecialCycles() const {
        const uint32 word = mLateSpecialWord;
        uint32 late = word & (1u << 7 | 1u << 8 | 1u << 10 | 1u << 16);
        if (word & kLateWordVBlankStart)
            late = 0;
        if (mX < 5 && AreLatePlayerCycles(word))
            late |= 0x3C;
        return late;
    }
    // What GetLateSpecialCycles comes from but for the position, the pattern (the players'
    // entries, which the stretch stops' key holds with the masks' id) and the tags of the
    // players' pages (ArePlayerPagesPlain), kept by the writers of the state it is made from
    // (UpdateLateSpecialWord): equal words give equal late cycles at one position while the
    // stops' key and those pages' tags stay. Bits 2-5 the players' cycles (where their fetches
    // may take the short path, or latch nothing off the bus), 7, 10 and 16 as in
    // GetLateSpecialCycles; bit 8 cycle 8's, before cycle 7 from the NMI cycle 7 will latch, from
    // cycle 7 on from the one it latched; kLateWordHeld with the players' fetches
    // (GetLateHeldCycles) and kLateWordVBlankStart on line 248, which runs none late but the
    // players' cycles.
    uint32 GetLateSpecialWord() const { return mLateSpecialWord; }
    static constexpr uint32 kLateWordHeld = 1u << 24;
    static constexpr uint32 kLateWordVBlankStart = 1u << 31;
    // Whether the players' fetches read plain pages of ANTIC's view (GetPlayerFetchPages).
    bool ArePlayerPagesPlain() const {
        const uint32 pages = GetPlayerFetchPages();
        const uintptr* const table = mpOwnReadPageTable + (pages & 0xFF);
        uintptr tags = table[0] | table[1];
        if (pages >> 8 == 4)
            tags |= table[2] | table[3];
        return !(tags & kOwnPageTagged);
    }

    // Of the late special cycles, those in which ANTIC holds the CPU: the players' fetches of
    // cycles 2-5, on lines with player DMA.
    uint32 GetLateHeldCycles() const { return mLateHeldCycles; }
    // The pages of ANTIC's view the players' fetches read (first page, and the count in bits
    // 8-15): two pages in double-line resolution, four in single-line.
    uint32 GetPlayerFetchPages() const { return mPlayerFetchPages; }
    // What GetPlayerFetchPages comes from (PMBASE and the resolution), as one word.
    uint32 GetPlayerFetchKey() const { return mPlayerFetchKey; }

    // Rebuilds the DMA pattern when its cache key changed.
    void UpdateDMAPattern();
    // The same where the playfield DMA enable (or the mode, at the first vertical-blank line's
    // cycle 7) alone changed since the pattern was made: its key is the last one's with the
    // enable's bit flipped while the mode is the same (an empty key stays).
    void UpdateDMAPatternForEnable();

    void OnScheduledEvent(uint32 id) override;

    // ---- registers ---------------------------------------------------------------------------
    uint8 ReadByte(uint8 reg) const;
    void WriteByte(uint8 reg, uint8 value);
    // The stored value of a write register, or -1 for the others.
    sint32 ReadBackWriteRegister(uint8 reg) const;
    void GetRegisterState(QVAnticRegisterState& state) const;

    void QueueRegisterUpdate(uint32 delay, uint8 reg, uint8 value);
    void ExecuteQueuedUpdates();

    // From the light pen port: the current beam position (with the half-colour-clock bit), or
    // an explicit one.
    void SetLightPenPosition(bool halfClock);
    void SetLightPenPosition(sint32 horizontal, sint32 vertical);

    // FNV-1a over the beam, the registers and the display-list position; never 0.
    uint32 GetNetplayDeterminismFingerprint() const;

    // ---- save states -------------------------------------------------------------------------------
    // A QVSaveStateAntic with its internal record, one reference.
    void SaveState(IQVObjectState** out);
    // Null loads a zeroed ANTIC; a record of another type throws QVSerializationCastException,
    // a value out of range QVInvalidSaveStateException (and nothing changes).
    void LoadState(const IQVObjectState* state);
    // The older chunked form: registers the handlers of the two "ANTC" chunks and of the end.
    void BeginLoadState(QVSaveStateReader& reader);

    // Null stops recording. The output is not owned.
    void SetTraceContext(IQVAnticTraceOutput* output) { mpTraceOutput = output; }

    // Debugger console dumps.
    void DumpStatus() const;
    void DumpDMALineBuffer() const;
    void DumpDMAPattern() const;
    void DumpDMAActivityMap() const;

    // Shortcuts of ANTIC's line work: cycles 6 (the first byte of a display-list address,
    // phantom player bytes) and 112 (the next mode line's early fetches) are special only on
    // lines that have work there, cycle 10 only on lines with fetches in cycles 10-15 (its work
    // done later, before anything can see it), the fetch window of cycle 1 is kept from the line before
    // while its inputs stay, GTIA's request at the line end finds the line handed over, and the
    // player and missile fetches from plain pages take a short path. Off, every line does all
    // of it the general way, as a reference for tests.
    void SetLineShortcutsEnabled(bool enabled);

    // 0 off, 1 DMA timing map (which cycles held the bus, one row per line).
    void SetAnalysisMode(uint8 mode) {
        mAnalysisMode = mode;
        UpdatePlainOwnFetches();
    }
    uint8 GetAnalysisMode() const { return mAnalysisMode; }
    const uint8* GetActivityMapRow(uint32 y) const { return mActivityMap[y]; }

    const DLHistoryEntry* GetDLHistory() const { return mDLHistory; }

    // ---- playfield -------------------------------------------------------------------------------
    void UpdatePlayfieldTiming();
    void LatchPlayfieldEdges();
    void UpdateCurrentCharRow();
    void UpdateFont();
    void Decode(int offset);
    // Decodes and hands GTIA every playfield cycle up to x + offset. Before the fetch window and
    // the display window open (GTIA's request at the line start) there is nothing to decode or
    // hand over: that case returns here, inlined into the caller, and only a line without
    // playfield moves its display counter on. At the line end, GTIA's request repeats the one
    // AdvanceScanline has just made and returns here as well.
    void SyncWithGTIA(int offset) {
        CatchUpLineStart();
        SyncWithGTIAAfterLineStart(offset);
    }
    // The same where cycle 10's work is done (CatchUpLineStart).
    void SyncWithGTIAAfterLineStart(int offset) {
        const sint32 x = (sint32)mX + offset;
        if (x < (sint32)mPFDisplayStart && x <= (sint32)mPFDMAStart && !mPFAbnormalDMAPattern) {
            if (mPFDisplayEnd <= mPFDisplayStart && (sint32)mPFDisplayCounter <= x)
                mPFDisplayCounter = (uint32)(x + 1);
            return;
        }
        // GTIA's own request at the line end finds the line handed over already.
        if (mbLineEndSynced)
            return;
        SyncWithGTIAPending(offset);
    }
    void SyncWithGTIAPending(int offset);

    // ---- read by the simulator and the debugger ----------------------------------------------
    uint8 GetDMACTL() const { return mDMACTL; }
    uint8 GetNMIST() const { return mNMIST; }
    uint8 GetNMIEN() const { return mNMIEN; }
    uint16 GetDLIST() const { return mDLIST; }
    // The beam: machine cycles since the start of the scanline, and the scanline.
    uint32 GetBeamX() const { return mX; }
    uint32 GetBeamY() const { return mY; }
    uint8 GetDLControl() const { return mDLControl; }
    // Whether the mode line under way has read its instruction but not yet the screen address
    // the instruction loads (the bytes of cycles 6 and 7); its history entry holds the address
    // the previous line left until then.
    bool IsPFAddressLoadPending() const {
        return mbDLExtraLoadsPending && (mDLControl & 15) >= 2 && (mDMACTL & 0x20);
    }
    uint32 GetRowCounter() const { return mRowCounter; }
    uint32 GetVBlankCounter() const { return mVBlankCounter; }
    bool IsPlayfieldDMAEnabled() const { return mbPFDMAEnabled; }
    const uint8* GetDecodeBuffer() const { return mPFDecodeBuffer; }
    // Unhalted CPU cycles at a scheduler time: WSYNC and DMA halts removed.
    uint32 GetUnhaltedCycle(uint32 now) const {
        return mWSyncActive ? now - (mWSyncBase + mX) : now - (mHaltedCycles + mWSyncHaltedTotal);
    }

    // Executes the fetch action of one cycle (step 5 of the loop). read(address) is ANTIC's
    // view of memory; side-effect-only reads need only touch pages served by handlers.
    template<class Reader>
    __attribute__((always_inline)) void ExecuteAction(uint8 action, Reader& read);

    // ---- state the cycle loop reads and updates directly ----------------------------------------
    uint32 mX = 0;
    uint32 mY = 0;
    uint32 mFrame = 0;
    uint32 mScanlinesPerFrame = 262;
    uint32 mFrameStartTime = 0;
    uint32 mHaltedCycles = 0;
    uint32 mWSyncHaltedTotal = 0;
    uint32 mWSyncBase = 0;
    uint8 mWSyncActive = 0;  // 0 or 1; the loop ORs it into the action

    alignas(16) uint8 mDMAPattern[128] = {};

    // The pattern as the cycle loop's CPU stretches read it, kept with it. mStretchStops has
    // bit c for every cycle c that a stretch cannot run: a special cycle, or any action but a
    // free cycle, a refresh and a screen-data or character fetch. The others have bit 127 - c
    // for cycle c, whatever the special flag: held cycles (bit 0 of the action), character
    // fetches (action 5) and screen-data fetches (action 3). Before the first pattern every
    // cycle stops a stretch.
    alignas(16) QVAnticCycleMask mStretchStops = ~(QVAnticCycleMask)0;
    // Cycles 0..63 (bit c) whose action is a free cycle or a refresh, whatever their flag.
    uint64 mStretchQuietCycles = 0;
    QVAnticCycleMask mStretchHolds = 0;
    QVAnticCycleMask mStretchChars = 0;
    QVAnticCycleMask mStretchScreens = 0;
    // The set of masks above and mStretchStopsBase: every set made gets an id of its own, kept
    // with it in the pattern cache, so that equal ids mean equal masks (0: the masks before the
    // first pattern). mStretchStopsKey stands for mStretchStops likewise: the id of the base it
    // was made from, shifted left by 5, with the flags of the cycles that come and go.
    uint64 mStretchMasksId = 0;
    uint64 mStretchStopsKey = 0;

    uint32 mPFRowDMAPtrBase = 0;     // multiple of 4 KB
    uint16 mPFRowDMAPtrOffset = 0;   // only the low 12 bits address memory
    uint32 mPFCharFetchPtr = 0;
    uint32 mCharCodeMask = 0x7F;
    uint32 mPFDataWrite = 0;
    uint32 mPFDataRead = 0;
    uint32 mPFCharWrite = 0;

    uint8* mpDataBus = nullptr;
    // The data bus byte or a constant 0xFF, by hardware model (set by the simulator).
    const uint8* mpDataBus2 = nullptr;

    alignas(16) uint8 mPFDataBuffer[128] = {};
    alignas(16) uint8 mPFCharBuffer[128] = {};

private:
    static constexpr uint32 kEventIdUpdate = 1;
    static constexpr uint32 kEventIdWSync = 2;
    static constexpr uint32 kEventIdResetNMI = 3;
    // Cache key of every pattern without fetches; no real key reaches it (the start and end
    // fields never exceed 121).
    static constexpr uint32 kEmptyPatternKey = 0x00FFFF00;

    uint32 PFAddress() const { return mPFRowDMAPtrBase + (mPFRowDMAPtrOffset & 0xFFF); }
    uint32 CharAddress(uint8 code) const { return ((code & mCharCodeMask) << 3) + mPFCharFetchPtr; }
    // The character code at the data read position (0xFF at positions 48..63).
    uint8 WrappedCharCode() const {
        return mPFDataRead - 48 < 16 ? 0xFF : mPFDataBuffer[mPFDataRead & 127];
    }
    static uint32 NextWrapped(uint32 pos) { return pos + 1 == 63 ? 0 : pos + 1; }

    // ANTIC's own fetch in a special cycle; in cycles 1..7 an abnormal playfield or character
    // fetch of the same cycle ANDs its address in.
    uint8 ReadOwn(uint32 address);
    // ReadOwn for a cycle whose pattern entry is known: a plain page without a conflicting fetch
    // is read in place (ReadOwnAt(address, mDMAPattern[mX]) is ReadOwn(address)).
    uint8 ReadOwnAt(uint32 address, uint8 entry) {
        if (!(entry & (kActionPlayfield | kActionCharacter)) && mpOwnReadPageTable) {
            address &= 0xFFFF;
            const uintptr page = mpOwnReadPageTable[address >> 8];
            if (!(page & kOwnPageTagged)) {
                const uint8 v = *((const uint8*)page + address);
                *mpDataBus = v;
                return v;
            }
        }
        return ReadOwn(address);
    }

    // The special cycles' handlers, each returning the cycle's action; AdvanceSpecial calls
    // them through a table by cycle (a handler that only returns the entry for the cycles
    // without fixed work). Each handler becomes the body of its table entry (those defined in
    // antic.cpp are inlined there; cycle 1's, in anticdisplaylist.cpp, is reached by a jump),
    // so each saves only the registers it needs; the general cases of the short paths stay out
    // of line.
    using SpecialCycleHandler = uint8 (*)(QVAnticEmulator&);
    struct SpecialCycleTable {
        SpecialCycleHandler mHandlers[128];
    };
    static const SpecialCycleTable kSpecialCycles;
    static constexpr SpecialCycleTable MakeSpecialCycleTable();
    template<uint8 (QVAnticEmulator::*kHandler)()>
    __attribute__((hot)) static uint8 CallSpecialCycle(QVAnticEmulator& antic) {
        return (antic.*kHandler)();
    }
    __attribute__((always_inline)) uint8 SpecialCycleEntry();
    uint8 OwnFetchAction(uint8 entry);
    __attribute__((always_inline)) uint8 SpecialLineEnd();
    __attribute__((always_inline)) uint8 SpecialCycle0();
    __attribute__((noinline)) uint8 SpecialCycle0Missiles();  // all cases of cycle 0
    __attribute__((noinline)) uint8 SpecialCycle1();
    __attribute__((noinline)) uint8 SpecialPlayerCycle();  // cycles 2..5
    // The tag bit of a page entry (QVCPUEmulatorMemory::kPageTagged).
    static constexpr uintptr kOwnPageTagged = 1;
    // Whether cycles 2-5 may run late (GetLateSpecialCycles) by the word (GetLateSpecialWord).
    bool AreLatePlayerCycles(uint32 word) const {
        if (!(word & 0x3C))
            return false;
        // Nothing but the special flag in the entries: no playfield or character fetch meets
        // them.
        uint32 entries;
        memcpy(&entries, mDMAPattern + 2, sizeof entries);
        if (entries != 0x80808080u)
            return false;
        // The fetches' short path (SpecialPlayerFetch) reads plain pages.
        return !(word & kLateWordHeld) || ArePlayerPagesPlain();
    }
    // Makes GetLateSpecialWord again (out of line: its writers run a few times a frame).
    __attribute__((noinline)) void UpdateLateSpecialWord();
    // Its bit 8 from the state (the position before or from cycle 7 included).
    uint32 GetLateCycle8() const {
        uint8 pending = mPendingNMIs;
        if (mX < 7) {
            // Before cycle 7 the DLI it will latch: the instruction's DLI bit first, without which
            // nothing else matters.
            pending = 0;
            if (mDLControl & 0x80) {
                const uint8 vscroll = mbVScroll2Latched ? mLatchedVScroll2 : mVSCROL;
                pending = mRowCounter == GetRowStop(vscroll) ? 0x80 : 0;
            }
        }
        return pending & (mNMIEN | mEarlyNMIEN) ? 0 : 1u << 8;
    }
    // A phantom byte of the line takes the bits of `mask` off the word until the line's end,
    // which gives them back (mLatePhantomLoss).
    void TakeLatePhantomBits(uint32 mask) {
        mLatePhantomLoss |= mLateSpecialWord & mask;
        mLateSpecialWord &= ~mask;
    }
    // The players' fetches of cycles 2-5 in late (RunLateSpecialCycles); kAll where late holds
    // all four.
    template<bool kAll>
    void RunLatePlayerFetches(uint32 late, uint32 x, sint32 countdown);
    // The late cycles of most lines (after cycle 1: the players' cycles, 7, 8 and 16).
    static constexpr uint32 kLateOrdinaryLine = 0x3Cu | 1u << 7 | 1u << 8 | 1u << 16;
    // Those of a line with the players' fetches (GetLateHeldCycles) and of one without: the
    // line's form (mpRunLateOrdinaryLine) is kept where the held cycles change.
    template<bool kHeld>
    void RunLateOrdinaryLine();
    __attribute__((hot)) static void RunLateOrdinaryLineHeld(QVAnticEmulator& antic);
    __attribute__((hot)) static void RunLateOrdinaryLineFree(QVAnticEmulator& antic);
    void RunLateSpecialCyclesGeneral(uint32 late);
    // Player kPlayer's fetch (cycle 2 + kPlayer) from a plain page without a conflicting fetch
    // or the activity map (mbPlainOwnFetches); SpecialPlayerCycle does every other case.
    template<uint32 kPlayer>
    __attribute__((always_inline)) uint8 SpecialPlayerFetch();
    __attribute__((always_inline)) uint8 SpecialCycle6();
    __attribute__((always_inline)) uint8 SpecialCycle7();
    __attribute__((always_inline)) uint8 SpecialCycle8();
    __attribute__((always_inline)) uint8 SpecialCycle9();
    __attribute__((always_inline)) uint8 SpecialCycle10();
    // Cycle 10's work (buffer clears, GTIA's VBLANK, the display counters). On lines where no
    // fetch falls in cycles 10-15 (a line shortcut) cycle 10 is not special: the work is owed
    // from cycle 10 on (mLineStartDue) and done at cycle 16 or by the first thing before it that
    // could see it (a hand-off to GTIA, a register write, a save state).
    void LineStartWork();
    __attribute__((always_inline)) void LineStartWorkInline();
    void CatchUpLineStart() {
        if (mX >= mLineStartDue) [[unlikely]]
            LineStartWork();
    }
    // Cycle 112's enable of the next mode line's fetches where cycles 112 to 114 and the next
    // line's cycle 0 hold no fetch either way (IsFetchEnableOwable, a line shortcut): nothing
    // before the line end reads it but a register write or a save state, so cycle 112 is not
    // special there; the enable is owed from cycle 112 on (mFetchEnableDue) and done by the first
    // of them or the line end. The pattern takes it at the next cycle 1 or pattern update.
    void CatchUpFetchEnable() {
        if (mX >= mFetchEnableDue) [[unlikely]]
            FetchEnableWork();
    }
    void FetchEnableWork();
    // The work owed on the line so far: cycle 10's and cycle 112's.
    void CatchUpLineWork() {
        CatchUpLineStart();
        CatchUpFetchEnable();
    }
    __attribute__((always_inline)) uint8 SpecialCycle16();
    __attribute__((always_inline)) uint8 SpecialCycle105();
    __attribute__((always_inline)) uint8 SpecialCycle112();
    // The pattern holds no fetches whether cycle 112 enables the next mode line's or not: no
    // fetch window and no abnormal DMA (a line shortcut).
    bool IsFetchEnableQuiet() const {
        return mbLineShortcuts & (mPFDMAStart >= mPFDMAVEnd) & !mPFAbnormalDMAPattern &
               (mPatternCacheKey == kEmptyPatternKey);
    }
    // Cycles 112 to 114 and the next line's cycle 0 hold no fetch whether cycle 112 enables the
    // next mode line's fetches or not, so nothing reads the enable before the line end but a
    // register write or a save state (a line shortcut): no abnormal DMA, and no fetch window or
    // one that carries none past cycle 108 (mbPFWindowCarriesNone). A pattern that follows the
    // enable takes it at the next cycle 1 or pattern update (FetchEnableWork leaves it): until
    // then it differs from the enabled one only before cycle 112.
    bool IsFetchEnableOwable() const {
        return mbLineShortcuts & !mPFAbnormalDMAPattern & ((mPFDMAStart >= mPFDMAVEnd) | mbPFWindowCarriesNone);
    }

    uint32 GetRowStop(uint8 vscroll) const { return mbRowStopUseVScroll ? vscroll : (mRowCount - 1) & 15; }
    uint8 GetRate() const;
    bool FetchInstruction();          // cycle 1
    bool StartModeLine(DLHistoryEntry& history);
    bool FetchExtraDLByte(bool high); // cycles 6 and 7
    void LatchNMIs();                 // cycle 7
    void ResetBufferPositions();
    __attribute__((always_inline)) void AdvanceScanline();
    __attribute__((always_inline)) bool HandOffLineEnd();
    // The line end's step to the next line where that is line 0-8 or 248 on (the frame's end,
    // the players' and missiles' DMA lines, the vertical blank).
    __attribute__((noinline)) void AdvanceScanlineEdge();
    void AdvanceFrame();
    // At the end of a line whose playfield DMA ran on past its window (or was cut off before its
    // end), the fetch clock keeps running into the next line; 114 cycles move its phase by 2.
    void CarryAbnormalDMA() {
        mPFEndingDMAPattern = 0;
        if ((mDLControl & 15) < 2)
            return;
        // The common line (a line shortcut): no abnormal DMA before, no edge latched, a window of
        // whole turns of the fetch clock (start and end in the same phase; modes 8 and up move
        // the start by 6 and the end by -2, keeping it) that ends before cycle 109, so no fetch
        // runs on into the next line.
        if (mbPFWindowCarriesNone && !mPFAbnormalDMAPattern && !(mPFDMALatchedStart | mPFDMALatchedVEnd))
            return;
        CarryAbnormalDMAGeneral();
    }
    void CarryAbnormalDMAGeneral();
    // The cache key of the pattern the state gives.
    __attribute__((always_inline)) uint32 GetDMAPatternKey() const;
    // The pattern of a new cache key: from the cache, or built and kept there.
    void TakeDMAPattern(uint32 key);
    void BuildDMAPattern(uint8 mode);
    void BuildStretchMasks();
    void UpdateStretchStops() {
        const uint8* const p = mDMAPattern;
        const uint32 flags = (uint32)(p[6] >> 7) | (uint32)(p[9] >> 7) << 1 | (uint32)(p[10] >> 7) << 2 |
                             (uint32)(p[105] >> 7) << 3 | (uint32)(p[112] >> 7) << 4;
        mStretchStops = mStretchStopsBase | kQVAnticTransientStops.mStops[flags];
        mStretchStopsKey = mStretchMasksId << 5 | flags;
    }
    void SetTransientSpecialCycles();
    __attribute__((always_inline)) void ApplyTransientSpecialCycles();
    // x: the cycle (mX), a constant where the caller knows it.
    __attribute__((always_inline)) uint8 GetLineSpecialFlags(uint32 x);
    void UpdateLineSpecialCycles();
    // The same inlined, for cycle 1's instruction fetch, which runs it on every line.
    __attribute__((always_inline)) void UpdateLineSpecialCyclesInline(uint32 x);
    void UpdateActivityMapRow();
    void RaiseNMI();
    void ScheduleResetNMI();
    void OnWSyncEvent();
    void WriteDMACTL(uint8 value);
    void WriteHSCROL(uint8 value);
    void DecodeAbnormal(uint32 c, uint32 t);
    void DecodeTo(int offset);
    // Modes other than 2 and mode 2's descender rows (mode 2 goes to its vector decode).
    void DecodeNormal(uint32 c, uint32 t);
    void DecodePreWindow(uint32 c, uint32 t);
    void ApplyState(const QVSaveStateAntic& s, const QVSaveStateAnticInternal& in, const uint8* data,
                    const uint8* chars, const uint8* decode);
    void EndLoadStateInternal();
    void SaveRegisters(QVSaveStateAntic& s) const;
    void LoadStateArch(QVSaveStateReader& reader);
    void LoadStatePrivate(QVSaveStateReader& reader);
    void EndLoadState(QVSaveStateReader& reader);
    void FreeOldLoad();
    void TraceFrame();

    // Collaborators.
    QVAnticEmulatorConnections* mpConnections = nullptr;
    QVGTIAEmulator* mpGTIA = nullptr;
    QVScheduler* mpScheduler = nullptr;
    IQVSimulatorEventManager* mpEventManager = nullptr;
    QVEvent* mpEventUpdate = nullptr;
    QVEvent* mpEventWSync = nullptr;
    QVEvent* mpEventResetNMI = nullptr;
    const uintptr* mpOwnReadPageTable = nullptr;

    // Registers.
    uint8 mDMACTL = 0;
    uint8 mCHACTL = 0;
    uint16 mDLIST = 0;
    uint8 mHSCROL = 0;
    uint8 mVSCROL = 0;
    uint8 mPMBASE = 0;
    uint8 mCHBASE = 0;
    uint8 mNMIEN = 0;
    uint8 mNMIST = 0x1F;
    // What DMACTL, PMBASE and the line give the line's DMA (8-247 the lines with player and
    // missile DMA), kept by the writers of the three (UpdateLineDMAFlags): GetLateHeldCycles
    // (0x3C with player DMA, else 0), the missiles' fetch of cycle 0 (whether, and its address
    // as mMissileBase + (y >> mMissileShift)), the players' pages (GetPlayerFetchPages and
    // GetPlayerFetchKey) and what the line end arms (mbDLByteToGTIAArmed: display-list DMA
    // alone).
    uint8 mLateHeldCycles = 0;
    // GetLateSpecialWord, and the bits the line's phantom bytes took off it.
    uint32 mLateSpecialWord = 0x3Cu | 1u << 7 | 1u << 8 | 1u << 10 | 1u << 16;
    uint32 mLatePhantomLoss = 0;
    void (*mpRunLateOrdinaryLine)(QVAnticEmulator&) = &RunLateOrdinaryLineFree;
    bool mbMissileDMALine = false;
    // The missiles' fetch of the line on its short path (mbMissileDMALine and mbPlainOwnFetches).
    bool mbMissileShortFetch = false;
    bool mbDLByteToGTIAArmedLine = false;
    uint8 mMissileShift = 1;
    uint32 mMissileBase = 0x180;
    uint32 mPlayerFetchPages = 2 | 2u << 8;
    uint32 mPlayerFetchKey = 0;
    // Out of line: it runs a few times a frame.
    __attribute__((noinline)) void UpdateLineDMAFlags();
    uint8 mPENH = 0;
    uint8 mPENV = 0;

    // Beam and frame.
    uint32 mPolarityLine = 251;
    uint32 mVBlankCounter = 0;

    // NMIs and WSYNC.
    uint8 mPendingNMIs = 0;
    uint8 mEarlyNMIEN = 0;
    uint8 mEarlyNMIEN2 = 0;
    bool mbDeferredNMI = false;
    sint32 mWSyncPending = 0;
    uint8 mHeldBusValue = 0;

    // Display list.
    uint16 mDLISTLatch = 0;
    uint8 mDLControl = 0;
    uint8 mDLControlPrev = 0;
    uint8 mDLNext = 0;
    bool mbDLActive = false;
    bool mbDLExtraLoadsPending = false;
    bool mbDLDMAEnabledInTime = false;
    uint32 mRowCounter = 0;
    uint32 mRowCount = 1;
    bool mbRowStopUseVScroll = false;
    bool mbRowAdvance = false;
    uint8 mLatchedVScroll = 0;
    uint8 mLatchedVScroll2 = 0;
    // mLatchedVScroll2 already holds this line's VSCROL of cycle 6 (cycle 6 ran as a special
    // cycle, or VSCROL was written in it); otherwise cycle 7 latches VSCROL.
    bool mbVScroll2Latched = false;
    // The cycle from which cycle 10's work is owed on this line, or kLineStartDone once done.
    static constexpr uint32 kLineStartDone = ~0u;
    uint32 mLineStartDue = 10;
    // 112 while cycle 112's enable of the next mode line's fetches is owed on this line
    // (CatchUpFetchEnable), else kLineStartDone.
    uint32 mFetchEnableDue = kLineStartDone;
    bool mbLineShortcuts = true;
    // Line shortcuts on, a page table for ANTIC's own fetches and no activity map: the player
    // and missile fetches may read plain pages on their short path.
    bool mbPlainOwnFetches = false;
    void UpdatePlainOwnFetches() {
        mbPlainOwnFetches = mbLineShortcuts && mpOwnReadPageTable && mAnalysisMode != 1;
        mbMissileShortFetch = mbMissileDMALine && mbPlainOwnFetches;
        UpdateLateSpecialWord();
    }
    // Set while GTIA ends the line that AdvanceScanline has just handed over (line shortcuts).
    bool mbLineEndSynced = false;
    bool mbHScrollEnabled = false;
    bool mbHScrollDelay = false;
    uint32 mPFHScrollDMAOffset = 0;

    // Playfield window and decode.
    uint8 mPFWidth = 0;
    uint8 mPFFetchWidth = 0;
    uint32 mPFDisplayStart = 110;
    uint32 mPFDisplayEnd = 110;
    uint32 mPFDMAStart = 114;
    uint32 mPFDMAVEnd = 114;
    uint32 mPFDMAEnd = 114;
    // The line shortcuts on, a playfield width and a fetch window of whole turns of the fetch clock
    // that ends before cycle 109 (CarryAbnormalDMA), kept where the window, the width or the
    // shortcuts change (UpdatePlayfieldTiming, SetLineShortcutsEnabled).
    bool mbPFWindowCarriesNone = false;
    void UpdatePFWindowCarry() {
        mbPFWindowCarriesNone = mbLineShortcuts && mPFWidth && mPFDMAStart <= 113 && mPFDMAVEnd < 109 &&
                                !((mPFDMAVEnd - mPFDMAStart) & 7);
    }
    uint32 mPFDMALatchedStart = 0;
    uint32 mPFDMALatchedVEnd = 0;
    uint32 mPFDMALatchedEnd = 0;
    sint32 mPFDMALastCheckX = 0;
    bool mbPFDMAEnabled = false;
    bool mbPFDMAActive = false;
    uint32 mCharBase40 = 0;
    uint32 mCharBase20 = 0;
    uint8 mInverseMask = 0;
    uint8 mBlankMask = 0xFF;
    uint8 mPFPushMode = 0;
    bool mbPFHiresMode = false;
    uint32 mPFPushCycleMask = 0;
    sint32 mPFWidthShift = 0;
    uint32 mPFDisplayCounter = 0;
    uint32 mPFDecodeCounter = 1;
    // The decode's output since the last clear lies below its counter's cycle + 6 (none while the
    // counter is still 1); the other writers (the vertical blank's hires pattern, a loaded state,
    // a decode counter set back) raise this to a counter their bytes lie below likewise, so that
    // the line start clears only what was written (mPFDecodeCounter | this is their bound).
    uint32 mPFDecodeWrittenTo = 0;
    uint32 mPFDecodeOffset = 0;
    uint32 mPFDecodeCharOffset = 0;
    uint8 mPFAbnormalDMAPattern = 0;
    uint8 mPFEndingDMAPattern = 0;
    uint8 mPFAbnormalDecodePattern = 0;
    uint8 mPFAbnormalDecodeShifter = 0;
    uint8 mPFDMAAbnormalCharInv = 0;
    bool mbPFPushed = false;

    // Abnormal and phantom player/missile DMA.
    bool mbPhantomPlayerDMA = false;
    bool mbPhantomFromDL = false;
    bool mbDLByteToGTIAArmed = false;
    bool mbMissileDMADisabledLate = false;

    // Field polarity detector.
    bool mbFieldPolarityArmed = false;
    uint32 mFieldPolarityDMAOffCycle = 0;

    uint32 mPatternCacheKey = ~0u;
    // mStretchStops without the cycles whose special flag comes and goes (6, 9, 10, 105, 112):
    // those stop a stretch by their action alone here, and UpdateStretchStops adds their flags.
    QVAnticCycleMask mStretchStopsBase = ~(QVAnticCycleMask)0;
    // The flags UpdateLineSpecialCycles last gave cycles 6, 10 and 112 (bits 0-2), 0xFF after a
    // new pattern.
    uint8 mLineSpecialFlags = 0xFF;
    // The pattern has fetches in cycles 10-15 (kept with it).
    bool mbPatternEarlyFetches = false;
    // The inputs of the last line's fetch window at cycle 1, while neither it nor the pattern
    // changed since and the line shortcuts are on; ~0u otherwise.
    uint32 mLineTimingKey = ~0u;

    // Patterns built before, by cache key (no real key is ~0u), replaced in turn; the flags of the
    // five cycles that come and go are clear in them (ApplyTransientSpecialCycles sets them).
    static constexpr uint32 kPatternCacheSize = 4;
    // The entries' keys, compared all at once.
    alignas(16) uint32 mPatternCacheKeys[kPatternCacheSize] = {~0u, ~0u, ~0u, ~0u};
    struct PatternCacheEntry {
        uint8 mAbnormalDecodePattern = 0;
        uint8 mPattern[128] = {};
        QVAnticCycleMask mStopsBase = ~(QVAnticCycleMask)0;
        uint64 mQuietCycles = 0;
        bool mbEarlyFetches = false;
        QVAnticCycleMask mHolds = 0;
        QVAnticCycleMask mChars = 0;
        QVAnticCycleMask mScreens = 0;
        uint64 mMasksId = 0;
    };
    PatternCacheEntry mPatternCache[kPatternCacheSize];
    // The id the next set of stretch masks gets (mStretchMasksId).
    uint64 mNextStretchMasksId = 1;
    uint8 mPatternCacheNext = 0;

    kqfastvector<QueuedRegisterUpdate> mRegisterUpdates;
    uint32 mRegisterUpdateHead = 0;

    uint8 mAnalysisMode = 0;

    IQVAnticTraceOutput* mpTraceOutput = nullptr;
    nsAnticSaveState::OldLoad* mpOldLoad = nullptr;  // during a load of the older form

    // Display cycles 0..239, with slack for the 16-byte vector stores of the mode 2 decode.
    alignas(16) uint8 mPFDecodeBuffer[256] = {};

    DLHistoryEntry mDLHistory[kMaxScanlines] = {};
    uint8 mActivityMap[kMaxScanlines][kCyclesPerLine] = {};
};

// Cycles 6, 10 and 112 follow the state their work depends on; this runs again whenever that state
// changes before them (the instruction fetch of cycle 1, a jump's row count, a VSCROL write, and
// every pattern rebuild or load through SetTransientSpecialCycles). The stretch stops follow the
// flags it changes (a new pattern's have their own update).
// The flags UpdateLineSpecialCycles gives cycles 6, 10 and 112 (bits 0-2, mLineSpecialFlags), and
// with them whether cycle 112's enable is owed (mFetchEnableDue).
inline uint8 QVAnticEmulator::GetLineSpecialFlags(uint32 x) {
    const bool all = !mbLineShortcuts;
    // Cycle 6: the first byte of a jump or screen address, phantom player bytes.
    const bool at6 = all | mbDLExtraLoadsPending | mbPhantomFromDL | mbPhantomPlayerDMA;
    // Cycle 112: a mode line's last row, where the next line's fetches may start early. Where its
    // cycles hold no fetch either way (IsFetchEnableOwable), the enable is owed instead
    // (CatchUpFetchEnable); not from cycle 112 on, where it was done or never due (a state loaded
    // there was saved with it done).
    const bool rowEnd = (mRowCounter == GetRowStop(mLatchedVScroll)) & !mbPFDMAEnabled;
    bool at112 = all | rowEnd;
    mFetchEnableDue = kLineStartDone;
    if (rowEnd && x < 112 && IsFetchEnableOwable()) {
        at112 = false;
        mFetchEnableDue = 112;
    }
    // Cycle 10: the buffer clears must come before any fetch of cycles 10-15.
    const bool at10 = all | mbPatternEarlyFetches;
    return (uint8)((uint32)at6 | (uint32)at10 << 1 | (uint32)at112 << 2);
}

// Cycles 6, 10 and 112 follow the state their work depends on; this runs again whenever that state
// changes before them (the instruction fetch of cycle 1, a jump's row count, a VSCROL write, and
// every pattern rebuild or load through SetTransientSpecialCycles). The stretch stops follow the
// flags it changes (a new pattern's have their own update).
inline void QVAnticEmulator::UpdateLineSpecialCyclesInline(uint32 x) {
    const uint8 flags = GetLineSpecialFlags(x);
    // Mostly as the line before left them: then so are the stretch stops.
    if (flags == mLineSpecialFlags)
        return;
    mLineSpecialFlags = flags;
    const bool at6 = flags & 1;
    const bool at10 = (flags >> 1) & 1;
    const bool at112 = flags >> 2;
    mDMAPattern[10] = (uint8)((mDMAPattern[10] & ~kActionSpecial) | (at10 ? kActionSpecial : 0));
    mDMAPattern[6] = (uint8)((mDMAPattern[6] & ~kActionSpecial) | (at6 ? kActionSpecial : 0));
    mDMAPattern[112] = (uint8)((mDMAPattern[112] & ~kActionSpecial) | (at112 ? kActionSpecial : 0));
    UpdateStretchStops();
}

// SetTransientSpecialCycles for a pattern just built or taken from the cache, whose five cycles
// that come and go have their flags clear: the flags are ORed in, and the stretch stops made from
// them without reading the pattern back.
inline void QVAnticEmulator::ApplyTransientSpecialCycles() {
    const uint32 line = GetLineSpecialFlags(mX);
    mLineSpecialFlags = (uint8)line;
    const uint32 at9 = mbDeferredNMI ? 1 : 0;
    const uint32 at105 = mWSyncActive ? 1 : 0;
    // Bit 0 for cycle 6, then 9, 10, 105 and 112 (kQVAnticTransientStops).
    const uint32 flags = (line & 1) | at9 << 1 | (line & 2) << 1 | at105 << 3 | (line & 4) << 2;
    mDMAPattern[6] |= (uint8)((line & 1) << 7);
    mDMAPattern[9] |= (uint8)(at9 << 7);
    mDMAPattern[10] |= (uint8)((line & 2) << 6);
    mDMAPattern[105] |= (uint8)(at105 << 7);
    mDMAPattern[112] |= (uint8)((line & 4) << 5);
    mStretchStops = mStretchStopsBase | kQVAnticTransientStops.mStops[flags];
    mStretchStopsKey = mStretchMasksId << 5 | flags;
}

// The action of one of cycles 0..7 in which ANTIC fetched for itself: a halt, or a virtual halt
// where the playfield fetch of the same cycle conflicts.
inline uint8 QVAnticEmulator::OwnFetchAction(uint8 entry) {
    if (mAnalysisMode == 1)
        mActivityMap[mY][mX] |= 1;
    return (uint8)(((entry & kActionConflict) ? 0x11 : 0x01) | (entry & 0x3F));
}

// The font row address of character modes 2..7.
inline void QVAnticEmulator::UpdateCurrentCharRow() {
    const uint32 mode = mDLControl & 15u;
    mCharCodeMask = 0x7F;
    if (mode - 2 >= 6)
        return;
    const uint32 reflect = (mCHACTL & 4) ? 7 : 0;
    // Modes 5 and 7 show each font row on two lines.
    const uint32 row = (mode & 1) && mode >= 5 ? mRowCounter >> 1 : mRowCounter & 7;
    if (mode >= 6) {
        mPFCharFetchPtr = (row ^ reflect) + mCharBase20;
        mCharCodeMask = 0x3F;
    } else {
        mPFCharFetchPtr = (row ^ reflect) + mCharBase40;
    }
}

template<class Reader>
__attribute__((always_inline)) inline void QVAnticEmulator::ExecuteAction(uint8 action, Reader& read) {
    uint8 v;
    // Character fetches are the most frequent action, refresh cycles the next.
    if (action == 5) [[likely]] {
        v = read(CharAddress(mPFDataBuffer[mPFDataRead++ & 127]));
        *mpDataBus = v;
        mPFCharBuffer[mPFCharWrite++ & 127] = v;
        return;
    }
    if (action <= 1)
        return;
    switch (action) {
        case 3:
        case 11:
            v = read(PFAddress());
            ++mPFRowDMAPtrOffset;
            *mpDataBus = v;
            mPFDataBuffer[mPFDataWrite & 127] = v;
            mPFDataWrite = action == 3 ? mPFDataWrite + 1 : NextWrapped(mPFDataWrite);
            break;

        case 13:
            v = read(CharAddress(WrappedCharCode()));
            mPFDataRead = NextWrapped(mPFDataRead);
            *mpDataBus = v;
            mPFCharBuffer[mPFCharWrite++ & 127] = v;
            break;

        case 15:
            v = read(PFAddress() & CharAddress(WrappedCharCode()));
            ++mPFRowDMAPtrOffset;
            mPFDataRead = NextWrapped(mPFDataRead);
            *mpDataBus = v;
            mPFDataBuffer[mPFDataWrite & 127] = v;
            mPFDataWrite = NextWrapped(mPFDataWrite);
            mPFCharBuffer[mPFCharWrite++ & 127] = v;
            break;

        case 18:
        case 19:
        case 26:
        case 27:
            mPFDataBuffer[mPFDataWrite & 127] = (action & 1) ? *mpDataBus2 : *mpDataBus;
            mPFDataWrite = action < 26 ? mPFDataWrite + 1 : NextWrapped(mPFDataWrite);
            ++mPFRowDMAPtrOffset;
            break;

        case 20:
        case 21:
        case 28:
        case 29:
            mPFDataRead = action < 28 ? mPFDataRead + 1 : NextWrapped(mPFDataRead);
            mPFCharBuffer[mPFCharWrite++ & 127] = (action & 1) ? *mpDataBus2 : *mpDataBus;
            break;

        case 30:
        case 31:
            v = (action & 1) ? *mpDataBus2 : *mpDataBus;
            mPFDataBuffer[mPFDataWrite & 127] = v;
            mPFDataWrite = NextWrapped(mPFDataWrite);
            mPFCharBuffer[mPFCharWrite++ & 127] = v;
            ++mPFRowDMAPtrOffset;
            mPFDataRead = NextWrapped(mPFDataRead);
            break;

        case 42:
        case 46:
            ++mPFRowDMAPtrOffset;
            break;

        case 43:
            (void)read(PFAddress());
            ++mPFRowDMAPtrOffset;
            break;

        case 45:
            (void)read(CharAddress(mPFDataBuffer[0]));
            break;

        case 47:
            (void)read(PFAddress() & CharAddress(mPFDataBuffer[0]));
            ++mPFRowDMAPtrOffset;
            break;

        case 50:
        case 51:
            ++mPFRowDMAPtrOffset;
            ++mPFDataWrite;
            break;

        case 52:
        case 53:
            ++mPFDataRead;
            ++mPFCharWrite;
            break;

        case 54:
        case 55:
            ++mPFRowDMAPtrOffset;
            ++mPFDataWrite;
            ++mPFDataRead;
            ++mPFCharWrite;
            break;

        case 58:
        case 59:
            ++mPFRowDMAPtrOffset;
            mPFDataWrite = NextWrapped(mPFDataWrite);
            break;

        case 60:
        case 61:
            mPFDataRead = NextWrapped(mPFDataRead);
            ++mPFCharWrite;
            break;

        case 62:
        case 63:
            ++mPFRowDMAPtrOffset;
            ++mPFCharWrite;
            mPFDataRead = NextWrapped(mPFDataRead);
            mPFDataWrite = NextWrapped(mPFDataWrite);
            break;

        default:  // 44: nothing
            break;
    }
}
