// GTIA (or, in CTIA mode, the earlier CTIA): merges ANTIC's playfield with four players and
// four missiles, detects collisions, reads the triggers and console switches, and renders each
// scanline through its scanline renderer.
//
// Register writes that move, resize or load objects are queued with the colour clock at which
// they take effect; the catch-up (Sync) replays them in order and merges objects into the
// line's layer buffer span by span between changes. Colour and PRIOR writes go to the renderer,
// which renders the whole line at its end.
//
// Per line ANTIC calls BeginScanline (cycle 16), pushes its decoded playfield with
// UpdatePlayfield160/320 and calls EndScanline at the line's end (cycle 114) once it has pushed
// the whole line; positions are colour clocks, 228 per line.
//
// Frames: the simulator calls BeginFrame when the beam reaches line 248, which takes one of at
// most three frame buffers from the display (or refuses), and UpdateScreen at the end of the
// frame, which runs the rows through the artifacting engine when the frame's properties call for
// it and posts the frame to the display and the video taps. The palettes come from the colour
// settings and are regenerated whenever they, the video standard or the monitor change.
#pragma once

#include <base/allocator.h>
#include <base/function.h>
#include <base/rect.h>
#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>
#include <chips/video/colorparams.h>
#include <chips/video/gtiapriority.h>
#include <chips/video/videodisplay.h>
#include <core/notifylist.h>

class IQVGTIAEmulatorConnections;
class IQVGTIAVBXE;
class IQVObjectState;
class QVSaveStateGtia;
class QVSaveStateReader;

namespace nsGtiaSaveState {
struct OldLoad;
}

// The registers as the debugger shows them, by address $00-$1F.
struct QVGTIARegisterState {
    uint8 mReg[32];
};
class IQVUIRenderer;
class QVArtifactingEngine;
class QVFrameBuffer;
class QVFrameTracker;
class QVGTIARenderer;
class KQPixmapBuffer;

// Receives every completed frame (recorders, tracing). Timestamps are machine cycles.
class IQVGTIAVideoTap {
public:
    virtual void WriteFrame(const KQPixmap& frame, uint64 startTimestamp, uint64 endTimestamp,
                            float pixelAspectRatio) = 0;

protected:
    ~IQVGTIAVideoTap() = default;
};

// A light pen's or gun's view of the screen (see QVGTIAEmulator::RegisterLightSensor).
struct QVGTIALightSensor {
    sint32 mAccumulated = 0;  // this frame's response so far
    bool mbFired = false;     // this frame
    sint32 mThreshold = 0;
    const uint8* mpWeights = nullptr;  // width x height, row-major; owned by the caller
    kqfunction<void(int)> mCallback;
};

enum class QVArtifactMode : uint8 {
    kNone = 0,
    kNTSC = 1,
    kPAL = 2,
    kNTSCHi = 3,
    kPALHi = 4,
    kAuto = 5,    // NTSC or PAL by the video standard
    kAutoHi = 6,
};

class QVGTIAEmulator {
public:
    enum VBlankMode : uint8 {
        kVBlankModeOff = 0,    // a display line
        kVBlankModeOn = 1,     // vertical blank: no merge
        kVBlankModeBugHires = 2,  // vertical blank while ANTIC keeps a hires mode enabled
    };

    // Pseudo-register of the queue that carries a missile DMA byte.
    static constexpr uint8 kRegMissileDMA = 32;

    // The object shift register and its size state machine.
    struct SpriteState {
        uint8 mShift;   // bit 7 is the pixel being output
        uint8 mPhase;   // 0-3
        uint8 mSizeMode;
        uint8 mLatch;   // GRAF value waiting to be loaded

        void Reset() { *this = SpriteState{}; }
        // Moves the state n colour clocks on without output.
        void Advance(uint32 n);
        // Advance for an empty shift register: only the phase moves.
        void AdvancePhase(uint32 n) {
            switch (mSizeMode) {
                case 0: mPhase = 0; break;
                case 1: mPhase = (uint8)((n + mPhase) & 1); break;
                case 2: mPhase = (mPhase == 1 || mPhase == 2) ? 2 : 0; break;
                default: mPhase = (uint8)((n + mPhase) & 3); break;
            }
        }
        // The OR of the playfield bytes under lit pixels over n clocks.
        uint8 Detect(uint32 n, const uint8* playfield);
        // With hires treatment: a playfield byte counts as PF2 where its hires bits are set.
        uint8 Detect(uint32 n, const uint8* playfield, const uint8* hires);
        // ORs bits into the playfield bytes under lit pixels; returns the OR of the previous
        // bytes there.
        uint8 Generate(uint32 n, uint8 bits, uint8* playfield);
        uint8 Generate(uint32 n, uint8 bits, uint8* playfield, const uint8* hires);

    private:
        friend class QVGTIAEmulator;
        template<bool kWrite, bool kHires>
        uint8 Scan(uint32 n, uint8 bits, uint8* playfield, const uint8* hires);
    };

    // One run of an object on the current line.
    struct SpriteImage {
        SpriteImage* mpNext;
        sint16 mX1;   // first colour clock
        sint16 mX2;   // end, exclusive
        SpriteState mState;  // as it was at mX1
    };
    static_assert(sizeof(SpriteImage) == 16);

    struct Sprite {
        SpriteState mState;
        SpriteImage* mpImageHead = nullptr;
        SpriteImage* mpImageTail = nullptr;
        sint32 mLastSync = 0;

        // Brings the state forward to colour clock x (never backwards).
        void Sync(sint32 x) {
            if (x > mLastSync) {
                mState.Advance((uint32)(x - mLastSync));
                mLastSync = x;
            }
        }
    };

    // A queued write, packed: position (colour clock within the current line), register, value.
    struct RegisterChange {
        sint16 mX;
        uint8 mReg;
        uint8 mValue;
    };
    static_assert(sizeof(RegisterChange) == 4);

    // Horizontal overscan: the colour clocks shown.
    enum class OverscanMode : uint8 {
        kNormal = 0,      // 44-212
        kExtended = 1,    // 34-222
        kFull = 2,        // 0-228
        kOSScreen = 3,    // 48-208
        kWidescreen = 4,  // 40-216
    };

    // Vertical overscan; kDerived follows the horizontal mode.
    enum class VerticalOverscanMode : uint8 {
        kDerived = 0,
        kOSScreen = 1,  // lines 32-224
        kNormal = 2,    // lines 16-240 (the whole 8-248 in PAL)
        kExtended = 3,  // lines 8-248
        kFull = 4,      // lines 0-262
    };

