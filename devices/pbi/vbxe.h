// The core of the VBXE video board (FX core): 512 KB of local video memory, the 32 control
// registers in the I/O area, the two MEMAC windows through which the CPU and ANTIC see local
// memory, and the hook on the GTIA page through which the board notices a reset write.
//
// The local memory block is not owned here: the device allocates it, or hands over the
// machine's shared block. Every local address is 19 bits wide and wraps at $80000.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>
#include <chips/video/gtiavbxe.h>
#include <core/scheduler.h>
#include <machine/machinedevices.h>

#include <memory>

class IQVVBXETraceRows;
class QVConsoleOutput;
class QVSaveStateVbxe;
class QVIRQController;
class QVPaletteCorrector;
class QVMemoryLayer;
class QVMemoryManager;
class QVScheduler;

// What the extended display list had set on one scanline.
struct QVVBXEXDLHistoryEntry {
    // Bits 0-18 the entry's local address, 19-21 the overlay mode, 22 map on, 23 XDL active.
    uint32 mEntryWord = 0;
    // Bits 0-19 the overlay address, 20-31 its step, 32-51 the map address, 52-63 its step.
    uint64 mAddressWord = 0;
    uint8 mOverlayHScroll = 0;
    uint8 mOverlayVScroll = 0;
    uint8 mOverlayAttr = 0;      // as written: width, overlay palette, playfield palette
    uint8 mOverlayPriority = 0;  // as written
    // Bits 0-7 the character base / 2048, 8-12 cell width - 1, 13-17 cell height - 1,
    // 18-22 the map vertical scroll, 23-27 the map horizontal scroll.
    uint32 mMapWord = 0;

    bool operator==(const QVVBXEXDLHistoryEntry&) const = default;
};

// The memory cycles the display fetches took on one scanline, and what was left to the blitter.
struct QVVBXELineBandwidth {
    uint32 mXDLBytes = 0;
    uint32 mMapCycles = 0;
    uint32 mOverlayCycles = 0;
    sint32 mBlitterBudget = 0;
};

class QVVBXEEmulator final : public IQVGTIAVBXE, public IQVVBXECore, public IQVSchedulerCallback {
public:
    enum OverlayMode : uint8 { kOvMode_Off, kOvMode_LR, kOvMode_SR, kOvMode_HR, kOvMode_Text };
    enum OverlayWidth : uint8 { kOvWidth_Narrow, kOvWidth_Normal, kOvWidth_Wide };
    static constexpr uint32 kHistoryFirstLine = 8;
    static constexpr uint32 kHistoryLines = 240;
    // Memory cycles of the board per scanline: eight per machine cycle.
    static constexpr sint32 kCyclesPerLine = 912;

    static constexpr uint32 kLocalMemorySize = 0x80000;
    static constexpr uint32 kLocalAddressMask = kLocalMemorySize - 1;
    // The IRQ line bit of the blitter-done interrupt.
    static constexpr uint32 kIRQMask = 0x02;
    // Colour clocks of the overlay by width (narrow, normal, wide), end exclusive.
    static constexpr uint32 kOverlayBounds[3][2] = {{64, 192}, {48, 208}, {44, 212}};

    QVVBXEEmulator();
    ~QVVBXEEmulator();

    QVVBXEEmulator(const QVVBXEEmulator&) = delete;
    QVVBXEEmulator& operator=(const QVVBXEEmulator&) = delete;

    // Stores the services and cold-resets the board.
    void Init(QVIRQController* irq, QVMemoryManager* memory, QVScheduler* scheduler);
    void Shutdown();

    void SetMemory(void* memory) { mpMemory = static_cast<uint8*>(memory); }
    uint8* GetMemory() const { return mpMemory; }

    // The local memory is the machine's shared block: MINOR_REVISION reports it from $21 on.
    void SetSharedMemoryMode(bool shared) { mbSharedMemory = shared; }
    bool IsSharedMemoryMode() const { return mbSharedMemory; }

    // In a 5200 window A is fixed at $D800-$E7FF and the GTIA hook covers $C000-$CFFF.
    void Set5200Mode(bool enabled) override;
    bool Is5200Mode() const { return mb5200Mode; }

    // Page of the control registers: $D6, $D7, or 0 for none.
    void SetRegisterBase(uint8 page);
    uint8 GetRegisterBase() const { return mRegisterPage; }

    // 120, 124 or 126 (FX 1.20 ...).
    uint32 GetVersion() const;
    void SetVersion(uint32 version);

