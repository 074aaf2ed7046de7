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
// UpdatePlayfield160/320 and calls EndScanline; positions are colour clocks, 228 per line.
#pragma once

#include <base/allocator.h>
#include <base/types.h>
#include <base/vector.h>
#include <chips/video/gtiapriority.h>

class IQVGTIAEmulatorConnections;
class QVGTIARenderer;
struct KQPixmap;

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

    // ---- from ANTIC ----------------------------------------------------------------------------
    void UpdatePlayer(bool odd, int index, uint8 data);
    void UpdateMissile(bool odd, uint8 data);
    void SetVBLANK(VBlankMode mode) { mVBlankMode = mode; }
    void BeginScanline(int y, bool hires);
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

    // ---- inputs and modes -----------------------------------------------------------------------
    void SetControllerTrigger(int index, bool down);
    void UpdateSECAMTriggerLatch(int index);
    void SetConsoleSwitch(uint8 bits, bool down);
    void SetForcedConsoleSwitches(uint8 mask) { mForcedSwitchInput = mask; }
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
    void SetPALMode(bool pal) { mbPALMode = pal; }
    bool IsPALMode() const { return mbPALMode; }
    void SetDefectMode(QVGTIADefectMode mode);
    QVGTIADefectMode GetDefectMode() const { return mDefectMode; }
    // A VBXE board renders in GTIA's place; for now only the size-2 rule depends on it.
    void SetVBXEAttached(bool attached) { mbVBXEAttached = attached; }

    // ---- output ---------------------------------------------------------------------------------
    // The rows lines are rendered into: line y goes to row y while y is below the pixmap's
    // height (456 palette indices per row). The frame pipeline points it at the frame being
    // built; null stores no rows.
    void SetScanTarget(const KQPixmap* pixmap);
    QVGTIARenderer* GetRenderer() const { return mpRenderer; }

    // Per-line records of lines 8-247, for the artifacting of the frame: the hires treatment
    // flag at the line's start, and COLPM0-3, COLPF0-3, COLBK at its end.
    bool GetLineHiresTreatment(uint32 y) const { return y - 8 < 240 && mLineHires[y - 8]; }
    const uint8* GetLineColors(uint32 y) const { return y - 8 < 240 ? mLineColors[y - 8] : nullptr; }

    // The layer and hires bytes of the current line (colour clocks 0..227), for tests and
    // the debugger.
    const uint8* GetLayerBuffer() const { return mpPlayfield; }
    const uint8* GetHiresBuffer() const { return mpHires; }

private:
    static constexpr uint32 kLineBufferPad = 16;
    static constexpr uint32 kLineBufferSize = 240;

    void UpdateRegisters(const RegisterChange* changes, uint32 count);
    void ChangeSpriteSize(Sprite& sprite, uint8 mode, sint32 x);
    void AddImage(Sprite& sprite, sint32 x);
    void CutTail(Sprite& sprite, sint32 x);
    SpriteImage* AllocImage();
    void FreeImages(SpriteImage* head, SpriteImage* tail);
    void FreeImagesEndingBy(Sprite& sprite, sint32 x);
    void GenerateSpriteImages(sint32 x1, sint32 x2);
    void Render(sint32 x1, sint32 x2);
    void ConvertPlayfield(sint32 x1, sint32 x2);
    void RewriteMode10Playfield(sint32 x1, sint32 x2);
    uint8 RenderImages(Sprite& sprite, sint32 x1, sint32 x2, uint8 bits, bool write);
    void RebaseSprites();
    void ApplyRendererChange(uint8 x, uint8 reg, uint8 value);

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
    uint8 mTRIG[4] = {1, 1, 1, 1};
    uint8 mTRIGLatched[4] = {1, 1, 1, 1};
    uint8 mTRIGSECAM[4] = {1, 1, 1, 1};
    uint32 mTRIGSECAMLastUpdate[4] = {};

    // Line state.
    sint32 mX = -2;
    sint32 mY = 0;
    bool mbHiresMode = false;
    bool mbHiresTreatment = false;
    bool mbPMRendered = false;
    bool mbConversionStarted = false;
    bool mbPriorToNormalPending = false;
    bool mbDefectType2Shift = false;
    bool mbAnySpriteData = false;
    uint8 mSpritePosMin = 0;  // the lowest horizontal position of the eight objects
    sint32 mMode10MaskClock = -1000;  // clock whose mode 10 playfield mask is carried
    uint8 mMode10Mask = 0;

    // Modes.
    bool mbCTIAMode = false;
    bool mbPALMode = false;
    bool mbSECAMMode = false;
    bool mbVBXEAttached = false;
    QVGTIADefectMode mDefectMode = QVGTIADefectMode::kType1;
    VBlankMode mVBlankMode = kVBlankModeOn;
    uint8 mNextFieldPolarity = 0;

    // Objects: players 0-3, then missiles 0-3.
    Sprite mSprites[8];
    SpriteImage* mpFreeImages = nullptr;
    KQLinearAllocator mImageAllocator{4096};

    kqfastvector<RegisterChange> mRCQueue;
    uint32 mRCIndex = 0;

    // Output rows.
    uint8* mpScanRows = nullptr;
    ptrdiff_t mScanPitch = 0;
    uint32 mScanHeight = 0;
    uint8* mpDst = nullptr;

    bool mLineHires[240] = {};
    uint8 mLineColors[240][9] = {};

    // Line buffers with padding on both sides (the renderer reads a few clocks outside).
    alignas(16) uint8 mPlayfieldStorage[kLineBufferPad + kLineBufferSize + kLineBufferPad] = {};
    alignas(16) uint8 mHiresStorage[kLineBufferPad + kLineBufferSize + kLineBufferPad] = {};
    uint8* const mpPlayfield = mPlayfieldStorage + kLineBufferPad;
    uint8* const mpHires = mHiresStorage + kLineBufferPad;
};