    // Debugging views; any of them shows the whole scan area in the renderer's layer colours.
    enum class AnalysisMode : uint8 {
        kNone = 0,
        kLayers = 1,
        kColorRegisters = 2,  // plus swatches of the line's nine colour registers
        kDisplayList = 3,     // plus swatches of the line's display-list instruction
    };

    // What a frame needs, derived from the settings, the display and the engine at frame start.
    struct FrameProperties {
        uint8 mArtifactMode;           // effective mode: auto resolved, VBXE restrictions applied
        bool mbPALExtended;
        bool mbDeinterlace;
        bool mbNoBlending;
        bool mbMonoPersistence;
        bool mbSoftware;               // the screen effects are rendered here, not by the display
        bool mbWide;                   // 912-pixel rows
        bool mbSoftScanlines;
        bool mbAccelScanlines;
        bool mbChromaArtifacts;
        bool mbPALByEffects;
        bool mbAccelMask;
        bool mbRGB32;
        bool mbFullWidth;
        bool mbNeedsCorrection;
        bool mbAccelCorrection;
        bool mbHDR;
        bool mbScreenFXInfo;
        bool mbPaletteCorrection;
        bool mbEngineIdle;
        bool mbPostProcess;            // the engine converts the internal 8-bit scan rows
        bool mbHDROrPALEffects;
    };

    QVGTIAEmulator();
    ~QVGTIAEmulator();

    QVGTIAEmulator(const QVGTIAEmulator&) = delete;
    QVGTIAEmulator& operator=(const QVGTIAEmulator&) = delete;

    // Stores the connections (not owned), sets the current line to 0 and cold-resets.
    void Init(IQVGTIAEmulatorConnections* connections);
    // Registers, colours and objects; triggers, switch inputs, modes and the collision mask
    // keep their values.
    void ColdReset();
    void ResetSprites();

    // ---- registers ----------------------------------------------------------------------------
    uint8 ReadByte(uint8 reg);
    uint8 DebugReadByte(uint8 reg) { return ReadByte(reg); }
    void WriteByte(uint8 reg, uint8 value);
    // The last value written to the register; -1 for HITCLR.
    sint32 ReadBackWriteRegister(uint8 reg) const;

    // ---- save states and diagnostics ------------------------------------------------------------
    // A QVSaveStateGtia with its internal record, one reference.
    void SaveState(IQVObjectState** out);
    // Null loads the values of an all-zero record; a record of another type throws
    // QVSerializationCastException, a size mode above 3 QVInvalidSaveStateException (nothing
    // changes then).
    void LoadState(const IQVObjectState* state);
    // The older chunked form: the "GTIA" chunks, the reset of private state and the end.
    void BeginLoadState(QVSaveStateReader& reader);
    // After any load: speaker, colours to the renderer, the line's row released.
    void PostLoadState();
    void GetRegisterState(QVGTIARegisterState& state) const;
    void DumpStatus();

    // ---- from ANTIC ----------------------------------------------------------------------------
    // The DMA bytes. The tests that find a byte changing nothing are inline in ANTIC's fetches;
    // the rest is out of line (QueuePlayerDMA, QueueMissileDMA).
    void UpdatePlayer(bool odd, int index, uint8 data) {
        // Tested first: the common case.
        if (IsPlayerByteIdle(index, data))
            return;
        UpdatePlayerTaken(odd, index, data);
    }
    // A byte equal to the latch, with no change pending for the player, changes nothing,
    // whether the player takes it or not; UpdatePlayer then neither reads nor changes anything.
    // (The pending changes and the shortcut first, as one mask the four players' tests of a
    // line load once; then the byte.)
    bool IsPlayerByteIdle(int index, uint8 data) const {
        return !((mQueuedObjects | mUnshortcutObjects) & (1u << index)) && data == mSprites[index].mState.mLatch;
    }
    // The players of IsPlayerByteIdle's mask (a change pending, or no shortcut), bit i for
    // player i: without them a player's byte is idle where it equals its latch.
    uint32 GetUnidlePlayers() const { return (mQueuedObjects | mUnshortcutObjects) & 0x0Fu; }
    uint8 GetPlayerLatch(int index) const { return mSprites[index].mState.mLatch; }
    // A lores hand-off of zero bytes (UpdatePlayfield160) changes nothing while this holds.
    bool IsZeroLoresHandOffIdle() const { return mbLineBuffersClean & !mbHiresHeld; }
    // UpdatePlayer for a byte that is not idle.
    void UpdatePlayerTaken(bool odd, int index, uint8 data) {
        if (!(mGRACTL & 2))
            return;
        // With VDELAY a player takes DMA data on odd lines only.
        if (!odd && (mVDELAY & (0x10 << index)))
            return;
        QueuePlayerDMA(index, data);
    }
    void UpdateMissile(bool /*odd*/, uint8 data) {
        if (!(mGRACTL & 1))
            return;
        // A byte equal to all four latches, with no change pending for the missiles, changes
        // nothing, whichever missiles VDELAY lets take it.
        if (data == mMissileLatches && !(mQueuedObjects & 0xF0) && mbLatchShortcut)
            return;
        QueueMissileDMA(data);
    }
    void SetVBLANK(VBlankMode mode) { mVBlankMode = mode; }
    // anticSynced: ANTIC has just handed over its playfield up to the cycle before its own (what
    // the line start would otherwise ask it for first). The common line start (line shortcuts
    // on, no core attached: mbLineStartExtras; ANTIC synced, nothing queued, not line 248, the
    // raw frame's) calls nothing but the line's own start, whose code line 248's start shares.
    void BeginScanline(int y, bool hires, bool anticSynced = false) {
        if (mbLineStartExtras | !anticSynced | !mRCQueue.empty() | (y == 248)) [[unlikely]]
            return BeginScanlineGeneral(y, hires, anticSynced);
        StartCommonLine(y, hires);
    }
    // dlControl: ANTIC's current display-list instruction (for the analysis view).
    void EndScanline(uint8 dlControl, bool pfActive);
    // Each byte carries two one-hot playfield codes, high nibble first, for colour clocks
    // 2 * cycle and 2 * cycle + 1.
    void UpdatePlayfield160(uint32 cycle, uint8 byte);
    void UpdatePlayfield160(uint32 cycle, const uint8* bytes, uint32 count);
    // Each byte covers two colour clocks from x: both playfield bytes PF2, hires bits
    // (byte >> 2) & 3 and byte & 3.
    void UpdatePlayfield320(uint32 x, uint8 byte);
    void UpdatePlayfield320(uint32 x, const uint8* bytes, uint32 count);
    // 0 none, 1 and 2 the field ANTIC's polarity detector saw (kept for the frame pipeline).
    void SetNextFieldPolarity(uint8 polarity) { mNextFieldPolarity = polarity; }
    uint8 GetNextFieldPolarity() const { return mNextFieldPolarity; }