    void ColdReset();
    void WarmReset();

    void InitMemoryMaps();
    void ShutdownMemoryMaps();
    void UpdateMemoryMaps();

    // The register file, by the low byte of the CPU address. A negative read is not answered.
    sint32 ReadControl(uint8 offset) const;
    void WriteControl(uint8 offset, uint8 value);

    // Handler-table wrappers: reads are free of side effects and serve debug reads too; writes
    // are never consumed, so the layers below still see them.
    static sint32 StaticReadControl(void* thisPtr, uint32 address);
    static bool StaticWriteControl(void* thisPtr, uint32 address, uint8 value);
    static bool StaticGTIAWrite(void* thisPtr, uint32 address, uint8 value);

    // The local address a CPU address reaches through the windows, or -1.
    sint32 TryMapCPUAddressToLocal(uint16 address) const;

    // Palettes: 4 x 256 entries of $RRGGBB. Returns PSEL * 256 + CSEL.
    uint32 GetRawPaletteAndSEL(uint32* out) const;
    // GTIA's palette: copied into palette 0 while no program has written a palette entry. The
    // corrector (not owned) makes the drawn colours from the raw ones; all are recorrected.
    void SetDefaultPalette(const uint32* palette, QVPaletteCorrector* corrector) override;
    void RecorrectPalettes();
    // The colour drawn for entry index of palette n.
    uint32 GetCorrectedColor(uint32 n, uint8 index) const { return mCorrectedPalettes[n & 3][index]; }

    // GTIA's colour registers and PRIOR ($12-$1B) as the board sees them. A change queued at a
    // colour clock takes effect there; EndScanline applies what is still queued.
    struct RegisterChange {
        uint8 mPosition;
        uint8 mRegister;
        uint8 mValue;
    };
    void AddRegisterChange(uint8 position, uint8 reg, uint8 value) override;
    void SetRegisterImmediate(uint8 reg, uint8 value) override;
    void UpdateRegisters(const RegisterChange* changes, int count);
    void UpdateColorTable();
    // The colour-table entries the renderers use (24: by GTIA colour code), and PRIOR.
    const uint8* GetColorTable() const { return mpColorTable; }
    uint8 GetPRIOR() const { return mPRIOR; }
    // Renders the current scanline from the last rendered colour clock up to x (exclusive).
    // "active" false: the line has no playfield or player data.
    void RenderScanline(int x, bool active) override;
    // The priority and collision bytes of hires position h (0-443) of the current scanline,
    // for the overlay composition.
    uint8 GetPriorityByte(uint32 h) const { return mPriorityBytes[h][0]; }
    uint8 GetCollisionByte(uint32 h) const { return mPriorityBytes[h][1]; }
    uint32 GetQueuedRegisterChangeCount() const { return mRegisterChangeCount - mRegisterChangeNext; }
    // The combined playfield and overlay path for the common cases (on by default); off, every
    // span takes the general renderers and composition. For comparing the two.
    void SetFastRenderingEnabled(bool enabled) { mbFastRendering = enabled; }

    // Register-file state, for the renderers and the debugger.
    bool IsXDLEnabled() const { return mbXDLEnabled; }
    bool IsXColorEnabled() const { return mbXColor; }
    bool IsTransparencyEnabled() const { return mbTransparency; }
    bool IsTrans15Enabled() const { return mbTrans15; }
    uint32 GetXDLBaseAddress() const { return mXDLBaseAddr; }
    uint32 GetBlitListAddress() const { return mBlitListAddr; }
    uint8 GetColMask() const { return mColMask; }
    bool IsIRQEnabled() const { return mbIRQEnabled; }
    bool IsIRQPending() const { return mbIRQStatus; }
    // Priority register n (0-3) as the board keeps it: the nibble-swapped complement.
    uint8 GetPriorityRegister(uint32 n) const { return mPriority[n & 3]; }
    uint8 GetMemacControl() const { return mMemacControl; }
    uint8 GetMemacBankSel() const { return mMemacBankSel; }
    uint8 GetMemacBControl() const { return mMemacBControl; }

    // The frame's display program, driven by the video chip: BeginFrame at the first display
    // line, BeginScanline and EndScanline around every scanline, EndFrame at line 248.
    void BeginFrame(int colourMatching, bool dim) override;
    void EndFrame() override;
    void BeginScanline(uint32 scanline, uint32* output, const uint8* playfield, const uint8* hiresData,
                       bool hires) override;
    void EndScanline() override;
    // The light over hires positions [h0, h1) of the drawn row (0 without one), clipped to
    // 68-443: weights[h - h0] times the squared luma of h, saturating at INT32_MAX.
    sint32 SenseScanline(int h0, int h1, const uint8* weights) const override;