    // ---- catch-up --------------------------------------------------------------------------------
    // Brings the merge up to the beam: ANTIC pushes its playfield up to the current cycle plus
    // offset, then every queued change up to the current colour clock (plus 2) is applied.
    void Sync(int offset = 0);
    void SyncTo(int position);
    void AddRegisterChange(sint32 x, uint8 reg, uint8 value);
    // Off: the plain path the tests compare the line shortcuts with: every line start catches
    // the merge up with the beam, and the line end asks ANTIC for its playfield first.
    void SetLineShortcutsEnabled(bool enable) {
        mbLineShortcuts = enable;
        UpdateLineEndExtras();
    }

    // ---- inputs and modes -----------------------------------------------------------------------
    void SetControllerTrigger(int index, bool down);
    void UpdateSECAMTriggerLatch(int index);
    void SetConsoleSwitch(uint8 bits, bool down);
    void SetForcedConsoleSwitches(uint8 mask) { mForcedSwitchInput = mask; }
    uint8 GetForcedConsoleSwitches() const { return mForcedSwitchInput; }
    uint8 ReadConsoleSwitches() const;
    uint8 ReadConsoleSwitchInputs() const { return mSwitchInput & mForcedSwitchInput & 15; }
    void SetPMCollisionsEnabled(bool enable);
    void SetPFCollisionsEnabled(bool enable);
    bool ArePMCollisionsEnabled() const { return mCollisionMask >= 0x10; }
    bool ArePFCollisionsEnabled() const { return (mCollisionMask & 0x0F) != 0; }
    void SetCTIAMode(bool ctia);
    bool IsCTIAMode() const { return mbCTIAMode; }
    void SetSECAMMode(bool secam);
    bool IsSECAMMode() const { return mbSECAMMode; }
    // Regenerates the palette when the standard changes.
    void SetPALMode(bool pal);
    bool IsPALMode() const { return mbPALMode; }
    void SetDefectMode(QVGTIADefectMode mode);
    QVGTIADefectMode GetDefectMode() const { return mDefectMode; }
    // Off: the plain path the tests compare the shortcuts with. Every player and missile DMA
    // byte goes through the change queue, every object starts at its position and catches its
    // shift register up clock by clock, every object run is kept, also outside the display
    // window, merged by the general walk and freed at the line end, and the line end rebases
    // every object.
    void SetObjectShortcutsEnabled(bool enable) {
        TouchObjects(0xFF);
        mStableObjects = 0;
        mStableStarts = 0;
        mbLatchShortcut = enable;
        mUnshortcutObjects = enable ? 0 : 0xFF;
        mbModeWork = true;
        mKeptRunsFrom = enable ? 34 : -4096;
        mKeptRunsTo = enable ? 222 : 4096;
        mShiftedOutClocks = enable ? 32 : (1 << 30);
    }
    // Off: the plain path the tests compare the blank-line shortcuts with: every line start
    // clears the line buffers, every playfield hand-off writes them and the renderer renders
    // every line by its bytes. On, GTIA knows when the buffers hold nothing but 0 (cleared, and
    // since then only zero lores bytes handed over and nothing merged or converted): the
    // hand-off of zero lores bytes leaves them so, the renderer fills such a line with layer 0's
    // colour, and the next line start needs no clear.
    void SetBlankLineShortcutsEnabled(bool enable) {
        mbBlankLineShortcuts = enable;
        mbLineBuffersClean = false;
    }
    // Off: the runs of the starts made ahead become object images like any other run, rather
    // than being merged from their precomputed words (the plain form the tests compare with).
    void SetAheadRunMergeEnabled(bool enable);
    // A VBXE board renders in GTIA's place; for now only the size-2 rule depends on it.
    void SetVBXEAttached(bool attached) { mbVBXEAttached = attached; }
    // A VBXE core renders the scanlines in GTIA's place (null: GTIA's own renderer again); not
    // owned. The core replaced gets SetDefaultPalette(null, null), the new one the palette, the
    // corrector and the 32 write registers. Frames begun from then on have 912-pixel 32-bit rows.
    void SetVBXE(IQVGTIAVBXE* core);
    IQVGTIAVBXE* GetVBXE() const { return mpVBXE; }

    // ---- light sensors ---------------------------------------------------------------------------
    // A rectangle of width x height positions (hires pixels across, scanlines down) with a
    // weight each; the callback receives the scanline on which the light seen this frame
    // reaches sensitivity^2 of full white under the whole mask, at most once a frame. The
    // sensor starts at (0, 0); the weights must outlive the registration.
    QVGTIALightSensor* RegisterLightSensor(int width, int height, const uint8* weights, float sensitivity,
                                           kqfunction<void(int)> callback);
    void SetLightSensorPosition(QVGTIALightSensor* sensor, int x, int y);
    // Null is ignored; the last sensor takes the place of the removed one.
    void UnregisterLightSensor(QVGTIALightSensor* sensor);
    void ResetLightSensors();

    // ---- output ---------------------------------------------------------------------------------
    // Rows for a GTIA driven without a display (tests, tools): while no frame is in flight, line
    // y goes to row y of this pixmap while y is below its height (456 palette indices per row).
    // Null stores no rows.
    void SetScanTarget(const KQPixmap* pixmap);
    QVGTIARenderer* GetRenderer() const { return mpRenderer; }
    QVArtifactingEngine* GetArtifactingEngine() const { return mpArtifactingEngine; }

    // ---- frames -----------------------------------------------------------------------------------
    // The display frames go to (not owned); a change drops the frame in flight.
    void SetVideoOutput(IKQVideoDisplay* display);
    IKQVideoDisplay* GetVideoOutput() const { return mpDisplay; }
    // False only when no frame buffer can be had and force is false: the simulator stops and the
    // retry callback runs once when the display frees a frame. True without a display (nothing
    // is stored) and while a frame is in flight.
    bool BeginFrame(uint32 frameNumber, uint32 scanline, bool force, bool dropFrame);
    void SetOnRetryFrame(const kqfunction<void()>& fn) { mRetryFrameFn = fn; }
    // immediate: show the frame in flight as far as the beam got (the machine is stopped), and
    // keep it in flight; otherwise finish and post it. redrawLast: with no frame in flight, show
    // the last completed frame again.
    void UpdateScreen(bool immediate, bool redrawLast);
    void ApplyArtifacting(bool immediate);
    void DiscardInFlightFrame();
    bool IsFrameInFlight() const { return mpFrame != nullptr; }
    // The properties of the frame in flight (or of the last one begun).
    const FrameProperties& GetFrameProperties() const { return mFrameProps; }
    bool IsLastFrameBufferAvailable() const;
    // The last completed frame, with software screen effects when it carries any (rendered into
    // buffer); false when there is none.
    bool GetLastFrameBuffer(KQPixmapBuffer& buffer, KQPixmap& px);
    // The last completed frame as stored.
    bool GetLastFrameBufferRaw(KQPixmapBuffer& buffer, KQPixmap& px, float& pixelAspect);

    // Taps and raw-frame callbacks may remove themselves (or others) during delivery.
    void AddVideoTap(IQVGTIAVideoTap* tap) { mVideoTaps.Add(tap); }
    void RemoveVideoTap(IQVGTIAVideoTap* tap) { mVideoTaps.Remove(tap); }
    // The callback, owned by the caller, receives the 376 x 240 palette-index picture of each
    // completed frame when line 248 starts.
    void AddRawFrameCallback(const kqfunction<void(const KQPixmap&)>* fn) { mRawFrameCallbacks.Add(fn); }
    void RemoveRawFrameCallback(const kqfunction<void(const KQPixmap&)>* fn) { mRawFrameCallbacks.Remove(fn); }
    void SetUIRenderer(IQVUIRenderer* renderer) { mpUIRenderer = renderer; }
    IQVUIRenderer* GetUIRenderer() const { return mpUIRenderer; }

    // ---- display settings -----------------------------------------------------------------------
    void SetArtifactingMode(QVArtifactMode mode) { mArtifactMode = mode; }
    QVArtifactMode GetArtifactingMode() const { return mArtifactMode; }
    void SetFrameBlending(bool enable) { mbFrameBlending = enable; }
    bool IsFrameBlendingEnabled() const { return mbFrameBlending; }
    void SetLinearFrameBlending(bool enable) { mbLinearFrameBlending = enable; }
    bool IsLinearFrameBlendingEnabled() const { return mbLinearFrameBlending; }
    void SetMonoPersistenceBlending(bool enable) { mbMonoPersistenceBlending = enable; }
    bool IsMonoPersistenceBlendingEnabled() const { return mbMonoPersistenceBlending; }
    void SetInterlaceEnabled(bool enable) { mbInterlace = enable; }
    bool IsInterlaceEnabled() const { return mbInterlace; }
    void SetDeinterlaceMode(QVVideoDeinterlaceMode mode) { mDeinterlaceMode = mode; }
    QVVideoDeinterlaceMode GetDeinterlaceMode() const { return mDeinterlaceMode; }
    void SetScanlinesEnabled(bool enable) { mbScanlines = enable; }
    bool AreScanlinesEnabled() const { return mbScanlines; }
    void SetVSyncEnabled(bool vsync, bool adaptive) {
        mbVSync = vsync;
        mbAdaptiveVSync = adaptive;
    }
    bool IsVSyncEnabled() const { return mbVSync; }
    bool IsVSyncAdaptive() const { return mbAdaptiveVSync; }
    void SetFrameSkippingAllowed(bool allowed) { mbFrameSkipping = allowed; }
    void SetNoFrameDrop(bool noDrop) { mbNoFrameDrop = noDrop; }
    void SetAcceleratedEffects(bool enable) { mbAccelScreenFX = enable; }

    // ---- colours ------------------------------------------------------------------------------------
    void SetPALPhase(int phase);
    int GetPALPhase() const { return mPALPhase; }
    void SetMonitorMode(QVMonitorMode mode);
    QVMonitorMode GetMonitorMode() const { return mMonitorMode; }
    const QVColorSettings& GetColorSettings() const { return mColorSettings; }
    void SetColorSettings(const QVColorSettings& settings);
    static QVColorSettings GetDefaultColorSettings() { return QVGetDefaultColorSettings(); }
    void ResetColors();
    // Palette 0: the 256 colours as displayed.
    void GetPalette(uint32* out) const;
    const uint32* GetPalette(int index) const { return mPalettes[index]; }
    const QVArtifactingParams& GetArtifactingParams() const;
    void SetArtifactingParams(const QVArtifactingParams& params);
    const KQDScreenMaskParams& GetScreenMaskParams() const { return mScreenMaskParams; }
    void SetScreenMaskParams(const KQDScreenMaskParams& params) { mScreenMaskParams = params; }
    static KQDScreenMaskParams GetDefaultScreenMaskParams() { return KQDScreenMaskParams(); }
    // Generates the four palettes from the colour settings for the current standard and monitor
    // and hands the parameters to the artifacting engine.
    void RecomputePalette();
    // Every live GTIA (a colour configuration variable changed).
    static void RecomputeAllPalettes();

    // ---- geometry -----------------------------------------------------------------------------------
    void SetOverscanMode(OverscanMode mode) { mOverscanMode = mode; }
    OverscanMode GetOverscanMode() const { return mOverscanMode; }
    void SetVerticalOverscanMode(VerticalOverscanMode mode) { mVerticalOverscanMode = mode; }
    VerticalOverscanMode GetVerticalOverscanMode() const { return mVerticalOverscanMode; }
    void SetOverscanPALExtended(bool extended) { mbPALExtended = extended; }
    bool IsOverscanPALExtended() const { return mbPALExtended; }
    void SetAnalysisMode(AnalysisMode mode);
    AnalysisMode GetAnalysisMode() const { return mAnalysisMode; }
    // Frames in which ANTIC's DMA activity map is drawn show the whole scan area.
    void SetActivityMapEnabled(bool enable) { mbActivityMapEnabled = enable; }
    void Set50HzMode(bool enable) { mb50HzMode = enable; }
    VerticalOverscanMode DeriveVerticalOverscanMode() const;
    // Colour clocks left to right and scanlines top to bottom; right and bottom exclusive.
    KQRect<sint32> GetFrameScanArea() const;
    void GetRawFrameFormat(int& width, int& height, bool& rgb32) const;
    void GetFrameSize(int& width, int& height) const;
    void GetPixelAspectMultiple(int& horizontal, int& vertical) const;
    double GetPixelAspectRatio() const;
    // 114 bytes per scanline, bit 0 set for a cycle in which ANTIC held the bus: dims the frame
    // in flight and marks the busy cycles.
    void RenderActivityMap(const uint8* map);
    bool AreAcceleratedEffectsAvailable() const;
    uint8 GetAcceleratedEffectsAvailability() const;
    uint8 CheckHighColorAvailability(bool hdr) const;