    // Lines 8-247 of the frame so far; out holds kHistoryLines entries.
    void GetXDLHistory(QVVBXEXDLHistoryEntry* out) const;
    const QVVBXELineBandwidth& GetLineBandwidth() const { return mLineBandwidth; }
    uint8 GetOverlayMode() const { return mOverlayMode; }
    uint8 GetOverlayWidth() const { return mOverlayWidth; }
    bool IsXDLActive() const { return mbXDLActive; }
    uint32 GetOverlayAddress() const { return mOverlayAddr; }
    uint32 GetMapAddress() const { return mMapAddr; }
    bool IsMapEnabled() const { return mbMapEnabled; }
    uint32 GetTextRow() const { return mTextRow; }
    uint32 GetMapRow() const { return mMapRow; }

    // Collision bits found by the overlay, in the board's internal (nibble-swapped) order.
    void AddCollisions(uint8 internalBits) { mColDetect |= internalBits; }

    // ---- the machine's view of the board, its trace rows and console dumps (vbxedump.cpp) ----
    IQVGTIAVBXE* GetGTIARenderer() override { return this; }
    uint8* GetLocalMemory() const override { return mpMemory; }
    // The recording's rows (not owned), or null while nothing records.
    void SetTraceRows(IQVVBXETraceRows* rows) { mpTraceRows = rows; }
    IQVVBXETraceRows* GetTraceRows() const { return mpTraceRows; }
    // The blitter as the status dump shows it: 0 idle, 1 loading, 2 running, 3 stopping; the
    // rows left and the budget while running; the cycles left until the stop time.
    struct BlitterStatus {
        uint8 mState = 0;
        uint32 mRowsLeft = 0;
        sint32 mBudget = 0;
        sint32 mStopDelay = 0;
    };
    BlitterStatus GetBlitterStatus() const;
    static void DumpBlitterStatus(const BlitterStatus& status);
    // The debugger console's dumps.
    void DumpStatus() const;
    void DumpXDL() const;
    void DumpXDLHistory(QVConsoleOutput& out) const;
    // From the blit list base when address is negative; at most 256 entries.
    void DumpBlitList(sint32 address, bool compact) const;
    bool IsBlitLoggingEnabled() const { return mbBlitLogging; }

    // The blitter (vbxeblitter.cpp). It works through a list of 21-byte blit control blocks in
    // local memory with the memory cycles the display leaves on each scanline; memory changes
    // at the start of the line that pays for them, BLITTER_BUSY and the interrupt follow the
    // modelled time.
    enum BlitterState : uint8 { kBlitState_Idle, kBlitState_Loading, kBlitState_Running, kBlitState_Stopping };
    static constexpr uint32 kBlitTraceColor = 0xA0FFC0;
    static constexpr const char* kModeNames[8] = {"Copy", "Overlay", "Add", "Or", "And", "Xor", "HR Overlay", "Reserved"};
    // A decoded blit control block; the addresses are those of the current row.
    struct BlitControlBlock {
        uint32 mSrcAddr = 0;
        sint32 mSrcRowStep = 0;
        sint32 mSrcColStep = 0;
        uint32 mDstAddr = 0;
        sint32 mDstRowStep = 0;
        sint32 mDstColStep = 0;
        uint32 mWidth = 1;
        uint32 mHeight = 1;
        uint8 mAndMask = 0;
        uint8 mXorMask = 0;
        uint8 mCollisionMask = 0;
        uint8 mZoomX = 1;
        uint8 mZoomY = 1;
        uint8 mPattern = 0;
        uint8 mMode = 0;
        bool mbNext = false;
    };
    static BlitControlBlock DecodeBCB(const uint8 (&bcb)[21]);
    // The block in the list's form; the addresses are the current row's.
    static void EncodeBCB(const BlitControlBlock& block, uint8 (&bcb)[21]);
    BlitterState GetBlitterState() const { return mBlitterState; }
    const BlitControlBlock& GetBlitControlBlock() const { return mBCB; }
    uint32 GetBlitRowsLeft() const { return mBlitRowsLeft; }
    sint32 GetBlitCycleBudget() const { return mBlitCycleBudget; }
    uint32 GetBlitRowCost() const { return mBlitRowCost; }
    uint32 GetBlitListCurrentAddress() const { return mBlitListFetchAddr; }
    // The blitter's own time: the end of the scanline less the budget left.
    uint64 GetBlitTime() const;
    void OnScheduledEvent(uint32 id) override;
    // The blit log: each block as it loads, in the one-line or the detailed form.
    void SetBlitLoggingEnabled(bool enable, bool compact) {
        mbBlitLogging = enable;
        mbBlitLogCompact = compact;
    }
    // Prints the block at address to the console, in one line (compact) or several, as the blit
    // log does (logPrefix: tagged, "Starting new blit" lines); returns its next bit.
    bool DumpBlitListEntry(uint32 address, bool compact, bool logPrefix) const;