    // Per-line records of lines 8-247, for the artifacting of the frame: the hires treatment
    // flag at the line's start, and COLPM0-3, COLPF0-3, COLBK at its end (as of the line's last
    // end; the colours are written out on demand, see mLineColorsFrom).
    bool GetLineHiresTreatment(uint32 y) const { return y - 8 < 240 && mLineHires[y - 8]; }
    const uint8* GetLineColors(uint32 y) const;

    // The layer and hires bytes of the current line (colour clocks 0..227), for tests and
    // the debugger.
    const uint8* GetLayerBuffer() {
        ExpandHeldHires();
        return mpPlayfield;
    }
    const uint8* GetHiresBuffer() {
        ExpandHeldHires();
        return mpHires;
    }

private:
    // The run of a start ahead and the lit bytes of its words from mX1 (a fresh start: phase 0,
    // the latch in the shift register; only those in the display window), so that the merge
    // takes it without the shift register.
    struct alignas(64) AheadRun {
        SpriteImage mImage;  // the link unused
        uint64 mLit[4];
        uint32 mWords;       // 1, 2 or 4: the run's width in words
        uint64 mWindow[4];   // the bytes of the four words inside the display window
    };

    static constexpr uint32 kLineBufferPad = 16;
    static constexpr uint32 kLineBufferSize = 240;
    // The hand-off mbHiresHeld holds: its first colour clock and its bytes.
    static constexpr uint32 kHeldHiresClock = 48;
    static constexpr uint32 kHeldHiresBytes = 80;
    static constexpr uint32 kScanBufferPitch = 464;

    // The inputs ComputeFrameProperties and MakeFrameLayout read, a byte each (the display's
    // answers included); both are made again only when one changed since the last frame.
    struct FramePropsKey {
        uint8 mBytes[32];
    };
    // What a frame's buffer takes from the properties and the geometry settings alone: its
    // format and size, the visible area, the palette and the pixel aspect.
    struct FrameLayout {
        sint32 mFormat;
        sint32 mWidth;
        sint32 mHeight;         // the buffer's rows (twice the scan lines when doubled)
        uint32 mScanHeight;     // scan lines
        sint32 mXOffset;        // pixels
        uint32 mFirstRow;       // the first visible scan row
        uint32 mVisibleRows;
        uint32 mRowMul;         // buffer rows a scan row
        sint32 mPixmapWidth;
        float mPixelAspectRatio;
        uint8 mPaletteIndex;
        bool mbDoubled;
        bool mbSoftwareCorrection;
    };
    void MakeFramePropsKey(FramePropsKey& k) const;
    FrameProperties ComputeFrameProperties() const;
    FrameLayout MakeFrameLayout() const;
    void SetFrameProperties();
    void SetupFrameBuffer();
    void SetupNewFrameBuffer(uint32 key);
    void ReinitFrameBuffer();
    // BeginFrame's rarer parts, out of its path (MergeOtherField: interlace only).
    __attribute__((noinline, cold)) void FillScreenFXInfo();
    __attribute__((noinline, cold)) void MergeOtherField();
    __attribute__((noinline, cold)) bool CountLateFrame();
    __attribute__((noinline, cold)) bool ChooseOtherFrame(int queued, bool force);
    __attribute__((noinline, cold)) void UsePersistentFrame();
    // With PAL extended height the lines from 296 on (the top of the picture) come first.
    uint32 MapScanlineToRow(uint32 y) const {
        if (mFrameProps.mbPALExtended)
            return y < 296 ? y + 16 : y - 296;
        return y;
    }
    uint32 MapRowToScanline(uint32 row) const;
    uint8* ScanRow(uint32 row) const { return (uint8*)mScanPixmap.data + (ptrdiff_t)row * mScanPixmap.pitch; }
    // The row line y goes to: the frame in flight's, else the scan target's, else none.
    uint8* LineRowOf(uint32 y) const {
        if (mpFrame) {
            const uint32 row = MapScanlineToRow(y);
            return row < (uint32)mScanPixmap.height ? ScanRow(row) : nullptr;
        }
        if (mbExplicitScanTarget && y < (uint32)mExplicitScanTarget.height)
            return (uint8*)mExplicitScanTarget.data + (ptrdiff_t)y * mExplicitScanTarget.pitch;
        return nullptr;
    }
    // mpLineRows and the rest made again from the frame in flight and the scan target (after
    // every change of either).
    void UpdateLineRows();
    uint32* FrameRow(uint32 row) const;
    void ConvertRows(bool immediate, bool throughEngine);
    void DrawBeamMarker(uint32 x);
    void CopyRowsFromLastFrame(uint32 markerRow);
    void DeliverRawFrame();
    void DrawAnalysisSwatches(uint8 dlControl);
    void ShowPersistent(QVFrameBuffer* frame);
    // UpdateScreen's rarer parts, out of its path.
    __attribute__((noinline, cold)) void ShowFrameInFlight();
    __attribute__((noinline, cold)) void WriteFrameToTaps();
    __attribute__((noinline, cold)) void RecordMappedLineHires();
    __attribute__((noinline, cold)) float GetSDRWhiteLevel() const;
    __attribute__((noinline, cold)) void PostFrameProfiled();
    void OnFrameStatus(int status);
    void ReleaseFrames();
    uint8 MapHighColorAvailability(uint8 r, bool force) const;