    // The board's save state (vbxesavestate.cpp). Loading a null record resets the state to
    // zeros; local memory is saved and loaded only when it is the board's own.
    kqrefptr<QVSaveStateVbxe> SaveState() const;
    void LoadState(const QVSaveStateVbxe* state);
    // The blitter's part of the record: filled while it is not idle (the budget always); loading
    // resumes a running block, a list between blocks, or the wait for the stop time.
    void SaveBlitterState(QVSaveStateVbxe& state) const;
    void LoadBlitterState(const QVSaveStateVbxe& state);

private:
    void WriteBlitterStart(uint8 value);
    void StopBlitter();
    void LoadBlitter();
    void LoadBCB(const BlitControlBlock& bcb);
    void RunBlitter(bool cpuSynchronous);
    uint32 RunBlitterRow();
    void RaiseBlitterIRQ(bool cpuSynchronous);
    uint32 SchedulerNow() const;

    void DoWarmReset();
    void UpdateWindowA();
    void UpdateWindowB();
    void WritePaletteComponent(uint32 shift, uint8 value);
    void ClearIRQ();
    void ReadXDLEntry();
    uint8 ReadXDLByte() { return mpMemory ? mpMemory[mXDLAddr++ & kLocalAddressMask] : (++mXDLAddr, (uint8)0xFF); }
    void UpdateHistoryRecord();
    void RecorrectEntry(uint32 palette, uint8 index);
    void ApplyQueuedChanges(uint32 position);
    void InitPriorityTables();
    // One span between queued changes, in hires positions: attribute records, then runs of
    // equal resolution swap, each rendered and overlaid.
    void RenderSpan(uint32 h0, uint32 h1, bool active);
    // The span from h0 drawn with its overlay a run of one record and one layer byte at a time,
    // while it has no GTIA mode, resolution swap, text overlay, collisions or trans15; returns
    // where the general path has to go on (h1 when done).
    uint32 RenderSpanFast(uint32 h0, uint32 h1, bool active);
public:
    // What a run of one record and one layer byte draws, by pixel bit * 2 + lit: the pixel pair,
    // and the priority byte with the collision byte above it; and the same for a colour clock by
    // its index (bit 0 the second position lit, bit 1 the first, bit 2 the first position's
    // pixel bit, bit 3 the second's): both pixel pairs, both positions' bytes; the overlay
    // palette, also as pairs.
    struct RunColours {
        uint64 mKey = ~0ull;
        uint32 mGeneration = 0;
        uint16 mPriority[4] = {};
        uint64 mPixels[4] = {};
        const uint32* mpOverlayPalette = nullptr;
        const uint64* mpOverlayPairs = nullptr;
        uint64 mClockPixels0[16] = {};
        uint64 mClockPixels1[16] = {};
        uint32 mClockPriority[16] = {};
    };
private:
    // True when a record of the span has the resolution swap bit.
    bool RenderAttrPixels(uint32 h0, uint32 h1);
    void ConvertForSwap(uint32 c0, uint32 c1);
    // uniform: every attribute record of the span is the same.
    void RenderPixels(uint32 h0, uint32 h1, bool active, bool hiresLine, bool uniform);
    void DecodeOverlay(uint32 c0, uint32 c1);
    void ComposeOverlay(uint32 h0, uint32 h1);
    uint8 LocalByte(uint32 address) const { return mpMemory ? mpMemory[address & kLocalAddressMask] : (uint8)0xFF; }
    uint32 BackgroundColor() const { return mCorrectedPalettes[mPlayfieldPalette][mpColorTable[8]]; }

    uint8* mpMemory = nullptr;
    QVIRQController* mpIRQ = nullptr;
    QVMemoryManager* mpMemMan = nullptr;
    QVScheduler* mpScheduler = nullptr;