    void UpdateRegisters(const RegisterChange* changes, uint32 count);
    void SetPlayerLatch(int index, uint8 value);
    void SetMissileDMALatches(uint8 value);
    bool AreLatchesUnobserved(sint32 x, uint32 objects) const;
    // A DMA byte that may change a latch: at once when unobserved, else through the queue.
    void QueuePlayerDMA(int index, uint8 data);
    void QueueMissileDMA(uint8 data);
    // The four missile latches as a GRAFM byte (a missile latch holds bits 6-7 only), kept in
    // mMissileLatches wherever they are written.
    void NoteMissileLatches() {
        mMissileLatches = (uint8)((mSprites[4].mState.mLatch >> 6) | (mSprites[5].mState.mLatch >> 4) |
                                  (mSprites[6].mState.mLatch >> 2) | mSprites[7].mState.mLatch);
    }
    void ChangeSpriteSize(Sprite& sprite, uint8 mode, sint32 x);
    void AddImage(Sprite& sprite, sint32 x);
    void CutTail(Sprite& sprite, sint32 x);
    SpriteImage* AllocImage();
    void FreeImages(SpriteImage* head, SpriteImage* tail);
    void FreeImagesEndingBy(Sprite& sprite, sint32 x);
    void SortSpritePositions();
    // The cursor to the first object at or after the merge position.
    void SeekSpriteCursor();
    void NoteSpriteData();
    void GenerateSpriteImages(sint32 x2);
    // At the line's first start: the objects due for a fresh start get their run at once.
    // Returns true when no other object can start on the line.
    bool PrestartSprites();
    bool PrestartSpritesGeneral();
    bool HasObjectData() const;
    void ApplyPrestart(int index);
    // Before any write to the objects of mask (position, size, latch): a start done ahead for
    // them is undone or, when the merge has passed it, applied.
    void TouchObjects(uint8 mask) {
        mTouchedObjects |= mask;
        if ((mPrestartedObjects & mask) | mbStartsAhead)
            UndoPrestarts(mask);
    }
    void UndoPrestarts(uint8 mask);
    void SetAheadRun(int index, sint32 x1, sint32 x2, const SpriteState& state);
    void SetAheadRunLatch(int index, const SpriteState& state);
    void MakeAheadImage(int index);
    // The ahead runs of mask that the span [x1, x2) merges whole; the others it reaches become
    // images.
    uint8 TakeAheadRuns(uint8 mask, sint32 x1, sint32 x2);
    template<bool kWrite, bool kHires>
    static uint64 MergeAheadRun(const AheadRun& run, uint64 bitsWord, uint8* playfield, const uint8* hires);
    // The OR of the bytes of a word of layer bytes.
    static uint8 CollisionByte(uint64 under);
    // The collision words into the collision registers.
    void FoldCollisions();
    void CatchUpSpan(sint32 x2);
    void MergeSpanTo(sint32 x2);
    void Render(sint32 x1, sint32 x2);
    // The span's playfield in a GTIA mode, converted between its lores and hires forms, or at
    // the first clock after a switch back to a normal mode.
    void RewritePlayfield(sint32 x1, sint32 x2, bool spanStartsInDisplay);
    void ConvertPlayfield(sint32 x1, sint32 x2);
    void RewriteMode10Playfield(sint32 x1, sint32 x2);
    template<bool kWrite, bool kHires>
    uint8 RenderImages(Sprite& sprite, sint32 x1, sint32 x2, uint8 bits);
    template<bool kHires>
    void RenderObjects(sint32 x1, sint32 x2);
    template<bool kHires>
    void RenderObjectsWord(sint32 x1, sint32 x2);
    template<bool kHires>
    void RenderObjectsGeneral(sint32 x1, sint32 x2);
    // The common merge of the ahead runs of mask 32 clocks a run at a time (AVX2).
#if defined(__x86_64__) || defined(__i386__)
    template<bool kHires>
    __attribute__((target("avx2"))) void MergeAheadRunsWide(uint32 runs);
#endif
    template<bool kWrite, bool kHires>
    static uint8 MergeRun(SpriteState state, uint32 n, uint8 bits, uint8* playfield, const uint8* hires);
    void RebaseSprites();
    void RebaseSpritesGeneral();
    void RebaseRegisterChanges();
    void RecordLineColors();
    void SettleLineColors() const;
    void FillLineColors(uint32 from, uint32 to) const;
    void RestartLineColors();
    void FinishFrameLineColors();
    template<bool kGeneral>
    void StartLine(int y, bool hires);
    __attribute__((noinline)) void BeginScanlineGeneral(int y, bool hires, bool anticSynced);
    __attribute__((noinline, hot)) void StartCommonLine(int y, bool hires);
    void RebaseSpritesWithoutData();
    template<bool kCommon>
    void FinishLine();
    template<bool kCommon>
    void FinishCommonLine();
    void EndScanlineMerging();
    void EndScanlineGeneral(uint8 dlControl, bool pfActive);
    // The held hires block (see mbHiresHeld) written into the line buffers, as its hand-off
    // would have; every reader and writer of the buffers but the common line end's render
    // calls it first.
    void ExpandHeldHires() {
        if (mbHiresHeld) [[unlikely]]
            ExpandHeldHiresNow();
    }
    void ExpandHeldHiresNow();
    // The same, then fn(*this, args...): the hot callers' form (a tail call, so that their
    // common path needs no saved registers).
    template<class Fn, class... Args>
    __attribute__((noinline, cold)) void AfterHeldHires(Fn fn, Args... args) {
        ExpandHeldHiresNow();
        fn(*this, args...);
    }
    // mbLineEndExtras and mbLineStartExtras from the settings they sum up.
    void UpdateLineEndExtras();
    // The rest of it for lines that changed objects or made images (same: the objects the line
    // left as they were).
    void RebaseChangedSprites(uint8 same, uint8 aheadImages);
    void ApplyRendererChange(uint8 x, uint8 reg, uint8 value);
    void ProcessLightSensors();
    // The attached core's side of the line start and end.
    void VBXEBeginScanline(int y, bool hires, uint8* dst);
    void VBXERenderScanline(bool active);
    void ApplySavedRegisters(const QVSaveStateGtia& s);
    void LoadStateArch(QVSaveStateReader& reader);
    void LoadStatePrivate(QVSaveStateReader& reader);
    void LoadStateResetPrivate(QVSaveStateReader& reader);
    void EndLoadState(QVSaveStateReader& reader);
    void FreeOldLoad();
    size_t FindLightSensor(const QVGTIALightSensor* sensor) const;

    IQVGTIAEmulatorConnections* mpConnections = nullptr;
    QVGTIARenderer* mpRenderer = nullptr;

    // Registers.
    uint8 mRegisterReadBack[32] = {};
    uint8 mSpritePos[8] = {};
    uint8 mPMColor[4] = {};
    uint8 mPFColor[4] = {};
    uint8 mPFBAK = 0;
    uint8 mPRIOR = 0;
    uint8 mActivePRIOR = 0;
    uint8 mVDELAY = 0;
    uint8 mGRACTL = 0;
    uint8 mConsoleOutput = 0x08;
    uint8 mSwitchInput = 0x0F;
    uint8 mForcedSwitchInput = 0x0F;
    uint8 mCollisionMask = 0xFF;
    uint8 mPlayerCollFlags[4] = {};
    uint8 mMissileCollFlags[4] = {};
    // Players 0-3, missiles 0-3: layer bytes that the common merge found under lit pixels and
    // that are not in the registers yet (every reader and writer of them folds them in first);
    // four words an object for the 32-byte form, the word form uses the first.
    alignas(32) uint64 mCollisionWords[8][4] = {};
    uint8 mTRIG[4] = {1, 1, 1, 1};
    uint8 mTRIGLatched[4] = {1, 1, 1, 1};
    uint8 mTRIGSECAM[4] = {1, 1, 1, 1};
    uint32 mTRIGSECAMLastUpdate[4] = {};