    QVMemoryLayer* mpLayerMemacA = nullptr;
    QVMemoryLayer* mpLayerMemacB = nullptr;
    QVMemoryLayer* mpLayerGTIA = nullptr;
    QVMemoryLayer* mpLayerRegisters = nullptr;

    bool mb5200Mode = false;
    bool mbSharedMemory = false;
    uint8 mVersion = 0x26;
    bool mbVersion126 = true;
    uint8 mRegisterPage = 0;

    bool mbXDLEnabled = false;
    bool mbXDLActive = false;
    bool mbXColor = false;
    bool mbTransparency = true;
    bool mbTrans15 = false;
    uint32 mXDLBaseAddr = 0;
    uint32 mXDLAddr = 0;
    uint8 mCSEL = 0;
    uint8 mPSEL = 0;
    uint8 mColMask = 0;
    uint8 mColDetect = 0;
    uint32 mBlitListAddr = 0;
    uint32 mBlitListFetchAddr = 0;
    bool mbIRQEnabled = false;
    bool mbIRQStatus = false;
    uint8 mPriority[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint8 mMemacControl = 0;
    uint8 mMemacBankSel = 0;
    uint8 mMemacBControl = 0;
    uint8 mScratchLatch = 0;

    // The display program's state.
    sint32 mXDLRepeat = 1;
    uint8 mOverlayMode = kOvMode_Off;
    uint8 mOverlayWidth = kOvWidth_Normal;
    uint32 mOverlayAddr = 0;
    uint32 mOverlayStep = 0;
    uint8 mOverlayHScroll = 0;
    uint8 mOverlayVScroll = 0;
    uint8 mOverlayAttrByte = 0x11;
    uint8 mOverlayPriorityByte = 0xFF;
    uint8 mOverlayPriority = 0;  // nibble-swapped complement of the byte, like P0-P3
    uint8 mPlayfieldPalette = 0;
    uint8 mOverlayPalette = 1;
    uint32 mTextRow = 0;
    uint32 mCharBase = 0;
    bool mbMapEnabled = false;
    bool mbMapReset = false;
    uint32 mMapAddr = 0;
    uint32 mMapStep = 0;
    uint8 mMapHScroll = 0;
    uint8 mMapVScroll = 0;
    uint8 mMapCellWidth = 8;
    uint8 mMapCellHeight = 8;
    uint32 mMapRow = 0;
    uint32 mScanline = 0;
    QVVBXELineBandwidth mLineBandwidth;
    sint32 mBlitCycleBudget = 0;
    QVVBXEXDLHistoryEntry mHistoryCurrent;
    QVVBXEXDLHistoryEntry mHistory[kHistoryLines];

    // Where the renderers work on the current scanline.
    uint32* mpOutput = nullptr;
    const uint8* mpPlayfield = nullptr;
    const uint8* mpHiresData = nullptr;
    bool mbHiresLine = false;
    int mColourMatching = 0;
    bool mbDimmed = false;

    // The blitter's state.
    BlitterState mBlitterState = kBlitState_Idle;
    uint8 mBlitCollisionCode = 0;
    uint8 mBlitCollisionMask = 0;
    BlitControlBlock mBCB;
    uint32 mBlitRowsLeft = 0;
    uint32 mBlitZoomCounter = 0;
    uint32 mBlitRowCost = 0;
    uint32 mBlitRefund = 0;
    uint32 mBlitStopTime = 0;
    uint32 mBlitEndOfLine = 0;
    uint64 mBlitStartTime = 0;
    QVEvent* mpBlitStopEvent = nullptr;
    bool mbBlitLogging = false;
    bool mbBlitLogCompact = false;

    bool mbPaletteWritten = false;
    uint32 mPalettes[4][256] = {};
    uint32 mDefaultPalette[256] = {};
    uint32 mCorrectedPalettes[4][256] = {};
    QVPaletteCorrector* mpPaletteCorrector = nullptr;
    int mLastColourMatching = 0;

    // Colour tables by GTIA colour code: every value with bit 0 cleared, and the full values.
    uint8 mColorTable[24] = {};
    uint8 mColorTableX[24] = {};
    const uint8* mpColorTable = mColorTable;
    uint8 mPRIOR = 0;
    kqfastvector<RegisterChange> mRegisterChanges;
    uint32 mRenderPosition = 0;
    bool mbFastRendering = true;
    // By PRIOR selection and layer byte: (class, colour index) for low-resolution lines (set A)
    // and high-resolution lines (set B).
    uint8 mPrioritySetA[32][256][2] = {};
    uint8 mPrioritySetB[32][256][2] = {};
    uint8 mPriorityBytes[444][2] = {};
    // What each hires position of the span is drawn with: colours 0 (always 0) and PF0-PF2 by
    // priority class, then the control byte (playfield palette, overlay palette, collision
    // flag, resolution swap, priority register), the map's pixel bit and a priority mask.
    struct AttrRecord {
        uint8 mColors[4];
        uint8 mControl;
        uint8 mPixelBit;
        uint8 mPriorityMask;
    };
    AttrRecord mAttr[444] = {};
    // The run's colours, remembered by record and layer byte while the inputs below hold.
    struct RunColourInputs;
    void FillRunColours(RunColours& rc, const AttrRecord& r, uint8 l, const RunColourInputs& in) const;
    // RenderSpanFast by line kind (kLit: a hires line) and overlay mode.
    template<bool kLit, int kOverlay>
    uint32 RenderSpanFused(uint32 h0, uint32 h1, const uint8* layers, uint32 overlayFrom, uint32 overlayTo);
    struct RunColourInputs {
        bool mbHiresLine;
        bool mbXColor;
        bool mbVersion126;
        uint8 mSelection;
        uint8 mTable[24];
        uint32 mPaletteGeneration;
    };
    struct LinePlan;
    template<bool kLit, int kOverlay>
    void DrawPlan(const LinePlan& plan, uint32 h0, uint32 h1, uint32 overlayFrom, uint32 overlayTo);
    // What a span's plan was made from: the span, the map row and its geometry, the records'
    // inputs and the layer bytes.
    struct LinePlanKey {
        uint32 mH0, mH1, mMapAddr, mGeneration;
        sint32 mMapStart, mMapEnd, mWidth, mOffset;
        uint64 mOutsideKey;
        uint8 mPriority[4];
        uint8 mColourMask, mLit, mPad[2];
        uint8 mLayers[224];
        uint8 mMapRow[4 * 44];
    };
    // A span's runs (while it is made) and, by colour clock, its run colours and pixel bits.
    struct LinePlan {
        static constexpr uint32 kMaxRuns = 64;
        struct Run {
            uint32 mH, mEnd;
            uint64 mBits;
            bool mbOverlaid;
            uint32 mColours;  // index of its colours in mColours
        };
        bool mbValid = false;
        LinePlanKey mKey{};
        uint32 mRunCount = 0;
        Run mRuns[kMaxRuns];
        RunColours mColours[kMaxRuns];
        const RunColours* mClockRuns[222] = {};
        uint8 mClockBits[222] = {};
    };
    // Plans by a hash of the map address and span; the key of the span being drawn.
    static constexpr uint32 kLinePlanBits = 6;
    std::unique_ptr<LinePlan> mpLinePlans[1u << kLinePlanBits];
    LinePlanKey mPlanKey{};
    static constexpr uint32 kRunColourBits = 10;
    std::unique_ptr<RunColours[]> mpRunColours;
    // By line kind: low resolution, hires.
    RunColourInputs mRunColourInputs[2]{};
    uint32 mRunColourGeneration[2] = {};
    uint32 mRunColourGenerationCount = 0;
    uint32 mPaletteGeneration = 0;
    // The corrected palettes as pairs of equal pixels, made again when a palette changes.
    uint64 mOverlayPairs[4][256] = {};
    uint32 mOverlayPairsGeneration = 0;
    // Outside the attribute map (or without it): the colour registers and the list's palettes
    // and priority.
    AttrRecord DefaultAttrRecord() const;
    // The arrays the renderers read: GTIA's, or converted copies for a resolution swap (two
    // bytes before each, as before GTIA's hires array).
    const uint8* mpLayersIn = nullptr;
    const uint8* mpHiresIn = nullptr;
    uint8 mSwapLayers[2 + 228] = {};
    uint8 mSwapHires[2 + 228] = {};
    // Overlay colour indices and the text's visibility flags by output pixel, with room for the
    // two colour clocks that a text scroll decodes beyond the overlay.
    uint8 mOverlayPixels[912 + 16] = {};
    uint8 mOverlayVisible[912 + 16] = {};
    uint32 mRegisterChangeCount = 0;
    uint32 mRegisterChangeNext = 0;

    IQVVBXETraceRows* mpTraceRows = nullptr;

    // Placeholder page that the direct layers point at until a window is mapped.
    uint8 mDummyPage[256] = {};
};