    // Line state.
    sint32 mX = -2;
    sint32 mY = 0;
    bool mbHiresMode = false;
    bool mbHiresTreatment = false;
    // (The five flags the line start clears, side by side.)
    bool mbPMRendered = false;
    bool mbConversionStarted = false;
    bool mbPriorToNormalPending = false;
    bool mbDefectType2Shift = false;
    // The line's hires hand-off of a whole normal-width line (80 bytes from colour clock 48)
    // into clean buffers is held in mHeldHires rather than written: the buffers stay 0 (and
    // mbLineBuffersClean false while the line may render it) until ExpandHeldHires writes it,
    // and the common line end renders the window from it in one step, after which the buffers
    // are clean again. Dropped at the next line start.
    bool mbHiresHeld = false;
    // Set where the line may have mode work: a GTIA mode, hires bytes not shown as hires, a
    // switch back to a normal mode to finish, or the object shortcuts off (all four false when
    // it is not). Set by every PRIOR write, a state load, the shortcuts' setter and a reset;
    // made exact again by the line end's general forms (FinishLine).
    bool mbModeWork = true;
    bool mbAnySpriteData = false;
    bool mbLineShortcuts = true;
    // The line end has more to do than the render and the move to the next line: an attached
    // core, light sensors, an analysis view with swatches, or the line shortcuts off.
    bool mbLineEndExtras = false;
    // The same for the line start: an attached core, or the line shortcuts off.
    bool mbLineStartExtras = false;
    bool mbBlankLineShortcuts = true;
    // Every byte of the line buffers is 0 (see SetBlankLineShortcutsEnabled); kept by every
    // writer of them.
    bool mbLineBuffersClean = false;
    // The objects by horizontal position, the first of them not yet reached on this line, and
    // its position (1024 when none is left).
    uint8 mSpriteOrder[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    uint8 mSpriteCursor = 0;
    sint32 mNextSpriteX = 0;
    sint32 mMode10MaskClock = -1000;  // clock whose mode 10 playfield mask is carried
    uint8 mMode10Mask = 0;

    // Modes.
    bool mbCTIAMode = false;
    bool mbPALMode = false;
    bool mbSECAMMode = false;
    bool mbVBXEAttached = false;
    IQVGTIAVBXE* mpVBXE = nullptr;
    // The core renders this line (a frame is being built, or rows go to a scan target).
    bool mbVBXERendering = false;
    bool mb50HzMode = false;
    QVGTIADefectMode mDefectMode = QVGTIADefectMode::kType1;
    VBlankMode mVBlankMode = kVBlankModeOn;
    uint8 mNextFieldPolarity = 0;

    // Objects: players 0-3, then missiles 0-3.
    Sprite mSprites[8];
    SpriteImage* mpFreeImages = nullptr;
    KQLinearAllocator mImageAllocator{4096};

    struct LightSensorEntry {
        sint32 mLeft, mTop, mRight, mBottom;  // right and bottom exclusive
        QVGTIALightSensor* mpSensor;
    };
    kqvector<LightSensorEntry> mLightSensors;
    bool mbLightSensorsActive = false;  // any registered: tested once per line
    nsGtiaSaveState::OldLoad* mpOldLoad = nullptr;  // during a load of the older form

    // The changes from mRCIndex on are pending; a queue with none pending is empty (SyncTo
    // empties it when it applies the last one), so empty() is the test for pending changes.
    kqfastvector<RegisterChange> mRCQueue;
    uint32 mRCIndex = 0;
    uint8 mQueuedObjects = 0;  // bit i: a pending change may move object i or write its latch
    uint8 mMissileLatches = 0;  // see NoteMissileLatches
    bool mbLatchShortcut = true;
    uint8 mUnshortcutObjects = 0;  // every object without mbLatchShortcut (IsPlayerByteIdle)
    // Object runs ending by mKeptRunsFrom or starting at mKeptRunsTo are not kept; a start
    // mShiftedOutClocks or more after the object's last catch-up finds the old copy gone.
    sint32 mKeptRunsFrom = 34;
    sint32 mKeptRunsTo = 222;
    sint32 mShiftedOutClocks = 32;
    // Starts done ahead. At a line's first start every object that will start fresh (its old copy
    // shifted out, data in its latch) gets its run at once, and its state is applied at the line
    // end, unless a write to the object comes first (TouchObjects). The classes found there
    // (starts fresh, or never starts: no data, or placed past the line) hold on the next line for
    // every object not written since, so only the written ones are looked at again.
    // (The line's own state first, side by side, so that its line start and end set it with
    // few stores.)
    uint8 mPrestartedObjects = 0;  // bit i: object i's run is in place, its state not yet applied
    uint8 mLineSameObjects = 0;    // left by the last line as they were (see PrestartSprites)
    // Bit i: object i's run of this line's start ahead has not been merged yet and lies in
    // mAheadRuns only (the object has no image); a merge that takes only part of it, or a write
    // that must see it, makes it an image first (MakeAheadImage).
    uint8 mUnmergedAheadRuns = 0;
    uint8 mAheadImageObjects = 0;  // made images on this line
    // Given a new latch while their class held, placed right of kRelatchNowPos (SetPlayerLatch).
    uint8 mRelatchedObjects = 0;
    // The rightmost position from which the last line's copy (at most 32 clocks, from the
    // position less 228) has shifted out by clock -2.
    static constexpr sint32 kRelatchNowPos = 226 - 32;
    bool mbStartsDecided = false;  // this line's first start has been made
    bool mbStartsAhead = false;    // every object that starts on the line has been started
    uint8 mStableObjects = 0;      // classes known at the last first start
    uint8 mStableStarts = 0;       // of those, the objects that start fresh
    uint8 mTouchedObjects = 0;     // written since the last first start
    uint8 mAheadRunObjects = 0;    // the objects with a run in mAheadRuns
    // Objects that may have images: every one that has is in it (set where images are made,
    // found again at each line end).
    uint8 mImageObjects = 0;
    bool mbAheadRunMerge = true;
    AheadRun mAheadRuns[8] = {};  // each object's run of its last start ahead

    // Output rows.
    KQPixmap mExplicitScanTarget = {};
    bool mbExplicitScanTarget = false;
    uint8* mpDst = nullptr;
    // LineRowOf(y) is mpLineRows + y * mLineRowPitch for y below mLineRowCount; above it, with
    // mbLineRowsMapped (PAL extended height) the row is LineRowOf's, else there is none.
    uint8* mpLineRows = nullptr;
    ptrdiff_t mLineRowPitch = 0;
    uint32 mLineRowCount = 0;
    bool mbLineRowsMapped = false;

    // Frames.
    IKQVideoDisplay* mpDisplay = nullptr;
    IQVUIRenderer* mpUIRenderer = nullptr;
    QVArtifactingEngine* mpArtifactingEngine = nullptr;
    kqrefptr<QVFrameTracker> mpFrameTracker;
    kqrefptr<QVFrameBuffer> mpFrame;           // in flight
    kqrefptr<QVFrameBuffer> mpLastFrame;       // last completed
    kqrefptr<QVFrameBuffer> mpPersistentFrame; // interlace without a display buffer
    KQPixmap mScanPixmap = {};                 // where the frame in flight's lines go
    uint8* mpScanBuffer = nullptr;             // 8-bit rows the engine converts
    FrameProperties mFrameProps = {};
    FramePropsKey mFramePropsKey = {};         // all zero: no properties made yet
    FramePropsKey mFramePropsKeyNew = {};      // this frame's, made in place
    FrameLayout mFrameLayout = {};             // made with mFrameProps
    uint32 mFrameLayoutId = 0;                 // counts the layouts made (a frame buffer's set-up names it)
    const uint32* mpFramePalette = nullptr;
    uint64 mFrameStartTime = 0;
    kqfunction<void()> mRetryFrameFn;
    bool mbRetryPending = false;
    uint32 mLateFrameCount = 0;
    bool mbField = false;                      // odd rows of a doubled frame
    uint8 mPrevFieldPolarity = 0;
    bool mbPrevFrameBlending = false;
    bool mbPrevMonoPersistence = false;
    bool mbLastRowsCopied = false;             // the beam-stopped view took the old rows once
    QVNotifyList<IQVGTIAVideoTap*> mVideoTaps;
    QVNotifyList<const kqfunction<void(const KQPixmap&)>*> mRawFrameCallbacks;
    KQPixmap mRawFrame = {};
    bool mbRawFramePending = false;
    kqrefptr<QVFrameBuffer> mpRawFrameOwner;

    // Display settings.
    QVArtifactMode mArtifactMode = QVArtifactMode::kNone;
    OverscanMode mOverscanMode = OverscanMode::kNormal;
    VerticalOverscanMode mVerticalOverscanMode = VerticalOverscanMode::kDerived;
    bool mbPALExtended = false;
    AnalysisMode mAnalysisMode = AnalysisMode::kNone;
    bool mbActivityMapEnabled = false;
    bool mbFrameBlending = false;
    bool mbLinearFrameBlending = false;
    bool mbMonoPersistenceBlending = false;
    bool mbInterlace = false;
    QVVideoDeinterlaceMode mDeinterlaceMode = QVVideoDeinterlaceMode::kNone;
    bool mbScanlines = false;
    bool mbVSync = false;
    bool mbAdaptiveVSync = false;
    bool mbFrameSkipping = false;
    bool mbNoFrameDrop = false;
    bool mbAccelScreenFX = false;
    KQDScreenMaskParams mScreenMaskParams;

    // Colours.
    QVColorSettings mColorSettings;
    QVMonitorMode mMonitorMode = QVMonitorMode::kColor;
    int mPALPhase = 0;
    uint32 mPalettes[4][256] = {};
    kqfloat3x3 mColorMatchingMatrix = {};
    bool mbHasColorMatchingMatrix = false;
    float mColorMatchingGamma = 0;

    QVGTIAEmulator* mpNextInstance = nullptr;

    bool mLineHires[240] = {};
    // The colour record of lines 8-247 (COLPM0-3, COLPF0-3, COLBK at each line's end) is kept
    // lazily: the lines from mLineColorsFrom up to the frame's last line end (mEndedY; the
    // frame's lines counted from the start of line 248) all ended with mLineColorsOwed, and
    // their rows are written out by a reader (SettleLineColors), a reset or state load, the
    // next line end after a colour change (mbLineColorsChanged, set by a write that changes a
    // colour) or the start of line 248. mbLineColorsAllOwed: every row holds mLineColorsOwed
    // (the next frame's rows then need nothing while no colour changes). mLineColorsFrom is
    // 240 from a reset or state load up to the next line end.
    mutable uint8 mLineColors[240][9] = {};
    mutable uint32 mLineColorsFrom = 240;
    mutable bool mbLineColorsAllOwed = false;
    bool mbLineColorsChanged = true;
    uint8 mLineColorsOwed[9] = {};
    sint32 mEndedY = -1;

    // Line buffers with padding on both sides (the renderer reads a few clocks outside).
    alignas(16) uint8 mPlayfieldStorage[kLineBufferPad + kLineBufferSize + kLineBufferPad] = {};
    alignas(16) uint8 mHiresStorage[kLineBufferPad + kLineBufferSize + kLineBufferPad] = {};
    uint8* const mpPlayfield = mPlayfieldStorage + kLineBufferPad;
    uint8* const mpHires = mHiresStorage + kLineBufferPad;
    alignas(32) uint8 mHeldHires[kHeldHiresBytes] = {};
};
